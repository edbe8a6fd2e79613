/*
 * Answers the console's HTTP requests for tests, either from the model or from answers a test
 * queued beforehand. Each request is turned into a record with a short route name, stored, and
 * then answered once or as a chunked stream. One mutex guards the records, scripts, counters and
 * model, and one condition variable wakes whoever waits for a new request, a stream count, a
 * release or a model change. Generation counters let a waiting handler tell events after its own
 * start from earlier ones. Functions that build answers or wait take the mutex themselves, so they
 * are called without it held.
 */
#include "tests/server/HelpdeskTestServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <regex>

namespace TestSupport {

namespace {

// The server's socket of the connection whose client port is `remotePort`: closing without an
// answer or noticing a client that gave up needs it.
int ConnectionSocket(int localPort, int remotePort) {
  // Without a match the result is -1, which PeerClosed reports as not closed, so a wait then lasts
  // until its other conditions end it.
  const std::vector<int> sockets = ServerConnectionSockets(localPort, remotePort);
  return sockets.empty() ? -1 : sockets.front();
}

// Looks without blocking or consuming anything. Readable can mean either data or end of stream, so
// one byte is peeked: recv returns 0 only for an orderly close, and a real byte stays in the
// socket for the HTTP library.
bool PeerClosed(int fd) {
  if (fd < 0) return false;
  pollfd entry{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&entry, 1, 0) <= 0) return false;
  if (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
  char byte;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Fields the console percent-encodes, by route.
bool IsEncodedField(const std::string& route, const std::string& name) {
  // Only the fields named here are decoded. Any other field keeps its bytes, so a literal "%41"
  // elsewhere stays "%41" in both the raw and the decoded list.
  if (route == HelpdeskRoute::kLogin) return name == "username" || name == "password";
  if (route == HelpdeskRoute::kStatusMessage) return name == "msg";
  // The phone page reads its form as a web server does ("+" a blank, "%XX" a byte).
  if (route.ends_with("/Base/User/Phone")) return name == "phonenumber" || name == "sessionid";
  return false;
}

// The first of several equal names wins. A missing name gives an empty string, the same as a field
// sent empty; HasField tells the two apart.
std::string Lookup(const std::vector<std::pair<std::string, std::string>>& fields,
                   const std::string& name) {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  return {};
}

// A client closing its socket does not signal the condition variable, so waiting loops wake at
// this interval to look at the socket.
constexpr int kPeerCheckMs = 20;

// pugixml does not validate: it takes a bare "&", several root elements or text beside the
// root. Those are checked here; everything else is pugixml's parse.
std::string WellFormedError(const std::string& xml) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed)
    return std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset);
  // Counts elements at the top level only, so "<a/><b/>" is reported as "2 root elements".
  int roots = 0;
  for (pugi::xml_node node : document.children()) {
    if (node.type() == pugi::node_element) ++roots;
    if (node.type() == pugi::node_pcdata &&
        std::string(node.value()).find_first_not_of(" \t\r\n") != std::string::npos)
      return "text outside the root element";
  }
  if (roots != 1) return std::to_string(roots) + " root elements";
  // The five predefined entities and numeric references are all that XML knows without a DTD, so
  // "&nbsp;" is reported as a bare ampersand.
  static const std::regex reference(R"(&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9A-Fa-f]+);)");
  static const std::pair<const char*, const char*> skipped[] = {
      {"<![CDATA[", "]]>"}, {"<!--", "-->"}, {"<?", "?>"}};
  // Ampersands are legal inside CDATA, comments and processing instructions, so those are jumped
  // over. The index lands on the last character of the closing mark and the loop's increment steps
  // past it: in "<!--&-->" the close is found at 5, i becomes 5 + 3 - 1 = 7, and scanning goes on
  // at 8.
  for (size_t i = 0; i < xml.size(); ++i) {
    for (const auto& [open, close] : skipped) {
      if (xml.compare(i, std::strlen(open), open) == 0) {
        const size_t end = xml.find(close, i);
        i = end == std::string::npos ? xml.size() : end + std::strlen(close) - 1;
        break;
      }
    }
    // An unterminated section leaves i at the end of the text, hence the bound check. The match
    // must start exactly at this ampersand; otherwise a valid reference further on would hide a
    // bare one here.
    if (i < xml.size() && xml[i] == '&' &&
        !std::regex_search(xml.begin() + i, xml.end(), reference,
                           std::regex_constants::match_continuous))
      return "a bare \"&\" at offset " + std::to_string(i);
  }
  return {};
}

}  // namespace

// StreamScript

StreamScript& StreamScript::Packet(std::optional<std::string> payload, Framing framing) {
  // A payload left empty is filled in only when the step is played, so the packet carries the
  // model's state at that moment, not at scripting time.
  Step step;
  step.payload = std::move(payload);
  step.framing = framing;
  steps.push_back(std::move(step));
  return *this;
}

StreamScript& StreamScript::Packets(int count, int intervalMs) {
  // Pauses go between packets only: three packets at 50 ms become packet, pause, packet, pause,
  // packet.
  for (int i = 0; i < count; ++i) {
    if (i > 0) Pause(intervalMs);
    Packet();
  }
  return *this;
}

StreamScript& StreamScript::TwoPacketsInOneWrite() {
  Step step;
  step.kind = Step::Kind::TwoPackets;
  steps.push_back(std::move(step));
  return *this;
}

StreamScript& StreamScript::BadPacket() { return Packet(std::nullopt, Framing::BadDigest); }

StreamScript& StreamScript::Raw(std::string bytes) {
  Step step;
  step.kind = Step::Kind::Raw;
  step.raw = std::move(bytes);
  steps.push_back(std::move(step));
  return *this;
}

// A negative time holds the stream until ReleaseHeld, Stop or the client leaving. A release counts
// for the whole stream: its later pauses return at once too.
StreamScript& StreamScript::Pause(int ms) {
  Step step;
  step.kind = Step::Kind::Pause;
  step.ms = ms;
  steps.push_back(std::move(step));
  return *this;
}

// Closes the stream at this point, and steps added after it are not played. A script without it
// goes on to live updates after its last step.
StreamScript& StreamScript::End() {
  Step step;
  step.kind = Step::Kind::End;
  steps.push_back(std::move(step));
  return *this;
}

// RecordedRequest

std::string RecordedRequest::Field(const std::string& name) const { return Lookup(fields, name); }

std::string RecordedRequest::RawField(const std::string& name) const {
  return Lookup(rawFields, name);
}

// Tells a field that was sent empty from one that was not sent, which Field and RawField cannot.
bool RecordedRequest::HasField(const std::string& name) const {
  for (const auto& [key, value] : rawFields)
    if (key == name) return true;
  return false;
}

// Names come in the order received, and a name sent twice is listed twice.
std::vector<std::string> RecordedRequest::FieldNames() const {
  std::vector<std::string> names;
  for (const auto& [key, value] : rawFields) names.push_back(key);
  return names;
}

std::string RecordedRequest::Header(const std::string& name) const {
  // HTTP header names are case-insensitive, so the comparison is as well.
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return {};
}

// HelpdeskTestServer

HelpdeskTestServer::HelpdeskTestServer(TestHttpServer::Tls tls) : http_(tls) {
  auto handler = [this](const TestHttpServer::Request& form, httplib::Response& response) {
    Handle(form, response);
  };
  http_.PostForm(R"(/.*)", handler);
  http_.server().Get(R"(/.*)",
                     [this](const httplib::Request& request, httplib::Response& response) {
                       // GET requests arrive in the library's own type, so the parts that Record
                       // reads are copied over. Fields and body stay empty, which leaves only the
                       // target to find the route from.
                       TestHttpServer::Request form;
                       form.method = request.method;
                       form.path = request.path;
                       form.target = request.target;
                       form.remotePort = request.remote_port;
                       for (const auto& [name, value] : request.headers)
                         form.headers.emplace(name, value);
                       Handle(form, response);
                     });
}

HelpdeskTestServer::~HelpdeskTestServer() { Stop(); }

bool HelpdeskTestServer::Start(int port) {
  std::lock_guard lock(mutex_);
  // Cleared so that a stopped server can be started again; left set, it would end every held
  // answer and live stream at once.
  stopping_ = false;
  return http_.Start(port);
}

void HelpdeskTestServer::SetWebPages(std::function<std::string(const std::string&)> page) {
  std::lock_guard lock(mutex_);
  webPage_ = std::move(page);
}

void HelpdeskTestServer::Stop() {
  {
    // Waiting handlers must be told to stop before the HTTP server is shut down, and they need
    // this mutex to wake up and return, so it is released before http_.Stop().
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  http_.Stop();
}

std::string HelpdeskTestServer::Url(const std::string& prefix) const { return http_.Url(prefix); }

void HelpdeskTestServer::Script(const std::string& route, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  // Each queued answer serves one request, in the order queued. The key must equal the route name
  // that Record derives, not the full URL.
  scripts_[route].push_back(std::move(answer));
}

void HelpdeskTestServer::ScriptStream(StreamScript script) {
  std::lock_guard lock(mutex_);
  streamScripts_.push_back(std::move(script));
}

void HelpdeskTestServer::ReleaseHeld() {
  std::lock_guard lock(mutex_);
  // A counter instead of a flag limits the release to requests that have already arrived. One that
  // noted 3 goes on when this becomes 4, while the next request notes 4 and is held again.
  ++releaseGeneration_;
  changed_.notify_all();
}

void HelpdeskTestServer::EndStreams() {
  std::lock_guard lock(mutex_);
  // Only the live part of a stream compares this number, so a stream still playing its script
  // finishes the script first.
  ++endGeneration_;
  changed_.notify_all();
}

void HelpdeskTestServer::SetFailOnMalformedXml(bool fail) {
  std::lock_guard lock(mutex_);
  failOnMalformedXml_ = fail;
}

void HelpdeskTestServer::SetDefaultAnswer(std::optional<ScriptedAnswer> answer) {
  std::lock_guard lock(mutex_);
  // Unlike a queued answer it is reused for every request without one. That includes the stream
  // route, which then gets a single ordinary answer instead of a stream.
  defaultAnswer_ = std::move(answer);
}

void HelpdeskTestServer::SetRecordLimit(size_t limit) {
  std::lock_guard lock(mutex_);
  // 0 means no limit. A lower limit drops the oldest records at once, while the counts per route
  // keep the dropped ones.
  recordLimit_ = limit;
  while (limit != 0 && requests_.size() > limit) requests_.pop_front();
}

std::map<std::string, uint64_t> HelpdeskTestServer::RequestCounts() const {
  std::lock_guard lock(mutex_);
  return requestCounts_;
}

std::vector<RecordedRequest> HelpdeskTestServer::Requests(const std::string& route) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> found;
  for (const RecordedRequest& request : requests_)
    if (route.empty() || request.route == route) found.push_back(request);
  return found;
}

bool HelpdeskTestServer::WaitForRequests(const std::string& route, size_t count,
                                         int timeoutMs) const {
  std::unique_lock lock(mutex_);
  // Requests that came before the call count too, so the number is a total and not an increase.
  // Dropped records do not: with a record limit of 10, waiting for 11 can only time out.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    size_t n = 0;
    for (const RecordedRequest& request : requests_)
      if (route.empty() || request.route == route) ++n;
    return n >= count;
  });
}

int HelpdeskTestServer::OpenStreams() const {
  std::lock_guard lock(mutex_);
  return openStreams_;
}

bool HelpdeskTestServer::WaitForOpenStreams(int count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  // Waits for exactly this number, so it also serves to wait for streams to close, with 0 for none
  // left.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return openStreams_ == count; });
}

RecordedRequest HelpdeskTestServer::Record(const TestHttpServer::Request& form) {
  RecordedRequest record;
  record.method = form.method;
  record.target = form.target;
  record.headers = form.headers;
  record.remotePort = form.remotePort;
  record.time = std::chrono::steady_clock::now();
  const size_t question = form.target.find('?');
  const std::string path = form.target.substr(0, question);
  const std::string query = question == std::string::npos ? "" : form.target.substr(question + 1);
  // The folder holding index.php decides how the route is named. For "/x/winapp/index.php?/a/b"
  // the script part starts at 9 and the folder's slash is at 2, which gives "winapp" and the route
  // "/a/b".
  const size_t script = path.rfind("/index.php");
  const size_t folderStart = script == std::string::npos ? 0 : path.rfind('/', script - 1);
  const std::string folder = script == std::string::npos || folderStart == std::string::npos
                                 ? ""
                                 : path.substr(folderStart + 1, script - folderStart - 1);
  if (folder == "winapp") {
    record.route = query;
    // This route carries its arguments in its tail. They are split off so that scripts and lookups
    // can use one name whatever the arguments are.
    const std::string staffChat = std::string(HelpdeskRoute::kStartStaffChat) + "/";
    if (query.rfind(staffChat, 0) == 0) {
      record.route = HelpdeskRoute::kStartStaffChat;
      record.routeArguments = query.substr(staffChat.size());
    }
  } else {
    // Outside winapp the route keeps folder, script and query but loses the installation prefix:
    // "/x/visitor/index.php?/a" becomes "/visitor/index.php?/a".
    record.route = folderStart == std::string::npos ? path : path.substr(folderStart);
    if (question != std::string::npos) record.route += "?" + query;
  }
  record.rawFields = form.fields;
  record.fileNames = form.fileNames;
  if (form.fields.empty() && !form.body.empty()) {
    // Web pages are loaded with a url-encoded body.
    for (const std::string& pair : [&] {
           std::vector<std::string> pairs;
           size_t start = 0;
           // Empty pieces are dropped, so "a=1&&b" gives "a=1" and "b".
           while (start <= form.body.size()) {
             size_t amp = form.body.find('&', start);
             if (amp == std::string::npos) amp = form.body.size();
             if (amp > start) pairs.push_back(form.body.substr(start, amp - start));
             start = amp + 1;
           }
           return pairs;
         }()) {
      // A piece without "=" becomes a name with an empty value.
      const size_t eq = pair.find('=');
      record.rawFields.emplace_back(pair.substr(0, eq),
                                    eq == std::string::npos ? "" : pair.substr(eq + 1));
    }
  }
  // The route must be settled by now, since it decides which fields are decoded.
  for (const auto& [name, value] : record.rawFields)
    record.fields.emplace_back(name,
                               IsEncodedField(record.route, name) ? PercentDecode(value) : value);
  if (record.route == HelpdeskRoute::kEvents)
    record.xmlError = WellFormedError(record.Field("xml"));
  return record;
}

void HelpdeskTestServer::Handle(const TestHttpServer::Request& form, httplib::Response& response) {
  // Recording the request and taking its scripted answer happen under one lock, so requests
  // arriving together cannot take the same queued answer. A queued answer goes before the default
  // answer, and the default before a stream script.
  RecordedRequest request = Record(form);
  std::optional<ScriptedAnswer> scripted;
  std::optional<StreamScript> streamScript;
  uint64_t release = 0;
  {
    std::lock_guard lock(mutex_);
    release = releaseGeneration_;  // a release from now on lets this request's answer go
    requests_.push_back(request);
    if (recordLimit_ != 0 && requests_.size() > recordLimit_) requests_.pop_front();
    ++requestCounts_[request.route];
    changed_.notify_all();
    if (!request.xmlError.empty() && failOnMalformedXml_)
      ADD_FAILURE() << "The console sent an \"xml\" field that is not well-formed ("
                    << request.xmlError << "):\n"
                    << request.Field("xml");
    if (auto queue = scripts_.find(request.route);
        queue != scripts_.end() && !queue->second.empty()) {
      scripted = std::move(queue->second.front());
      queue->second.pop_front();
    } else if (defaultAnswer_) {
      scripted = defaultAnswer_;
    } else if (request.route == HelpdeskRoute::kStream) {
      // With nothing queued the script is empty, which Stream plays as one update followed by live
      // ones.
      streamScript = StreamScript();
      if (!streamScripts_.empty()) {
        streamScript = std::move(streamScripts_.front());
        streamScripts_.pop_front();
      }
    }
  }
  if (streamScript)
    return Stream(request, form.remotePort, release, std::move(*streamScript), response);
  Answer(request, form, release, scripted.value_or(ScriptedAnswer{}), response);
}

std::string HelpdeskTestServer::ModelAnswer(const RecordedRequest& r) {
  namespace R = HelpdeskRoute;
  std::lock_guard lock(mutex_);
  // Declared after the lock, so its destructor runs first, while the mutex is still held.
  ModelTouched touched(*this);
  const std::string session = r.Field("sessionid");
  if (r.route == R::kLogin) return model_.LoginAnswer(r.Field("username"), r.Field("password"));
  if (r.route == R::kLogout) return model_.LogoutAnswer(r.Field("staffsessionid"), session);
  if (r.route == R::kPoll || r.route == R::kStream)
    return model_.UpdateAnswer(session, r.Field("status"), r.Field("voipstatus"));
  if (r.route == R::kEvents) {
    // A document that failed the check does not reach the model, so nothing in it is recorded or
    // confirmed there.
    if (!r.xmlError.empty()) return "<events></events>";
    std::string error;
    return model_.EventsAnswer(session, r.Field("xml"), r.Field("chatobjectidlist"), error);
  }
  if (r.route == R::kStatusMessage) return model_.StatusMessageAnswer(session, r.Field("msg"));
  if (r.route == R::kAvatar) return model_.AvatarAnswer(session, r.Field("data"), r.Field("type"));
  if (r.route == R::kStartStaffChat)
    return model_.StartStaffChatAnswer(session, r.routeArguments, r.Field("notes"));
  if (r.route == R::kCallEvent) return model_.CallEventAnswer(session);
  if (r.route == R::kFarolyCode) return model_.FarolyCodeAnswer(session);
  if (r.route == R::kChatUpload) return "1";
  if (r.route == R::kCallUpload) return "<telvar_livechat><status>1</status></telvar_livechat>";
  // An unknown route is reported inside the payload; the HTTP status is still the one from the
  // scripted answer.
  return "<telvar_livechat><status>0</status><error>Unknown route</error></telvar_livechat>";
}

void HelpdeskTestServer::Wait(int ms, int remotePort, uint64_t release) {
  const int fd = ConnectionSocket(port(), remotePort);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock lock(mutex_);
  // Also checked before the first wait, so a release that came between the request's arrival and
  // this call is not missed.
  while (!stopping_ && releaseGeneration_ == release) {
    // A time of zero or more is a plain delay, during which the client is not watched. A negative
    // one has no end of its own, so a client that gave up must end it.
    if (ms >= 0 && std::chrono::steady_clock::now() >= until) return;
    if (ms < 0 && PeerClosed(fd)) return;
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerCheckMs);
    // Never sleeps past the deadline: a 50 ms delay wakes at about 20, 40 and 50 ms.
    changed_.wait_until(lock, ms >= 0 ? std::min(next, until) : next);
  }
}

void HelpdeskTestServer::Answer(const RecordedRequest& request, const TestHttpServer::Request& form,
                                uint64_t release, ScriptedAnswer answer,
                                httplib::Response& response) {
  if (answer.delayMs != 0) Wait(answer.delayMs, form.remotePort, release);
  if (answer.closeWithoutAnswer) {
    // Shutting down both directions makes the client see the connection end instead of an answer.
    shutdown(ConnectionSocket(port(), form.remotePort), SHUT_RDWR);
    response.status = 500;
    return;
  }
  const bool webPage =
      request.route.rfind("/", 0) == 0 && request.route.find("index.php") != std::string::npos;
  if (webPage && !answer.payload) {
    std::function<std::string(const std::string&)> page;
    {
      std::lock_guard lock(mutex_);
      // Copied under the lock and called without it, so the page function may itself call the
      // server's methods.
      page = webPage_;
    }
    if (page) {
      response.set_content(page(request.route), "text/html");
      return;
    }
    // The route comes from the request and may hold "&" or "<", which would break the page's
    // markup.
    const std::string route = XmlEscape(request.route);
    response.set_content("<html><head><title>" + route +
                             "</title></head><body style=\"margin:0;background:" + kPageColour +
                             "\">" + route + "</body></html>",
                         "text/html");
    return;
  }
  response.status = answer.httpStatus;
  const std::string payload = answer.payload ? *answer.payload : ModelAnswer(request);
  const bool plain = request.route == HelpdeskRoute::kChatUpload;
  // Error answers and chat uploads go out as the bare payload; the framing is only for successful
  // answers of the other routes.
  const std::string body =
      answer.httpStatus == 200 && !plain ? FrameAnswer(payload, answer.framing) : payload;
  response.set_content(body, "text/plain");
}

void HelpdeskTestServer::Stream(const RecordedRequest& request, int remotePort, uint64_t release,
                                StreamScript script, httplib::Response& response) {
  {
    // Counted before the provider first runs; the matching decrement is in the release callback at
    // the end.
    std::lock_guard lock(mutex_);
    ++openStreams_;
    changed_.notify_all();
  }
  // The provider runs after this function has returned, so it captures copies of the request and
  // script; references would dangle by then.
  response.set_chunked_content_provider(
      "text/plain",
      [this, request, remotePort, release, script](size_t, httplib::DataSink& sink) {
        // An EndStreams() from now on ends this stream.
        uint64_t end = 0;
        {
          std::lock_guard lock(mutex_);
          end = endGeneration_;
        }
        // The model's generation as of the last packet built: a later change sends another.
        uint64_t seen = 0;
        auto packet = [&](const std::optional<std::string>& payload, Framing framing) {
          // Built before the lock is taken, because ModelAnswer locks the same mutex.
          const std::string framed =
              FrameAnswer(payload ? *payload : ModelAnswer(request), framing);
          std::lock_guard lock(mutex_);
          // A fixed payload moves this on as well, so after one the live part stays quiet until
          // the model changes again.
          seen = modelGeneration_;
          return StreamPacket("p" + std::to_string(++packetCounter_), framed);
        };
        auto write = [&](const std::string& bytes) {
          return sink.write(bytes.data(), bytes.size());
        };
        for (const StreamScript::Step& step : script.steps) {
          bool ok = true;
          switch (step.kind) {
            case StreamScript::Step::Kind::Packet:
              ok = write(packet(step.payload, step.framing));
              break;
            case StreamScript::Step::Kind::TwoPackets:
              // Both packets go out in one write, so the client may receive them together and has
              // to find the boundary itself.
              ok = write(packet(std::nullopt, Framing::Uncompressed) +
                         packet(std::nullopt, Framing::Uncompressed));
              break;
            case StreamScript::Step::Kind::Raw:
              ok = write(step.raw);
              break;
            case StreamScript::Step::Kind::Pause:
              Wait(step.ms, remotePort, release);
              break;
            case StreamScript::Step::Kind::End:
              sink.done();
              return true;
          }
          // A failed write means the connection is gone, so the remaining steps are dropped.
          if (!ok) return false;
        }
        if (script.steps.empty() && !write(packet(std::nullopt, Framing::Uncompressed)))
          return false;
        // Live: an update per model change until the client leaves or the stream is ended.
        const int fd = ConnectionSocket(port(), remotePort);
        std::unique_lock lock(mutex_);
        while (!stopping_ && endGeneration_ == end && !PeerClosed(fd)) {
          if (modelGeneration_ != seen) {
            // Building and writing a packet needs the mutex free. Afterwards the loop starts over,
            // so a stop or a model change during the write is seen without waiting for a signal.
            lock.unlock();
            const bool ok = write(packet(std::nullopt, Framing::Uncompressed));
            lock.lock();
            if (!ok) return false;
            continue;
          }
          changed_.wait_for(lock, std::chrono::milliseconds(kPeerCheckMs));
        }
        // A client that left gets no closing chunk. After Stop or EndStreams the stream is
        // finished properly with done().
        if (PeerClosed(fd)) return false;
        sink.done();
        return true;
      },
      [this](bool) {
        // Runs however the stream ended, so the count also drops after a failed write.
        std::lock_guard lock(mutex_);
        --openStreams_;
        changed_.notify_all();
      });
}

}  // namespace TestSupport

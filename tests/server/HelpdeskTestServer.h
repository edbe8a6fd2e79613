// The helpdesk test server: the server side of the live-chat protocol on 127.0.0.1 (port chosen
// by the system), running in the test process. Protocol tests point an account at it and
// assert on what it recorded.
//
//   HelpdeskTestServer server;                 // or (TestHttpServer::Tls::Valid) for HTTPS
//   ASSERT_TRUE(server.Start());
//   account.serverUrl = server.Url();           // "http://127.0.0.1:<port>/", ends in "/"
//   server.WithModel([&](HelpdeskModel& m) { m.AddPendingChat(chat); });   // a PendingChat
//   server.Script(HelpdeskRoute::kPoll, ScriptedAnswer::Status(500));   // next poll only
//   server.ScriptStream(StreamScript().Packets(3, 20).End());           // next stream
//   server.WaitForRequests(HelpdeskRoute::kEvents, 1);
//   auto events = server.Requests(HelpdeskRoute::kEvents);              // fields in order
//
// Routes are the text after "?" of "winapp/index.php?..." ("/Core/Default/Login"); the staff
// chat route drops its "/<staffid>/<invite|chat>/<chatobjectid>/" tail into routeArguments.
// Web pages ("staff/", "admin/", "faroly/" index.php) are stubs whose route is the path from
// the folder on ("/staff/index.php?/Tickets/Manage").
//
// Answers come from the stateful model (HelpdeskModel: sessions, staff, visitors, pending
// chats, server chat events re-sent until confirmed), framed uncompressed. A scripted answer
// takes the place of the model's for one request of its route, in the order scripted: its own
// payload or the model's, any framing or framing fault, another HTTP status, a delay, an answer
// held until the client gives up, or a connection closed without any answer.
//
// The chat-upload route answers like the helpdesk's upload page: a plain body, "1" for a stored
// file unless a script says otherwise; the record keeps each part's name, file name and bytes.
//
// The stream route sends packets as a StreamScript says, by default one packet with the
// model's update and then a new one after every WithModel change, until the client leaves,
// EndStreams() or Stop().
//
// The program telvar_helpdesk_demo serves it on its own, with DemoHelpdesk playing the model.
//
// The console's "xml" field is parsed with pugixml; a document that is not well-formed fails
// the running test (SetFailOnMalformedXml(false) for tests that send one on purpose) and is
// answered with an empty events document.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/server/AnswerFrame.h"
#include "tests/server/HelpdeskModel.h"
#include "tests/support/http/TestHttpServer.h"

namespace TestSupport {

namespace HelpdeskRoute {
inline constexpr char kLogin[] = "/Core/Default/Login";
inline constexpr char kLogout[] = "/Core/Default/Logout";
inline constexpr char kPoll[] = "/LiveChat/FetchVisitors";
inline constexpr char kStream[] = "/LiveChat/FetchVisitors/Stream";
inline constexpr char kEvents[] = "/LiveChat/Events";
inline constexpr char kStatusMessage[] = "/LiveChat/Profile/Status";
inline constexpr char kAvatar[] = "/LiveChat/Profile/Avatar";
inline constexpr char kStartStaffChat[] = "/LiveChat/Chat/StartStaff";
inline constexpr char kCallEvent[] = "/LiveChat/Call/Event";
inline constexpr char kFarolyCode[] = "/LiveChat/Faroly/RequestCode";
inline constexpr char kChatUpload[] = "/LiveChat/Chat/Upload";
inline constexpr char kCallUpload[] = "/LiveChat/Call/UploadChunk";
}  // namespace HelpdeskRoute

struct ScriptedAnswer {
  std::optional<std::string> payload;  // empty: the model's answer
  Framing framing = Framing::Uncompressed;
  int httpStatus = 200;  // other statuses send the payload unframed (empty by default)
  int delayMs = 0;       // -1: held until the client leaves, ReleaseHeld() or Stop()
  bool closeWithoutAnswer = false;

  static ScriptedAnswer Payload(std::string xml, Framing framing = Framing::Uncompressed) {
    ScriptedAnswer a;
    a.payload = std::move(xml);
    a.framing = framing;
    return a;
  }
  static ScriptedAnswer Model(Framing framing) {
    ScriptedAnswer a;
    a.framing = framing;
    return a;
  }
  static ScriptedAnswer Status(int httpStatus) {
    ScriptedAnswer a;
    a.httpStatus = httpStatus;
    a.payload = "";
    return a;
  }
  static ScriptedAnswer Delay(int ms) {
    ScriptedAnswer a;
    a.delayMs = ms;
    return a;
  }
  static ScriptedAnswer Hold() { return Delay(-1); }
  static ScriptedAnswer Close() {
    ScriptedAnswer a;
    a.closeWithoutAnswer = true;
    return a;
  }
};

// The packets of one stream connection, in order.
class StreamScript {
 public:
  struct Step {
    enum class Kind { Packet, TwoPackets, Raw, Pause, End } kind = Kind::Packet;
    std::optional<std::string> payload;  // empty: the model's update
    Framing framing = Framing::Uncompressed;
    std::string raw;
    int ms = 0;
  };
  StreamScript& Packet(std::optional<std::string> payload = {},
                       Framing framing = Framing::Uncompressed);
  // N packets of the model's update, `intervalMs` apart (none before the first).
  StreamScript& Packets(int count, int intervalMs);
  // Two model packets in one write.
  StreamScript& TwoPacketsInOneWrite();
  // A packet whose answer fails its digest.
  StreamScript& BadPacket();
  StreamScript& Raw(std::string bytes);
  StreamScript& Pause(int ms);
  // Ends the answer; without it the stream stays open and sends an update per model change.
  StreamScript& End();
  std::vector<Step> steps;
};

struct RecordedRequest {
  std::string method, target, route, routeArguments;
  std::vector<std::pair<std::string, std::string>> rawFields;  // as sent, in order
  std::vector<std::pair<std::string, std::string>> fields;     // percent-decoded where encoded
  std::vector<std::string> fileNames;  // per multipart part, as sent ("" for a content part)
  std::multimap<std::string, std::string> headers;
  std::chrono::steady_clock::time_point time;  // arrival
  std::string xmlError;  // the "xml" field is not well-formed: pugixml's description
  int remotePort = -1;   // the client's port of the connection that carried it
  std::string Field(const std::string& name) const;
  std::string RawField(const std::string& name) const;
  bool HasField(const std::string& name) const;
  std::vector<std::string> FieldNames() const;
  std::string Header(const std::string& name) const;
};

class HelpdeskTestServer {
 public:
  // Web pages ("index.php" routes) answer a page of this background colour, titled with the
  // route, so a test can find them on the screen.
  static constexpr const char* kPageColour = "#00a050";

  explicit HelpdeskTestServer(TestHttpServer::Tls tls = TestHttpServer::Tls::None);
  ~HelpdeskTestServer();
  HelpdeskTestServer(const HelpdeskTestServer&) = delete;
  HelpdeskTestServer& operator=(const HelpdeskTestServer&) = delete;

  // See TestHttpServer::SetKeepAlive; before Start().
  void SetKeepAlive(size_t maxRequests, int idleSeconds) { http_.SetKeepAlive(maxRequests, idleSeconds); }
  // `port` 0: one the system chooses.
  bool Start(int port = 0);
  // Web pages answer what `page` makes of their route in place of the coloured stub.
  void SetWebPages(std::function<std::string(const std::string& route)> page);
  // Ends held answers and open streams, then the server; later connections are refused.
  void Stop();
  // The server URL of an account; `prefix` is a path below the host ending in "/".
  std::string Url(const std::string& prefix = "/") const;
  int port() const { return http_.port(); }

  // Runs `change` on the model under the server's lock; open streams then send an update.
  template <typename F>
  decltype(auto) WithModel(F&& change) {
    std::lock_guard lock(mutex_);
    ModelTouched touched(*this);
    return change(model_);
  }

  void Script(const std::string& route, ScriptedAnswer answer);
  void ScriptStream(StreamScript script);
  // Held answers go out now (as the model or the script says).
  void ReleaseHeld();
  // Open streams end their answer normally.
  void EndStreams();
  void SetFailOnMalformedXml(bool fail);
  // Every request without a script of its own is answered as `answer` says (a delay, a hold),
  // until cleared with an empty value.
  void SetDefaultAnswer(std::optional<ScriptedAnswer> answer);
  // Keeps at most `limit` requests for Requests() (0: all), dropping the oldest; a long-running
  // server stays bounded. RequestCounts() counts every request all the same.
  void SetRecordLimit(size_t limit);
  std::map<std::string, uint64_t> RequestCounts() const;

  std::vector<RecordedRequest> Requests(const std::string& route = {}) const;
  // True when `count` requests of the route (any route when empty) have arrived in time.
  bool WaitForRequests(const std::string& route, size_t count, int timeoutMs = 10000) const;
  // Streams whose answer is open right now.
  int OpenStreams() const;
  bool WaitForOpenStreams(int count, int timeoutMs = 10000) const;

 private:
  struct ModelTouched {
    explicit ModelTouched(HelpdeskTestServer& server) : server(server) {}
    ~ModelTouched() {
      ++server.modelGeneration_;
      server.changed_.notify_all();
    }
    HelpdeskTestServer& server;
  };
  void Handle(const TestHttpServer::Request& form, httplib::Response& response);
  RecordedRequest Record(const TestHttpServer::Request& form);
  std::string ModelAnswer(const RecordedRequest& request);
  // `release` is the release count when the request arrived: a later ReleaseHeld() ends waits.
  void Answer(const RecordedRequest& request, const TestHttpServer::Request& form, uint64_t release,
              ScriptedAnswer answer, httplib::Response& response);
  void Stream(const RecordedRequest& request, int remotePort, uint64_t release, StreamScript script,
              httplib::Response& response);
  // Waits up to `ms` (-1: until the client leaves) or until stopping or a release.
  void Wait(int ms, int remotePort, uint64_t release);

  TestHttpServer http_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  HelpdeskModel model_;
  std::function<std::string(const std::string& route)> webPage_;
  std::map<std::string, std::deque<ScriptedAnswer>> scripts_;
  std::deque<StreamScript> streamScripts_;
  std::deque<RecordedRequest> requests_;
  size_t recordLimit_ = 0;
  std::map<std::string, uint64_t> requestCounts_;
  std::optional<ScriptedAnswer> defaultAnswer_;
  uint64_t modelGeneration_ = 0;
  uint64_t releaseGeneration_ = 0;
  uint64_t endGeneration_ = 0;
  uint64_t packetCounter_ = 0;
  int openStreams_ = 0;
  bool stopping_ = false;
  bool failOnMalformedXml_ = true;
};

}  // namespace TestSupport

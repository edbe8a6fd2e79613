#include "tests/support/http/TestHttpServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/TestEnv.h"
#include "tests/support/http/TestCertificates.h"

namespace TestSupport {

namespace {
constexpr size_t kWorkers = 64;
}  // namespace

std::vector<int> ServerConnectionSockets(int localPort, int remotePort) {
  std::vector<int> sockets;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return sockets;
  while (dirent* entry = readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(folder)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        local.ss_family != AF_INET || peer.ss_family != AF_INET)
      continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != localPort) continue;
    if (remotePort >= 0 && ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) != remotePort)
      continue;
    sockets.push_back(fd);
  }
  closedir(folder);
  return sockets;
}

std::string TestHttpServer::Request::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return {};
}

std::string TestHttpServer::Request::Field(const std::string& name) const {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  return {};
}

TestHttpServer::TestHttpServer(Tls tls) : tls_(tls) {
  const TestCertificates& certs = TestCertificates::Get();
  switch (tls) {
    case Tls::None: server_ = std::make_unique<httplib::Server>(); break;
    case Tls::Valid:
      server_ = std::make_unique<httplib::SSLServer>(certs.serverCert.c_str(),
                                                     certs.serverKey.c_str());
      break;
    case Tls::WrongHost:
      server_ = std::make_unique<httplib::SSLServer>(certs.wrongHostCert.c_str(),
                                                     certs.wrongHostKey.c_str());
      break;
    case Tls::SelfSigned:
      server_ = std::make_unique<httplib::SSLServer>(certs.selfSignedCert.c_str(),
                                                     certs.selfSignedKey.c_str());
      break;
    case Tls::Expired:
      server_ = std::make_unique<httplib::SSLServer>(certs.expiredCert.c_str(),
                                                     certs.expiredKey.c_str());
      break;
  }
  // Clients keep their connections open between requests, and httplib gives each open
  // connection a worker of its own: enough workers that idle connections never hold up others.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // A client slowed down by a sanitizer or a busy machine may take its time reading a long
  // answer; the server does not give up on it after httplib's 5 s.
  server_->set_write_timeout(60);
  // Answers go out as written (connections accepted from it inherit the option), as production
  // fronts send them: otherwise the second write of an answer on a kept connection waits for the
  // client's delayed acknowledgement of the first.
  server_->set_socket_options([](socket_t sock) {
    httplib::default_socket_options(sock);
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  // The logger runs after the answer went out, so a client may see its answer before the request
  // is recorded; counting requests as they arrive lets Requests() wait for the records.
  // Only this machine may talk to it: the socket is bound to the loopback address, and a peer
  // from elsewhere (a forwarded port, a changed binding) is refused before any handler runs.
  server_->set_pre_routing_handler([this](const httplib::Request& request,
                                          httplib::Response& response) {
    std::lock_guard lock(mutex_);
    slotOf_[&request] = slots_.size();
    slots_.emplace_back();
    if (IsLoopbackAddress(request.remote_addr))
      return httplib::Server::HandlerResponse::Unhandled;
    response.status = 403;
    return httplib::Server::HandlerResponse::Handled;
  });
  server_->set_logger(
      [this](const httplib::Request& request, const httplib::Response&) { Record(request); });
}

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

TestHttpServer::~TestHttpServer() { Stop(); }

void TestHttpServer::SetKeepAlive(size_t maxRequests, int idleSeconds) {
  server_->set_keep_alive_max_count(maxRequests);
  server_->set_keep_alive_timeout(idleSeconds);
}

bool TestHttpServer::Start(int port) {
  if (!server_->is_valid()) return false;
  if (port > 0)
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  else
    port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the accept loop runs, so Start returns after that.
  if (!WaitUntil([this] { return server_->is_running(); })) return false;
  // The socket listens from bind_to_any_port on, so connections queue until accept runs.
  return true;
}

Gate& TestHttpServer::NewGate() {
  std::lock_guard lock(mutex_);
  return gates_.emplace_back();
}

void TestHttpServer::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    for (Gate& gate : gates_) gate.Open();
  }
  server_->stop();
  // A worker waits on an idle kept-open connection until the client sends again or its
  // keep-alive time runs out; the end of its reading side lets it go at once. Answers being
  // written still go out.
  for (const int fd : ServerConnectionSockets(port_)) shutdown(fd, SHUT_RD);
  thread_.join();
}

std::string TestHttpServer::Url(const std::string& path) const {
  return std::string(tls_ == Tls::None ? "http" : "https") + "://127.0.0.1:" +
         std::to_string(port_) + path;
}

void TestHttpServer::Record(const httplib::Request& request) {
  Request record;
  record.method = request.method;
  record.path = request.path;
  record.target = request.target;
  record.remotePort = request.remote_port;
  record.body = request.body;
  for (const auto& [name, value] : request.headers) record.headers.emplace(name, value);
  std::lock_guard lock(mutex_);
  if (auto form = forms_.find(&request); form != forms_.end()) {
    record.fields = std::move(form->second.fields);
    record.fileNames = std::move(form->second.fileNames);
    forms_.erase(form);
  } else {
    for (const auto& [name, part] : request.files) {
      record.fields.emplace_back(part.name, part.content);
      record.fileNames.push_back(part.filename);
    }
  }
  // Answers may be logged out of order by the server's threads; the slot keeps arrival order.
  size_t slot = slots_.size();
  if (auto it = slotOf_.find(&request); it != slotOf_.end()) {
    slot = it->second;
    slotOf_.erase(it);
  } else {
    slots_.emplace_back();
  }
  slots_[slot] = std::move(record);
  ++recorded_;
  changed_.notify_all();
}

void TestHttpServer::PostForm(const std::string& pattern, FormHandler handler) {
  server_->Post(pattern, [this, handler](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
    Request form;
    form.method = req.method;
    form.path = req.path;
    form.target = req.target;
    form.remotePort = req.remote_port;
    for (const auto& [name, value] : req.headers) form.headers.emplace(name, value);
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& part) {
            form.fields.emplace_back(part.name, std::string());
            form.fileNames.push_back(part.filename);
            return true;
          },
          [&](const char* data, size_t length) {
            if (!form.fields.empty()) form.fields.back().second.append(data, length);
            return true;
          });
    } else {
      reader([&](const char* data, size_t length) {
        form.body.append(data, length);
        return true;
      });
    }
    {
      std::lock_guard lock(mutex_);
      forms_[&req] = form;
    }
    handler(form, res);
  });
}

std::vector<TestHttpServer::Request> TestHttpServer::Requests() const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return recorded_ >= slots_.size(); });
  std::vector<Request> requests;
  for (const auto& slot : slots_)
    if (slot) requests.push_back(*slot);
  return requests;
}

bool TestHttpServer::WaitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return recorded_ >= count; });
}

void Gate::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  cv_.notify_all();
}

bool Gate::Wait(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return open_; });
}

}  // namespace TestSupport

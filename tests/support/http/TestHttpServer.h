// An HTTP or HTTPS server on 127.0.0.1 with a port the system chooses, running in the test
// process. Register handlers on server() before Start(); every request is recorded.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// A handler helper: a gate the test opens to let a waiting handler go on.
class Gate {
 public:
  void Open();
  // True when opened within timeoutMs.
  bool Wait(int timeoutMs = 10000);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The sockets of this process whose local port is `localPort` and that have a peer (the
// server's side of its connections), optionally only the one whose peer port is `remotePort`.
// httplib does not hand its sockets to handlers.
std::vector<int> ServerConnectionSockets(int localPort, int remotePort = -1);

// True for the addresses of this machine's loopback interface (127.0.0.0/8, ::1 and
// 127.x mapped into IPv6).
bool IsLoopbackAddress(const std::string& address);

class TestHttpServer {
 public:
  enum class Tls {
    None,       // plain HTTP
    Valid,      // certificate of the test CA for 127.0.0.1
    WrongHost,  // certificate of the test CA for another host name
    SelfSigned, // certificate of no trusted CA
    Expired     // certificate of the test CA for 127.0.0.1 whose validity has ended
  };

  struct Request {
    std::string method, path, body;
    std::string target;    // the request target as sent, query included
    int remotePort = -1;   // the client's port of this connection
    std::multimap<std::string, std::string> headers;  // names as sent
    std::vector<std::pair<std::string, std::string>> fields;  // multipart parts in order
    std::vector<std::string> fileNames;                       // per part ("" for content)
    std::string Header(const std::string& name) const;
    std::string Field(const std::string& name) const;
  };

  explicit TestHttpServer(Tls tls = Tls::None);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  httplib::Server& server() { return *server_; }
  // A POST route that reads a multipart form part by part, so the record keeps the parts in
  // the order they were sent (httplib's own map sorts them by name).
  using FormHandler = std::function<void(const Request& request, httplib::Response& response)>;
  void PostForm(const std::string& pattern, FormHandler handler);
  // How many requests one connection may carry and how long an idle one stays open (httplib's
  // defaults are 5 requests and 5 s; a production web front keeps connections far longer).
  // Before Start().
  void SetKeepAlive(size_t maxRequests, int idleSeconds);
  // Binds to 127.0.0.1 (on `port`, or one the system chooses when 0) and serves on a thread of
  // its own; false when that failed. Peers from any other address are answered 403.
  bool Start(int port = 0);
  // Ends the server at once, also the connections its clients keep open between requests.
  void Stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path (or https).
  std::string Url(const std::string& path = "/") const;

  // A gate for handlers, living as long as the server: handlers may still wait on it after a
  // test's body has ended. The server opens all its gates before it stops.
  Gate& NewGate();

  std::vector<Request> Requests() const;
  // Waits (at most timeoutMs) until `count` requests have been answered.
  bool WaitForRequests(size_t count, int timeoutMs = 10000) const;

 private:
  void Record(const httplib::Request& request);

  Tls tls_;
  std::list<Gate> gates_;  // before the server: handlers use them until it has stopped
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // One slot per request in the order they reached the router; filled once answered.
  std::vector<std::optional<Request>> slots_;
  std::map<const httplib::Request*, size_t> slotOf_;
  size_t recorded_ = 0;
  std::map<const httplib::Request*, Request> forms_;  // read by PostForm, until logged
};


}  // namespace TestSupport

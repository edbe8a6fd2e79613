// A tinyproxy on a free loopback port, with basic authentication when a user is given.
#pragma once

#include <string>

#include "tests/support/http/ChildProcess.h"

namespace TestSupport {

class TinyProxy {
 public:
  // tinyproxy's configuration takes only plain words as user and password.
  TinyProxy(std::string user = {}, std::string password = {});
  ~TinyProxy();
  // Writes the configuration, starts the program and waits until it accepts connections.
  bool Start();
  int port() const { return port_; }
  // tinyproxy's own log (connections, CONNECT requests, refusals).
  std::string ReadLog() const;

 private:
  std::string user_, password_;
  std::string folder_;
  int port_ = -1;
  ChildProcess process_;
};

}  // namespace TestSupport

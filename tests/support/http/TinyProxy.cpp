/*
 * Writes a tinyproxy configuration into a new temporary folder, runs the program on it and removes
 * the folder with the object. Start() must have succeeded before port() and ReadLog() are of use.
 */
#include "tests/support/http/TinyProxy.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace TestSupport {

TinyProxy::TinyProxy(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {}

TinyProxy::~TinyProxy() {
  // Ended first, since the running proxy still writes its logs into the folder.
  process_.Stop();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

bool TinyProxy::Start() {
  std::string pattern = "/tmp/telvar-test-proxy-XXXXXX";
  if (!mkdtemp(pattern.data())) return false;
  folder_ = pattern;
  port_ = FreeLoopbackPort();
  if (port_ <= 0) return false;
  const std::string config = folder_ + "/tinyproxy.conf";
  {
    std::ofstream out(config);
    out << "Port " << port_ << "\n"
        << "Listen 127.0.0.1\n"
        << "Timeout 30\n"
        << "MaxClients 50\n"
        << "Allow 127.0.0.1\n"
        << "LogLevel Info\n"
        << "LogFile \"" << folder_ << "/tinyproxy.log\"\n";
    if (!user_.empty()) out << "BasicAuth " << user_ << " " << password_ << "\n";
    if (!out) return false;
  }
  // The block above has closed the configuration by now, so it is complete on disk. -d keeps
  // tinyproxy in the foreground, so process_ holds the pid of the proxy itself.
  if (!process_.Start({"tinyproxy", "-d", "-c", config}, folder_ + "/output.log")) return false;
  return WaitForListener(port_, 10000);
}

std::string TinyProxy::ReadLog() const {
  std::ifstream in(folder_ + "/tinyproxy.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace TestSupport

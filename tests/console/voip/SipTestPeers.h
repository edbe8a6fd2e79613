// Real SIP peers for the agent's tests: kamailio as registrar and sipp scenarios, each started
// in the foreground on a free loopback port and stopped with the object.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestEnv.h"

namespace SipTest {

// A UDP port on 127.0.0.1 that was free a moment ago.
int FreeUdpPort();
// Waits at most `timeoutMs` until something is bound to the UDP port.
bool WaitUntilBound(int port, int timeoutMs);

// A child program with its output in a file; killed and reaped by the destructor.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  // True once a process of the program's group holds the UDP port `port` on a socket of its own.
  bool HoldsUdpPort(int port) const;
  // Waits at most `timeoutMs` for the program to end; its exit code, or -1.
  int Wait(int timeoutMs);
  void Stop();

 private:
  pid_t pid_ = -1;
};

// kamailio with an in-memory registrar and digest authentication: the user "blocked" is
// refused with 403, every other user needs the password kPassword.
class Registrar {
 public:
  static constexpr const char* kPassword = "Secret-4711";
  static constexpr const wchar_t* kWidePassword = L"Secret-4711";
  // `maxExpires` caps the registration time the registrar grants; `config` is the
  // configuration template beside the tests ("proxy.cfg.in" also routes calls between users).
  explicit Registrar(int maxExpires = 300, const std::string& config = "registrar.cfg.in");
  bool Started() const { return started_; }
  int Port() const { return port_; }
  std::wstring Domain() const;  // "127.0.0.1:port"
  std::string Log() const;

 private:
  TestSupport::TempDir dir_;
  int port_ = 0;
  bool started_ = false;
  std::unique_ptr<ChildProcess> process_;
};

// One sipp run of a scenario file beside the tests, as the server side on its own port.
class SippServer {
 public:
  // `calls`: how many SIP dialogs (Call-IDs) the scenario serves before sipp ends.
  // `extra`: further sipp arguments, such as "-key name value" for the scenario.
  explicit SippServer(const std::string& scenario, int calls = 1,
                      const std::vector<std::string>& extra = {});
  bool Started() const { return started_; }
  int Port() const { return port_; }
  std::wstring Domain() const;
  // Waits for the scenario's end; true when it passed.
  bool Finished(int timeoutMs);
  std::string Errors() const;

 private:
  TestSupport::TempDir dir_;
  int port_ = 0;
  bool started_ = false;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace SipTest

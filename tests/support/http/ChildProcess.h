// Outside programs the network tests start (openssl, tinyproxy), by argument vector.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace TestSupport {

// Runs a program to its end; its output goes to `logFile` (or nowhere). The exit status, or -1.
int RunProgram(const std::vector<std::string>& argv, const std::string& logFile = {});

// A started program, ended (SIGTERM, then waited for) with the object.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Start(const std::vector<std::string>& argv, const std::string& logFile = {});
  void Stop();
  bool IsRunning() const { return pid_ > 0; }
  // True when the program has already ended (reaped).
  bool HasEnded();

 private:
  pid_t pid_ = -1;
};

// A loopback port nothing listens on at the moment of the call.
int FreeLoopbackPort();
// Waits, at most `timeoutMs`, until something accepts connections on 127.0.0.1:port.
bool WaitForListener(int port, int timeoutMs);

}  // namespace TestSupport

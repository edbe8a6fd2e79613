/*
 * Starts helper programs for tests, either waiting for their exit code or keeping them running
 * until stopped, and finds and probes loopback ports for them. Both ways of running share one
 * spawn routine, so output and input are redirected alike. A positive stored pid means a child not
 * yet reaped; reaping clears it, so a later stop cannot signal an unrelated process that got the
 * same number.
 */
#include "tests/support/http/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/TestEnv.h"

extern char** environ;

namespace TestSupport {

namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::string& logFile) {
  // The array borrows the strings of argv, which must outlive the spawn call, and ends with the
  // null pointer that posix_spawnp requires.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const char* out = logFile.empty() ? "/dev/null" : logFile.c_str();
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The actions run in order: stdout is opened first, so stderr can then share it. Appending keeps
  // what earlier runs wrote to the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& logFile) {
  const pid_t pid = Spawn(argv, logFile);
  if (pid <= 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A program ended by a signal has no exit code and gives -1, as does a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& logFile) {
  Stop();
  pid_ = Spawn(argv, logFile);
  return pid_ > 0;
}

void ChildProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Blocks until the child has really ended, retrying when a signal interrupts the wait, so no
  // zombie remains.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool ChildProcess::HasEnded() {
  if (pid_ <= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return true;
  }
  return false;
}

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // Port 0 lets the system pick a free port, which getsockname then reads back. Closing the socket
  // lets the caller's program bind it, but nothing reserves it meanwhile.
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool WaitForListener(int port, int timeoutMs) {
  // Until the program has started, connecting fails; each look is one attempt.
  return WaitUntil(
      [port] {
        // Each attempt uses a new socket, because one whose connect failed cannot be portably
        // reused.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_in address = Loopback(port);
        const bool connected =
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return connected;
      },
      std::chrono::milliseconds(timeoutMs));
}

}  // namespace TestSupport

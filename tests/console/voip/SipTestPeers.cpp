#include "tests/console/voip/SipTestPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"

namespace SipTest {

namespace {

int BindUdp(int port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::wstring LoopbackDomain(int port) {
  return L"127.0.0.1:" + std::to_wstring(port);
}

}  // namespace

int FreeUdpPort() {
  int fd = BindUdp(0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool WaitUntilBound(int port, int timeoutMs) {
  return TestSupport::WaitUntil(
      [port] {
        const int fd = BindUdp(port);
        if (fd < 0) return true;
        ::close(fd);
        return false;
      },
      std::chrono::milliseconds(timeoutMs));
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    ::setpgid(0, 0);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  pid_ = pid;
}

ChildProcess::~ChildProcess() { Stop(); }

int ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ChildProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  if (Wait(5000) == -1 && pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

Registrar::Registrar(int maxExpires, const std::string& configTemplate) : port_(FreeUdpPort()) {
  std::string config = ReadFile(TestSupport::FixturePath("console/voip/" + configTemplate));
  Replace(config, "@PORT@", std::to_string(port_));
  Replace(config, "@PASSWORD@", kPassword);
  Replace(config, "@MAXEXPIRES@", std::to_string(maxExpires));
  std::string file = dir_.path() + "/registrar.cfg";
  std::ofstream(file) << config;
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"kamailio", "-f", file, "-DD", "-E", "-n", "1", "-Y", dir_.path(),
                               "-P", dir_.path() + "/kamailio.pid", "-m", "16", "-M", "4"},
      dir_.path() + "/kamailio.log");
  started_ = process_->Running() && WaitUntilBound(port_, 10000);
}

std::wstring Registrar::Domain() const { return LoopbackDomain(port_); }

std::string Registrar::Log() const { return ReadFile(dir_.path() + "/kamailio.log"); }

SippServer::SippServer(const std::string& scenario, int calls,
                       const std::vector<std::string>& extra)
    : port_(FreeUdpPort()) {
  std::vector<std::string> argv{"sipp", "-sf", TestSupport::FixturePath("console/voip/" + scenario),
                               "-i", "127.0.0.1", "-p", std::to_string(port_), "-m", std::to_string(calls),
                               "-nostdin", "-timeout", "60s", "-timeout_error", "-trace_err",
                               "-error_file", dir_.path() + "/errors.log"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  process_ = std::make_unique<ChildProcess>(argv, dir_.path() + "/sipp.log");
  started_ = process_->Running() && WaitUntilBound(port_, 10000);
}

std::wstring SippServer::Domain() const { return LoopbackDomain(port_); }

bool SippServer::Finished(int timeoutMs) { return process_->Wait(timeoutMs) == 0; }

std::string SippServer::Errors() const {
  return ReadFile(dir_.path() + "/errors.log") + ReadFile(dir_.path() + "/sipp.log");
}

}  // namespace SipTest

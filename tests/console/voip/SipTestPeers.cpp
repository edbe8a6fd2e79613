#include "tests/console/voip/SipTestPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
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

bool ChildProcess::HoldsUdpPort(int port) const {
  if (pid_ <= 0) return false;
  // The sockets bound to the port, by inode ("local_address" is "hex address:hex port").
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
        inode;
    const size_t colon = local.find(':');
    if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
      inodes.insert("socket:[" + inode + "]");
  }
  if (inodes.empty()) return false;
  // Any process of the program's group (it forks workers) with one of them open.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string statLine;
    std::getline(stat, statLine);
    const size_t close = statLine.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(statLine.substr(close + 2));
    std::string state;
    long parent = 0, group = 0;
    rest >> state >> parent >> group;
    if (group != pid_) continue;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(entry.path() / "fd", error)) {
      std::error_code linkError;
      const auto target = std::filesystem::read_symlink(fd.path(), linkError);
      if (!linkError && inodes.count(target.string())) return true;
    }
  }
  return false;
}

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

// A free port is only free until somebody binds it: another process may take it between the look-up
// and the peer's own bind. The peer counts as started once it holds the port itself; otherwise it
// is started again on another port.
template <typename Launch>
bool StartOnFreePort(int& port, std::unique_ptr<ChildProcess>& process, Launch launch) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (process) process->Stop();
    port = FreeUdpPort();
    process = launch(port);
    if (process->Running() &&
        TestSupport::WaitUntil([&] { return process->HoldsUdpPort(port); },
                               std::chrono::seconds(10)))
      return true;
  }
  return false;
}

Registrar::Registrar(int maxExpires, const std::string& configTemplate) {
  const std::string base = ReadFile(TestSupport::FixturePath("console/voip/" + configTemplate));
  started_ = StartOnFreePort(port_, process_, [&](int port) {
    std::string config = base;
    Replace(config, "@PORT@", std::to_string(port));
    Replace(config, "@PASSWORD@", kPassword);
    Replace(config, "@MAXEXPIRES@", std::to_string(maxExpires));
    std::string file = dir_.path() + "/registrar.cfg";
    std::ofstream(file) << config;
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"kamailio", "-f", file, "-DD", "-E", "-n", "1", "-Y", dir_.path(),
                                 "-P", dir_.path() + "/kamailio.pid", "-m", "16", "-M", "4"},
        dir_.path() + "/kamailio.log");
  });
}

std::wstring Registrar::Domain() const { return LoopbackDomain(port_); }

std::string Registrar::Log() const { return ReadFile(dir_.path() + "/kamailio.log"); }

SippServer::SippServer(const std::string& scenario, int calls,
                       const std::vector<std::string>& extra)
{
  started_ = StartOnFreePort(port_, process_, [&](int port) {
    std::vector<std::string> argv{
        "sipp", "-sf", TestSupport::FixturePath("console/voip/" + scenario), "-i", "127.0.0.1",
        "-p", std::to_string(port), "-m", std::to_string(calls), "-nostdin", "-timeout", "60s",
        "-timeout_error", "-trace_err", "-error_file", dir_.path() + "/errors.log"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(argv, dir_.path() + "/sipp.log");
  });
}

std::wstring SippServer::Domain() const { return LoopbackDomain(port_); }

bool SippServer::Finished(int timeoutMs) { return process_->Wait(timeoutMs) == 0; }

std::string SippServer::Errors() const {
  return ReadFile(dir_.path() + "/errors.log") + ReadFile(dir_.path() + "/sipp.log");
}

}  // namespace SipTest

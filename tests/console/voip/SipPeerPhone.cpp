#include "tests/console/voip/SipPeerPhone.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "console/voip/SipTones.h"

namespace SipTest {

namespace {

using Clock = std::chrono::steady_clock;

// How long the phone gets beyond a wait's own time to answer it.
constexpr int kAnswerMarginMs = 5000;

bool WriteAll(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

bool IsOk(const std::string& answer) { return answer == "ok" || answer.rfind("ok ", 0) == 0; }

}  // namespace

std::string ToneWav(int frequency, int seconds, int amplitude) {
  std::vector<int16_t> samples(8000 * seconds);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(amplitude * std::sin(2 * std::acos(-1.0) * frequency * i / 8000.0));
  return Sip::SipTones::MakeWav(samples, 8000, 1);
}

SipPeerPhone::SipPeerPhone(const std::string& user, const std::string& registrar, int toneHz,
                           int toneAmplitude)
    : user_(user) {
  std::ofstream(dir_.path() + "/tone.wav", std::ios::binary) << ToneWav(toneHz, 30, toneAmplitude);
  std::vector<std::string> argv{TELVAR_SIP_PEER_PHONE, user, dir_.path()};
  if (!registrar.empty()) argv.push_back(registrar);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const std::string log = dir_.path() + "/phone.log";

  // One close-on-exec socket pair carries requests and answers: no other child the tests
  // start holds it open, so the phone sees the end of its input as soon as this object (or the
  // whole test) goes, and a phone that died fails a request instead of raising SIGPIPE.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(ends[1], 0);
    ::dup2(ends[1], 1);
    if (out >= 0) ::dup2(out, 2);
    // Nothing else of the test's: the agent's library keeps sockets and files open that are
    // not closed on exec.
    ::close_range(3, ~0U, 0);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  channel_ = ends[0];
  if (pid < 0) return;
  pid_ = pid;
  std::string ready = ReadLine(kWaitMs);
  if (ready.rfind("ready ", 0) == 0) port_ = std::stoi(ready.substr(6));
}

SipPeerPhone::~SipPeerPhone() {
  if (channel_ >= 0) ::close(channel_);
  if (pid_ <= 0) return;
  // The phone ends its calls and leaves on the end of its input; bounded, then killed.
  auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    if (Clock::now() >= deadline) break;
    ::poll(nullptr, 0, 20);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::wstring SipPeerPhone::Uri() const {
  return L"sip:" + std::wstring(user_.begin(), user_.end()) + L"@127.0.0.1:" +
         std::to_wstring(port_);
}

std::string SipPeerPhone::ReadLine(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || channel_ < 0) return {};
    pollfd input{channel_, POLLIN, 0};
    int ready = ::poll(&input, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[512];
    ssize_t n = ::read(channel_, buffer, sizeof buffer);
    if (n <= 0) return {};
    buffer_.append(buffer, static_cast<size_t>(n));
  }
}

std::string SipPeerPhone::Request(const std::string& line, int timeoutMs) {
  if (pid_ <= 0 || !WriteAll(channel_, line + "\n")) return {};
  return ReadLine(timeoutMs);
}

bool SipPeerPhone::Wait(const std::string& condition, int timeoutMs) {
  return IsOk(Request("wait " + std::to_string(timeoutMs) + " " + condition,
                      timeoutMs + kAnswerMarginMs));
}

bool SipPeerPhone::Call(const std::string& address) { return IsOk(Request("call " + address)); }
bool SipPeerPhone::Answer() { return IsOk(Request("answer")); }
bool SipPeerPhone::Decline() { return IsOk(Request("decline")); }
bool SipPeerPhone::Busy() { return IsOk(Request("busy")); }
bool SipPeerPhone::HangUp() { return IsOk(Request("hangup")); }
bool SipPeerPhone::Hold() { return IsOk(Request("hold")); }
bool SipPeerPhone::Resume() { return IsOk(Request("resume")); }
bool SipPeerPhone::SendDigits(const std::string& digits) {
  return IsOk(Request("dtmf " + digits));
}

bool SipPeerPhone::WaitForCall(State state, int timeoutMs) {
  return Wait("state " + std::to_string(static_cast<int>(state)), timeoutMs);
}
bool SipPeerPhone::WaitForCallCount(int count, int timeoutMs) {
  return Wait("calls " + std::to_string(count), timeoutMs);
}
bool SipPeerPhone::WaitForDigits(const std::string& digits, int timeoutMs) {
  return Wait("digits " + digits, timeoutMs);
}
bool SipPeerPhone::WaitForTalkTime(int seconds, int timeoutMs) {
  return Wait("talked " + std::to_string(seconds), timeoutMs);
}
bool SipPeerPhone::WaitForTalkingTo(const std::string& user, int timeoutMs) {
  return Wait("talking-to " + user, timeoutMs);
}
bool SipPeerPhone::WaitForRegistration(int timeoutMs) { return Wait("registered -", timeoutMs); }

std::string SipPeerPhone::Digits() {
  std::string answer = Request("digits");
  return IsOk(answer) && answer.size() > 3 ? answer.substr(3) : std::string();
}

std::vector<SipPeerPhone::State> SipPeerPhone::States() {
  std::vector<State> states;
  std::istringstream in(Request("states"));
  std::string ok;
  in >> ok;
  for (int state; in >> state;) states.push_back(static_cast<State>(state));
  return states;
}

// The phone speaks G.711 only, so its recordings are 8 kHz mono.
Audio SipPeerPhone::Heard() const { return ReadWavFile(dir_.path() + "/heard.wav", 8000); }

bool SipPeerPhone::WaitForHeard(size_t from, double seconds, int timeoutMs) const {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Audio heard = Heard();
    if (heard.rate > 0 && heard.samples.size() >= from + static_cast<size_t>(seconds * heard.rate))
      return true;
    if (Clock::now() >= deadline) return false;
    // The recording grows with the peer's media clock; a short poll reads it again.
    ::poll(nullptr, 0, 50);
  }
}

std::string SipPeerPhone::Log() const {
  std::ifstream in(dir_.path() + "/phone.log");
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  // The end is what tells: the last few thousand characters.
  return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

}  // namespace SipTest

// sip_peer_phone: the far end of the call tests, a SIP phone in a process of its own (the
// library's message parser is not safe with two cores in one process, so the test program
// keeps the agent's core to itself).
//
//   sip_peer_phone <user> <folder> [<registrar host:port>]
//
// It sends <folder>/tone.wav into its calls, records each call (what it hears and sends) to
// <folder>/heard.wav,
// prints "ready <sip port>" once it listens, then serves one request per line on standard
// input with one answer line each ("ok ...", "no ..." or "error ..."). It ends on end of input,
// so it never outlives the test that started it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <linphone++/linphone.hh>

namespace {

using LState = linphone::Call::State;
using Clock = std::chrono::steady_clock;

// A UDP port on 127.0.0.1 that was free a moment ago.
int FreeUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

class Observer : public linphone::CoreListener {
 public:
  void onCallStateChanged(const std::shared_ptr<linphone::Core>&,
                          const std::shared_ptr<linphone::Call>& call, LState state,
                          const std::string&) override {
    states.push_back(state);
    // The call's recording runs from its first sound on.
    if (state == LState::StreamsRunning && !call->getParams()->isRecording()) call->startRecording();
  }
  void onDtmfReceived(const std::shared_ptr<linphone::Core>&,
                      const std::shared_ptr<linphone::Call>&, int dtmf) override {
    digits += static_cast<char>(dtmf);
  }
  std::vector<LState> states;
  std::string digits;
};

class PeerPhone {
 public:
  PeerPhone(const std::string& user, const std::string& folder, const std::string& registrar);
  ~PeerPhone();
  int Port() const { return core_->getTransportsUsed()->getUdpPort(); }
  void Iterate() { core_->iterate(); }
  // Answers a request at once, or sets `waiting_` for a condition the loop checks.
  std::string Handle(const std::string& line);
  // The answer of the pending wait once it holds or its time is up; empty while it runs.
  std::string CheckWait();

 private:
  std::shared_ptr<linphone::Call> FirstIn(LState state) const;
  bool HasCallIn(LState state) const;

  std::shared_ptr<linphone::CallParams> Params(const std::shared_ptr<linphone::Call>& call) const;

  std::shared_ptr<linphone::Core> core_;
  std::string recording_;
  std::shared_ptr<Observer> observer_ = std::make_shared<Observer>();
  std::function<bool()> waiting_;
  Clock::time_point deadline_;
};

PeerPhone::PeerPhone(const std::string& user, const std::string& folder,
                     const std::string& registrar) {
  // Nothing of the library's own outside the folder, and no media plugins (files carry the
  // sound).
  auto factory = linphone::Factory::get();
  factory->setConfigDir(folder);
  factory->setDataDir(folder);
  factory->setMspluginsDir(folder + "/no-plugins");
  core_ = factory->createCore("", "", nullptr);
  core_->addListener(observer_);
  core_->setUseFiles(true);
  core_->setPlayFile(folder + "/tone.wav");
  recording_ = folder + "/heard.wav";
  core_->enableVideoCapture(false);
  core_->enableVideoDisplay(false);
  core_->enableIpv6(false);
  core_->setRing("");
  core_->setCallLogsDatabasePath("");
  // G.711 only: what it hears is recorded at 8 kHz, as the tone files are made, and no
  // wide-band codec blurs the tones the tests look for.
  for (const auto& payload : core_->getAudioPayloadTypes())
    payload->enable(payload->getMimeType() == "PCMU");
  core_->setUseRfc2833ForDtmf(true);
  core_->setUseInfoForDtmf(false);
  // Free ports the system hands out, never the library's random ones: the library binds with
  // SO_REUSEADDR, so a random port that another phone of a parallel test holds would be
  // shared silently, and one of the two would miss its packets.
  auto transports = factory->createTransports();
  transports->setUdpPort(FreeUdpPort());
  transports->setTcpPort(0);
  transports->setTlsPort(0);
  core_->setTransports(transports);
  core_->setAudioPort(FreeUdpPort());
  core_->setPrimaryContact("sip:" + user + "@127.0.0.1");
  core_->start();
  if (!registrar.empty()) {
    auto params = core_->createAccountParams();
    params->setIdentityAddress(factory->createAddress("sip:" + user + "@" + registrar));
    params->setServerAddress(factory->createAddress("sip:" + registrar + ";transport=udp"));
    // Every request goes through the registrar, which finds the other registered phones.
    params->setRoutesAddresses({factory->createAddress("sip:" + registrar + ";lr")});
    params->enableOutboundProxy(true);
    params->enableRegister(true);
    auto account = core_->createAccount(params);
    core_->addAuthInfo(factory->createAuthInfo(user, "", "Secret-4711", "", "", ""));
    core_->addAccount(account);
    core_->setDefaultAccount(account);
  }
}

PeerPhone::~PeerPhone() {
  core_->removeListener(observer_);
  core_->stop();
}

std::shared_ptr<linphone::Call> PeerPhone::FirstIn(LState state) const {
  for (const auto& call : core_->getCalls())
    if (call->getState() == state) return call;
  return nullptr;
}

// Audio only, recorded to the phone's recording.
std::shared_ptr<linphone::CallParams> PeerPhone::Params(
    const std::shared_ptr<linphone::Call>& call) const {
  auto params = core_->createCallParams(call);
  params->enableVideo(false);
  params->setRecordFile(recording_);
  return params;
}

bool PeerPhone::HasCallIn(LState state) const { return FirstIn(state) != nullptr; }

std::string PeerPhone::Handle(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  auto actOn = [&](LState state, const std::function<linphone::Status(linphone::Call&)>& act) {
    auto call = FirstIn(state);
    if (!call) return std::string("no call in that state");
    return act(*call) == 0 ? std::string("ok") : std::string("error refused");
  };
  if (verb == "call") {
    std::string address;
    std::getline(in >> std::ws, address);
    auto target = linphone::Factory::get()->createAddress(address);
    if (!target) return "error bad address";
    return core_->inviteAddressWithParams(target, Params(nullptr)) ? "ok" : "error refused";
  }
  if (verb == "answer") {
    auto call = FirstIn(LState::IncomingReceived);
    if (!call) return "no call in that state";
    return call->acceptWithParams(Params(call)) == 0 ? "ok" : "error refused";
  }
  if (verb == "decline")
    return actOn(LState::IncomingReceived,
                 [](linphone::Call& c) { return c.decline(linphone::Reason::Declined); });
  if (verb == "busy")
    return actOn(LState::IncomingReceived,
                 [](linphone::Call& c) { return c.decline(linphone::Reason::Busy); });
  if (verb == "hold")
    return actOn(LState::StreamsRunning, [](linphone::Call& c) { return c.pause(); });
  if (verb == "resume")
    return actOn(LState::Paused, [](linphone::Call& c) { return c.resume(); });
  if (verb == "hangup") return core_->terminateAllCalls() == 0 ? "ok" : "error refused";
  if (verb == "dtmf") {
    std::string digits;
    in >> digits;
    return actOn(LState::StreamsRunning,
                 [&](linphone::Call& c) { return c.sendDtmfs(digits); });
  }
  if (verb == "digits") return "ok " + observer_->digits;
  if (verb == "states") {
    std::string text = "ok";
    for (auto state : observer_->states) text += " " + std::to_string(static_cast<int>(state));
    return text;
  }
  // wait <ms> <condition> <argument>
  if (verb == "wait") {
    int ms = 0;
    std::string what, argument;
    in >> ms >> what >> argument;
    if (what == "state") {
      auto state = static_cast<LState>(std::stoi(argument));
      waiting_ = [this, state] { return HasCallIn(state); };
    } else if (what == "calls") {
      int count = std::stoi(argument);
      waiting_ = [this, count] { return core_->getCallsNb() == count; };
    } else if (what == "digits") {
      waiting_ = [this, argument] { return observer_->digits == argument; };
    } else if (what == "talked") {
      int seconds = std::stoi(argument);
      waiting_ = [this, seconds] {
        auto call = FirstIn(LState::StreamsRunning);
        return call && call->getDuration() >= seconds;
      };
    } else if (what == "talking-to") {
      waiting_ = [this, argument] {
        for (const auto& call : core_->getCalls())
          if (call->getState() == LState::StreamsRunning &&
              call->getRemoteAddress()->getUsername() == argument)
            return true;
        return false;
      };
    } else if (what == "registered") {
      waiting_ = [this] {
        auto account = core_->getDefaultAccount();
        return account && account->getState() == linphone::RegistrationState::Ok;
      };
    } else {
      return "error unknown condition";
    }
    deadline_ = Clock::now() + std::chrono::milliseconds(ms);
    return {};
  }
  return "error unknown request";
}

std::string PeerPhone::CheckWait() {
  if (!waiting_) return {};
  if (waiting_()) {
    waiting_ = nullptr;
    return "ok";
  }
  if (Clock::now() < deadline_) return {};
  waiting_ = nullptr;
  return "no timeout";
}

// The answers' channel: the library logs to standard output, which goes to standard error.
int g_answers = 1;

void Answer(const std::string& text) {
  std::string line = text + "\n";
  size_t at = 0;
  while (at < line.size()) {
    ssize_t n = ::write(g_answers, line.data() + at, line.size() - at);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

}  // namespace

// PulseAudio, which the SIP library loads to list the sound cards, is built without the race
// checker: its threads order their memory by means the checker does not see.
extern "C" const char* __tsan_default_suppressions() { return "race:libpulse\n"; }

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <user> <folder> [<registrar host:port>]\n", argv[0]);
    return 2;
  }
  // Ends with the test program even when that one dies before closing the pipe.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::signal(SIGPIPE, SIG_IGN);
  g_answers = ::dup(1);
  ::dup2(2, 1);
  PeerPhone phone(argv[1], argv[2], argc > 3 ? argv[3] : "");
  Answer("ready " + std::to_string(phone.Port()));
  std::string pending;
  bool waiting = false;
  for (;;) {
    phone.Iterate();
    if (waiting) {
      std::string answer = phone.CheckWait();
      if (!answer.empty()) {
        Answer(answer);
        waiting = false;
      }
    }
    // Requests come one at a time: the next only after the answer to the one before.
    size_t end;
    while (!waiting && (end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::string answer;
      try {
        answer = phone.Handle(line);
      } catch (const std::exception&) {
        answer = "error bad request";
      }
      if (answer.empty())
        waiting = true;
      else
        Answer(answer);
    }
    pollfd input{0, POLLIN, 0};
    if (::poll(&input, 1, 10) > 0) {
      char buffer[512];
      ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
    }
  }
  return 0;
}

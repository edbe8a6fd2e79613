#include "tests/console/voip/SipPeerPhone.h"

#include <chrono>
#include <cmath>
#include <fstream>

#include "console/voip/SipTones.h"
#include "tests/console/voip/SipTestPeers.h"

namespace SipTest {

class SipPeerPhone::Observer : public linphone::CoreListener {
 public:
  void onCallStateChanged(const std::shared_ptr<linphone::Core>&,
                          const std::shared_ptr<linphone::Call>&, linphone::Call::State state,
                          const std::string&) override {
    std::lock_guard lock(mutex);
    states.push_back(state);
  }
  void onDtmfReceived(const std::shared_ptr<linphone::Core>&, const std::shared_ptr<linphone::Call>&,
                      int dtmf) override {
    std::lock_guard lock(mutex);
    dtmfs += static_cast<char>(dtmf);
  }
  std::mutex mutex;
  std::vector<linphone::Call::State> states;
  std::string dtmfs;
};

std::string ToneWav(int frequency, int seconds) {
  std::vector<int16_t> samples(8000 * seconds);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(8000 * std::sin(2 * std::acos(-1.0) * frequency * i / 8000.0));
  return Sip::SipTones::MakeWav(samples, 8000, 1);
}

SipPeerPhone::SipPeerPhone(const std::string& user, const std::string& registrar)
    : m_user(user), m_port(FreeUdpPort()) {
  std::string tone = m_dir.path() + "/tone.wav";
  std::ofstream(tone, std::ios::binary) << ToneWav(440, 30);
  auto factory = linphone::Factory::get();
  m_core = factory->createCore("", "", nullptr);
  m_observer = std::make_shared<Observer>();
  m_core->addListener(m_observer);
  m_core->setUseFiles(true);
  m_core->setPlayFile(tone);
  m_core->setRecordFile(m_dir.path() + "/heard.wav");
  m_core->enableVideoCapture(false);
  m_core->enableVideoDisplay(false);
  m_core->enableIpv6(false);
  m_core->setRing("");
  m_core->setCallLogsDatabasePath("");
  m_core->setUseRfc2833ForDtmf(true);
  m_core->setUseInfoForDtmf(false);
  auto transports = factory->createTransports();
  transports->setUdpPort(m_port);
  transports->setTcpPort(0);
  transports->setTlsPort(0);
  m_core->setTransports(transports);
  m_core->setAudioPort(FreeUdpPort());
  m_core->setPrimaryContact("sip:" + user + "@127.0.0.1");
  m_core->start();
  if (!registrar.empty()) {
    auto params = m_core->createAccountParams();
    params->setIdentityAddress(factory->createAddress("sip:" + user + "@" + registrar));
    params->setServerAddress(factory->createAddress("sip:" + registrar + ";transport=udp"));
    params->enableRegister(true);
    auto account = m_core->createAccount(params);
    m_core->addAuthInfo(factory->createAuthInfo(user, "", Registrar::kPassword, "", "", ""));
    m_core->addAccount(account);
    m_core->setDefaultAccount(account);
  }
  m_thread = std::thread([this] { Run(); });
}

SipPeerPhone::~SipPeerPhone() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
  m_core->removeListener(m_observer);
  m_core->stop();
}

std::wstring SipPeerPhone::Uri() const { return L"sip:" + std::wstring(m_user.begin(), m_user.end()) + L"@127.0.0.1:" + std::to_wstring(m_port); }

void SipPeerPhone::Run() {
  std::unique_lock lock(m_mutex);
  while (!m_stop) {
    auto jobs = std::move(m_jobs);
    m_jobs.clear();
    for (auto& job : jobs) job();
    m_core->iterate();
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_stop || !m_jobs.empty(); });
  }
}

bool SipPeerPhone::Do(const std::function<void(linphone::Core&)>& work) {
  auto done = std::make_shared<bool>(false);
  std::unique_lock lock(m_mutex);
  m_jobs.push_back([this, work, done] {
    work(*m_core);
    *done = true;
  });
  m_changed.notify_all();
  return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return *done; });
}

bool SipPeerPhone::WaitFor(const std::function<bool(linphone::Core&)>& condition, int timeoutMs) {
  std::unique_lock lock(m_mutex);
  // The peer's thread holds the lock except while it waits, so the core is still here.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return condition(*m_core); });
}

bool SipPeerPhone::WaitForCall(linphone::Call::State state) {
  return WaitFor([&](linphone::Core& core) {
    for (const auto& call : core.getCalls())
      if (call->getState() == state) return true;
    return false;
  });
}

bool SipPeerPhone::OnCall(linphone::Call::State state,
                          const std::function<void(linphone::Call&)>& work) {
  bool found = false;
  Do([&](linphone::Core& core) {
    for (const auto& call : core.getCalls())
      if (call->getState() == state) {
        work(*call);
        found = true;
        return;
      }
  });
  return found;
}

bool SipPeerPhone::WaitForRegistration() {
  return WaitFor([](linphone::Core& core) {
    auto account = core.getDefaultAccount();
    return account && account->getState() == linphone::RegistrationState::Ok;
  });
}

std::string SipPeerPhone::Dtmf() {
  std::lock_guard lock(m_observer->mutex);
  return m_observer->dtmfs;
}

std::vector<linphone::Call::State> SipPeerPhone::States() {
  std::lock_guard lock(m_observer->mutex);
  return m_observer->states;
}

}  // namespace SipTest

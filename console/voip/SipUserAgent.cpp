#include "console/voip/SipUserAgent.h"

#include <chrono>
#include <cmath>

#include <linphone++/linphone.hh>

#include "common/Log.h"
#include "console/voip/SipLogFile.h"
#include "console/voip/SipMediaSettings.h"
#include "console/voip/SipStatus.h"
#include "platform/core/Event.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/core/Thread.h"

namespace Sip {

namespace {

constexpr int kRegistrationExpires = 300;  // seconds asked of the registrar

// A SIP code for a failed registration: the registrar's answer, else what the library saw.
int FailureCode(const std::shared_ptr<linphone::Account>& account) {
  auto info = account->getErrorInfo();
  if (info && info->getProtocolCode() > 0) return info->getProtocolCode();
  linphone::Reason reason = info ? info->getReason() : linphone::Reason::Unknown;
  switch (reason) {
    case linphone::Reason::IOError: return 503;
    case linphone::Reason::Forbidden: return 403;
    case linphone::Reason::Unauthorized: return 401;
    case linphone::Reason::NotFound: return 404;
    case linphone::Reason::NoResponse:
    default: return 408;
  }
}

void ApplyCodecs(const std::shared_ptr<linphone::Core>& core, const SipInitInfo& info) {
  auto payloads = core->getAudioPayloadTypes();
  std::vector<std::shared_ptr<linphone::PayloadType>> library(payloads.begin(), payloads.end());
  std::vector<CodecEntry> entries;
  for (const auto& payload : library)
    entries.push_back({Platform::Utf8ToWide(payload->getMimeType()), payload->getClockRate(),
                       payload->getChannels(), payload->enabled()});
  auto ordered = OrderCodecs(entries, info.enabledCodecs, info.disabledCodecs);
  std::list<std::shared_ptr<linphone::PayloadType>> result;
  for (const auto& codec : ordered) {
    for (const auto& payload : library) {
      if (Platform::Utf8ToWide(payload->getMimeType()) != codec.name ||
          payload->getClockRate() != codec.clockRate || payload->getChannels() != codec.channels)
        continue;
      payload->enable(codec.enabled);
      result.push_back(payload);
      break;
    }
  }
  core->setAudioPayloadTypes(result);
}

void ApplyDevices(const std::shared_ptr<linphone::Core>& core, const SipInitInfo& info) {
  std::vector<std::shared_ptr<linphone::AudioDevice>> devices;
  std::vector<AudioDeviceEntry> entries;
  for (const auto& device : core->getExtendedAudioDevices()) {
    devices.push_back(device);
    entries.push_back(
        {Platform::Utf8ToWide(device->getDeviceName()),
         device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord),
         device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay)});
  }
  auto choice = ChooseAudioDevices(entries, info.inputDeviceName, info.outputDeviceName);
  if (choice.capture >= 0) core->setDefaultInputAudioDevice(devices[choice.capture]);
  if (choice.playback >= 0) core->setDefaultOutputAudioDevice(devices[choice.playback]);
}

float LevelToGainDb(int percent) {
  return percent <= 0 ? -120.0f : static_cast<float>(20.0 * std::log10(percent / 100.0));
}

// Results of an operation handed to the SIP thread, for a caller that waits a bounded time.
struct PendingResult {
  std::mutex mutex;
  std::condition_variable done;
  bool ready = false;
  int result = 0;
};

}  // namespace

// The library's callbacks, all on the SIP thread.
class SipUserAgent::EngineListener : public linphone::CoreListener {
 public:
  explicit EngineListener(SipUserAgent& agent) : m_agent(agent) {}

  void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core>&,
                                         const std::shared_ptr<linphone::Account>& account,
                                         linphone::RegistrationState state,
                                         const std::string&) override;

 private:
  SipUserAgent& m_agent;
};

struct SipUserAgent::Engine {
  std::shared_ptr<linphone::Core> core;
  std::shared_ptr<EngineListener> listener;
  std::shared_ptr<linphone::Account> account;
  std::string proxy;  // outbound proxy route, "sip:host;lr"
  SipLogFile log;
};

void SipUserAgent::EngineListener::onAccountRegistrationStateChanged(
    const std::shared_ptr<linphone::Core>&, const std::shared_ptr<linphone::Account>& account,
    linphone::RegistrationState state, const std::string&) {
  // Accounts being removed report their unregistration: only the current one counts.
  if (!m_agent.m_engine || account != m_agent.m_engine->account) return;
  if (state == linphone::RegistrationState::Ok)
    m_agent.OnRegState(true, 200);
  else if (state == linphone::RegistrationState::Failed)
    m_agent.OnRegState(false, FailureCode(account));
}

SipUserAgent::SipUserAgent() : m_engine(std::make_unique<Engine>()) {
  m_worker.Start();
}

SipUserAgent::~SipUserAgent() {
  m_closing = true;
  m_wake.notify_all();
  m_worker.Stop(Platform::kInfinite);  // runs what is queued; the tick no longer queues itself
  if (m_engine->core) {
    m_engine->log.Close();
    m_engine->core->removeListener(m_engine->listener);
    m_engine->core->stop();
    StopCalls();
  }
  m_engine.reset();
  std::lock_guard lock(m_lock);
  m_events.clear();
}

bool SipUserAgent::OnSipThread() const {
  return m_worker.GetThreadId() == Platform::CurrentThreadId();
}

bool SipUserAgent::PushJob(std::function<void()> job) {
  std::vector<std::function<void()>> jobs;
  jobs.push_back(std::move(job));
  return PushJobs(std::move(jobs));
}

// All or none: a restart never leaves a shutdown without its start.
bool SipUserAgent::PushJobs(std::vector<std::function<void()>> jobs) {
  {
    std::lock_guard lock(m_pushLock);
    // The iterate tick does not count against the limit.
    size_t queued = m_worker.GetSize() - (m_tickQueued ? 1 : 0);
    if (m_closing || queued + jobs.size() > static_cast<size_t>(kMaxQueuedJobs)) return false;
    for (auto& job : jobs) m_worker.Push(std::move(job));
  }
  {
    std::lock_guard lock(m_wakeLock);
    m_jobArrived = true;
  }
  m_wake.notify_all();
  return true;
}

void SipUserAgent::PushTick() {
  std::lock_guard lock(m_pushLock);
  if (m_tickQueued || m_closing) return;
  m_tickQueued = m_worker.Push([this] { Tick(); });
}

void SipUserAgent::Tick() {
  {
    std::lock_guard lock(m_pushLock);
    m_tickQueued = false;
  }
  if (!m_engine->core || m_closing) return;
  m_engine->core->iterate();
  {
    std::unique_lock lock(m_wakeLock);
    m_wake.wait_for(lock, std::chrono::milliseconds(kIterateIntervalMs),
                    [this] { return m_jobArrived || m_closing.load(); });
    m_jobArrived = false;
  }
  PushTick();
}

int SipUserAgent::RunOnSipThread(std::function<int()> operation, const uint32_t* stopCount) {
  if (OnSipThread()) return operation();
  auto pending = std::make_shared<PendingResult>();
  auto job = [pending, operation = std::move(operation)] {
    int result = operation();
    std::lock_guard lock(pending->mutex);
    pending->result = result;
    pending->ready = true;
    pending->done.notify_all();
  };
  {
    // Checked and queued under the lock that orders shutdowns: an operation asked for before
    // a shutdown either runs before it or not at all.
    std::lock_guard order(m_stopOrderLock);
    if (stopCount && m_stopCount.load() != *stopCount) return kStatusCancelled;
    if (!PushJob(std::move(job))) return kStatusBusy;
  }
  std::unique_lock lock(pending->mutex);
  if (!pending->done.wait_for(lock, std::chrono::milliseconds(kCallTimeoutMs),
                              [&] { return pending->ready; }))
    return kStatusTimedOut;
  return pending->result;
}

bool SipUserAgent::PostStart(const SipInitInfo& info) {
  auto record = std::make_shared<const SipInitInfo>(info);
  return PushJob([this, record] { StartJob(record); });
}

bool SipUserAgent::PostShutdown(std::function<void()> done) {
  std::vector<std::function<void()>> jobs;
  jobs.push_back([this, done = std::move(done)] { Shutdown(done); });
  std::lock_guard order(m_stopOrderLock);
  if (!PushJobs(std::move(jobs))) return false;
  ++m_stopCount;
  return true;
}

bool SipUserAgent::PostRestart(const SipInitInfo& info) {
  auto record = std::make_shared<const SipInitInfo>(info);
  std::vector<std::function<void()>> jobs;
  jobs.push_back([this] { Shutdown({}); });
  jobs.push_back([this, record] { StartJob(record); });
  std::lock_guard order(m_stopOrderLock);
  if (!PushJobs(std::move(jobs))) return false;
  ++m_stopCount;
  return true;
}

void SipUserAgent::StartJob(const std::shared_ptr<const SipInitInfo>& info) {
  if (IsStarted()) return;
  {
    std::lock_guard lock(m_lock);
    m_window = info->phoneWindow;
    m_speakerLevel = 100;
    m_microphoneLevel = 100;
  }
  if (m_engine->core) Shutdown({});  // a failed start left the library made

  // Nothing of the library's own goes to disk: no configuration file (it would keep the SIP
  // password), no databases, and no media plugins (one of them links another Qt).
  std::wstring privateFolder = Platform::RuntimeFolder() + L"/sip";
  std::wstring pluginFolder = privateFolder + L"/no-plugins";
  Platform::CreateFolders(pluginFolder);
  auto factory = linphone::Factory::get();
  factory->setConfigDir(Platform::NativePath(privateFolder));
  factory->setDataDir(Platform::NativePath(privateFolder));
  factory->setMspluginsDir(Platform::NativePath(pluginFolder));
  auto core = factory->createCore("", "", nullptr);
  if (!core) {
    FailStart(kStatusNoMemory, false);
    return;
  }
  m_engine->core = core;
  m_engine->listener = std::make_shared<EngineListener>(*this);
  core->addListener(m_engine->listener);
  core->setMaxCalls(info->maxCalls);
  core->enableIpv6(false);
  core->enableVideoCapture(false);
  core->enableVideoDisplay(false);
  core->setCallLogsDatabasePath("");
  core->enableFriendListSubscription(false);

  m_engine->proxy.clear();
  if (!info->proxyServer.empty()) {
    m_engine->proxy = "sip:" + Platform::WideToUtf8(info->proxyServer) + ";lr";
    if (!factory->createAddress(m_engine->proxy)) {
      FailStart(kStatusInvalidUri, true);
      return;
    }
  }

  auto nat = core->createNatPolicy();
  if (!info->stunServer.empty()) {
    nat->setStunServer(Platform::WideToUtf8(info->stunServer));
    nat->enableStun(true);
  }
  nat->enableIce(info->useIce);
  core->setNatPolicy(nat);

  if (info->loggingEnabled && !info->logFile.empty() &&
      !m_engine->log.Open(info->logFile, info->logLevel, info->logMessages))
    Log(Platform::kLogWarning, L"The SIP log file %s cannot be written.", info->logFile);

  auto transports = factory->createTransports();
  transports->setUdpPort(info->sipPort == 0 ? -1 : info->sipPort);  // the library's "any"
  transports->setTcpPort(0);
  transports->setTlsPort(0);
  transports->setDtlsPort(0);
  if (core->setTransports(transports) != 0) {
    FailStart(kStatusInvalidArgument, true);
    return;
  }
  core->setAudioPort(info->rtpPort);

  ApplyDevices(core, *info);
  ApplyCodecs(core, *info);
  if (!info->ringFile.empty()) core->setRing(Platform::NativePath(info->ringFile));

  StartCalls(core, *info);

  if (auto window = info->phoneWindow.lock()) window->Send(kMsgSipStarting);

  int status = core->start() == 0 ? kStatusSuccess : kStatusUnknown;
  if (status == kStatusSuccess && info->sipPort != 0 &&
      core->getTransportsUsed()->getUdpPort() != info->sipPort) {
    FailStart(kStatusAddressInUse, true);
    return;
  }
  {
    std::lock_guard lock(m_lock);
    m_started = status == kStatusSuccess;
  }
  PostEvent(std::make_unique<StatusEvent>(kEventStarted, status));
  PushTick();
}

void SipUserAgent::FailStart(int status, bool withShutdown) {
  if (withShutdown) Shutdown({});
  PostEvent(std::make_unique<StatusEvent>(kEventStarted, status));
}

void SipUserAgent::Shutdown(const std::function<void()>& done) {
  {
    std::lock_guard lock(m_lock);
    m_started = false;
  }
  if (IsRegistered()) UnregisterOnSipThread();
  if (auto core = m_engine->core) {
    core->stop();  // ends the calls and lets the unregistration go out
    StopCalls();
    core->removeListener(m_engine->listener);
    m_engine->log.Close();
    m_engine->account.reset();
    m_engine->core.reset();
    m_engine->listener.reset();
  }
  {
    std::lock_guard lock(m_lock);
    m_hasAccount = false;
    m_registered = false;
  }
  PostEvent(std::make_unique<StatusEvent>(kEventShutdown, kStatusSuccess));
  if (done) done();
}

int SipUserAgent::Register(const std::wstring& domain, const std::wstring& name,
                           const std::wstring& authName, const std::wstring& password) {
  return Register(domain, name, authName, password, GetStopCount());
}

int SipUserAgent::Register(const std::wstring& domain, const std::wstring& name,
                           const std::wstring& authName, const std::wstring& password,
                           uint32_t stopCount) {
  std::string d = Platform::WideToUtf8(domain), n = Platform::WideToUtf8(name),
              a = Platform::WideToUtf8(authName), p = Platform::WideToUtf8(password);
  return RunOnSipThread([this, d, n, a, p] { return RegisterOnSipThread(d, n, a, p); },
                        &stopCount);
}

int SipUserAgent::RegisterOnSipThread(const std::string& domain, const std::string& name,
                                      const std::string& authName, const std::string& password) {
  auto core = m_engine->core;
  if (!core || !IsStarted()) return kStatusInvalidOperation;
  if (m_engine->account) {
    core->removeAccount(m_engine->account);
    m_engine->account.reset();
  }
  core->clearAllAuthInfo();
  {
    std::lock_guard lock(m_lock);
    m_hasAccount = false;
    m_registered = false;
    m_reportCounter = 0;
  }
  auto factory = linphone::Factory::get();
  auto identity = factory->createAddress("sip:" + name + "@" + domain);
  auto registrar = factory->createAddress("sip:" + domain);
  if (!identity || !registrar || name.empty() || domain.empty()) {
    PostEvent(std::make_unique<StatusEvent>(kEventRegistration, kStatusInvalidUri));
    return kStatusInvalidUri;
  }
  auto params = core->createAccountParams();
  params->setIdentityAddress(identity);
  params->setServerAddress(registrar);
  params->setExpires(kRegistrationExpires);
  params->enableRegister(true);
  if (!m_engine->proxy.empty()) {
    params->setRoutesAddresses({factory->createAddress(m_engine->proxy)});
    params->enableOutboundProxy(true);
  }
  auto account = core->createAccount(params);
  // An empty realm and domain answer any challenge, like the realm "*"; the digest user is
  // the authentication name when there is one.
  core->addAuthInfo(factory->createAuthInfo(name, authName, password, "", "", ""));
  if (!account || core->addAccount(account) != 0) return kStatusUnknown;
  core->setDefaultAccount(account);
  m_engine->account = account;
  std::lock_guard lock(m_lock);
  m_hasAccount = true;
  return kStatusSuccess;
}

int SipUserAgent::Unregister() {
  return RunOnSipThread([this] { return UnregisterOnSipThread(); });
}

int SipUserAgent::UnregisterOnSipThread() {
  int status = kStatusSuccess;
  if (auto core = m_engine->core; core && m_engine->account) {
    core->terminateAllCalls();
    core->removeAccount(m_engine->account);  // sends the unregistration
    m_engine->account.reset();
  }
  {
    std::lock_guard lock(m_lock);
    m_hasAccount = false;
    m_registered = false;
  }
  PostEvent(std::make_unique<StatusEvent>(kEventUnregistered, status));
  return status;
}

// Every code other than 200 is reported, and the first 200 after a registration or a
// failure; refreshes that keep succeeding stay silent.
void SipUserAgent::OnRegState(bool ok, int code) {
  bool report;
  {
    std::lock_guard lock(m_lock);
    m_lastRegistrationCode = code;
    m_registered = ok;
    if (code == 200) {
      report = ++m_reportCounter == 1;
    } else {
      report = true;
      m_reportCounter = 0;
    }
  }
  if (report) PostEvent(std::make_unique<StatusCodeEvent>(kEventRegistration, code));
}

bool SipUserAgent::IsStarted() const {
  std::lock_guard lock(m_lock);
  return m_started;
}

bool SipUserAgent::IsRegistered() const {
  std::lock_guard lock(m_lock);
  return m_hasAccount && m_registered;
}

int SipUserAgent::GetLastRegistrationCode() const {
  std::lock_guard lock(m_lock);
  return m_lastRegistrationCode;
}

int SipUserAgent::SetMicrophoneLevel(int percent) {
  return RunOnSipThread([this, percent] { return SetLevelOnSipThread(true, percent); });
}

int SipUserAgent::SetSpeakerLevel(int percent) {
  return RunOnSipThread([this, percent] { return SetLevelOnSipThread(false, percent); });
}

int SipUserAgent::SetLevelOnSipThread(bool microphone, int percent) {
  auto core = m_engine->core;
  if (!core || !IsStarted()) return kStatusInvalidOperation;
  if (percent < 0) return kStatusInvalidArgument;
  if (microphone) {
    core->enableMic(percent > 0);
    core->setMicGainDb(LevelToGainDb(percent));
  } else {
    core->setPlaybackGainDb(LevelToGainDb(percent));
  }
  std::lock_guard lock(m_lock);
  (microphone ? m_microphoneLevel : m_speakerLevel) = percent;
  return kStatusSuccess;
}

int SipUserAgent::GetMicrophoneLevel() const {
  std::lock_guard lock(m_lock);
  return m_microphoneLevel;
}

int SipUserAgent::GetSpeakerLevel() const {
  std::lock_guard lock(m_lock);
  return m_speakerLevel;
}

void SipUserAgent::AddListener(SipEventListener* listener) {
  std::lock_guard lock(m_lock);
  m_listeners.push_back(listener);
}

void SipUserAgent::PostEvent(std::unique_ptr<Event> event) {
  std::shared_ptr<PhoneWindow> window;
  {
    std::lock_guard lock(m_lock);
    m_events.push_back(std::move(event));
    window = m_window.lock();
  }
  // A window that is gone loses the message; the event waits for a later one.
  if (window) window->Post(kMsgSipEvent);
}

void SipUserAgent::DispatchEvent() {
  std::unique_ptr<Event> event;
  std::vector<SipEventListener*> listeners;
  {
    std::lock_guard lock(m_lock);
    if (m_events.empty()) return;
    event = std::move(m_events.front());
    m_events.pop_front();
    listeners = m_listeners;
  }
  for (auto* listener : listeners) listener->OnSipEvent(event.get());
}

}  // namespace Sip

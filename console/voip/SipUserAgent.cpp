/*
 * Runs the SIP library on one worker thread and gives other threads a queue into it. Start,
 * shutdown and restart are posted as jobs and answer through events; registration and levels go
 * through RunOnSipThread, which waits a bounded time for the result. Between jobs a tick that
 * queues itself again drives the library's iterate(). State that other threads read is copied into
 * members under lock_, and results travel back as events: PostEvent queues one and messages the
 * phone window, and DispatchEvent hands it to the listeners.
 */
#include "console/voip/SipUserAgent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>

#include <linphone++/linphone.hh>

#include "common/FileVersion.h"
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

// Whether another socket holds the UDP port. The library binds its port shareable, so a second
// phone would take the port of a running one and both would get each other's messages: a plain
// bind, which no shared binding admits, tells.
bool UdpPortTaken(int port) {
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // Only an address in use counts as taken. Another failure of the probe answers false, and the
  // start goes on to the library's own attempt.
  const bool taken =
      ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  ::close(probe);
  return taken;
}

constexpr int kRegistrationExpires = 300;  // seconds asked of the registrar

// A SIP code for a failed registration: the registrar's answer, else what the library saw.
int FailureCode(const std::shared_ptr<linphone::Account>& account) {
  auto info = account->getErrorInfo();
  // The registrar's own code wins, so a 403 stays 403. Without one the library's reason is mapped,
  // and a missing or unlisted reason ends as 408.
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
  // The order is worked out on plain copies, then mapped back to the library's objects by name,
  // rate and channels. The copies came from those same objects, so an exact comparison is enough
  // here.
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

// Chooses the start settings' devices by the library's own names; answers the devices it found.
std::vector<AudioDeviceEntry> ApplyDevices(const std::shared_ptr<linphone::Core>& core,
                                           const SipInitInfo& info) {
  std::vector<std::shared_ptr<linphone::AudioDevice>> devices;
  std::vector<AudioDeviceEntry> entries;
  for (const auto& device : core->getExtendedAudioDevices()) {
    // Both lists grow together, so an index chosen from the plain entries also picks the library's
    // device.
    devices.push_back(device);
    entries.push_back(
        {Platform::Utf8ToWide(device->getDeviceName()),
         device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord),
         device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay)});
  }
  auto choice = ChooseAudioDevices(entries, info.inputDeviceName, info.outputDeviceName);
  // An index of -1 leaves the library's default device in place.
  if (choice.capture >= 0) core->setDefaultInputAudioDevice(devices[choice.capture]);
  if (choice.playback >= 0) core->setDefaultOutputAudioDevice(devices[choice.playback]);
  return entries;
}

// "<major>.<minor>.<patch>.<build>" of the program's version record.
std::string ProgramVersion() {
  // Each 32-bit half packs two 16-bit numbers, the higher one first: 0x00020005 reads as "2.5".
  const VS_FIXEDFILEINFO& info = OwnFileVersionInfo();
  return std::to_string(info.dwProductVersionMS >> 16) + "." +
         std::to_string(info.dwProductVersionMS & 0xFFFF) + "." +
         std::to_string(info.dwProductVersionLS >> 16) + "." +
         std::to_string(info.dwProductVersionLS & 0xFFFF);
}

// The staff member in place of the library's own "linphone": the From address of calls placed
// without a registered account.
void ApplyIdentity(const std::shared_ptr<linphone::Core>& core, const SipInitInfo& info) {
  auto contact = linphone::Factory::get()->createAddress(core->getPrimaryContact());
  if (!contact) return;
  contact->setUsername(Platform::WideToUtf8(info.userName));
  contact->setDisplayName(Platform::WideToUtf8(info.displayName));
  core->setPrimaryContact(contact->asString());
}

// 100 percent is 0 dB, 50 about -6 dB and 200 about +6 dB. Zero needs its own case, as its
// logarithm would be minus infinity.
float LevelToGainDb(int percent) {
  return percent <= 0 ? -120.0f : static_cast<float>(20.0 * std::log10(percent / 100.0));
}

// Results of an operation handed to the SIP thread, for a caller that waits a bounded time.
struct PendingResult {
  std::mutex mutex;
  std::condition_variable done;
  // Tells a real result from a spurious wake-up, and lets the waiter see a result that came before
  // it began to wait.
  bool ready = false;
  int result = 0;
};

}  // namespace

// The library's callbacks, all on the SIP thread.
class SipUserAgent::EngineListener : public linphone::CoreListener {
 public:
  explicit EngineListener(SipUserAgent& agent) : agent_(agent) {}

  void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core>&,
                                         const std::shared_ptr<linphone::Account>& account,
                                         linphone::RegistrationState state,
                                         const std::string&) override;

 private:
  SipUserAgent& agent_;
};

// Belongs to the SIP thread and therefore has no lock of its own; the destructor touches it from
// its own thread only after the worker has stopped.
struct SipUserAgent::Engine {
  std::shared_ptr<linphone::Core> core;
  std::shared_ptr<EngineListener> listener;
  std::shared_ptr<linphone::Account> account;
  std::string proxy;  // outbound proxy route, "sip:host;lr"
  std::string displayName;  // shown with the account's address
  SipLogFile log;
};

void SipUserAgent::EngineListener::onAccountRegistrationStateChanged(
    const std::shared_ptr<linphone::Core>&, const std::shared_ptr<linphone::Account>& account,
    linphone::RegistrationState state, const std::string&) {
  // Accounts being removed report their unregistration: only the current one counts.
  if (!agent_.engine_ || account != agent_.engine_->account) return;
  // States other than these two, such as a registration in progress, change nothing here.
  if (state == linphone::RegistrationState::Ok)
    agent_.OnRegState(true, 200);
  else if (state == linphone::RegistrationState::Failed)
    agent_.OnRegState(false, FailureCode(account));
}

SipUserAgent::SipUserAgent() : engine_(std::make_unique<Engine>()) {
  worker_.Start();
}

SipUserAgent::~SipUserAgent() {
  // Set before the worker is stopped: from here PushJobs refuses new work and PushTick queues no
  // further tick, so the queue can run dry.
  closing_ = true;
  wake_.notify_all();
  worker_.Stop(Platform::kInfinite);  // runs what is queued; the tick no longer queues itself
  if (engine_->core) {
    engine_->log.Close();
    // The listener goes before the core stops, so that stopping calls no more registration
    // callbacks into an agent that is being destroyed.
    engine_->core->removeListener(engine_->listener);
    engine_->core->stop();
    StopCalls();
  }
  engine_.reset();
  std::lock_guard lock(lock_);
  events_.clear();
}

bool SipUserAgent::OnSipThread() const {
  return worker_.GetThreadId() == Platform::CurrentThreadId();
}

bool SipUserAgent::PushJob(std::function<void()> job) {
  std::vector<std::function<void()>> jobs;
  jobs.push_back(std::move(job));
  return PushJobs(std::move(jobs));
}

// All or none: a restart never leaves a shutdown without its start.
bool SipUserAgent::PushJobs(std::vector<std::function<void()>> jobs) {
  {
    std::lock_guard lock(pushLock_);
    // The iterate tick does not count against the limit.
    size_t queued = worker_.GetSize() - (tickQueued_ ? 1 : 0);
    // The whole batch is measured at once: with one place left, a restart, which needs two jobs,
    // is refused entirely and the running agent stays as it is.
    if (closing_ || queued + jobs.size() > static_cast<size_t>(kMaxQueuedJobs)) return false;
    for (auto& job : jobs) worker_.Push(std::move(job));
  }
  {
    std::lock_guard lock(wakeLock_);
    // Set after the jobs are in the queue, so a tick woken by it finds them there. The flag also
    // covers a job that arrives just before the tick begins to wait.
    jobArrived_ = true;
  }
  wake_.notify_all();
  return true;
}

void SipUserAgent::PushTick() {
  std::lock_guard lock(pushLock_);
  // At most one tick is queued at a time, so a start that asks for a tick cannot set up a second
  // chain of them.
  if (tickQueued_ || closing_) return;
  tickQueued_ = worker_.Push([this] { Tick(); });
}

void SipUserAgent::Tick() {
  {
    std::lock_guard lock(pushLock_);
    // Cleared first, or the PushTick at the end would take this running tick for a queued one and
    // the chain would break.
    tickQueued_ = false;
  }
  // Without a core the chain ends here; the next StartJob that gets through begins it again.
  if (!engine_->core || closing_) return;
  engine_->core->iterate();
  {
    std::unique_lock lock(wakeLock_);
    // The pause between two iterations is spent here, on the SIP thread itself. A new job cuts it
    // short, so that a caller in RunOnSipThread need not wait out the interval.
    wake_.wait_for(lock, std::chrono::milliseconds(kIterateIntervalMs),
                    [this] { return jobArrived_ || closing_.load(); });
    jobArrived_ = false;
  }
  // The next tick goes to the back of the queue, so jobs that are already waiting run before the
  // library is iterated again.
  PushTick();
}

int SipUserAgent::RunOnSipThread(std::function<int()> operation, const uint32_t* stopCount) {
  // On the SIP thread the operation runs directly; queued, it would wait for the very thread that
  // is waiting for it.
  if (OnSipThread()) return operation();
  // Shared with the job, because the caller may give up first: after a timeout the operation can
  // still run, and it then writes its result into a record that is still alive.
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
    std::lock_guard order(stopOrderLock_);
    // A caller that read the count as 3 is cancelled once a shutdown has raised it to 4. Without a
    // count the operation is queued whatever shutdowns came before.
    if (stopCount && stopCount_.load() != *stopCount) return kStatusCancelled;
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
  std::lock_guard order(stopOrderLock_);
  if (!PushJobs(std::move(jobs))) return false;
  // Raised only when the shutdown is really queued, so a refused one cancels nobody.
  // stopOrderLock_ is taken before pushLock_ here as in RunOnSipThread; keep that order, or the
  // two could deadlock.
  ++stopCount_;
  return true;
}

bool SipUserAgent::PostRestart(const SipInitInfo& info) {
  auto record = std::make_shared<const SipInitInfo>(info);
  std::vector<std::function<void()>> jobs;
  // Both jobs go in as one batch, so nothing can be queued between the shutdown and the start.
  jobs.push_back([this] { Shutdown({}); });
  jobs.push_back([this, record] { StartJob(record); });
  std::lock_guard order(stopOrderLock_);
  if (!PushJobs(std::move(jobs))) return false;
  ++stopCount_;
  return true;
}

void SipUserAgent::StartJob(const std::shared_ptr<const SipInitInfo>& info) {
  // A start while running is ignored without an event; new settings take effect through
  // PostRestart.
  if (IsStarted()) return;
  {
    std::lock_guard lock(lock_);
    // Set before anything can fail, so that the events of a failed start already go to the window
    // of these settings.
    window_ = info->phoneWindow;
    speakerLevel_ = 100;
    microphoneLevel_ = 100;
  }
  if (engine_->core) Shutdown({});  // a failed start left the library made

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
    // No shutdown is asked for, because engine_->core is not set yet and there is nothing to take
    // down.
    FailStart(kStatusNoMemory, false);
    return;
  }
  engine_->core = core;
  engine_->listener = std::make_shared<EngineListener>(*this);
  core->addListener(engine_->listener);
  core->setMaxCalls(info->maxCalls);
  core->enableIpv6(false);
  core->enableVideoCapture(false);
  core->enableVideoDisplay(false);
  core->setCallLogsDatabasePath("");
  core->enableFriendListSubscription(false);
  core->setUserAgent(kUserAgentName, ProgramVersion());
  ApplyIdentity(core, *info);
  engine_->displayName = Platform::WideToUtf8(info->displayName);

  engine_->proxy.clear();
  if (!info->proxyServer.empty()) {
    // "host:5060" becomes "sip:host:5060;lr"; "lr" marks the proxy as a loose router. The address
    // is parsed here only to refuse a bad one at the start, and registering builds it again from
    // the text.
    engine_->proxy = "sip:" + Platform::WideToUtf8(info->proxyServer) + ";lr";
    if (!factory->createAddress(engine_->proxy)) {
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

  // A log that cannot be opened costs only a warning; the start goes on without it.
  if (info->loggingEnabled && !info->logFile.empty() &&
      !engine_->log.Open(info->logFile, info->logLevel, info->logMessages))
    Log(Platform::kLogWarning, L"The SIP log file %s cannot be written.", info->logFile);

  // Must come before setTransports, since the probe would otherwise meet the agent's own socket.
  // Port 0 leaves the choice to the library, so there is nothing to probe.
  if (info->sipPort != 0 && UdpPortTaken(info->sipPort)) {
    FailStart(kStatusAddressInUse, true);
    return;
  }
  auto transports = factory->createTransports();
  transports->setUdpPort(info->sipPort == 0 ? -1 : info->sipPort);  // the library's "any"
  // Zero switches these transports off, which leaves UDP alone.
  transports->setTcpPort(0);
  transports->setTlsPort(0);
  transports->setDtlsPort(0);
  if (core->setTransports(transports) != 0) {
    FailStart(kStatusInvalidArgument, true);
    return;
  }
  core->setAudioPort(info->rtpPort == 0 ? -1 : info->rtpPort);  // 0 stored: any free port

  std::vector<AudioDeviceEntry> found = ApplyDevices(core, *info);
  {
    // The list is copied out under the lock so that GetAudioDevices can answer from another thread
    // without touching the library.
    std::lock_guard lock(lock_);
    audioDevices_ = std::move(found);
    audioDevicesKnown_ = true;
  }
  ApplyCodecs(core, *info);
  if (!info->ringFile.empty()) core->setRing(Platform::NativePath(info->ringFile));

  StartCalls(core, *info);

  if (auto window = info->phoneWindow.lock()) window->Send(kMsgSipStarting);

  // When start() fails, the core stays in place and the failure is only reported; the next
  // StartJob takes it down before making a new one.
  int status = core->start() == 0 ? kStatusSuccess : kStatusUnknown;
  // The port really in use is compared with the one asked for, so an agent on another port counts
  // as failed. With port 0 any result is right.
  if (status == kStatusSuccess && info->sipPort != 0 &&
      core->getTransportsUsed()->getUdpPort() != info->sipPort) {
    FailStart(kStatusAddressInUse, true);
    return;
  }
  {
    // Set before the event is posted, so a listener that handles the event already finds
    // IsStarted() true.
    std::lock_guard lock(lock_);
    started_ = status == kStatusSuccess;
  }
  PostEvent(std::make_unique<StatusEvent>(kEventStarted, status));
  PushTick();
}

void SipUserAgent::FailStart(int status, bool withShutdown) {
  // The shutdown posts its own event first, so listeners see kEventShutdown and then kEventStarted
  // with the failure.
  if (withShutdown) Shutdown({});
  PostEvent(std::make_unique<StatusEvent>(kEventStarted, status));
}

void SipUserAgent::Shutdown(const std::function<void()>& done) {
  {
    std::lock_guard lock(lock_);
    // Cleared first, so operations that test IsStarted() are refused from the moment the shutdown
    // begins.
    started_ = false;
  }
  // Posts kEventUnregistered before the shutdown event. An account that never got registered is
  // dropped further down without that event.
  if (IsRegistered()) UnregisterOnSipThread();
  if (auto core = engine_->core) {
    core->stop();  // ends the calls and lets the unregistration go out
    StopCalls();
    core->removeListener(engine_->listener);
    // The log closes after the core has stopped, so it still receives the lines about ending the
    // calls and unregistering.
    engine_->log.Close();
    engine_->account.reset();
    engine_->core.reset();
    engine_->listener.reset();
  }
  {
    std::lock_guard lock(lock_);
    hasAccount_ = false;
    registered_ = false;
  }
  // Posted even when no core existed, so every shutdown job that runs is answered; the callback
  // then runs on the SIP thread.
  PostEvent(std::make_unique<StatusEvent>(kEventShutdown, kStatusSuccess));
  if (done) done();
}

int SipUserAgent::Register(const std::wstring& domain, const std::wstring& name,
                           const std::wstring& authName, const std::wstring& password) {
  // Takes the count of this moment. A caller that decided to register earlier passes the count it
  // read then, so that a shutdown posted in between cancels the registration.
  return Register(domain, name, authName, password, GetStopCount());
}

int SipUserAgent::Register(const std::wstring& domain, const std::wstring& name,
                           const std::wstring& authName, const std::wstring& password,
                           uint32_t stopCount) {
  // Converted up front and captured by value, as the job may run after this call has timed out and
  // returned.
  std::string d = Platform::WideToUtf8(domain), n = Platform::WideToUtf8(name),
              a = Platform::WideToUtf8(authName), p = Platform::WideToUtf8(password);
  return RunOnSipThread([this, d, n, a, p] { return RegisterOnSipThread(d, n, a, p); },
                        &stopCount);
}

int SipUserAgent::RegisterOnSipThread(const std::string& domain, const std::string& name,
                                      const std::string& authName, const std::string& password) {
  auto core = engine_->core;
  if (!core || !IsStarted()) return kStatusInvalidOperation;
  // There is one account at a time. Resetting the pointer also makes the listener ignore the late
  // unregistration reports of the old one.
  if (engine_->account) {
    core->removeAccount(engine_->account);
    engine_->account.reset();
  }
  core->clearAllAuthInfo();
  {
    std::lock_guard lock(lock_);
    hasAccount_ = false;
    registered_ = false;
    // Back to zero, so the first 200 for the new account is reported even if the previous account
    // had been registered.
    reportCounter_ = 0;
  }
  auto factory = linphone::Factory::get();
  auto identity = factory->createAddress("sip:" + name + "@" + domain);
  auto registrar = factory->createAddress("sip:" + domain);
  // Empty parts are tested as well as the parsed addresses. The failure goes out both as an event
  // and as the return value, and by now the old account is already gone.
  if (!identity || !registrar || name.empty() || domain.empty()) {
    PostEvent(std::make_unique<StatusEvent>(kEventRegistration, kStatusInvalidUri));
    return kStatusInvalidUri;
  }
  identity->setDisplayName(engine_->displayName);
  auto params = core->createAccountParams();
  params->setIdentityAddress(identity);
  params->setServerAddress(registrar);
  params->setExpires(kRegistrationExpires);
  params->enableRegister(true);
  if (!engine_->proxy.empty()) {
    params->setRoutesAddresses({factory->createAddress(engine_->proxy)});
    params->enableOutboundProxy(true);
  }
  auto account = core->createAccount(params);
  // An empty realm and domain answer any challenge, like the realm "*"; the digest user is
  // the authentication name when there is one.
  core->addAuthInfo(factory->createAuthInfo(name, authName, password, "", "", ""));
  if (!account || core->addAccount(account) != 0) return kStatusUnknown;
  core->setDefaultAccount(account);
  engine_->account = account;
  std::lock_guard lock(lock_);
  hasAccount_ = true;
  // Success means that the account was accepted by the library. The registrar's answer comes later
  // through OnRegState.
  return kStatusSuccess;
}

int SipUserAgent::Unregister() {
  return RunOnSipThread([this] { return UnregisterOnSipThread(); });
}

int SipUserAgent::UnregisterOnSipThread() {
  int status = kStatusSuccess;
  if (auto core = engine_->core; core && engine_->account) {
    // Calls are ended before the account they belong to is removed.
    core->terminateAllCalls();
    core->removeAccount(engine_->account);  // sends the unregistration
    engine_->account.reset();
  }
  {
    std::lock_guard lock(lock_);
    hasAccount_ = false;
    registered_ = false;
  }
  // Posted even when there was no account, so a caller that waits for the event gets it.
  PostEvent(std::make_unique<StatusEvent>(kEventUnregistered, status));
  return status;
}

// Every code other than 200 is reported, and the first 200 after a registration or a
// failure; refreshes that keep succeeding stay silent.
void SipUserAgent::OnRegState(bool ok, int code) {
  bool report;
  {
    std::lock_guard lock(lock_);
    lastRegistrationCode_ = code;
    registered_ = ok;
    if (code == 200) {
      // The answers 200, 200, 503, 200 give three reports: the first 200, the 503, and the 200
      // that follows it.
      report = ++reportCounter_ == 1;
    } else {
      report = true;
      reportCounter_ = 0;
    }
  }
  // Posted outside the block above because PostEvent takes lock_ itself.
  if (report) PostEvent(std::make_unique<StatusCodeEvent>(kEventRegistration, code));
}

bool SipUserAgent::GetAudioDevices(std::vector<AudioDeviceEntry>& devices) const {
  std::lock_guard lock(lock_);
  devices = audioDevices_;
  // False until a start has got as far as listing the devices. The list outlives a shutdown and is
  // replaced by the next start.
  return audioDevicesKnown_;
}

bool SipUserAgent::IsStarted() const {
  std::lock_guard lock(lock_);
  return started_;
}

bool SipUserAgent::IsRegistered() const {
  std::lock_guard lock(lock_);
  // Both flags are needed: hasAccount_ says an account is set up, registered_ that its last
  // reported state was a success.
  return hasAccount_ && registered_;
}

int SipUserAgent::GetLastRegistrationCode() const {
  std::lock_guard lock(lock_);
  return lastRegistrationCode_;
}

int SipUserAgent::SetMicrophoneLevel(int percent) {
  return RunOnSipThread([this, percent] { return SetLevelOnSipThread(true, percent); });
}

int SipUserAgent::SetSpeakerLevel(int percent) {
  return RunOnSipThread([this, percent] { return SetLevelOnSipThread(false, percent); });
}

int SipUserAgent::SetLevelOnSipThread(bool microphone, int percent) {
  auto core = engine_->core;
  if (!core || !IsStarted()) return kStatusInvalidOperation;
  // There is no upper limit: a level above 100 amplifies.
  if (percent < 0) return kStatusInvalidArgument;
  if (microphone) {
    // Zero also switches the microphone off, besides the gain of -120 dB.
    core->enableMic(percent > 0);
    core->setMicGainDb(LevelToGainDb(percent));
  } else {
    core->setPlaybackGainDb(LevelToGainDb(percent));
  }
  // Remembered only after the library was given the level, so a refused call leaves the getters'
  // answer as it was. Each start sets both levels back to 100.
  std::lock_guard lock(lock_);
  (microphone ? microphoneLevel_ : speakerLevel_) = percent;
  return kStatusSuccess;
}

int SipUserAgent::GetMicrophoneLevel() const {
  std::lock_guard lock(lock_);
  return microphoneLevel_;
}

int SipUserAgent::GetSpeakerLevel() const {
  std::lock_guard lock(lock_);
  return speakerLevel_;
}

void SipUserAgent::AddListener(SipEventListener* listener) {
  std::lock_guard lock(lock_);
  // The pointer is not owned, so the listener must live as long as events are dispatched.
  listeners_.push_back(listener);
}

void SipUserAgent::SetPhoneWindow(const std::weak_ptr<PhoneWindow>& window) {
  std::lock_guard lock(lock_);
  window_ = window;
}

void SipUserAgent::PostEvent(std::unique_ptr<Event> event) {
  std::shared_ptr<PhoneWindow> window;
  {
    std::lock_guard lock(lock_);
    events_.push_back(std::move(event));
    // The window is locked here but messaged after the block, so lock_ is not held during Post.
    window = window_.lock();
  }
  // A window that is gone loses the message; the event waits for a later one.
  if (window) window->Post(kMsgSipEvent);
}

void SipUserAgent::DispatchEvent() {
  std::unique_ptr<Event> event;
  std::vector<SipEventListener*> listeners;
  {
    std::lock_guard lock(lock_);
    if (events_.empty()) return;
    // One call delivers one event, the oldest, to match the one message posted for each.
    event = std::move(events_.front());
    events_.pop_front();
    listeners = listeners_;
  }
  // Runs on a copy of the list and without lock_, so a listener may call the agent's getters or
  // add another listener. The event is freed on return; a listener must not keep the pointer.
  for (auto* listener : listeners) listener->OnSipEvent(event.get());
}

}  // namespace Sip

// The main window's side of the soft phone: the phone as the phone pane, what the phone asks of
// the window (its pane, call tabs, the VoIP options, call reports, balloons) and the staff name
// the phone's calls carry.
#include <QAction>
#include <QPointer>
#include <QSystemTrayIcon>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/SettingsHotkeys.h"
#include "common/SettingsStore.h"
#include "common/ui/SystemTray.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionEvents.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/PhoneCallWnd.h"
#include "console/shell/QuenloApp.h"
#include "console/voip/Call.h"
#include "console/voip/SipUri.h"
#include "console/voip/SipUserAgent.h"
#include "console/voip/phone/VoIPPhone.h"

namespace QN {
namespace {

// The phone as the pane part. The phone's view is made here, before the window, so that its
// page loads while the window is built; the window takes the view into its pane.
class VoIPPhonePane : public IPhonePane {
 public:
  // A page that could not be made is logged and no more: the phone object stays, and the pane goes
  // on working with it.
  VoIPPhonePane() : phone_(new VoIPPhone) {
    if (!phone_->Create(nullptr)) Log(Platform::kLogError, L"The phone's page could not be made");
  }
  // If the widget that took the view in has already destroyed it, the pointer is null and the
  // delete does nothing.
  ~VoIPPhonePane() override { delete phone_.data(); }

  QWidget* GetWindow() override { return phone_; }
  void AddStatusListener(IVoIPStatusListener* listener) override {
    if (phone_) phone_->AddStatusListener(listener);
  }
  void RemoveStatusListener(IVoIPStatusListener* listener) override {
    if (phone_) phone_->RemoveStatusListener(listener);
  }
  bool IsRunning() const override { return phone_ && phone_->IsStarted(); }
  void Stop(bool wait) override {
    if (phone_) phone_->Stop(wait);
  }
  void Start() override {
    if (phone_) phone_->Start();
  }
  void Restart() override {
    if (phone_) phone_->Restart();
  }
  int GetCallCount() const override { return phone_ ? phone_->GetUserAgent().GetCallCount() : 0; }
  VoIPPhone* GetPhone() override { return phone_; }
  // The phone answers with a number that is negative when no call was taken; 0 counts as success.
  bool AnswerRingingCall() override { return phone_ && phone_->AnswerRingingCall() >= 0; }
  void SetStatus(int status) override {
    if (phone_) phone_->SetStatus(status);
  }
  bool HasActiveCall() const override { return phone_ && phone_->HasActiveCall(); }

 private:
  // Cleared by Qt when the phone is destroyed elsewhere, for instance by a parent widget. From
  // then on the methods above do nothing or answer null, false or 0.
  QPointer<VoIPPhone> phone_;
};

// Returns a copy taken under the VoIP settings' lock. The lock is gone on return, so callers look
// up the connection without holding it.
std::wstring VoIPAccountId() {
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.voip.get());
  return settings.voip->ACCOUNTID;
}

Telvar::SystemTray::InfoFlags TrayIcon(IVoIPMainWindow::BalloonIcon icon) {
  switch (icon) {
    case IVoIPMainWindow::kBalloonInfo: return Telvar::SystemTray::kInfoInfo;
    case IVoIPMainWindow::kBalloonWarning: return Telvar::SystemTray::kInfoWarning;
    case IVoIPMainWindow::kBalloonError: return Telvar::SystemTray::kInfoError;
    case IVoIPMainWindow::kBalloonNone: break;
  }
  // Reached by kBalloonNone and by a value outside the enumeration.
  return Telvar::SystemTray::kInfoNone;
}

constexpr uint32_t kVoIPBalloonMs = 10000;

constexpr int kCmdAnswerCall = 32831;

}  // namespace

std::unique_ptr<IPhonePane> MakeVoIPPhonePane() { return std::make_unique<VoIPPhonePane>(); }

// Null without a phone pane and also once the pane's phone has been destroyed, so callers check it
// each time.
VoIPPhone* MainFrame::GetPhone() const { return parts_.phone ? parts_.phone->GetPhone() : nullptr; }

// The availability source is linked before the test for a phone, so the connections have one even
// when there is no phone. DetachPhone undoes the links made after that test.
void MainFrame::AttachPhone() {
  LinkVoIPAvailability();
  VoIPPhone* phone = GetPhone();
  if (!phone) return;
  phone->SetMainWindow(this);
  phone->SetAlertWindow(this);
  app_.GetConnectionManager().SetPhone(phone);
}

// Takes back a link only if it still points to this window or this phone, so one that was set to
// something else meanwhile survives.
void MainFrame::DetachPhone() {
  VoIPPhone* phone = GetPhone();
  if (!phone) return;
  if (phone->GetMainWindow() == this) {
    phone->SetMainWindow(nullptr);
    phone->SetAlertWindow(nullptr);
  }
  ConnectionManager& connections = app_.GetConnectionManager();
  if (connections.GetPhone() == phone) connections.SetPhone(nullptr);
}

// Acts on successful logins of the VoIP account alone. The event's kind and error are tested
// first, so other events do not take the settings' lock.
void MainFrame::OnPhoneConnectionEvent(const ConnectionPtr& connection, const EventPtr& event) {
  VoIPPhone* phone = GetPhone();
  if (!phone || event->kind != kEventLogin || event->error.code != 0) return;
  const auto* login = dynamic_cast<const EventLogin*>(event.get());
  if (!login || connection->GetGuid() != VoIPAccountId()) return;
  phone->SetStaffName(login->loginInfo.staff.fullName);
  // The helpdesk says whether its calls are recorded (and then uploaded at their end).
  phone->GetUserAgent().SetRecordCalls(login->loginInfo.recordPhoneCalls);
}

// Returns false without opening a tab when there is no call, the VoIP account is unset, unknown or
// not logged in, or the helpdesk connection gives no page address.
bool MainFrame::OpenPhoneCallTab(const std::shared_ptr<Sip::Call>& call, int callId) {
  if (!call) return false;
  const std::wstring account = VoIPAccountId();
  const ConnectionPtr connection =
      account.empty() ? nullptr : app_.GetConnectionManager().FindConnection(account);
  if (!connection || !connection->IsLoggedIn()) return false;
  std::wstring url, post;
  connection->GetPhoneCallPageRequest(SipUriUserPart(call->remoteText), url, post);
  if (url.empty()) return false;
  // An empty post is passed as no post at all. The last argument packs the call id into the upper
  // 16 bits and 1 into the lower: call 3 gives 3 * 65536 + 1 = 196609. MakeBrowserTab takes it
  // apart again, so an id must fit in 16 bits to come back whole.
  return OpenBrowserTab(url, post.empty() ? std::nullopt : std::optional<std::wstring>(post),
                        static_cast<uint32_t>(callId) * 65536u + 1u);
}

void MainFrame::RegisterPhoneCommands() {
  commands_->On(kCmdAnswerCall, [this](int, const QVariant&) {
    // The pane is looked up when the command runs, not when it is registered. Without a ringing
    // call the result is simply dropped.
    if (parts_.phone) parts_.phone->AnswerRingingCall();
  });
  // Its hotkey, from anywhere in the window, is in the window's shortcut table.
  RegisterPhoneStatusCommands();
}

// Both strings are emptied first, so an unset or unknown account leaves no old values behind.
void MainFrame::GetVoIPAccount(std::wstring& name, std::wstring& guid) {
  name.clear();
  guid.clear();
  const std::wstring account = VoIPAccountId();
  if (account.empty()) return;
  if (const ConnectionPtr connection = app_.GetConnectionManager().FindConnection(account)) {
    name = connection->GetAccountName();
    guid = connection->GetGuid();
  }
}

TabbedBrowserPtr MainFrame::MakeBrowserTab(pid_t pid, uint32_t key, Platform::IpcChannel* channel,
                                           uint32_t userData) {
  // A lower half of 0 means an ordinary browser tab. The value 196609 from OpenPhoneCallTab has 1
  // there, so it becomes a call tab, and its upper half gives back call 3.
  if ((userData & 0xFFFFu) == 0) return std::make_shared<TabbedBrowser>(pid, key, channel, userData);
  VoIPPhone* phone = GetPhone();
  auto tab = std::make_shared<PhoneCallWnd>(pid, key, channel, userData, phone);
  const int callId = static_cast<int>(userData >> 16);
  std::shared_ptr<Sip::Call> call = phone ? phone->GetUserAgent().FindCall(callId) : nullptr;
  // A call that ended meanwhile leaves the tab without call and title.
  if (call) {
    // The phone is not tested again here: a call can only have been found through it.
    std::wstring name;
    phone->GetCallerName(*call, name);
    tab->SetTitle(name);
    tab->SetCall(call, callId);
    phone->SetCallTab(callId, tab);
  }
  return tab;
}

// Queued, so the options open after the caller has returned to the event loop. By then the window
// may be closing or gone, hence the guarded pointer and the shutdown test.
void MainFrame::PostOpenVoIPOptions() {
  QPointer<MainFrame> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && !self->IsShuttingDown()) self->app_.ShowOptions(kOptionsVoIP);
      },
      Qt::QueuedConnection);
}

// Handled before it returns, so the event need not outlive the call. The handler's result is
// dropped.
void MainFrame::SendPhoneEvent(const PhoneEventData& event) { OnPhoneCallEvent(&event); }

// Packs the phone's arguments into a BalloonInfo for the window's general overload, whose answer
// is passed on.
bool MainFrame::ShowBalloon(const std::wstring& title, const std::wstring& text,
                            BalloonIcon icon, std::function<void()> onClick) {
  BalloonInfo info;
  info.title = title;
  info.text = text;
  info.timeoutMs = kVoIPBalloonMs;
  info.icon = static_cast<int>(TrayIcon(icon));
  info.clickAction = std::move(onClick);
  return ShowBalloon(info);
}

}  // namespace QN

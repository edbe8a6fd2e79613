/*
 * Announces account events with a sound and a popup window, and keeps the popups stacked from the
 * bottom right corner of the primary screen. A show operation typically asks whether the account's
 * status suppresses alerts, plays the sound, asks whether that kind of popup is switched on, then
 * builds a window and hands it to AddAlertWindow. The list of windows, guarded by lock_, is in
 * stacking order: each position is computed from the window before it, so a removal restacks the
 * rest. Windows point back to the manager, and that link is cut whenever one leaves the list.
 */
#include "console/shell/PopupAlertManager.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QSoundEffect>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <map>
#include <unordered_set>

#include "common/AppSettings.h"
#include "common/TextForms.h"
#include "console/connection/ConnectionManager.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// Sounds over Qt Multimedia: one effect a file, played again for each alert. An effect per alert
// was never freed where no audio device exists: its sound never reports that it finished.
class QtAlertSoundPlayer : public IAlertSoundPlayer {
 public:
  void Play(const std::wstring& path) override { TryPlay(path, nullptr); }

  // Failure can be reported in three ways: at once for a missing file, at once when setting the
  // source already fails, or later from the status handler when loading ends in an error. An
  // effect that is already Ready takes no callback.
  void TryPlay(const std::wstring& path, std::function<void()> failed) override {
    const QString file = Platform::ToQString(path);
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
      if (failed) failed();
      return;
    }
    // The entry is stored and the handler connected before setSource, because the status may
    // change inside that call and the handler looks the effect up in the table.
    if (!sounds_.count(file)) {
      auto* effect = new QSoundEffect(&owner_);
      sounds_[file].effect = effect;
      QObject::connect(effect, &QSoundEffect::statusChanged, effect, [this, file, effect] {
        // Looked up afresh, since the entry may have been erased, or made again with another
        // effect, after this handler was connected.
        const auto found = sounds_.find(file);
        if (found == sounds_.end() || found->second.effect != effect) return;
        // Once loaded, the file has proved playable, so the callbacks waiting for a failure are
        // dropped uncalled.
        if (effect->status() == QSoundEffect::Ready) found->second.failed.clear();
        if (effect->status() != QSoundEffect::Error) return;
        // A file that cannot be played is forgotten, so that a new one by that name is tried.
        const std::vector<std::function<void()>> waiting = std::move(found->second.failed);
        // The callbacks were moved out first because erasing destroys their list. Erasing before
        // they run lets a callback try the same file again and get a new effect.
        sounds_.erase(found);
        // Deleted later, not here: this code runs inside a signal of that same effect.
        effect->deleteLater();
        for (const auto& call : waiting) call();
      });
      effect->setSource(QUrl::fromLocalFile(file));
    }
    // Searched again because setSource may have run the handler, which erases the entry on an
    // error. This call's callback was not queued by then, so it is called directly below.
    const auto found = sounds_.find(file);
    if (found == sounds_.end()) {  // refused as soon as it was set
      if (failed) failed();
      return;
    }
    Sound& sound = found->second;
    if (failed && sound.effect->status() != QSoundEffect::Ready)
      sound.failed.push_back(std::move(failed));
    sound.effect->play();  // while still loading, it plays once loaded
  }

  // Counts the children of owner_, not the table entries, so an effect that failed is still
  // counted until its deferred deletion has run.
  size_t GetHeldSoundCount() const override { return owner_.findChildren<QSoundEffect*>().size(); }

 private:
  // The effect belongs to owner_ as its Qt parent; erasing a Sound from the table does not delete
  // it.
  struct Sound {
    QSoundEffect* effect = nullptr;
    std::vector<std::function<void()>> failed;  // to tell if the file turns out unplayable
  };
  std::map<QString, Sound> sounds_;
  QObject owner_;  // goes first, with the effects, while the table they report to is still here
};

// The kinds whose alert waits for an answer.
bool IsChatKind(int32_t kind) { return kind == kAlertChat || kind == kAlertClickToCall; }

}  // namespace

// Fallback for players that only implement Play: a missing file is reported, but once Play is
// called nothing more is heard through `failed`. A player whose Play calls TryPlay, as the Qt one
// does, must override TryPlay too, or the two would call each other without end.
void IAlertSoundPlayer::TryPlay(const std::wstring& path, std::function<void()> failed) {
  if (path.empty() || !QFileInfo(Platform::ToQString(path)).isFile()) {
    if (failed) failed();
    return;
  }
  Play(path);
}

std::unique_ptr<IAlertSoundPlayer> MakeAlertSoundPlayer() {
  return std::make_unique<QtAlertSoundPlayer>();
}

PopupAlertManager::PopupAlertManager(ConnectionManager& connections,
                                     std::unique_ptr<IAlertSoundPlayer> sounds)
    : connections_(connections), sounds_(std::move(sounds)) {}

// Cuts each listed window's link to this manager before it is gone, as windows may be held
// elsewhere and live on.
PopupAlertManager::~PopupAlertManager() { RemoveAll(); }

// Turns the setting from seconds to milliseconds. A negative value gives the default, and one
// whose result exceeds INT_MAX gives 0: 2147483 seconds become 2147483000, but 2147484 would be
// 2147484000, above 2147483647, and so return 0.
uint32_t PopupAlertManager::ReadTimeToLive() {
  AppSettings& settings = GetAppSettings();
  int64_t seconds;
  {
    Telvar::SettingsCategoryLock lock(settings.alerts.get());
    seconds = settings.alerts->ALERTTIMETOLIVE;
  }
  if (seconds < 0) return kDefaultTimeToLiveMs;
  // Multiplied in 64 bits, so that the comparison with INT_MAX sees the full product before it is
  // narrowed.
  const int64_t ms = seconds * 1000;
  return ms > INT_MAX ? 0 : static_cast<uint32_t>(ms);
}

// ---- decisions --------------------------------------------------------------------------------

bool PopupAlertManager::IsAlertAllowed(const std::wstring& key) const {
  // An empty key or one with no connection has no status to ask, so the alert is allowed even when
  // suppression is on.
  const ConnectionPtr connection = key.empty() ? nullptr : connections_.FindConnection(key);
  if (!connection) return true;
  int32_t suppress;
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.alerts.get());
    suppress = settings.alerts->SUPPRESSALERTS;
  }
  // The account's status is asked with the settings lock released: a connection's locks come
  // before the settings' locks.
  if (suppress == 0) return true;
  // Suppression applies to two statuses, away and busy; with any other the alert goes through.
  const int32_t status = connection->GetStatus();
  return status != kStatusAway && status != kStatusBusy;
}

// Copies the path while the settings are locked and plays after the lock is released, so file
// checks and loading don't hold up other users of the settings. A kind without a case leaves `on`
// at 0 and stays silent.
void PopupAlertManager::PlayAlertSound(int32_t kind) {
  std::wstring path;
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.alerts.get());
    const SettingsAlerts& alerts = *settings.alerts;
    int32_t on = 0;
    switch (kind) {
      case kAlertChat:
      // Click-to-call shares the chat sound here, yet its popup follows the phone setting in
      // IsPopupEnabled. The two switches are therefore independent for that kind.
      case kAlertClickToCall: on = alerts.CHATALERTSOUND; path = alerts.CHATALERTSPATH; break;
      case kAlertVisitor: on = alerts.VISITORALERTSOUND; path = alerts.VISITORALERTSPATH; break;
      case kAlertStaff: on = alerts.STAFFALERTSOUND; path = alerts.STAFFALERTSPATH; break;
      case kAlertCustom: on = alerts.CUSTOMALERTSOUND; path = alerts.CUSTOMALERTSPATH; break;
      case kAlertMessage: on = alerts.MESSAGEALERTSOUND; path = alerts.MESSAGEALERTSPATH; break;
      default: break;  // calls ring on the phone; invitations have no sound
    }
    if (on == 0) return;
  }
  // The player may be null; the manager then works without sound.
  if (sounds_ && !path.empty()) sounds_->Play(path);
}

// Several kinds share a switch: staff invitations follow the chat setting, and click-to-call
// follows the phone setting along with incoming calls. A kind not listed gets no popup.
bool PopupAlertManager::IsPopupEnabled(int32_t kind) const {
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.alerts.get());
  const SettingsAlerts& alerts = *settings.alerts;
  switch (kind) {
    case kAlertChat:
    case kAlertStaffInvite: return alerts.CHATALERTS != 0;
    case kAlertVisitor: return alerts.VISITORALERTS != 0;
    case kAlertStaff: return alerts.STAFFALERTS != 0;
    case kAlertIncomingCall:
    case kAlertClickToCall: return alerts.PHONEALERTS != 0;
    case kAlertCustom: return alerts.CUSTOMALERTS != 0;
    case kAlertMessage: return alerts.MESSAGEALERTS != 0;
    default: return false;
  }
}

// ---- show operations --------------------------------------------------------------------------

bool PopupAlertManager::ShowChatAlert(const std::wstring& accountName, const std::wstring& key,
                                      const std::shared_ptr<ChatInfo>& chat,
                                      const std::shared_ptr<const SiteVisitor>& visitor,
                                      bool isTransfer, PopupButton button1, PopupButton button2,
                                      PopupButton closeAction) {
  // The order matters: a suppressed alert makes no sound either, while a kind whose popup is
  // switched off is still heard. True is returned in both cases, so it does not mean that a window
  // is on screen; false comes only from AddAlertWindow, when showing failed.
  if (!IsAlertAllowed(key)) return true;
  PlayAlertSound(kAlertChat);
  if (!IsPopupEnabled(kAlertChat)) return true;
  auto window = PopupAlertWindow::Make<ChatPopupAlertWindow>();
  const std::wstring visitorName = chat ? chat->userFullName : std::wstring();
  window->SetTitle(LangFormat(isTransfer ? L"IDS_POPUP_CHATXFER_TITLE" : L"IDS_POPUP_CHAT_TITLE",
                              accountName, visitorName));
  window->SetText(chat ? chat->subject : std::wstring());
  if (isTransfer) window->SetLargeIcon(kIconAlertTransfer);
  window->SetChat(chat);
  window->SetVisitor(SiteVisitor::OwnCopy(visitor));
  window->SetButton1Action(std::move(button1));
  window->SetButton2Action(std::move(button2));
  // Goes with the false passed to AddAlertWindow below: with true, the manager's time to live
  // would overwrite this delay and the alert could vanish unanswered.
  window->SetShowDelay(PopupAlertWindow::kShowUntilActedOn);
  return AddAlertWindow(key, window, std::move(closeAction), false);
}

bool PopupAlertManager::ShowVisitorAlert(const std::wstring& accountName, const std::wstring& key,
                                         const std::shared_ptr<const SiteVisitor>& visitor,
                                         PopupButton closeAction) {
  if (!IsAlertAllowed(key)) return true;
  PlayAlertSound(kAlertVisitor);
  if (!IsPopupEnabled(kAlertVisitor)) return true;
  auto window = PopupAlertWindow::Make<VisitorPopupAlertWindow>();
  window->SetTitle(LangFormat(L"IDS_POPUP_VISITOR_TITLE", accountName));
  std::wstring address, country, page, referrer;
  // Without a visitor the address, country and page stay empty and only the referrer gets the "not
  // applicable" text; the alert is shown all the same.
  if (visitor) {
    address = visitor->ipAddress;
    country = visitor->countryName;
    page = visitor->currentPage;
    referrer = visitor->referrer;
  }
  if (referrer.empty()) referrer = LangString(L"IDS_NOTAPPLICABLE");
  window->SetText(LangFormat(L"IDS_POPUP_VISITOR_TEXT", address, country, page, referrer));
  window->SetVisitor(SiteVisitor::OwnCopy(visitor));
  return AddAlertWindow(key, window, std::move(closeAction), true);
}

bool PopupAlertManager::ShowStaffStatusAlert(const std::wstring& accountName,
                                             const std::wstring& key, const std::wstring& text,
                                             PopupButton closeAction) {
  if (!IsAlertAllowed(key)) return true;
  PlayAlertSound(kAlertStaff);
  if (!IsPopupEnabled(kAlertStaff)) return true;
  auto window = PopupAlertWindow::Make<StaffStatusPopupAlertWindow>();
  window->SetTitle(LangFormat(L"IDS_POPUP_STAFF_TITLE", accountName));
  window->SetText(text);
  return AddAlertWindow(key, window, std::move(closeAction), true);
}

bool PopupAlertManager::ShowIncomingCallAlert(const std::wstring& accountName,
                                              const std::wstring& key,
                                              const std::wstring& callerName,
                                              const std::wstring& callerNumber, int32_t callId,
                                              PopupButton button1, PopupButton button2,
                                              PopupButton closeAction) {
  // Never suppressed and silent here: the phone rings by itself.
  if (!IsPopupEnabled(kAlertIncomingCall)) return true;
  // The account's status is not consulted, so a call pops up even while the account is away or
  // busy. Unlike the chat alert it uses the time to live.
  auto window = PopupAlertWindow::Make<IncomingCallPopupAlertWindow>();
  window->SetTitle(LangFormat(L"IDS_POPUP_VOIP_TITLE", accountName));
  window->SetText(callerName.empty()
                      ? LangFormat(L"IDS_POPUP_VOIP_TEXT_NONAME", callerNumber)
                      : LangFormat(L"IDS_POPUP_VOIP_TEXT_NAME", callerName, callerNumber));
  window->SetCallId(callId);
  window->SetButton1Action(std::move(button1));
  window->SetButton2Action(std::move(button2));
  return AddAlertWindow(key, window, std::move(closeAction), true);
}

bool PopupAlertManager::ShowClickToCallAlert(const std::wstring& accountName,
                                             const std::wstring& key,
                                             const std::shared_ptr<ChatInfo>& chat,
                                             const std::shared_ptr<const SiteVisitor>& visitor,
                                             const std::wstring& phoneNumber, PopupButton button1,
                                             PopupButton button2, PopupButton closeAction) {
  if (!IsAlertAllowed(key)) return true;
  PlayAlertSound(kAlertClickToCall);
  if (!IsPopupEnabled(kAlertClickToCall)) return true;
  auto window = PopupAlertWindow::Make<ClickToCallPopupAlertWindow>();
  window->SetTitle(LangFormat(L"IDS_POPUP_CLICKTOCALL_TITLE", accountName));
  // A missing visitor or chat leaves its place in the text empty rather than preventing the alert.
  window->SetText(LangFormat(L"IDS_POPUP_CLICKTOCALL_TEXT",
                             visitor ? std::wstring(visitor->chatterId) : std::wstring(),
                             phoneNumber, chat ? chat->subject : std::wstring()));
  window->SetChat(chat);
  window->SetVisitor(SiteVisitor::OwnCopy(visitor));
  window->SetPhoneNumber(phoneNumber);
  window->SetButton1Action(std::move(button1));
  window->SetButton2Action(std::move(button2));
  window->SetShowDelay(PopupAlertWindow::kShowUntilActedOn);
  return AddAlertWindow(key, window, std::move(closeAction), false);
}

bool PopupAlertManager::ShowCustomAlert(const std::wstring& accountName, const std::wstring& key,
                                        const std::wstring& title, const std::wstring& text,
                                        PopupButton closeAction) {
  if (!IsAlertAllowed(key)) return true;
  PlayAlertSound(kAlertCustom);
  if (!IsPopupEnabled(kAlertCustom)) return true;
  auto window = PopupAlertWindow::Make<CustomPopupAlertWindow>();
  window->SetTitle(LangFormat(L"IDS_POPUP_CUSTOM_TITLE", accountName, title));
  window->SetText(text);
  return AddAlertWindow(key, window, std::move(closeAction), true);
}

bool PopupAlertManager::ShowStaffInviteAlert(const std::wstring& accountName,
                                             const std::wstring& key,
                                             const std::shared_ptr<const UpdateStaffChat>& staffChat,
                                             PopupButton button1, PopupButton button2,
                                             PopupButton closeAction) {
  if (!IsAlertAllowed(key)) return true;
  // This kind has no case in PlayAlertSound, so the call is silent; the invitation is seen but not
  // heard.
  PlayAlertSound(kAlertStaffInvite);
  if (!IsPopupEnabled(kAlertStaffInvite)) return true;
  auto window = PopupAlertWindow::Make<StaffInviteAlertWindow>();
  window->SetTitle(LangFormat(L"IDS_POPUP_STAFFCHAT_TITLE", accountName,
                              staffChat ? staffChat->staffName : std::wstring()));
  window->SetText(staffChat ? staffChat->notes : std::wstring());
  window->SetStaffChat(staffChat);
  window->SetButton1Action(std::move(button1));
  window->SetButton2Action(std::move(button2));
  window->SetShowDelay(PopupAlertWindow::kShowUntilActedOn);
  return AddAlertWindow(key, window, std::move(closeAction), false);
}

bool PopupAlertManager::ShowMessageAlert(const std::wstring&, const std::wstring& key,
                                         const std::wstring& title, const std::wstring& text,
                                         bool wasForeground,
                                         const std::shared_ptr<ChatView>& chatView,
                                         PopupButton closeAction) {
  // The foreground test comes after the sound, so a message in a chat already in front is still
  // heard but opens no popup.
  if (!IsAlertAllowed(key)) return true;
  PlayAlertSound(kAlertMessage);
  if (!IsPopupEnabled(kAlertMessage)) return true;
  if (wasForeground) return true;  // the staff member sees the chat already
  auto window = PopupAlertWindow::Make<MessagePopupAlertWindow>();
  window->SetTitle(title);
  window->SetText(text);
  window->SetChatView(chatView);
  return AddAlertWindow(key, window, std::move(closeAction), true);
}

// ---- windows on screen ------------------------------------------------------------------------

bool PopupAlertManager::AddAlertWindow(const std::wstring& key,
                                       const std::shared_ptr<PopupAlertWindow>& window,
                                       PopupButton closeAction, bool useTimeToLive) {
  // Held through the whole operation so that two alerts cannot be given the same place.
  // PlaceNewWindow takes lock_ again on the same thread, so it has to be a recursive mutex.
  std::lock_guard guard(lock_);
  // The default closes at once; it holds no reference to this manager, which a window may
  // outlive.
  if (!closeAction)
    closeAction = [](const std::shared_ptr<PopupAlertWindowBase>& w) {
      if (w) w->Close();
      return true;
    };
  window->SetCloseAction(std::move(closeAction));
  window->SetManager(this);
  // The fresh id is what _RemoveAlertWindow later finds the window by; the key ties it to its
  // account for the removals by account.
  window->SetId(NewGuidString(0));
  window->SetKey(key);
  if (useTimeToLive) window->SetShowDelay(timeToLive_);
  window->Prepare();
  // Must come before the window joins the list: PlaceNewWindow measures from windows_.back(),
  // which would otherwise be this window itself.
  PlaceNewWindow(*window);
  std::wstring error;
  // A window that failed to show is never listed, so the next alert takes its place on screen. Its
  // manager link is cut here because no later removal would reach it.
  if (!window->ShowAlert(&error)) {
    lastError_ = error;
    window->SetManager(nullptr);
    return false;
  }
  windows_.push_back(window);
  return true;
}

// Without a screen this is an empty rectangle at the origin; positions are still computed from it.
QRect PopupAlertManager::WorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Alerts stack upwards, then continue in a new column to the left. In a work area of 1000 by 800
// at the origin, with windows of 200 by 100 and a gap g, the first corner is (1000 - g, 800 - g)
// and the second (1000 - g, 700 - 2g).
QPoint PopupAlertManager::ComputeWindowPosition(const QRect& workArea,
                                                std::optional<QPoint> predecessor,
                                                QSize predecessorSize, QSize size) {
  // Positions are the corner just past the window, as the work area's right and bottom.
  const int right = workArea.x() + workArea.width();
  // Calculated from x, y and size because QRect::right() and bottom() are one less: for x 0 and
  // width 1000, right() is 999.
  const int bottom = workArea.y() + workArea.height();
  if (!predecessor) return QPoint(right - kGap, bottom - kGap);
  // With the predecessor's corner at y 150 and its height 100, y becomes 50 - g. A new alert 100
  // high would then reach up to -50 - g, above a work area starting at 0, so it starts the next
  // column at the bottom.
  QPoint position(predecessor->x(), predecessor->y() - predecessorSize.height() - kGap);
  // The new alert's top edge decides: no alert reaches above the work area.
  if (position.y() - size.height() < workArea.y())
    position = QPoint(position.x() - predecessorSize.width() - kGap, bottom - kGap);
  return position;
}

void PopupAlertManager::PlaceNewWindow(PopupAlertWindow& window) {
  std::lock_guard guard(lock_);
  const QRect area = WorkArea();
  if (windows_.empty()) {
    window.SetPosition(ComputeWindowPosition(area, std::nullopt, {}, window.GetSize()));
  } else {
    // The newest window is last in the list, and it alone decides where the next one goes.
    const PopupAlertWindow& last = *windows_.back();
    window.SetPosition(
        ComputeWindowPosition(area, last.GetPosition(), last.GetSize(), window.GetSize()));
  }
}

// Lays out the whole list again from the corner, in list order. Each window is moved before the
// next is computed, so `previous` already carries its new position. Callers hold lock_ while
// calling this, which again needs the mutex to be recursive.
void PopupAlertManager::RestackWindows() {
  std::lock_guard guard(lock_);
  const QRect area = WorkArea();
  QScreen* screen = QGuiApplication::primaryScreen();
  // The area of all screens together, not just the primary one the alerts are stacked on.
  const QRect sight = screen ? screen->virtualGeometry() : QRect();
  const PopupAlertWindow* previous = nullptr;
  for (const auto& window : windows_) {
    window->SetPosition(previous ? ComputeWindowPosition(area, previous->GetPosition(),
                                                         previous->GetSize(), window->GetSize())
                                 : ComputeWindowPosition(area, std::nullopt, {}, window->GetSize()));
    window->ApplyPosition(sight);
    previous = window.get();
  }
}

// Takes out every window that `match` accepts, closes it and returns how many there were. `match`
// runs with lock_ held. With windows A1, B1, A2 and a match on account A, B1 stays and moves to
// the corner, A1 and A2 are closed, and the result is 2.
template <typename Match>
size_t PopupAlertManager::RemoveWhere(Match match) {
  // The victims leave the list first and are released after the loop, outside the lock: a
  // window closing as it goes finds itself no longer listed.
  std::vector<std::shared_ptr<PopupAlertWindow>> victims;
  {
    std::lock_guard guard(lock_);
    // Stable, because list order is stacking order: the remaining alerts must not change places
    // among themselves.
    auto kept = std::stable_partition(windows_.begin(), windows_.end(),
                                      [&](const auto& window) { return !match(*window); });
    // Moving leaves null pointers in the tail, which the erase below removes before RestackWindows
    // walks the list.
    victims.assign(std::make_move_iterator(kept), std::make_move_iterator(windows_.end()));
    windows_.erase(kept, windows_.end());
    if (!victims.empty()) RestackWindows();
  }
  // Closed at once, also where someone else still holds one (an action that runs); no longer
  // this manager's, a window tells nobody.
  for (const auto& window : victims) {
    // Cut before Close, so that closing does not lead back into this manager.
    window->SetManager(nullptr);
    window->Close();
  }
  const size_t count = victims.size();
  victims.clear();
  return count;
}

// Removes alerts of any kind for the account, messages and calls included, unlike
// RemoveChatAlerts.
void PopupAlertManager::RemoveAccountAlerts(const std::wstring& key) {
  RemoveWhere([&](const PopupAlertWindow& window) { return window.GetKey() == key; });
}

void PopupAlertManager::RemoveChatAlerts(const std::wstring& key) {
  RemoveWhere([&](const PopupAlertWindow& window) {
    return window.GetKey() == key && IsChatKind(window.GetAlertType());
  });
}

// Drops the account's chat and click-to-call alerts whose chat is no longer pending, and tells
// whether any went. With alerts for sessions s1 and s2 and only s2 pending, the s1 alert closes.
// No update changes nothing, but an update with an empty pending list closes all of them.
bool PopupAlertManager::RemoveStaleChatAlerts(const std::wstring& key,
                                              const std::shared_ptr<const UpdateInfo>& update) {
  if (!update) return false;
  // The pending chats once, by session id: every alert then looks up in constant time.
  std::unordered_set<std::wstring_view> pending;
  // The set holds views, not copies, of the session ids, so the update's chats must stay unchanged
  // until RemoveWhere returns.
  pending.reserve(update->pendingChats.size());
  for (const auto& chat : update->pendingChats)
    if (chat) pending.insert(chat->chatSessionId);
  return RemoveWhere([&](const PopupAlertWindow& window) {
           if (window.GetKey() != key || !IsChatKind(window.GetAlertType())) return false;
           const std::shared_ptr<ChatInfo> chat = window.GetChatInfo();
           // An alert without a chat can never match a pending one, so it counts as stale.
           return !chat || !pending.contains(chat->chatSessionId);
         }) > 0;
}

void PopupAlertManager::RemoveAll() {
  RemoveWhere([](const PopupAlertWindow&) { return true; });
}

// Takes a single window off the list and closes the gap it left, without closing the window
// itself. A window no longer listed is ignored, so a repeated call does no harm.
void PopupAlertManager::_RemoveAlertWindow(const std::shared_ptr<PopupAlertWindow>& window) {
  if (!window) return;
  std::shared_ptr<PopupAlertWindow> victim;
  {
    std::lock_guard guard(lock_);
    // Compared by the id given in AddAlertWindow, not by pointer.
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [&](const auto& listed) { return listed->GetId() == window->GetId(); });
    if (found == windows_.end()) return;
    // Keeps the window alive past the erase, so that its link is cut, and the reference released,
    // after the lock is gone.
    victim = std::move(*found);
    windows_.erase(found);
    RestackWindows();
  }
  victim->SetManager(nullptr);
}

// Closes the window but leaves the list alone, and returns true even for null.
bool PopupAlertManager::_OnPopupClose(const std::shared_ptr<PopupAlertWindowBase>& window) {
  if (window) window->Close();
  return true;
}

// The copy is a snapshot: its pointers keep the windows alive, but one may have been closed and
// taken off the list since.
std::vector<std::shared_ptr<PopupAlertWindow>> PopupAlertManager::GetWindows() const {
  std::lock_guard guard(lock_);
  return windows_;
}

}  // namespace QN

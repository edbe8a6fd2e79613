// The main window's pop-up alerts: decides for each request whether it is heard and shown,
// builds the alert window, keeps the windows on screen stacked above the task bar, and drops
// them when they close or what they announce has gone. UI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/connection/PopupAlerts.h"
#include "console/connection/UpdateInfo.h"
#include "console/shell/PopupAlertWindow.h"

class QObject;

namespace QN {

class ConnectionManager;

// Plays the alert sounds without waiting; a file that cannot be played plays nothing.
class IAlertSoundPlayer {
 public:
  virtual ~IAlertSoundPlayer() = default;
  virtual void Play(const std::wstring& path) = 0;
  // Plays as Play does; `failed` runs on this thread, at once or later, when the file cannot be
  // played (an empty path, a missing file, or one the player cannot read).
  virtual void TryPlay(const std::wstring& path, std::function<void()> failed);
  // The sound effects held at once: one a file, however often it plays.
  virtual size_t GetHeldSoundCount() const { return 0; }
};

// The sound player over Qt Multimedia.
std::unique_ptr<IAlertSoundPlayer> MakeAlertSoundPlayer();

class PopupAlertManager {
 public:
  static constexpr int kGap = 8;  // between alerts and from the work area's edges
  static constexpr uint32_t kDefaultTimeToLiveMs = 10000;

  explicit PopupAlertManager(ConnectionManager& connections,
                             std::unique_ptr<IAlertSoundPlayer> sounds = MakeAlertSoundPlayer());
  // Every alert closes.
  ~PopupAlertManager();
  PopupAlertManager(const PopupAlertManager&) = delete;
  PopupAlertManager& operator=(const PopupAlertManager&) = delete;

  // Each returns true when the request was dealt with (shown, suppressed or switched off) and
  // false only when the window could not be shown (GetLastError tells why).
  bool ShowChatAlert(const std::wstring& accountName, const std::wstring& key,
                     const std::shared_ptr<ChatInfo>& chat,
                     const std::shared_ptr<const SiteVisitor>& visitor, bool isTransfer,
                     PopupButton button1, PopupButton button2, PopupButton closeAction);
  bool ShowVisitorAlert(const std::wstring& accountName, const std::wstring& key,
                        const std::shared_ptr<const SiteVisitor>& visitor, PopupButton closeAction);
  bool ShowStaffStatusAlert(const std::wstring& accountName, const std::wstring& key,
                            const std::wstring& text, PopupButton closeAction);
  bool ShowIncomingCallAlert(const std::wstring& accountName, const std::wstring& key,
                             const std::wstring& callerName, const std::wstring& callerNumber,
                             int32_t callId, PopupButton button1, PopupButton button2,
                             PopupButton closeAction);
  bool ShowClickToCallAlert(const std::wstring& accountName, const std::wstring& key,
                            const std::shared_ptr<ChatInfo>& chat,
                            const std::shared_ptr<const SiteVisitor>& visitor,
                            const std::wstring& phoneNumber, PopupButton button1,
                            PopupButton button2, PopupButton closeAction);
  bool ShowCustomAlert(const std::wstring& accountName, const std::wstring& key,
                       const std::wstring& title, const std::wstring& text, PopupButton closeAction);
  bool ShowStaffInviteAlert(const std::wstring& accountName, const std::wstring& key,
                            const std::shared_ptr<const UpdateStaffChat>& staffChat,
                            PopupButton button1, PopupButton button2, PopupButton closeAction);
  bool ShowMessageAlert(const std::wstring& accountName, const std::wstring& key,
                        const std::wstring& title, const std::wstring& text, bool wasForeground,
                        const std::shared_ptr<ChatView>& chatView, PopupButton closeAction);
  // Why the last show failed.
  const std::wstring& GetLastError() const { return lastError_; }

  // Drops every alert of the account.
  void RemoveAccountAlerts(const std::wstring& key);
  // Drops the account's chat and click-to-call alerts.
  void RemoveChatAlerts(const std::wstring& key);
  // Drops the account's chat and click-to-call alerts whose chat the update no longer lists
  // as pending; true when any was dropped.
  bool RemoveStaleChatAlerts(const std::wstring& key, const std::shared_ptr<const UpdateInfo>& update);
  void RemoveAll();
  // A window tells it has closed; a window no longer listed is ignored.
  void _RemoveAlertWindow(const std::shared_ptr<PopupAlertWindow>& window);
  // The close cross's default action: closes at once.
  bool _OnPopupClose(const std::shared_ptr<PopupAlertWindowBase>& window);

  // How long the timed kinds stay up, in milliseconds (0: until closed); new alerts only.
  void SetTimeToLive(uint32_t ms) { timeToLive_ = ms; }
  uint32_t GetTimeToLive() const { return timeToLive_; }
  // The alerts settings' ALERTTIMETOLIVE in milliseconds; a negative value counts as the
  // default, a value too large for a timer as no automatic hiding.
  static uint32_t ReadTimeToLive();

  // Suppression: false while SUPPRESSALERTS is set and the account is away or busy.
  bool IsAlertAllowed(const std::wstring& key) const;
  void PlayAlertSound(int32_t kind);
  bool IsPopupEnabled(int32_t kind) const;

  // Adds a prepared window: close action, manager, id, key, show time, place; then shows it.
  bool AddAlertWindow(const std::wstring& key, const std::shared_ptr<PopupAlertWindow>& window,
                      PopupButton closeAction, bool useTimeToLive);
  void PlaceNewWindow(PopupAlertWindow& window);
  void RestackWindows();
  // Where the bottom-right corner of an alert goes: the work area's corner for the first,
  // above its predecessor for the next, a new column to the left when the alert's top would
  // leave the work area.
  static QPoint ComputeWindowPosition(const QRect& workArea, std::optional<QPoint> predecessor,
                                      QSize predecessorSize, QSize size);
  // The primary screen's work area, read anew each time; empty without a screen.
  static QRect WorkArea();

  // The alerts on screen, oldest first.
  std::vector<std::shared_ptr<PopupAlertWindow>> GetWindows() const;

 private:
  template <typename Match>
  size_t RemoveWhere(Match match);

  ConnectionManager& connections_;
  std::unique_ptr<IAlertSoundPlayer> sounds_;
  mutable std::recursive_mutex lock_;
  std::vector<std::shared_ptr<PopupAlertWindow>> windows_;
  uint32_t timeToLive_ = kDefaultTimeToLiveMs;
  std::wstring lastError_;
};

}  // namespace QN

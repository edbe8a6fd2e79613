// What the main window holds of the windows and services other parts of the console build: the
// ribbon, the pane contents, the phone, the browser-host watcher and the frame's timers. Each is
// reached through a small interface; until its own part plugs in, a placeholder stands there.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "console/connection/ChatInfo.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionHost.h"
#include "console/connection/SiteVisitor.h"
#include "console/shell/DockingTabControl.h"
#include "console/shell/PopupAlertManager.h"

namespace QN {

class CommandRegistry;
class ConnectionManager;
class VoIPPhone;

// The ribbon over the panes.
class IRibbonBar {
 public:
  virtual ~IRibbonBar() = default;
  // The bar's window, placed above the panes; null for none.
  virtual QWidget* GetWindow() = 0;
  // Selects the ribbon tab with that id; false when there is none.
  virtual bool SelectTab(int id) = 0;
  // Shows or hides a control by its command id (45018 go online, 23846 status, 33209 phone).
  virtual void SetControlVisible(int id, bool visible) = 0;
  virtual bool IsControlVisible(int id) const = 0;
  // Gives a control by its command id a new caption (a text, not an id) and the icon of the
  // command `iconCommand` (the phone's availability control 33209 shows the chosen state's).
  virtual void SetControlLook(int /*id*/, const std::wstring& /*caption*/, int /*iconCommand*/) {}
  // The address box (4015): the active browser tab's address, focused when asked.
  virtual void SetAddress(const std::wstring& url, bool focus) = 0;
  virtual void SaveAddressHistory() = 0;
};

// A pane content that follows the current account: the staff list and the chat queue.
class IAccountPane {
 public:
  virtual ~IAccountPane() = default;
  virtual QWidget* GetWindow() = 0;
  // Empties the pane (no account is current).
  virtual void Clear() = 0;
  // Shows the account's latest state; `reset` empties the pane first.
  virtual void Update(const ConnectionPtr& connection, bool reset) = 0;
  // Where the pane finds the current account and the phone for its clicks.
  virtual void SetConnectionManager(ConnectionManager* /*connections*/) {}
};

// The staff list of the current account (MainFrameStaffList.cpp).
std::unique_ptr<IAccountPane> MakeStaffListPane();
// The chat queue of the current account (MainFrameChatQueue.cpp).
std::unique_ptr<IAccountPane> MakeChatQueuePane();

// The visitor information under the tab strip.
class IInfoView {
 public:
  virtual ~IInfoView() = default;
  virtual QWidget* GetWindow() = 0;
  // Shows the visitor; empty shows none.
  virtual void SetVisitor(const std::shared_ptr<const SiteVisitor>& visitor) = 0;
  // Shows the visitor's details again (its host name arrived).
  virtual void RenderVisitor(const std::shared_ptr<const SiteVisitor>& visitor) {
    SetVisitor(visitor);
  }
  // Brings the visitor's details, or the pages it visited, to the front.
  virtual void ShowInformation() {}
  virtual void ShowFootprints() {}
  // The pane it sits in, when its window is a tab control that moves the pane.
  virtual DockingInfo* GetDockingInfo() { return nullptr; }
};

// What the main window reads of the tabs in the strip, by their kind.
class IChatTab {
 public:
  virtual ~IChatTab() = default;
  // The chat shown; may be empty.
  virtual std::shared_ptr<ChatInfo> GetChatInfo() const = 0;
};

class IBrowserTab {
 public:
  virtual ~IBrowserTab() = default;
  virtual std::wstring GetAddress() const = 0;
};

// The soft phone in its pane.
class IPhonePane {
 public:
  virtual ~IPhonePane() = default;
  virtual QWidget* GetWindow() = 0;
  virtual void AddStatusListener(IVoIPStatusListener* listener) = 0;
  virtual void RemoveStatusListener(IVoIPStatusListener* listener) = 0;
  // Whether the SIP user agent runs.
  virtual bool IsRunning() const = 0;
  virtual void Stop(bool wait) = 0;
  // Starts the SIP user agent with the current settings, or restarts the running one with them.
  virtual void Start() {}
  virtual void Restart() {}
  // The SIP user agent's calls, in any state.
  virtual int GetCallCount() const { return 0; }
  // The phone itself; null for a stand-in.
  virtual VoIPPhone* GetPhone() { return nullptr; }
  // Answers the ringing incoming call; false when none rings.
  virtual bool AnswerRingingCall() { return false; }
  // Asks for the availability (1 available, 2 private, 3 do not disturb, 4 offline); the
  // listeners hear when it changed.
  virtual void SetStatus(int /*status*/) {}
  // Whether a call is connected.
  virtual bool HasActiveCall() const { return false; }
};

// The console's soft phone as the phone pane, its page loading (MainFrameVoIP.cpp).
std::unique_ptr<IPhonePane> MakeVoIPPhonePane();

// The watcher of the browser-host processes.
class IBrowserHostMonitor {
 public:
  virtual ~IBrowserHostMonitor() = default;
  // `ended` runs on the watcher's thread with the ended process's id.
  virtual void Start(std::function<void(int64_t pid)> ended) = 0;
  // Ends watching; with `terminate` every watched host ends (exit code 0).
  virtual void Stop(bool wait, bool terminate) = 0;
};

// The frame's timers, the pop-up alerts and the idle monitor.
class IFrameServices {
 public:
  virtual ~IFrameServices() = default;
  virtual void StartTimers() = 0;
  virtual void StopTimers() = 0;
  virtual void RemoveAllAlerts() = 0;
  virtual void StartIdleMonitor() = 0;
  virtual void StopIdleMonitor() = 0;
};

// What the connection events reach beyond the frame itself: the tray icon's picture and
// tooltip, the remote-support code dialog and the soft phone. (The pop-up alerts follow the
// events in the frame's own alert manager.)
class IConnectionEventServices {
 public:
  virtual ~IConnectionEventServices() = default;
  // The tray icon follows the accounts (`connection` may be empty); `recomputeMode` when the
  // set of accounts online may have changed.
  virtual void UpdateTrayIcon(const ConnectionPtr& connection, bool recomputeMode) = 0;
  // Shows the remote-support code with the session page and the code page, modally.
  virtual void ShowFarolyCodeDialog(int code, const std::wstring& pageUrl,
                                    const std::wstring& codePageUrl) = 0;
  // The soft phone's availability (4 offline).
  virtual void SetPhoneStatus(int status) = 0;
  // Whether the phone records its calls, as the phone's account says at login.
  virtual void SetRecordCalls(bool record) = 0;
};

// `others` with the remote-support code dialog shown by the console itself (MainFrameFaroly.cpp).
std::unique_ptr<IConnectionEventServices> WithFarolyCodeDialog(
    std::unique_ptr<IConnectionEventServices> others);
// Shows a remote-support session code modally: the code, the session page and the code page.
void RunFarolyCodeDialog(QWidget* parent, int code, const std::wstring& pageUrl,
                         const std::wstring& codePageUrl);

struct MainFrameParts {
  std::unique_ptr<IRibbonBar> ribbon;
  std::unique_ptr<IAccountPane> staffList;
  std::unique_ptr<IAccountPane> chatQueue;
  std::unique_ptr<IInfoView> infoView;
  std::unique_ptr<IPhonePane> phone;
  std::unique_ptr<IBrowserHostMonitor> browserHosts;
  std::unique_ptr<IFrameServices> services;
  // The pop-up alerts' sounds; empty: Qt Multimedia.
  std::unique_ptr<IAlertSoundPlayer> alertSounds;
  std::unique_ptr<IConnectionEventServices> eventServices;
  // Makes the ribbon when `ribbon` is empty, once the window's commands exist (`window` is the
  // main window); an empty result, or neither, ends start-up.
  std::function<std::unique_ptr<IRibbonBar>(CommandRegistry& commands, QWidget* window)> makeRibbon;

  // Every part a placeholder: empty pane windows, a ribbon that only remembers its controls.
  static MainFrameParts Placeholders();
  // The placeholders, with the real ribbon over the window's commands and the soft phone.
  static MainFrameParts Standard();
};

}  // namespace QN

// The main window's own commands: program, options and windows, and the commands of the current
// account. What they need of the main window sits behind MainFrameCommandHost, so the handlers
// run the same over the real window and over a test's stand-in.
#pragma once

#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <string>

#include "console/connection/ConnectionManager.h"

namespace QN {

class CommandRegistry;

// Command ids served here.
namespace Cmd {
inline constexpr int kOptions = 32855, kAccounts = 32864, kImportAccounts = 32823,
                     kExportAccounts = 32822, kAbout = 5001, kHelpAbout = 57664,
                     kEventLog = 32853, kProtocolSpy = 5073, kExit = 32866, kAppExit = 32867,
                     kAlwaysOnTop = 32854, kCloseTab = 32859;
inline constexpr int kRefresh = 57610, kVisitorGrid = 32874, kVisitorMap = 32875,
                     kAcceptAllChats = 23847, kRejectAllChats = 22786;
inline constexpr int kOwnStatusFirst = 45011, kOwnStatusLast = 45016;
inline constexpr int kAllStatusFirst = 45017, kAllStatusLast = 45022;
inline constexpr int kGoOnline = 45018;
}  // namespace Cmd

// The option sheet's first page (the others' slots are the application's).
inline constexpr int kOptionsGeneral = 0;
// The server tab's views.
inline constexpr int kServerViewGrid = 1, kServerViewMap = 2;

// The account status of a status command's offset (45011 + offset, 45017 + offset).
int32_t StatusOfCommandOffset(int offset);
// The account a per-account status item names: its data is the account's GUID. Empty when the
// data names no account of `manager`.
ConnectionPtr FindMenuConnection(const ConnectionManager& manager, const QVariant& data);

class MainFrameCommandHost {
 public:
  virtual ~MainFrameCommandHost() = default;
  virtual ConnectionManager& GetConnectionManager() = 0;
  // The option sheet on a page, the accounts page's action with it.
  virtual void ShowOptions(int pageIndex, int accountsAction) = 0;
  // The program's event-log and protocol-spy windows; null when there are none.
  virtual QWidget* GetEventLogWindow() = 0;
  virtual QWidget* GetProtocolSpyWindow() = 0;
  // Posts the exit command to the main window.
  virtual void PostExit() = 0;
  // Keeps the main window above the others or not, without moving or sizing it.
  virtual void SetTopMost(bool topMost) = 0;
  // Posts "close the selected tab" to the main tab view.
  virtual void PostCloseSelectedTab() = 0;
  // The account's server tab shows the visitor grid or the world map.
  virtual void SetServerTabView(const ConnectionPtr& connection, int view) = 0;
  // Removes the account's chat and click-to-call pop-up alerts.
  virtual void RemoveChatAlerts(const std::wstring& connectionGuid) = 0;
};

// Registers the handlers; false when one of their ids already had a handler.
bool RegisterMainFrameCommands(CommandRegistry& commands, MainFrameCommandHost& host);

}  // namespace QN

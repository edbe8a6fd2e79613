/*
 * Binds the general, account and status commands to what they do, and puts the ribbon on top of
 * them. RegisterMainFrameCommands fills a CommandRegistry with handlers that ask a
 * MainFrameCommandHost for what they need from the window and the application; FrameCommandHost
 * answers for the real main window. CreateRibbonBar makes the registry and the host, registers
 * these handlers, creates the ribbon over the registry and then has the frame's other Register
 * members add theirs. The handlers keep a reference to the host, so it has to exist for as long as
 * commands can be dispatched. They look up the account when the command runs, not when it is
 * registered.
 */
#include "console/shell/MainFrameCommands.h"

#include <QAction>
#include <QMetaObject>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/ui/EventLogWnd.h"
#include "common/ui/ProtocolSpyDlg.h"
#include "console/connection/Connection.h"
#include "console/shell/CommandMenus.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/CommandStates.h"
#include "console/shell/MainFrame.h"
#include "console/shell/PropPageAccounts.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/Ribbon.h"
#include "console/shell/TabbedView.h"

namespace QN {

namespace {

// Shows a tool window: made visible, restored when minimised, brought to the front.
void ShowAndRaise(QWidget* window) {
  if (!window) return;
  // Qt counts a minimised window as visible, so this test comes first; with the visibility test
  // alone such a window would stay minimised.
  if (window->isMinimized()) window->showNormal();
  else if (!window->isVisible()) window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

int32_t StatusOfCommandOffset(int offset) {
  // Offline, online, away, back in five minutes, busy, invisible.
  static constexpr int32_t kStatuses[] = {kStatusOffline, kStatusOnline, kStatusAway, 4,
                                          kStatusBusy,    7};
  // The offset is the index into the table: 2 gives kStatusAway and 3 gives 4, while -1 or 6 lies
  // outside and gives kStatusOffline. The bound 6 is the table's length and has to change with it.
  return offset >= 0 && offset < 6 ? kStatuses[offset] : kStatusOffline;
}

// Only a QString is taken as a GUID. A command that arrives without item data, or with an empty
// string, therefore finds no account.
ConnectionPtr FindMenuConnection(const ConnectionManager& manager, const QVariant& data) {
  if (data.typeId() != QMetaType::QString) return nullptr;
  const std::wstring guid = data.toString().toStdWString();
  return guid.empty() ? nullptr : manager.FindConnection(guid);
}

bool RegisterMainFrameCommands(CommandRegistry& commands, MainFrameCommandHost& host) {
  bool ok = true;
  const auto on = [&](int id, std::function<void()> run) {
    // The call stands left of && so that it runs even after an earlier failure; with ok first, one
    // clash would keep all later commands from being registered. The OnRange calls below are
    // ordered the same way.
    ok = commands.On(id, [run](int, const QVariant&) { run(); }) && ok;
  };
  // The current account's commands do nothing without one.
  const auto onAccount = [&](int id, std::function<void(const ConnectionPtr&)> run) {
    // The account is fetched at each dispatch and held by the shared pointer while run works on
    // it.
    on(id, [&host, run] {
      if (ConnectionPtr current = host.GetConnectionManager().GetCurrentConnection()) run(current);
    });
  };

  // Program, options and windows.
  on(Cmd::kOptions, [&host] { host.ShowOptions(kOptionsGeneral, 0); });
  on(Cmd::kAccounts, [&host] { host.ShowOptions(kOptionsAccounts, 0); });
  on(Cmd::kImportAccounts,
     [&host] { host.ShowOptions(kOptionsAccounts, PropPageAccounts::kActionImport); });
  on(Cmd::kExportAccounts,
     [&host] { host.ShowOptions(kOptionsAccounts, PropPageAccounts::kActionExport); });
  on(Cmd::kAbout, [&host] { host.ShowOptions(kOptionsAbout, 0); });
  on(Cmd::kHelpAbout, [&host] { host.ShowOptions(kOptionsAbout, 0); });
  on(Cmd::kEventLog, [&host] { ShowAndRaise(host.GetEventLogWindow()); });
  on(Cmd::kProtocolSpy, [&host] { ShowAndRaise(host.GetProtocolSpyWindow()); });
  on(Cmd::kExit, [&host] { host.PostExit(); });
  on(Cmd::kAlwaysOnTop, [&host] {
    SettingsDisplay& display = *GetAppSettings().display;
    bool topMost;
    {
      Telvar::SettingsCategoryLock lock(display);
      display.ALWAYSONTOP = display.ALWAYSONTOP ? 0 : 1;
      topMost = display.ALWAYSONTOP != 0;
    }
    // Called with the copied value after the lock's scope has ended, so the window changes without
    // the display settings being locked.
    host.SetTopMost(topMost);
  });
  on(Cmd::kCloseTab, [&host] { host.PostCloseSelectedTab(); });

  // The current account.
  onAccount(Cmd::kRefresh, [](const ConnectionPtr& c) { c->QueueUpdate(); });
  onAccount(Cmd::kVisitorGrid,
            [&host](const ConnectionPtr& c) { host.SetServerTabView(c, kServerViewGrid); });
  onAccount(Cmd::kVisitorMap,
            [&host](const ConnectionPtr& c) { host.SetServerTabView(c, kServerViewMap); });
  onAccount(Cmd::kAcceptAllChats, [&host](const ConnectionPtr& c) {
    c->AcceptAllChats();
    host.RemoveChatAlerts(c->GetGuid());
  });
  onAccount(Cmd::kRejectAllChats, [&host](const ConnectionPtr& c) {
    c->RejectAllChats();
    host.RemoveChatAlerts(c->GetGuid());
  });
  // The offset counts from the first id of the range and serves as the index in
  // StatusOfCommandOffset, so the ids must follow that table's order. An account already in the
  // chosen status is not asked to change.
  ok = commands.OnRange(Cmd::kOwnStatusFirst, Cmd::kOwnStatusLast,
                        [&host](int offset, const QVariant&) {
                          const ConnectionPtr current =
                              host.GetConnectionManager().GetCurrentConnection();
                          const int32_t status = StatusOfCommandOffset(offset);
                          if (current && current->GetStatus() != status)
                            current->ChangeStatus(status);
                        }) &&
       ok;
  // Takes the same offsets as the range above, but applies the status to each connection rather
  // than to the current one.
  ok = commands.OnRange(Cmd::kAllStatusFirst, Cmd::kAllStatusLast,
                        [&host](int offset, const QVariant&) {
                          const int32_t status = StatusOfCommandOffset(offset);
                          ConnectionManager& connections = host.GetConnectionManager();
                          for (const ConnectionPtr& c : connections.GetConnections())
                            if (c->GetStatus() != status) c->ChangeStatus(status);
                        }) &&
       ok;
  // One account's status, from its own status menu: the account is the item's.
  ok = commands.OnRange(MenuCmd::kAccountMenuFirst, MenuCmd::kAccountMenuLast,
                        [&host](int offset, const QVariant& data) {
                          const ConnectionPtr account =
                              FindMenuConnection(host.GetConnectionManager(), data);
                          // StatusFromAccountMenuId expects the whole menu id, so the offset is
                          // added back to the first one.
                          const int32_t status =
                              StatusFromAccountMenuId(MenuCmd::kAccountMenuFirst + offset);
                          if (account && account->GetStatus() != status)
                            account->ChangeStatus(status);
                        }) &&
       ok;
  return ok;
}

// The main window's side: the handlers' needs met by the window and the application object.

namespace {

class FrameCommandHost : public MainFrameCommandHost {
 public:
  FrameCommandHost(MainFrame& frame, CQuenloApp& app) : frame_(frame), app_(app) {}

  ConnectionManager& GetConnectionManager() override { return app_.GetConnectionManager(); }
  void ShowOptions(int pageIndex, int accountsAction) override {
    app_.ShowOptions(pageIndex, accountsAction);
  }
  QWidget* GetEventLogWindow() override { return app_.GetEventLogWnd(); }
  QWidget* GetProtocolSpyWindow() override { return app_.GetProtocolSpyDlg(); }
  // Queued, so the handler that asked for the exit returns to the event loop before OnFileExit
  // runs. The frame is the context object: if it is destroyed first, Qt drops the call.
  void PostExit() override {
    QMetaObject::invokeMethod(&frame_, [frame = &frame_] { frame->OnFileExit(); },
                              Qt::QueuedConnection);
  }
  void SetTopMost(bool topMost) override { frame_.SetTopMost(topMost); }
  void PostCloseSelectedTab() override {
    // Without a tab strip there is no tab to close, and the command does nothing.
    if (TabbedView* tabs = frame_.GetTabbedView()) tabs->PostCloseSelectedTab();
  }
  void SetServerTabView(const ConnectionPtr& connection, int view) override {
    frame_.SetServerTabView(connection, view);
  }
  // Pop-up alerts are not shown by this window yet: there is nothing to remove.
  void RemoveChatAlerts(const std::wstring&) override {}

 private:
  MainFrame& frame_;
  CQuenloApp& app_;
};

}  // namespace

// Returns false when one of the basic commands cannot be registered or there is no ribbon; in both
// cases the later Register members are not reached.
bool MainFrame::CreateRibbonBar() {
  commands_ = std::make_unique<CommandRegistry>(this);
  commandHost_ = std::make_unique<FrameCommandHost>(*this, app_);
  if (!RegisterMainFrameCommands(*commands_, *commandHost_)) return false;
  // The exit command itself, also from the keyboard.
  QAction* exit = commands_->Action(ID_APP_EXIT);
  exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  // Qt acts on an action's shortcut only once the action belongs to a widget, so it is added to
  // the window itself and works without a menu or button showing it.
  addAction(exit);
  commands_->On(ID_APP_EXIT, [this](int, const QVariant&) { OnFileExit(); });

  // A ribbon already supplied in parts_ is used as it is; the factory is asked only when there is
  // none.
  if (!parts_.ribbon && parts_.makeRibbon) parts_.ribbon = parts_.makeRibbon(*commands_, this);
  if (!parts_.ribbon) {
    Log(Platform::kLogError, L"The ribbon could not be created");
    return false;
  }
  // The window owns the ribbon's widget; the part only refers to it.
  if (QWidget* window = parts_.ribbon->GetWindow()) setMenuWidget(window);
  // Null when the part's widget is not a Ribbon. UpdateCommandStates and the shortcuts' focus test
  // check for that, and other users of ribbon_ must too.
  ribbon_ = qobject_cast<Ribbon*>(parts_.ribbon->GetWindow());
  commands_->SetUpdater([this] { UpdateCommandStates(); });
  // The chat, push and capture members use commands_ without testing it, so these calls have to
  // follow its creation above.
  RegisterBrowserCommands();
  RegisterPhoneCommands();
  RegisterChatCommands();
  RegisterChatPushCommands();
  RegisterRemoteSupportCommands();
  RegisterVisitorCommands();
  RegisterCaptureCommands();
  RegisterUpdateCommands();
  RegisterSettingsCommands();
  RegisterMenuCommands();
  return true;
}

}  // namespace QN

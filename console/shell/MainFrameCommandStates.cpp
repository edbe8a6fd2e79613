// The main window's command states: a snapshot of what the window knows, the rules over it
// (CommandStates.h), and the result applied to the commands' shared actions, the ribbon's own
// controls and the per-account status items. This pass is the one place that decides what is
// enabled; handlers still check what they need, as a click may come from a state one pass old.
#include <QAction>
#include <QMenu>
#include <map>
#include <set>

#include "common/AppSettings.h"
#include "console/chat/ChatTab.h"
#include "console/shell/CommandMenus.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/CommandStates.h"
#include "console/shell/MainFrame.h"
#include "console/shell/MainFrameCommands.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/Ribbon.h"
#include "console/shell/ServerTab.h"
#include "console/shell/TabbedBrowser.h"
#include "console/shell/TabStripModel.h"
#include "console/voip/phone/VoIPPhone.h"
#include "console/visitors/ServerView.h"
#include "platform/qt/QtUiServices.h"

namespace QN {

namespace {

// Both setters are called only on a difference, so a pass that finds nothing new leaves the action
// as it is. An action has to be checkable before its check can show, hence that step comes first.
void SetChecked(QAction* action, bool checked) {
  if (!action->isCheckable()) action->setCheckable(true);
  if (action->isChecked() != checked) action->setChecked(checked);
}

void SetEnabled(QAction* action, bool enabled) {
  if (action->isEnabled() != enabled) action->setEnabled(enabled);
}

}  // namespace

// The QN:: qualifier picks the free function; unqualified, the name would find this member first
// and the call would recurse. The next two members need it for the same name lookup.
int MainFrame::StatusIconId(int32_t status) { return QN::StatusIconId(status); }

int32_t MainFrame::StatusFromAccountMenuId(int id) { return QN::StatusFromAccountMenuId(id); }

ConnectionPtr MainFrame::FindMenuConnection(const QVariant& data) const {
  return QN::FindMenuConnection(app_.GetConnectionManager(), data);
}

// Goes by the tab's kind alone, whereas GetActiveChatView also needs the cast to ChatTab and its
// shared pointer, so this can be true while that one returns null.
bool MainFrame::IsChatTabActive() const {
  const TabbedWindow* active = tabbedView_ ? tabbedView_->GetActiveTabWindow() : nullptr;
  return active && active->GetTabKind() == kTabKindChat;
}

// Reads the selection in the current account's server tab, whichever tab is in front. Null when
// that tab, its monitor grid or a selection is missing.
std::shared_ptr<const SiteVisitor> MainFrame::GetSelectedVisitor() const {
  const std::shared_ptr<ServerTab> tab = GetServerTab(app_.GetConnectionManager().GetCurrentConnection());
  if (!tab) return nullptr;
  const IServerViewPage* grid = tab->GetView().GetMonitorCtrl();
  return grid ? grid->GetSelectedVisitor() : nullptr;
}

void MainFrame::UpdateCommandStates() {
  if (!commands_ || shuttingDown_) return;
  CommandFacts facts;
  const ConnectionPtr current = app_.GetConnectionManager().GetCurrentConnection();
  // Without a current account this block is skipped and its facts keep the values CommandFacts
  // starts with.
  if (current) {
    facts.hasCurrent = true;
    facts.loggedIn = current->IsLoggedIn();
    facts.status = current->GetStatus();
    facts.pendingChats = current->HasPendingChats();
    facts.remoteSupport = current->IsFarolyAvailable();
    if (const std::shared_ptr<ServerTab> tab = GetServerTab(current)) {
      const ServerView& view = tab->GetView();
      facts.hasServerView = true;
      facts.serverView = view.GetView();
      facts.hasMap = view.HasGeoIPMap();
    }
    if (const std::shared_ptr<const SiteVisitor> visitor = GetSelectedVisitor()) {
      facts.hasVisitor = true;
      facts.visitorChatState = visitor->chatState;
      facts.visitorAddress = std::wstring(visitor->ipAddress);
    }
  }
  facts.chatTab = IsChatTabActive();
  facts.observed = activeChatObserved_;
  if (const std::shared_ptr<ChatTab> chat = GetActiveChatView()) {
    facts.hasActiveChat = true;
    // The arguments are whenObserving and inStaffChat. RegisterChatCommands checks the call
    // request with (false, false) and leaving or the roster with (true, true), so a change to a
    // pair there concerns these facts as well.
    facts.chatUsableStrict = chat->CanUseChatCommand(false, false);
    facts.chatUsableStaff = chat->CanUseChatCommand(false, true);
    facts.chatUsableAlways = chat->CanUseChatCommand(true, true);
    facts.rosterShown = chat->IsRosterShown();
    // The chat's own account is asked here, since the active chat may belong to another account
    // than the current one.
    const ConnectionPtr owner = chat->GetConnection();
    facts.chatRemoteSupport = owner && owner->IsFarolyAvailable();
  }
  if (const TabbedBrowser* browser = GetActiveBrowser()) {
    facts.browserTab = true;
    facts.canGoBack = browser->CanGoBack();
    facts.canGoForward = browser->CanGoForward();
    facts.loading = browser->IsLoading();
  }
  facts.phoneStarted = parts_.phone && parts_.phone->IsRunning();
  if (const VoIPPhone* phone = GetPhone()) facts.phoneRegistered = phone->IsRegistered();
  facts.phoneStatus = GetVoIPAvailability();
  {
    AppSettings& settings = GetAppSettings();
    {
      // Each category is locked in a scope of its own and released before the next is taken, so
      // this pass never holds two settings locks at once.
      Telvar::SettingsCategoryLock lock(settings.general.get());
      facts.streamingUpdate = settings.general->STREAMINGUPDATE != 0;
    }
    {
      Telvar::SettingsCategoryLock lock(settings.display.get());
      facts.alwaysOnTop = settings.display->ALWAYSONTOP != 0;
    }
    {
      Telvar::SettingsCategoryLock lock(settings.misc.get());
      facts.hideWhileCapturing = settings.misc->SCREENCAPHIDEQN != 0;
    }
  }

  // The ribbon's controls by command: those with a menu of their own open it whatever handlers
  // exist, and popups show an action of their own beside the command's.
  std::multimap<int, QAction*> ownActions;
  std::set<int> menuHolders;
  if (ribbon_) {
    for (const auto& control : ribbon_->Controls()) {
      if (control->id <= 0 || !control->action) continue;
      if (control->menu) menuHolders.insert(control->id);
      // A control that shows the registry's shared action is left out, because that action already
      // heads the list built below. Entering it again would make the list longer than one and pass
      // for a popup's own action.
      if (control->action != commands_->FindAction(control->id))
        ownActions.emplace(control->id, control->action);
    }
  }

  // Enabled, checked, text and icon are optional in a state; one that is not set leaves that side
  // of the action untouched.
  for (const CommandState& state : EvaluateCommandStates(facts)) {
    std::vector<QAction*> actions{commands_->Action(state.id)};
    for (auto [it, end] = ownActions.equal_range(state.id); it != end; ++it)
      actions.push_back(it->second);
    // A rule can only enable what would do something: with state.enabled true but no handler and
    // no menu on the control, acts is false and the action ends up disabled.
    const bool acts = commands_->HasHandler(state.id) || menuHolders.count(state.id);
    for (QAction* action : actions) {
      if (state.enabled) SetEnabled(action, *state.enabled && acts);
      if (state.checked) SetChecked(action, *state.checked);
      if (state.text && !state.icon) {
        const QString text = Platform::ToQString(*state.text);
        if (action->text() != text) action->setText(text);
      }
    }
    // The status control's caption and icon go through the ribbon, which keeps them.
    if (state.text && state.icon && parts_.ribbon) {
      // The shared action is first in the list, so with two or more entries the last is a
      // control's own action, and that is the one compared. With one entry it is the shared
      // action.
      const QAction* shown = actions.size() > 1 ? actions.back() : actions.front();
      // The icon last applied is remembered as a number in a property, as a QIcon cannot be
      // compared with a command id. A property never set reads as 0, so any other icon counts as a
      // change on the first pass.
      if (shown->text() != Platform::ToQString(*state.text) ||
          shown->property("telvarIconCommand").toInt() != *state.icon) {
        parts_.ribbon->SetControlLook(state.id, *state.text, *state.icon);
        for (QAction* action : actions) action->setProperty("telvarIconCommand", *state.icon);
      }
    }
  }

  // Each account's status items check the account's own status.
  if (QAction* accounts = GetAccountsItem(); accounts && accounts->menu())
    CheckAccountItems(accounts->menu());
  // The tray menu may be null; CheckAccountItems returns at once then.
  CheckAccountItems(trayMenu_);
}

// Visits the child menus at every depth, but not the items directly in the given menu. An item
// names its account by the GUID in its data; if no connection has that GUID, the item keeps its
// check as it was.
void MainFrame::CheckAccountItems(QMenu* menu) {
  if (!menu) return;
  for (QMenu* sub : menu->findChildren<QMenu*>()) {
    for (QAction* item : sub->actions()) {
      const int id = item->property("telvarCommandId").toInt();
      if (id < MenuCmd::kAccountMenuFirst || id > MenuCmd::kAccountMenuLast) continue;
      if (const ConnectionPtr account = FindMenuConnection(item->data()))
        SetChecked(item, AccountStatusItemChecked(id, account->GetStatus()));
    }
  }
}

}  // namespace QN

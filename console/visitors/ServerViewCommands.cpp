// What the staff member does to one visitor of the tab: its context menu, its double click and
// the commands behind both (chats, bans, invitations, notes, links, panes). The server does the
// work: every action becomes a request or an event of the account's connection, whose answer
// comes back later as a connection event.
#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPointer>

#include "common/Log.h"
#include "common/ui/MenuDefaultItem.h"
#include "common/ui/MsgBox.h"
#include "common/ui/TextEntryDialogs.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "console/connection/DialableNumber.h"
#include "console/connection/UpdateInfo.h"
#include "console/visitors/ChooseChatDialog.h"
#include "console/visitors/ServerView.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// Works depth first: a submenu is filled by a recursive call before its own menu action takes the
// enabled and default flags. Only leaf entries carry a command as data, so an action without data
// reads back as 0, the value that stands for no choice.
void FillMenu(QMenu& menu, const std::vector<VisitorMenuItem>& items) {
  for (const VisitorMenuItem& item : items) {
    if (item.IsSeparator()) {
      menu.addSeparator();
      continue;
    }
    QAction* action;
    if (item.IsSubmenu()) {
      QMenu* submenu = menu.addMenu(Platform::ToQString(item.text));
      FillMenu(*submenu, item.submenu);
      action = submenu->menuAction();
    } else {
      action = menu.addAction(Platform::ToQString(item.text));
      action->setData(item.command);
    }
    action->setEnabled(item.enabled);
    if (item.isDefault) Telvar::SetMenuDefaultItem(menu, action);
  }
}

// Gate of OnVisitorCommand, whose switch sends whatever it has no case for to _DoBan. A new
// command that is not a ban therefore needs an entry here and a case there; with the entry alone
// it would run as a ban.
bool IsVisitorCommand(int command) {
  using namespace VisitorCmd;
  switch (command) {
    case kAccept: case kJoin: case kJoinAsObserver: case kChooseJoin: case kChooseAccept:
    case kOpenCurrentPage: case kOpenReferrer: case kShowInformation: case kShowFootprints:
    case kWebMap: case kAddNote: case kBanIp: case kBanClassC: case kBanClassB: case kBanClassA:
    case kEngageInline: case kEngageAlert:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Without a connection the menu is built as if observing were not permitted.
std::vector<VisitorMenuItem> ServerView::GetVisitorMenu(const SiteVisitor& visitor) const {
  VisitorMenuState state;
  state.canObserve = connection_ && connection_->GetLoginInfo().canObserve;
  state.currentView = view_;
  return BuildVisitorMenu(visitor, state);
}

// The menu belongs to the parent, but a caller that is done earlier may delete it, as
// RunVisitorMenu does.
QMenu* ServerView::CreateVisitorMenu(const std::vector<VisitorMenuItem>& items, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("visitorMenu"));
  FillMenu(*menu, items);
  return menu;
}

void ServerView::ShowContextMenu() { ShowContextMenu(QCursor::pos()); }

void ServerView::ShowContextMenu(const QPoint& screenPos) {
  // The menu's commands act on this visitor, whatever the views select meanwhile.
  const std::shared_ptr<const SiteVisitor> visitor = selected_;
  // Without a selected visitor there is no menu at all, not even for the entries that OnCommand
  // would handle.
  if (!visitor) return;
  const std::vector<VisitorMenuItem> items = GetVisitorMenu(*visitor);
  // The menu runs its own event loop, in which this tab can be destroyed. From here on no member
  // may be touched before the pointer has been tested.
  QPointer<ServerView> alive(this);
  const int command = menuChooser_ ? menuChooser_(items) : RunVisitorMenu(items, screenPos);
  if (!alive || command == 0) return;
  // OnVisitorCommand returns false only for commands that are not about a visitor; those go to the
  // tab's general handler.
  if (!OnVisitorCommand(command, visitor)) OnCommand(command);
}

int ServerView::RunVisitorMenu(const std::vector<VisitorMenuItem>& items,
                               const QPoint& screenPos) {
  // The tab may go while the menu is open (its account logs out); the menu goes with it.
  QPointer<ServerView> alive(this);
  // As a child of the tab the menu is deleted along with it, so the menu needs a guarded pointer
  // as well: a plain one would dangle, and the delete below would free it twice.
  QPointer<QMenu> menu = CreateVisitorMenu(items, this);
  QAction* chosen = menu->exec(screenPos);
  if (!alive || !menu) return 0;
  // The command is read before the menu is deleted, because the chosen action belongs to the menu.
  // Closing the menu without a choice gives a null action and so 0.
  const int command = chosen ? chosen->data().toInt() : 0;
  delete menu;
  return command;
}

// Picks the visitor for a command that arrived without one. The web map takes the tab's own
// selection; the other commands prefer the grid's selection, even if that is null, and use the
// tab's only when there is no grid.
std::shared_ptr<const SiteVisitor> ServerView::CommandVisitor(int command) const {
  if (command == VisitorCmd::kWebMap) return selected_;
  if (grid_) return grid_->GetSelectedVisitor();
  return selected_;
}

// Runs one visitor command. The result tells whether the command belongs here, not whether it
// worked: a missing visitor, a cancelled dialog or a refused request still gives true, so the
// caller does not hand the command on to OnCommand. The visitor is taken by value because it may
// be replaced by a newer one below, and that copy keeps it alive while dialogs are open.
bool ServerView::OnVisitorCommand(int command, std::shared_ptr<const SiteVisitor> visitor) {
  using namespace VisitorCmd;
  if (!IsVisitorCommand(command)) return false;
  if (visitor) {
    // The same visitor as the newest update describes it, while the tab still lists it.
    if (std::shared_ptr<const SiteVisitor> newest = GetVisitor(std::wstring(visitor->sessionId)))
      visitor = std::move(newest);
  } else {
    visitor = CommandVisitor(command);
  }
  switch (command) {
    case kAccept:
      OpenFirstChat(false, false, visitor);
      break;
    case kJoin:
      OpenFirstChat(true, false, visitor);
      break;
    case kJoinAsObserver:
      OpenFirstChat(true, true, visitor);
      break;
    case kChooseJoin:
      if (!visitor) break;
      if (!ChooseAndOpenChat(false, visitor->chats, visitor)) ShowError(L"IDS_SVR_CHAT_ERROR");
      break;
    case kChooseAccept:
      ChooseAndAcceptChat(visitor);
      break;
    case kOpenCurrentPage:
      // An empty current page is passed over silently, whereas an empty referrer below is reported
      // to the staff member.
      if (visitor && !visitor->currentPage.empty())
        OpenVisitorLink(std::wstring(visitor->currentPage));
      break;
    case kOpenReferrer:
      if (!visitor) break;
      if (visitor->referrer.empty())
        LangMessageBox(Platform::WindowIdOf(this), L"IDS_SVR_NO_REFERRER", L"IDS_MSG_ALERT_CAP",
                       Platform::MB_ICONWARNING);
      else
        OpenVisitorLink(std::wstring(visitor->referrer));
      break;
    case kShowInformation:
      // The information view can be absent, in which case the command does nothing.
      if (IVisitorInfoView* info = InfoView()) info->ShowInformation();
      break;
    case kShowFootprints:
      ShowFootprints();
      break;
    case kWebMap:
      OpenWebMap(visitor);
      break;
    case kAddNote:
      AddNote(visitor);
      break;
    case kEngageInline:
      _DoEngage(kEngageKindInline, visitor);
      break;
    case kEngageAlert:
      _DoEngage(kEngageKindAlert, visitor);
      break;
    default:
      // Only the four ban commands get here, since IsVisitorCommand has turned away everything
      // else without a case above.
      _DoBan(BanKindOfCommand(command), visitor);
      break;
  }
  return true;
}

// Double click: ChooseVisitorActivation decides from the visitor and the number of its pending
// chats. The choosing variants go through OnVisitorCommand and so work on the newest data of the
// visitor; the direct ones open the first chat of the visitor as passed in.
void ServerView::ActivateVisitor(const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!visitor) return;
  // The connection is asked only for a visitor in chat state 2; in any other state, or without a
  // connection, the count is 0.
  const int32_t pending =
      visitor->chatState == 2 && connection_
          ? connection_->CountPendingChatsOfVisitor(std::wstring(visitor->sessionId))
          : 0;
  switch (ChooseVisitorActivation(*visitor, pending)) {
    case VisitorActivation::kChooseJoin:
      OnVisitorCommand(VisitorCmd::kChooseJoin, visitor);
      break;
    case VisitorActivation::kChooseAccept:
      OnVisitorCommand(VisitorCmd::kChooseAccept, visitor);
      break;
    case VisitorActivation::kJoin:
      OpenFirstChat(true, false, visitor);
      break;
    case VisitorActivation::kAccept:
      OpenFirstChat(false, false, visitor);
      break;
    case VisitorActivation::kNothing:
      break;
  }
}

// Does nothing for a visitor without chats; front() on an empty list would be undefined behaviour.
void ServerView::OpenFirstChat(bool join, bool observe,
                               const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!visitor || visitor->chats.empty()) return;
  // The pointer leads into the visitor's own chat list, which the shared visitor keeps alive for
  // the length of the call.
  OpenVisitorChat(&visitor->chats.front(), visitor, join, observe);
}

// Opens one chat and, for a call request, has the phone dial the visitor. The result is about the
// chat alone: a call that could not be placed is logged, and the method still returns true. Each
// failure to open is shown here, so callers need not report it again.
bool ServerView::OpenVisitorChat(const SiteVisitorChat* chat,
                                 const std::shared_ptr<const SiteVisitor>& visitor, bool join,
                                 bool observe) {
  if (!chat || !visitor || !connection_) {
    ShowError(L"IDS_SVR_CHAT_ERROR");
    return false;
  }
  // The chat's details are copied into an object of their own, so the connection does not depend
  // on the caller's chat entry, which may sit in a local list as in ChooseAndAcceptChat.
  auto info = std::make_shared<ChatInfo>();
  info->chatObjectId = chat->chatObjectId;
  info->userFullName = chat->fullName;
  info->userEmail = chat->email;
  // The key the connection finds the chat's visitor by (its refreshes, the restore point).
  info->visitorSessionId = visitor->sessionId;
  info->chatSessionId = chat->chatSessionId;
  info->observing = observe;
  if (!connection_->OpenChat(info, visitor, join, false, true, false)) {
    Log(Platform::kLogWarning, L"The chat %d of a visitor could not be opened.", chat->chatObjectId);
    ShowError(L"IDS_SVR_CHAT_ERROR");
    return false;
  }
  // Dialling comes after the chat has been opened, so a chat that failed to open never leads to a
  // call. Chats in a status other than 1 or 2 are opened without dialling.
  if (chat->isCall && (chat->status == 1 || chat->status == 2)) {
    const std::wstring number(chat->phoneNumber);
    IVoIPDialer* phone = setup_.manager ? setup_.manager->GetPhone() : nullptr;
    // The number is the visitor's own text: the staff member's phone calls only a number.
    if (!IsChatDialableNumber(number))
      Log(Platform::kLogWarning, L"A call request was not dialled: \"%s\" is no telephone number.",
          LogExcerpt(number));
    else if (!phone)
      Log(Platform::kLogWarning, L"A call request was not dialled: there is no phone.");
    else if (!phone->DialForChat(number, std::wstring(visitor->chatterId), info->chatObjectId))
      Log(Platform::kLogWarning, L"The phone placed no call for a call request.");
  }
  return true;
}

// Lets the staff member pick one of the given chats and opens it. False means only that there was
// no visitor to choose for; a cancelled dialog, a closed tab or a chat that failed to open gives
// true, so that callers do not put their own error message on top.
bool ServerView::ChooseAndOpenChat(bool accept, const std::vector<SiteVisitorChat>& chats,
                                   const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!visitor) return false;
  const bool canObserve = connection_ && connection_->GetLoginInfo().canObserve;
  QPointer<ServerView> alive(this);
  // The dialog is a child of the tab and dies with it, hence the guarded pointer that is tested
  // after exec.
  QPointer<ChooseChatDialog> dialog = new ChooseChatDialog(
      this, accept ? ChooseChatDialog::kModeAccept : ChooseChatDialog::kModeJoin, canObserve);
  dialog->SetAccountName(std::wstring(visitor->chatterId));
  dialog->SetChats(chats);
  const int result = dialog->exec();
  // The tab went while the dialog was open: nothing is left to open the chat in.
  if (!alive || !dialog) return true;
  // The choice must be read before the dialog is deleted.
  const int32_t chosen = dialog->GetChosenChatId();
  const bool observe = dialog->IsAsObserver();
  delete dialog;
  if (result != QDialog::Accepted) return true;
  for (const SiteVisitorChat& chat : chats)
    if (chat.chatObjectId == chosen) {
      // Accepting and joining are opposites here: the accept mode passes false for join.
      OpenVisitorChat(&chat, visitor, !accept, observe);
      break;
    }
  return true;
}

// Builds the chooser's list from the pending chats of the latest update, not from the visitor's
// own chats as the join command does. Without a visitor, a connection or an update the list stays
// empty and ends in the error message.
void ServerView::ChooseAndAcceptChat(const std::shared_ptr<const SiteVisitor>& visitor) {
  // The update is shared and never changed: holding it keeps the entries' texts without
  // holding the connection, whose threads go on while the chooser is open.
  const std::shared_ptr<const UpdateInfo> update =
      visitor && connection_ ? connection_->GetUpdateInfo() : nullptr;
  std::vector<SiteVisitorChat> chats;
  if (update)
    for (const auto& pending : update->pendingChats) {
      // The list of pending chats covers more than this visitor, so entries are matched by session
      // id; null entries are skipped.
      if (!pending || pending->visitorSessionId != visitor->sessionId) continue;
      SiteVisitorChat chat;
      chat.chatObjectId = pending->chatObjectId;
      chat.chatSessionId = pending->chatSessionId;
      chat.subject = pending->subject;
      chat.departmentTitle = pending->departmentTitle;
      chat.fullName = pending->userFullName;
      chat.isCall = pending->isCall;
      chat.phoneNumber = pending->phoneNumber;
      chats.push_back(chat);
    }
  // With an empty list the chooser is not opened at all, since the first condition already
  // decides.
  if (chats.empty() || !ChooseAndOpenChat(true, chats, visitor)) ShowError(L"IDS_SVR_CHAT_ERROR");
}

void ServerView::_DoBan(int32_t banKind, const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!visitor || !connection_) return;
  const std::wstring address(visitor->ipAddress);
  const std::wstring mask = FormatBanMask(banKind, address);
  // The mask is empty for a kind outside 1 to 4 and for a visitor without an address.
  if (mask.empty()) return;
  // FormatBanMask returns the address unchanged when it cannot derive a range, so equality marks
  // that case for the network kinds. For a ban of the single address equality is the normal
  // result.
  if (banKind != kBanKindIp && mask == address) {
    // No network can be read from an address that is not dotted IPv4.
    Log(Platform::kLogWarning, L"No network ban for the address \"%s\".", LogExcerpt(address));
    return;
  }
  const std::wstring label = LangFormat(BanItemTextId(banKind), mask);
  // A remembered "No" would drop every later ban without a word, so only "Yes" is remembered.
  QPointer<ServerView> alive(this);
  const int answer = Telvar::MsgBox::Show(
      this, L"ServerView::_DoBan", LangFormat(L"IDS_MSG_CONFIRMBAN_TXT", label),
      LangString(L"IDS_MSG_CONFIRMBAN_CAP"), Platform::MB_YESNO | Platform::MB_ICONQUESTION,
      false, false);
  // Any answer but Yes ends here. The tab may also have gone while the question was open, and then
  // connection_ must not be read.
  if (!alive || answer != Platform::IDYES) return;
  if (!connection_->BanVisitor(std::wstring(visitor->sessionId), banKind, address, true))
    ShowError(L"IDS_SVR_BAN_ERROR");
}

// A missing visitor or connection gives the same message as a request the connection refuses.
void ServerView::_DoEngage(int32_t engageKind, const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!visitor || !connection_ ||
      !connection_->EngageVisitor(std::wstring(visitor->sessionId), engageKind,
                                  std::wstring(visitor->ipAddress), std::wstring(), true))
    ShowError(L"IDS_SVR_PROACTIVE_ERROR");
}

// Asks for the text first and looks at the visitor and the connection afterwards. Cancelling or
// leaving the text empty ends without a message.
void ServerView::AddNote(const std::shared_ptr<const SiteVisitor>& visitor) {
  QPointer<ServerView> alive(this);
  QPointer<CMultiLineTextEntry> entry = new CMultiLineTextEntry(
      LangString(L"IDS_MON_ADDNOTEDLGTITLE"), LangString(L"IDS_MON_ADDNOTEDLG"), this);
  const int result = entry->exec();
  if (!alive || !entry) return;
  // Copied out before the dialog, which holds the text, is deleted.
  const std::wstring text = entry->GetText();
  delete entry;
  if (result != QDialog::Accepted || text.empty()) return;
  if (!visitor || !connection_ ||
      !connection_->AddVisitorNote(std::wstring(visitor->sessionId), text,
                                   std::wstring(visitor->chatterId), true))
    ShowError(L"IDS_SVR_ADDNOTE_ERROR");
}

// Needs a position for the visitor; without one a warning takes the place of the map.
void ServerView::OpenWebMap(const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!visitor) return;
  if (!HasGeoPosition(*visitor)) {
    LangMessageBox(Platform::WindowIdOf(this), L"IDS_MSG_NOGEOIPDATA", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_ICONWARNING);
    return;
  }
  OpenVisitorLink(WebMapUrl(*visitor));
}

// Takes the id of a language string, not the text itself.
void ServerView::ShowError(const wchar_t* textId) {
  LangMessageBox(Platform::WindowIdOf(this), textId, L"IDS_MSG_ERROR_CAP",
                 Platform::MB_ICONERROR);
}

}  // namespace QN

/*
 * Applies the protocol client's results to one account's state and answers the pop-ups they raise.
 * OnUserAgentEvent applies a successful result first and then hands the event to the manager,
 * failed ones included. ProcessUpdate compares each new update with the last one to decide what to
 * announce, then stores it as the next baseline. The pop-up buttons lead back here on the UI
 * thread and open or refuse the chat. For a restore, the saved record is stored, the login starts,
 * and RestoreChats takes the chats out of the record, looking up their visitors in the last
 * update.
 */
#include "console/connection/Connection.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <utility>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/TextForms.h"
#include "console/connection/ConnectionManager.h"
#include "platform/core/Text.h"
#include "platform/core/Ui.h"
#include "shared/LangManager.h"

namespace QN {

// Only what the pending entry carries is filled in; the other fields keep ChatInfo's defaults
// until a record from the server replaces this object in ProcessChatUpdate.
std::shared_ptr<ChatInfo> Connection::ChatFromPending(const UpdatePendingChat& pending) {
  auto chat = std::make_shared<ChatInfo>();
  chat->chatObjectId = pending.chatObjectId;
  chat->userFullName = pending.userFullName;
  chat->userEmail = pending.userEmail;
  chat->subject = pending.subject;
  chat->visitorSessionId = pending.visitorSessionId;
  chat->chatSessionId = pending.chatSessionId;
  return chat;
}

namespace {

// The colleague takes the user's place: staffName and staffEmail go into userFullName and
// userEmail, where CollectRestoreChats looks when staffName is empty. staffId is kept because
// StartStaffChat finds an open chat with that member by it.
std::shared_ptr<ChatInfo> ChatFromStaffChat(const UpdateStaffChat& staffChat) {
  auto chat = std::make_shared<ChatInfo>();
  chat->chatObjectId = staffChat.chatObjectId;
  chat->chatSessionId = staffChat.chatSessionId;
  chat->staffId = staffChat.staffId;
  chat->userFullName = staffChat.staffName;
  chat->userEmail = staffChat.staffEmail;
  return chat;
}

// Linear search by chat id over pointers to records with a chatObjectId, here the pending chats
// and the staff chats of an update. The entries must not be null.
template <typename List>
bool ListsChat(const List& list, int32_t chatObjectId) {
  return std::any_of(list.begin(), list.end(),
                     [&](const auto& item) { return item->chatObjectId == chatObjectId; });
}

}  // namespace

// Construction

Connection::Connection(ConnectionManager* manager, const std::wstring& guid,
                       const AccountInfo& account)
    : UserAgent(this), manager_(manager), guid_(guid) {
  SetAccount(account);
  Init();
}

Connection::Connection(ConnectionManager* manager, const AccountInfo& account)
    : Connection(manager, NewGuidString(1), account) {}

// Only the manager, the GUID and what CopyStateFrom takes over come from the other connection.
// UserAgent gets this object as its listener, so the copy's results come to the copy.
Connection::Connection(const Connection& other)
    : UserAgent(this),
      IUAEventListener(),
      std::enable_shared_from_this<Connection>(),
      manager_(other.manager_),
      guid_(other.guid_) {
  CopyStateFrom(other);
  Init();
}

// A connection made with Create has already stopped its workers in the deleter; this call covers
// one made in another way, such as on the stack.
Connection::~Connection() {
  // The jobs still waiting run first; they find no owner any more and apply nothing.
  StopWorkers();
}

void Connection::Init() {
  UpdateVoIPAccountFlag();
}

bool Connection::IsSecure() const {
  const std::wstring url = GetAccount().GetUrl();
  return Platform::ToLower(url.substr(0, 5)) == L"https";
}

// The flag follows the phone account chosen in the settings only when this runs, which is from
// Init and from ApplyDisplaySettings. A change of that setting therefore needs another call.
void Connection::UpdateVoIPAccountFlag() {
  SettingsVoIP& voip = *GetAppSettings().voip;
  Telvar::SettingsCategoryLock lock(voip);
  SetVoIPAccount(guid_ == voip.ACCOUNTID);
}

void Connection::SetTonvelInfo(std::shared_ptr<TonvelInfo> info) {
  std::lock_guard lock(sharedLock_);
  tonvel_ = std::move(info);
}

std::shared_ptr<TonvelInfo> Connection::GetTonvelInfo() const {
  std::lock_guard lock(sharedLock_);
  return tonvel_;
}

void Connection::SetServerView(std::shared_ptr<IServerView> view) {
  std::lock_guard lock(sharedLock_);
  serverView_ = std::move(view);
}

std::shared_ptr<IServerView> Connection::GetServerView() const {
  std::lock_guard lock(sharedLock_);
  return serverView_;
}

// Hands out a shared reference to a const update, so a caller can go on reading it without the
// lock while a newer one replaces lastUpdate_. Null before the first update and after a successful
// logout.
std::shared_ptr<const UpdateInfo> Connection::GetUpdateInfo() const {
  std::lock_guard lock(updateLock_);
  return lastUpdate_;
}

bool Connection::SetAvatar(std::wstring* chosenPath) {
  // The chooser is modal and may stay open a long time: the update thread must not wait for it.
  const std::shared_ptr<const UpdateInfo> update = GetUpdateInfo();
  // 0 means that the own staff id is not known: no update has come yet, or it does not name the
  // own staff member.
  const int32_t ownStaffId = update && update->ownStaffMember ? update->ownStaffMember->staffId : 0;
  AvatarRequest request;
  std::wstring path;
  if (!avatarCache_.ReadOwnAvatar(ownStaffId, request, path)) return false;
  QueueSetAvatar(request.data, request.type);
  if (chosenPath) *chosenPath = path;
  return true;
}

void Connection::BringMainWindowToFront() {
  if (IMainWindow* window = manager_ ? manager_->GetMainWindow() : nullptr) window->BringToFront();
}

void Connection::UnhighlightServerTab() {
  if (const std::shared_ptr<IServerView> view = GetServerView()) view->UnhighlightTab();
}

// Results of the protocol client

void Connection::OnUserAgentEvent(const std::shared_ptr<Event>& event) {
  // No owner left: the connection is being destroyed and its last jobs drain.
  ConnectionPtr self = weak_from_this().lock();
  if (!manager_ || !self || !event) return;

  // A failed result changes none of the state below; it still goes on to the manager.
  if (event->error.code == kResultSuccess) {
    switch (event->kind) {
      case kEventLogin: {
        const auto& login = static_cast<const EventLogin&>(*event);
        avatarCache_.StoreAvatars(login.avatars);
        SetTonvelInfo(login.tonvel);
        // The restore point names this account from now on; written before the update
        // starts and before anyone hears of the login.
        WriteRestorePoint();
        bool streaming;
        {
          // The setting is copied out in a block of its own, so its lock is released before an
          // update is queued.
          SettingsGeneral& general = *GetAppSettings().general;
          Telvar::SettingsCategoryLock lock(general);
          streaming = general.STREAMINGUPDATE != 0;
        }
        if (streaming) QueueStreamingUpdate();
        else QueueUpdate();
        break;
      }
      case kEventLogout: {
        {
          // Without a last update the next one has nothing to compare with, so each pending chat
          // and invitation it lists is announced as new.
          std::lock_guard lock(updateLock_);
          lastUpdate_.reset();
          announcedAlerts_.clear();
        }
        SetTonvelInfo(nullptr);
        break;
      }
      case kEventUpdate: {
        const auto& update = static_cast<const EventUpdate&>(*event);
        // The pictures go into the cache before the update that came with them can be seen through
        // GetUpdateInfo.
        avatarCache_.StoreAvatars(update.avatars);
        ProcessUpdate(update.update, update.firstUpdate);
        break;
      }
      case kEventChatUpdate: {
        const auto& chatUpdate = static_cast<const EventChatUpdate&>(*event);
        ProcessChatUpdate(chatUpdate.chats, chatUpdate.incoming, chatUpdate.confirmations,
                          chatUpdate.refused);
        break;
      }
      default:
        break;
    }
  }
  // A logout ends the session whether or not its request succeeded.
  if (event->kind == kEventLogout) WriteRestorePoint();

  // Posted last, so whoever handles the event already finds the state it led to, for example the
  // new update in GetUpdateInfo.
  manager_->PostConnectionEvent(std::move(self), event);
}

// Works in one pass: new pending chats, staff chats and invitations, changed staff states, visitor
// alerts, then the exchange of the last update. The processing lock keeps two results from being
// applied at the same time; ProcessChatUpdate takes it too. OpenChat takes the chat lock again on
// this thread, so that lock has to be re-entrant.
void Connection::ProcessUpdate(const std::shared_ptr<const UpdateInfo>& update, bool firstUpdate) {
  std::lock_guard processing(updateProcessingLock_);
  if (!update) return;

  // AcceptAllChats takes the same three locks in the same order; turning the order round in one of
  // the two could deadlock them.
  std::unique_lock updateGuard(updateLock_);
  std::lock_guard chatGuard(chatLock_);
  std::lock_guard pendingGuard(pendingChatsLock_);
  hasPendingChats_ = !update->pendingChats.empty();
  const std::shared_ptr<const UpdateInfo> last = lastUpdate_;

  // Visitors are looked up by session id through indexes made once per update, so a large
  // update with many alerts stays linear.
  std::optional<VisitorIndex> visitorsNow;
  for (const auto& pending : update->pendingChats) {
    // Only chats missing from the last update are announced: with 41 listed before and 41 and 42
    // now, only 42 raises a pop-up.
    if (last && ListsChat(last->pendingChats, pending->chatObjectId)) continue;
    std::shared_ptr<ChatInfo> chat = ChatFromPending(*pending);
    // Built at the first new pending chat, so an update without one costs no index here.
    if (!visitorsNow) visitorsNow.emplace(*update);
    std::shared_ptr<const SiteVisitor> visitor = visitorsNow->Find(pending->visitorSessionId);
    if (pending->isCall) {
      auto alert = std::make_unique<ClickToCallAlertMarshalData>();
      alert->chat = std::move(chat);
      alert->visitor = std::move(visitor);
      alert->phoneNumber = pending->phoneNumber;
      alert->button1 = Button(&Connection::OnCallAlertAccept);
      alert->button2 = Button(&Connection::OnCallAlertReject);
      PostAlert(std::move(alert));
    } else {
      auto alert = std::make_unique<ChatAlertMarshalData>();
      alert->chat = std::move(chat);
      alert->visitor = std::move(visitor);
      alert->isTransfer = pending->transferStatus == 1;
      alert->button1 = Button(&Connection::OnChatAlertAccept);
      alert->button2 = Button(&Connection::OnChatAlertReject);
      PostAlert(std::move(alert));
    }
  }

  // A closed staff chat stays closed while the server lists it.
  std::erase_if(closedStaffChats_,
                [&](int32_t id) { return !ListsChat(update->staffChats, id); });
  for (const auto& staffChat : update->staffChats) {
    if (staffChat->isInvitation) {
      if (last && ListsChat(last->staffChats, staffChat->chatObjectId)) continue;
      auto alert = std::make_unique<StaffInviteAlertMarshalData>();
      alert->staffChat = staffChat;
      alert->button1 = Button(&Connection::OnStaffInviteAccept);
      alert->button2 = Button(&Connection::OnStaffInviteDecline);
      PostAlert(std::move(alert));
    } else if (!chats_.contains(staffChat->chatObjectId) &&
               !closedStaffChats_.contains(staffChat->chatObjectId)) {
      // While its tab is still being made the chat is in neither set, but OpenChat then returns
      // true without a second request. False means that there is no main window or that the
      // connection is going away.
      if (!OpenChat(ChatFromStaffChat(*staffChat), nullptr, false, true, true, true))
        ShowStartChatFailure();
    }
  }

  std::set<std::pair<std::wstring, int32_t>> announced;
  // Status changes and visitor alerts need an earlier state to compare with, so a first update
  // announces neither and leaves the announced set empty.
  if (!firstUpdate && last) {
    for (const auto& group : update->staffGroups) {
      for (const auto& member : group->members) {
        const auto previous = last->FindStaffMember(member->staffId);
        // A member who was not in the last update raises no pop-up; only a changed status of a
        // known member does.
        if (!previous || previous->status == member->status) continue;
        auto alert = std::make_unique<StaffAlertMarshalData>();
        alert->status = member->status;
        alert->fullName = member->fullName;
        PostAlert(std::move(alert));
      }
    }
    // A visitor's alerts are announced from the second update that lists the visitor on,
    // each once.
    const VisitorIndex visitorsBefore(*last);
    for (const auto& visitor : update->visitors) {
      const auto previous = visitorsBefore.Find(visitor->sessionId);
      if (!previous) continue;
      for (const VisitorAlert& visitorAlert : visitor->alerts) {
        std::pair<std::wstring, int32_t> key(visitor->sessionId, visitorAlert.id);
        const bool seenBefore = std::any_of(
            previous->alerts.begin(), previous->alerts.end(),
            [&](const VisitorAlert& old) { return old.id == visitorAlert.id; });
        // Say a visitor first appears in update 1 with alert 7. Update 1 skips him because he has
        // no previous entry. Update 2 finds the alert seen before but not announced, shows it and
        // keeps the key. Update 3 finds the key and stays quiet.
        if (!seenBefore || !announcedAlerts_.contains(key)) {
          auto alert = std::make_unique<CustomAlertMarshalData>();
          alert->title = visitorAlert.title;
          alert->text = visitorAlert.text;
          PostAlert(std::move(alert));
        }
        announced.insert(key);
      }
    }
  }
  // Replaced, not merged, so the keys of visitors and alerts that are no longer listed drop out.
  // An alert that goes away and comes back is shown again.
  announcedAlerts_ = std::move(announced);

  lastUpdate_ = update;
  // Released as soon as the new update is in place, so views can read it while the roster
  // refreshes are posted. The chat lock stays, because chats_ is being walked.
  updateGuard.unlock();

  for (const auto& [id, view] : chats_) view->PostRosterRefresh();
}

// Pop-up alerts

PopupButton Connection::Button(
    bool (Connection::*handler)(const std::shared_ptr<PopupAlertWindowBase>&)) {
  // The weak reference becomes a strong one for the length of the handler, so the connection
  // cannot go while it runs.
  return [weak = weak_from_this(), handler](const std::shared_ptr<PopupAlertWindowBase>& window) {
    if (const ConnectionPtr connection = weak.lock()) return ((*connection).*handler)(window);
    if (window) window->Close();
    return true;
  };
}

// Takes the alert over and stamps it with this account's name and GUID, so callers fill in only
// what is special to their kind. Without a main window the alert is dropped.
void Connection::PostAlert(std::unique_ptr<PopupAlertMarshalData> alert) {
  IMainWindow* window = manager_ ? manager_->GetMainWindow() : nullptr;
  if (!window) return;
  alert->accountName = GetAccountName();
  alert->guid = guid_;
  window->PostPopupAlert(std::move(alert));
}

void Connection::ShowStartChatFailure() {
  // Never from a worker thread: the box goes to the UI thread and nobody waits for it.
  IMainWindow* window = manager_ ? manager_->GetMainWindow() : nullptr;
  // The id is captured by value, not the window pointer, since a posted box runs after this call
  // may have returned.
  const Platform::WindowId owner = window ? window->GetWindowId() : 0;
  auto show = [owner] {
    Platform::ShowMessageBox(owner, LangString(L"IDS_MSG_STARTCHATFAIL"),
                             LangString(L"IDS_MSG_ERROR_CAP"), Platform::MB_ICONERROR);
  };
  Platform::IUiThread* ui = Platform::Ui().uiThread;
  if (!ui) {
    Log(1, L"A staff chat could not be opened (account %s).", GetAccountName());
  } else if (ui->IsUiThread()) {
    show();
  } else {
    ui->Post(show);
  }
}

// The pop-up closes before the chat opens. The shared pointer keeps the window object alive past
// Close, so its chat and visitor can still be read; the other handlers rely on this too.
bool Connection::OnChatAlertAccept(const std::shared_ptr<PopupAlertWindowBase>& window) {
  if (!window || window->GetAlertType() != kAlertChat) return false;
  window->Close();
  OpenAlertedChat(*window);
  return true;
}

bool Connection::OnChatAlertReject(const std::shared_ptr<PopupAlertWindowBase>& window) {
  return RefuseAlertedChat(window, kAlertChat);
}

bool Connection::OnCallAlertAccept(const std::shared_ptr<PopupAlertWindowBase>& window) {
  if (!window || window->GetAlertType() != kAlertClickToCall) return false;
  window->Close();
  // The call first; the phone knows the chat by the visitor's chatter id.
  const std::shared_ptr<ChatInfo> chat = window->GetChatInfo();
  const std::shared_ptr<const SiteVisitor> visitor = window->GetVisitor();
  if (IVoIPDialer* phone = manager_ ? manager_->GetPhone() : nullptr) {
    // Empty text and 0 stand for a missing visitor or chat; the number is dialled all the same.
    phone->DialForChat(window->GetPhoneNumber(), visitor ? std::wstring(visitor->chatterId) : std::wstring(),
                       chat ? chat->chatObjectId : 0);
  }
  OpenAlertedChat(*window);
  return true;
}

bool Connection::OnCallAlertReject(const std::shared_ptr<PopupAlertWindowBase>& window) {
  return RefuseAlertedChat(window, kAlertClickToCall);
}

void Connection::OpenAlertedChat(const PopupAlertWindowBase& window) {
  if (const std::shared_ptr<ChatInfo> chat = window.GetChatInfo())
    OpenChat(chat, window.GetVisitor(), false, false, true, false);
  UnhighlightServerTab();
  BringMainWindowToFront();
}

// The body of both reject buttons. On a null window or one of another kind nothing is closed and
// nothing is sent; otherwise RejectChat queues the refusal and asks for a new update.
bool Connection::RefuseAlertedChat(const std::shared_ptr<PopupAlertWindowBase>& window,
                                   int32_t alertType) {
  if (!window || window->GetAlertType() != alertType) return false;
  window->Close();
  if (const std::shared_ptr<ChatInfo> chat = window->GetChatInfo())
    RejectChat(chat->chatObjectId, chat->userFullName);
  UnhighlightServerTab();
  return true;
}

bool Connection::OnStaffInviteAccept(const std::shared_ptr<PopupAlertWindowBase>& window) {
  if (!window || window->GetAlertType() != kAlertStaffInvite) return false;
  window->Close();
  if (const std::shared_ptr<const UpdateStaffChat> staffChat = window->GetStaffChat()) {
    // join is true here, unlike for a staff chat that ProcessUpdate opens by itself, and the tab
    // is not highlighted.
    if (!OpenChat(ChatFromStaffChat(*staffChat), nullptr, true, true, true, false))
      ShowStartChatFailure();
  }
  BringMainWindowToFront();
  return true;
}

// Only closes the pop-up; no event is queued. ProcessUpdate stays quiet about the invitation as
// long as each update goes on listing it.
bool Connection::OnStaffInviteDecline(const std::shared_ptr<PopupAlertWindowBase>& window) {
  if (!window || window->GetAlertType() != kAlertStaffInvite) return false;
  window->Close();
  return true;
}

// Restore point

void Connection::WriteRestorePoint() {
  if (manager_) manager_->WriteRestorePoint();
}

// The record is stored before the login starts, because the login's result arrives on a worker
// thread and the record has to be in place by then.
void Connection::SetRestoreRecord(const RestoreConnectionRecord& record) {
  {
    std::lock_guard lock(sharedLock_);
    restoreRecord_ = record;
  }
  LoginWithSavedStatus();
}

// Reads the chat windows, not the last update. A window without chat information, or whose chat is
// no longer open, is left out and so is not reopened by RestoreChats.
void Connection::CollectRestoreChats(RestoreConnectionRecord& record) const {
  record.guid = guid_;
  record.chats.clear();
  std::lock_guard lock(chatLock_);
  for (const auto& [id, view] : chats_) {
    const std::shared_ptr<ChatInfo> info = view->GetChatInfo();
    if (!info || !view->IsChatOpen()) continue;
    RestoreChatRecord chat;
    chat.chatId = info->chatObjectId;
    chat.chatSessionId = info->chatSessionId;
    // A staff chat opened from an update has no chat record of the server yet: the window's
    // own flag says what it is.
    chat.staffChat = info->IsStaffChat() || view->GetCreateFlag();
    // A chat made by ChatFromStaffChat has no staffName; the colleague's name is in userFullName
    // then.
    chat.userName = chat.staffChat && !info->staffName.empty() ? info->staffName
                                                               : info->userFullName;
    chat.visitorSessionId = info->visitorSessionId;
    chat.visitorEmail = info->userEmail;
    chat.staffId = info->staffId;
    chat.observing = info->observing;
    record.chats.push_back(std::move(chat));
  }
}

// The swap takes the saved chats out under the lock, so a second call finds none and opens nothing
// twice. The chats are opened after that lock is released.
void Connection::RestoreChats() {
  std::vector<RestoreChatRecord> chats;
  {
    std::lock_guard lock(sharedLock_);
    chats.swap(restoreRecord_.chats);
  }
  const std::shared_ptr<const UpdateInfo> update = GetUpdateInfo();
  for (const RestoreChatRecord& record : chats) {
    auto chat = std::make_shared<ChatInfo>();
    chat->chatObjectId = record.chatId;
    chat->chatSessionId = record.chatSessionId;
    chat->userFullName = record.userName;
    chat->visitorSessionId = record.visitorSessionId;
    chat->userEmail = record.visitorEmail;
    chat->staffId = record.staffId;
    chat->observing = record.observing;
    if (record.staffChat) {
      // A staff chat is asked for in any case. A visitor chat comes back only when the last update
      // still lists its visitor, and otherwise its record is dropped, so an update has to be in
      // before this runs.
      OpenChat(chat, nullptr, true, true, true, false);
    } else if (const auto visitor = update ? update->FindVisitor(record.visitorSessionId)
                                           : nullptr) {
      OpenChat(chat, visitor, true, false, true, false);
    }
  }
}

// A null connection is allowed and locks nothing.
ConnectionLock::ConnectionLock(ConnectionPtr connection) : connection_(std::move(connection)) {
  if (connection_) connection_->UpdateLock().Enter();
}

// Leave runs before the member reference is released, so this guard cannot let the connection be
// destroyed with its lock held.
ConnectionLock::~ConnectionLock() {
  if (connection_) connection_->UpdateLock().Leave();
}

// Compares lower-cased names, so "Alpha" comes before "beta". Names that differ only in case count
// as equal, and a sort may leave them in either order. Both pointers must be set.
bool CompareConnectionsByName(const ConnectionPtr& first, const ConnectionPtr& second) {
  return Platform::ToLower(first->GetAccountName()) < Platform::ToLower(second->GetAccountName());
}

}  // namespace QN

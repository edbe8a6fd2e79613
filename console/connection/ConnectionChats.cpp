// The chat half of a connection: the open chats and their windows, the queues of one-shot chat
// events, the chat-events request built from all of them and the distribution of its answer.
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/StringUtil.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "platform/core/Format.h"
#include "shared/LangManager.h"

namespace QN {

// The chat map

ChatViewPtr Connection::FindChat(int32_t chatObjectId) const {
  // The returned reference keeps the view alive even if the chat leaves the map right afterwards;
  // null means that the chat is not open.
  std::lock_guard lock(chatLock_);
  const auto found = chats_.find(chatObjectId);
  return found == chats_.end() ? nullptr : found->second;
}

void Connection::ClearChats() {
  std::map<int32_t, ChatViewPtr> chats;
  {
    std::lock_guard lock(chatLock_);
    chats.swap(chats_);
  }
  // The views go after the lock: their windows may still call back into the connection.
}

bool Connection::RemoveChat(int32_t chatObjectId) {
  {
    std::lock_guard lock(chatLock_);
    const auto found = chats_.find(chatObjectId);
    if (found == chats_.end()) return false;
    const std::shared_ptr<ChatInfo> info = found->second->GetChatInfo();
    // Either mark is enough, as the create flag covers a staff chat whose server record has not
    // come yet. The remembered id keeps ProcessUpdate from opening the chat again at the next
    // update; a visitor chat needs no such note, since updates only raise pop-ups for those.
    if (found->second->GetCreateFlag() || (info && info->IsStaffChat()))
      closedStaffChats_.insert(chatObjectId);
    chats_.erase(found);
  }
  // Written outside the chat lock and with the chat already gone from the map, so
  // CollectRestoreChats no longer finds it.
  WriteRestorePoint();
  return true;
}

// SendChatUpdate calls this with the chat lock already held, so the lock is taken twice on one
// thread.
int32_t Connection::GetActiveChatCount() const {
  std::lock_guard lock(chatLock_);
  int32_t count = 0;
  for (const auto& [id, view] : chats_)
    if (view->IsChatOpen()) ++count;
  return count;
}

// Counts in the last update, so a chat that came or went since then does not show; 0 without an
// update.
int32_t Connection::CountPendingChatsOfVisitor(const std::wstring& visitorSessionId) const {
  std::lock_guard lock(updateLock_);
  if (!lastUpdate_) return 0;
  int32_t count = 0;
  for (const auto& pending : lastUpdate_->pendingChats)
    if (pending->visitorSessionId == visitorSessionId) ++count;
  return count;
}

void Connection::ApplyDisplaySettings() {
  // The setting is copied out first, because the chat lock comes before the settings locks in the
  // lock order and must not be taken while one of them is held.
  bool show;
  {
    SettingsChat& chat = *GetAppSettings().chat;
    Telvar::SettingsCategoryLock lock(chat);
    show = chat.TIMESTAMPS != 0;
  }
  {
    std::lock_guard lock(chatLock_);
    for (const auto& [id, view] : chats_) view->ShowTimeStamps(show);
  }
  UpdateVoIPAccountFlag();
}

// Opening chats

bool Connection::OpenChat(const std::shared_ptr<ChatInfo>& chat,
                          const std::shared_ptr<const SiteVisitor>& visitor, bool join,
                          bool staffChat, bool selectTab, bool highlightTab) {
  // Under the chat lock a chat is either open in chats_, asked for in openingChats_, or neither,
  // and only the last case makes a request. An open chat just has its tab selected; the other
  // arguments are ignored then. True therefore means open or on its way, not that the window
  // exists already.
  if (!chat) return false;
  std::lock_guard lock(chatLock_);
  const auto found = chats_.find(chat->chatObjectId);
  if (found != chats_.end()) {
    if (found->second->HasTab()) found->second->SelectTab();
    return true;
  }
  // Its tab is on the way; a second one would be a duplicate.
  if (openingChats_.contains(chat->chatObjectId)) return true;

  ConnectionPtr self = weak_from_this().lock();
  IMainWindow* window = manager_ ? manager_->GetMainWindow() : nullptr;
  if (!self || !window) return false;
  auto request = std::make_unique<CreateChatTabMarshalData>();
  // A strong reference: the connection lives at least until the request is completed or dropped.
  request->connection = std::move(self);
  request->chat = chat;
  request->visitor = visitor;
  request->join = join;
  request->staffChat = staffChat;
  request->selectTab = selectTab;
  request->highlightTab = highlightTab;
  request->completion = [](std::unique_ptr<CreateChatTabMarshalData> done) {
    // Copied out first, because the record is handed over in the call itself while the connection
    // must stay alive for it.
    const ConnectionPtr connection = done ? done->connection : nullptr;
    if (connection) connection->OnCreateChatTab(std::move(done));
  };
  // Entered before the request is posted, so the completion finds the id to erase however soon it
  // comes.
  openingChats_.insert(chat->chatObjectId);
  window->PostCreateChatTab(std::move(request));
  return true;
}

// Finishes what OpenChat began by moving the chat from openingChats_ to chats_. A request that
// comes back without a view still gives up its id, so the chat can be asked for again.
void Connection::OnCreateChatTab(std::unique_ptr<CreateChatTabMarshalData> request) {
  if (!request) return;
  // The record may hold the last reference to this connection.
  const ConnectionPtr self = request->connection;
  bool opened = false;
  {
    std::lock_guard lock(chatLock_);
    const std::shared_ptr<ChatInfo> chat = request->chat;
    if (chat) openingChats_.erase(chat->chatObjectId);
    if (chat && request->chatView) {
      const ChatViewPtr& view = request->chatView;
      // The hook is set before SendRosterEvent below, so it is in place for the first event of
      // this queue.
      HookQueue(*view);
      view->SetCreateFlag(request->staffChat);
      // Starting as pending makes the server's first in-progress record a change of status, and
      // only a change makes ProcessChatUpdate call OnStatusInProgress on the view.
      chat->chatStatus = kChatStatusPending;
      const LoginInfo login = GetLoginInfo();
      view->SetOwnIdentity(login.staff.fullName, login.staff.greeting);
      view->SetChatInfo(chat);
      chats_[chat->chatObjectId] = view;
      // Opening a staff chat again, for example by accepting a new invitation, lifts the mark that
      // RemoveChat left.
      closedStaffChats_.erase(chat->chatObjectId);
      if (request->visitor) view->SetVisitorInfo(request->visitor);
      view->SendRosterEvent(request->join, chat->observing);
      QueueUpdate();
      opened = true;
    }
    request.reset();
  }
  // Written after the chat lock is released and with the chat in the map, where
  // CollectRestoreChats looks for it.
  if (opened) WriteRestorePoint();
}

// Holding the update lock makes the pending chats and their visitors come from one and the same
// update. OpenChat takes the chat lock a second time on this thread.
void Connection::AcceptAllChats() {
  std::lock_guard updateGuard(updateLock_);
  if (!lastUpdate_) return;
  std::lock_guard chatGuard(chatLock_);
  std::lock_guard pendingGuard(pendingChatsLock_);
  IVoIPDialer* phone = manager_ ? manager_->GetPhone() : nullptr;
  for (const auto& pending : lastUpdate_->pendingChats) {
    const auto visitor = lastUpdate_->FindVisitor(pending->visitorSessionId);
    OpenChat(ChatFromPending(*pending), visitor, false, false, true, false);
    // The phone knows the chat by the visitor's chatter id, as with the click-to-call alert.
    if (pending->isCall && phone)
      phone->DialForChat(pending->phoneNumber, visitor ? std::wstring(visitor->chatterId) : std::wstring(),
                         pending->chatObjectId);
  }
}

// Works on a snapshot, so the update lock is not held meanwhile. The refusals go into one queue
// per chat; one that is queued while a request is in flight waits there for a later
// SendChatUpdate.
void Connection::RejectAllChats() {
  const std::shared_ptr<const UpdateInfo> update = GetUpdateInfo();
  if (!update) return;
  std::lock_guard chatGuard(chatLock_);
  std::lock_guard pendingGuard(pendingChatsLock_);
  for (const auto& pending : update->pendingChats)
    RejectChat(pending->chatObjectId, pending->userFullName);
}

// An open chat with this staffId is brought to the front and the server is not asked. The lock is
// released before a new chat is requested.
void Connection::StartStaffChat(bool invite, int32_t staffId, const std::wstring& notes,
                                int32_t chatObjectId) {
  {
    std::lock_guard lock(chatLock_);
    for (const auto& [id, view] : chats_) {
      const std::shared_ptr<ChatInfo> info = view->GetChatInfo();
      if (info && info->staffId == staffId) {
        view->SelectTab();
        return;
      }
    }
  }
  QueueStartStaffChat(invite, staffId, notes, chatObjectId);
}

// One-shot chat events

template <typename Queue, typename Match>
ChatQueuePtr Connection::FindQueue(int32_t kind, Match match) const {
  // The cast holds because QueueOneShotEvent files each queue under its own GetKind, so callers
  // must pass a kind and a Queue type that belong together. The scan is linear within that kind,
  // and the returned reference stays valid after the lock is gone.
  std::lock_guard lock(chatUpdateLock_);
  const auto [begin, end] = outgoingQueues_.equal_range(kind);
  for (auto it = begin; it != end; ++it)
    if (match(static_cast<const Queue&>(*it->second))) return it->second;
  return nullptr;
}

ChatQueuePtr Connection::GetVisitorEventQueue(const std::wstring& visitorSessionId) const {
  return FindQueue<VisitorChatEventQueue>(kQueueVisitor, [&](const auto& queue) {
    return queue.GetVisitorSessionId() == visitorSessionId;
  });
}

ChatQueuePtr Connection::FindNonPersistentQueue(int32_t chatObjectId) const {
  return FindQueue<ChatNonPersistentEventQueue>(kQueueNonPersistentChat, [&](const auto& queue) {
    return queue.GetChatObjectId() == chatObjectId;
  });
}

bool Connection::QueueOneShotEvent(bool visitorQueue, const std::wstring& visitorSessionId,
                                   int32_t chatObjectId, const ChatEventPtr& event) {
  // Held from the search to the insertion, so two threads cannot make two queues for one target.
  // visitorQueue decides which key counts, the session id or the chat id; the other is ignored.
  // The search locks again on the same thread.
  std::lock_guard lock(chatUpdateLock_);
  ChatQueuePtr queue = visitorQueue ? GetVisitorEventQueue(visitorSessionId)
                                    : FindNonPersistentQueue(chatObjectId);
  const bool made = !queue;
  if (made) {
    if (visitorQueue) queue = std::make_shared<VisitorChatEventQueue>(visitorSessionId);
    else queue = std::make_shared<ChatNonPersistentEventQueue>(chatObjectId);
    HookQueue(*queue);
  }
  if (!event) return false;
  queue->AddOutgoingEvent(event);
  // A new queue enters the map with its event already in it. With a null event it is not entered
  // at all, since an empty queue in the map would make SendChatUpdate send a request for nothing.
  if (made) outgoingQueues_.emplace(queue->GetKind(), queue);
  return true;
}

bool Connection::EngageVisitor(const std::wstring& visitorSessionId, int32_t engageKind,
                               const std::wstring& ipAddress, const std::wstring& data,
                               bool sendNow) {
  auto event = std::make_shared<ChatEventEngageVisitor>();
  event->engageKind = engageKind;
  event->ipAddress = ipAddress;
  event->data = data;
  // The chat id is 0 because a visitor queue is found by session id alone.
  if (!QueueOneShotEvent(true, visitorSessionId, 0, event)) return false;
  // Without sendNow the event waits for the next request, so several actions can share one.
  if (sendNow) SendChatUpdate(false);
  return true;
}

// Goes into the same queue as engagements and bans of this visitor, so what waits there together
// can leave in one request.
bool Connection::AddVisitorNote(const std::wstring& visitorSessionId, const std::wstring& note,
                                const std::wstring& visitorText, bool sendNow) {
  auto event = std::make_shared<ChatEventAddNote>();
  event->noteText = note;
  event->visitorText = visitorText;
  if (!QueueOneShotEvent(true, visitorSessionId, 0, event)) return false;
  if (sendNow) SendChatUpdate(false);
  return true;
}

bool Connection::BanVisitor(const std::wstring& visitorSessionId, int32_t banKind,
                            const std::wstring& ipAddress, bool sendNow) {
  auto event = std::make_shared<ChatEventBanVisitor>();
  event->banKind = banKind;
  event->ipAddress = ipAddress;
  if (!QueueOneShotEvent(true, visitorSessionId, 0, event)) return false;
  if (sendNow) SendChatUpdate(false);
  return true;
}

bool Connection::LeaveChat(int32_t chatObjectId) {
  auto event = std::make_shared<ChatEventLeave>();
  event->chatObjectId = chatObjectId;
  if (!QueueOneShotEvent(false, {}, chatObjectId, event)) return false;
  // With a request already in flight this returns at once and the event stays queued. The result
  // true therefore means queued, not sent.
  SendChatUpdate(false);
  return true;
}

bool Connection::RejectChat(int32_t chatObjectId, const std::wstring& reason) {
  auto event = std::make_shared<ChatEventRefuse>();
  event->reason = reason;
  if (!QueueOneShotEvent(false, {}, chatObjectId, event)) return false;
  SendChatUpdate(false);
  // Asks for a fresh update as well, because the last one still lists the chat as pending.
  QueueUpdate();
  return true;
}

bool Connection::EmailChatTranscript(int32_t chatObjectId, const std::wstring& addresses,
                                     const std::wstring& subject, const std::wstring& message) {
  auto event = std::make_shared<ChatEventEmailConversation>();
  event->addresses = addresses;
  event->subject = subject;
  event->message = message;
  if (!QueueOneShotEvent(false, {}, chatObjectId, event)) return false;
  SendChatUpdate(false);
  return true;
}

void Connection::HookQueue(ChatProtocolEventQueue& queue) {
  // The reference is weak because the connection owns these queues through chats_ and
  // outgoingQueues_; a strong one would close a circle and keep the connection alive for good.
  queue.SetHook([weak = weak_from_this()](const ChatEventPtr& event, bool confirmed,
                                         const std::wstring& text) {
    if (const ConnectionPtr connection = weak.lock())
      connection->OnChatEventHook(event, confirmed, text);
  });
}

void Connection::OnChatEventHook(const ChatEventPtr& event, bool confirmed,
                                 const std::wstring& text) {
  if (!event || !manager_) return;
  // Only these types reach the manager, both when unconfirmed and when confirmed. A new type that
  // its listeners should hear of has to be added here.
  switch (event->type) {
    case kChatEventLeave:
    case kChatEventEnter:
    case kChatEventRefuse:
    case kChatEventBanVisitor:
    case kChatEventEngageVisitor:
    case kChatEventAddNote:
      break;
    default:
      return;
  }
  ConnectionPtr self = weak_from_this().lock();
  if (!self) return;
  auto hook = std::make_shared<EventChatProtocolHook>();
  hook->confirmed = confirmed;
  hook->chatEvent = event;
  hook->text = text;
  manager_->PostConnectionEvent(std::move(self), hook);
}

// The chat-events exchange

void Connection::SendChatUpdate(bool onlyWhenDue) {
  // The event marks a request in flight. Once set below it must be reset on each path that queues
  // nothing, or the test would turn away later calls; after QueueEvents it is left set.
  Platform::Event& running = EventsRunningEvent();
  std::lock_guard chatGuard(chatLock_);
  std::lock_guard updateGuard(chatUpdateLock_);
  // One request at a time; the test and the set are one step under the locks.
  if (running.IsSet()) return;
  running.Set();

  // Open chats are polled even when they have nothing to send, since the answer brings their
  // incoming events, but not while the status is offline. Waiting one-shot queues go out in either
  // case.
  const bool activeChats = GetStatus() != kStatusOffline && GetActiveChatCount() > 0;
  if (outgoingQueues_.empty() && !activeChats) {
    running.Reset();
    return;
  }
  if (activeChats) DoUpdateVisitorInfo();
  int64_t interval;
  {
    SettingsChat& chat = *GetAppSettings().chat;
    Telvar::SettingsCategoryLock lock(chat);
    interval = chat.POLLINTERVALSECONDS;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // With an interval of 5 and the last request at second 100, a throttled call at 104 queues
  // nothing and one at 105 does. A call that is not throttled goes through at once and starts the
  // interval anew. The time begins at 0, so the first request is due right away.
  if (!onlyWhenDue || now - lastChatUpdateTime_ >= interval) {
    lastChatUpdateTime_ = now;
    QueueEvents(BuildEventsXml(), BuildChatObjectIdList());
  } else {
    running.Reset();
  }
}

// Unlike the test in SendChatUpdate this looks into the queues: an open chat with nothing waiting
// is no traffic.
bool Connection::HasChatTraffic() const {
  std::lock_guard chatGuard(chatLock_);
  std::lock_guard updateGuard(chatUpdateLock_);
  for (const auto& [id, view] : chats_)
    if (view->HasConfirmations() || view->HasOutgoingEvents()) return true;
  for (const auto& [kind, queue] : outgoingQueues_)
    if (queue->HasConfirmations() || queue->HasOutgoingEvents()) return true;
  return false;
}

// Both locks are held until the document is built, so no chat or queue joins or leaves halfway. A
// chat view is an event queue itself, which lets the views go in beside the one-shot queues,
// though as a separate list.
std::wstring Connection::BuildEventsXml() const {
  std::vector<ChatQueuePtr> chatQueues, otherQueues;
  std::lock_guard chatGuard(chatLock_);
  std::lock_guard updateGuard(chatUpdateLock_);
  for (const auto& [id, view] : chats_) chatQueues.push_back(view);
  for (const auto& [kind, queue] : outgoingQueues_) otherQueues.push_back(queue);
  return BuildEventsDocument(chatQueues, otherQueues);
}

// The map keeps the ids in ascending order: open chats 12 and 7 give "7,12", and no chats give an
// empty string.
std::wstring Connection::BuildChatObjectIdList() const {
  std::lock_guard lock(chatLock_);
  std::wstring list;
  for (const auto& [id, view] : chats_) {
    if (!list.empty()) list += L',';
    list += std::to_wstring(id);
  }
  return list;
}

// Runs before the request is built. Only chats in progress are refreshed, and a visitor the server
// view does not return leaves the information the chat already has.
void Connection::DoUpdateVisitorInfo() {
  const std::shared_ptr<IServerView> serverView = GetServerView();
  if (!serverView) {
    DebugTrace(L"No server view to refresh the visitors of the chats from.\n");
    return;
  }
  std::lock_guard lock(chatLock_);
  for (const auto& [id, view] : chats_) {
    const std::shared_ptr<ChatInfo> info = view->GetChatInfo();
    if (!info || info->chatStatus != kChatStatusInProgress) continue;
    if (auto visitor = serverView->GetVisitor(info->visitorSessionId))
      view->SetVisitorInfo(std::move(visitor));
  }
}

void Connection::ProcessChatUpdate(const std::map<int32_t, std::shared_ptr<ChatInfo>>& chats,
                                   const ChatEventList& incoming,
                                   ChatConfirmationList confirmations,
                                   const RefusedChatEventList& refused) {
  // The confirmations are one shared list that shrinks on the way: each view takes its own, the
  // one-shot queues take from the rest, and what is left is logged. The status flag is carried out
  // of the block so that the restore point is written once, after the locks are released.
  bool statusChanged = false;
  {
    std::lock_guard processing(updateProcessingLock_);
    std::lock_guard chatGuard(chatLock_);
    int32_t activeVisitorChats = 0;
    const bool permission = GetLoginInfo().permission2;

    for (const auto& [id, view] : chats_) {
      const std::shared_ptr<ChatInfo> current = view->GetChatInfo();
      const int32_t oldStatus = current ? current->chatStatus : 0;
      // An ended chat is left alone: its window decides when to close. Only the late answers
      // to what it sent before it ended are still its own.
      // A structured binding is captured by an init-capture: clang 14 cannot capture it.
      const auto takeConfirmations = [&chatView = view, &confirmations] {
        // A confirmation leaves the list as soon as a view accepts it, so it is claimed once and
        // later chats see only the rest.
        std::erase_if(confirmations, [&chatView](const ChatConfirmationPtr& confirmation) {
          return chatView->ProcessConfirmation(confirmation);
        });
      };
      if (oldStatus == kChatStatusEnded) {
        takeConfirmations();
        // Skipping before OnBeginEventBatch keeps begin and end paired. Incoming and refused
        // events for an ended chat are passed over with it.
        continue;
      }

      view->OnBeginEventBatch();
      view->SetPermission(permission);
      const auto record = chats.find(id);
      // A chat missing from the answer keeps its record and status and does not count as active,
      // but its events and confirmations are still handled below.
      if (record != chats.end() && record->second) {
        const std::shared_ptr<ChatInfo>& info = record->second;
        const int32_t newStatus = info->chatStatus;
        if (newStatus == kChatStatusInProgress && !info->IsStaffChat()) ++activeVisitorChats;
        if (oldStatus != newStatus) {
          // The handlers run before SetChatInfo, so the view still holds the old record while they
          // work.
          switch (newStatus) {
            case kChatStatusInProgress: view->OnStatusInProgress(); break;
            case kChatStatusEnded: view->OnStatusEnded(); break;
            case kChatStatusTimedOut: view->OnStatusTimeout(); break;
            default: break;
          }
          statusChanged = true;
        }
        if (current) {
          // The new record replaces the old one as a whole, so these two values are carried over
          // from the window's own record or they would be lost.
          info->chatSessionId = current->chatSessionId;
          info->observing = current->observing;
        }
        view->SetChatInfo(info);
      }
      // Comes before the dispatch, so confirmations that the events of this answer may add are not
      // cleared with the old ones and stay for the next request.
      view->ClearConfirmations();
      view->DropSentEventsWithoutGuid();
      takeConfirmations();
      // Each view picks its events by chat id, in the order of the answer; an event for a chat
      // without a window matches no view.
      for (const ChatEventPtr& event : incoming)
        if (event && event->chatObjectId == id) view->DispatchIncomingEvent(event);
      for (const RefusedChatEvent& event : refused) {
        if (event.chatObjectId != id) continue;
        view->RefuseIncomingEvent(event.guid, LangFormat(L"IDS_UNREADABLE_CHAT_EVENT", event.guid));
        Log(Platform::kLogWarning,
            L"%s: the server sent chat %d an event it could not read (\"%s\"%s, event %s); it "
            L"was refused.",
            GetAccountName(), id, LogExcerpt(event.element),
            event.type.empty() ? std::wstring()
                               : L" of type \"" + LogExcerpt(event.type) + L"\"",
            LogExcerpt(event.guid));
      }
      view->OnEndEventBatch();
      // Cleared only when the batch is over, so ShowMessageAlert stays quiet for the messages a
      // new window starts with.
      view->ClearFirstBatch();
    }

    {
      SettingsChat& chat = *GetAppSettings().chat;
      Telvar::SettingsCategoryLock lock(chat);
      // With MARKBUSYVISITORS at 3, three visitor chats in progress pass true and two pass false;
      // staff chats were not counted. The settings lock is given up before UpdateAutoBusy, so that
      // call runs without it. When the option is off, the busy state is not touched.
      if (chat.MARKBUSYENABLED) {
        const bool busy = activeVisitorChats >= chat.MARKBUSYVISITORS;
        lock.Unlock();
        UpdateAutoBusy(&busy, nullptr);
      }
    }

    // The one-shot events (leave, refuse, visitor actions) have their confirmations too; only
    // what no queue claims is worth a warning.
    if (!confirmations.empty()) {
      // Taken inside the chat lock, the same order as in SendChatUpdate.
      std::lock_guard updateGuard(chatUpdateLock_);
      for (const auto& [kind, queue] : outgoingQueues_)
        std::erase_if(confirmations, [&outgoing = queue](const ChatConfirmationPtr& confirmation) {
          return outgoing->ProcessConfirmation(confirmation);
        });
      // A separate step, since erasing entries inside the loop above would invalidate its
      // iterator. A queue with no events left goes, and QueueOneShotEvent makes a new one when the
      // target needs it again.
      std::erase_if(outgoingQueues_,
                    [](const auto& entry) { return !entry.second->HasOutgoingEvents(); });
    }

    // The entry lists the unclaimed GUIDs next to the events the open chats still have waiting, so
    // the two sides can be compared.
    if (!confirmations.empty()) {
      std::wstring guids, outgoing;
      for (const ChatConfirmationPtr& confirmation : confirmations)
        guids += Platform::FormatWide(L"\n\tConfirmation: guid = %s", confirmation->guid);
      for (const auto& [id, view] : chats_) {
        outgoing += Platform::FormatWide(L"\n\tChat (ID = %d):", id);
        for (const ChatEventPtr& event : view->GetOutgoingEvents())
          outgoing += Platform::FormatWide(L"\n\t\tOutgoing Event: type = %d, guid = %s",
                                           event->type, event->guid);
      }
      Log(2, L"Chat update failed to process %d confirmation(s)!%s%s",
          static_cast<int32_t>(confirmations.size()), guids, outgoing);
    }
  }
  if (statusChanged) WriteRestorePoint();
}

void Connection::ShowMessageAlert(const ChatViewPtr& chatView, const std::wstring& senderName,
                                  const std::wstring& message) {
  // The first batch of a new window may bring messages from before it opened; they raise no
  // pop-up.
  if (!chatView || chatView->IsFirstBatch()) return;
  IMainWindow* window = manager_ ? manager_->GetMainWindow() : nullptr;
  if (!window) return;
  auto alert = std::make_unique<MessageAlertMarshalData>();
  alert->title = LangFormat(L"IDS_POPUP_MESSAGE_TITLE", GetAccountName(), senderName);
  alert->text = message;
  alert->chatView = chatView;
  // Read now, because the pop-up is only posted and the foreground window may have changed by the
  // time it is shown.
  alert->wasForeground = window->IsForegroundWindow();
  PostAlert(std::move(alert));
}

}  // namespace QN

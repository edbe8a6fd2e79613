// What a chat tab does with the chat's incoming events, the server's answers to its own events
// and the end of each batch: transcript entries, the typing notice, the roster, the tab
// highlight, the message alert and the greeting.
//
// Everything here except the roster and the highlight runs on the connection's request thread
// while the connection holds its chat lock (the confirmations also inside the queue's outgoing
// lock): it changes the transcript only through posted page calls, never waits for another
// thread and never takes the connection's update lock, which comes before the chat lock. What
// needs the last update or a window (roster, highlight, dial) is carried to the UI thread.
#include <utility>

#include "common/Log.h"
#include "common/ShownText.h"
#include "console/chat/ChatTab.h"
#include "console/shell/TabStripModel.h"
#include "console/voip/phone/VoIPPhone.h"
#include "platform/core/Text.h"
#include "platform/core/Ui.h"
#include "shared/LangManager.h"

namespace QN {

std::shared_ptr<ChatMessageView> ChatTab::Transcript() const {
  // The page exists from Create until Close; before and after, page calls would go nowhere.
  return hasTab_ ? GetMessageView() : nullptr;
}

std::shared_ptr<ChatMessageView> ChatTab::TranscriptOrRefuse() {
  std::shared_ptr<ChatMessageView> view = Transcript();
  if (!view) SetErrorText(LangString(L"IDS_CF_INTERNALERROR"));
  return view;
}

void ChatTab::PostToUi(std::function<void(ChatTab&)> work) {
  std::weak_ptr<ChatTab> weak = weak_from_this();
  if (weak.expired()) return;
  auto run = [weak = std::move(weak), work = std::move(work)] {
    if (const std::shared_ptr<ChatTab> self = weak.lock()) work(*self);
  };
  if (Platform::IUiThread* ui = Platform::Ui().uiThread) {
    ui->Post(std::move(run));
  } else {
    run();
  }
}

// In a staff chat the peer is the other staff member, once known; in a visitor chat it is the
// visitor, never another staff member who joined.
bool ChatTab::IsPeer(const CommonChatEvent& event) const {
  if (staffChatCopy_ && event.senderKind == kSenderStaff) return event.senderId == peerStaffId_;
  return event.senderKind == kSenderVisitor;
}

// ---- incoming events --------------------------------------------------------------------------

bool ChatTab::OnChatEventEnter(const std::shared_ptr<ChatEventEnter>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  if (!event->observing) view->AppendJoin(event->fullName);
  return true;
}

bool ChatTab::OnChatEventLeave(const std::shared_ptr<ChatEventLeave>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  if (!event->observing) view->AppendPart(event->fullName);
  return true;
}

bool ChatTab::OnChatEventTextMessage(const std::shared_ptr<ChatEventTextMessage>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  const int senderType = event->senderKind == kSenderStaff ? ChatMessageView::kStaffMessage
                                                           : ChatMessageView::kVisitorMessage;
  view->AppendTextMessage(event->guid, senderType, event->fullName, event->text,
                          event->timestamp);
  if (IsPeer(*event)) {
    peerTyping_ = false;
    peerWroteInBatch_ = true;
  }
  Post(kMessageFlashTab);
  // The connection raises no alert for the first batch: that is the chat's history.
  if (connection_) connection_->ShowMessageAlert(shared_from_this(), event->fullName, event->text);
  return true;
}

bool ChatTab::OnChatEventPushImage(const std::shared_ptr<ChatEventPushImage>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  view->AppendPushImage(event->guid, event->fullName, event->text, event->timestamp);
  return true;
}

bool ChatTab::OnChatEventPushURL(const std::shared_ptr<ChatEventPushURL>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  view->AppendPushURL(event->guid, event->fullName, event->text, event->timestamp);
  return true;
}

bool ChatTab::OnChatEventPushCode(const std::shared_ptr<ChatEventPushCode>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  view->AppendPushCode(event->guid, event->language, event->fullName, event->text,
                       event->timestamp);
  return true;
}

bool ChatTab::OnChatEventTyping(const std::shared_ptr<ChatEventTyping>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  // Shown at the end of the batch: a message after it in the same batch hides it again.
  if (IsPeer(*event)) peerTyping_ = event->typingState != 0;
  return true;
}

bool ChatTab::OnChatEventGlimra(const std::shared_ptr<ChatEventGlimra>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  view->AppendGlimraNotice(event->kind, event->fullName, event->data);
  return true;
}

bool ChatTab::OnChatEventFaroly(const std::shared_ptr<ChatEventFaroly>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  view->AppendFarolyNotice(event->state, event->fullName);
  return true;
}

bool ChatTab::OnChatEventCallRequest(const std::shared_ptr<ChatEventCallRequest>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  const std::wstring number = event->text;
  view->AppendInfo(LangFormat(L"IDS_CF_VOIP_PLACINGCALL", ChatMessageView::EscapeHtml(number)));
  // Whoever is in the chat must not choose what the staff member's phone calls: only a
  // telephone number is dialled.
  if (!VoIPPhone::IsChatDialableNumber(number)) {
    Log(Platform::kLogWarning, L"A chat's call request was not dialled: \"%s\" is no telephone number.",
        LogExcerpt(number));
    return true;
  }
  Log(Platform::kLogInformation, L"A chat's call request dials %s.", number);
  PostToUi([number](ChatTab& tab) {
    if (!tab.host_.dial || !tab.host_.dial(number))
      Log(Platform::kLogWarning, L"The phone placed no call for a chat's call request.");
  });
  return true;
}

bool ChatTab::OnChatEventWarning(const std::shared_ptr<ChatEventWarning>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  view->AppendWarning(ChatMessageView::EscapeHtml(event->message));
  return true;
}

bool ChatTab::OnChatEventSystemMessage(const std::shared_ptr<ChatEventSystemMessage>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  view->AppendSystemMessage(event->message);  // the entry escapes it
  return true;
}

bool ChatTab::OnChatEventRoster(const std::shared_ptr<ChatEventRosterBase>& event) {
  const std::shared_ptr<ChatMessageView> view = TranscriptOrRefuse();
  if (!view) return false;
  pendingRoster_.push_back({event->senderId, event->visitorSessionId,
                            event->senderKind == kSenderStaff, event->observing != 0});
  return true;
}

// ---- the end of a batch -----------------------------------------------------------------------

void ChatTab::OnEndEventBatch() {
  // Every chat element lists all participants, so a batch without roster events empties the
  // roster. The callbacks read the last update, which only the UI thread may wait for.
  PostToUi([roster = std::exchange(pendingRoster_, {})](ChatTab& tab) mutable {
    tab.rosterSync_.Synchronise(std::move(roster));
  });

  const std::shared_ptr<ChatMessageView> view = Transcript();
  if (!view) return;
  if (IsFirstBatch()) {
    staffChatCopy_ = IsStaffChat();
    std::wstring peerName;
    const std::shared_ptr<ChatInfo> info = GetChatInfo();
    if (staffChatCopy_ && info) {
      peerName = info->staffName;
      peerStaffId_ = info->staffId;
    } else if (const std::shared_ptr<const SiteVisitor> visitor = GetVisitor()) {
      peerName = std::wstring(visitor->chatterId);
    }
    // The page sets the notice as text, so the name goes in as it is.
    view->SetTypingNotificationText(
        LangFormat(L"IDS_CF_TYPINGNOTIFICATION", BoundedText(peerName)));
  }
  view->ShowTypingNotification(peerTyping_ && !peerWroteInBatch_);
  peerWroteInBatch_ = false;
}

// ---- the roster (UI thread) -------------------------------------------------------------------

void ChatTab::OnRosterEntryAdded(const RosterParticipant& participant) {
  const std::shared_ptr<ChatMessageView> view = Transcript();
  const std::shared_ptr<const UpdateInfo> update =
      connection_ ? connection_->GetUpdateInfo() : nullptr;
  if (!view || !update) return;
  if (participant.staff) {
    const std::shared_ptr<const UpdateStaffMember> member =
        update->FindStaffMember(participant.id);
    if (!member) return;
    // Other observers stay out of sight; the staff member of this console does not.
    if (participant.observing && member != update->ownStaffMember) return;
    view->AddStaffRosterEntry(member, connection_->GetAvatarCache().GetAvatarPath(member->staffId));
  } else if (const auto visitor = update->FindVisitor(participant.visitorSessionId)) {
    view->AddVisitorRosterEntry(visitor);
  }
}

void ChatTab::OnRosterEntryRemoved(const RosterParticipant& participant) {
  const std::shared_ptr<ChatMessageView> view = Transcript();
  const std::shared_ptr<const UpdateInfo> update =
      connection_ ? connection_->GetUpdateInfo() : nullptr;
  if (!view || !update) return;
  if (participant.staff) {
    if (const auto member = update->FindStaffMember(participant.id))
      view->RemoveStaffRosterEntry(member);
  } else if (const auto visitor = update->FindVisitor(participant.visitorSessionId)) {
    view->RemoveVisitorRosterEntry(visitor);
  }
}

void ChatTab::OnRefreshRoster() {
  const std::shared_ptr<ChatMessageView> view = Transcript();
  const std::shared_ptr<const UpdateInfo> update =
      connection_ ? connection_->GetUpdateInfo() : nullptr;
  if (!view || !update) return;
  // The transcript changes only the entries it lists.
  for (const auto& visitor : update->visitors) view->UpdateVisitorRosterEntry(visitor);
  AvatarCache& avatars = connection_->GetAvatarCache();
  for (const auto& group : update->staffGroups)
    for (const auto& member : group->members)
      view->UpdateStaffRosterEntry(member, avatars.GetAvatarPath(member->staffId));
  if (const auto& own = update->ownStaffMember)
    view->UpdateStaffRosterEntry(own, avatars.GetAvatarPath(own->staffId));
}

void ChatTab::OnFlashTab() {
  if (TabItem* item = GetTabItem())
    if (TabStripModel* strip = item->GetStrip()) strip->HighlightTab(item, true);
}

// ---- the server's answers to the tab's own events ---------------------------------------------

void ChatTab::OnEventConfirmed(const ChatEventPtr& event) {
  if (event) {
    switch (event->type) {
      case kChatEventTextMessage:
      case kChatEventPushImage:
      case kChatEventPushURL:
      case kChatEventPushCode:
        if (const auto view = Transcript()) view->SetMessagePending(event->guid, false);
        break;
      case kChatEventEnter: OnChatEntered(); break;
      default: break;
    }
  }
  ChatView::OnEventConfirmed(event);
}

void ChatTab::OnEventRejected(const ChatEventPtr& event, const std::wstring& reason) {
  const std::shared_ptr<ChatMessageView> view = Transcript();
  if (!view) return;
  if (event)
    view->AppendWarning(LangFormat(L"IDS_CF_FAILEDOUTGOING_WARNING", event->type,
                                   ChatMessageView::EscapeHtml(reason)));
  ChatView::OnEventRejected(event, reason);
}

void ChatTab::OnChatEntered() {
  const std::shared_ptr<ChatMessageView> view = Transcript();
  if (!view) return;
  if (IsStaffChat()) {
    view->AppendInfo(LangString(L"IDS_CF_NOWCHATTING_STAFF"));
    return;
  }
  if (const std::shared_ptr<ChatInfo> info = GetChatInfo()) {
    const std::wstring subject = info->subject.empty()
                                     ? LangString(L"IDS_CF_NOSUBJECT")
                                     : ChatMessageView::EscapeHtml(info->subject);
    // Each name and value is escaped before it enters the markup around it.
    std::wstring variables;
    if (const std::shared_ptr<const SiteVisitor> visitor = GetVisitor())
      for (const auto& [name, value] : visitor->variables)
        variables += Platform::FormatWide(L"<br><b>%s:</b> %s", ChatMessageView::EscapeHtml(name),
                                          ChatMessageView::EscapeHtml(value));
    view->AppendInfo(LangFormat(L"IDS_CF_NOWCHATTING", ChatMessageView::EscapeName(info->userFullName),
                                ChatMessageView::EscapeName(info->userEmail),
                                ChatMessageView::EscapeHtml(info->departmentTitle), subject,
                                variables));
  }
  const std::wstring greeting = GetGreeting();
  if (greeting.empty()) return;
  // Queued, not sent at once: the confirmation that got here is still being handled, and the
  // next request carries the greeting.
  auto message = std::make_shared<ChatEventTextMessage>();
  message->text = greeting;
  message->senderKind = kSenderStaff;
  QueueOutgoingEvent(message, false);
  view->AppendOwnPendingMessage(kChatMessageText, message->guid, 0, GetOwnName(), greeting);
}

}  // namespace QN

// The staff member's side of a chat tab: what the input sends and the main window's chat
// commands. Messages, pushes and typing wait in the chat's queue for the next chat-events
// request; a transfer and a call request ask for one at once. UI thread.
#include "common/Log.h"
#include "console/chat/ChatTab.h"
#include "platform/core/Format.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr int32_t kWebPageNewTicket = 7;

std::shared_ptr<ChatEventMessage> MakeMessageEvent(int32_t messageType) {
  switch (messageType) {
    case kChatMessageText: return std::make_shared<ChatEventTextMessage>();
    case kChatMessagePushImage: return std::make_shared<ChatEventPushImage>();
    case kChatMessagePushURL: return std::make_shared<ChatEventPushURL>();
    case kChatMessagePushCode: return std::make_shared<ChatEventPushCode>();
    default: return nullptr;
  }
}

}  // namespace

void ChatTab::SetTyping(bool typing) {
  auto event = std::make_shared<ChatEventTyping>();
  event->typingState = typing ? 1 : 0;
  QueueOutgoingEvent(event, false);
}

void ChatTab::SendChatMessage(const std::wstring& text, int32_t messageType,
                              const std::wstring& languageName) {
  const std::shared_ptr<ChatEventMessage> event = MakeMessageEvent(messageType);
  if (!event) {
    DebugTrace(L"Invalid message type\n");
    return;
  }
  int32_t language = 0;
  if (messageType == kChatMessagePushCode) {
    event->SetUserData(languageName);
    language = static_cast<ChatEventPushCode&>(*event).language;
  }
  // Shown at once, marked as waiting until the server confirms the event's GUID.
  if (const auto view = GetMessageView())
    view->AppendOwnPendingMessage(messageType, event->guid, language, GetOwnName(), text);
  event->senderKind = kSenderStaff;
  event->text = text;
  QueueOutgoingEvent(event, false);
}

void ChatTab::ShowWarning(const std::wstring& html) {
  if (const auto view = GetMessageView()) view->AppendWarning(html);
}

void ChatTab::OnPrint() {
  if (const auto view = GetMessageView()) view->Print();
}

void ChatTab::SaveTranscript() {
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  if (const auto view = GetMessageView())
    view->SaveAs(info ? info->userFullName : std::wstring());
}

void ChatTab::OnToggleRoster() {
  const auto view = GetMessageView();
  if (view && view->Widget()) view->ShowRoster(!view->IsRosterShown());
}

bool ChatTab::IsRosterShown() const {
  const auto view = GetMessageView();
  return view && view->Widget() && view->IsRosterShown();
}

void ChatTab::RequestCall() {
  QueueOutgoingEvent(std::make_shared<ChatEventCallRequest>(), true);
  if (const auto view = GetMessageView())
    view->AppendInfo(LangString(L"IDS_CF_VOIP_CALLREQUESTED"));
}

void ChatTab::TransferChat(int32_t targetId, int32_t targetKind) {
  auto event = std::make_shared<ChatEventTransfer>();
  event->targetKind = targetKind;
  event->targetId = targetId;
  QueueOutgoingEvent(event, true);
}

void ChatTab::CreateTicketFromChat() {
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  if (!host_.linkOpener || !connection_ || !info) return;
  std::wstring url, post;
  connection_->GetWebPageRequest(kWebPageNewTicket, url, post);
  if (url.empty()) return;
  // The form data holds the session id: it goes to the browser host's input, never its
  // command line.
  host_.linkOpener->OpenLink(Platform::FormatWide(L"%s/%d", url, info->chatObjectId), post, true);
}

}  // namespace QN

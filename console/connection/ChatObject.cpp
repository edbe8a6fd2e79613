/*
 * Routes a received event to the virtual handler for its type and answers it with the handler's
 * verdict. An event passes from DispatchIncomingEvent through HandleEvent and CallHandler to the
 * derived class, and the returned bool goes into the confirmation. In the other direction, the
 * staff member's entry is queued as an outgoing event. The chat record is shared between threads
 * as a pointer that is swapped under a lock.
 */
#include "console/connection/ChatObject.h"

#include <utility>

#include "shared/LangManager.h"

namespace QN {
namespace {

std::wstring InvalidEventTypeText(const std::wstring& guid) {
  return LangFormat(L"IDS_INVALID_CHAT_EVENT_TYPE", guid);
}

template <typename Event, typename Handler>
bool CallHandler(ChatObject& chat, Handler handler, const ChatEventPtr& event) {
  // The type number chose the handler, and the cast checks that the object really has the matching
  // class. A mismatch becomes a refusal with a reason instead of a handler working on the wrong
  // kind of object.
  auto typed = std::dynamic_pointer_cast<Event>(event);
  if (!typed) {
    chat.SetErrorText(InvalidEventTypeText(event->guid));
    return false;
  }
  return (chat.*handler)(typed);
}

}  // namespace

std::wstring ChatObject::WriteXmlOpenTag() const {
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  // Before a record is set, the tag is written with chat id 0.
  return WriteChatOpenTag(info ? info->chatObjectId : 0);
}

void ChatObject::SendRosterEvent(bool joined, bool observing) {
  ChatEventPtr event;
  // `observing` counts only together with `joined`: (true, true) queues an observe, (true, false)
  // a join, and (false, true) still an enter.
  if (joined && observing) {
    event = std::make_shared<ChatEventObserve>();
  } else if (joined) {
    event = std::make_shared<ChatEventJoin>();
  } else {
    const std::shared_ptr<ChatInfo> info = GetChatInfo();
    event = std::make_shared<ChatEventEnter>(info ? info->chatObjectId : 0);
  }
  AddOutgoingEvent(event);
}

std::shared_ptr<ChatInfo> ChatObject::GetChatInfo() const {
  // The lock covers just the pointer copy. The caller's copy keeps its record alive even if
  // SetChatInfo replaces it a moment later, so fetch it once and use that copy throughout.
  std::lock_guard<std::mutex> guard(lock_);
  return chatInfo_;
}

void ChatObject::SetChatInfo(std::shared_ptr<ChatInfo> info) {
  std::lock_guard<std::mutex> guard(lock_);
  chatInfo_ = std::move(info);
}

bool ChatObject::HandleEvent(const ChatEventPtr& event) {
  // Reads the event without a null check; DispatchIncomingEvent has filtered empty pointers out. A
  // new event type needs a case here, or it is refused by the default branch.
  switch (event->type) {
    case kChatEventEnter:
      return CallHandler<ChatEventEnter>(*this, &ChatObject::OnChatEventEnter, event);
    case kChatEventLeave:
      return CallHandler<ChatEventLeave>(*this, &ChatObject::OnChatEventLeave, event);
    case kChatEventTextMessage:
      return CallHandler<ChatEventTextMessage>(*this, &ChatObject::OnChatEventTextMessage, event);
    case kChatEventPushImage:
      return CallHandler<ChatEventPushImage>(*this, &ChatObject::OnChatEventPushImage, event);
    case kChatEventPushURL:
      return CallHandler<ChatEventPushURL>(*this, &ChatObject::OnChatEventPushURL, event);
    case kChatEventPushCode:
      return CallHandler<ChatEventPushCode>(*this, &ChatObject::OnChatEventPushCode, event);
    case kChatEventTyping:
      return CallHandler<ChatEventTyping>(*this, &ChatObject::OnChatEventTyping, event);
    case kChatEventGlimra:
      return CallHandler<ChatEventGlimra>(*this, &ChatObject::OnChatEventGlimra, event);
    case kChatEventFaroly:
      return CallHandler<ChatEventFaroly>(*this, &ChatObject::OnChatEventFaroly, event);
    case kChatEventCallRequest:
      return CallHandler<ChatEventCallRequest>(*this, &ChatObject::OnChatEventCallRequest, event);
    case kChatEventWarning:
      return CallHandler<ChatEventWarning>(*this, &ChatObject::OnChatEventWarning, event);
    case kChatEventSystemMessage:
      return CallHandler<ChatEventSystemMessage>(*this, &ChatObject::OnChatEventSystemMessage,
                                                 event);
    case kChatEventRoster:
      return CallHandler<ChatEventRosterBase>(*this, &ChatObject::OnChatEventRoster, event);
    default:
      // Includes an incoming observe: the chat takes no such event, and says so.
      SetErrorText(InvalidEventTypeText(event->guid));
      return false;
  }
}

void ChatObject::DispatchIncomingEvent(const ChatEventPtr& event) {
  if (!event) return;
  // The handler runs first, as the argument, so its verdict and any error text it set are ready
  // when the confirmation is made.
  ConfirmIncomingEvent(event, HandleEvent(event));
}

}  // namespace QN

// The protocol side of one open chat: its event queue, its description and the handlers
// through which the chat's incoming events reach the chat window.
#pragma once

#include <memory>
#include <mutex>

#include "console/connection/ChatInfo.h"
#include "console/connection/ChatProtocolEventQueue.h"
#include "console/connection/ChatProtocolEvents.h"
#include "console/connection/IChatInputEventHandler.h"
#include "console/connection/IChatStatusChangeHandler.h"

namespace QN {

class ChatObject : public ChatProtocolEventQueue,
                   public IChatInputEventHandler,
                   public IChatStatusChangeHandler {
 public:
  ChatObject() : ChatProtocolEventQueue(kQueueChatObject) {}

  std::wstring WriteXmlOpenTag() const override;
  std::wstring WriteXmlCloseTag() const override { return L"</chat>"; }

  // Called by the connection before and after it hands the chat the events of one answer.
  virtual void OnBeginEventBatch() {}
  virtual void OnEndEventBatch() {}
  // Queues the staff member's entry into the chat: observe, join, or enter.
  virtual void SendRosterEvent(bool joined, bool observing);

  // Handlers of received events; true accepts the event. A handler that refuses one sets the
  // queue's error text first, which becomes the refusal's reason.
  virtual bool OnChatEventEnter(const std::shared_ptr<ChatEventEnter>& event) = 0;
  virtual bool OnChatEventLeave(const std::shared_ptr<ChatEventLeave>& event) = 0;
  virtual bool OnChatEventTextMessage(const std::shared_ptr<ChatEventTextMessage>& event) = 0;
  virtual bool OnChatEventPushImage(const std::shared_ptr<ChatEventPushImage>& event) = 0;
  virtual bool OnChatEventPushURL(const std::shared_ptr<ChatEventPushURL>& event) = 0;
  virtual bool OnChatEventPushCode(const std::shared_ptr<ChatEventPushCode>& event) = 0;
  virtual bool OnChatEventTyping(const std::shared_ptr<ChatEventTyping>& event) = 0;
  virtual bool OnChatEventGlimra(const std::shared_ptr<ChatEventGlimra>& event) = 0;
  virtual bool OnChatEventFaroly(const std::shared_ptr<ChatEventFaroly>& event) = 0;
  virtual bool OnChatEventCallRequest(const std::shared_ptr<ChatEventCallRequest>& event) = 0;
  virtual bool OnChatEventWarning(const std::shared_ptr<ChatEventWarning>& event) = 0;
  virtual bool OnChatEventSystemMessage(const std::shared_ptr<ChatEventSystemMessage>& event) = 0;
  virtual bool OnChatEventRoster(const std::shared_ptr<ChatEventRosterBase>& event) = 0;

  std::shared_ptr<ChatInfo> GetChatInfo() const;
  void SetChatInfo(std::shared_ptr<ChatInfo> info);

  // Hands one received event to its handler and answers it with a confirmation (or a refusal
  // for a kind the chat does not take), so the server hears back about every event it sent.
  void DispatchIncomingEvent(const ChatEventPtr& event);

 private:
  bool HandleEvent(const ChatEventPtr& event);

  mutable std::mutex lock_;  // guards chatInfo_ only; nothing is called while it is held
  std::shared_ptr<ChatInfo> chatInfo_;
};

}  // namespace QN

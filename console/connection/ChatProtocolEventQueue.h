// Queues of chat events: outgoing events wait here until the server confirms or refuses them
// by GUID, and the console's confirmations of received events wait for the next request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/connection/ChatProtocolEvents.h"
#include "platform/core/CriticalSection.h"

namespace QN {

// Queue locks are re-entrant: the confirmation hook runs inside the outgoing lock and may
// queue new events on the same thread.
using ChatQueueLock = Platform::CriticalSection;

inline constexpr int32_t kQueueChatObject = 1;
inline constexpr int32_t kQueueVisitor = 2;
inline constexpr int32_t kQueueNonPersistentChat = 3;

class ChatProtocolEventQueue {
 public:
  // (outgoing event, confirmed, the server's reason when refused)
  using Hook = std::function<void(const ChatEventPtr&, bool, const std::wstring&)>;

  explicit ChatProtocolEventQueue(int32_t kind) : kind_(kind) {}
  virtual ~ChatProtocolEventQueue() = default;
  ChatProtocolEventQueue(const ChatProtocolEventQueue&) = delete;
  ChatProtocolEventQueue& operator=(const ChatProtocolEventQueue&) = delete;

  // Answers a received event: a confirmation with its GUID, carrying the error text when the
  // event was refused.
  virtual void ConfirmIncomingEvent(const ChatEventPtr& event, bool accepted);
  // Refuses a received event that could not be read into one, by its GUID.
  void RefuseIncomingEvent(const std::wstring& guid, const std::wstring& reason);
  // Matches the server's confirmation with an outgoing event, reports it and removes it; false
  // when no outgoing event has its GUID.
  virtual bool ProcessConfirmation(const ChatConfirmationPtr& confirmation);
  virtual void AddOutgoingEvent(const ChatEventPtr& event);
  virtual std::wstring WriteXmlOpenTag() const = 0;
  virtual std::wstring WriteXmlCloseTag() const = 0;
  // Run inside the outgoing lock on the thread that processes the answer; they must not wait
  // for another thread that needs this queue.
  virtual void OnEventConfirmed(const ChatEventPtr& event);
  virtual void OnEventRejected(const ChatEventPtr& event, const std::wstring& reason);

  int32_t GetKind() const { return kind_; }
  void SetErrorText(const std::wstring& text);
  std::wstring GetErrorText() const;
  void SetHook(Hook hook);

  bool HasOutgoingEvents() const;
  bool HasConfirmations() const;
  // Each element followed by a line break; empty for an empty list. The outgoing events that
  // carry no GUID are remembered as sent with it.
  std::wstring SerializeOutgoing() const;
  // The answer to the request that carried the last serialised events has arrived: the events
  // among them that carry no GUID leave the queue, as no confirmation will ever take them out.
  void DropSentEventsWithoutGuid();
  std::wstring SerializeConfirmations() const;
  // The waiting events go unsent (the chat ended). Those already sent may still be answered:
  // such a late confirmation is taken without a word.
  void ClearOutgoingEvents();
  void ClearConfirmations();
  ChatEventList GetOutgoingEvents() const;

 private:
  const int32_t kind_;
  mutable ChatQueueLock confirmationsLock_;
  ChatConfirmationList confirmations_;
  std::wstring errorText_;  // guarded by confirmationsLock_
  mutable ChatQueueLock outgoingLock_;
  ChatEventList outgoing_;
  mutable ChatEventList sentWithoutGuid_;  // guarded by outgoingLock_
  std::set<std::wstring> cleared_;         // GUIDs of events cleared unconfirmed; outgoingLock_
  Hook hook_;  // guarded by outgoingLock_
};

using ChatQueuePtr = std::shared_ptr<ChatProtocolEventQueue>;

// Events addressed to a visitor outside any chat (invitation, ban, note).
class VisitorChatEventQueue : public ChatProtocolEventQueue {
 public:
  explicit VisitorChatEventQueue(std::wstring visitorSessionId)
      : ChatProtocolEventQueue(kQueueVisitor), visitorSessionId_(std::move(visitorSessionId)) {}

  // A visitor queue receives no events, so it never confirms one.
  void ConfirmIncomingEvent(const ChatEventPtr&, bool) override {}
  std::wstring WriteXmlOpenTag() const override;
  std::wstring WriteXmlCloseTag() const override { return L"</visitor>"; }
  const std::wstring& GetVisitorSessionId() const { return visitorSessionId_; }

 private:
  const std::wstring visitorSessionId_;
};

// Events of a chat whose window is not open (leave, refuse, e-mail transcript).
class ChatNonPersistentEventQueue : public ChatProtocolEventQueue {
 public:
  explicit ChatNonPersistentEventQueue(int32_t chatObjectId)
      : ChatProtocolEventQueue(kQueueNonPersistentChat), chatObjectId_(chatObjectId) {}

  std::wstring WriteXmlOpenTag() const override;
  std::wstring WriteXmlCloseTag() const override { return L"</chat>"; }
  int32_t GetChatObjectId() const { return chatObjectId_; }

 private:
  const int32_t chatObjectId_;
};

// The open tag of a chat's block of events.
std::wstring WriteChatOpenTag(int32_t chatObjectId);

// The "events" document of one "/LiveChat/Events" request: first the confirmations of the open
// chats, then each open chat's outgoing events in its tags, then those of the other queues.
// `chatQueues` are the open chats in the order of the connection's chat map.
std::wstring BuildEventsDocument(const std::vector<ChatQueuePtr>& chatQueues,
                                 const std::vector<ChatQueuePtr>& otherQueues);

}  // namespace QN

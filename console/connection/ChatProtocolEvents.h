// The chat protocol events: typed records with a GUID that carry all chat traffic between the
// console and a helpdesk server, each able to write its own XML element.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QN {

// Event type numbers.
enum ChatEventType : int32_t {
  kChatEventTextMessage = 1,
  kChatEventPushImage = 2,
  kChatEventPushURL = 3,
  kChatEventPushCode = 4,
  kChatEventEmailConversation = 5,
  kChatEventLeave = 6,
  kChatEventEnter = 7,
  kChatEventRefuse = 8,
  kChatEventJoin = 9,
  kChatEventObserve = 10,
  kChatEventTyping = 11,
  kChatEventGlimra = 12,
  kChatEventFaroly = 13,
  kChatEventCallRequest = 14,
  kChatEventWarning = 15,
  kChatEventSystemMessage = 16,
  kChatEventTransfer = 17,
  kChatEventRoster = 18,
  kChatEventBanVisitor = 19,
  kChatEventEngageVisitor = 20,
  kChatEventAddNote = 21,
  kChatEventConfirmation = 22,
};

// Sender kinds of events that have a sender.
inline constexpr int32_t kSenderVisitor = 1;
inline constexpr int32_t kSenderStaff = 2;

// Events are made on the heap, held by shared pointer from the start and not changed once
// queued or handed on; several threads read them.
class BasicChatProtocolEvent {
 public:
  virtual ~BasicChatProtocolEvent() = default;
  BasicChatProtocolEvent(const BasicChatProtocolEvent&) = delete;
  BasicChatProtocolEvent& operator=(const BasicChatProtocolEvent&) = delete;

  // The event's element in the "/LiveChat/Events" request; empty for the kinds only received.
  virtual std::wstring ToXml() const = 0;
  // False for a kind whose element carries no GUID: the server can never confirm it.
  virtual bool CarriesGuid() const { return true; }

  int32_t chatObjectId = 0;  // the chat an incoming event arrived in; 0 until then
  std::wstring guid;         // a new GUID; an incoming event takes the server's
  const int32_t type;

 protected:
  explicit BasicChatProtocolEvent(int32_t eventType);
};

using ChatEventPtr = std::shared_ptr<BasicChatProtocolEvent>;
using ChatEventList = std::vector<ChatEventPtr>;

class CommonChatEvent : public BasicChatProtocolEvent {
 public:
  int32_t senderKind = 0;  // kSenderVisitor or kSenderStaff
  std::wstring fullName;
  std::wstring visitorSessionId;
  int32_t senderId = 0;  // staff id for staff, user id for a visitor

 protected:
  using BasicChatProtocolEvent::BasicChatProtocolEvent;
};

// Base of the four message kinds (text, image, URL, code).
class ChatEventMessage : public CommonChatEvent {
 public:
  std::wstring ToXml() const override;
  // The language name of a code event; the other kinds keep nothing.
  virtual void SetUserData(const std::wstring& data);
  virtual std::wstring GetUserData() const;
  virtual std::wstring GetTypeName() const = 0;

  std::wstring text;  // the message, the URL, the image URL or the code
  bool base64 = true;
  int64_t timestamp;  // seconds since 1970, the moment of construction

 protected:
  explicit ChatEventMessage(int32_t eventType);
};

class ChatEventTextMessage : public ChatEventMessage {
 public:
  ChatEventTextMessage() : ChatEventMessage(kChatEventTextMessage) {}
  std::wstring GetTypeName() const override { return L"text"; }
};

class ChatEventPushImage : public ChatEventMessage {
 public:
  ChatEventPushImage() : ChatEventMessage(kChatEventPushImage) {}
  std::wstring GetTypeName() const override { return L"image"; }
};

class ChatEventPushURL : public ChatEventMessage {
 public:
  ChatEventPushURL() : ChatEventMessage(kChatEventPushURL) {}
  std::wstring GetTypeName() const override { return L"url"; }
};

class ChatEventPushCode : public ChatEventMessage {
 public:
  ChatEventPushCode() : ChatEventMessage(kChatEventPushCode) {}
  std::wstring GetTypeName() const override { return L"code"; }
  void SetUserData(const std::wstring& data) override;
  std::wstring GetUserData() const override;

  int32_t language = 0;  // code language number; 0 when unknown
};

class ChatEventEmailConversation : public BasicChatProtocolEvent {
 public:
  ChatEventEmailConversation() : BasicChatProtocolEvent(kChatEventEmailConversation) {}
  std::wstring ToXml() const override;

  std::wstring addresses;
  std::wstring subject;
  std::wstring message;
};

// A roster entry (type 18) and the base of the chat actions (types 6 to 10).
class ChatEventRosterBase : public CommonChatEvent {
 public:
  ChatEventRosterBase() : CommonChatEvent(kChatEventRoster) {}
  std::wstring ToXml() const override;
  virtual std::wstring GetActionName() const { return L"Invalid"; }

  int32_t observing = 0;  // 1 for an observer; set only on incoming roster entries

 protected:
  explicit ChatEventRosterBase(int32_t eventType) : CommonChatEvent(eventType) {}
};

class ChatEventLeave : public ChatEventRosterBase {
 public:
  ChatEventLeave() : ChatEventRosterBase(kChatEventLeave) {}
  std::wstring GetActionName() const override { return L"leave"; }
};

class ChatEventEnter : public ChatEventRosterBase {
 public:
  explicit ChatEventEnter(int32_t chatToEnter)
      : ChatEventRosterBase(kChatEventEnter), enteredChatObjectId(chatToEnter) {}
  std::wstring GetActionName() const override { return L"enter"; }

  int32_t enteredChatObjectId;  // the chat being entered; 0 for an incoming enter
};

class ChatEventRefuse : public ChatEventRosterBase {
 public:
  ChatEventRefuse() : ChatEventRosterBase(kChatEventRefuse) {}
  std::wstring GetActionName() const override { return L"refuse"; }

  std::wstring reason;  // kept for the console's own report; not sent
};

class ChatEventJoin : public ChatEventRosterBase {
 public:
  ChatEventJoin() : ChatEventRosterBase(kChatEventJoin) {}
  std::wstring GetActionName() const override { return L"join"; }
};

class ChatEventObserve : public ChatEventRosterBase {
 public:
  ChatEventObserve() : ChatEventRosterBase(kChatEventObserve) {}
  std::wstring GetActionName() const override { return L"observe"; }
};

class ChatEventTyping : public CommonChatEvent {
 public:
  ChatEventTyping() : CommonChatEvent(kChatEventTyping) {}
  std::wstring ToXml() const override;

  int32_t typingState = 0;  // 1 typing, 0 stopped
};

// Screen-view sharing notice.
class ChatEventGlimra : public CommonChatEvent {
 public:
  ChatEventGlimra() : CommonChatEvent(kChatEventGlimra) {}
  std::wstring ToXml() const override;

  int32_t kind = 0;  // 1 startup, 2 connect, 3 shutdown
  std::wstring data;
};

// Remote-support session notice.
class ChatEventFaroly : public CommonChatEvent {
 public:
  ChatEventFaroly() : CommonChatEvent(kChatEventFaroly) {}
  std::wstring ToXml() const override;

  int32_t state = 0;  // 1 startup, 2 dispatched, 3 launched
  std::wstring configurationId;
  std::wstring customerJid;
  std::wstring staffJid;
};

class ChatEventCallRequest : public CommonChatEvent {
 public:
  ChatEventCallRequest() : CommonChatEvent(kChatEventCallRequest) {}
  std::wstring ToXml() const override;
  bool CarriesGuid() const override { return false; }

  std::wstring text;  // carried but not used
};

class ChatEventWarning : public BasicChatProtocolEvent {
 public:
  ChatEventWarning() : BasicChatProtocolEvent(kChatEventWarning) {}
  std::wstring ToXml() const override { return {}; }

  int32_t kind = 0;  // 1 no response
  std::wstring message;
};

class ChatEventSystemMessage : public BasicChatProtocolEvent {
 public:
  ChatEventSystemMessage() : BasicChatProtocolEvent(kChatEventSystemMessage) {}
  std::wstring ToXml() const override { return {}; }

  int32_t kind = 0;  // 1 transfer
  std::wstring message;
};

class ChatEventTransfer : public BasicChatProtocolEvent {
 public:
  ChatEventTransfer() : BasicChatProtocolEvent(kChatEventTransfer) {}
  std::wstring ToXml() const override;

  int32_t targetKind = 0;  // 1 staff, 2 staff group, 3 department, 4 skill, 5 reject
  int32_t targetId = 0;
  std::wstring text;
};

class ChatEventBanVisitor : public BasicChatProtocolEvent {
 public:
  ChatEventBanVisitor() : BasicChatProtocolEvent(kChatEventBanVisitor) {}
  std::wstring ToXml() const override;

  std::wstring ipAddress;  // kept for the console's own report; not sent
  int32_t banKind = 0;     // 1 ip, 2 class C, 3 class B, 4 class A
};

// An invitation to chat.
class ChatEventEngageVisitor : public BasicChatProtocolEvent {
 public:
  ChatEventEngageVisitor() : BasicChatProtocolEvent(kChatEventEngageVisitor) {}
  std::wstring ToXml() const override;

  std::wstring data;
  std::wstring ipAddress;  // kept for the console's own report; not sent
  int32_t engageKind = 0;  // 1 inline, 2 alert, 3 call through the hosted phone service
};

class ChatEventAddNote : public BasicChatProtocolEvent {
 public:
  ChatEventAddNote() : BasicChatProtocolEvent(kChatEventAddNote) {}
  std::wstring ToXml() const override;

  std::wstring visitorText;  // kept for the console's own report; not sent
  std::wstring noteText;
};

class ChatEventConfirmation : public BasicChatProtocolEvent {
 public:
  ChatEventConfirmation() : BasicChatProtocolEvent(kChatEventConfirmation) {}
  std::wstring ToXml() const override;

  bool accepted = false;
  std::wstring text;  // the reason of a refusal
};

using ChatConfirmationPtr = std::shared_ptr<ChatEventConfirmation>;
using ChatConfirmationList = std::vector<ChatConfirmationPtr>;

// A server event with a GUID that the console could not take (a kind it does not know, no
// sender, a damaged body, or a child standing out of its group's order). It is refused by its
// GUID: unconfirmed, the server would send it again with every answer.
struct RefusedChatEvent {
  int32_t chatObjectId = 0;
  std::wstring guid;
  std::wstring element;
  std::wstring type;  // its "type" attribute, when it has one
};
using RefusedChatEventList = std::vector<RefusedChatEvent>;

// An attribute value with the characters that would break its markup replaced.
std::wstring EscapeEventAttribute(std::wstring_view text);

// A new GUID text in the protocol's form: upper-case hexadecimal with dashes, no braces.
std::wstring NewChatEventGuid();

// The events of `events` that belong to the chat `chatObjectId`, in their order.
ChatEventList SelectEventsOfChat(const ChatEventList& events, int32_t chatObjectId);

}  // namespace QN

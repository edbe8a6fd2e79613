/*
 * Turns the XML of an events answer into confirmations, chat records and typed events.
 * ReadEventsAnswer drives the work: it moves the cursor, picks a reader from a table by tag name
 * and stamps the chat's id on what the reader returns. The readers get a const document and look
 * only at the element just entered; an empty pointer from them means refusal. Refused children are
 * collected separately when they carry a GUID. The cursor is shared state, so the order of
 * searches, resets, enters and leaves decides which children are found.
 */
#include "console/connection/ChatEventReader.h"

#include <array>
#include <initializer_list>
#include <set>
#include <utility>

#include "common/TextForms.h"
#include "common/XmlHelpers.h"
#include "platform/core/Numbers.h"
#include "platform/core/Text.h"
#include "shared/XmlDocument.h"

namespace QN {
namespace {

// The cast keeps the low 32 bits, so a parsed 4294967295 comes out as -1. Code that compares these
// ids has to expect negative values.
int32_t UnsignedAttribute(const XmlDocument& doc, std::wstring_view name) {
  return static_cast<int32_t>(XmlGetAttribUInt(doc, name));
}

// Widened to 64 bits so that a large time stays positive: a parsed 2147483648 is kept as it is,
// where the 32-bit form above would make it negative.
int64_t UnsignedTimeAttribute(const XmlDocument& doc, std::wstring_view name) {
  return static_cast<int64_t>(XmlGetAttribUInt(doc, name));
}

bool IsOne(const XmlDocument& doc, std::wstring_view name) { return XmlGetAttribBool(doc, name); }

// Position of `value` in `names` plus one; 0 when absent.
template <size_t N>
int32_t KindOf(const std::array<std::wstring_view, N>& names, const std::wstring& value) {
  // The comparison is exact, including case. With kGlimraKinds, "connect" stands at index 1 and
  // gives 2, while "Connect" gives 0, which the callers treat as a refusal.
  for (size_t i = 0; i < N; ++i)
    if (names[i] == value) return static_cast<int32_t>(i + 1);
  return 0;
}

// The order is part of the meaning, since KindOf turns the position into the stored number:
// startup 1, connect 2, shutdown 3. Append new names at the end, or the existing numbers shift.
constexpr std::array<std::wstring_view, 3> kGlimraKinds = {L"startup", L"connect", L"shutdown"};
constexpr std::array<std::wstring_view, 3> kFarolyStates = {L"startup", L"dispatched",
                                                            L"launched"};

// A value that the attribute table maps from a few exact texts, 0 otherwise.
int32_t OneOf(const std::wstring& text, std::initializer_list<int32_t> allowed) {
  // Compares text instead of parsing a number, so "3" matches 3 but "03", "3 " and "3x" all give
  // 0.
  for (int32_t value : allowed)
    if (text == std::to_wstring(value)) return value;
  return 0;
}

template <typename Event>
std::shared_ptr<Event> WithSender(const XmlDocument& doc, std::shared_ptr<Event> event) {
  // Fills the very object passed in and returns the same pointer, so a caller may use the result
  // or merely test it. Without a valid sender the GUID and name are not read at all.
  if (!ChatEventReader::ReadCommonFields(doc, *event)) return nullptr;
  event->guid = doc.GetAttribute(L"guid");
  event->fullName = doc.GetAttribute(L"fullname");
  return event;
}

// Base64 of UTF-8 bytes. Nothing decoded counts as damage and the message is refused. Bytes
// that are not UTF-8 (a visitor's browser can send any) show as replacement characters: such a
// message is shown and confirmed, else the server would send it again with every answer.
bool DecodeBase64Text(const std::wstring& body, std::wstring& text) {
  // An empty body decodes to nothing as well, so a base64 message without text is refused, whereas
  // a plain message with an empty body is accepted.
  const std::string bytes = Base64Decode(Platform::WideToAnsi(body));
  if (bytes.empty()) return false;
  text = Platform::Utf8ToWide(bytes);
  return true;
}

// The class made here fixes which handler the event can reach later, because ChatObject casts the
// event to that class before calling it. An unknown type gives an empty pointer and so a refusal.
std::shared_ptr<ChatEventMessage> NewMessageOfType(const std::wstring& type) {
  if (type == L"text") return std::make_shared<ChatEventTextMessage>();
  if (type == L"url") return std::make_shared<ChatEventPushURL>();
  if (type == L"image") return std::make_shared<ChatEventPushImage>();
  if (type == L"code") return std::make_shared<ChatEventPushCode>();
  return nullptr;
}

std::shared_ptr<ChatEventRosterBase> NewPounceOfType(const std::wstring& type) {
  // The 0 is only a starting value, as the chat is not known here; ReadEventsAnswer sets the
  // event's chatObjectId once the reader has returned.
  if (type == L"enter") return std::make_shared<ChatEventEnter>(0);
  if (type == L"leave") return std::make_shared<ChatEventLeave>();
  if (type == L"observe") return std::make_shared<ChatEventObserve>();
  return nullptr;
}

using EventReader = ChatEventPtr (*)(const XmlDocument&);

// A chat's children are read kind by kind in this order; each search goes on after the last
// element found, so the server lists them grouped in this order.
const std::array<std::pair<std::wstring_view, EventReader>, 9> kChatChildReaders = {{
    {L"warning", &ChatEventReader::ReadWarning},
    {L"roster", &ChatEventReader::ReadRoster},
    {L"message", &ChatEventReader::ReadMessage},
    {L"pounce", &ChatEventReader::ReadPounce},
    {L"faroly", &ChatEventReader::ReadFaroly},
    {L"typing", &ChatEventReader::ReadTyping},
    {L"glimra", &ChatEventReader::ReadGlimra},
    {L"callrequest", &ChatEventReader::ReadCallRequest},
    {L"system", &ChatEventReader::ReadSystemMessage},
}};

// Enters the child just found, reads it and steps back out, so the next search of the
// current element continues after it.
ChatEventPtr ReadChild(XmlDocument& doc, EventReader reader) {
  // When the element cannot be entered the cursor has not moved, so leaving would step out of the
  // parent. After a successful enter the leave runs whether or not the reader accepted the
  // element.
  if (!doc.EnterElement()) return nullptr;
  ChatEventPtr event = reader(doc);
  doc.LeaveElement();
  return event;
}

// Notes the child just found as refused when it carries a GUID; without one nothing is owed.
void NoteRefused(const XmlDocument& doc, int32_t chatObjectId, RefusedChatEventList& refused) {
  // Uses the child getters because ReadChild has already stepped back out: the current element is
  // the chat again, and the child position still marks the refused element.
  std::wstring guid = doc.GetChildAttribute(L"guid");
  if (guid.empty()) return;
  refused.push_back({chatObjectId, std::move(guid), doc.GetChildTagName(),
                     doc.GetChildAttribute(L"type")});
}

}  // namespace

bool ChatEventReader::ReadCommonFields(const XmlDocument& doc, CommonChatEvent& event) {
  // Any other value, or a missing attribute, returns false before a sender field is written. For
  // staff only the id is filled; visitorSessionId is set for a visitor alone.
  const std::wstring from = doc.GetAttribute(L"from");
  if (from == L"staff") {
    event.senderKind = kSenderStaff;
    event.senderId = UnsignedAttribute(doc, L"staffid");
    return true;
  }
  if (from == L"user") {
    event.senderKind = kSenderVisitor;
    event.visitorSessionId = doc.GetAttribute(L"visitorsessionid");
    event.senderId = UnsignedAttribute(doc, L"userid");
    return true;
  }
  return false;
}

// Has no refusal of its own: a status that does not read as true still gives an event, with
// `accepted` false.
ChatEventPtr ChatEventReader::ReadConfirmation(const XmlDocument& doc) {
  auto event = std::make_shared<ChatEventConfirmation>();
  event->guid = doc.GetAttribute(L"guid");
  event->accepted = IsOne(doc, L"status");
  event->text = doc.GetText();
  return event;
}

ChatEventPtr ChatEventReader::ReadWarning(const XmlDocument& doc) {
  // Only this one warning type is taken, and `kind` is therefore a constant 1. No sender is asked
  // for, unlike in the roster and message readers.
  if (doc.GetAttribute(L"type") != L"noresponse") return nullptr;
  auto event = std::make_shared<ChatEventWarning>();
  event->kind = 1;
  event->guid = doc.GetAttribute(L"guid");
  event->message = doc.GetAttribute(L"message");
  return event;
}

ChatEventPtr ChatEventReader::ReadRoster(const XmlDocument& doc) {
  auto event = WithSender(doc, std::make_shared<ChatEventRosterBase>());
  if (event) event->observing = IsOne(doc, L"observing") ? 1 : 0;
  return event;
}

ChatEventPtr ChatEventReader::ReadMessage(const XmlDocument& doc) {
  auto event = NewMessageOfType(doc.GetAttribute(L"type"));
  // The result of WithSender is only tested, since it fills the object that `event` already points
  // to.
  if (!event || !WithSender(doc, event)) return nullptr;
  event->base64 = IsOne(doc, L"base64");
  event->SetUserData(doc.GetAttribute(L"userdata"));
  event->timestamp = Platform::WcsToInt64(doc.GetAttribute(L"timestamp"));
  std::wstring body = doc.GetText();
  // A plain body is moved over as it is. A damaged base64 body refuses the entire message,
  // although its other fields are already filled, so no half-read message reaches the chat.
  if (!event->base64) {
    event->text = std::move(body);
  } else if (!DecodeBase64Text(body, event->text)) {
    return nullptr;
  }
  return event;
}

ChatEventPtr ChatEventReader::ReadPounce(const XmlDocument& doc) {
  auto event = NewPounceOfType(doc.GetAttribute(L"type"));
  // The type is checked first: an unknown pounce is refused even with a valid sender, and a known
  // one is refused without a sender.
  if (!event || !WithSender(doc, event)) return nullptr;
  // An observer's coming and going is not shown in the transcript.
  event->observing = IsOne(doc, L"observing") ? 1 : 0;
  return event;
}

ChatEventPtr ChatEventReader::ReadFaroly(const XmlDocument& doc) {
  auto event = std::make_shared<ChatEventFaroly>();
  if (!ReadCommonFields(doc, *event)) return nullptr;
  event->state = KindOf(kFarolyStates, doc.GetAttribute(L"type"));
  // Returning before the GUID is read loses nothing, because NoteRefused takes it from the
  // document and not from the event.
  if (event->state == 0) return nullptr;
  event->guid = doc.GetAttribute(L"guid");
  event->fullName = doc.GetAttribute(L"fullname");
  return event;
}

ChatEventPtr ChatEventReader::ReadTyping(const XmlDocument& doc) {
  auto event = WithSender(doc, std::make_shared<ChatEventTyping>());
  // The number is passed on as read, without a range check, so the chat's handler has to cope with
  // unexpected values.
  if (event) event->typingState = XmlGetAttribInt(doc, L"type");
  return event;
}

ChatEventPtr ChatEventReader::ReadGlimra(const XmlDocument& doc) {
  auto event = WithSender(doc, std::make_shared<ChatEventGlimra>());
  if (!event) return nullptr;
  event->data = doc.GetAttribute(L"data");
  event->kind = KindOf(kGlimraKinds, doc.GetAttribute(L"type"));
  // Position 0 means an unknown type and refuses the event, data included.
  if (event->kind == 0) return nullptr;
  return event;
}

ChatEventPtr ChatEventReader::ReadCallRequest(const XmlDocument& doc) {
  auto event = std::make_shared<ChatEventCallRequest>();
  if (!ReadCommonFields(doc, *event)) return nullptr;
  event->guid = doc.GetAttribute(L"guid");
  return event;
}

ChatEventPtr ChatEventReader::ReadSystemMessage(const XmlDocument& doc) {
  // Works like the warning reader: a single accepted type, a constant kind and no sender.
  if (doc.GetAttribute(L"type") != L"transfer") return nullptr;
  auto event = std::make_shared<ChatEventSystemMessage>();
  event->kind = 1;
  event->guid = doc.GetAttribute(L"guid");
  event->message = doc.GetAttribute(L"message");
  return event;
}

std::shared_ptr<ChatInfo> ChatEventReader::ReadChatRecord(const XmlDocument& doc) {
  auto info = std::make_shared<ChatInfo>();
  info->chatObjectId = UnsignedAttribute(doc, L"chatobjectid");
  info->visitorSessionId = doc.GetAttribute(L"visitorsessionid");
  info->creationTime = UnsignedTimeAttribute(doc, L"dateline");
  info->lastPostActivity = UnsignedTimeAttribute(doc, L"lastpostactivity");
  info->userPostActivity = UnsignedTimeAttribute(doc, L"userpostactivity");
  info->staffPostActivity = UnsignedTimeAttribute(doc, L"staffpostactivity");
  info->userId = UnsignedAttribute(doc, L"userid");
  info->userFullName = doc.GetAttribute(L"userfullname");
  info->userEmail = doc.GetAttribute(L"useremail");
  info->staffId = UnsignedAttribute(doc, L"staffid");
  info->staffName = doc.GetAttribute(L"staffname");
  // An unlisted status such as "9" is stored as 0 and so looks like a fresh record's status. A new
  // status value has to be added to this list before it can arrive.
  info->chatStatus = OneOf(doc.GetAttribute(L"chatstatus"), {1, 2, 3, 4, 5});
  info->departmentId = UnsignedAttribute(doc, L"departmentid");
  info->departmentTitle = doc.GetAttribute(L"departmenttitle");
  // IsStaffChat relies on this value, so an unknown type counts as a chat that is not a staff
  // chat.
  info->chatType = OneOf(doc.GetAttribute(L"chattype"), {kChatTypeStaff, kChatTypeOther});
  info->isProactive = IsOne(doc, L"isproactive");
  info->transferFromId = UnsignedAttribute(doc, L"transferfromid");
  info->transferToId = UnsignedAttribute(doc, L"transfertoid");
  info->transferTime = UnsignedTimeAttribute(doc, L"transfertimeline");
  info->transferStatus = OneOf(doc.GetAttribute(L"transferstatus"), {1, 2});
  info->subject = doc.GetAttribute(L"subject");
  info->observing = IsOne(doc, L"observing");
  return info;
}

bool ChatEventReader::ReadEventsAnswer(std::wstring_view answer, ChatEventsAnswer& result) {
  XmlDocument doc;
  // Both early returns come before `result` is touched, so a malformed answer adds nothing to it.
  if (!doc.SetDocument(answer)) return false;
  doc.ResetPosition();
  if (!doc.FindElement(L"events")) return false;

  while (doc.FindChildElement(L"confirmation")) {
    // The static cast holds because ReadConfirmation creates nothing but ChatEventConfirmation. If
    // the element could not be entered, the empty pointer stays empty through the cast and is
    // skipped below.
    auto confirmation = std::static_pointer_cast<ChatEventConfirmation>(
        ReadChild(doc, &ChatEventReader::ReadConfirmation));
    if (confirmation) result.confirmations.push_back(std::move(confirmation));
  }

  // The confirmation search has moved past the chats that stand before or between confirmations;
  // starting again from the first child finds them too.
  doc.ResetChildPosition();
  while (doc.FindChildElement(L"chat")) {
    if (!doc.EnterElement()) break;
    const std::shared_ptr<ChatInfo> info = ReadChatRecord(doc);
    // If one chat id comes twice, the later record replaces the earlier one, while the events of
    // both elements are kept.
    result.chats.insert_or_assign(info->chatObjectId, info);
    std::set<int32_t> seen;  // positions of the children the readers were given
    for (const auto& [name, reader] : kChatChildReaders) {
      // There is no reset between kinds. With the children message A, warning B, message C, the
      // warning search stops at B and the message search goes on to C. A is not handed to a
      // reader, and the last loop notes it as refused if it has a GUID.
      while (doc.FindChildElement(name)) {
        // Recorded before reading, so a child refused by its reader is noted once below and not a
        // second time by the last loop.
        seen.insert(doc.GetChildPosition());
        if (ChatEventPtr event = ReadChild(doc, reader)) {
          // Set here because the readers see only the child element, while the id is an attribute
          // of the enclosing chat.
          event->chatObjectId = info->chatObjectId;
          result.incoming.push_back(std::move(event));
        } else {
          NoteRefused(doc, info->chatObjectId, result.refused);
        }
      }
    }
    // The rest: kinds not known here, and children before one of an earlier group.
    doc.ResetChildPosition();
    // The search without a name visits children of all kinds, so the positions in `seen` are what
    // keeps handled ones out.
    while (doc.FindChildElement())
      if (!seen.contains(doc.GetChildPosition()))
        NoteRefused(doc, info->chatObjectId, result.refused);
    // Restores the answer's root as the current element, so the outer search can find the next
    // chat.
    doc.LeaveElement();
  }
  return true;
}

}  // namespace QN

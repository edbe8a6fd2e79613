/*
 * Writes each kind of chat event as one XML element. The base constructor gives every event a
 * fresh GUID, which code handling received events can overwrite, and each ToXml puts its fields
 * into a fixed format. Which protection a field gets depends on where it stands: attribute
 * escaping, text escaping, CDATA splitting or Base64. Numeric kinds become words through small
 * tables, and the four message kinds share one ToXml that asks the derived class for its type name
 * and user data.
 */
#include "console/connection/ChatProtocolEvents.h"

#include <array>
#include <ctime>

#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "console/connection/CodeLanguage.h"
#include "platform/core/Format.h"
#include "shared/MarkupEscape.h"

namespace QN {
namespace {

// Free texts (notes, transfer texts, refusal reasons, texts echoed from the server) may hold
// markup characters; one unescaped "<" would make the whole request unreadable for the server,
// which then never confirms the event, so it would be sent again with every request. Only the
// characters that break the markup are replaced, so ordinary texts go out unchanged.
// Attribute values stand between double quotes: an apostrophe goes out as typed.
std::wstring Attr(std::wstring_view text) {
  return EscapeMarkupAttribute(text, Apostrophe::kKept);
}
std::wstring Body(std::wstring_view text) { return EscapeMarkupText(text); }

// CDATA content: a "]]>" inside would end the section early, so the section is closed and
// reopened between "]]" and ">".
std::wstring CDataContent(std::wstring_view text) {
  // For "a]]>b" the match is at 1, so "a" is copied, then the split sequence, and copying resumes
  // at 4 with "b". A reader joins the two sections back into "a]]>b".
  std::wstring out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(L"]]>"); at != std::wstring_view::npos;
       at = text.find(L"]]>", from)) {
    out.append(text.substr(from, at - from));
    out += L"]]]]><![CDATA[>";
    from = at + 3;
  }
  out.append(text.substr(from));
  return out;
}

// Name of `kind` in a 1-based table; "invalid" outside it.
template <size_t N>
std::wstring KindName(const std::array<const wchar_t*, N>& names, int32_t kind) {
  // Checked before the subtraction, so the default kind 0 gives "invalid" instead of an index
  // below the table. With three names, kind 3 reads index 2 and kind 4 is refused.
  if (kind < 1 || kind > static_cast<int32_t>(N)) return L"invalid";
  return names[static_cast<size_t>(kind - 1)];
}

// The position in these tables is the protocol mapping: reordering or inserting a name changes the
// word sent for existing kind numbers.
constexpr std::array<const wchar_t*, 3> kGlimraKinds = {L"startup", L"connect", L"shutdown"};
constexpr std::array<const wchar_t*, 5> kTransferKinds = {L"staff", L"staffgroup", L"department",
                                                          L"skill", L"reject"};
constexpr std::array<const wchar_t*, 4> kBanKinds = {L"ip", L"classc", L"classb", L"classa"};
constexpr std::array<const wchar_t*, 3> kEngageKinds = {L"inline", L"alert", L"tonvel"};

}  // namespace

std::wstring EscapeEventAttribute(std::wstring_view text) { return Attr(text); }

std::wstring NewChatEventGuid() { return NewGuidString(1); }

// Kinds that never write their GUID get one too, so code that compares GUIDs needs no special case
// for an empty one.
BasicChatProtocolEvent::BasicChatProtocolEvent(int32_t eventType)
    : guid(NewChatEventGuid()), type(eventType) {}

ChatEventMessage::ChatEventMessage(int32_t eventType)
    : CommonChatEvent(eventType), timestamp(static_cast<int64_t>(std::time(nullptr))) {}

// Does nothing on purpose, so a caller can pass user data to any message kind; only the code kind
// overrides it.
void ChatEventMessage::SetUserData(const std::wstring&) {}

std::wstring ChatEventMessage::GetUserData() const { return {}; }

std::wstring ChatEventMessage::ToXml() const {
  // Base64 output has no brackets, so it cannot end the CDATA section and needs no splitting;
  // plain text does. The base64 attribute tells the reader which form the body has.
  const std::wstring body = base64 ? Base64EncodeUtf8(text) : CDataContent(text);
  return Platform::FormatWide(
      L"<message guid=\"%s\" type=\"%s\" userdata=\"%s\" base64=\"%s\" timestamp=\"%I64d\">"
      L"<![CDATA[%s]]></message>",
      Attr(guid), GetTypeName(), Attr(GetUserData()), base64 ? L"1" : L"0", timestamp, body);
}

// Only the number is stored. GetUserData derives the name from it again, so the text given here is
// not kept as it was written.
void ChatEventPushCode::SetUserData(const std::wstring& data) {
  language = GetCodeLanguageNumber(data);
}

std::wstring ChatEventPushCode::GetUserData() const { return GetCodeLanguageName(language); }

// Addresses and subject need no attribute escaping because the Base64 alphabet has no quotes or
// markup characters. The message stays readable in CDATA.
std::wstring ChatEventEmailConversation::ToXml() const {
  return Platform::FormatWide(
      L"<email guid=\"%s\" addresses=\"%s\" subject=\"%s\"><![CDATA[%s]]></email>", Attr(guid),
      Base64EncodeUtf8(addresses), Base64EncodeUtf8(subject), CDataContent(message));
}

// Serves all chat actions; only the action name differs. The number of the chat being entered is
// not part of the element.
std::wstring ChatEventRosterBase::ToXml() const {
  return Platform::FormatWide(L"<chataction guid=\"%s\" type=\"%s\" />", Attr(guid),
                              GetActionName());
}

std::wstring ChatEventTyping::ToXml() const {
  return Platform::FormatWide(L"<typing guid=\"%s\" type=\"%d\" />", Attr(guid), typingState);
}

std::wstring ChatEventGlimra::ToXml() const {
  return Platform::FormatWide(L"<glimra guid=\"%s\" type=\"%s\" data=\"%s\" />", Attr(guid),
                              KindName(kGlimraKinds, kind), Attr(data));
}

// The state is not written, so only the three identifiers reach the server.
std::wstring ChatEventFaroly::ToXml() const {
  return Platform::FormatWide(
      L"<faroly guid=\"%s\" config_id=\"%s\" customer_jid=\"%s\" staff_jid=\"%s\" />", Attr(guid),
      Attr(configurationId), Attr(customerJid), Attr(staffJid));
}

// Has no GUID, which is why this kind returns false from CarriesGuid and leaves the queue by
// DropSentEventsWithoutGuid. Adding one here means changing CarriesGuid as well.
std::wstring ChatEventCallRequest::ToXml() const { return L"<callrequest />"; }

// Target kind 2 with id 7 gives type "staffgroup" and data "7". The id's meaning therefore depends
// on the kind.
std::wstring ChatEventTransfer::ToXml() const {
  return Platform::FormatWide(L"<transfer guid=\"%s\" type=\"%s\" data=\"%d\">%s</transfer>",
                              Attr(guid), KindName(kTransferKinds, targetKind), targetId,
                              Body(text));
}

std::wstring ChatEventBanVisitor::ToXml() const {
  return Platform::FormatWide(L"<ban type=\"%s\" guid=\"%s\" />", KindName(kBanKinds, banKind),
                              Attr(guid));
}

std::wstring ChatEventEngageVisitor::ToXml() const {
  return Platform::FormatWide(L"<engage guid=\"%s\" type=\"%s\" data=\"%s\" />", Attr(guid),
                              KindName(kEngageKinds, engageKind), Attr(data));
}

std::wstring ChatEventAddNote::ToXml() const {
  return Platform::FormatWide(L"<note guid=\"%s\">%s</note>", Attr(guid), Body(noteText));
}

// The GUID is that of the event being answered, put in place of the constructor's own. An accepted
// confirmation leaves out its text even when one is set.
std::wstring ChatEventConfirmation::ToXml() const {
  if (accepted)
    return Platform::FormatWide(L"<confirmation guid=\"%s\" status=\"1\" />", Attr(guid));
  return Platform::FormatWide(L"<confirmation guid=\"%s\" status=\"0\">%s</confirmation>",
                              Attr(guid), Body(text));
}

// Null entries are skipped. The result shares the events with the input, and chat number 0 selects
// those not yet assigned to a chat.
ChatEventList SelectEventsOfChat(const ChatEventList& events, int32_t chatObjectId) {
  ChatEventList selected;
  for (const ChatEventPtr& event : events)
    if (event && event->chatObjectId == chatObjectId) selected.push_back(event);
  return selected;
}

}  // namespace QN

/*
 * Compares the XML of each event kind with the exact text sent to the server, and checks the
 * helpers around it. Make builds an event with a fixed GUID, a small lambda fills its fields, and
 * ToXml gives the text to compare. The first table holds the plain forms, the second the texts
 * that need escaping. Further tests cover the defaults, the shape of new GUIDs, the two-way table
 * of code languages and the picking of one chat's events from a mixed list.
 */
#include "console/connection/ChatProtocolEvents.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <regex>

#include "console/connection/CodeLanguage.h"

namespace {

using namespace QN;

// New events generate their own GUID, which differs each time; a fixed one makes the whole element
// predictable.
const std::wstring kGuid = L"0A1B2C3D-0000-4000-8000-00000000BEEF";

// The GUID is set before the filler runs, so a case can still replace it, as the one with a quote
// in its GUID does. A null filler gives an empty function and is skipped. Callers name Event
// explicitly, which is what lets a generic lambda convert to the filler's type; the constructor
// arguments are deduced.
template <typename Event, typename... CtorArgs>
std::shared_ptr<Event> Make(std::function<void(Event&)> fill, CtorArgs... args) {
  auto event = std::make_shared<Event>(args...);
  event->guid = kGuid;
  if (fill) fill(*event);
  return event;
}

// The maker is called only when its row is compared, and the name tells which row failed.
struct GoldenCase {
  const char* name;
  std::function<ChatEventPtr()> make;
  std::wstring xml;
};

// Golden elements for every kind, as the server expects them byte for byte.
TEST(ChatEventXml, EveryTypeWritesItsElement) {
  const std::wstring G = kGuid;
  const GoldenCase cases[] = {
      {"text, base64", [] { return Make<ChatEventTextMessage>([](auto& e) {
         // The text is encoded as UTF-8 before base64: the two characters become the bytes 68 C3
         // A9, and those three bytes give aMOp. The timestamp is set because a new message takes
         // the current time.
         e.text = L"h\u00e9"; e.timestamp = 1700000000; }); },
       L"<message guid=\"" + G + L"\" type=\"text\" userdata=\"\" base64=\"1\" "
       L"timestamp=\"1700000000\"><![CDATA[aMOp]]></message>"},
      {"text, plain", [] { return Make<ChatEventTextMessage>([](auto& e) {
         // Without base64 the text goes into the CDATA section as it is, markup characters
         // included, because a parser does not interpret them there. A negative timestamp is
         // written unchanged.
         e.text = L"a <b> & c"; e.base64 = false; e.timestamp = -5; }); },
       L"<message guid=\"" + G + L"\" type=\"text\" userdata=\"\" base64=\"0\" "
       L"timestamp=\"-5\"><![CDATA[a <b> & c]]></message>"},
      {"image", [] { return Make<ChatEventPushImage>([](auto& e) {
         e.text = L"x"; e.timestamp = 1; }); },
       L"<message guid=\"" + G + L"\" type=\"image\" userdata=\"\" base64=\"1\" "
       L"timestamp=\"1\"><![CDATA[eA==]]></message>"},
      {"url", [] { return Make<ChatEventPushURL>([](auto& e) {
         e.text = L"http://a/?b=1&c=2"; e.base64 = false; e.timestamp = 2; }); },
       L"<message guid=\"" + G + L"\" type=\"url\" userdata=\"\" base64=\"0\" "
       L"timestamp=\"2\"><![CDATA[http://a/?b=1&c=2]]></message>"},
      {"code sql", [] { return Make<ChatEventPushCode>([](auto& e) {
         // SetUserData turns the name into a language number and writing turns it back into a
         // name, so only known languages survive the trip.
         e.SetUserData(L"sql"); e.text = L"ab"; e.timestamp = 3; }); },
       L"<message guid=\"" + G + L"\" type=\"code\" userdata=\"sql\" base64=\"1\" "
       L"timestamp=\"3\"><![CDATA[YWI=]]></message>"},
      {"code SQL is not a language", [] { return Make<ChatEventPushCode>([](auto& e) {
         // The lookup is case-sensitive: SQL is not found, the number becomes 0, and 0 is written
         // as "invalid".
         e.SetUserData(L"SQL"); e.text = L"ab"; e.timestamp = 3; }); },
       L"<message guid=\"" + G + L"\" type=\"code\" userdata=\"invalid\" base64=\"1\" "
       L"timestamp=\"3\"><![CDATA[YWI=]]></message>"},
      {"email", [] { return Make<ChatEventEmailConversation>([](auto& e) {
         // Addresses and subject are base64 of their UTF-8 bytes, so 53 C3 BC becomes U8O8. The
         // message is plain text in CDATA, and no attribute marks the difference.
         e.addresses = L"a@b.c"; e.subject = L"S\u00fc"; e.message = L"Hi & bye"; }); },
       L"<email guid=\"" + G + L"\" addresses=\"YUBiLmM=\" subject=\"U8O8\">"
       L"<![CDATA[Hi & bye]]></email>"},
      {"leave", [] { return Make<ChatEventLeave>(nullptr); },
       L"<chataction guid=\"" + G + L"\" type=\"leave\" />"},
      {"enter", [] { return Make<ChatEventEnter>(nullptr, 42); },
       L"<chataction guid=\"" + G + L"\" type=\"enter\" />"},
      {"refuse, reason not written", [] { return Make<ChatEventRefuse>([](auto& e) {
         e.reason = L"busy"; }); },
       L"<chataction guid=\"" + G + L"\" type=\"refuse\" />"},
      {"join", [] { return Make<ChatEventJoin>(nullptr); },
       L"<chataction guid=\"" + G + L"\" type=\"join\" />"},
      {"observe", [] { return Make<ChatEventObserve>(nullptr); },
       L"<chataction guid=\"" + G + L"\" type=\"observe\" />"},
      {"roster entry", [] { return Make<ChatEventRosterBase>(nullptr); },
       L"<chataction guid=\"" + G + L"\" type=\"Invalid\" />"},
      {"typing", [] { return Make<ChatEventTyping>([](auto& e) { e.typingState = 1; }); },
       L"<typing guid=\"" + G + L"\" type=\"1\" />"},
      {"glimra connect", [] { return Make<ChatEventGlimra>([](auto& e) {
         // The kind number selects the word in the type attribute, 2 giving "connect". The default
         // kind of the next case has no word and is written as "invalid".
         e.kind = 2; e.data = L"d1"; }); },
       L"<glimra guid=\"" + G + L"\" type=\"connect\" data=\"d1\" />"},
      {"glimra unknown kind", [] { return Make<ChatEventGlimra>(nullptr); },
       L"<glimra guid=\"" + G + L"\" type=\"invalid\" data=\"\" />"},
      {"faroly", [] { return Make<ChatEventFaroly>([](auto& e) {
         // The state is set to show that it does not appear in the element; only the three
         // identifiers do.
         e.state = 1; e.configurationId = L"7"; e.customerJid = L"c@j"; e.staffJid = L"s@j"; }); },
       L"<faroly guid=\"" + G + L"\" config_id=\"7\" customer_jid=\"c@j\" staff_jid=\"s@j\" />"},
      {"call request has no guid", [] { return Make<ChatEventCallRequest>(nullptr); },
       L"<callrequest />"},
      {"warning writes nothing", [] { return Make<ChatEventWarning>([](auto& e) {
         // Filled in on purpose: even with a kind and a message, these two types return an empty
         // string from ToXml.
         e.kind = 1; e.message = L"m"; }); }, L""},
      {"system message writes nothing", [] { return Make<ChatEventSystemMessage>([](auto& e) {
         e.kind = 1; e.message = L"m"; }); }, L""},
      {"transfer to department 12", [] { return Make<ChatEventTransfer>([](auto& e) {
         e.targetKind = 3; e.targetId = 12; e.text = L"please take"; }); },
       L"<transfer guid=\"" + G + L"\" type=\"department\" data=\"12\">please take</transfer>"},
      {"transfer kinds beyond the table", [] { return Make<ChatEventTransfer>([](auto& e) {
         // A kind past the last known one falls back to "invalid" and the element is still written
         // in full, with the id -1 unchanged and empty content.
         e.targetKind = 6; e.targetId = -1; }); },
       L"<transfer guid=\"" + G + L"\" type=\"invalid\" data=\"-1\"></transfer>"},
      {"ban class C, guid after type", [] { return Make<ChatEventBanVisitor>([](auto& e) {
         // This element puts type before guid, the reverse of the others, and the comparison is by
         // text, so the order matters. The address is set but does not show up in the output.
         e.banKind = 2; e.ipAddress = L"1.2.3.4"; }); },
       L"<ban type=\"classc\" guid=\"" + G + L"\" />"},
      {"ban kind 0", [] { return Make<ChatEventBanVisitor>(nullptr); },
       L"<ban type=\"invalid\" guid=\"" + G + L"\" />"},
      {"engage through the hosted phone", [] { return Make<ChatEventEngageVisitor>([](auto& e) {
         // As with the ban, the address stays out of the element; only kind and data are written.
         e.engageKind = 3; e.data = L"hello"; e.ipAddress = L"1.2.3.4"; }); },
       L"<engage guid=\"" + G + L"\" type=\"tonvel\" data=\"hello\" />"},
      {"note", [] { return Make<ChatEventAddNote>([](auto& e) {
         // The visitor text is left out of the element, which carries the note alone.
         e.noteText = L"regular customer"; e.visitorText = L"v"; }); },
       L"<note guid=\"" + G + L"\">regular customer</note>"},
      {"confirmation accepted", [] { return Make<ChatEventConfirmation>([](auto& e) {
         // An accepted confirmation drops its text and closes itself. A refused one always has an
         // opening and a closing tag, even when the reason is empty.
         e.accepted = true; e.text = L"ignored"; }); },
       L"<confirmation guid=\"" + G + L"\" status=\"1\" />"},
      {"confirmation refused, empty reason", [] { return Make<ChatEventConfirmation>(nullptr); },
       L"<confirmation guid=\"" + G + L"\" status=\"0\"></confirmation>"},
  };
  for (const GoldenCase& c : cases) EXPECT_EQ(c.make()->ToXml(), c.xml) << c.name;
}

// Markup characters in free texts must not break the request document; texts without them
// must come out unchanged (covered by the golden table above).
TEST(ChatEventXml, FreeTextsAreEscaped) {
  struct Case { const char* name; std::function<ChatEventPtr()> make; std::wstring xml; };
  const std::wstring G = kGuid;
  const Case cases[] = {
      {"note", [] { return Make<ChatEventAddNote>([](auto& e) {
         // Between tags only the ampersand and the angle brackets are replaced. Both sorts of
         // quote stay, as they have no special meaning there.
         e.noteText = L"a<b & c>d \"q\" 'x'"; }); },
       L"<note guid=\"" + G + L"\">a&lt;b &amp; c&gt;d \"q\" 'x'</note>"},
      {"transfer text", [] { return Make<ChatEventTransfer>([](auto& e) {
         e.targetKind = 1; e.text = L"</transfer>"; }); },
       L"<transfer guid=\"" + G + L"\" type=\"staff\" data=\"0\">&lt;/transfer&gt;</transfer>"},
      {"engage data", [] { return Make<ChatEventEngageVisitor>([](auto& e) {
         // Inside an attribute the double quote is replaced too, since it would end the value. The
         // apostrophe may stay because the values are enclosed in double quotes.
         e.engageKind = 1; e.data = L"say \"hi\" & <b> 'now'"; }); },
       L"<engage guid=\"" + G +
           L"\" type=\"inline\" data=\"say &quot;hi&quot; &amp; &lt;b&gt; 'now'\" />"},
      {"refusal reason", [] { return Make<ChatEventConfirmation>([](auto& e) {
         e.text = L"no <window>"; }); },
       L"<confirmation guid=\"" + G + L"\" status=\"0\">no &lt;window&gt;</confirmation>"},
      {"guid echoed from the server", [] { return Make<ChatEventConfirmation>([](auto& e) {
         // This GUID comes from outside and could hold anything, so it is escaped like other text.
         // Unescaped, the quote would end the attribute and y would become an attribute of its
         // own.
         e.guid = L"x\" y=\"1"; e.accepted = true; }); },
       L"<confirmation guid=\"x&quot; y=&quot;1\" status=\"1\" />"},
      {"e-mail message with ]]>", [] { return Make<ChatEventEmailConversation>([](auto& e) {
         // The sequence ]]> ends a CDATA section and cannot be escaped inside one. It is split
         // instead: the section closes after ]] and a new one opens for the >, so a parser that
         // joins them reads the original text. Both occurrences have to be treated, including the
         // one at the very end.
         e.message = L"a]]>b]]>"; }); },
       L"<email guid=\"" + G + L"\" addresses=\"\" subject=\"\">"
       L"<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></email>"},
      {"plain message with ]]>", [] { return Make<ChatEventTextMessage>([](auto& e) {
         // This matters only for plain text, because the base64 alphabet has no bracket.
         e.text = L"x]]>y"; e.base64 = false; e.timestamp = 0; }); },
       L"<message guid=\"" + G + L"\" type=\"text\" userdata=\"\" base64=\"0\" "
       L"timestamp=\"0\"><![CDATA[x]]]]><![CDATA[>y]]></message>"},
      {"glimra and faroly attributes", [] { return Make<ChatEventFaroly>([](auto& e) {
         e.configurationId = L"<1>"; }); },
       L"<faroly guid=\"" + G + L"\" config_id=\"&lt;1&gt;\" customer_jid=\"\" staff_jid=\"\" />"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.make()->ToXml(), c.xml) << c.name;
}

TEST(ChatEventXml, NewEventsHaveTheirDefaults) {
  // The clock is read on both sides of the constructor, so the test holds even if the second
  // changes in between.
  const int64_t before = std::time(nullptr);
  ChatEventTextMessage message;
  const int64_t after = std::time(nullptr);
  EXPECT_EQ(message.type, kChatEventTextMessage);
  EXPECT_TRUE(message.base64);
  EXPECT_GE(message.timestamp, before);
  EXPECT_LE(message.timestamp, after);
  EXPECT_EQ(message.chatObjectId, 0);
  EXPECT_EQ(message.senderKind, 0);
  EXPECT_EQ(ChatEventEnter(9).enteredChatObjectId, 9);
  EXPECT_EQ(ChatEventConfirmation().accepted, false);
  EXPECT_EQ(ChatEventRosterBase().type, kChatEventRoster);
  EXPECT_EQ(ChatEventObserve().type, kChatEventObserve);
}

// Upper-case hex digits in groups of 8, 4, 4, 4 and 12, without braces. regex_match must cover the
// whole string, so extra characters at either end fail as well.
TEST(ChatEventGuid, NewGuidsHaveTheProtocolForm) {
  const std::wregex form(L"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  ChatEventTyping first;
  ChatEventTyping second;
  EXPECT_TRUE(std::regex_match(first.guid, form)) << first.guid.size();
  EXPECT_TRUE(std::regex_match(second.guid, form));
  EXPECT_NE(first.guid, second.guid);
}

TEST(CodeLanguage, NamesAndNumbersAgree) {
  // The position in this list is the number: as3 is 1 and vb is 16. Since both directions are
  // checked, moving a name changes what existing numbers mean.
  const wchar_t* names[] = {L"as3",  L"bash", L"csharp", L"cpp",   L"css",    L"xml",
                            L"delphi", L"jscript", L"java", L"perl", L"php", L"plain",
                            L"python", L"ruby", L"sql", L"vb"};
  for (int32_t n = 1; n <= 16; ++n) {
    EXPECT_EQ(GetCodeLanguageName(n), names[n - 1]);
    EXPECT_EQ(GetCodeLanguageNumber(names[n - 1]), n);
  }
  // The neighbours of the valid range and the extremes of the type. Subtracting 1 from INT32_MIN
  // would overflow, so the range has to be checked before an index is computed.
  for (int32_t n : {0, -1, 17, INT32_MIN, INT32_MAX}) EXPECT_EQ(GetCodeLanguageName(n), L"invalid");
  // Names must match completely, including case and trailing blanks. Even "invalid", which the
  // other direction returns, is no language and gives 0.
  for (const wchar_t* name : {L"", L"SQL", L"invalid", L"sql ", L"c++"})
    EXPECT_EQ(GetCodeLanguageNumber(name), 0) << name;
  ChatEventPushCode code;
  code.SetUserData(L"python");
  // python is the thirteenth name in the list above.
  EXPECT_EQ(code.language, 13);
  EXPECT_EQ(code.GetUserData(), L"python");
  // Only the code event has user data; the URL event ignores what it is given and returns an empty
  // text.
  ChatEventPushURL url;
  url.SetUserData(L"python");
  EXPECT_EQ(url.GetUserData(), L"");
}

TEST(SelectEventsOfChat, KeepsOrderAndSkipsOtherChats) {
  ChatEventList all;
  // With the ids 3, 5, 3, 0 and 3, the events of chat 3 sit at positions 0, 2 and 4. The event
  // with id 0 must not be taken for one that belongs to every chat.
  for (int32_t id : {3, 5, 3, 0, 3}) {
    auto e = std::make_shared<ChatEventTyping>();
    e->chatObjectId = id;
    all.push_back(e);
  }
  // A null entry has to be skipped before its chat id is read.
  all.push_back(nullptr);
  const ChatEventList three = SelectEventsOfChat(all, 3);
  ASSERT_EQ(three.size(), 3u);
  // Pointers are compared: the result shares the events with the source list and does not copy
  // them.
  EXPECT_EQ(three[0], all[0]);
  EXPECT_EQ(three[1], all[2]);
  EXPECT_EQ(three[2], all[4]);
  EXPECT_TRUE(SelectEventsOfChat(all, 9).empty());
}

}  // namespace

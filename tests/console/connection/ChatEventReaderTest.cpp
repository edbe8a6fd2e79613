/*
 * Feeds events answers to the reader and compares the events, chat records, confirmations and
 * refusals it returns. InChat and Read build the answer and parse it, and As gives the concrete
 * event class for a closer look. Within a chat an element either becomes an event or, if it
 * carries a GUID, is listed as refused, so that it can be answered. The round-trip test starts
 * from the other end: it writes events with ToXml, edits the text the way the server would and
 * reads it back.
 */
#include "console/connection/ChatEventReader.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/TextForms.h"

namespace {

using namespace QN;

// Wraps elements in a single chat. The default id 5 is what the test of single elements expects on
// every event and refusal, so the two must change together.
std::wstring InChat(const std::wstring& children, const std::wstring& chatAttributes =
                                                       L"chatobjectid=\"5\"") {
  return L"<events><chat " + chatAttributes + L">" + children + L"</chat></events>";
}

ChatEventsAnswer Read(const std::wstring& answer) {
  ChatEventsAnswer result;
  // Only the first 200 characters are printed on failure, as one answer here runs to millions.
  EXPECT_TRUE(ChatEventReader::ReadEventsAnswer(answer, result)) << answer.substr(0, 200);
  return result;
}

template <typename Event>
std::shared_ptr<Event> As(const ChatEventPtr& event) {
  // The checked cast fails the test when the reader built another class, even if the type number
  // of the event is right.
  auto typed = std::dynamic_pointer_cast<Event>(event);
  EXPECT_NE(typed, nullptr);
  return typed;
}

// Both senders start with a space, so they can follow the last attribute directly, and both carry
// a GUID, so a refused element that uses them is still listed.
const std::wstring kStaff = L" from=\"staff\" staffid=\"12\" fullname=\"Ann\" guid=\"G1\"";
// 4000000000 does not fit a signed 32-bit id, which the url case relies on to show the wrap.
const std::wstring kUser =
    L" from=\"user\" userid=\"4000000000\" visitorsessionid=\"vs1\" fullname=\"Bo\" guid=\"G2\"";

struct ElementCase {
  const char* name;
  std::wstring element;
  int32_t type;  // 0: the element yields no event and is listed as refused by its GUID
  // May be null when the type and chat id say enough. Rows of type 0 need none, because the loop
  // leaves them before calling it.
  std::function<void(const ChatEventPtr&)> check;
};

// One element inside a chat: what it becomes, or that it is refused.
TEST(ChatEventReader, ElementsOfAChat) {
  // The text mixes characters of different UTF-8 lengths: the u with umlaut, the sharp s and the
  // accented e take 2 bytes, the euro sign 3. Decoding it byte by byte would garble it.
  const std::wstring accented = L"Gr\u00fc\u00dfe, caf\u00e9 \u20ac";
  const std::wstring accentedBase64 = Base64EncodeUtf8(accented);
  const ElementCase cases[] = {
      {"text message in Base64 of UTF-8",
       L"<message type=\"text\" base64=\"1\" timestamp=\"1700000000123\"" + kStaff +
           L"><![CDATA[" + accentedBase64 + L"]]></message>",
       kChatEventTextMessage, [&](const ChatEventPtr& e) {
         auto m = As<ChatEventTextMessage>(e);
         EXPECT_EQ(m->text, accented);
         EXPECT_TRUE(m->base64);
         // The value is beyond 32 bits, so a timestamp narrowed on the way would fail here.
         EXPECT_EQ(m->timestamp, 1700000000123);
         EXPECT_EQ(m->senderKind, kSenderStaff);
         EXPECT_EQ(m->senderId, 12);
         EXPECT_EQ(m->fullName, L"Ann");
         EXPECT_EQ(m->guid, L"G1");
       }},
      {"plain message keeps its text",
       L"<message type=\"url\" base64=\"0\" timestamp=\"-5\"" + kUser +
           L"><![CDATA[http://a/?x=1&y=<2>]]></message>",
       kChatEventPushURL, [](const ChatEventPtr& e) {
         auto m = As<ChatEventPushURL>(e);
         EXPECT_EQ(m->text, L"http://a/?x=1&y=<2>");
         EXPECT_FALSE(m->base64);
         EXPECT_EQ(m->timestamp, -5);
         EXPECT_EQ(m->senderKind, kSenderVisitor);
         // Ids are kept as signed 32 bits: 4000000000 wraps to 4000000000 - 4294967296 =
         // -294967296.
         EXPECT_EQ(m->senderId, static_cast<int32_t>(4000000000u));
         EXPECT_EQ(m->visitorSessionId, L"vs1");
       }},
      {"image", L"<message type=\"image\" base64=\"0\"" + kStaff + L">i.png</message>",
       kChatEventPushImage, nullptr},
      {"code with its language",
       L"<message type=\"code\" base64=\"0\" userdata=\"sql\"" + kStaff + L">select</message>",
       kChatEventPushCode, [](const ChatEventPtr& e) {
         EXPECT_EQ(As<ChatEventPushCode>(e)->language, 15);
       }},
      {"code in an unknown language",
       L"<message type=\"code\" base64=\"0\" userdata=\"SQL\"" + kStaff + L">x</message>",
       kChatEventPushCode, [](const ChatEventPtr& e) {
         // Language names are compared with case: sql is known, SQL is not, yet the message is
         // still an event and not refused.
         EXPECT_EQ(As<ChatEventPushCode>(e)->GetUserData(), L"invalid");
       }},
      {"message of another type", L"<message type=\"video\" base64=\"0\"" + kStaff + L">x</message>",
       0, nullptr},
      {"message without sender",
       L"<message type=\"text\" base64=\"0\" guid=\"G\">x</message>", 0, nullptr},
      {"sender compared exactly",
       L"<message type=\"text\" base64=\"0\" from=\"Staff\" guid=\"G\">x</message>", 0, nullptr},
      {"Base64 decoding to nothing",
       L"<message type=\"text\" base64=\"1\"" + kStaff + L">!!!*</message>", 0, nullptr},
      {"Base64 of bytes that are not UTF-8 shows them replaced",
       L"<message type=\"text\" base64=\"1\"" + kStaff + L">/+7tQQ==</message>",
       kChatEventTextMessage, [](const ChatEventPtr& e) {
         // The final A survives; what comes before it is not valid UTF-8 and shows as U+FFFD, so
         // the message is kept rather than refused.
         EXPECT_EQ(As<ChatEventMessage>(e)->text.back(), L'A');
         EXPECT_NE(As<ChatEventMessage>(e)->text.find(L'\uFFFD'), std::wstring::npos);
       }},
      {"Base64 message with an empty body",
       L"<message type=\"text\" base64=\"1\"" + kStaff + L"></message>", 0, nullptr},
      {"pounce enter", L"<pounce type=\"enter\"" + kStaff + L" />", kChatEventEnter,
       [](const ChatEventPtr& e) { EXPECT_EQ(As<ChatEventEnter>(e)->enteredChatObjectId, 0); }},
      {"pounce leave", L"<pounce type=\"leave\"" + kUser + L" />", kChatEventLeave,
       [](const ChatEventPtr& e) { EXPECT_EQ(As<ChatEventLeave>(e)->observing, 0); }},
      {"pounce of an observer", L"<pounce type=\"enter\" observing=\"1\"" + kStaff + L" />",
       kChatEventEnter,
       [](const ChatEventPtr& e) { EXPECT_EQ(As<ChatEventEnter>(e)->observing, 1); }},
      {"pounce observe", L"<pounce type=\"observe\"" + kStaff + L" />", kChatEventObserve,
       nullptr},
      {"pounce join", L"<pounce type=\"join\"" + kStaff + L" />", 0, nullptr},
      {"pounce without sender", L"<pounce type=\"enter\" guid=\"G\" />", 0, nullptr},
      {"roster entry of an observer", L"<roster observing=\"1\"" + kStaff + L" />",
       kChatEventRoster, [](const ChatEventPtr& e) {
         EXPECT_EQ(As<ChatEventRosterBase>(e)->observing, 1);
         EXPECT_EQ(As<ChatEventRosterBase>(e)->fullName, L"Ann");
       }},
      {"roster entry observing other than 1", L"<roster observing=\"yes\"" + kStaff + L" />",
       kChatEventRoster,
       [](const ChatEventPtr& e) { EXPECT_EQ(As<ChatEventRosterBase>(e)->observing, 0); }},
      {"roster without sender", L"<roster guid=\"G\" />", 0, nullptr},
      {"warning of no response",
       L"<warning type=\"noresponse\" guid=\"W\" message=\"no answer &amp; more\" />",
       kChatEventWarning, [](const ChatEventPtr& e) {
         EXPECT_EQ(As<ChatEventWarning>(e)->kind, 1);
         EXPECT_EQ(As<ChatEventWarning>(e)->message, L"no answer & more");
         EXPECT_EQ(e->guid, L"W");
       }},
      {"warning of another type", L"<warning type=\"other\" guid=\"W\" />", 0, nullptr},
      {"faroly launched", L"<faroly type=\"launched\"" + kStaff + L" />", kChatEventFaroly,
       [](const ChatEventPtr& e) {
         EXPECT_EQ(As<ChatEventFaroly>(e)->state, 3);
         EXPECT_EQ(As<ChatEventFaroly>(e)->configurationId, L"");
       }},
      {"faroly of another type", L"<faroly type=\"done\"" + kStaff + L" />", 0, nullptr},
      {"typing", L"<typing type=\"1\"" + kUser + L" />", kChatEventTyping,
       [](const ChatEventPtr& e) { EXPECT_EQ(As<ChatEventTyping>(e)->typingState, 1); }},
      {"typing with a text state", L"<typing type=\"x\"" + kUser + L" />", kChatEventTyping,
       [](const ChatEventPtr& e) { EXPECT_EQ(As<ChatEventTyping>(e)->typingState, 0); }},
      {"glimra connect", L"<glimra type=\"connect\" data=\"d\"" + kStaff + L" />",
       kChatEventGlimra, [](const ChatEventPtr& e) {
         EXPECT_EQ(As<ChatEventGlimra>(e)->kind, 2);
         EXPECT_EQ(As<ChatEventGlimra>(e)->data, L"d");
       }},
      {"glimra of another type", L"<glimra type=\"Connect\"" + kStaff + L" />", 0, nullptr},
      {"call request", L"<callrequest" + kUser + L" />", kChatEventCallRequest,
       [](const ChatEventPtr& e) { EXPECT_EQ(e->guid, L"G2"); }},
      {"call request without sender", L"<callrequest guid=\"G\" />", 0, nullptr},
      {"system message of a transfer",
       L"<system type=\"transfer\" guid=\"S\" message=\"moved\" />", kChatEventSystemMessage,
       [](const ChatEventPtr& e) {
         EXPECT_EQ(As<ChatEventSystemMessage>(e)->kind, 1);
         EXPECT_EQ(As<ChatEventSystemMessage>(e)->message, L"moved");
       }},
      {"system message of another type", L"<system type=\"x\" guid=\"S\" />", 0, nullptr},
      {"unknown element", L"<sticker guid=\"S\"" + kStaff + L" />", 0, nullptr},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ChatEventsAnswer answer = Read(InChat(c.element));
    if (c.type == 0) {
      EXPECT_TRUE(answer.incoming.empty());
      // Refused by its GUID, or the server would send it again with every answer.
      ASSERT_EQ(answer.refused.size(), 1u);
      const RefusedChatEvent& refused = answer.refused[0];
      EXPECT_EQ(refused.chatObjectId, 5);
      EXPECT_FALSE(refused.guid.empty());
      // The element text must begin with the reported name followed by a space, so a name cut
      // short or too long does not match.
      EXPECT_EQ(c.element.find(L"<" + refused.element + L" "), 0u) << refused.element;
      EXPECT_NE(c.element.find(L"guid=\"" + refused.guid + L"\""), std::wstring::npos);
      continue;
    }
    EXPECT_TRUE(answer.refused.empty());
    ASSERT_EQ(answer.incoming.size(), 1u);
    EXPECT_EQ(answer.incoming[0]->type, c.type);
    EXPECT_EQ(answer.incoming[0]->chatObjectId, 5);
    if (c.check) c.check(answer.incoming[0]);
  }
}

TEST(ChatEventReader, RefusedElementIsSkippedAndTheNextIsRead) {
  // The first body has no Base64 character and is refused, b2s= decodes to ok, and the typing
  // element has an unknown sender and no GUID, so it shows up in neither list.
  const ChatEventsAnswer answer = Read(InChat(
      L"<message type=\"text\" base64=\"1\"" + kStaff + L">%%%</message>"
      L"<message type=\"text\" base64=\"1\"" + kUser + L">b2s=</message>"
      L"<typing type=\"0\" from=\"nobody\" />"));
  ASSERT_EQ(answer.incoming.size(), 1u);
  EXPECT_EQ(As<ChatEventTextMessage>(answer.incoming[0])->text, L"ok");
  // Only what carries a GUID is owed an answer.
  ASSERT_EQ(answer.refused.size(), 1u);
  EXPECT_EQ(answer.refused[0].guid, L"G1");
  EXPECT_EQ(answer.refused[0].element, L"message");
  EXPECT_EQ(answer.refused[0].type, L"text");
}

// Children are read kind by kind; each search goes on after the last element found.
TEST(ChatEventReader, ChildrenAreReadInGroupOrder) {
  struct Case { const char* name; std::wstring children; std::wstring read, refused; };
  const std::wstring m1 = L"<message type=\"text\" base64=\"0\" from=\"staff\" guid=\"m1\">a</message>";
  const std::wstring m2 = L"<message type=\"text\" base64=\"0\" from=\"staff\" guid=\"m2\">b</message>";
  const std::wstring m3 = L"<message type=\"text\" base64=\"0\" from=\"staff\" guid=\"m3\">c</message>";
  const std::wstring w = L"<warning type=\"noresponse\" guid=\"w\" />";
  const std::wstring t = L"<typing type=\"1\" from=\"user\" guid=\"t\" />";
  const std::wstring refusedWarning = L"<warning type=\"x\" guid=\"rw\" />";
  // Warnings are looked for first, then messages, then typing, each search starting behind the
  // last element found. With m1, m2, w, m3 the warning moves the start past m1 and m2, so only m3
  // is read as a message. With t before m1 the message moves it past t.
  const Case cases[] = {
      {"grouped", w + m1 + m2 + t, L"w,m1,m2,t,", L""},
      {"typing before a message is passed over", t + m1, L"m1,", L"t,"},
      {"message, message, warning, message", m1 + m2 + w + m3, L"w,m3,", L"m1,m2,"},
      {"a refused element still moves the search on", m1 + refusedWarning + m2, L"m2,",
       L"rw,m1,"},
  };
  for (const Case& c : cases) {
    const ChatEventsAnswer answer = Read(InChat(c.children));
    std::wstring read, refused;
    for (const ChatEventPtr& e : answer.incoming) read += e->guid + L",";
    // Elements refused while reading come before those passed over: rw precedes m1 although m1
    // stands first in the chat.
    for (const RefusedChatEvent& e : answer.refused) refused += e.guid + L",";
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_EQ(refused, c.refused) << c.name << ": passed over is refused, never sent again";
  }
}

TEST(ChatEventReader, ConfirmationsAndChatsOfOneAnswer) {
  // Chats and confirmations alternate here, and chat 7 comes twice around chat 9, so the answer
  // shows which results follow the document and which are merged by id.
  const ChatEventsAnswer answer = Read(
      L"<events>"
      L"<confirmation guid=\"A\" status=\"1\" />"
      L"<chat chatobjectid=\"7\" subject=\"first\"><typing type=\"1\" from=\"user\" guid=\"t1\" /></chat>"
      L"<confirmation guid=\"B\" status=\"0\">chat &lt;ended&gt;</confirmation>"
      L"<chat chatobjectid=\"9\"><typing type=\"0\" from=\"user\" guid=\"t2\" /></chat>"
      L"<chat chatobjectid=\"7\" subject=\"second\"><typing type=\"0\" from=\"user\" guid=\"t3\" /></chat>"
      L"<confirmation guid=\"C\" status=\"yes\" />"
      L"</events>");
  ASSERT_EQ(answer.confirmations.size(), 3u);
  EXPECT_EQ(answer.confirmations[0]->guid, L"A");
  EXPECT_TRUE(answer.confirmations[0]->accepted);
  EXPECT_FALSE(answer.confirmations[1]->accepted);
  EXPECT_EQ(answer.confirmations[1]->text, L"chat <ended>");
  EXPECT_FALSE(answer.confirmations[2]->accepted);
  // A confirmation stands directly under events, so there is no enclosing chat to take an id from
  // and it stays 0.
  for (const auto& c : answer.confirmations) EXPECT_EQ(c->chatObjectId, 0);

  ASSERT_EQ(answer.chats.size(), 2u);
  EXPECT_EQ(answer.chats.at(7)->subject, L"second") << "a later record of a chat replaces it";
  std::wstring read;
  for (const ChatEventPtr& e : answer.incoming)
    read += e->guid + L"@" + std::to_wstring(e->chatObjectId) + L",";
  // Events are not replaced along with the record: t1 from the first record of chat 7 is still
  // there after the second took that record's place, and the order is that of the document.
  EXPECT_EQ(read, L"t1@7,t2@9,t3@7,");
}

TEST(ChatEventReader, ChatRecordAttributes) {
  // Neighbouring numbers differ, so two fields read from each other's attribute would fail.
  const ChatEventsAnswer answer = Read(InChat(
      L"", L"chatobjectid=\"4294967295\" visitorsessionid=\"vs\" dateline=\"4000000000\" "
           L"lastpostactivity=\"2\" userpostactivity=\"3\" staffpostactivity=\"4\" userid=\"5\" "
           L"userfullname=\"Ann &amp; Bo\" useremail=\"a@b\" staffid=\"6\" staffname=\"Cy\" "
           L"chatstatus=\"5\" departmentid=\"7\" departmenttitle=\"Sales\" chattype=\"6\" "
           L"isproactive=\"1\" transferfromid=\"8\" transfertoid=\"9\" transfertimeline=\"10\" "
           L"transferstatus=\"2\" subject=\"Help\" observing=\"1\""));
  ASSERT_EQ(answer.chats.size(), 1u);
  const ChatInfo& info = *answer.chats.begin()->second;
  // 4294967295 is the largest unsigned 32-bit number and becomes -1 as a signed one.
  EXPECT_EQ(info.chatObjectId, -1);
  EXPECT_EQ(info.visitorSessionId, L"vs");
  EXPECT_EQ(info.chatSessionId, L"");
  // Unlike the ids, a time is wide enough for 4000000000 and must not turn negative.
  EXPECT_EQ(info.creationTime, 4000000000);
  EXPECT_EQ(info.lastPostActivity, 2);
  EXPECT_EQ(info.userPostActivity, 3);
  EXPECT_EQ(info.staffPostActivity, 4);
  EXPECT_EQ(info.userId, 5);
  EXPECT_EQ(info.userFullName, L"Ann & Bo");
  EXPECT_EQ(info.userEmail, L"a@b");
  EXPECT_EQ(info.staffId, 6);
  EXPECT_EQ(info.staffName, L"Cy");
  EXPECT_EQ(info.chatStatus, 5);
  EXPECT_EQ(info.departmentId, 7);
  EXPECT_EQ(info.departmentTitle, L"Sales");
  EXPECT_EQ(info.chatType, 6);
  EXPECT_TRUE(info.IsStaffChat());
  EXPECT_TRUE(info.isProactive);
  EXPECT_EQ(info.transferFromId, 8);
  EXPECT_EQ(info.transferToId, 9);
  EXPECT_EQ(info.transferTime, 10);
  EXPECT_EQ(info.transferStatus, 2);
  EXPECT_EQ(info.subject, L"Help");
  EXPECT_TRUE(info.observing);
}

TEST(ChatEventReader, ChatRecordCodedValues) {
  struct Case { std::wstring attributes; int32_t status; int32_t type; int32_t transfer; };
  // A coded value must match a known code as text. 01, a 6 after a space and 2x give 0 although a
  // number parser would find 1, 6 and 2 in them; numbers outside the known codes, such as status
  // 6, also give 0 rather than refusing the chat.
  const Case cases[] = {
      {L"chatstatus=\"1\" chattype=\"7\" transferstatus=\"1\"", 1, 7, 1},
      {L"chatstatus=\"6\" chattype=\"8\" transferstatus=\"3\"", 0, 0, 0},
      {L"chatstatus=\"01\" chattype=\" 6\" transferstatus=\"2x\"", 0, 0, 0},
      {L"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ChatEventsAnswer answer = Read(InChat(L"", c.attributes));
    ASSERT_EQ(answer.chats.size(), 1u);
    // None of the rows gives chatobjectid, so the record is filed under 0.
    const ChatInfo& info = *answer.chats.at(0);
    EXPECT_EQ(info.chatStatus, c.status) << c.attributes;
    EXPECT_EQ(info.chatType, c.type) << c.attributes;
    EXPECT_EQ(info.transferStatus, c.transfer) << c.attributes;
    EXPECT_FALSE(info.isProactive);
  }
}

TEST(ChatEventReader, MalformedAnswersAreRefused) {
  // Not only broken XML is turned down: a well-formed answer under another root is too, eventsx
  // shows that the root's name is compared whole, and two events elements in a row are not one
  // document.
  const wchar_t* answers[] = {
      L"", L"not xml", L"<other><chat chatobjectid=\"1\" /></other>", L"<events>",
      L"<events></events><events></events>", L"<eventsx></eventsx>",
  };
  for (const wchar_t* text : answers) {
    ChatEventsAnswer answer;
    EXPECT_FALSE(ChatEventReader::ReadEventsAnswer(text, answer)) << text;
  }
  // An events element with nothing in it is a good answer with nothing new, which the return value
  // tells apart from a failed read.
  ChatEventsAnswer empty;
  EXPECT_TRUE(ChatEventReader::ReadEventsAnswer(L"<events />", empty));
  EXPECT_TRUE(empty.chats.empty() && empty.incoming.empty() && empty.confirmations.empty());
}

TEST(ChatEventReader, HugeTextsAreReadWhole) {
  // Two million characters, or about 2.67 million in Base64 at 4 characters for 3 bytes. Both the
  // encoded and the plain path must return every one of them.
  const std::wstring big(2'000'000, L'x');
  const ChatEventsAnswer answer = Read(InChat(
      L"<message type=\"text\" base64=\"1\"" + kStaff + L">" + Base64EncodeUtf8(big) +
      L"</message><message type=\"text\" base64=\"0\"" + kStaff + L"><![CDATA[" + big +
      L"]]></message>"));
  ASSERT_EQ(answer.incoming.size(), 2u);
  EXPECT_EQ(As<ChatEventTextMessage>(answer.incoming[0])->text, big);
  EXPECT_EQ(As<ChatEventTextMessage>(answer.incoming[1])->text, big);
}

// What the console writes, relayed by the server with the sender it adds, reads back the same.
TEST(ChatEventRoundTrip, EventsThatGoBothWays) {
  // make builds a fresh event when the row runs. An empty relayedName means the server keeps the
  // element name, and same is null where no further field is compared.
  struct Case {
    const char* name;
    std::function<ChatEventPtr()> make;
    std::wstring relayedName;  // the element name the server sends it under, when different
    std::wstring added;        // attributes the server adds
    std::function<void(const ChatEventPtr& sent, const ChatEventPtr& read)> same;
  };
  const std::wstring sender = L" from=\"staff\" staffid=\"3\"";
  // Compares what the message itself wrote. The sender is left out, as the server adds it to the
  // relayed text.
  auto sameMessage = [](const ChatEventPtr& s, const ChatEventPtr& r) {
    auto a = std::static_pointer_cast<ChatEventMessage>(s);
    auto b = std::static_pointer_cast<ChatEventMessage>(r);
    EXPECT_EQ(a->text, b->text);
    EXPECT_EQ(a->base64, b->base64);
    EXPECT_EQ(a->timestamp, b->timestamp);
    EXPECT_EQ(a->GetUserData(), b->GetUserData());
  };
  // Being generic, it returns the pointer with its concrete type, so the code row can still call
  // SetUserData on the result.
  auto message = [](auto event, std::wstring text, bool base64) {
    event->text = std::move(text);
    event->base64 = base64;
    return event;
  };
  // The two texts with ]]> contain the very sequence that ends a CDATA section, so they come back
  // whole only if the writer splits, escapes or encodes it.
  const Case cases[] = {
      {"text", [&] { return message(std::make_shared<ChatEventTextMessage>(),
                                    L"\u00e4 <b> ]]> \U0001F600", true); }, L"", sender, sameMessage},
      {"plain text with ]]>", [&] { return message(std::make_shared<ChatEventTextMessage>(),
                                                   L"a]]>b & <c>", false); }, L"", sender, sameMessage},
      {"image", [&] { return message(std::make_shared<ChatEventPushImage>(), L"i.png", true); },
       L"", sender, sameMessage},
      {"url", [&] { return message(std::make_shared<ChatEventPushURL>(), L"http://x/?a&b", false); },
       L"", sender, sameMessage},
      {"code", [&] {
         auto e = message(std::make_shared<ChatEventPushCode>(), L"int main() {}", true);
         e->SetUserData(L"cpp");
         return e;
       }, L"", sender, sameMessage},
      {"leave", [] { return std::make_shared<ChatEventLeave>(); }, L"pounce", sender, nullptr},
      {"enter", [] { return std::make_shared<ChatEventEnter>(4); }, L"pounce", sender, nullptr},
      {"observe", [] { return std::make_shared<ChatEventObserve>(); }, L"pounce", sender, nullptr},
      {"typing", [] {
         auto e = std::make_shared<ChatEventTyping>();
         e->typingState = 1;
         return e;
       }, L"", sender, [](const ChatEventPtr& s, const ChatEventPtr& r) {
         EXPECT_EQ(std::static_pointer_cast<ChatEventTyping>(r)->typingState,
                   std::static_pointer_cast<ChatEventTyping>(s)->typingState);
       }},
      {"faroly", [] { return std::make_shared<ChatEventFaroly>(); }, L"",
       sender + L" type=\"startup\"", nullptr},
      {"call request", [] { return std::make_shared<ChatEventCallRequest>(); }, L"",
       sender, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChatEventPtr sent = c.make();
    std::wstring xml = sent->ToXml();
    // Searching from 1 skips the opening bracket; the name ends at a space, slash or closing
    // bracket. For a typing element followed by a space that is position 7.
    const size_t nameEnd = xml.find_first_of(L" />", 1);
    if (!c.relayedName.empty()) {
      const std::wstring original = xml.substr(1, nameEnd - 1);
      xml.replace(1, nameEnd - 1, c.relayedName);
      // Searched only after the opening tag was renamed, so the position fits the changed text. A
      // self-closing element has no end tag and needs no second rename.
      const size_t close = xml.rfind(L"</" + original + L">");
      // Position close + 2 is behind the slash, so only the name is exchanged; both tags must
      // agree or the XML does not parse.
      if (close != std::wstring::npos) xml.replace(close + 2, original.size(), c.relayedName);
    }
    // The end of the name is looked up again because the rename may have moved it. The added
    // attributes go in front of the event's own, hence their leading space.
    xml.insert(xml.find_first_of(L" />", 1), c.added);
    const ChatEventsAnswer answer = Read(InChat(xml));
    ASSERT_EQ(answer.incoming.size(), 1u) << xml;
    const ChatEventPtr& read = answer.incoming[0];
    EXPECT_EQ(read->type, sent->type);
    if (sent->type != kChatEventCallRequest) {
      EXPECT_EQ(read->guid, sent->guid);
    }
    if (c.same) c.same(sent, read);
  }

  // Confirmations are direct children of events, so they are not put in a chat and need no
  // renaming or sender.
  for (bool accepted : {true, false}) {
    ChatEventConfirmation sent;
    sent.accepted = accepted;
    // The refusal text holds markup characters, so it returns intact only if the writer protects
    // them.
    sent.text = accepted ? L"" : L"no <window> & more";
    const ChatEventsAnswer answer = Read(L"<events>" + sent.ToXml() + L"</events>");
    ASSERT_EQ(answer.confirmations.size(), 1u);
    EXPECT_EQ(answer.confirmations[0]->guid, sent.guid);
    EXPECT_EQ(answer.confirmations[0]->accepted, accepted);
    EXPECT_EQ(answer.confirmations[0]->text, sent.text);
  }
}

}  // namespace

/*
 * Drives the queued requests of a logged-in QN::UserAgent against a local helpdesk server and
 * checks both sides of the exchange. A test queues a request, optionally after scripting the
 * answer for its route, and then waits on the server's request list, the listener's events or the
 * spy's records, since the agent works on threads of its own. Those waits name a running count, so
 * a loop asks for the nth request, event or record and can't be satisfied by an earlier one. The
 * page tests at the end work differently: they ask the agent for a URL and form and fetch the page
 * themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/CXMLWeb.h"
#include "common/JobQueueThread.h"
#include "common/Log.h"
#include "common/ProtocolSpyEntry.h"
#include "console/connection/ChatInfo.h"
#include "console/connection/UserAgent.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/console/connection/UserAgentRecorders.h"
#include "tests/server/HelpdeskTestServer.h"
#include "tests/support/TestEnv.h"

namespace {

using TestSupport::Framing;
using TestSupport::HelpdeskModel;
using TestSupport::HelpdeskTestServer;
using TestSupport::RecordedRequest;
using TestSupport::ScriptedAnswer;
namespace Route = TestSupport::HelpdeskRoute;

using Names = std::vector<std::string>;
using TestSupport::RecordingListener;
using TestSupport::RecordingSpySink;

// Lets the test play the connection's part with the events running event.
class TestAgent : public QN::UserAgent {
 public:
  using QN::UserAgent::UserAgent;
  // Makes the protected accessor callable from the tests. They set the event before QueueEvents,
  // and the agent has to reset it however the request ends, because a set event means an events
  // request is still under way.
  Platform::Event& Running() { return EventsRunningEvent(); }
};

// Gives each test a started server and an agent that has already logged in to it. The listener,
// spy and log collector are filled from the agent's threads while the test body reads them.
class UserAgentRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    ASSERT_TRUE(server.Start());
    Telvar::SetProtocolSpySink(&spy);
    // The sink can be called on a thread of the agent while a test reads the lines, so both sides
    // take logMutex. The level is kept beside the text because the failure tests check it too.
    Platform::SetLogSink([this](int level, const std::wstring& text) {
      std::lock_guard lock(logMutex);
      logLines.emplace_back(level, text);
    });
    // The agent keeps a pointer to the listener, so the listener has to outlive it. The account is
    // set before Login, which takes the server address and the credentials from it.
    agent = std::make_unique<TestAgent>(&listener);
    QN::AccountInfo account;
    account.SetName(L"Support desk");
    account.SetUrl(Platform::Utf8ToWide(server.Url()));
    account.SetUser(L"ann");
    account.SetPassword(L"secret");
    account.SetRememberPassword(true);
    agent->SetAccount(account);
    agent->Login(QN::kStatusOnline);
    // Login only starts the work. Without this wait the session list read below could still be
    // empty, and at(0) would throw.
    auto login = listener.WaitForEvent<QN::EventLogin>(QN::kEventLogin);
    ASSERT_TRUE(login);
    ASSERT_EQ(login->error.code, QN::kResultSuccess);
    // The lambda returns by value, so the tests hold a copy of the session and can compare ids
    // without entering the model again. It is the first session because the server was started for
    // this test alone.
    session = server.WithModel([](HelpdeskModel& m) { return m.sessions.at(0); });
  }
  void TearDown() override {
    // The agent goes first: its threads may still log or record until it is destroyed, and both
    // sinks point into this fixture.
    agent.reset();
    Platform::SetLogSink(nullptr);
    Telvar::SetProtocolSpySink(nullptr);
  }
  // Returns a copy made under the lock, so a caller can index and compare lines while the agent
  // goes on logging.
  std::vector<std::pair<int, std::wstring>> LogLines() {
    std::lock_guard lock(logMutex);
    return logLines;
  }
  // Gives the newest request of a route. If there is none, the expectation fails and an empty
  // record is returned, so that the caller's field checks fail as well instead of reading past an
  // empty list. Callers wait for the request first.
  RecordedRequest LastRequest(const std::string& route) {
    auto requests = server.Requests(route);
    EXPECT_FALSE(requests.empty()) << route;
    return requests.empty() ? RecordedRequest{} : requests.back();
  }
  // Checks the value as it was sent, before any decoding: 3 to 15 decimal digits and nothing else.
  // The number differs between requests, so only its form can be tested.
  void ExpectRandNo(const RecordedRequest& request) {
    EXPECT_TRUE(std::regex_match(request.RawField("randno"), std::regex("[0-9]{3,15}")))
        << request.RawField("randno");
  }

  // Members are destroyed in reverse order, so the agent goes before the listener, the spy and the
  // server it works with, and the isolated user surroundings go last.
  TestSupport::IsolatedUser user;
  HelpdeskTestServer server;
  RecordingListener listener;
  RecordingSpySink spy;
  std::mutex logMutex;
  std::vector<std::pair<int, std::wstring>> logLines;
  std::unique_ptr<TestAgent> agent;
  TestSupport::Session session;
};

// Checks the exact field order and the raw bytes of each request body. Most values go out
// unescaped even when they hold "&", "=" or "+"; the status message is the one form-encoded here,
// turning "Tea & biscuits = 100%" into "Tea+%26+biscuits+%3D+100%25".
TEST_F(UserAgentRequestsTest, EveryRequestSendsItsFieldsInOrderWithValuesHoldingAmpersands) {
  agent->SetVoIPAccount(false);
  agent->SetVoIPStatusSource([] { return 2; });
  const std::wstring events =
      L"<events><chat chatobjectid=\"7\"><message guid=\"G1\">Fish &amp; chips</message></chat>"
      L"</events>";
  // State 3 makes the agent send "0" as the data field, so neither the event text nor the number
  // 95 may show up in the request. CallEventDataAndAnswers covers the states that do use them.
  PhoneEventData call;
  call.callGuid = L"C0FFEE-1";
  call.chatObjectId = 7;
  call.remoteNumber = L"+4420 7946";
  call.remoteUri = L"sip:+442079460@pbx.test;user=phone&x=1";
  call.eventText = L"ignored";
  call.state = 3;
  call.type = 1;
  call.eventNumber = 95;

  // One request kind: how to queue it, the field names in their order and the raw values. The
  // random number is left out of raw because it can't be predicted.
  struct Case {
    const char* name;
    std::string route;
    std::function<void()> send;
    Names fields;
    std::vector<std::pair<std::string, std::string>> raw;  // values exactly as sent
    // What follows the route in the address. QueueStartStaffChat(true, 2, notes, 0) gives
    // "2/invite/0/", that is staff id, mode and chat id, while false with chat 55 gives
    // "2/chat/55/". The other requests leave it empty.
    std::string routeArguments;
  };
  const std::vector<Case> cases = {
      {"events", Route::kEvents, [&] { agent->QueueEvents(events, L"7,8"); },
       {"sessionid", "status", "voipstatus", "xml", "chatobjectidlist", "randno"},
       {{"sessionid", session.sessionId},
        {"status", "1"},
        {"voipstatus", "2"},  // the phone's availability, even on an account that is not its own
        {"xml", Platform::WideToUtf8(events)},
        {"chatobjectidlist", "7,8"}}},
      {"status message", Route::kStatusMessage,
       [&] { agent->QueueSetStatusMessage(L"Tea & biscuits = 100%"); },
       {"sessionid", "msg", "randno"},
       {{"sessionid", session.sessionId}, {"msg", "Tea+%26+biscuits+%3D+100%25"}}},
      {"avatar", Route::kAvatar, [&] { agent->QueueSetAvatar(L"iVBOR+w0&/=", L"image/png"); },
       {"sessionid", "data", "type", "randno"},
       {{"sessionid", session.sessionId}, {"data", "iVBOR+w0&/="}, {"type", "image/png"}}},
      {"staff chat invite", Route::kStartStaffChat,
       [&] { agent->QueueStartStaffChat(true, 2, L"Q&A: pricing=high", 0); },
       {"sessionid", "notes", "randno"},
       {{"sessionid", session.sessionId}, {"notes", "Q&A: pricing=high"}},
       "2/invite/0/"},
      {"staff chat", Route::kStartStaffChat,
       [&] { agent->QueueStartStaffChat(false, 2, L"", 55); },
       {"sessionid", "notes", "randno"},
       {{"sessionid", session.sessionId}, {"notes", ""}},
       "2/chat/55/"},
      {"call event", Route::kCallEvent, [&] { agent->QueueCallEvent(call); },
       {"sessionid", "callguid", "chatobjectid", "type", "remotenumber", "remoteuri", "state",
        "data"},
       {{"sessionid", session.sessionId},
        {"callguid", "C0FFEE-1"},
        {"chatobjectid", "7"},
        {"type", "1"},
        {"remotenumber", "+4420 7946"},
        {"remoteuri", "sip:+442079460@pbx.test;user=phone&x=1"},
        {"state", "3"},
        {"data", "0"}}},
      {"remote-support code", Route::kFarolyCode,
       [&] { agent->QueueFarolyCodeRequest(3, L"ann@xmpp.test/desk&1", L"guest&x@xmpp.test"); },
       {"sessionid", "config_id", "staff_jid", "customer_jid", "randno"},
       {{"sessionid", session.sessionId},
        {"config_id", "3"},
        {"staff_jid", "ann@xmpp.test/desk&1"},
        {"customer_jid", "guest&x@xmpp.test"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted afresh for each case because two cases use the staff chat route. The second of them
    // must wait for request number two, or it would check the first one again.
    const size_t before = server.Requests(c.route).size();
    c.send();
    ASSERT_TRUE(server.WaitForRequests(c.route, before + 1));
    const RecordedRequest request = LastRequest(c.route);
    EXPECT_EQ(request.method, "POST");
    // Comparing the whole name list catches a missing, an extra and a misplaced field at once. It
    // also shows that the call event carries no random number.
    EXPECT_EQ(request.FieldNames(), c.fields) << "a value was split at \"&\" or a field is missing";
    for (const auto& [name, value] : c.raw) EXPECT_EQ(request.RawField(name), value) << name;
    if (request.HasField("randno")) ExpectRandNo(request);
    EXPECT_EQ(request.routeArguments, c.routeArguments);
  }
  // The loop compared the encoded bytes; this decodes the same request and shows that the server
  // gets back the text the user typed.
  EXPECT_EQ(LastRequest(Route::kStatusMessage).Field("msg"), "Tea & biscuits = 100%");
}

// The limit counts characters, not encoded bytes: 255 emoji pass whole although they take 1020
// bytes of UTF-8. The sent text must also stay valid UTF-8 wherever the cut falls.
TEST_F(UserAgentRequestsTest, StatusMessageIsCutAt255CharactersWithoutSplittingOne) {
  struct Case {
    const char* name;
    std::wstring message;
    std::string sent;  // decoded
  };
  const std::wstring emoji = L"\U0001F600";
  std::wstring emojis, emojis255;
  for (int i = 0; i < 300; ++i) emojis += emoji;
  for (int i = 0; i < 255; ++i) emojis255 += emoji;
  // The last two cases place the cut at the critical spot. With 254 letters and two accents the
  // first accent is character 255 and stays, as two bytes. With 254 letters and a surrogate pair
  // the cut would keep only the first half, so that half is dropped and 254 letters remain.
  const std::vector<Case> cases = {
      {"short", L"Back at 3", "Back at 3"},
      {"exactly 255", std::wstring(255, L'x'), std::string(255, 'x')},
      {"300 letters", std::wstring(300, L'y'), std::string(255, 'y')},
      {"300 characters outside the basic plane", emojis, Platform::WideToUtf8(emojis255)},
      {"accents across the cut", std::wstring(254, L'a') + L"\u00e9\u00e9",
       std::string(254, 'a') + "\xC3\xA9"},
      {"a surrogate pair carried over from UTF-16 across the cut",
       std::wstring(254, L'a') + L'\xD83D' + L'\xDE00', std::string(254, 'a')},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent->QueueSetStatusMessage(c.message);
    // The count grows with each case, so the wait ends only when this case's own message has
    // arrived and LastRequest can't return the one before.
    ASSERT_TRUE(server.WaitForRequests(Route::kStatusMessage, ++sent));
    const std::string msg = LastRequest(Route::kStatusMessage).Field("msg");
    EXPECT_TRUE(Platform::IsValidUtf8(msg)) << "the cut split a character";
    EXPECT_EQ(msg, c.sent);
  }
}

// Runs status message and avatar changes through the same answers. A failure shows up as one error
// line in the log and a failed spy record, and the listener hears nothing of it.
TEST_F(UserAgentRequestsTest, StatusMessageAndAvatarFailuresGoToTheEventLog) {
  struct Case {
    const char* name;
    std::optional<ScriptedAnswer> answer;  // none: the model's
    std::wstring failure;                  // the text after the tab; empty: no log line
    bool succeeded;
  };
  // The root element is never closed, so the parser rejects the text. The log line then quotes the
  // answer itself instead of a reason given by the server.
  const std::string malformed = "<telvar_livechat><status>1</status>";
  const std::vector<Case> cases = {
      {"accepted", std::nullopt, L"", true},
      {"refused with a reason",
       ScriptedAnswer::Payload(
           "<telvar_livechat><status>0</status><error>Not allowed</error></telvar_livechat>"),
       L"Not allowed", false},
      {"refused without a reason",
       ScriptedAnswer::Payload("<telvar_livechat><status>0</status></telvar_livechat>"), L"",
       false},
      {"another root", ScriptedAnswer::Payload("<other><status>1</status></other>"), L"", false},
      {"not well-formed", ScriptedAnswer::Payload(malformed),
       L"Malformed XML response: '" + Platform::Utf8ToWide(malformed) + L"'", false},
      {"server error", ScriptedAnswer::Status(500), L"Invalid response: ''", false},
  };
  // The two requests differ in route, spy record type and the lead of the log line. The part after
  // the tab depends on the answer alone, which lets both share one table of cases.
  struct Request {
    const char* name;
    std::string route;
    int32_t spyType;
    const wchar_t* lead;
    std::function<void()> send;
  };
  const std::vector<Request> requests = {
      {"status message", Route::kStatusMessage, Telvar::ProtocolSpyEntry::kStatusMsg,
       L"An error occurred while changing your status message:\n\t",
       [&] { agent->QueueSetStatusMessage(L"Lunch"); }},
      {"avatar", Route::kAvatar, Telvar::ProtocolSpyEntry::kAvatar,
       L"An error occurred while changing your avatar:\n\t",
       [&] { agent->QueueSetAvatar(L"AAAA", L"image/png"); }},
  };
  for (const Request& r : requests) {
    // Starts again for each request because the spy is asked by record type, and the two requests
    // have types of their own.
    size_t sent = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ": " + c.name);
      const size_t logged = LogLines().size();
      // A scripted answer serves one request and is then used up. The accepted case scripts
      // nothing and gets the model's own answer.
      if (c.answer) server.Script(r.route, *c.answer);
      r.send();
      // This is the only wait before the log is read, so the check depends on the agent writing
      // its log line before it hands the record to the spy. Keep that order when changing the
      // request code.
      const auto entry = spy.WaitFor(r.spyType, ++sent);
      ASSERT_TRUE(entry);
      EXPECT_EQ(entry->GetSucceeded(), c.succeeded);
      const auto lines = LogLines();
      if (c.succeeded) {
        EXPECT_EQ(lines.size(), logged) << "a change that worked was logged as an error";
        continue;
      }
      ASSERT_EQ(lines.size(), logged + 1);
      EXPECT_EQ(lines.back().first, Platform::kLogError);
      // When the server gives no reason the failure text is empty, and the line ends right after
      // the tab of the lead.
      EXPECT_EQ(lines.back().second, r.lead + c.failure);
    }
  }
  EXPECT_EQ(listener.Count(QN::kEventStartStaffChat) + listener.Count(QN::kEventChatUpdate), 0u)
      << "profile changes produce no connection event";
}

// Log lines quote text that comes from the server, so they have to stay bounded in length and free
// of characters that would break the log or act on a terminal.
TEST_F(UserAgentRequestsTest, ALongAnswerInALogLineIsCutAndHasNoControlCharacters) {
  // A broken answer of 40,000 characters, with line ends, a terminal escape and a NUL.
  std::string answer = "<telvar_livechat><status>0</status>\r\n<error>";
  for (int i = 0; i < 4000; ++i) answer += "\x1b[2Jspam\r\n\t\x7f";
  // The NUL is added as a string of length one, because a literal holding it would be read only up
  // to the NUL and the rest would be lost.
  answer += std::string(1, '\0') + "tail";
  server.Script(Route::kStatusMessage, ScriptedAnswer::Payload(answer));
  const size_t logged = LogLines().size();
  agent->QueueSetStatusMessage(L"Lunch");
  ASSERT_TRUE(spy.WaitFor(Telvar::ProtocolSpyEntry::kStatusMsg));
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), logged + 1);
  const std::wstring lead = L"An error occurred while changing your status message:\n\t";
  const std::wstring& line = lines.back().second;
  ASSERT_EQ(line.substr(0, lead.size()), lead);
  const std::wstring excerpt = line.substr(lead.size());
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // answer has CR LF between the status and error elements; here they follow each other directly.
  EXPECT_EQ(excerpt.rfind(L"Malformed XML response: '<telvar_livechat><status>0</status><error>", 0),
            0u)
      << "line ends were not dropped";
  // The 40 extra characters leave room for the text around the quoted answer, of which "Malformed
  // XML response: '" already takes 25, and for the mark that shows the cut.
  EXPECT_LE(excerpt.size(), kLogExcerptMax + 40) << "the whole answer went into the log";
  EXPECT_NE(excerpt.find(L"characters)"), std::wstring::npos) << "the cut is not marked";
  // Rejects the control characters below 0x20 and the range 0x7F to 0x9F. The line end and tab of
  // the lead are not looked at, since the excerpt starts behind them.
  for (const wchar_t c : excerpt) EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F)) << int(c);
}

// Both requests get the same unreadable framing, yet their spy records differ: the status
// message's record shows the answer text, the avatar's stays empty.
TEST_F(UserAgentRequestsTest, SpyRecordsOfProfileChangesKeepTheAnswerAsEachRequestSays) {
  // Code 5 from the request layer: the answer text is kept, but only the status message's
  // spy record shows it.
  const ScriptedAnswer unframed = ScriptedAnswer::Payload("<telvar_livechat/>", Framing::UnknownFormat);
  server.Script(Route::kStatusMessage, unframed);
  agent->QueueSetStatusMessage(L"Lunch");
  server.Script(Route::kAvatar, unframed);
  agent->QueueSetAvatar(L"AAAA", L"image/png");
  const auto status = spy.WaitFor(Telvar::ProtocolSpyEntry::kStatusMsg);
  const auto avatar = spy.WaitFor(Telvar::ProtocolSpyEntry::kAvatar);
  ASSERT_TRUE(status && avatar);
  EXPECT_NE(status->GetResponse().find(L"<telvar_livechat/>"), std::wstring::npos);
  EXPECT_EQ(avatar->GetResponse(), L"");
  const auto lines = LogLines();
  // The two failures give one line each and the login gave none. The status message was queued
  // first, so its line is the first.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].second.find(L"Invalid response: '"), std::wstring::npos);
}

// An answer to a staff chat request always ends in an event, whether the chat started or not. On
// failure the event carries a code and a text, while the chat id, session id and name keep their
// empty values.
TEST_F(UserAgentRequestsTest, StaffChatAnswers) {
  struct Case {
    const char* name;
    int32_t staffId;
    std::optional<ScriptedAnswer> answer;
    int32_t code;
    // Compared as a prefix, so an empty text accepts whatever the event holds. Where the quoted
    // answer could be long, only the words in front of it are given.
    std::wstring text;  // prefix of the event's text
    int32_t chatObjectId;
    // A staff name in the table only says that one is expected; the check takes the actual name
    // from the model. The ids 100 and CS100 are the first ones the fresh model hands out.
    std::wstring chatSessionId, staffName;
    bool spySucceeded;
  };
  const std::vector<Case> cases = {
      {"started", 2, std::nullopt, QN::kResultSuccess, L"", 100, L"CS100", L"Bob", true},
      {"refused", 99, std::nullopt, QN::kResultServerError, L"No such staff member", 0, L"", L"",
       false},
      {"another root", 2, ScriptedAnswer::Payload("<result><staffchat/></result>"),
       QN::kResultInvalidAnswer, L"Invalid response: '", 0, L"", L"", false},
      {"no staff chat element",
       2, ScriptedAnswer::Payload("<telvar_livechat><status>1</status></telvar_livechat>"),
       QN::kResultInvalidAnswer, L"Invalid response: '", 0, L"", L"", false},
      {"not well-formed", 2, ScriptedAnswer::Payload("<telvar_livechat><staffchat>"),
       QN::kResultInvalidAnswer, L"Malformed XML response: '<telvar_livechat><staffchat>'", 0,
       L"", L"", false},
      {"server error", 2, ScriptedAnswer::Status(500), QN::kResultHttpStatus,
       L"Invalid response: ''", 0, L"", L"", false},
      {"unframed answer", 2,
       ScriptedAnswer::Payload("<telvar_livechat/>", Framing::UnknownFormat),
       QN::kResultInvalidAnswer, L"Invalid response: '", 0, L"", L"", false},
  };
  const std::wstring bob = server.WithModel([](HelpdeskModel& m) {
    return Platform::Utf8ToWide(m.FindStaff(2)->fullName);
  });
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) server.Script(Route::kStartStaffChat, *c.answer);
    agent->QueueStartStaffChat(false, c.staffId, L"Notes", 0);
    // The count is raised here and used again for the spy below, since each request yields one
    // event and one record. Both therefore belong to the same case.
    const auto event = listener.WaitForEvent<QN::EventStartStaffChat>(QN::kEventStartStaffChat, ++sent);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->error.code, c.code);
    EXPECT_EQ(event->error.text.substr(0, c.text.size()), c.text) << event->error.text;
    EXPECT_EQ(event->chatObjectId, c.chatObjectId);
    EXPECT_EQ(event->chatSessionId, c.chatSessionId);
    EXPECT_EQ(event->staffName, c.staffName.empty() ? L"" : bob);
    const auto entry = spy.WaitFor(Telvar::ProtocolSpyEntry::kStaffChat, sent);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetSucceeded(), c.spySucceeded);
    EXPECT_NE(entry->GetURL().find(L"LiveChat/Chat/StartStaff/"), std::wstring::npos);
  }
}

// The call state selects what the data field carries. With number 95 and a transfer address both
// filled in, state 4 sends "95", state 6 sends the address and state 3 sends "0".
TEST_F(UserAgentRequestsTest, CallEventDataAndAnswers) {
  struct Case {
    const char* name;
    int32_t state;
    std::optional<ScriptedAnswer> answer;
    // The raw value as sent: the transfer address keeps its ";" and "&" unescaped. A failed answer
    // doesn't change it, as the data is settled before the server replies.
    std::string data;
    bool succeeded;
  };
  const std::vector<Case> cases = {
      {"ended: the connected seconds", 4, std::nullopt, "95", true},
      {"transferred: the transfer target", 6, std::nullopt, "sip:desk@pbx.test;a=1&b=2", true},
      {"connected: zero", 3, std::nullopt, "0", true},
      {"refused", 4, ScriptedAnswer::Payload("<telvar_livechat><status>0</status></telvar_livechat>"),
       "95", false},
      {"another root", 4, ScriptedAnswer::Payload("<other><status>1</status></other>"), "95",
       false},
      {"not well-formed", 4, ScriptedAnswer::Payload("<telvar_livechat><status>1"), "95", false},
      {"server error", 4, ScriptedAnswer::Status(500), "95", false},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhoneEventData call;
    call.callGuid = L"G-1";
    call.remoteUri = L"sip:caller@pbx.test";
    call.eventText = L"sip:desk@pbx.test;a=1&b=2";
    call.state = c.state;
    call.eventNumber = 95;
    if (c.answer) server.Script(Route::kCallEvent, *c.answer);
    agent->QueueCallEvent(call);
    // A call event is reported through its spy record and not through the listener, so the record
    // is what the test waits for. By then the server has listed the request too, and LastRequest
    // finds it.
    const auto entry = spy.WaitFor(Telvar::ProtocolSpyEntry::kPhoneEvent, ++sent);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetSucceeded(), c.succeeded);
    EXPECT_EQ(LastRequest(Route::kCallEvent).RawField("data"), c.data);
  }
}

// Separates a request that failed from a refusal inside a valid answer. With result 3 the event
// still says success and passes on the result, code 123456 and message, while the spy record
// counts as failed.
TEST_F(UserAgentRequestsTest, RemoteSupportCodeAnswers) {
  struct Case {
    const char* name;
    int farolyResult;
    std::optional<ScriptedAnswer> answer;
    int32_t code;
    std::wstring text;
    int32_t result, issued;
    std::wstring message;
    bool spySucceeded;
  };
  const std::vector<Case> cases = {
      {"issued", 0, std::nullopt, QN::kResultSuccess, L"", 0, 123456, L"Ready", true},
      {"refused by the remote-support server", 3, std::nullopt, QN::kResultSuccess, L"", 3, 123456,
       L"Ready", false},
      {"another root", 0, ScriptedAnswer::Payload("<telvar_livechat><session result=\"0\"/></telvar_livechat>"),
       QN::kResultInvalidAnswer, L"Invalid response: '", 0, 0, L"", false},
      {"no session element", 0, ScriptedAnswer::Payload("<telvar_faroly/>"),
       QN::kResultInvalidAnswer, L"Invalid response: '", 0, 0, L"", false},
      {"not well-formed", 0, ScriptedAnswer::Payload("<telvar_faroly><session"),
       QN::kResultInvalidAnswer, L"Malformed XML response: '<telvar_faroly><session'", 0, 0, L"",
       false},
      {"server error", 0, ScriptedAnswer::Status(500), QN::kResultHttpStatus,
       L"Invalid response: ''", 0, 0, L"", false},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model builds the answer from these two values when no answer is scripted. They are set
    // before queueing because the request may be served at once.
    server.WithModel([&](HelpdeskModel& m) {
      m.farolyResult = c.farolyResult;
      m.farolyMessage = "Ready";
    });
    if (c.answer) server.Script(Route::kFarolyCode, *c.answer);
    agent->QueueFarolyCodeRequest(1, L"ann@xmpp.test", L"guest@xmpp.test");
    const auto event =
        listener.WaitForEvent<QN::EventFarolyRequestCode>(QN::kEventFarolyRequestCode, ++sent);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->error.code, c.code);
    EXPECT_EQ(event->error.text.substr(0, c.text.size()), c.text) << event->error.text;
    EXPECT_EQ(event->result, c.result);
    EXPECT_EQ(event->code, c.issued);
    EXPECT_EQ(event->message, c.message);
    const auto entry = spy.WaitFor(Telvar::ProtocolSpyEntry::kFarolyCodeRequest, sent);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetSucceeded(), c.spySucceeded);
  }
}

// Covers the answers to an events request and the reset of the running event after each of them. A
// failed answer must reset it just as a good one does.
TEST_F(UserAgentRequestsTest, EventsAnswers) {
  // Puts a chat and one visitor message into the model. The first case, which scripts nothing,
  // gets them back as chat 41 with one incoming event.
  const int chatId = server.WithModel([](HelpdeskModel& m) {
    TestSupport::PendingChat chat;
    chat.chatObjectId = 41;
    chat.userFullName = "Visitor";
    chat.chatSessionId = "VS41";
    m.AddPendingChat(chat);
    m.AddMessage(41, TestSupport::Sender::Visitor("vs", 9, "Visitor"), "Hello");
    return chat.chatObjectId;
  });
  // Kinds are read in their fixed order: a message before the warning is passed over.
  const std::string grouped =
      "<events><chat chatobjectid=\"5\" chatstatus=\"2\">"
      "<message guid=\"M1\" from=\"user\" userid=\"1\" type=\"text\" base64=\"0\">one</message>"
      "<message guid=\"M2\" from=\"user\" userid=\"1\" type=\"text\" base64=\"0\">two</message>"
      "<warning type=\"noresponse\" guid=\"W1\" message=\"careful\"/>"
      "<message guid=\"M3\" from=\"user\" userid=\"1\" type=\"text\" base64=\"0\">three</message>"
      "</chat></events>";
  struct Case {
    const char* name;
    std::optional<ScriptedAnswer> answer;
    int32_t code;
    std::wstring text;  // prefix
    std::vector<int32_t> chats;
    size_t incoming;
    // Tells whether the answer came through, not whether it could be read. An answer with a wrong
    // root or broken XML still counts as succeeded here although the event reports an error; a
    // wrong framing or status 500 doesn't.
    bool spySucceeded;
  };
  const std::vector<Case> cases = {
      {"the model's chat and message", std::nullopt, QN::kResultSuccess, L"", {chatId}, 1, true},
      {"grouped kinds", ScriptedAnswer::Payload(grouped), QN::kResultSuccess, L"", {5}, 2, true},
      {"no chats", ScriptedAnswer::Payload("<events/>"), QN::kResultSuccess, L"", {}, 0, true},
      {"another root", ScriptedAnswer::Payload("<telvar_livechat><chat chatobjectid=\"5\"/></telvar_livechat>"),
       QN::kResultInvalidAnswer, L"Malformed XML response: '", {}, 0, true},
      {"not well-formed", ScriptedAnswer::Payload("<events><chat>"), QN::kResultInvalidAnswer,
       L"Malformed XML response: '<events><chat>'", {}, 0, true},
      {"unframed answer", ScriptedAnswer::Payload("<events/>", Framing::UnknownFormat),
       QN::kResultInvalidAnswer, L"Invalid response: '", {}, 0, false},
      {"server error", ScriptedAnswer::Status(500), QN::kResultHttpStatus, L"", {}, 0, false},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) server.Script(Route::kEvents, *c.answer);
    // Plays the connection's part, which marks an events request as running before it queues one.
    // Without it the check at the end of the loop would pass even if the job never reset the
    // event.
    agent->Running().Set();
    agent->QueueEvents(L"<events/>", L"");
    const auto event = listener.WaitForEvent<QN::EventChatUpdate>(QN::kEventChatUpdate, ++sent);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->error.code, c.code);
    EXPECT_EQ(event->error.text.substr(0, c.text.size()), c.text) << event->error.text;
    std::vector<int32_t> chats;
    for (const auto& [id, info] : event->chats) chats.push_back(id);
    EXPECT_EQ(chats, c.chats);
    EXPECT_EQ(event->incoming.size(), c.incoming);
    for (const auto& incoming : event->incoming)
      EXPECT_EQ(incoming->chatObjectId, c.chats.at(0)) << "events carry their chat's id";
    const auto entry = spy.WaitFor(Telvar::ProtocolSpyEntry::kChatUpdate, sent);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetSucceeded(), c.spySucceeded);
    // The job resets it after handing the event on; the next job on the queue shows it ended.
    agent->QueueCallEvent({});
    // Jobs run one after another, so a record for the call event proves that the events job has
    // returned. Checking right after the chat update could still find the event set.
    ASSERT_TRUE(spy.WaitFor(Telvar::ProtocolSpyEntry::kPhoneEvent, sent));
    EXPECT_FALSE(agent->Running().IsSet()) << "the connection would never send events again";
  }
  // Takes the second update, that of the grouped case. Its four items give two incoming events:
  // the warning W1 is read first and then M3, the message behind it, while M1 and M2 stand before
  // the warning and are skipped.
  const auto grouped_ = listener.WaitForEvent<QN::EventChatUpdate>(QN::kEventChatUpdate, 2);
  ASSERT_EQ(grouped_->incoming.size(), 2u);
  EXPECT_EQ(grouped_->incoming[0]->guid, L"W1");
  EXPECT_EQ(grouped_->incoming[1]->guid, L"M3");
}

// A cancelled request gives neither an event nor a spy record, but it still has to reset the
// running event so that later events can be sent.
TEST_F(UserAgentRequestsTest, CancelledEventsRequestReportsNothing) {
  server.Script(Route::kEvents, ScriptedAnswer::Hold());
  agent->Running().Set();
  agent->QueueEvents(L"<events/>", L"");
  // Waits until the server holds the request, so the cancel meets a job that is running and not
  // one still in the queue.
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, 1));
  agent->CancelEventsRequest();
  agent->QueueCallEvent({});
  // The call event queued behind the cancelled job serves as a marker. Once its record is there,
  // the zero counts below are final and not merely early.
  ASSERT_TRUE(spy.WaitFor(Telvar::ProtocolSpyEntry::kPhoneEvent));
  EXPECT_EQ(listener.Count(QN::kEventChatUpdate), 0u);
  EXPECT_EQ(spy.Count(Telvar::ProtocolSpyEntry::kChatUpdate), 0u);
  EXPECT_FALSE(agent->Running().IsSet());

  // The next events job starts afresh although the cancel is still signalled.
  agent->Running().Set();
  agent->QueueEvents(L"<events/>", L"");
  // The count for this kind was zero, so the first update must come from the request queued after
  // the cancel.
  const auto event = listener.WaitForEvent<QN::EventChatUpdate>(QN::kEventChatUpdate);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->error.code, QN::kResultSuccess);
}

// If the queue is full the job never runs and can't reset the event itself, so QueueEvents has to
// do it before returning. The check therefore follows without a wait.
TEST_F(UserAgentRequestsTest, EventsThatCannotBeQueuedReleaseTheRunningEvent) {
  // One request held by the server keeps the request thread busy while the queue fills up.
  server.Script(Route::kStartStaffChat, ScriptedAnswer::Hold());
  agent->QueueStartStaffChat(false, 2, L"", 0);
  ASSERT_TRUE(server.WaitForRequests(Route::kStartStaffChat, 1));
  // The held staff chat is running and no longer waits in the queue, so it takes this many further
  // jobs to reach the limit.
  for (int i = 0; i < Telvar::JobQueueThread::kMaximumLength; ++i) agent->QueueSetAvatar(L"", L"");
  agent->Running().Set();
  agent->QueueEvents(L"<events/>", L"");
  EXPECT_FALSE(agent->Running().IsSet()) << "the connection would never send events again";
  // Empties the queue before the held request is let go. In the other order the thread would start
  // sending the waiting avatar changes.
  agent->ClearQueues();
  server.ReleaseHeld();
  // The held request ends normally once released, which shows that clearing the queue leaves the
  // running job alone. After it, the refused events request must not have reached the server.
  ASSERT_TRUE(listener.WaitForEvent<QN::EventStartStaffChat>(QN::kEventStartStaffChat));
  EXPECT_TRUE(server.Requests(Route::kEvents).empty());
}

// Checks the address and form of each page kind, then fetches the page to see what the server
// makes of them. Phone page and recording upload requests follow with their own forms.
TEST_F(UserAgentRequestsTest, PageRequestsOfEachKind) {
  // The server address ends in a slash, so a path is appended without one.
  const std::wstring base = Platform::Utf8ToWide(server.Url());
  const std::wstring staffForm = L"sessionid=" + Platform::Utf8ToWide(session.staffSessionId);
  struct Case {
    int32_t kind;
    std::wstring path;  // empty: the URL stays as it was
    bool staffSession;
  };
  const std::vector<Case> cases = {
      {0, L"", false},
      {1, L"faroly/index.php?/Faroly/Session/Start", false},
      {2, L"faroly/index.php?/Faroly/Session/Code", false},
      {3, L"staff/index.php?/Core/Dashboard/Index", true},
      {4, L"admin/index.php?/Core/Dashboard/Index", false},
      {5, L"staff/index.php?/Tickets/Manage", true},
      {6, L"staff/index.php?/Knowledgebase/ViewKnowledgebase/Index", true},
      {7, L"staff/index.php?/Tickets/Ticket/NewTicket", true},
      {8, L"staff/index.php?/Tickets/Ticket/View/", true},
      {9, L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Marker values show what the call leaves untouched. Kinds 0 and 9 change neither string, and
    // kinds 1, 2 and 4 set the address but keep the form.
    std::wstring url = L"kept-url", form = L"kept=form";
    agent->GetWebPageRequest(c.kind, url, form);
    EXPECT_EQ(url, c.path.empty() ? L"kept-url" : base + c.path);
    EXPECT_EQ(form, c.staffSession ? staffForm : L"kept=form");
    if (c.path.empty()) continue;
    // The server finds the page at that address and sees the staff session.
    CXMLWeb web;
    std::wstring answer;
    web.GetURL(url, form, answer);
    // The server files the request under its path together with the query part, so the route is
    // the expected path with a leading slash.
    const std::string route = "/" + Platform::WideToUtf8(c.path);
    ASSERT_TRUE(server.WaitForRequests(route, 1));
    const RecordedRequest request = server.Requests(route).back();
    // Pages without a staff session are fetched with the marker form, which has no such field, so
    // an empty value is expected for them.
    EXPECT_EQ(request.Field("sessionid"), c.staffSession ? session.staffSessionId : "");
  }

  std::wstring url, form;
  // The number is form-encoded, so the server reads it back unchanged.
  const struct {
    // The number as given and as it must stand in the form. A leading "+" becomes "%2B" and blanks
    // become "+", so "+44 20" is sent as "%2B44+20"; an accented letter is encoded byte by byte
    // from its UTF-8 form.
    std::wstring number, field;
  } numbers[] = {
      {L"+44 20 7946 0958", L"%2B44+20+7946+0958"},
      {L"a&b=c", L"a%26b%3Dc"},
      {L"\u00e9t\u00e9", L"%C3%A9t%C3%A9"},
      {L"", L""},
  };
  // The staff session id is form-encoded too (its "-" as "%2D").
  std::wstring encodedStaffForm;
  // Only the hyphens are replaced: the "=" in this string separates name and value and must stay.
  // The comparison relies on the id holding no other character that form encoding would change.
  for (wchar_t c : staffForm) encodedStaffForm += c == L'-' ? std::wstring(L"%2D") : std::wstring(1, c);
  for (const auto& n : numbers) {
    agent->GetPhoneCallPageRequest(n.number, url, form);
    EXPECT_EQ(url, base + L"staff/index.php?/Base/User/Phone");
    // This form starts with "&" and encodes the session id, unlike the one from GetWebPageRequest.
    // Both strings are replaced on each call, since they are reused throughout the loop.
    EXPECT_EQ(form, L"&" + encodedStaffForm + L"&phonenumber=" + n.field);
  }
  {
    // The loop compared strings; this sends one of them and shows that the server decodes the
    // number and the session id to their original values.
    agent->GetPhoneCallPageRequest(L"+44 20 7946 0958", url, form);
    CXMLWeb web;
    std::wstring answer;
    web.GetURL(url, form, answer);
    const std::string route = "/staff/index.php?/Base/User/Phone";
    ASSERT_TRUE(server.WaitForRequests(route, 1));
    EXPECT_EQ(server.Requests(route).back().Field("phonenumber"), "+44 20 7946 0958");
    EXPECT_EQ(server.Requests(route).back().Field("sessionid"), session.staffSessionId);
  }

  PhoneEventData call;
  call.callGuid = L"CALL-GUID-9";
  agent->GetCallRecordingUploadRequest(call, url, form);
  EXPECT_EQ(url, base + L"winapp/index.php?/LiveChat/Call/UploadChunk");
  // The upload uses the session id and not the staff session id of the page requests. From the
  // call only its guid is needed, so the other fields are left at their defaults.
  EXPECT_EQ(form, L"sessionid=" + Platform::Utf8ToWide(session.sessionId) +
                      L"&callguid=CALL-GUID-9");
}

}  // namespace

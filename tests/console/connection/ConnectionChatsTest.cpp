/*
 * Runs a connection's chats against a simulated helpdesk server, a fake main window and fake chat
 * views. OpenChat only asks the window for a tab, MakePendingTabs creates it, and from then on the
 * chat's events travel in the connection's shared events request. The server's answer brings chat
 * records, new events and confirmations back to the views; some tests skip the network and hand
 * these straight to ProcessChatUpdate. Requests run in the background, so tests wait for a
 * condition before they check a result that depends on one.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Text.h"
#include "tests/common/SettingsTestSupport.h"
#include "tests/console/connection/ConnectionTestSupport.h"

namespace {

using TestSupport::FakeChatView;
using TestSupport::HelpdeskModel;
using TestSupport::ProbeConnection;
using TestSupport::ScriptedAnswer;
using TestSupport::WaitForCondition;
namespace Route = TestSupport::HelpdeskRoute;

// The warnings and errors the event log gets while it lives.
class LoggedWarnings {
 public:
  // Lower levels are more severe, so the comparison takes errors as well as warnings. Each call
  // copies what has been logged up to that moment; call it again to see later lines.
  std::vector<std::wstring> Warnings() {
    std::vector<std::wstring> warnings;
    for (const auto& line : log_.Lines())
      if (line.level <= Platform::kLogWarning) warnings.push_back(line.text);
    return warnings;
  }

 private:
  // Captures from its construction on, so a test creates this object before the connection whose
  // messages it wants to see.
  SettingsTest::CapturedLog log_;
};

// Returns a new record each time, as an update from the server would, so a change of status
// arrives in a different object from the one the window was opened with.
std::shared_ptr<QN::ChatInfo> Chat(int32_t id, const std::wstring& visitor = L"v1",
                                   int32_t status = 0, int32_t type = 0) {
  auto chat = std::make_shared<QN::ChatInfo>();
  chat->chatObjectId = id;
  chat->visitorSessionId = visitor;
  chat->userFullName = L"Visitor " + std::to_wstring(id);
  chat->chatStatus = status;
  chat->chatType = type;
  return chat;
}

using Records = std::map<int32_t, std::shared_ptr<QN::ChatInfo>>;

// The search resumes one character after each hit, so overlapping matches are counted too. The
// part must not be empty.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ConnectionChatsTest : public TestSupport::ConnectionFixture {
 protected:
  // Opens the chats and lets the main window make their tabs.
  std::vector<std::shared_ptr<FakeChatView>> Open(
      const std::shared_ptr<ProbeConnection>& connection,
      const std::vector<std::shared_ptr<QN::ChatInfo>>& chats, bool staff = false) {
    // This only places the request. The view exists after MakePendingTabs below, and FindChat
    // returns nothing before that.
    for (const auto& chat : chats)
      EXPECT_TRUE(connection->OpenChat(chat, nullptr, false, staff, true, false));
    return window.MakePendingTabs();
  }
  // Sends what waits once the request before it has ended, and waits until the answer has
  // been applied (the request counts as running until then).
  void Exchange(const std::shared_ptr<ProbeConnection>& connection) {
    // A request still under way would make the count below ambiguous, so the connection must be
    // idle before it is taken. The chat or queue must also have a reason to send: with nothing
    // open and nothing queued, no request goes out and the wait fails.
    ASSERT_TRUE(WaitForCondition([&] { return !connection->IsEventsRequestRunning(); }));
    const size_t before = server.Requests(Route::kEvents).size();
    connection->SendChatUpdate(false);
    ASSERT_TRUE(server.WaitForRequests(Route::kEvents, before + 1));
    // The server having seen the request does not mean that its answer has been applied. Only
    // after this wait can queues and views be checked.
    ASSERT_TRUE(WaitForCondition([&] { return !connection->IsEventsRequestRunning(); }));
  }
  // The newest request's XML; at least one must have been made.
  std::string LastEventsXml() { return server.Requests(Route::kEvents).back().Field("xml"); }
};

TEST_F(ConnectionChatsTest, AChatIsAskedForOnceUntilItsTabExists) {
  auto connection = AddConnection(L"guid-open");
  LogIn(connection);
  const auto chat = Chat(7);
  // The second call succeeds without a second tab request, because the first one is still waiting
  // for its window.
  ASSERT_TRUE(connection->OpenChat(chat, nullptr, false, false, true, false));
  ASSERT_TRUE(connection->OpenChat(chat, nullptr, false, false, true, false));
  EXPECT_EQ(window.TabRequestCount(), 1u);

  // The main window could not make the window: nothing is open, and the chat may be asked
  // for again.
  window.failCreate = true;
  // The failed attempt has to clear the note that a tab was asked for, otherwise the chat could
  // never be opened again.
  window.MakePendingTabs();
  EXPECT_EQ(connection->FindChat(7), nullptr);
  ASSERT_TRUE(connection->OpenChat(chat, nullptr, false, false, true, false));
  EXPECT_EQ(window.TabRequestCount(), 2u);
  window.failCreate = false;
  const auto views = window.MakePendingTabs();
  ASSERT_EQ(views.size(), 1u);
  ASSERT_EQ(connection->FindChat(7), views[0]);
  EXPECT_EQ(views[0]->GetChatInfo()->chatStatus, QN::kChatStatusPending);
  EXPECT_EQ(views[0]->GetOwnName(), L"Ann Archer");
  EXPECT_EQ(connection->GetActiveChatCount(), 1);

  // Open already: its tab is selected and nothing is asked for.
  ASSERT_TRUE(connection->OpenChat(chat, nullptr, true, false, true, false));
  EXPECT_EQ(views[0]->selected, 1);
  EXPECT_EQ(window.TabRequestCount(), 2u);

  // Without a main window nothing can be asked for.
  manager.SetMainWindow(nullptr);
  EXPECT_FALSE(connection->OpenChat(Chat(8), nullptr, false, false, true, false));
}

// Join comes from the call and observing from the chat record. Observing alone is not enough:
// without join the chat enters, as the second row shows.
TEST_F(ConnectionChatsTest, TheRosterEventFollowsTheJoinAndObservingFlags) {
  auto connection = AddConnection(L"guid-roster");
  const struct {
    bool join, observing;
    int32_t type;
  } cases[] = {
      {false, false, QN::kChatEventEnter},
      {false, true, QN::kChatEventEnter},
      {true, false, QN::kChatEventJoin},
      {true, true, QN::kChatEventObserve},
  };
  // Counted up for each row, giving 101 to 104, because an id that is already open would only
  // select its tab.
  int32_t id = 100;
  for (const auto& c : cases) {
    auto chat = Chat(++id);
    chat->observing = c.observing;
    ASSERT_TRUE(connection->OpenChat(chat, nullptr, c.join, false, true, false));
    const auto views = window.MakePendingTabs();
    ASSERT_EQ(views.size(), 1u);
    // Read straight from the window's queue; this test never logs in, so it looks at what was
    // queued and not at what was sent.
    const auto events = views[0]->GetOutgoingEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, c.type) << "join " << c.join << " observing " << c.observing;
  }
}

// Follows one conversation through several requests: entering two chats, the change to in
// progress, a visitor's message, its confirmation and the reply. It ends with empty queues, which
// shows that every event sent was also answered.
TEST_F(ConnectionChatsTest, TheEventsRequestCarriesEveryChatsTrafficAndConfirmations) {
  // The server has to know the same two chats as the client, otherwise it could not move them to
  // in progress.
  server.WithModel([](HelpdeskModel& m) {
    for (int id : {7, 12}) {
      TestSupport::PendingChat chat;
      chat.chatObjectId = id;
      chat.visitorSessionId = "v" + std::to_string(id);
      chat.userFullName = "Visitor " + std::to_string(id);
      m.AddPendingChat(chat);
    }
  });
  auto connection = AddConnection(L"guid-exchange");
  auto serverView = std::make_shared<TestSupport::FakeServerView>();
  auto visitor = std::make_shared<QN::SiteVisitor>();
  // Matches the session id of chat 7, which is how the view later gets this very object as its
  // visitor.
  visitor->sessionId = L"v7";
  serverView->visitors.push_back(visitor);
  connection->SetServerView(serverView);
  LogIn(connection);
  // Opened in descending order, so the ascending order expected in the request cannot come from
  // the order of opening.
  const auto views = Open(connection, {Chat(12, L"v12"), Chat(7, L"v7")});
  ASSERT_EQ(views.size(), 2u);
  const auto view7 = connection->FindChat(7);
  const auto view12 = connection->FindChat(12);
  // This visitor has no open chat, so the ban travels in a visitor block of its own.
  ASSERT_TRUE(connection->BanVisitor(L"v99", 1, L"10.0.0.1", false));

  // Both chats' entries, in chat id order, then the visitor's block; the ids ascending.
  Exchange(connection);
  const auto request = server.Requests(Route::kEvents).back();
  EXPECT_EQ(request.Field("chatobjectidlist"), "7,12");
  const std::string xml = request.Field("xml");
  const size_t chat7 = xml.find("<chat chatobjectid=\"7\">");
  const size_t chat12 = xml.find("<chat chatobjectid=\"12\">");
  const size_t visitorBlock = xml.find("<visitor sessionid=\"v99\">");
  ASSERT_NE(chat7, std::string::npos) << xml;
  ASSERT_NE(chat12, std::string::npos) << xml;
  ASSERT_NE(visitorBlock, std::string::npos) << xml;
  EXPECT_LT(chat7, chat12);
  EXPECT_LT(chat12, visitorBlock);
  EXPECT_EQ(Occurrences(xml, "type=\"enter\""), 2u) << xml;

  // The server put both chats in progress: each window hears it once.
  ASSERT_TRUE(static_cast<FakeChatView&>(*view7).WaitForStatusCall(QN::kChatStatusInProgress));
  Exchange(connection);
  // After a second answer the list still holds a single entry, the in-progress status 2: a status
  // that did not change is not reported again.
  EXPECT_EQ(static_cast<FakeChatView&>(*view12).StatusCalls(), std::vector<int>{2});
  // The in-progress chat's visitor is taken from the server tab.
  EXPECT_EQ(static_cast<FakeChatView&>(*view7).Visitor(), visitor);

  // A visitor's message reaches its window; the next request confirms it before any chat's
  // events.
  const std::string guid = server.WithModel([](HelpdeskModel& m) {
    return m.AddMessage(7, TestSupport::Sender::Visitor("v7", 1, "Visitor 7"), "Hello there");
  });
  // Two exchanges are needed: this one brings the message, and the one after the reply sends the
  // confirmation together with the reply.
  Exchange(connection);
  ASSERT_TRUE(static_cast<FakeChatView&>(*view7).WaitForReceived(QN::kChatEventTextMessage));
  view7->SendChatMessage(L"Hi, how can I help?", 1, L"");
  Exchange(connection);
  const std::string withConfirmation = LastEventsXml();
  const size_t confirmation = withConfirmation.find(guid);
  ASSERT_NE(confirmation, std::string::npos) << withConfirmation;
  // Confirmations precede the chat blocks in the document, so the message's GUID must be found
  // before the tag of its chat.
  EXPECT_LT(confirmation, withConfirmation.find("<chat chatobjectid=\"7\">"));
  const auto confirmations =
      server.WithModel([](HelpdeskModel& m) { return m.clientConfirmations; });
  ASSERT_FALSE(confirmations.empty());
  EXPECT_TRUE(confirmations.back().matched);
  const auto messages = server.WithModel([](HelpdeskModel& m) { return m.ClientEventsOf("message"); });
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].decodedText, "Hi, how can I help?");
  // The answer to the last request confirmed both the reply and everything before it, so no queue
  // has anything left.
  EXPECT_FALSE(connection->HasChatTraffic()) << "everything was confirmed";
}

TEST_F(ConnectionChatsTest, ChatRecordsChangeTheWindowsStatusOnceAndLeaveAnEndedChat) {
  auto connection = AddConnection(L"guid-status");
  const auto views = Open(connection, {Chat(7)});
  ASSERT_EQ(views.size(), 1u);
  const auto& view = views[0];
  connection->GetUpdateInfo();

  // The same record twice: only the first changes the status, so the view hears of it once. This
  // first update also ends the window's first batch.
  connection->ProcessChatUpdate({{7, Chat(7, L"v1", QN::kChatStatusInProgress)}}, {}, {});
  connection->ProcessChatUpdate({{7, Chat(7, L"v1", QN::kChatStatusInProgress)}}, {}, {});
  EXPECT_EQ(view->StatusCalls(), std::vector<int>{2});
  EXPECT_FALSE(view->IsFirstBatch());
  connection->ProcessChatUpdate({{7, Chat(7, L"v1", QN::kChatStatusEnded)}}, {}, {});
  EXPECT_EQ(view->StatusCalls(), (std::vector<int>{2, 3}));
  EXPECT_FALSE(view->IsChatOpen());

  // Ended: later records, events and confirmations pass it by.
  auto message = std::make_shared<QN::ChatEventTextMessage>();
  // The chat id is what leads an event to its window, so this message would reach chat 7 if the
  // chat were still open.
  message->chatObjectId = 7;
  message->guid = L"late-message";
  connection->ProcessChatUpdate({{7, Chat(7, L"v1", QN::kChatStatusInProgress)}}, {message}, {});
  EXPECT_EQ(view->StatusCalls(), (std::vector<int>{2, 3}));
  // The message is neither delivered nor confirmed, and the late in-progress record does not bring
  // the chat back: its info keeps the ended status.
  EXPECT_TRUE(view->Received().empty());
  EXPECT_EQ(view->GetChatInfo()->chatStatus, QN::kChatStatusEnded);
  EXPECT_FALSE(view->HasConfirmations());
}

TEST_F(ConnectionChatsTest, TheLateAnswerToWhatAnEndedChatSentLeavesNoWarning) {
  LoggedWarnings log;
  auto connection = AddConnection(L"guid-late-answer");
  const auto views = Open(connection, {Chat(7)});
  ASSERT_EQ(views.size(), 1u);
  const auto& view = views[0];
  connection->ProcessChatUpdate({{7, Chat(7, L"v1", QN::kChatStatusInProgress)}}, {}, {});
  // The staff member's last words go out in the same moment the visitor leaves: the update
  // that ends the chat comes before the answer to the request that carried them.
  auto words = std::make_shared<QN::ChatEventTextMessage>();
  words->chatObjectId = 7;
  words->guid = L"last-words";
  // Queued before the update that ends the chat, so its GUID is still waiting at the moment of the
  // end.
  view->AddOutgoingEvent(words);
  connection->ProcessChatUpdate({{7, Chat(7, L"v1", QN::kChatStatusEnded)}}, {}, {});
  view->ClearOutgoingEvents();  // as the chat's tab does when its chat ends
  auto confirmation = [](const wchar_t* guid) {
    auto c = std::make_shared<QN::ChatEventConfirmation>();
    c->guid = guid;
    c->accepted = true;
    return c;
  };
  // The view's queue is already empty, so the answer finds no event there. It must still be
  // recognised as belonging to something the chat had sent.
  connection->ProcessChatUpdate({{7, Chat(7, L"v1", QN::kChatStatusEnded)}}, {},
                                {confirmation(L"last-words")});
  // The text after the assertion is evaluated only on failure, when the list is not empty, so
  // calling front() is fine.
  EXPECT_TRUE(log.Warnings().empty()) << Platform::WideToUtf8(log.Warnings().front());
  // Once only, and an answer to nothing this console sent is still worth a warning.
  connection->ProcessChatUpdate({{7, Chat(7, L"v1", QN::kChatStatusEnded)}}, {},
                                {confirmation(L"last-words")});
  const std::vector<std::wstring> warnings = log.Warnings();
  // The GUID was used up by the first answer; the same one again counts as unknown, and the
  // warning names it.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(L"last-words"), std::wstring::npos);
}

TEST_F(ConnectionChatsTest, MessageAlertsWaitForTheWindowsFirstUpdate) {
  auto connection = AddConnection(L"guid-message");
  const auto views = Open(connection, {Chat(7)});
  // Suppressed because no update has reached the window yet; what comes with the first batch is
  // not news to the user.
  connection->ShowMessageAlert(views[0], L"Zoe", L"first batch");
  EXPECT_TRUE(window.Alerts().empty());
  // An update without any records is enough to end the first batch.
  connection->ProcessChatUpdate({}, {}, {});
  window.foreground = true;
  connection->ShowMessageAlert(views[0], L"Zoe", L"Are you there?");
  ASSERT_EQ(window.AlertTypes(), std::vector<int32_t>{QN::kAlertMessage});
  // The cast relies on the alert type checked one line above.
  const auto& alert = static_cast<const QN::MessageAlertMarshalData&>(*window.Alerts()[0]);
  EXPECT_EQ(alert.title, LangFormat(L"IDS_POPUP_MESSAGE_TITLE", L"Support desk", L"Zoe"));
  EXPECT_EQ(alert.text, L"Are you there?");
  EXPECT_EQ(alert.chatView, views[0]);
  // The window's state is recorded in the alert when it is made, which is why foreground was set
  // before the call.
  EXPECT_TRUE(alert.wasForeground);
}

TEST_F(ConnectionChatsTest, BusyMarkFollowsTheVisitorChatsInProgress) {
  {
    QN::SettingsChat& chat = *QN::GetAppSettings().chat;
    // The lock covers both settings as one change, and the extra braces release it before the
    // connection is created.
    Telvar::SettingsCategoryLock lock(chat);
    chat.MARKBUSYENABLED = 1;
    // Two visitor chats in progress are enough to mark the operator busy.
    chat.MARKBUSYVISITORS = 2;
  }
  auto connection = AddConnection(L"guid-busy");
  LogIn(connection);
  Open(connection, {Chat(1), Chat(2), Chat(3)});
  const auto inProgress = [](int32_t id, int32_t type = 0) {
    return Chat(id, L"v", QN::kChatStatusInProgress, type);
  };
  const struct {
    Records records;
    int32_t status;
  } steps[] = {
      {{{1, inProgress(1)}}, QN::kStatusOnline},
      {{{1, inProgress(1)}, {2, inProgress(2)}}, QN::kStatusBusy},
      // A staff chat does not count.
      {{{1, inProgress(1)}, {3, inProgress(3, QN::kChatTypeStaff)}}, QN::kStatusOnline},
  };
  // The count follows the records of the current update. Step one has 1 visitor chat, below the
  // limit of 2; step two has 2 and turns busy. In step three chat 2 is absent and chat 3 is a
  // staff chat, so 1 is left and the status returns to online.
  for (const auto& step : steps) {
    connection->ProcessChatUpdate(step.records, {}, {});
    EXPECT_EQ(connection->GetStatus(), step.status) << step.records.size() << " records";
  }
}

TEST_F(ConnectionChatsTest, OneShotEventsShareTheirQueueUntilConfirmed) {
  auto connection = AddConnection(L"guid-oneshot");
  LogIn(connection);

  // Nothing open and nothing queued: nothing goes out, and the next event is sent at once.
  connection->SendChatUpdate(false);
  EXPECT_FALSE(connection->IsEventsRequestRunning());
  // The held answer keeps the first request under way, which gives the test time to queue a second
  // event behind it.
  server.Script(Route::kEvents, ScriptedAnswer::Hold());
  ASSERT_TRUE(connection->RejectChat(6, L"Zed"));
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, 1));
  EXPECT_EQ(server.Requests(Route::kEvents).size(), 1u);

  // A second refusal while the first is on its way waits in the same queue.
  ASSERT_TRUE(connection->RejectChat(6, L"Zed again"));
  // The first refusal is still unconfirmed, so it is written again beside the second. One chat tag
  // around both shows that they share a queue.
  const std::wstring pending = connection->BuildEventsXml();
  EXPECT_EQ(Occurrences(Platform::WideToUtf8(pending), "<chat chatobjectid=\"6\">"), 1u);
  EXPECT_EQ(Occurrences(Platform::WideToUtf8(pending), "type=\"refuse\""), 2u);

  server.ReleaseHeld();
  // The held request carried only the first refusal, so its answer can confirm only that one. The
  // exchange that follows carries the second.
  ASSERT_TRUE(recorder.WaitFor(QN::kEventChatProtocolHook));
  Exchange(connection);
  ASSERT_TRUE(recorder.WaitFor(QN::kEventChatProtocolHook, 2));
  // Each refusal is reported once its own confirmation arrives, and both must have been accepted.
  for (const auto& hook : recorder.Of<QN::EventChatProtocolHook>(QN::kEventChatProtocolHook)) {
    EXPECT_TRUE(hook->confirmed);
    EXPECT_EQ(hook->chatEvent->type, QN::kChatEventRefuse);
  }
  EXPECT_FALSE(connection->HasChatTraffic()) << "the queue went with its last event";
  EXPECT_EQ(connection->BuildEventsXml(), L"<events></events>");
}

// A failed request has no confirmations in it, so the events stay queued and the next request
// repeats them. The server ends up with one leave event, not two.
TEST_F(ConnectionChatsTest, AFailedRequestKeepsItsEventsForTheNext) {
  auto connection = AddConnection(L"guid-failed");
  LogIn(connection);
  // Scripted before LeaveChat, because a one-shot event is sent at once when the connection is
  // idle.
  server.Script(Route::kEvents, ScriptedAnswer::Status(500));
  ASSERT_TRUE(connection->LeaveChat(9));
  ASSERT_TRUE(recorder.WaitFor(QN::kEventChatUpdate));
  // The failure is reported with a non-zero error code, while the event itself must still be
  // waiting.
  EXPECT_NE(recorder.Of<QN::EventChatUpdate>(QN::kEventChatUpdate).back()->error.code, 0);
  EXPECT_TRUE(connection->HasChatTraffic());

  Exchange(connection);
  const auto leaves = server.WithModel([](HelpdeskModel& m) { return m.ClientEventsOf("chataction"); });
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].Attribute("type"), "leave");
  ASSERT_TRUE(recorder.WaitFor(QN::kEventChatProtocolHook));
  EXPECT_FALSE(connection->HasChatTraffic());
}

TEST_F(ConnectionChatsTest, ConfirmedOneShotEventsLeaveNoWarningInTheEventLog) {
  LoggedWarnings log;
  auto connection = AddConnection(L"guid-one-shot");
  LogIn(connection);
  // A chat left while another one runs: the leave's confirmation belongs to its one-shot queue.
  const auto views = Open(connection, {Chat(8, L"v1", QN::kChatStatusInProgress)});
  ASSERT_EQ(views.size(), 1u);
  // Chat 9 has no window, so its leave event waits in a queue of its own while chat 8 is the only
  // open chat.
  ASSERT_TRUE(connection->LeaveChat(9));
  Exchange(connection);
  ASSERT_TRUE(recorder.WaitFor(QN::kEventChatProtocolHook));
  EXPECT_FALSE(connection->HasChatTraffic());
  const std::vector<std::wstring> warnings = log.Warnings();
  EXPECT_TRUE(warnings.empty()) << Platform::WideToUtf8(warnings.front());
}

TEST_F(ConnectionChatsTest, EventsAChatCannotReadAreRefusedOnceWithAWarning) {
  LoggedWarnings log;
  auto connection = AddConnection(L"guid-unreadable");
  LogIn(connection);
  const auto views = Open(connection, {Chat(7, L"v7", QN::kChatStatusInProgress)});
  ASSERT_EQ(views.size(), 1u);
  const auto visitor = TestSupport::Sender::Visitor("v7", 1, "Visitor 7");
  // Three events in one answer: an element of an unknown name, a message of an unknown type, and
  // an ordinary message. The bad ones come first, so the test also shows that they do not stop the
  // good one behind them.
  const auto [sticker, video, hello] = server.WithModel([&](HelpdeskModel& m) {
    return std::tuple{
        m.AddChatEvent(7, "sticker", "<sticker guid=\"{guid}\" from=\"user\" userid=\"1\"/>"),
        m.AddMessage(7, visitor, "clip", "video"), m.AddMessage(7, visitor, "Hello")};
  });
  Exchange(connection);  // brings the three
  ASSERT_TRUE(static_cast<FakeChatView&>(*views[0]).WaitForReceived(QN::kChatEventTextMessage));
  Exchange(connection);  // answers them
  EXPECT_TRUE(server.WithModel([](HelpdeskModel& m) { return m.WaitingEvents(7); }).empty())
      << "the server would send them again with every answer";
  // Keyed by GUID, so each event can be looked up whatever the order in which the confirmations
  // arrived.
  std::map<std::string, TestSupport::ClientConfirmation> answered;
  for (const auto& c : server.WithModel([](HelpdeskModel& m) { return m.clientConfirmations; }))
    answered[c.guid] = c;
  for (const std::string& guid : {sticker, video}) {
    SCOPED_TRACE(guid);
    ASSERT_TRUE(answered.contains(guid));
    EXPECT_FALSE(answered[guid].accepted);
    // The reason sent to the server names the event, so the refusal can be traced on both sides.
    EXPECT_NE(answered[guid].reason.find(guid), std::string::npos) << answered[guid].reason;
  }
  ASSERT_TRUE(answered.contains(hello));
  EXPECT_TRUE(answered[hello].accepted);

  Exchange(connection);  // nothing comes again, nothing is told again
  const std::vector<std::wstring> warnings = log.Warnings();
  ASSERT_EQ(warnings.size(), 2u);
  // Joined into one text so that the order of the two warnings does not matter. Each must give its
  // event's GUID and say what could not be read: the element name, or the element together with
  // its type.
  const std::string first = Platform::WideToUtf8(warnings[0]) + Platform::WideToUtf8(warnings[1]);
  for (const std::string& part : {sticker, video, std::string("\"sticker\""),
                                  std::string("\"message\" of type \"video\"")})
    EXPECT_NE(first.find(part), std::string::npos) << part << " in " << first;
}

TEST_F(ConnectionChatsTest, AllPendingChatsAreAcceptedOrRefusedAtOnce) {
  server.WithModel([](HelpdeskModel& m) {
    TestSupport::Visitor visitor;
    visitor.sessionId = "v70";
    // Needed later as the reference of the dialled call, which is this id and not the session id.
    visitor.chatterId = "chatter-70";
    m.visitors.push_back(visitor);
    TestSupport::PendingChat chat;
    chat.chatObjectId = 70;
    chat.visitorSessionId = "v70";
    chat.userFullName = "Seventy";
    m.AddPendingChat(chat);
    // The same object is changed and added again, so chat 71 belongs to the same visitor. That is
    // why two pending chats are counted for v70.
    chat.chatObjectId = 71;
    chat.isCall = true;
    chat.phoneNumber = "+1 555 0171";
    m.AddPendingChat(chat);
  });
  auto connection = AddConnection(L"guid-all");
  LogIn(connection);
  EXPECT_EQ(connection->CountPendingChatsOfVisitor(L"v70"), 2);
  EXPECT_EQ(connection->CountPendingChatsOfVisitor(L"nobody"), 0);

  // Both chats get a tab request, but only the one marked as a call is dialled.
  connection->AcceptAllChats();
  EXPECT_EQ(window.TabRequestCount(), 2u);
  ASSERT_EQ(dialer.calls.size(), 1u);
  EXPECT_EQ(dialer.calls[0].number, L"+1 555 0171");
  EXPECT_EQ(dialer.calls[0].reference, L"chatter-70") << "the chatter id, as the call alert's";
  EXPECT_EQ(dialer.calls[0].chatObjectId, 71);

  // The tabs were requested and never made, so both chats are still pending and can be refused.
  connection->RejectAllChats();
  // Waits for any request the refusals started and then sends what is left, so both have reached
  // the server before they are counted. They arrive in ascending order of chat id.
  Exchange(connection);
  const auto refusals = server.WithModel([](HelpdeskModel& m) { return m.ClientEventsOf("chataction"); });
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0].chatObjectId, 70);
  EXPECT_EQ(refusals[1].chatObjectId, 71);
}

TEST_F(ConnectionChatsTest, StaffChatWithSomeoneAlreadyChattingSelectsThatChat) {
  auto connection = AddConnection(L"guid-staffchat");
  LogIn(connection);
  auto staffChat = Chat(80, L"", 0, QN::kChatTypeStaff);
  // The staff id is what StartStaffChat compares; the visitor session is empty for a chat between
  // staff members.
  staffChat->staffId = 2;
  const auto views = Open(connection, {staffChat}, true);
  // Staff member 2 already has an open chat, so its tab is selected and the server is not asked.
  connection->StartStaffChat(false, 2, L"", 0);
  EXPECT_EQ(views[0]->selected, 1);
  EXPECT_TRUE(server.Requests(Route::kStartStaffChat).empty());
  // No chat with staff member 5 is open, so this time the request has to go out.
  connection->StartStaffChat(true, 5, L"About the invoice", 0);
  ASSERT_TRUE(server.WaitForRequests(Route::kStartStaffChat, 1));
}

TEST_F(ConnectionChatsTest, DisplaySettingsReachEveryWindow) {
  auto connection = AddConnection(L"guid-display");
  const auto views = Open(connection, {Chat(1), Chat(2)});
  // On and then off, so the test cannot pass merely because the views started with the expected
  // value.
  for (int32_t on : {1, 0}) {
    {
      Telvar::SettingsCategoryLock lock(*QN::GetAppSettings().chat);
      QN::GetAppSettings().chat->TIMESTAMPS = on;
    }
    // Called after the inner braces have released the settings lock; changing the setting alone
    // does not update windows that are already open.
    manager.ApplySettingsToAll();
    for (const auto& view : views) EXPECT_EQ(view->timeStamps, on == 1);
  }
}

TEST_F(ConnectionChatsTest, RestoredChatsReopenWhenTheirVisitorIsStillThere) {
  server.WithModel([](HelpdeskModel& m) {
    // Only v40 is on the server. Chat 41 names a visitor who is not, and chat 42 is a staff chat
    // without a visitor, which gives one example of each case.
    TestSupport::Visitor visitor;
    visitor.sessionId = "v40";
    m.visitors.push_back(visitor);
  });
  auto connection = AddConnection(L"guid-restore");
  QN::RestoreConnectionRecord record{L"guid-restore",
                                     {{40, L"c40", L"Forty", L"v40", L"f@x.test", 0, false, false},
                                      {41, L"c41", L"Gone", L"v41", L"", 0, false, false},
                                      {42, L"c42", L"Bob", L"", L"", 2, true, true}}};
  connection->SetRestoreRecord(record);
  // Whether a visitor is still there can be judged only from the server's data, so the first
  // update has to arrive before the chats are restored.
  ASSERT_TRUE(recorder.WaitFor(QN::kEventUpdate));
  ASSERT_TRUE(connection->IsLoggedIn());
  connection->RestoreChats();
  window.MakePendingTabs();
  const auto handled = window.Handled();
  ASSERT_EQ(handled.size(), 2u) << "the chat whose visitor left is not reopened";
  EXPECT_EQ(handled[0].chatObjectId, 40);
  // A visitor chat is handed its visitor object, a staff chat has none. Both are reopened by
  // joining, not by entering anew.
  EXPECT_TRUE(handled[0].join && handled[0].hasVisitor && !handled[0].staffChat);
  EXPECT_EQ(handled[1].chatObjectId, 42);
  EXPECT_TRUE(handled[1].join && handled[1].staffChat && !handled[1].hasVisitor);
  EXPECT_TRUE(connection->FindChat(42)->GetChatInfo()->observing);
  // The record is used up by the first call, so repeating it does not ask for any tab.
  connection->RestoreChats();
  EXPECT_EQ(window.TabRequestCount(), 2u) << "a later login reopens nothing";

  // What the restore point keeps of them: open chats only, a staff chat by its window's flag.
  connection->ProcessChatUpdate({{40, Chat(40, L"v40", QN::kChatStatusEnded)}}, {}, {});
  QN::RestoreConnectionRecord kept;
  // Chat 40 has ended and is left out. Chat 42 stays, and its staff flag comes from how the window
  // was opened, so it survives another round of saving and restoring.
  connection->CollectRestoreChats(kept);
  EXPECT_EQ(kept.guid, L"guid-restore");
  ASSERT_EQ(kept.chats.size(), 1u);
  EXPECT_EQ(kept.chats[0].chatId, 42);
  EXPECT_TRUE(kept.chats[0].staffChat);
  EXPECT_EQ(kept.chats[0].userName, L"Bob");
  EXPECT_TRUE(kept.chats[0].observing);
}

TEST_F(ConnectionChatsTest, TheRestorePointFollowsLoginsAndOpenChats) {
  // Forces the pending write and reads the file again, so the checks see what is stored on disk
  // and not what the manager holds in memory. Each use therefore gives the state of that moment.
  const auto saved = [&] {
    manager.FlushRestorePoint();
    QN::RestorePointList list;
    QN::RestorePoint::Read(list, RestorePath());
    return list;
  };
  auto connection = AddConnection(L"guid-kept");
  EXPECT_TRUE(saved().empty());
  LogIn(connection);
  // One entry for the logged-in connection, with no chats yet. Before the login the list was
  // empty, so the login itself is worth restoring.
  ASSERT_EQ(saved(), (QN::RestorePointList{{L"guid-kept", {}}})) << "written at the login";

  Open(connection, {Chat(7, L"v7"), Chat(8, L"v8")});
  ASSERT_EQ(saved().at(0).chats.size(), 2u) << "written when a chat opens";
  connection->ProcessChatUpdate({{7, Chat(7, L"v7", QN::kChatStatusEnded)}}, {}, {});
  ASSERT_EQ(saved().at(0).chats.size(), 1u) << "written when a chat changes status";
  EXPECT_EQ(saved().at(0).chats[0].chatId, 8);
  // Closing the last chat empties the chat list but keeps the connection's entry, since it is
  // still logged in.
  ASSERT_TRUE(connection->RemoveChat(8));
  EXPECT_TRUE(saved().at(0).chats.empty()) << "written when a chat closes";

  connection->QueueLogout();
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogout));
  // Polled because the entry may disappear a little after the logout event was seen.
  ASSERT_TRUE(WaitForCondition([&] { return saved().empty(); }))
      << "nobody logged in: nothing to restore";
}

TEST_F(ConnectionChatsTest, ClearChatsForgetsEveryOpenChat) {
  auto connection = AddConnection(L"guid-clear");
  LogIn(connection);
  ASSERT_TRUE(connection->OpenChat(Chat(7), nullptr, false, false, true, false));
  ASSERT_TRUE(connection->OpenChat(Chat(8), nullptr, false, false, true, false));
  ASSERT_EQ(window.MakePendingTabs().size(), 2u);
  ASSERT_EQ(connection->GetActiveChatCount(), 2);

  // Drops the open chats at once, without ending them one by one, so neither lookups nor the
  // active count find them any more.
  connection->ClearChats();
  EXPECT_EQ(connection->FindChat(7), nullptr);
  EXPECT_EQ(connection->FindChat(8), nullptr);
  EXPECT_EQ(connection->GetActiveChatCount(), 0);
  // After the next login the chat is asked for again.
  const size_t requests = window.TabRequestCount();
  // A forgotten chat must not be taken for one that is open or already asked for; otherwise this
  // call would succeed without requesting a tab.
  ASSERT_TRUE(connection->OpenChat(Chat(7), nullptr, false, false, true, false));
  EXPECT_EQ(window.TabRequestCount(), requests + 1);
}

}  // namespace

namespace {

// The server never confirms a call request (its element has no GUID): it leaves the chat's queue
// with the answer to the request that carried it, so it goes out once. One queued while that
// request was under way waits for the next.
TEST_F(ConnectionChatsTest, ACallRequestGoesOutOnceThoughTheServerCannotConfirmIt) {
  server.WithModel([](HelpdeskModel& m) {
    TestSupport::PendingChat chat;
    chat.chatObjectId = 7;
    chat.visitorSessionId = "v7";
    m.AddPendingChat(chat);
  });
  auto connection = AddConnection(L"guid-call");
  LogIn(connection);
  ASSERT_EQ(Open(connection, {Chat(7, L"v7")}).size(), 1u);
  const auto view = connection->FindChat(7);
  // How many call requests the server's model has taken in, over all requests so far.
  const auto calls = [&] {
    return server.WithModel([](HelpdeskModel& m) { return m.ClientEventsOf("callrequest").size(); });
  };
  // How many call requests still wait on the client side. Together with the server's count this
  // separates what was sent from what was merely kept.
  const auto waiting = [&] {
    size_t count = 0;
    for (const auto& event : view->GetOutgoingEvents())
      count += event->type == QN::kChatEventCallRequest;
    return count;
  };

  // A failed request keeps it for the next.
  ASSERT_TRUE(WaitForCondition([&] { return !connection->IsEventsRequestRunning(); }));
  // Set only after the connection is idle, so that the failing answer meets the request with the
  // call in it and not an earlier one.
  server.Script(Route::kEvents, ScriptedAnswer::Status(500));
  view->AddOutgoingEvent(std::make_shared<QN::ChatEventCallRequest>());
  Exchange(connection);
  // An answer with an error does not count as delivery, so the event must still be in the queue.
  EXPECT_EQ(waiting(), 1u);

  // Answered: gone from the queue, though no confirmation named it.
  server.Script(Route::kEvents, ScriptedAnswer::Hold());
  // This request carries the first call request and is held open, so the one added next cannot be
  // part of it.
  const size_t before = server.Requests(Route::kEvents).size();
  connection->SendChatUpdate(false);
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, before + 1));
  view->AddOutgoingEvent(std::make_shared<QN::ChatEventCallRequest>());  // while under way
  server.ReleaseHeld();
  ASSERT_TRUE(WaitForCondition([&] { return !connection->IsEventsRequestRunning(); }));
  EXPECT_EQ(waiting(), 1u) << "the one queued meanwhile stays";
  // One, not two: the request answered with an error left nothing in the server's model.
  EXPECT_EQ(calls(), 1u);

  // Carries the call request that was queued during the held request; its answer then empties the
  // queue.
  Exchange(connection);
  EXPECT_EQ(calls(), 2u);
  EXPECT_EQ(waiting(), 0u);
  // The open chat keeps the requests going even with an empty queue, so two further rounds would
  // show a repeated call request.
  for (int i = 0; i < 2; ++i) Exchange(connection);
  EXPECT_EQ(calls(), 2u) << "never sent again";
  EXPECT_EQ(Occurrences(LastEventsXml(), "<callrequest"), 0u);
}

}  // namespace

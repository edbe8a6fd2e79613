// The chat queue pane: what the page is told as the queue changes (a recording sink), how a
// queued chat is opened over a connection logged into the helpdesk test server, and the real
// queue.html in a web view.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/ShownText.h"
#include "console/chat/ChatQueueCtrl.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/RendererEnd.h"
#include "tests/support/FakeUi.h"
#include "tests/support/FitCheck.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

// Failures show the page's answers as text.
static void PrintTo(const QVariant& value, std::ostream* out) {
  *out << '"' << value.toString().toStdString() << '"';
}
// Both overloads sit in the global namespace, outside the anonymous one below, because gtest finds
// PrintTo by argument-dependent lookup and that is where Qt declares QVariant and QString.
static void PrintTo(const QString& value, std::ostream* out) {
  *out << '"' << value.toStdString() << '"';
}

namespace {

using QN::ChatQueueCtrl;
using TestSupport::HelpdeskModel;

// The id is worked into the name and subject, so a test can tell chats apart by text: Item(7) is
// "Visitor 7" with "Subject 7", pending, with a wait of 30. Fields not set here keep the defaults
// of ChatQueueItem.
ChatQueueItem Item(int32_t id, bool pending = true, int32_t wait = 30) {
  ChatQueueItem item;
  item.chatObjectId = id;
  item.userFullName = L"Visitor " + std::to_wstring(id);
  item.subject = L"Subject " + std::to_wstring(id);
  item.isPending = pending;
  item.waitTime = wait;
  return item;
}

// No page is created here. The sink flattens each call into one string, the function name followed
// by its compact JSON arguments, such as removeChat[2], so that a whole exchange can be compared
// with plain string equality, order included.
class ChatQueueSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.SetPageSink([this](const std::wstring& function, const QJsonArray& arguments) {
      calls.push_back(Platform::WideToUtf8(function) +
                      QJsonDocument(arguments).toJson(QJsonDocument::Compact).toStdString());
    });
  }
  // The page calls made so far, as name and JSON arguments.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  // Declared ahead of view: members are built in declaration order and destroyed in reverse, so
  // app is there before the widget is built and outlives it.
  UiTest::AppFirst app;
  ChatQueueCtrl view;
  std::vector<std::string> calls;
};

// Each case sets one list, then a second, and compares the calls caused by the second alone. Calls
// are expected for chats that arrive, leave or change their pending state; a new subject or wait
// time changes the kept list without a word to the page.
TEST_F(ChatQueueSyncTest, ThePageHearsOnlyWhatChanged) {
  ChatQueueItem call = Item(7);
  call.userFullName = L"<b>Zed</b>";
  call.phoneNumber = L"+1 555 0100";
  call.departmentTitle = L"Sales";
  call.isCall = true;
  ChatQueueItem subjectChanged = Item(1);
  subjectChanged.subject = L"Another subject";
  subjectChanged.waitTime = 95;
  // As unsigned 32 bits, -2 is 2^32 - 2 = 4294967294, which is the id expected in the insertChat
  // call. The name and subject were made from the signed value, so they still read "Visitor -2"
  // and "Subject -2".
  ChatQueueItem large = Item(-2, false);  // an id past 2^31 arrives signed
  ChatQueueItem huge = Item(5, false);
  // 1 << 20 is 1048576 characters. The page is expected to get kShownTextLimit - 1 of them and an
  // ellipsis, so the shortened name is kShownTextLimit characters long with the ellipsis counted.
  huge.userFullName = std::wstring(1 << 20, L'M');

  const struct {
    const char* name;
    std::vector<ChatQueueItem> kept, fresh;
    std::vector<std::string> calls;
  } cases[] = {
      {"the same list again", {Item(1), Item(2, false)}, {Item(1), Item(2, false)}, {}},
      {"a subject or wait change alone", {Item(1)}, {subjectChanged}, {}},
      {"pending ends", {Item(1), Item(2)}, {Item(1), Item(2, false, 40)},
       {"setChatPending[2,false,40]"}},
      {"pending starts", {Item(2, false)}, {Item(2, true, 5)}, {"setChatPending[2,true,5]"}},
      {"one leaves", {Item(1), Item(2), Item(3)}, {Item(1), Item(3)}, {"removeChat[2]"}},
      {"a pending one arrives",
       {Item(1)},
       {Item(1), call},
       {"insertChat[7,\"<b>Zed</b>\",\"+1 555 0100\",\"Subject 7\",\"Sales\",true,false,false]",
        "setChatPending[7,true,30]"}},
      {"a visitor with a name of a megabyte arrives",
       {},
       {huge},
       {"insertChat[5,\"" + std::string(kShownTextLimit - 1, 'M') +
            "\u2026\",\"\",\"Subject 5\",\"\",false,false,false]"}},
      {"a non-pending one arrives",
       {},
       {large},
       {"insertChat[4294967294,\"Visitor -2\",\"\",\"Subject -2\",\"\",false,false,false]"}},
      {"inserts before removals, each in list order",
       {Item(1), Item(2, false)},
       {Item(4, false), Item(3, false)},
       {"insertChat[4,\"Visitor 4\",\"\",\"Subject 4\",\"\",false,false,false]",
        "insertChat[3,\"Visitor 3\",\"\",\"Subject 3\",\"\",false,false,false]", "removeChat[1]",
        "removeChat[2]"}},
  };
  for (const auto& c : cases) {
    // Every case starts from an empty list; otherwise the chats left by the case before would turn
    // up as removals or as already known.
    view.ResetContent();
    view.SetChats(c.kept);
    // Throws away the calls made by the reset and by the kept list, so that the next Take holds
    // the answer to c.fresh and nothing else.
    Take();
    view.SetChats(c.fresh);
    EXPECT_EQ(Take(), c.calls) << c.name;
    // An assertion rather than an expectation, since the loop below indexes Chats() by the size of
    // c.fresh.
    ASSERT_EQ(view.Chats().size(), c.fresh.size()) << c.name;
    for (size_t i = 0; i < c.fresh.size(); ++i) {
      // The kept list is the new one, fields included, even where nothing was said.
      EXPECT_EQ(view.Chats()[i].subject, c.fresh[i].subject) << c.name;
      // This matters most for the case without calls: the wait goes from 30 to 95 and the page
      // hears nothing, yet Chats() must already hold 95.
      EXPECT_EQ(view.Chats()[i].waitTime, c.fresh[i].waitTime) << c.name;
    }
  }
}

TEST_F(ChatQueueSyncTest, ResetEmptiesInOneCallAndTheSameChatsComeBackWhole) {
  std::vector<ChatQueueItem> five;
  // Odd ids are pending, so 1, 3 and 5 are, which gives the three setChatPending calls counted
  // further down.
  for (int32_t id = 1; id <= 5; ++id) five.push_back(Item(id, id % 2 == 1));
  view.SetChats(five);
  Take();

  view.ResetContent();
  EXPECT_EQ(Take(), std::vector<std::string>{"resetContent[]"}) << "no removeChat at all";
  EXPECT_TRUE(view.Chats().empty());

  // The very same list, which without the reset would cause no calls. After it the kept list is
  // empty, so each of the five chats counts as new and is inserted again.
  view.SetChats(five);
  const std::vector<std::string> made = Take();
  EXPECT_EQ(std::count_if(made.begin(), made.end(),
                          [](const std::string& c) { return c.starts_with("insertChat["); }),
            5);
  EXPECT_EQ(std::count_if(made.begin(), made.end(),
                          [](const std::string& c) { return c.starts_with("setChatPending["); }),
            3);
  EXPECT_EQ(view.Chats().size(), 5u);
}

// ---- opening a queued chat -------------------------------------------------------------------

class ChatQueueOpenTest : public TestSupport::ConnectionFixture {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ConnectionFixture::SetUp();
    // The model is filled before LogIn so that the update read after it already carries both
    // chats. 31 is a plain chat whose visitor is in the model; 32 is a call request with a phone
    // number.
    server.WithModel([](HelpdeskModel& m) {
      TestSupport::Visitor visitor;
      visitor.sessionId = "V31";
      visitor.incomingChat = true;
      m.visitors.push_back(visitor);
      m.AddPendingChat({31, "Vera Visitor", "vera@example.test", "", "Order", "Sales", "CS31",
                        "V31"});
      // No visitor with the session V-gone is added, which is why hasVisitor is expected to be
      // false for chat 32 and true for chat 31.
      TestSupport::PendingChat call{32, "Carl Caller", "carl@example.test", "+1 555 0199",
                                    "Call me", "Support", "CS32", "V-gone"};
      call.isCall = true;
      m.AddPendingChat(call);
    });
    connection = AddConnection(L"{00000000-0000-0000-0000-0000000000D1}");
    LogIn(connection);
    const auto update = connection->GetUpdateInfo();
    ASSERT_TRUE(update);
    ASSERT_EQ(update->chatQueue.size(), 2u);
    // A sink that drops everything: these tests look at the tabs, the dialer and the message
    // boxes, and need no page.
    view.SetPageSink([](const std::wstring&, const QJsonArray&) {});
    view.SetConnectionManager(&manager);
    view.SetChats(update->chatQueue);
    manager.SetCurrentConnection(connection);
  }
  void TearDown() override {
    // The manager lets go of the connection before the base fixture is torn down; view and
    // connection are members and still exist at that point.
    manager.SetCurrentConnection(nullptr);
    ConnectionFixture::TearDown();
  }

  std::shared_ptr<TestSupport::ProbeConnection> connection;
  UiTest::AppFirst app;
  ChatQueueCtrl view;
};

// AcceptOrJoin leaves a tab request with the window. MakePendingTabs then turns the waiting
// requests into tabs, and Handled records what each was asked to show.
TEST_F(ChatQueueOpenTest, AcceptAndJoinAskForTheChatsTab) {
  // The first chat's visitor is in the update, the call's is not.
  const struct {
    int32_t id;
    bool join;
    bool hasVisitor;
  } cases[] = {{31, false, true}, {32, true, false}};
  for (const auto& c : cases) {
    view.AcceptOrJoin(c.id, c.join);
    const auto tabs = window.MakePendingTabs();
    // One tab in each pass, the second included: the request of the first pass has been used up by
    // then.
    ASSERT_EQ(tabs.size(), 1u) << c.id;
    const auto handled = window.Handled().back();
    EXPECT_EQ(handled.chatObjectId, c.id);
    EXPECT_EQ(handled.join, c.join) << c.id;
    EXPECT_FALSE(handled.staffChat);
    EXPECT_TRUE(handled.selectTab);
    EXPECT_FALSE(handled.highlightTab);
    EXPECT_EQ(handled.hasVisitor, c.hasVisitor) << c.id;
  }
  const auto chat = connection->FindChat(31)->GetChatInfo();
  EXPECT_EQ(chat->userFullName, L"Vera Visitor");
  EXPECT_EQ(chat->userEmail, L"vera@example.test");
  EXPECT_EQ(chat->chatSessionId, L"CS31");
  EXPECT_EQ(chat->visitorSessionId, L"V31");
  // Chat 31 was queued with a subject, but the opened chat starts without one.
  EXPECT_TRUE(chat->subject.empty()) << "only the queue's own fields are taken";

  // The call request was dialled once its chat was asked for; the plain chat was not.
  std::lock_guard lock(dialer.mutex_);
  // Two chats were opened and one number was dialled, because only 32 is a call request.
  ASSERT_EQ(dialer.calls.size(), 1u);
  EXPECT_EQ(dialer.calls[0].number, L"+1 555 0199");
  EXPECT_EQ(dialer.calls[0].reference, L"Carl Caller");
  EXPECT_EQ(dialer.calls[0].chatObjectId, 32);
}

// Two separate reasons to do nothing: 99 is not in the queue, and 32 is, but there is no current
// connection any more. 32 is a call request, so a wrong move would show in the tab count or at the
// dialer.
TEST_F(ChatQueueOpenTest, UnknownChatsAndNoAccountDoNothing) {
  view.AcceptOrJoin(99, false);
  manager.SetCurrentConnection(nullptr);
  view.AcceptOrJoin(32, false);
  EXPECT_EQ(window.TabRequestCount(), 0u);
  std::lock_guard lock(dialer.mutex_);
  EXPECT_TRUE(dialer.calls.empty());
}

TEST_F(ChatQueueOpenTest, AChatThatCannotOpenShowsTheErrorAndNobodyIsPhoned) {
  manager.SetMainWindow(nullptr);  // nowhere to open a tab
  // Created before AcceptOrJoin so that the error box lands in its list of shown boxes, where it
  // can be read.
  TestSupport::FakeUi ui;
  view.AcceptOrJoin(32, false);
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_SVR_CHAT_ERROR"));
  EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
  EXPECT_EQ(ui.messageBox.shown[0].style, Platform::MB_OK | Platform::MB_ICONERROR);
  std::lock_guard lock(dialer.mutex_);
  // Chat 32 has a number to call, so an empty list here shows that dialling waits for the chat to
  // be opened successfully.
  EXPECT_TRUE(dialer.calls.empty());
}

TEST_F(ChatQueueOpenTest, WithoutAPhoneTheChatStillOpens) {
  manager.SetPhone(nullptr);
  view.AcceptOrJoin(32, false);
  EXPECT_EQ(window.TabRequestCount(), 1u);
  // The tab is built as well as asked for, so the whole opening runs without a phone.
  window.MakePendingTabs();
  std::lock_guard lock(dialer.mutex_);
  EXPECT_TRUE(dialer.calls.empty());
}

// ---- the real page ---------------------------------------------------------------------------

QVariant Js(ChatQueueCtrl& view, const QString& script) {
  // The script is handed to the page's own eval as its single argument, so the value of the last
  // expression comes back as the result.
  return view.CallScript(L"eval", Telvar::DHTML::MakeScriptArgs(script));
}

// Asks again until the answer matches or WaitUntil gives up, and returns the last answer either
// way. Callers therefore compare the result with the same expected value once more, and a failure
// prints what the page really said.
QVariant WaitForJs(ChatQueueCtrl& view, const QString& script, const QVariant& expected) {
  QVariant value;
  TestSupport::WaitUntil([&] {
    value = Js(view, script);
    return value == expected;
  });
  return value;
}

// One entry for each card in page order, with a star after the pending ones: Item(1) and Item(2,
// false) read "Visitor 1*|Visitor 2", and an empty queue reads as an empty string.
const QString kNames = QStringLiteral(
    "Array.from(document.querySelectorAll('.chat')).map(c => c.querySelector('.name')"
    ".textContent + (c.classList.contains('pending') ? '*' : '')).join('|')");

class ChatQueuePageTest : public TestSupport::ConnectionFixture {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ConnectionFixture::SetUp();
    // Built here and not as a plain member, because it needs the application and takes the manager
    // the base fixture has set up.
    view = std::make_unique<ChatQueueCtrl>(&manager);
    view->resize(220, 400);
  }
  void TearDown() override {
    // The view was given the manager's address, so it goes before the base fixture is torn down.
    view.reset();
    ConnectionFixture::TearDown();
  }
  std::unique_ptr<ChatQueueCtrl> view;
};

TEST_F(ChatQueuePageTest, CallsBeforeTheLoadShowInOrderAndTextStaysText) {
  ChatQueueItem hostile = Item(5);
  hostile.userFullName = L"<b>Bold</b> <img src=x onerror=\"document.title='pwned'\">";
  hostile.subject = L"<i>subject</i>";
  hostile.departmentTitle = L"<u>dept</u>";
  // Made before the page exists: queued, then run in order.
  view->SetChats({Item(1), Item(2, false), hostile});
  // Visitor 1 arrives as pending and stops being so in this second call. The names expected below
  // have no star after it, which holds only if the queued calls run in the order they were made.
  view->SetChats({Item(1, false), Item(2, false), hostile});
  ASSERT_TRUE(view->Create(nullptr));
  view->show();
  EXPECT_EQ(WaitForJs(*view, kNames, QStringLiteral("Visitor 1|Visitor 2|") +
                                         Platform::ToQString(hostile.userFullName) + "*"),
            QStringLiteral("Visitor 1|Visitor 2|") + Platform::ToQString(hostile.userFullName) +
                "*");
  // Had any of the texts been parsed as markup, its b, img, i or u element would be found inside a
  // card.
  EXPECT_EQ(Js(*view, QStringLiteral("document.querySelectorAll('.chat b, .chat img, .chat i, "
                                     ".chat u').length")),
            0);
  EXPECT_EQ(Js(*view, QStringLiteral("document.querySelectorAll('.chat')[2]"
                                     ".querySelector('.subject').textContent + '/' + "
                                     "document.querySelectorAll('.chat')[2]"
                                     ".querySelector('.department').textContent")),
            QStringLiteral("<i>subject</i>/<u>dept</u>"));
  // The onerror handler in the name sets this title, so the title would give away an img that had
  // become a real element.
  EXPECT_NE(Js(*view, QStringLiteral("document.title")), QStringLiteral("pwned"));

  // The page's texts come from the pack; an id the pack lacks comes back as itself.
  EXPECT_EQ(Js(*view, QStringLiteral("external.GetLangStr('IDS_QUEUE_ACCEPT')")),
            Platform::ToQString(LangString(L"IDS_QUEUE_ACCEPT")));
  EXPECT_EQ(Js(*view, QStringLiteral("external.GetLangStr('IDS_NO_SUCH_TEXT')")),
            QStringLiteral("IDS_NO_SUCH_TEXT"));

  view->ResetContent();
  // A null QString compares equal to an empty one, so this waits until no card is left.
  EXPECT_EQ(WaitForJs(*view, kNames, QString()), QString());
  EXPECT_EQ(Js(*view, QStringLiteral("getComputedStyle(document.getElementById('empty')).display")),
            QStringLiteral("block"));
}

TEST_F(ChatQueuePageTest, APageLoadedAgainShowsTheKeptList) {
  ASSERT_TRUE(view->Create(nullptr));
  view->show();
  view->SetChats({Item(1), Item(2, false)});
  ASSERT_EQ(WaitForJs(*view, kNames, QStringLiteral("Visitor 1*|Visitor 2")),
            QStringLiteral("Visitor 1*|Visitor 2"));
  // A variable set on window is lost with its page. "undefined" therefore means that a new page is
  // answering, while the old one would say "number".
  const QString fresh = QStringLiteral("typeof window.marker");
  int loads = 0;
  // Connected after the first page has shown its names, so loads counts just the later ones. The
  // signal may report other states too, hence the check for a complete document.
  QObject::connect(view.get(), &Telvar::DHTMLDialog::documentStateChanged, view.get(), [&] {
    if (view->IsDocumentComplete()) ++loads;
  });
  // Loaded again by hand, then after its renderer was killed: each fresh page shows the list.
  int expectedLoads = 0;
  for (const char* how : {"reload", "renderer killed"}) {
    // Set again in each pass, since the page loaded in the pass before does not have it.
    Js(*view, QStringLiteral("window.marker = 1"));
    if (std::string(how) == "reload") {
      view->browser()->reload();
    } else {
      // Nothing here asks for a reload after the kill: the view has to bring the page back by
      // itself.
      ASSERT_TRUE(UiTest::KillRenderer(*view));
    }
    // No script reaches a dead renderer: wait for the page to have loaded again.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return loads == expectedLoads + 1; })) << how;
    ++expectedLoads;
    // Checked before the names, because the old page shows the same names and would satisfy that
    // check alone.
    ASSERT_EQ(WaitForJs(*view, fresh, QStringLiteral("undefined")), QStringLiteral("undefined"))
        << how;
    EXPECT_EQ(WaitForJs(*view, kNames, QStringLiteral("Visitor 1*|Visitor 2")),
              QStringLiteral("Visitor 1*|Visitor 2"))
        << how;
  }
  // And the list goes on from there.
  view->SetChats({Item(2, false), Item(3)});
  // Going from 1 and 2 to 2 and 3 inserts 3 and removes 1, with no call about 2. Visitor 2 can be
  // there only if the reloaded page had been given the kept list.
  EXPECT_EQ(WaitForJs(*view, kNames, QStringLiteral("Visitor 2|Visitor 3*")),
            QStringLiteral("Visitor 2|Visitor 3*"));
}

TEST_F(ChatQueuePageTest, F5DoesNothingWhileOtherKeysReachThePage) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(view.get());
  QAction refresh(&window);
  // Gives the surrounding window an F5 of its own, so the test also notices a key that the view
  // passes on instead of swallowing.
  refresh.setShortcut(Qt::Key_F5);
  window.addAction(&refresh);
  int refreshed = 0;
  QObject::connect(&refresh, &QAction::triggered, [&] { ++refreshed; });
  ASSERT_TRUE(view->Create(nullptr));
  window.show();
  view->SetChats({Item(1)});
  ASSERT_EQ(WaitForJs(*view, kNames, QStringLiteral("Visitor 1*")), QStringLiteral("Visitor 1*"));
  // The marker would be lost in a reload, and the listener notes each key that gets as far as the
  // document.
  Js(*view, QStringLiteral("window.marker = 42; window.keys = [];"
                           "document.addEventListener('keydown', e => keys.push(e.key))"));
  // QWebEngineView takes its input through an inner widget, its focus proxy, so the keys have to
  // be sent there to reach the page.
  QWidget* proxy = view->browser()->focusProxy();
  ASSERT_NE(proxy, nullptr);
  window.activateWindow();
  proxy->setFocus();
  // F5 goes first and A second, so once "a" has been noted F5 has had its turn. Had it reached the
  // page, the list would read "F5,a".
  QTest::keyClick(proxy, Qt::Key_F5);
  QTest::keyClick(proxy, Qt::Key_A);
  EXPECT_EQ(WaitForJs(*view, QStringLiteral("keys.join(',')"), QStringLiteral("a")),
            QStringLiteral("a"));
  EXPECT_EQ(Js(*view, QStringLiteral("window.marker")), 42) << "the page was not loaded again";
  EXPECT_EQ(refreshed, 0) << "the window's own F5 did not fire either";
  // The layout made the view a child of window, which would delete it on leaving this function
  // although the unique_ptr owns it. removeWidget leaves the parent as it is, so
  // setParent(nullptr) is needed as well.
  layout->removeWidget(view.get());
  view->setParent(nullptr);
}

TEST_F(ChatQueuePageTest, AcceptAndJoinClicksOpenTheChat) {
  server.WithModel([](HelpdeskModel& m) {
    m.AddPendingChat({41, "Una", "", "", "Help", "", "CS41", "V41"});
  });
  auto connection = AddConnection(L"{00000000-0000-0000-0000-0000000000D2}");
  LogIn(connection);
  manager.SetCurrentConnection(connection);
  ASSERT_TRUE(view->Create(nullptr));
  view->show();
  std::vector<ChatQueueItem> queue = connection->GetUpdateInfo()->chatQueue;
  // Chat 42 is added by hand and is not in the server's queue. It gives the page a chat in
  // progress, whose card offers Join.
  ChatQueueItem other = Item(42, false);
  queue.push_back(other);
  view->SetChats(queue);
  ASSERT_EQ(WaitForJs(*view, kNames, QStringLiteral("Una*|Visitor 42")),
            QStringLiteral("Una*|Visitor 42"));
  // The pending chat offers Accept, the one in progress Join.
  const QString visible = QStringLiteral(
      "Array.from(document.querySelectorAll('.chat button')).filter(b => b.offsetParent)"
      ".map(b => b.className).join(',')");
  // offsetParent is null for an element that is not displayed, so the filter keeps the buttons
  // that show: one for each card, in card order.
  EXPECT_EQ(Js(*view, visible), QStringLiteral("accept,join"));
  Js(*view, QStringLiteral("document.querySelector('.chat.pending button.accept').click()"));
  // The click gets here by way of the page, so it is waited for. Waiting before the second click
  // also fixes the order of the two requests, on which the indexes into handled rely.
  ASSERT_TRUE(window.WaitForTabRequests(1));
  Js(*view, QStringLiteral("document.querySelector('.chat:not(.pending) button.join').click()"));
  ASSERT_TRUE(window.WaitForTabRequests(2));
  window.MakePendingTabs();
  const auto handled = window.Handled();
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[0].chatObjectId, 41);
  EXPECT_FALSE(handled[0].join);
  EXPECT_EQ(handled[1].chatObjectId, 42);
  EXPECT_TRUE(handled[1].join);
  // Unlike the fixture of the opening tests, this one does not clear the current connection in
  // TearDown, so the test does it.
  manager.SetCurrentConnection(nullptr);
}

// Saved to TELVAR_FIT_SHOTS (when set) to be looked at: a few waiting chats at both UI font
// sizes and in the dark.
TEST_F(ChatQueuePageTest, PictureOfThePane) {
  const QString folder = qEnvironmentVariable("TELVAR_FIT_SHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "TELVAR_FIT_SHOTS not set";
  QDir().mkpath(folder);
  std::vector<ChatQueueItem> chats;
  auto add = [&](int32_t id, const wchar_t* name, const wchar_t* phone, const wchar_t* subject,
                 const wchar_t* department, bool pending, int wait, bool call, bool invite,
                 bool transfer) {
    // Item supplies the id, pending state and wait; its made-up name and subject are overwritten,
    // even by empty texts.
    ChatQueueItem item = Item(id, pending, wait);
    item.userFullName = name;
    item.phoneNumber = phone;
    item.subject = subject;
    item.departmentTitle = department;
    item.isCall = call;
    item.isInvitation = invite;
    item.isTransfer = transfer;
    chats.push_back(item);
  };
  add(1, L"Maria Fernández-Oliveira", L"", L"My order #4471 never arrived", L"Sales", true, 135,
      false, false, false);
  add(2, L"Tom Baker", L"+44 20 7946 0958", L"Please call me back about the invoice", L"Billing",
      true, 42, true, false, false);
  // No name, phone, subject or department, to show how a card looks with nothing to fill it.
  add(3, L"", L"", L"", L"", true, 3725, false, true, false);
  // The one card that is not pending, so the picture check below expects no mark at its left edge.
  // Its name should appear with the tags as text.
  add(4, L"<b>Lee</b>", L"", L"Transferred from Support", L"Technical Support", false, 610, false,
      false, true);
  const struct {
    qreal points;
    bool dark;
    const char* tag;
  } looks[] = {{9, false, "9pt"}, {11, false, "11pt"}, {9, true, "dark"}};
  for (const auto& look : looks) {
    // Set before the pane is built, so the pane is made under this look. Locals go in reverse
    // order, so the pane is gone before the look ends.
    FitCheck::ScopedLook scoped(look.points, look.dark);
    auto pane = std::make_unique<ChatQueueCtrl>(&manager);
    pane->resize(220, 480);
    ASSERT_TRUE(pane->Create(nullptr));
    pane->show();
    pane->SetChats(chats);
    ASSERT_EQ(WaitForJs(*pane, QStringLiteral("document.querySelectorAll('.chat').length"), 4), 4);
    // The engine's compositor draws a moment later: wait until the picture shows every card,
    // the pending ones with their mark at the left edge, each with its bottom line.
    const QVariantList cards =
        Js(*pane, QStringLiteral("Array.from(document.querySelectorAll('.chat')).map(c => "
                                 "[c.getBoundingClientRect().top, c.getBoundingClientRect().bottom,"
                                 " c.classList.contains('pending')])"))
            .toList();
    ASSERT_EQ(cards.size(), 4);
    QImage image;
    // Adds up the differences of the three channels, so slight shade changes do not count: white
    // against (245, 245, 245) gives 30 and is the same, against (240, 240, 240) gives 45 and
    // differs.
    const auto differs = [](const QColor& a, const QColor& b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                 std::abs(a.blue() - b.blue()) > 40;
    };
    // The result is not checked: if the cards never look complete, the last grab is still saved
    // for someone to look at.
    TestSupport::WaitUntil([&] {
      image = pane->grab().toImage();
      // The background is sampled from the same picture, so one comparison serves both the light
      // and the dark look.
      const QColor blank = image.pixelColor(image.width() - 30, 2);
      for (const QVariant& card : cards) {
        const QVariantList c = card.toList();
        const int top = int(c[0].toDouble()), bottom = int(c[1].toDouble());
        if (bottom > image.height()) break;  // below the fold
        // Works both ways: a pending card must have its mark at x = 1, and any other card must be
        // blank there.
        if (differs(image.pixelColor(1, top + 5), blank) != c[2].toBool()) return false;
        bool line = false;  // the bottom line, wherever rounding put it
        // The card's edge may be a fraction, which int() cuts off. A bottom of 100.6 becomes 100,
        // and rows 98 to 101 are searched for the line.
        for (int y = bottom - 2; y <= bottom + 1; ++y) line |= differs(image.pixelColor(60, y), blank);
        if (!line) return false;
      }
      return true;
    });
    // One file for each look, such as chat-queue-9pt.png.
    EXPECT_TRUE(image.save(folder + QStringLiteral("/chat-queue-%1.png").arg(look.tag)));
  }
}

}  // namespace

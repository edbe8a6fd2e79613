/*
 * Runs the visitor commands of a server tab against a test helpdesk server and checks what they
 * set off: chat tabs asked for, numbers dialled, pages opened, messages shown and ban events sent.
 * A case fills the server's model first, then calls Start(), which creates the tab, logs in and
 * merges the first update, so that visitors can be fetched by session id. Commands arrive by
 * activating a visitor, through the context menu or straight through OnCommand. Where a modal
 * dialog is expected, its handler is registered before the command, because the command does not
 * return until the dialog has closed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "common/ui/MsgBox.h"
#include "common/ui/TextEntryDialogs.h"
#include "console/visitors/ChooseChatDialog.h"
#include "console/visitors/ServerView.h"
#include "tests/common/ui/MsgBoxAnswer.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/UiTestSupport.h"

namespace {

using VisitorPtr = std::shared_ptr<const QN::SiteVisitor>;
using namespace QN::VisitorCmd;

// The grid as the commands see it: the visitor of its selected row.
class StandInGrid : public QN::IServerViewPage {
 public:
  StandInGrid() : IServerViewPage(QN::kListenerGrid) {}
  void OnVisitorAdded(const VisitorPtr&) override {}
  void OnVisitorsUpdated() override {}
  // Keeps whatever the tab announces as its selection, null included, so one SelectVisitor call is
  // enough to give the commands a visitor to act on.
  void OnVisitorSelected(const VisitorPtr& visitor) override { row = visitor; }
  QWidget* GetWidget() override { return &widget; }
  VisitorPtr GetSelectedVisitor() const override { return row; }
  // Stays null until a selection is announced; the case about commands without a visitor relies on
  // that.
  VisitorPtr row;
  QWidget widget;
};

class RecordingInfoView : public QN::IVisitorInfoView {
 public:
  void SetVisitor(const VisitorPtr&) override {}
  void RenderVisitor(const VisitorPtr&) override {}
  void ShowInformation() override { ++information; }
  void ShowFootprints() override { ++footprints; }
  int information = 0, footprints = 0;
};

// The coordinates and the referrer are left unset, so a case that needs a position on the map has
// to add it. The chatter id doubles as the name that the dialer's reference and the chooser's
// title are checked against.
TestSupport::Visitor ModelVisitor(const std::string& sessionId, const std::string& chatterId) {
  TestSupport::Visitor visitor;
  visitor.sessionId = sessionId;
  visitor.chatterId = chatterId;
  visitor.ipAddress = "10.20.30.40";
  visitor.currentPage = "https://shop.example/cart";
  return visitor;
}

// Builds the chat session id by the same rule as Pending(), so both records of one chat agree: id
// 501 gives "cs501" in each. The e-mail address is set here and not in Pending(), and the
// accepting case expects to find it in the chat tab.
TestSupport::VisitorChat ModelChat(int id, const std::string& department, int status = 1) {
  TestSupport::VisitorChat chat;
  chat.chatObjectId = id;
  chat.status = status;
  chat.departmentTitle = department;
  chat.chatSessionId = "cs" + std::to_string(id);
  chat.fullName = "Ann Caller";
  chat.email = "ann@example.org";
  chat.subject = "Order " + std::to_string(id);
  return chat;
}

// The entry in the server's list of waiting chats, tied to its visitor by session id alone. A
// visitor can therefore have a waiting chat that is missing from its own chats, as 703 is in the
// chooser case.
TestSupport::PendingChat Pending(int id, const std::string& visitorSessionId) {
  TestSupport::PendingChat chat;
  chat.chatObjectId = id;
  chat.visitorSessionId = visitorSessionId;
  chat.chatSessionId = "cs" + std::to_string(id);
  chat.userFullName = "Ann Caller";
  chat.subject = "Order " + std::to_string(id);
  chat.departmentTitle = "Sales";
  return chat;
}

class ServerViewCommandsTest : public TestSupport::ConnectionFixture {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ConnectionFixture::SetUp();
    // Remembered answers go to a key of this suite's own, emptied before each case, so that an
    // answer kept from an earlier run cannot settle a question a case expects to see.
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, L"Software\\Telvar\\ServerViewCommandsTest\\MsgBox");
    Telvar::MsgBox::ResetRemembered();
    connection = AddConnection(L"{00000000-0000-0000-0000-0000000000C1}");
    manager.SetCurrentConnection(connection);
  }
  void TearDown() override {
    // The tab has to go before the base fixture is torn down, because its setup holds a raw
    // pointer to the manager. From here on `grid` points to a page that is gone.
    tab.reset();
    ConnectionFixture::TearDown();
  }

  // Logs in and gives the tab the first update.
  void Start() {
    QN::ServerViewSetup setup;
    setup.manager = &manager;
    setup.infoView = [this] { return &info; };
    setup.grid = [this](QN::ServerView&) {
      auto page = std::make_unique<StandInGrid>();
      // The tab owns the page; the raw pointer is kept only to look at it and is valid as long as
      // the tab lives.
      grid = page.get();
      return page;
    };
    // Claims that each look-up was queued but never answers it, so no host name result changes a
    // visitor in the middle of a case.
    setup.queueLookup = [](QN::HostLookupRequest) { return true; };
    setup.openBrowserTab = [this](const std::wstring& url) {
      // Records the address and reports success, so no browser is started and a case can compare
      // exactly what would have been opened.
      opened.push_back(url);
      return true;
    };
    tab = std::make_shared<QN::ServerView>(connection, std::move(setup));
    // The order matters: Create makes the page that the merge reports to, and the log-in brings
    // the visitor list that Update needs.
    ASSERT_TRUE(tab->Create(QN::kVisitorViewGrid));
    LogIn(connection);
    ASSERT_TRUE(tab->Update(connection, true));
  }
  VisitorPtr Select(const wchar_t* sessionId) {
    VisitorPtr visitor = tab->GetVisitor(sessionId);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(visitor);
    // A selection is told to every view except its source. Naming the map as the source makes it
    // reach the grid, whose row the commands read.
    tab->SelectVisitor(visitor, QN::kListenerMap);
    return visitor;
  }
  // The menu of the selected visitor, the user picking `command`.
  void FromMenu(int command) {
    // The chooser answers in place of a pop-up, so no menu appears and the returned command runs
    // at once. It stays installed until another one replaces it.
    tab->SetMenuChooser([command](const std::vector<QN::VisitorMenuItem>&) { return command; });
    tab->ShowContextMenu();
  }
  std::vector<std::wstring> MessageTexts() const {
    std::vector<std::wstring> texts;
    for (const auto& shown : ui.messageBox.shown) texts.push_back(shown.text);
    return texts;
  }

  TestSupport::FakeUi ui;
  std::shared_ptr<TestSupport::ProbeConnection> connection;
  std::shared_ptr<QN::ServerView> tab;
  StandInGrid* grid = nullptr;
  RecordingInfoView info;
  std::vector<std::wstring> opened;
};

// Each visitor has exactly one waiting chat, so activating it accepts that chat without a chooser.
// Both requests open a tab, but only the plain telephone number reaches the dialer; the "sip:"
// text is passed over without a message.
TEST_F(ServerViewCommandsTest, AcceptingAWaitingCallRequestOpensItAndDialsOnlyATelephoneNumber) {
  struct Case {
    const char* sessionId;
    const char* number;
    int chatObjectId;
    bool dialled;
  } cases[] = {{"v1", "+44 20 7946 0000", 501, true}, {"v2", "sip:boss@pbx.example", 502, false}};
  server.WithModel([&](TestSupport::HelpdeskModel& model) {
    for (const Case& c : cases) {
      TestSupport::Visitor visitor = ModelVisitor(c.sessionId, "Ann");
      visitor.incomingChat = true;
      TestSupport::VisitorChat chat = ModelChat(c.chatObjectId, "Sales");
      chat.isCall = true;
      chat.phoneNumber = c.number;
      visitor.chats.push_back(chat);
      model.visitors.push_back(visitor);
      model.AddPendingChat(Pending(c.chatObjectId, c.sessionId));
    }
  });
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // The dialer keeps its calls from one pass to the next, so it is emptied to let the counts
    // below speak for this visitor alone.
    dialer.calls.clear();
    tab->ActivateVisitor(tab->GetVisitor(Platform::Utf8ToWide(c.sessionId)));
    const auto made = window.MakePendingTabs();
    ASSERT_EQ(made.size(), 1u);
    // Handled() still holds the request of the first pass during the second one, hence the last
    // entry and not the first.
    const auto handled = window.Handled().back();
    EXPECT_EQ(handled.chatObjectId, c.chatObjectId);
    // A waiting chat is accepted, not joined; the chooser case for two running chats expects the
    // opposite.
    EXPECT_FALSE(handled.join);
    EXPECT_TRUE(handled.selectTab);
    EXPECT_FALSE(handled.highlightTab);
    const std::shared_ptr<QN::ChatInfo> chat = made[0]->GetChatInfo();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->userFullName, L"Ann Caller");
    EXPECT_EQ(chat->userEmail, L"ann@example.org");
    EXPECT_EQ(chat->visitorSessionId, Platform::Utf8ToWide(c.sessionId));
    EXPECT_EQ(chat->chatSessionId, L"cs" + std::to_wstring(c.chatObjectId));
    EXPECT_FALSE(chat->observing);
    if (c.dialled) {
      ASSERT_EQ(dialer.calls.size(), 1u);
      EXPECT_EQ(dialer.calls[0].number, Platform::Utf8ToWide(c.number));
      // The reference handed to the dialer is the visitor's chatter id.
      EXPECT_EQ(dialer.calls[0].reference, L"Ann");
      EXPECT_EQ(dialer.calls[0].chatObjectId, c.chatObjectId);
    } else {
      EXPECT_TRUE(dialer.calls.empty()) << "the visitor's text must not choose what is called";
    }
  }
  EXPECT_TRUE(ui.messageBox.shown.empty());
}

// Two running chats leave the choice to the user, so activating the visitor has to bring up the
// chooser and join nothing until OK is pressed.
TEST_F(ServerViewCommandsTest, DoubleClickOnAVisitorInTwoChatsJoinsOnlyTheChosenOne) {
  server.WithModel([](TestSupport::HelpdeskModel& model) {
    TestSupport::Visitor visitor = ModelVisitor("v1", "Ann");
    visitor.inChat = true;
    visitor.chats = {ModelChat(601, "Sales", 2), ModelChat(602, "Support", 2)};
    visitor.chats[0].duration = 3725;
    model.visitors.push_back(visitor);
  });
  Start();
  bool seen = false;
  // Registered before the visitor is activated, because ActivateVisitor does not return while the
  // dialog is open. `seen` proves afterwards that the handler ran; without it the checks inside
  // could be skipped unnoticed.
  UiTest::OnNextModal(
      [&](QWidget* modal) {
        auto* dialog = qobject_cast<QN::ChooseChatDialog*>(modal);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(window.TabRequestCount(), 0u) << "nothing is joined by itself";
        EXPECT_EQ(dialog->windowTitle(), Platform::ToQString(LangFormat(
                                              L"IDS_CCD_TITLE_JOIN", std::wstring(L"Ann"))));
        QTreeWidget* list = dialog->List();
        ASSERT_EQ(list->topLevelItemCount(), 2);
        // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds. The text stands in row 1
        // although 601 comes first in the model, so a row number must not be taken for a position
        // in the visitor's chats.
        EXPECT_EQ(list->topLevelItem(1)->text(2), "01:02:05");
        list->topLevelItem(1)->setSelected(true);
        // The tick travels through the request into the new tab, where `observing` is checked at
        // the end.
        dialog->ItemAs<QCheckBox>(QN::ChooseChatDialog::kAsObserver)->setChecked(true);
        dialog->ItemAs<QPushButton>(QN::ChooseChatDialog::kOk)->click();
      },
      &seen);
  tab->ActivateVisitor(tab->GetVisitor(L"v1"));
  EXPECT_TRUE(seen);
  const auto made = window.MakePendingTabs();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(window.Handled()[0].chatObjectId, 601);
  EXPECT_TRUE(window.Handled()[0].join);
  EXPECT_TRUE(made[0]->GetChatInfo()->observing);
}

// Of the three waiting chats 701 and 703 belong to v1 and 702 to v2, so the chooser must offer
// two. 703 is known only from the list of waiting chats and not from the visitor's own, yet it is
// offered and can be accepted.
TEST_F(ServerViewCommandsTest, PollAnsweredWhileTheAcceptChooserIsOpenIsAppliedAtOnce) {
  server.WithModel([](TestSupport::HelpdeskModel& model) {
    TestSupport::Visitor visitor = ModelVisitor("v1", "Ann");
    visitor.incomingChat = true;
    visitor.chats = {ModelChat(701, "Sales")};
    model.visitors.push_back(visitor);
    model.visitors.push_back(ModelVisitor("v2", "Bob"));
    model.AddPendingChat(Pending(701, "v1"));
    model.AddPendingChat(Pending(702, "v2"));
    model.AddPendingChat(Pending(703, "v1"));
  });
  Start();
  bool seen = false;
  UiTest::OnNextModal(
      [&](QWidget* modal) {
        auto* dialog = qobject_cast<QN::ChooseChatDialog*>(modal);
        ASSERT_TRUE(dialog);
        QTreeWidget* list = dialog->List();
        ASSERT_EQ(list->topLevelItemCount(), 2) << "only the waiting chats of this visitor";
        // The chat id is stored as user data on the first column; 703, the later of the two, is on
        // top.
        EXPECT_EQ(list->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 703);
        EXPECT_EQ(list->topLevelItem(0)->text(2), Platform::ToQString(LangString(L"IDS_CCD_PENDING")));
        // The connection goes on with its polls while the user chooses.
        server.WithModel([](TestSupport::HelpdeskModel& model) {
          model.visitors.push_back(ModelVisitor("late", "Cy"));
        });
        // The poll is answered inside the dialog's own event loop. The wait looks at the
        // connection's update info, so it ends once the new list has arrived while the dialog is
        // still open.
        connection->QueueUpdate();
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return connection->GetUpdateInfo()->FindVisitor(L"late") != nullptr; }));
        // Measured only after the poll, so the click lands where the row is now and not where it
        // may have been before.
        const QRect row = list->visualItemRect(list->topLevelItem(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        // The double click closes the chooser with the clicked row, without the OK button; the
        // checks below show that 703 was accepted.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
      },
      &seen);
  tab->ActivateVisitor(tab->GetVisitor(L"v1"));
  EXPECT_TRUE(seen);
  const auto made = window.MakePendingTabs();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(window.Handled()[0].chatObjectId, 703);
  EXPECT_FALSE(window.Handled()[0].join);
  EXPECT_TRUE(ui.messageBox.shown.empty());
}

TEST_F(ServerViewCommandsTest, LinksPanesAndTheWebMapOfTheMenuVisitor) {
  server.WithModel([](TestSupport::HelpdeskModel& model) {
    // The name holds a space and an ampersand to show that the map address is escaped: "Ann & Bob"
    // becomes Ann%20%26%20Bob, and the comma between the coordinates becomes %2C. Unescaped, the
    // ampersand would end the query value too early.
    TestSupport::Visitor placed = ModelVisitor("placed", "Ann & Bob");
    placed.latitude = "51.5";
    placed.longitude = "-0.12";
    model.visitors.push_back(placed);
    // Has no page, no position and a referrer that is not a web address. The empty page and the
    // refused referrer are passed over in silence, while the missing position is told to the user,
    // as is the missing referrer of "placed".
    TestSupport::Visitor bare = ModelVisitor("bare", "");
    bare.currentPage = "";
    bare.referrer = "javascript:alert(1)";
    model.visitors.push_back(bare);
  });
  Start();
  const std::wstring noReferrer = LangString(L"IDS_SVR_NO_REFERRER");
  const std::wstring noPosition = LangString(L"IDS_MSG_NOGEOIPDATA");
  struct Case {
    const wchar_t* visitor;
    int command;
    std::wstring opened;   // empty: nothing
    std::wstring message;  // empty: none
  } cases[] = {
      {L"placed", kOpenCurrentPage, L"https://shop.example/cart", L""},
      {L"placed", kOpenReferrer, L"", noReferrer},
      {L"placed", kWebMap, L"https://maps.google.com/maps?q=51.5%2C-0.12(Ann%20%26%20Bob)&z=6&t=h",
       L""},
      {L"bare", kOpenCurrentPage, L"", L""},
      {L"bare", kOpenReferrer, L"", L""},  // refused: not a web address
      {L"bare", kWebMap, L"", noPosition},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Platform::WideToUtf8(c.visitor) << " " << c.command);
    // Both records grow with each command, so they are emptied to compare the exact result of a
    // single row of the table.
    opened.clear();
    ui.messageBox.shown.clear();
    Select(c.visitor);
    FromMenu(c.command);
    EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::wstring>{}
                                       : std::vector<std::wstring>{c.opened});
    EXPECT_EQ(MessageTexts(), c.message.empty() ? std::vector<std::wstring>{}
                                                : std::vector<std::wstring>{c.message});
  }
  // "bare" is still selected from the last pass. The two commands only switch panes, so each must
  // reach the information view exactly once.
  FromMenu(kShowInformation);
  FromMenu(kShowFootprints);
  EXPECT_EQ(info.information, 1);
  EXPECT_EQ(info.footprints, 1);
}

// The model has no visitors, so the grid has no row. Engaging and choosing a chat to accept
// explain themselves with an error; the other commands in the table do nothing visible.
TEST_F(ServerViewCommandsTest, CommandsWithoutAVisitorTellOnlyWhereTheyMust) {
  Start();
  ASSERT_FALSE(grid->row);
  struct Case {
    int command;
    const wchar_t* message;  // null: nothing shown
  } cases[] = {
      {kEngageInline, L"IDS_SVR_PROACTIVE_ERROR"}, {kEngageAlert, L"IDS_SVR_PROACTIVE_ERROR"},
      {kChooseAccept, L"IDS_SVR_CHAT_ERROR"},      {kBanIp, nullptr},
      {kBanClassC, nullptr},                       {kChooseJoin, nullptr},
      {kAccept, nullptr},                          {kJoin, nullptr},
      {kOpenCurrentPage, nullptr},                 {kOpenReferrer, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ui.messageBox.shown.clear();
    // True means that the command is one of the tab's own, not that it achieved something; an
    // unknown id gives false further down.
    EXPECT_TRUE(tab->OnCommand(c.command));
    EXPECT_EQ(MessageTexts(), c.message ? std::vector<std::wstring>{LangString(c.message)}
                                        : std::vector<std::wstring>{});
    // The empty test comes first, so the first box is read only when there is one.
    ASSERT_TRUE(ui.messageBox.shown.empty() || ui.messageBox.shown[0].caption ==
                                                   LangString(L"IDS_MSG_ERROR_CAP"));
  }
  EXPECT_FALSE(tab->OnCommand(4242));

  // A note is asked for first; without a visitor it then cannot go, and an empty one is no note.
  for (const QString& note : {QStringLiteral("Called back on Monday"), QString()}) {
    ui.messageBox.shown.clear();
    bool seen = false;
    // The entry dialog comes before the check for a visitor, so it appears in both passes. The
    // text ends in the error about the missing visitor, the empty entry is dropped without a
    // message.
    UiTest::OnNextModal(
        [&](QWidget* modal) {
          auto* entry = qobject_cast<CMultiLineTextEntry*>(modal);
          ASSERT_TRUE(entry);
          EXPECT_EQ(entry->windowTitle(), Platform::ToQString(LangString(L"IDS_MON_ADDNOTEDLGTITLE")));
          entry->ItemAs<QPlainTextEdit>(CMultiLineTextEntry::kEdit)->setPlainText(note);
          entry->ItemAs<QPushButton>(CMultiLineTextEntry::kOk)->click();
        },
        &seen);
    tab->OnCommand(kAddNote);
    EXPECT_TRUE(seen);
    EXPECT_EQ(MessageTexts(), note.isEmpty() ? std::vector<std::wstring>{}
                                             : std::vector<std::wstring>{
                                                   LangString(L"IDS_SVR_ADDNOTE_ERROR")});
  }
  // After all the commands and both notes the server must not have received a single event.
  EXPECT_TRUE(server.WithModel([](auto& model) { return model.clientEvents.empty(); }));
}

TEST_F(ServerViewCommandsTest, BanIsAskedEveryTimeUntilYesAndActsOnTheMenuVisitor) {
  server.WithModel([](TestSupport::HelpdeskModel& model) {
    model.visitors.push_back(ModelVisitor("v1", "Ann"));
    TestSupport::Visitor v6 = ModelVisitor("v6", "Six");
    v6.ipAddress = "2001:db8::7";
    model.visitors.push_back(v6);
  });
  Start();
  // Reads the server's model afresh on each call, so the wait below notices an event as soon as it
  // arrives.
  const auto bans = [&] {
    return server.WithModel([](auto& model) { return model.ClientEventsOf("ban"); });
  };
  // A "No", even ticked to be remembered, answers this ban only.
  Select(L"v1");
  QString text;
  bool asked = false;
  // Presses No with the "remember" box ticked; the next ban has to ask again all the same.
  TestSupport::AnswerRemembering(Telvar::MsgBoxDlg::kButton2, &text, &asked);
  FromMenu(kBanClassB);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(text.contains(Platform::ToQString(
      LangFormat(L"IDS_SVR_CM_BAN_B", std::wstring(L"10.20.*.*")))))
      << text.toStdString();

  // The menu's visitor is banned even when another one is selected by the time it runs.
  asked = false;
  TestSupport::AnswerRemembering(Telvar::MsgBoxDlg::kButton1, &text, &asked);
  // Moves the selection to v6 while the menu of v1 is still choosing. If the ban read the
  // selection only when it runs, it would hit v6, whose address has no such network.
  tab->SetMenuChooser([&](const std::vector<QN::VisitorMenuItem>&) {
    Select(L"v6");
    return kBanClassB;
  });
  Select(L"v1");
  tab->ShowContextMenu();
  EXPECT_TRUE(asked) << "the remembered No was not kept";
  // The event is sent in the background: first wait for the request, then for its entry in the
  // model, before looking at the first element.
  ASSERT_TRUE(server.WaitForRequests(TestSupport::HelpdeskRoute::kEvents, 1));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return bans().size() == 1; }));
  EXPECT_EQ(bans()[0].visitorSessionId, "v1");
  EXPECT_EQ(bans()[0].type, "classb");

  // No network can be read from an IPv6 address: nothing is asked, nothing sent.
  Select(L"v6");
  asked = false;
  // Closes a box should one appear after all, so that a failure shows up in `asked` and does not
  // hang the run.
  QPointer<QTimer> watcher = UiTest::OnNextModal([](QWidget* modal) { modal->close(); }, &asked);
  tab->OnCommand(kBanClassC);
  // With no box shown the timer is still waiting and would pounce on a later dialog, writing to a
  // local that is gone. Had it already been destroyed, the QPointer would be null and the delete
  // would do nothing.
  delete watcher;
  EXPECT_FALSE(asked);
  EXPECT_EQ(bans().size(), 1u);
  // The Yes was given with the tick as well, so it is cleared and not left behind in the registry.
  Telvar::MsgBox::ResetRemembered();
}

// No chooser is installed here, so a real pop-up menu opens and is worked with the keyboard.
TEST_F(ServerViewCommandsTest, ContextMenuShowsItsItemsAndRunsTheChosenOne) {
  server.WithModel([](TestSupport::HelpdeskModel& model) {
    TestSupport::Visitor visitor = ModelVisitor("v1", "Ann");
    visitor.incomingChat = true;
    visitor.chats = {ModelChat(801, "Sales")};
    visitor.latitude = "51.5";
    visitor.longitude = "-0.12";
    model.visitors.push_back(visitor);
  });
  Start();
  Select(L"v1");
  QStringList shown;
  QString bold;
  // ShowContextMenu blocks while the menu is open, so the menu has to be inspected from a timer
  // that fires inside the menu's event loop.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // The first ticks may come before the menu is up; the timer then simply tries again.
    if (!menu) return;
    // Stopped before anything else, so that the steps below run only once.
    poll->stop();
    for (QAction* action : menu->actions())
      shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    if (menu->defaultAction()) bold = menu->defaultAction()->text();
    // With this variable set, a picture of the menu is saved to the folder it names. Nothing that
    // the case checks depends on it.
    const QByteArray folder = qgetenv("TELVAR_FIT_SHOTS");
    if (!folder.isEmpty()) {
      QDir().mkpath(QString::fromLocal8Bit(folder));
      menu->grab().save(QString::fromLocal8Bit(folder) + "/VisitorContextMenu.png");
    }
    // The item is found by the command id in its data and not by its text, so the step does not
    // depend on the language. Return then triggers the active item.
    for (QAction* action : menu->actions())
      if (action->data().toInt() == kShowInformation) menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  poll->start(10);
  tab->ShowContextMenu(QPoint(40, 40));
  // The timer has no parent, and its handler refers to locals of this case, so it is deleted here.
  delete poll;
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.front(), Platform::ToQString(LangString(L"IDS_SVR_CM_ACCEPTCHAT")));
  // With a chat waiting, accepting it is both the first item and the default one, which the menu
  // draws in bold.
  EXPECT_EQ(bold, shown.front());
  EXPECT_TRUE(shown.contains(Platform::ToQString(LangString(L"IDS_SVR_CM_ADDNOTE"))));
  EXPECT_EQ(info.information, 1);
  // Only the chosen item ran; the default item, which would have asked for a chat tab, did not.
  EXPECT_EQ(window.TabRequestCount(), 0u);
}

}  // namespace

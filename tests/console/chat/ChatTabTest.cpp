// Chat tabs off screen in the real main window, with the real strip and transcript, over a real
// connection logged into the helpdesk test server: creation, pages, status changes made by the
// server, the closing question and closing.
#include <QAction>
#include <QPlainTextEdit>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <fstream>

#include "console/chat/CannedEditDlg.h"
#include "console/chat/FileUploader.h"
#include "console/chat/PushDialogs.h"
#include "console/connection/CodeLanguage.h"
#include "console/shell/CommandRegistry.h"
#include "tests/console/chat/ChatTabFixture.h"
#include "tests/console/chat/RecordingLinkOpener.h"
#include "tests/support/FakeUi.h"

namespace {

// ---- without a window -------------------------------------------------------------------------

TEST(ChatTabCommands, CanUseChatCommandTable) {
  // Runs without the fixture: the tabs stand on a null connection and get no widget, so the answer
  // can come only from the chat record, the staff flag and the two arguments.
  UiTest::EnsureApp();
  // The first five fields describe the chat, the next two are the arguments of CanUseChatCommand.
  // The status column holds the numbers used on the wire by the test server too: 1 pending, 2
  // running, 3 ended, 5 timed out.
  struct Case {
    bool hasInfo;
    int status;
    bool observing, staff;
    bool allowObserving, allowStaff;
    bool expected;
  } cases[] = {
      {false, 2, false, false, true, true, false},  // no chat record
      {true, 1, false, false, true, true, false},   // pending
      {true, 3, false, false, true, true, false},   // ended
      {true, 5, false, false, true, true, false},   // timed out
      {true, 2, false, false, false, false, true},  // a plain running chat needs no flag
      {true, 2, true, false, false, true, false},   // observed, not allowed when observing
      {true, 2, true, false, true, false, true},    // observed, allowed when observing
      {true, 2, false, true, true, false, false},   // staff chat, not allowed there
      {true, 2, false, true, false, true, true},    // staff chat, allowed there
      {true, 2, true, true, true, false, false},    // observed staff chat: both must allow
      {true, 2, true, true, false, true, false},
      {true, 2, true, true, true, true, true},
  };
  // A new tab for each row, so no record is left over from the row before. Example: status 2,
  // observing and staff, arguments true and false: observing is let through by the first argument,
  // the staff chat is stopped by the second, and the result is false.
  for (const Case& c : cases) {
    auto tab = std::make_shared<ChatTab>(nullptr, c.staff);
    // The first row skips this and leaves the tab without a record. Its status column says 2, but
    // that value goes nowhere: the refusal comes from the missing record.
    if (c.hasInfo) {
      auto info = std::make_shared<QN::ChatInfo>();
      info->chatStatus = c.status;
      info->observing = c.observing;
      // The staff side is told twice, to the constructor and in the record. Both come from the
      // same column so that no row describes a tab whose two sources disagree.
      info->chatType = c.staff ? QN::kChatTypeStaff : 0;
      tab->SetChatInfo(info);
    }
    EXPECT_EQ(tab->CanUseChatCommand(c.allowObserving, c.allowStaff), c.expected)
        << "info " << c.hasInfo << " status " << c.status << " observing " << c.observing
        << " staff " << c.staff << " args " << c.allowObserving << c.allowStaff;
  }
}

// The tabs here have neither connection nor widget. What varies is the record and the answer
// stored under the message box key, which SetUp made the store of MsgBox and which is the place a
// remembered answer is read from.
TEST_F(ChatTabTest, QueryCloseAsksForPendingAndRunningChatsOnlyAndNeverRemembersNo) {
  enum Remembered { kNone, kYes, kNo };
  // With kButton1 the chat closes and with kButton2 it stays. A button of 0 marks the rows where
  // no question is expected: an ended chat, or a remembered Yes.
  struct Case {
    int status;
    bool staff;
    Remembered remembered;
    int button;  // the answer given when asked
    bool asks, closes;
  } cases[] = {
      {1, false, kNone, Telvar::MsgBoxDlg::kButton1, true, true},
      {1, false, kNone, Telvar::MsgBoxDlg::kButton2, true, false},
      {2, false, kNone, Telvar::MsgBoxDlg::kButton2, true, false},
      {2, true, kNone, Telvar::MsgBoxDlg::kButton1, true, true},
      {2, true, kNone, Telvar::MsgBoxDlg::kButton2, true, false},
      {1, true, kYes, 0, false, true},
      {2, false, kYes, 0, false, true},
      // A remembered "No" would keep the chat open for good: it is not used.
      {2, false, kNo, Telvar::MsgBoxDlg::kButton1, true, true},
      {1, true, kNo, Telvar::MsgBoxDlg::kButton2, true, false},
      {3, false, kNone, 0, false, true},
      {3, true, kYes, 0, false, true},
      {3, false, kNo, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " staff " << c.staff
                                    << " remembered " << c.remembered);
    // Drops what an earlier row stored, so that a kNone row starts with no remembered answer.
    RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, kMsgBoxKey);
    if (c.remembered != kNone) {
      RegistryKey key;
      ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, kMsgBoxKey));
      // The value carries the name of the question and holds the button id the user once chose.
      // The kYes rows depend on this name: under another one the question would show and their
      // asks column would not hold.
      key.SetDWORD(L"ChatView::QueryClose", c.remembered == kYes ? Platform::IDYES : Platform::IDNO);
    }
    auto tab = std::make_shared<ChatTab>(nullptr, c.staff);
    auto info = std::make_shared<QN::ChatInfo>();
    info->chatStatus = c.status;
    info->chatType = c.staff ? QN::kChatTypeStaff : 0;
    info->userFullName = L"Vera Visitor";
    tab->SetChatInfo(info);

    bool asked = false;
    QString text;
    // The watcher has to be in place before QueryClose, which does not return while its modal box
    // is open. The handler then runs inside that call and presses the button.
    QPointer<QTimer> watcher = UiTest::OnNextModal(
        [&](QWidget* dialog) {
          auto* box = static_cast<Telvar::MsgBoxDlg*>(dialog);
          text = box->ClipboardText();
          // Should a row with button 0 get a question after all, it is answered with No. The row
          // then fails on its expectations and does not hang in the modal box.
          box->ItemAs<QPushButton>(c.button ? c.button : Telvar::MsgBoxDlg::kButton2)->click();
        },
        &asked);
    EXPECT_EQ(tab->QueryClose(), c.closes);
    // The handler refers to locals of this round. Deleting the timer when no dialog came keeps it
    // from catching the next row's box; if the timer has already gone, the QPointer gives null and
    // the delete does nothing.
    delete watcher.data();
    EXPECT_EQ(asked, c.asks);
    if (asked) {
      // The staff question has no name in it, while the visitor question is formatted with the
      // name from the record. The text is searched and not compared whole, since the clipboard
      // form of a box may hold more than its question.
      const std::wstring expected = c.staff ? LangString(L"IDS_CF_CLOSECONFIRM_STAFF")
                                            : LangFormat(L"IDS_CF_CLOSECONFIRM", L"Vera Visitor");
      EXPECT_NE(text.toStdWString().find(expected), std::wstring::npos) << text.toStdString();
    }
  }
}

// ---- creation (0x8035) ------------------------------------------------------------------------

TEST_F(ChatTabTest, AcceptAllOpensTheVisitorChatInTheAccountsGroupWithItsPages) {
  // The window comes before the login: LogIn waits for the account's server tab and asks the frame
  // for it.
  MainFrame& f = MakeFrame();
  LogIn();
  // Returns once the account's last update lists chat 501. Accepting sooner could find nothing
  // pending.
  AddPendingVisitorChat();
  auto tab = AcceptAll();
  ASSERT_NE(tab, nullptr);
  QN::TabbedView& strip = *f.GetTabbedView();
  ASSERT_NE(tab->GetTabItem(), nullptr);
  // The strip keeps a group for a logged-in account under the account's guid, and the chat's tab
  // has to join that one.
  EXPECT_EQ(tab->GetGroup(), strip.FindGroup(kGuid));
  EXPECT_EQ(strip.GetActiveTabWindow(), tab.get()) << "accept all selects the tab";
  EXPECT_EQ(strip.Model().IndexOf(tab->GetTabItem()),
            strip.Model().IndexOf(f.GetServerTab(sales)->GetTabItem()) + 1)
      << "next to the account's server tab";
  // The name holds a tag and an entity, so equality shows that the caption carries it as written,
  // neither stripped nor decoded.
  EXPECT_EQ(strip.Header()->tabText(strip.Model().IndexOf(tab->GetTabItem())).toStdString(),
            kVisitorName);
  EXPECT_TRUE(tab->HasTab());
  EXPECT_FALSE(tab->IsStaffChat());
  EXPECT_EQ(tab->GetIcon(), ResourceImage(Telvar::IDI_CHAT_VISITOR));

  // Three pages, the chat page first, with the transcript over the input.
  auto* pages = dynamic_cast<QN::DockingTabControl*>(tab->Widget());
  ASSERT_NE(pages, nullptr);
  // Fatal on a wrong count, because the checks below index the pages 0 to 2.
  ASSERT_EQ(pages->GetItemCount(), 3);
  EXPECT_EQ(pages->Header()->tabText(0).toStdWString(), LangString(L"IDS_INFO_CHAT"));
  EXPECT_EQ(pages->Header()->tabText(1).toStdWString(), LangString(L"IDS_INFO_INFORMATION"));
  EXPECT_EQ(pages->Header()->tabText(2).toStdWString(), LangString(L"IDS_INFO_FOOTPRINTS"));
  EXPECT_EQ(pages->GetSelectedIndex(), ChatTab::kPageChat);
  // The path is appended with no slash between, so the test server's URL ends in one.
  EXPECT_EQ(tab->GetContainer()->GetTicketViewUrl(),
            Platform::Utf8ToWide(server.Url()) + L"staff/index.php?/Tickets/Ticket/View/");
  ASSERT_NE(tab->GetInputWidget(), nullptr);
  EXPECT_FALSE(tab->GetInputWidget()->isEnabled()) << "a pending chat takes no input";
  // Waits for the transcript's document. Chat status and transcript text arrive on their own
  // later, so a slow page would otherwise blur what a later wait is waiting for.
  ASSERT_TRUE(PageReady(tab));
  // The visitor came with the request and fills both visitor pages.
  ASSERT_NE(tab->GetVisitor(), nullptr);
  EXPECT_EQ(tab->GetVisitor()->sessionId, L"vs-1");
  // The visitor's pages make their web views when first shown.
  EXPECT_EQ(tab->GetInformationPane().GetWindow(), nullptr);
  EXPECT_EQ(tab->GetFootprintsPane().GetWindow(), nullptr);
  // Each pane shows the visitor once its window exists (what it shows is the panes' own
  // business).
  pages->SetSelectedItem(ChatTab::kPageInformation);
  // Selecting the page is what makes the window. The visitor had reached the tab while this pane
  // still had none, so the next checks show that it was kept until then.
  ASSERT_NE(tab->GetInformationPane().GetWindow(), nullptr);
  ASSERT_NE(tab->GetInformationPane().GetVisitor(), nullptr);
  EXPECT_EQ(tab->GetInformationPane().GetVisitor()->sessionId, L"vs-1");
  SaveShot(f, tab->GetInformationPane().GetWindow(), QStringLiteral("chat-tab-information.png"));
  pages->SetSelectedItem(ChatTab::kPageFootprints);
  ASSERT_NE(tab->GetFootprintsPane().GetWindow(), nullptr);
  ASSERT_NE(tab->GetFootprintsPane().GetVisitor(), nullptr);
  // The one step that AddPendingVisitorChat put into the visitor's record.
  EXPECT_EQ(tab->GetFootprintsPane().GetVisitor()->footprints.size(), 1u);
  SaveShot(f, tab->GetFootprintsPane().GetWindow(), QStringLiteral("chat-tab-footprints.png"));
  // Back to the chat page, so that the transcript is the visible page when the last picture is
  // taken.
  pages->SetSelectedItem(ChatTab::kPageChat);

  // The server puts the chat in progress once the entry reaches it.
  const int selects = ribbon->selects;
  // This request takes the entry to the server and brings back the running status. The tab passes
  // the change on through posted work, which is why the input is waited for although the exchange
  // is complete.
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return tab->IsInputEnabled(); }));
  EXPECT_TRUE(tab->GetInputWidget()->isEnabled());
  // More than before, not one more: how many notices a change of status causes is left open here,
  // as long as one reaches the ribbon.
  EXPECT_TRUE(WaitUntil([&] { return ribbon->selects > selects; })) << "0x8034 reached the window";
  // Both arguments false is the strictest form of the question. A running visitor chat that is not
  // observed passes it, as in the table above.
  EXPECT_TRUE(tab->CanUseChatCommand(false, false));

  SaveShot(f, tab->GetMessageView()->Widget(), QStringLiteral("chat-tab-visitor.png"));
}

// The tab is made by the window directly and not through a chat of the connection, so it has no
// chat record until the case gives it one. That allows leaving to be tried both without and with a
// record.
TEST_F(ChatTabTest, AStaffChatHasOnlyTheChatPage) {
  MainFrame& f = MakeFrame();
  LogIn();
  auto tab = f.CreateChatTab(sales, L"Bob Baker", true, false, true);
  ASSERT_NE(tab, nullptr);
  auto* pages = dynamic_cast<QN::DockingTabControl*>(tab->Widget());
  ASSERT_NE(pages, nullptr);
  // The information and footprints pages belong to a visitor, which a staff chat does not have.
  ASSERT_EQ(pages->GetItemCount(), 1);
  EXPECT_EQ(pages->Header()->tabText(0).toStdWString(), LangString(L"IDS_INFO_CHAT"));
  EXPECT_TRUE(tab->IsStaffChat());
  EXPECT_EQ(tab->GetInformationPane().GetWindow(), nullptr);
  EXPECT_EQ(tab->GetFootprintsPane().GetWindow(), nullptr);
  EXPECT_EQ(tab->GetIcon(), ResourceImage(Telvar::IDI_CHAT_STAFF));
  // Ending a staff chat shows its own ended icon.
  tab->LeaveChat();
  EXPECT_EQ(tab->GetIcon(), ResourceImage(Telvar::IDI_CHAT_STAFF)) << "no chat record: nothing to leave";
  auto info = std::make_shared<QN::ChatInfo>();
  info->chatObjectId = 77;
  info->chatType = QN::kChatTypeStaff;
  info->chatStatus = 2;
  tab->SetChatInfo(info);
  tab->LeaveChat();
  EXPECT_EQ(tab->GetIcon(), ResourceImage(Telvar::IDI_CHAT_STAFF_ENDED));
  // LeaveChat puts a changed copy in place of the record: the object the case still holds reads 2,
  // the tab's own reads ended. Changing the shared object would alter it under whoever else holds
  // it.
  EXPECT_EQ(info->chatStatus, 2) << "the record handed on is not changed";
  EXPECT_EQ(tab->GetChatInfo()->chatStatus, QN::kChatStatusEnded);
  f.GetTabbedView()->RemoveTab(tab->GetTabItem());
}

// The two flags are independent requests, but a selected tab wins over highlighting. The second
// half covers the place of a tab whose account has no group in the strip.
TEST_F(ChatTabTest, SelectAndHighlightFollowTheRequestAndAGrouplessChatGoesLast) {
  MainFrame& f = MakeFrame();
  LogIn();
  QN::TabbedView& strip = *f.GetTabbedView();
  struct Case {
    bool select, highlight;
    bool selected, blinking;
  } cases[] = {
      {false, false, false, false},
      {true, false, true, false},
      {false, true, false, true},
      {true, true, true, false},  // the selected tab does not blink
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "select " << c.select << " highlight " << c.highlight);
    // Every round starts from the server tab. Otherwise a row that asks for no selection could not
    // be told from one where the new tab was in front anyway.
    strip.SelectTab(strip.Model().IndexOf(f.GetServerTab(sales)->GetTabItem()));
    auto tab = f.CreateChatTab(sales, L"Visitor", c.select, c.highlight, false);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->IsTabSelected(), c.selected);
    EXPECT_EQ(tab->IsHighlighted(), c.blinking);
    EXPECT_EQ(tab->GetGroup(), strip.FindGroup(kGuid));
    // Takes the tab out again, so that the next row's tab is the only chat tab and its selection
    // and blinking are its own.
    strip.RemoveTab(tab->GetTabItem());
  }

  // An account without a group (not logged in) still gets its tab, at the end of the strip.
  auto other = AddAccount(kOtherGuid, L"Archive");
  // This account was added but not logged in, so the strip has no group under its guid. The tab is
  // then appended: its index is the count less one.
  auto last = f.CreateChatTab(other, L"Late visitor", false, false, false);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetGroup(), nullptr);
  EXPECT_EQ(strip.Model().IndexOf(last->GetTabItem()), strip.Model().GetCount() - 1);
  strip.RemoveTab(last->GetTabItem());
}

TEST_F(ChatTabTest, ATabShowsOnlyInTheStripAndThereAtOnceAtItsFullSize) {
  MainFrame& f = MakeFrame();
  LogIn();
  QN::TabbedView& strip = *f.GetTabbedView();
  // Made but not yet in the strip, nothing of the tab shows: its web view would set up a drawing
  // surface for a passing size, to do it again once the strip places the tab.
  auto loose = std::make_shared<ChatTab>(sales, false);
  // The strip is the parent, but being its child does not make the tab a page of it. Only adding
  // it does that, and only then may it show.
  ASSERT_TRUE(loose->Create(&strip));
  EXPECT_FALSE(loose->Widget()->isVisible());
  EXPECT_FALSE(loose->GetMessageView()->Widget()->isVisible());
  // A tab that was not added cannot be taken out by the strip, so the case closes it itself while
  // the parent still exists.
  loose->Close();

  // Opened in front, it has the strip's page size before any layout event has run.
  for (const bool staff : {false, true}) {
    SCOPED_TRACE(staff ? "staff chat" : "visitor chat");
    auto tab = f.CreateChatTab(sales, L"Visitor", true, false, staff);
    ASSERT_NE(tab, nullptr);
    // No events may be processed between the creation and these checks. A layout pass in between
    // would correct a wrong first size and hide it.
    QWidget* widget = tab->Widget();
    ASSERT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->size(), widget->parentWidget()->contentsRect().size());
    EXPECT_TRUE(tab->GetMessageView()->Widget()->isVisible());
    strip.RemoveTab(tab->GetTabItem());
  }
}

// Accept all selects the new tab, which is of use only in a visible window. The window is hidden
// by hand here, after the login and the pending chat are in place.
TEST_F(ChatTabTest, AHiddenWindowIsShownBeforeTheTabIsAdded) {
  MainFrame& f = MakeFrame();
  LogIn();
  AddPendingVisitorChat();
  f.hide();
  ASSERT_FALSE(f.isVisible());
  auto tab = AcceptAll();
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(tab->IsTabSelected());
}

// The window's side of a failed creation: a window without its strip makes no tab.
class CountingWindow : public QN::IMainWindow {
 public:
  // Holds the frame by reference, and the completions it hands out hold this object by pointer. It
  // has to live until the last of them has run, and the frame has to live as long as this object.
  explicit CountingWindow(MainFrame& frame) : frame_(frame) {}
  void PostPopupAlert(std::unique_ptr<QN::PopupAlertMarshalData>) override {}
  // Passes the request on to the real window and counts on both ends: here as it leaves, and in
  // the wrapped completion as it returns. A request that is lost or completed twice makes the two
  // counts differ.
  void PostCreateChatTab(std::unique_ptr<QN::CreateChatTabMarshalData> request) override {
    ++requests;
    // The connection's completion is moved out first and then kept by the new one, which calls it
    // last. The connection therefore still learns the outcome as it would without the counting.
    auto completion = std::move(request->completion);
    request->completion = [this, completion](std::unique_ptr<QN::CreateChatTabMarshalData> done) {
      ++completions;
      // Read before the next line moves the data on, after which the pointer is empty.
      emptyViews += done->chatView == nullptr;
      completion(std::move(done));
    };
    frame_.PostCreateChatTab(std::move(request));
  }
  bool IsForegroundWindow() const override { return false; }
  void BringToFront() override {}
  Platform::WindowId GetWindowId() const override { return 0; }
  int requests = 0, completions = 0, emptyViews = 0;

 private:
  MainFrame& frame_;
};

// A failed creation has two duties: the completion has to run, once and with no view, and the
// connection has to forget the chat. Without the second, chat 9 would count as open for good and
// could not be asked for again.
TEST_F(ChatTabTest, AFailedCreationCompletesOnceWithoutAViewAndTheChatCanBeAskedAgain) {
  MainFrame bare(app, QN::MainFrameParts::Placeholders());  // never created: no strip
  CountingWindow window(bare);
  // From here the manager's requests for tabs pass through the counting window. It is a local of
  // this case and the manager outlives it, so the pointer is taken back at the end.
  manager().SetMainWindow(&window);
  auto connection = AddAccount(kOtherGuid, L"Archive");
  auto chat = std::make_shared<QN::ChatInfo>();
  chat->chatObjectId = 9;
  // True says that a tab was asked for, not that there is one: this request is bound to fail.
  ASSERT_TRUE(connection->OpenChat(chat, nullptr, false, false, true, false));
  ASSERT_TRUE(WaitUntil([&] { return window.completions == 1; }));
  // One more turn of the event loop, so that a second completion would have the chance to arrive
  // before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.completions, 1);
  EXPECT_EQ(window.emptyViews, 1);
  // Cleared by the completion without a view, and what makes the second OpenChat possible.
  EXPECT_EQ(connection->FindChat(9), nullptr);
  ASSERT_TRUE(connection->OpenChat(chat, nullptr, false, false, true, false));
  // Counted as soon as OpenChat returns; its completion may come later.
  EXPECT_EQ(window.requests, 2) << "the failed chat is asked for again";
  // The completion refers to the local window, so the case may not end before it has run.
  ASSERT_TRUE(WaitUntil([&] { return window.completions == 2; }));
  manager().SetMainWindow(nullptr);
}

// ---- status changes made by the server --------------------------------------------------------

TEST_F(ChatTabTest, TimeOutWarnsWithTheNameAsWrittenAndDisablesTheInput) {
  // Two things are followed here: which queued events start a request, and then what the tab does
  // as the server sets the chat to timed out.
  MakeFrame();
  LogIn();
  AddPendingVisitorChat();
  auto tab = AcceptAll();
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(PageReady(tab));
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return tab->IsInputEnabled(); }));

  // An event queued to go at once starts its own request; one queued to wait does not.
  ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
  // Counted while no request is under way, so that any increase comes from the events queued
  // below.
  const size_t requests = server.Requests(Route::kEvents).size();
  auto waiting = std::make_shared<QN::ChatEventTextMessage>();
  waiting->text = L"waits";
  tab->QueueOutgoingEvent(waiting, false);
  EXPECT_TRUE(tab->HasOutgoingEvents());
  // The waiting event stays in the queue, and the count shows that queueing it started nothing.
  EXPECT_EQ(server.Requests(Route::kEvents).size(), requests);
  auto now = std::make_shared<QN::ChatEventTextMessage>();
  now->text = L"goes now";
  tab->QueueOutgoingEvent(now, true);
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, requests + 1));
  ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    // The greeting, queued when the entry was confirmed, went first.
    const auto messages = m.ClientEventsOf("message");
    // One request takes the whole queue in its order. The event that was to go at once started it,
    // and the greeting and the waiting message, queued before, ride along ahead of it.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].decodedText, "Hello, Ann here.");
    EXPECT_EQ(messages[1].decodedText, "waits");
    EXPECT_EQ(messages[2].decodedText, "goes now");
  });

  // The model changes first and the exchange then fetches it. The chat poll is set an hour apart,
  // so the change would not reach the tab by itself in time.
  server.WithModel([](TestSupport::HelpdeskModel& m) { m.SetChatStatus(kChatId, 5); });
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return !tab->IsInputEnabled(); }));
  EXPECT_FALSE(tab->GetInputWidget()->isEnabled());
  const std::wstring warning = LangFormat(L"IDS_CF_TIMEOUT", Platform::Utf8ToWide(kVisitorName));
  // The inner text is what a reader sees. Finding the name there with its tag and entity intact
  // means the page took it as text; as markup, the tag would be missing and the entity would read
  // as a plain ampersand.
  EXPECT_TRUE(WaitUntil([&] {
    return PageText(tab->GetMessageView()).find(warning) != std::wstring::npos;
  })) << Platform::WideToUtf8(PageText(tab->GetMessageView()));
  auto* page = static_cast<Telvar::DHTMLDialog*>(tab->GetMessageView()->Widget());
  // Looks at the last entry of the transcript, so the warning has to be the newest one. The name
  // holds one bold tag, which would count 1 if it had become an element.
  EXPECT_EQ(page->CallScriptFunction1(
                    L"eval",
                    QStringLiteral("byId('transcript').lastElementChild.querySelectorAll('b').length"),
                    false)
                .toInt(),
            0)
      << "the name's markup is text";
  // Unlike an ended chat, which gets its own icon, a timed-out one keeps the running icon.
  EXPECT_EQ(tab->GetIcon(), ResourceImage(Telvar::IDI_CHAT_VISITOR)) << "the icon stays";
  EXPECT_FALSE(tab->IsChatOpen());
}

// An observed chat goes through the same change of status as an own one, but the staff member may
// not write in it. The window still has to hear of the change, because the commands that allow
// observing become usable.
TEST_F(ChatTabTest, AnObservedChatInProgressStaysDisabledButTheWindowHears) {
  MakeFrame();
  LogIn();
  AddPendingVisitorChat();
  // Accept all would take the chat over, so the case writes the record itself, with observing set
  // and the ids of the waiting chat, and opens it through the connection.
  auto chat = std::make_shared<QN::ChatInfo>();
  chat->chatObjectId = kChatId;
  chat->visitorSessionId = L"vs-1";
  chat->userFullName = L"Vera";
  chat->observing = true;
  ASSERT_TRUE(sales->OpenChat(chat, nullptr, true, false, true, false));
  ASSERT_TRUE(WaitUntil([&] { return TabOf(kChatId) != nullptr; }));
  auto tab = TabOf(kChatId);
  const int selects = ribbon->selects;
  Exchange();
  // The status in the record is the signal to wait for. The input cannot serve as one, since it
  // stays disabled before and after.
  ASSERT_TRUE(WaitUntil([&] {
    const auto info = tab->GetChatInfo();
    return info && info->chatStatus == QN::kChatStatusInProgress;
  }));
  EXPECT_TRUE(WaitUntil([&] { return ribbon->selects > selects; })) << "0x8034 reached the window";
  EXPECT_FALSE(tab->IsInputEnabled());
  EXPECT_FALSE(tab->GetInputWidget()->isEnabled());
  // The pair shows that the first argument decides for an observed chat; the staff argument is
  // true in both calls and makes no difference.
  EXPECT_TRUE(tab->CanUseChatCommand(true, true));
  EXPECT_FALSE(tab->CanUseChatCommand(false, true));
}

// ---- closing ----------------------------------------------------------------------------------

TEST_F(ChatTabTest, ClosingLeavesTheChatAndTheObjectOutlivesItsWidget) {
  // Follows one chat through a refused close, a real close, and then calls that reach the tab
  // after its widget has gone, which the connection's threads may still make.
  MainFrame& f = MakeFrame();
  LogIn();
  AddPendingVisitorChat();
  auto tab = AcceptAll();
  ASSERT_NE(tab, nullptr);
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return tab->IsInputEnabled(); }));
  // A QPointer turns null when Qt destroys the widget, so the case can watch for that without
  // keeping the widget alive or touching it afterwards.
  QPointer<QWidget> widget = tab->Widget();
  QN::TabbedView& strip = *f.GetTabbedView();

  // A running chat asks; No keeps it.
  bool asked = false;
  QPointer<QTimer> watcher = UiTest::OnNextModal(
      [](QWidget* dialog) {
        static_cast<Telvar::MsgBoxDlg*>(dialog)->ItemAs<QPushButton>(Telvar::MsgBoxDlg::kButton2)->click();
      },
      &asked);
  // CloseTab asks the tab first and gives false when the answer is No; the tab and the
  // connection's chat then stay as they were.
  EXPECT_FALSE(strip.CloseTab(tab->GetTabItem()));
  delete watcher.data();
  EXPECT_TRUE(asked);
  EXPECT_NE(sales->FindChat(kChatId), nullptr);

  // Taken before the close, so that the wait below is met by the request that carries the leave
  // and not by an earlier one.
  const size_t events = server.Requests(Route::kEvents).size();
  watcher = UiTest::OnNextModal([](QWidget* dialog) {
    static_cast<Telvar::MsgBoxDlg*>(dialog)->ItemAs<QPushButton>(Telvar::MsgBoxDlg::kButton1)->click();
  });
  ASSERT_TRUE(strip.CloseTab(tab->GetTabItem()));
  delete watcher.data();
  // The connection forgets the chat and the tab lets go of its widget within the call. The
  // widget's own destruction may come later, through the event loop, and is waited for.
  EXPECT_EQ(sales->FindChat(kChatId), nullptr);
  EXPECT_FALSE(tab->HasTab());
  EXPECT_EQ(tab->Widget(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return widget.isNull(); })) << "the widget is destroyed";

  // The leave event went out in the chat's own one-shot block.
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, events + 1));
  ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
  // The last chat action is looked at because others may stand before it in the server's list,
  // which keeps everything sent since the start.
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    const auto actions = m.ClientEventsOf("chataction");
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back().type, "leave");
    EXPECT_EQ(actions.back().scope, "chat");
    EXPECT_EQ(actions.back().chatObjectId, kChatId);
  });
  EXPECT_NE(server.Requests(Route::kEvents).back().Field("xml").find("<chat chatobjectid=\"501\">"),
            std::string::npos);

  // The object lives while held; what reaches it now finds no widget and does nothing.
  std::weak_ptr<ChatTab> weak = tab;
  QCoreApplication::processEvents();  // the strip's own notice of the closed tab
  // Counted after the notice of the closed tab has been handled, so that notice cannot pass for an
  // effect of the calls below.
  const int selects = ribbon->selects;
  tab->OnStatusInProgress();
  tab->OnStatusTimeout();
  tab->SetVisitorInfo(nullptr);
  tab->PostRosterRefresh();
  // The calls above only post, so without this turn of the event loop the checks would pass before
  // any of the work had run.
  QCoreApplication::processEvents();
  EXPECT_EQ(ribbon->selects, selects);
  EXPECT_FALSE(tab->IsInputEnabled());
  // The case held the last strong reference. If posted work or one of the other owners still had
  // one, the weak pointer would not expire here.
  tab.reset();
  EXPECT_TRUE(weak.expired()) << "the strip and the connection let go";
}

// An ended chat has nothing left to lose, so the question is skipped. The leave still goes out,
// since closing the tab has to tell the server that the staff member is gone.
TEST_F(ChatTabTest, AnEndedChatShowsItAndClosesWithoutAskingButStillLeaves) {
  MainFrame& f = MakeFrame();
  LogIn();
  AddPendingVisitorChat();
  auto tab = AcceptAll();
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(PageReady(tab));
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return tab->IsInputEnabled(); }));

  server.WithModel([](TestSupport::HelpdeskModel& m) { m.SetChatStatus(kChatId, 3); });
  Exchange();
  // The icon is the first sign to wait for. The ended line in the transcript gets its own wait
  // because the page is written separately.
  ASSERT_TRUE(WaitUntil([&] { return tab->GetIcon() == ResourceImage(Telvar::IDI_CHAT_VISITOR_ENDED); }));
  EXPECT_TRUE(WaitUntil([&] {
    return PageText(tab->GetMessageView()).find(LangString(L"IDS_CF_ENDED")) != std::wstring::npos;
  }));
  EXPECT_FALSE(tab->IsInputEnabled());
  EXPECT_FALSE(tab->GetInputWidget()->isEnabled());
  EXPECT_FALSE(tab->IsChatOpen());
  // Both arguments allow everything, yet the command is refused: the status is checked apart from
  // them and comes before them.
  EXPECT_FALSE(tab->CanUseChatCommand(true, true));
  SaveShot(f, tab->GetMessageView()->Widget(), QStringLiteral("chat-tab-ended.png"));

  bool asked = false;
  // The handler does nothing but have its arrival noted in the flag, which is the thing tested: no
  // dialog may come.
  QPointer<QTimer> watcher = UiTest::OnNextModal([](QWidget*) {}, &asked);
  const size_t events = server.Requests(Route::kEvents).size();
  ASSERT_TRUE(f.GetTabbedView()->CloseTab(tab->GetTabItem()));
  delete watcher.data();
  EXPECT_FALSE(asked);
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, events + 1));
  ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    // The leave is last even though the server had already ended the chat.
    const auto actions = m.ClientEventsOf("chataction");
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back().type, "leave");
  });
}

// Options changed in the settings reach the tabs through the connection manager, and the view
// follows a moment later because the tabs post the change to the UI thread.
TEST_F(ChatTabTest, OptionsAndTimeStampsReachTheChatTabs) {
  MainFrame& f = MakeFrame();
  LogIn();
  AddPendingVisitorChat();
  auto tab = AcceptAll();
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(PageReady(tab));
  const std::shared_ptr<QN::ChatMessageView> view = tab->GetMessageView();
  ASSERT_NE(view, nullptr);
  {
    // The lock covers the write alone and ends with the block, so it is released before the
    // settings are applied and read again.
    QN::SettingsChat& chat = *QN::GetAppSettings().chat;
    Telvar::SettingsCategoryLock lock(chat);
    chat.TIMESTAMPS = 0;
  }
  manager().ApplySettingsToAll();
  EXPECT_TRUE(WaitUntil([&] { return !view->AreTimeStampsShown(); }));
  {
    QN::SettingsChat& chat = *QN::GetAppSettings().chat;
    Telvar::SettingsCategoryLock lock(chat);
    // Off and then on, so that the second step needs a real change whatever the setting was when
    // the case began.
    chat.TIMESTAMPS = 1;
  }
  manager().ApplySettingsToAll();
  EXPECT_TRUE(WaitUntil([&] { return view->AreTimeStampsShown(); }));
  // Applied options reach every chat tab without harm.
  f.OnPropertyChanged(138, 0, nullptr);
  EXPECT_TRUE(tab->HasTab());
}

// ---- the staff member's side: the input, outgoing events and the chat commands ---------------

class ChatTabInputTest : public ChatTabTest {
 protected:
  // A running visitor chat in the selected tab, its page loaded. The chat poll is far off, so
  // only what a case does sends a chat-events request.
  std::shared_ptr<ChatTab> RunningChat() {
    // Gives null when a step fails, since the fatal assertions of GoogleTest cannot be used in a
    // function that returns a value. The caller has to check the result before using it.
    SetPollSeconds(3600);
    MakeFrame();
    LogIn();
    AddPendingVisitorChat();
    auto tab = AcceptAll();
    if (!tab || !PageReady(tab)) return nullptr;
    // The first exchange puts the chat in progress, and the input opens as a result. Only then is
    // the greeting in the queue, so it takes a second exchange to send it.
    Exchange();
    if (!WaitUntil([&] { return tab->IsInputEnabled(); })) return nullptr;
    Exchange();  // the greeting queued on entering goes, so each case starts with an empty queue
    // A queue that is not empty counts as a failed start: the cases compare queue sizes with exact
    // numbers.
    return tab->HasOutgoingEvents() ? nullptr : tab;
  }
  static void SetPollSeconds(int seconds) {
    QN::SettingsChat& chat = *QN::GetAppSettings().chat;
    Telvar::SettingsCategoryLock lock(chat);
    chat.POLLINTERVALSECONDS = seconds;
  }
  // The main window's chat poll, once it is due and nothing else is under way.
  void Poll() {
    // Makes the poll due within about a second. The long interval is put back at the end, so that
    // the window's own timer sends nothing between the steps of a case.
    SetPollSeconds(1);
    const size_t before = server.Requests(Route::kEvents).size();
    ASSERT_TRUE(WaitUntil([&] {
      // The timer handler is called by hand until a request has gone out, since a call before the
      // interval is over sends none. The condition keeps a second poll from starting once one is
      // under way or has arrived.
      if (server.Requests(Route::kEvents).size() == before && !sales->IsEventsRequestRunning())
        frame->OnTimer(MainFrame::kTimerChatPoll);
      return server.Requests(Route::kEvents).size() > before;
    }));
    ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
    SetPollSeconds(3600);
    QCoreApplication::processEvents();
  }
  // 0 no entry of that id in the transcript, 1 the entry, 2 the entry marked pending.
  static int EntryState(const std::shared_ptr<ChatTab>& tab, const std::wstring& id) {
    auto* page = static_cast<Telvar::DHTMLDialog*>(tab->GetMessageView()->Widget());
    // A transcript entry has the guid of its message as its element id, so the state of one
    // message can be read without searching its text.
    const QString script = QStringLiteral(
        "(function(){var e=document.getElementById('%1');"
        "return e?(e.classList.contains('pending')?2:1):0;})()")
                               .arg(QString::fromStdWString(id));
    return page->CallScriptFunction1(L"eval", script, false).toInt();
  }
  size_t ClientEvents(const std::string& element) {
    // Counts from the start of the server, so a caller expects a total over the whole case and not
    // what the last request brought.
    return server.WithModel(
        [&](TestSupport::HelpdeskModel& m) { return m.ClientEventsOf(element).size(); });
  }
};

// A message passes three places, all checked: the queue of the tab, the transcript, where it is
// marked pending, and the server once the next request has gone. The guid ties the three together.
TEST_F(ChatTabInputTest, EachMessageShowsAtOnceMarkedPendingAndWaitsForTheNextRequest) {
  auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  struct Case {
    int32_t type;
    std::wstring text, language;
    const char* typeName;
    int32_t languageNumber;
  } cases[] = {
      {QN::kChatMessageText, L"Hello <b>Vera</b> & co", L"", "text", 0},
      {QN::kChatMessagePushImage, L"https://shop.example/basket.png", L"", "image", 0},
      {QN::kChatMessagePushURL, L"https://shop.example/offer", L"", "url", 0},
      {QN::kChatMessagePushCode, L"<?php echo 1; ?>", L"php", "code",
       QN::GetCodeLanguageNumber(L"php")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeName);
    // Taken for each row, because the exchange at the end of the row before has added a request.
    const size_t requests = server.Requests(Route::kEvents).size();
    tab->SendChatMessage(c.text, c.type, c.language);
    const QN::ChatEventList waiting = tab->GetOutgoingEvents();
    // Exactly one: RunningChat hands over an empty queue, and each row's exchange empties it again
    // for the next.
    ASSERT_EQ(waiting.size(), 1u);
    auto event = std::dynamic_pointer_cast<QN::ChatEventMessage>(waiting[0]);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, c.type);
    EXPECT_EQ(event->text, c.text);
    EXPECT_EQ(event->senderKind, QN::kSenderStaff);
    // Code carries its language as a number, while the caller names it in words. The cast relies
    // on the type checked just above.
    if (c.type == QN::kChatMessagePushCode) {
      EXPECT_EQ(std::static_pointer_cast<QN::ChatEventPushCode>(event)->language, c.languageNumber);
    }
    // The entry, then its marker: the marker lands on the entry.
    EXPECT_TRUE(WaitUntil([&] { return EntryState(tab, event->guid) == 2; }));
    EXPECT_EQ(server.Requests(Route::kEvents).size(), requests) << "no request of its own";

    Exchange();
    const auto sent = server.WithModel(
        [](TestSupport::HelpdeskModel& m) { return m.ClientEventsOf("message"); });
    ASSERT_FALSE(sent.empty());
    // The last message in the server's list is this row's, and the equal guid shows it is the same
    // one that was queued and shown, not a second copy.
    EXPECT_EQ(sent.back().guid, Platform::WideToUtf8(event->guid));
    EXPECT_EQ(sent.back().type, c.typeName);
    EXPECT_EQ(sent.back().decodedText, Platform::WideToUtf8(c.text));
    EXPECT_EQ(sent.back().chatObjectId, kChatId);
  }
  // Another type: nothing shown, nothing queued.
  tab->SendChatMessage(L"nothing", 9, L"");
  // Type 9 is none of the four kinds in the table, and such a message is dropped before it reaches
  // the queue.
  EXPECT_FALSE(tab->HasOutgoingEvents());
  // The own text is text in the transcript.
  auto* page = static_cast<Telvar::DHTMLDialog*>(tab->GetMessageView()->Widget());
  // The first row's text has a bold tag around the name. Had it been taken as markup, one element
  // would be found.
  EXPECT_EQ(page->CallScriptFunction1(
                    L"eval", QStringLiteral("document.querySelectorAll('.textmessage b').length"),
                    false)
                .toInt(),
            0);
}

// Both events start a request of their own. The call request must also leave the queue once it has
// gone, or every later poll would ring the visitor again.
TEST_F(ChatTabInputTest, TransferAndCallRequestGoAtOnceAndTheCallRequestOnlyOnce) {
  auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  // Waits for a quiet connection, so that the next request counted is the one the transfer starts.
  ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
  size_t requests = server.Requests(Route::kEvents).size();
  tab->TransferChat(5, 2);
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, requests + 1));
  // A request can be counted before the server has worked through its events, hence a separate
  // wait for the event itself.
  ASSERT_TRUE(WaitUntil([&] { return ClientEvents("transfer") == 1; }));
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    // The first argument, 5, arrives as the data and the second, 2, as the type staffgroup.
    const auto transfer = m.ClientEventsOf("transfer").back();
    EXPECT_EQ(transfer.type, "staffgroup");
    EXPECT_EQ(transfer.Attribute("data"), "5");
  });

  ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
  requests = server.Requests(Route::kEvents).size();
  tab->RequestCall();
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, requests + 1));
  EXPECT_TRUE(WaitUntil([&] {
    return PageText(tab->GetMessageView()).find(LangString(L"IDS_CF_VOIP_CALLREQUESTED")) !=
           std::wstring::npos;
  }));
  // Three further polls would bring the count to four if the event were sent again each time.
  for (int i = 0; i < 3; ++i) Poll();
  EXPECT_EQ(ClientEvents("callrequest"), 1u) << "sent once over several polls";
  for (const auto& event : tab->GetOutgoingEvents())
    EXPECT_NE(event->type, QN::kChatEventCallRequest);
}

// Takes the same commands through three states: pending chat active, server tab active, running
// chat active. It does its own setup because RunningChat would skip the pending state.
TEST_F(ChatTabInputTest, ChatCommandsWorkOnTheActiveChatOnlyAndAsTheChatAllows) {
  SetPollSeconds(3600);
  MainFrame& f = MakeFrame();
  LogIn();
  AddPendingVisitorChat();
  auto tab = AcceptAll();
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(PageReady(tab));
  QN::CommandRegistry& commands = f.GetCommands();
  const int kLeave = 32791, kCall = 33202, kRoster = 33233, kSave = 32790;
  // A call request is either still queued or already at the server. Adding both finds it wherever
  // it is, so a count of 0 means that none was made.
  const auto callsWaiting = [&] {
    size_t count = 0;
    for (const auto& event : tab->GetOutgoingEvents()) count += event->type == QN::kChatEventCallRequest;
    return count + ClientEvents("callrequest");
  };

  // A pending chat refuses them all.
  EXPECT_EQ(f.GetActiveChatView(), tab);
  // True says that the command has a handler, not that the chat obeyed; the refusal shows in the
  // state checked below.
  for (int id : {kCall, kRoster, kLeave}) EXPECT_TRUE(commands.Dispatch(id)) << id;
  EXPECT_FALSE(tab->IsRosterShown());
  EXPECT_EQ(callsWaiting(), 0u);
  EXPECT_TRUE(tab->IsChatOpen());

  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return tab->IsInputEnabled(); }));
  // With the server tab selected there is no active chat.
  QN::TabbedView& strip = *f.GetTabbedView();
  // The chat itself is running by now and would allow the commands. What stops them is that its
  // tab is not the selected one.
  strip.SelectTab(strip.Model().IndexOf(f.GetServerTab(sales)->GetTabItem()));
  EXPECT_EQ(f.GetActiveChatView(), nullptr);
  // The file chooser tells whether the save command asked (it is cancelled here).
  TestSupport::RecordingFileChooser chooser;
  // Puts the recording chooser in place of the real one until it is reset after the save. Without
  // it the save command would open a file dialog and wait for a user.
  auto replaced = std::make_unique<TestSupport::ReplacedUi>(Platform::UiServices{.fileChooser = &chooser});
  for (int id : {kCall, kRoster, kLeave, kSave}) commands.Dispatch(id);
  EXPECT_FALSE(tab->IsRosterShown());
  EXPECT_EQ(callsWaiting(), 0u);
  EXPECT_TRUE(tab->IsChatOpen());
  EXPECT_TRUE(chooser.asked.empty());

  strip.SelectTab(strip.Model().IndexOf(tab->GetTabItem()));
  ASSERT_EQ(f.GetActiveChatView(), tab);
  // Saved under the visitor's name.
  commands.Dispatch(kSave);
  replaced.reset();
  ASSERT_EQ(chooser.asked.size(), 1u);
  // The offered name contains the date. The C library counts months from 0 and years from 1900, so
  // January 2030 is 0 and 130 and needs the 1 and the 1900 added.
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const std::wstring name = QN::ChatMessageView::DefaultSaveName(
      Platform::Utf8ToWide(kVisitorName), local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  const std::wstring offered = chooser.asked[0].initialPath;
  // The chooser may get a folder in front of the name, so the ends are compared. The minimum
  // handles a path shorter than the name: with lengths 10 and 30 the start is 0 and the comparison
  // fails, where 10 - 30 would wrap around and make substr throw.
  EXPECT_EQ(offered.substr(offered.size() - std::min(offered.size(), name.size())), name);
  // The same command shows and hides the roster, and the check mark of its action has to follow
  // each time.
  commands.Dispatch(kRoster);
  EXPECT_TRUE(tab->IsRosterShown());
  EXPECT_TRUE(commands.Action(kRoster)->isChecked());
  commands.Dispatch(kRoster);
  EXPECT_FALSE(tab->IsRosterShown());
  EXPECT_FALSE(commands.Action(kRoster)->isChecked());
  commands.Dispatch(kCall);
  EXPECT_TRUE(WaitUntil([&] { return ClientEvents("callrequest") == 1; }));
  // Lets the call request finish first, so that the leave does not meet a request under way.
  ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
  commands.Dispatch(kLeave);
  // Leaving closes the chat in the tab at once, with no answer from the server needed.
  EXPECT_FALSE(tab->IsChatOpen());
  EXPECT_FALSE(tab->IsInputEnabled());
}

// The session id goes as form data and not in the address. The tab has no widget here: the
// connection, the chat record and the link opener of its host are all that the command uses.
TEST_F(ChatTabInputTest, TheNewTicketPageIsTheChatsWithTheSessionAsFormData) {
  MakeFrame();
  LogIn();
  RecordingLinkOpener opener;
  // The host holds a plain pointer to the opener, so the opener is declared first and outlives the
  // tab.
  QN::ChatTabHost host;
  host.linkOpener = &opener;
  auto tab = std::make_shared<ChatTab>(sales, false, host);
  auto info = std::make_shared<QN::ChatInfo>();
  info->chatObjectId = 1234;
  tab->SetChatInfo(info);
  tab->CreateTicketFromChat();
  ASSERT_EQ(opener.links.size(), 1u);
  EXPECT_EQ(opener.links[0].url,
            Platform::Utf8ToWide(server.Url()) + L"staff/index.php?/Tickets/Ticket/NewTicket/1234");
  std::wstring url, post;
  // Asks the connection for its own form data to compare with, so the case need not know the
  // session. The url filled in here is not looked at.
  sales->GetWebPageRequest(7, url, post);
  EXPECT_EQ(opener.links[0].post, post);
  EXPECT_EQ(post.rfind(L"sessionid=", 0), 0u) << Platform::WideToUtf8(post);
  // Longer than the field's name, so there is a session behind it and not an empty value.
  EXPECT_GT(post.size(), std::wstring(L"sessionid=").size());
  EXPECT_TRUE(opener.links[0].newTab);

  // No opener, no page.
  auto alone = std::make_shared<ChatTab>(sales, false);
  alone->SetChatInfo(info);
  // The second tab has the same record but a default host. The count stays 1, so the command does
  // nothing without an opener.
  alone->CreateTicketFromChat();
  EXPECT_EQ(opener.links.size(), 1u);
}

// Typed and sent as the staff member does it: the message shows pending at once and rides on the
// next chat poll, Base64 with CR LF line ends; typing goes out as started, then stopped.
TEST_F(ChatTabInputTest, ATypedMessageGoesWithTheNextChatPoll) {
  // Keys go to the real edit box, so this covers the way from the keyboard through the queue to
  // the server, where the other message case calls the tab directly.
  auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  QN::ChatInputFrame* input = tab->GetInputFrame();
  ASSERT_NE(input, nullptr);
  EXPECT_FALSE(input->IsInputDisabled());
  QN::ChatEdit& edit = *input->GetEditBox();
  edit.SetTypingDelay(60000);  // typing goes on until the first poll has been checked
  ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
  const size_t requests = server.Requests(Route::kEvents).size();

  QTest::keyClicks(&edit, QStringLiteral("Hi Vera,"));
  // Shift with Return starts a new line in the message, while Return alone sends it and empties
  // the box.
  QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(&edit, QStringLiteral("how can I help?"));
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_TRUE(edit.toPlainText().isEmpty());
  std::shared_ptr<QN::ChatEventMessage> message;
  for (const auto& event : tab->GetOutgoingEvents())
    if (auto m = std::dynamic_pointer_cast<QN::ChatEventMessage>(event)) message = m;
  // The queue also holds the typing event, so the message is picked out by its type and not by its
  // place.
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return EntryState(tab, message->guid) == 2; }));
  SaveShot(*frame, tab->GetMessageView()->Widget(), QStringLiteral("chat-tab-input.png"));
  EXPECT_EQ(server.Requests(Route::kEvents).size(), requests) << "nothing sent before the poll";

  Poll();
  // One request in all: neither the message nor the typing notice started one of its own.
  EXPECT_EQ(server.Requests(Route::kEvents).size(), requests + 1) << "no request of its own";
  const std::string xml = server.Requests(Route::kEvents).back().Field("xml");
  EXPECT_NE(xml.find("base64=\"1\""), std::string::npos) << xml;
  server.WithModel([&](TestSupport::HelpdeskModel& m) {
    // After the greeting, which went when the chat was entered.
    const auto messages = m.ClientEventsOf("message");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].decodedText, "Hello, Ann here.");
    EXPECT_EQ(messages[1].guid, Platform::WideToUtf8(message->guid));
    // The line break typed in the box reaches the server as CR LF.
    EXPECT_EQ(messages[1].decodedText, "Hi Vera,\r\nhow can I help?");
    const auto typing = m.ClientEventsOf("typing");
    // All the keys together make a single start notice; a notice for every key would fill the
    // queue.
    ASSERT_EQ(typing.size(), 1u);
    EXPECT_EQ(typing[0].type, "1");
  });

  // The stop follows the last key and rides on the poll after.
  edit.SetTypingDelay(200);
  // With the short delay the typing ends by itself. The stop has to be queued before the poll, or
  // it would miss that request.
  ASSERT_TRUE(WaitUntil([&] { return !edit.IsTyping(); }));
  Poll();
  server.WithModel([&](TestSupport::HelpdeskModel& m) {
    const auto typing = m.ClientEventsOf("typing");
    ASSERT_EQ(typing.size(), 2u);
    EXPECT_EQ(typing[1].type, "0");
  });
}

// A canned response used from the main window on the active chat: its URL and code go into the
// queue, the editor opens on its message, and the next request carries them in that order with
// the edited message last. Cancel in the editor drops the message alone.
TEST_F(ChatTabInputTest, ACannedResponseGoesOutInOrderWithTheEditedMessageLast) {
  // Set before RunningChat, because the canned responses come with the answer to the login.
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    // The message comes first in the answer; the response still sends it last.
    m.login.cannedXml =
        "<category id=\"0\" title=\"Root\"><category id=\"5\" title=\"Sales\">"
        "<response id=\"2\" title=\"Prices\"><message>Our prices:</message>"
        "<code>price = 10</code><url>https://shop.example/prices</url></response>"
        "</category></category>";
  });
  auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  // Between the canned commands and the custom links' commands no id is left without a handler.
  for (int id = 33234; id <= 38234; ++id)
    ASSERT_TRUE(frame->GetCommands().HasHandler(id)) << id;

  // The expected messages stand in the order of sending, which is not the order of the answer
  // above, where the message comes first.
  struct Case {
    const char* name;
    bool accept;
    std::vector<std::pair<std::string, std::string>> sent;  // type, text
  } cases[] = {
      {"OK sends the edited message after the URL and the code",
       true,
       {{"url", "https://shop.example/prices"},
        {"code", "price = 10"},
        {"text", "Our prices:\r\nten each."}}},
      {"Cancel keeps the URL and the code", false,
       {{"url", "https://shop.example/prices"}, {"code", "price = 10"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's list grows over the rows. In the first row it holds the greeting, so 1 + 3
    // gives 4; the second starts from 4 and ends at 6.
    const size_t before = server.WithModel(
        [](TestSupport::HelpdeskModel& m) { return m.ClientEventsOf("message").size(); });
    bool edited = false;
    UiTest::OnNextModal(
        [&](QWidget* modal) {
          auto* editor = qobject_cast<CannedEditDlg*>(modal);
          ASSERT_NE(editor, nullptr);
          EXPECT_EQ(editor->GetText(), L"Our prices:");
          // Checked while the editor is still open: the URL and the code do not depend on how it
          // is closed, which is why Cancel cannot take them back.
          EXPECT_EQ(tab->GetOutgoingEvents().size(), 2u) << "the URL and the code wait already";
          if (!c.accept) {
            editor->reject();
            return;
          }
          QPlainTextEdit* text = editor->Editor();
          // Types behind the given text, so the result is that text, a line break and the added
          // words.
          QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
          QTest::keyClicks(text, QStringLiteral("ten each."));
          QTest::keyClick(text, Qt::Key_Return);  // accepts
        },
        &edited);
    // Command 33234 is the start of the range and 2 is the id of the response in the login answer.
    // The call returns after the editor has closed, so the queue can be checked right away.
    EXPECT_TRUE(frame->GetCommands().Dispatch(33234 + 2));
    EXPECT_TRUE(edited);
    EXPECT_EQ(tab->GetOutgoingEvents().size(), c.sent.size());

    Exchange();
    server.WithModel([&](TestSupport::HelpdeskModel& m) {
      const auto messages = m.ClientEventsOf("message");
      ASSERT_EQ(messages.size(), before + c.sent.size());
      for (size_t i = 0; i < c.sent.size(); ++i) {
        const TestSupport::ClientEvent& got = messages[before + i];
        EXPECT_EQ(got.type, c.sent[i].first) << i;
        EXPECT_EQ(got.decodedText, c.sent[i].second) << i;
        EXPECT_EQ(got.chatObjectId, kChatId) << i;
        // The response names no language for its code, and the code then goes out as plain.
        if (got.type == "code") {
          EXPECT_EQ(got.Attribute("userdata"), "plain");
        }
      }
    });
    EXPECT_FALSE(tab->HasOutgoingEvents());
    if (c.accept) {
      EXPECT_TRUE(WaitUntil([&] {
        return PageText(tab->GetMessageView()).find(L"ten each.") != std::wstring::npos;
      })) << "the sent message shows in the transcript";
      SaveShot(*frame, tab->GetMessageView()->Widget(), QStringLiteral("chat-tab-canned.png"));
    }
  }
}

// An upload goes to the server on its own route, carrying the staff session and the chat session.
// An image is then announced to the visitor by a message; another file is not.
TEST_F(ChatTabInputTest, PushedFilesGoUpWithTheChatsSessionsAndAnImageIsAnnouncedByName) {
  auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  // A space and an umlaut in the name put its encoding to the test on the way to the server and
  // into the transcript.
  const std::wstring image = user.root().File(L"Lageplan Büro.png");
  // The stream is a temporary and closes at the end of this statement, so all 2048 bytes are in
  // the file before the upload reads it.
  std::ofstream(Platform::WideToUtf8(image), std::ios::binary) << std::string(2048, 'i');
  const auto uploads = [&] { return server.Requests(TestSupport::HelpdeskRoute::kChatUpload); };

  tab->HandleActionEvent(1, image);
  ASSERT_TRUE(server.WaitForRequests(TestSupport::HelpdeskRoute::kChatUpload, 1));
  const auto first = uploads().at(0);
  EXPECT_EQ(first.Field("sessionid"), Platform::WideToUtf8(sales->GetLoginInfo().sessionId));
  // Built by AddPendingVisitorChat from the chat's id: cs- and 501.
  EXPECT_EQ(first.Field("chatsessionid"), "cs-501");
  // The file comes after the session fields, and the name of its field tells the server whether it
  // is an image or another file.
  EXPECT_EQ(first.FieldNames().back(), "imagecontainer[]");
  // Once it is on the server the visitor hears of it by its name, never by the local path.
  ASSERT_TRUE(WaitUntil([&] { return tab->HasOutgoingEvents(); }));
  // The announcement waits in the queue like a typed message and needs a request to carry it.
  Exchange();
  const auto sent = server.WithModel(
      [](TestSupport::HelpdeskModel& m) { return m.ClientEventsOf("message"); });
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().type, "image");
  EXPECT_EQ(sent.back().decodedText, Platform::WideToUtf8(L"Lageplan Büro.png"));
  EXPECT_TRUE(WaitUntil([&] {
    return PageText(tab->GetMessageView()).find(L"Lageplan Büro.png was sent") != std::wstring::npos;
  }));

  tab->HandleActionEvent(2, image);
  ASSERT_TRUE(server.WaitForRequests(TestSupport::HelpdeskRoute::kChatUpload, 2));
  EXPECT_EQ(uploads().at(1).FieldNames().back(), "filecontainer[]");
  tab->HandleActionEvent(3, image);  // no such action
  // Waits until the upload threads have ended. Before that, a third upload could still be on its
  // way and the count of 2 would prove nothing.
  ASSERT_TRUE(QN::FileUploader::WaitForNoThreads(10000));
  EXPECT_EQ(uploads().size(), 2u);
  // Runs what the finished uploads posted to this thread, so that an announcement, if there were
  // one, would be in the queue for the next check.
  QCoreApplication::processEvents();
  EXPECT_FALSE(tab->HasOutgoingEvents()) << "a pushed file is not announced by a message";
}

// The URL dialog is carried through to the queued event. For the image and file dialogs it is
// enough that the right one opens and that cancelling it queues nothing.
TEST_F(ChatTabInputTest, ThePushCommandsRunTheirDialogsOnTheActiveChat) {
  auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  QN::CommandRegistry& commands = frame->GetCommands();
  bool shown = false;
  QPointer<QTimer> watcher = UiTest::OnNextModal(
      [](QWidget* dialog) {
        auto* push = qobject_cast<QN::PushURLDialog*>(dialog);
        ASSERT_NE(push, nullptr);
        push->ItemAs<QLineEdit>(QN::PushURLDialog::kEdit)
            ->setText(QStringLiteral("https://shop.example/offer"));
        push->ItemAs<QPushButton>(QN::PushURLDialog::kOk)->click();
      },
      &shown);
  ASSERT_TRUE(commands.Dispatch(33213));
  delete watcher.data();
  EXPECT_TRUE(shown);
  const QN::ChatEventList waiting = tab->GetOutgoingEvents();
  // One event, as RunningChat left the queue empty; the last check of the case relies on this one
  // still waiting.
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]->type, QN::kChatEventPushURL);
  EXPECT_EQ(std::static_pointer_cast<QN::ChatEventMessage>(waiting[0])->text,
            L"https://shop.example/offer");

  for (int command : {33214, 45004}) {
    QString seen;
    // The class name tells which dialog the command opened. If none came, the text stays empty and
    // the comparison fails.
    watcher = UiTest::OnNextModal([&](QWidget* dialog) {
      seen = QString::fromLatin1(dialog->metaObject()->className());
      static_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(commands.Dispatch(command));
    delete watcher.data();
    EXPECT_EQ(seen, command == 33214 ? QStringLiteral("QN::PushImageDialog")
                                     : QStringLiteral("QN::PushFileDialog"));
  }
  EXPECT_EQ(tab->GetOutgoingEvents().size(), 1u) << "cancelled pushes send nothing";
}

}  // namespace

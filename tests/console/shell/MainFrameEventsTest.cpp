// The connection events on the real main window off screen: accounts log in at the helpdesk test
// server, real event records are dispatched, and only the neighbours not built here (alerts, tray
// icon, code dialog, phone, staff list, chat queue) are recording stand-ins.
#include "tests/console/shell/MainFrameEventsFixture.h"

namespace {

// ---- helpers ----------------------------------------------------------------------------------

TEST(MainFrameEventHelpers, AbbreviateCutsAfterFiftyCharacters) {
  // The limit is on the kept text, not on the result: 50 characters pass unchanged, while 51
  // become 50 plus three dots, 53 in all.
  struct Case {
    size_t length;
    std::wstring expected;
  } cases[] = {
      {0, L""},
      {50, std::wstring(50, L'x')},
      {51, std::wstring(50, L'x') + L"..."},
      {60, std::wstring(50, L'x') + L"..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MainFrame::Abbreviate(std::wstring(c.length, L'x')), c.expected) << c.length;
  // Characters, not bytes: a text of 51 non-ASCII characters loses exactly one.
  EXPECT_EQ(MainFrame::Abbreviate(std::wstring(51, L'\u00E9')), std::wstring(50, L'\u00E9') + L"...");
}

TEST(MainFrameEventHelpers, BalloonQueueRunsTheEndingBalloonsOwnAction) {
  using End = Telvar::SystemTray::BalloonEnd;
  // Declared before the queue, as the actions inside the queue write to it by reference.
  std::vector<std::string> ran;
  // Makes a balloon whose two actions leave different traces. The name is copied into them,
  // because the argument is gone by the time they run.
  auto balloon = [&](const std::string& name) {
    QN::BalloonInfo info;
    info.clickAction = [&ran, name] { ran.push_back(name + " clicked"); };
    info.timeoutAction = [&ran, name] { ran.push_back(name + " timed out"); };
    return info;
  };
  QN::BalloonQueue queue;
  queue.Add(1, balloon("first"));
  queue.Add(2, balloon("second"));
  queue.Add(3, balloon("third"));
  // Ends arrive by id, not in the order shown.
  queue.OnBalloonEnd(2, End::kClicked);
  queue.OnBalloonEnd(3, End::kTimedOut);
  // A hidden balloon was neither clicked nor timed out, so it leaves the queue without running an
  // action; "first" is therefore missing from the list below.
  queue.OnBalloonEnd(1, End::kHidden);
  queue.OnBalloonEnd(1, End::kClicked);  // already gone: nothing
  queue.OnBalloonEnd(99, End::kClicked);
  EXPECT_EQ(ran, (std::vector<std::string>{"second clicked", "third timed out"}));
  EXPECT_EQ(queue.size(), 0u);

  // A balloon without actions ends quietly.
  queue.Add(4, QN::BalloonInfo{});
  queue.OnBalloonEnd(4, End::kClicked);
  EXPECT_FALSE(queue.Contains(4));

  // Full: the oldest goes without running anything; the newest still runs its own action.
  ran.clear();
  // Adds one more than fits. The ids run from 10 to 10 + kMaxBalloons, so the last Add pushes out
  // id 10.
  for (uint32_t id = 10; id < 10 + QN::BalloonQueue::kMaxBalloons + 1; ++id)
    queue.Add(id, balloon(std::to_string(id)));
  EXPECT_EQ(queue.size(), QN::BalloonQueue::kMaxBalloons);
  EXPECT_FALSE(queue.Contains(10));
  // The dropped balloon can still report its end; with its entry gone, that must run nothing.
  queue.OnBalloonEnd(10, End::kClicked);
  const uint32_t newest = 10 + QN::BalloonQueue::kMaxBalloons;
  queue.OnBalloonEnd(newest, End::kClicked);
  EXPECT_EQ(ran, (std::vector<std::string>{std::to_string(newest) + " clicked"}));
}

// ---- login ------------------------------------------------------------------------------------

TEST_F(MainFrameEventsTest, LoginTable) {
  // One row per kind of login. An old server or a wrong remote-support version still lets the
  // account in and adds a warning; the wrong password alone keeps it out.
  struct Case {
    const char* name;
    std::string serverVersion, farolyVersion;
    std::wstring password;
    bool online;      // counted online with a server tab
    int loginLevel;   // the level of the login line: 3 success, 2 old server, 1 failure
    const wchar_t* farolyShown;  // the version the remote-support warning names; null: none
  } cases[] = {
      {"current server, remote support 2", "4.50.0", "2", L"secret", true, 3, nullptr},
      {"server too old (error 14)", "4.49.9", "2", L"secret", true, 2, nullptr},
      {"remote support 1.0", "4.50.0", "1.0", L"secret", true, 3, L"1.0"},
      {"remote support missing", "4.50.0", "", L"secret", true, 3, L"(empty)"},
      {"wrong password", "4.50.0", "2", L"wrong", false, 1, nullptr},
  };
  MakeFrame();
  // Serves as tab colour and as number in the account name, so each row has its own of both.
  int hue = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server answers from this model, so it is changed before the account logs in.
    server.WithModel([&](TestSupport::HelpdeskModel& model) {
      model.login.version = c.serverVersion;
      model.login.farolyVersion = c.farolyVersion;
    });
    // The warnings do not all name the account, so a line left from the row before could pass for
    // this one's.
    ClearLog();
    const std::wstring name = L"Desk " + std::to_wstring(hue);
    auto connection = AddAccount(kGuidA, name, hue, c.password);
    connection->Login(QN::kStatusOnline);
    // The old-server warning does not contain the account name, hence the second condition on the
    // word "version".
    ASSERT_TRUE(WaitLog([&](int, const std::wstring& text) {
      return text.find(name) != std::wstring::npos || text.find(L"version") != std::wstring::npos;
    }));
    if (c.online) {
      // The log line alone does not prove that the window has made the tab, so the tab is waited
      // for separately.
      ASSERT_TRUE(QTest::qWaitFor([&] { return frame->GetServerTab(connection) != nullptr; }, 10000));
      // Stays at 1 from row to row only because each row logs its account out at the end.
      EXPECT_EQ(frame->GetOnlineCount(), 1);
      // The account's coloured group holds its server tab, which is selected.
      QN::TabGroupBase* group = frame->GetTabbedView()->FindGroup(kGuidA);
      ASSERT_NE(group, nullptr);
      // The cast fails if the account's tab went into a group of another kind, one without the
      // account's colour.
      auto* coloured = dynamic_cast<QN::TabGroup*>(group);
      ASSERT_NE(coloured, nullptr);
      EXPECT_EQ(coloured->GetImage().GetImage(), QN::TabImage(hue).GetImage());
      EXPECT_EQ(frame->GetTabbedView()->GetActiveTabWindow(), frame->GetServerTab(connection).get());
      EXPECT_EQ(connection->GetServerView(), frame->GetServerTab(connection));
      EXPECT_EQ(manager().GetConnectionStatistics().count(kGuidA), 1u);
    } else {
      EXPECT_EQ(frame->GetServerTab(connection), nullptr);
      EXPECT_EQ(frame->GetTabbedView()->FindGroup(kGuidA), nullptr);
      EXPECT_EQ(frame->GetOnlineCount(), 0);
      // A failed login leaves no tab or group behind; the user learns of it from the balloon.
      EXPECT_EQ(BalloonTitle(), LangFormat(L"IDS_NETERR_LOGINFAILED_BALLOON_TITLE", name));
    }
    switch (c.loginLevel) {
      case 3: {
        // HasLog compares whole lines, so the empty arguments stand for the login details that are
        // expected to be blank here.
        const std::wstring line = LangFormat(L"IDS_NET_LOGIN_LOG", name, std::wstring(L"ann"),
                                             std::wstring(), std::wstring(),
                                             Platform::Utf8ToWide(c.serverVersion), std::wstring());
        EXPECT_TRUE(HasLog(Platform::kLogInformation, line)) << Platform::WideToUtf8(line);
        break;
      }
      case 2:
        EXPECT_TRUE(HasLog(Platform::kLogWarning, LangString(L"IDS_INCOMPATIBLE_VERSIONS_WARNING")));
        EXPECT_EQ(BalloonTitle(), LangString(L"IDS_WARNING"));
        break;
      default:
        // Formatted with an empty reason, the text ends where the reason would start, so it serves
        // as a prefix. The test then does not depend on the server's wording.
        EXPECT_TRUE(WaitLog([&](int level, const std::wstring& text) {
          return level == Platform::kLogError &&
                 text.rfind(LangFormat(L"IDS_NETERR_LOGINFAILED_LOG", name, std::wstring()), 0) == 0;
        }));
        break;
    }
    // No session id reaches the log.
    if (const QN::LoginInfo info = connection->GetLoginInfo(); !info.sessionId.empty())
      for (const auto& [level, text] : LogLines()) {
        // Searching for an empty string always succeeds at position 0, which is why the ids are
        // looked for only once there is a session.
        EXPECT_EQ(text.find(info.sessionId), std::wstring::npos) << Platform::WideToUtf8(text);
        EXPECT_EQ(text.find(info.staffSessionId), std::wstring::npos) << Platform::WideToUtf8(text);
      }
    // A missing version is shown as "(empty)" so the warning still reads well. In both warning
    // rows the login holds, but remote support stays unavailable.
    if (c.farolyShown) {
      EXPECT_TRUE(HasLog(Platform::kLogWarning,
                         LangFormat(L"IDS_NET_LOGIN_FAROLY_VERSION_LOG", std::wstring(c.farolyShown),
                                    std::wstring(L"2"))));
      EXPECT_FALSE(connection->IsFarolyAvailable());
    } else if (c.online) {
      EXPECT_TRUE(connection->IsFarolyAvailable());
    }
    connection->QueueLogout();
    // All three have to be over before the next row, which uses the same GUID: the count, the
    // connection's own state and the tab group.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frame->GetOnlineCount() == 0 && !connection->IsLoggedIn() &&
                     !frame->GetTabbedView()->FindGroup(kGuidA); },
        10000));
    manager().RemoveConnection(kGuidA);
    // Lets notices queued by the removal run now and not in the middle of the next row.
    QCoreApplication::processEvents();
    ++hue;
  }
}

TEST_F(MainFrameEventsTest, ThePhonesAccountTellsThePhoneToRecordAndGoesOfflineWithIt) {
  // Set before the login, whose answer carries the wish to record calls.
  server.WithModel([](TestSupport::HelpdeskModel& model) { model.login.recordPhoneCalls = true; });
  auto connection = AddAccount(kGuidA, L"Sales");
  QN::GetAppSettings().voip->ACCOUNTID = kGuidA;
  // The connection keeps its own flag, so it is refreshed after the setting changed and checked
  // before the window is made.
  connection->UpdateVoIPAccountFlag();
  ASSERT_TRUE(connection->IsVoIPAccountConnection());
  MakeFrame();
  LogIn(connection);
  EXPECT_EQ(services->recordCalls, std::vector<bool>{true});
  EXPECT_TRUE(services->phoneStatuses.empty()) << "online: the phone keeps its status";
  // Going offline logs the account out; the phone follows.
  connection->ChangeStatus(QN::kStatusOffline);
  // The logout runs through the server, so the phone's change arrives some time after ChangeStatus
  // has returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !services->phoneStatuses.empty(); }, 10000));
  EXPECT_EQ(services->phoneStatuses.front(), 4);

  // Another account's logout leaves the phone alone.
  QN::GetAppSettings().voip->ACCOUNTID = kGuidB;
  // Drops what the first logout recorded, so an entry found below could only come from the second
  // one.
  services->phoneStatuses.clear();
  // The event is handed straight to the window, without a real logout behind it.
  frame->OnConnectionEvent(connection, Make<QN::EventLoggingOut>());
  EXPECT_TRUE(services->phoneStatuses.empty());
}

// ---- logging out and logout -------------------------------------------------------------------

TEST_F(MainFrameEventsTest, LoggingOutMovesBrowserTabsAndClosesTheAccountsGroup) {
  // Two accounts, so the test can show that one account's logout leaves the other's tab and the
  // online count for it in place.
  auto a = AddAccount(kGuidA, L"Sales", 2);
  auto b = AddAccount(kGuidB, L"Support", 3);
  MainFrame& f = MakeFrame();
  LogIn(a);
  LogIn(b);
  EXPECT_EQ(f.GetOnlineCount(), 2);
  QN::TabbedView& strip = *f.GetTabbedView();
  // A browser tab and a chat tab in the account's group.
  auto browser = std::make_shared<ShellTest::FakeTab>("page", QN::kTabKindBrowser);
  browser->widget = std::make_unique<QWidget>();
  auto chat = std::make_shared<ShellTest::FakeTab>("chat", QN::kTabKindChat);
  chat->widget = std::make_unique<QWidget>();
  // AddTab gives the position of the new tab; a negative value means it was not added.
  ASSERT_GE(strip.AddTab(strip.FindGroup(kGuidA), browser, L"page"), 0);
  ASSERT_GE(strip.AddTab(strip.FindGroup(kGuidA), chat, L"chat"), 0);

  a->QueueLogout();
  // Once the group is gone its tabs have been dealt with, so the checks on the single tabs need no
  // wait of their own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return strip.FindGroup(kGuidA) == nullptr; }, 10000));
  EXPECT_EQ(f.GetServerTab(a), nullptr);
  EXPECT_EQ(browser->GetGroup(), strip.FindGroup(QN::kDefaultTabGroupKey)) << "the page stays open";
  EXPECT_NE(browser->GetTabItem(), nullptr);
  EXPECT_EQ(chat->GetTabItem(), nullptr) << "the account's chats close";
  EXPECT_NE(f.GetServerTab(b), nullptr) << "the other account keeps its tab";
  // The server view is let go and the session ended separately from the closing of the group, so
  // both are waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->GetServerView() == nullptr && !a->IsLoggedIn(); }, 10000));
  EXPECT_EQ(f.GetOnlineCount(), 1);
  EXPECT_TRUE(WaitLog([&](int level, const std::wstring& text) {
    return level == Platform::kLogInformation && text == LangFormat(L"IDS_NET_LOGOUT_LOG", std::wstring(L"Sales"));
  }));

  // A logging-out event of an account that never logged in does not make the count drift.
  f.OnConnectionEvent(a, Make<QN::EventLoggingOut>());
  // Sent twice for an account already counted out. Taking one off each time would bring the count
  // from 1 to -1.
  f.OnConnectionEvent(a, Make<QN::EventLoggingOut>());
  EXPECT_EQ(f.GetOnlineCount(), 1);

  // A failed logout is reported, and the account is cleared all the same.
  ClearLog();
  // B is still logged in at the server; the failed logout is made up to show that the window lets
  // go of the account even then.
  f.OnConnectionEvent(b, Make<QN::EventLogout>(QN::kResultTimeout, L"no answer"));
  EXPECT_TRUE(HasLog(Platform::kLogError, LangFormat(L"IDS_NETERR_LOGOUTFAILED_LOG",
                                                     std::wstring(L"Support"), std::wstring(L"no answer"))));
  EXPECT_EQ(BalloonTitle(), LangFormat(L"IDS_NETERR_LOGOUTFAILED_BALLOON_TITLE", std::wstring(L"Support")));
  EXPECT_EQ(b->GetServerView(), nullptr);
}

// The logout is handed over from the manager's worker, which waits until the window cleared the
// account; a window that goes meanwhile lets the worker go on.
// ---- update -----------------------------------------------------------------------------------

TEST_F(MainFrameEventsTest, OnlyTheCurrentAccountsUpdatesReachTheStaffListAndQueue) {
  // The accounts log in one after the other, so B's server tab is the last one selected and B
  // becomes the current account.
  auto a = AddAccount(kGuidA, L"Sales");
  auto b = AddAccount(kGuidB, L"Support");
  MainFrame& f = MakeFrame();
  LogIn(a);
  LogIn(b);
  // The last tab selected is B's; the window follows it by a queued notice.
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager().GetCurrentConnection() == b; }, 10000));
  // The logins have already sent updates to all three recorders, so they are emptied before the
  // events under test.
  staff->updates.clear();
  queue->updates.clear();
  services->trayUpdates.clear();

  auto update = Make<QN::EventUpdate>();
  // Marks an ordinary later update, so the work tied to an account's first one stays out of the
  // picture.
  update->firstUpdate = false;
  // A is not the current account: the panes stay as they are, but the tray icon is still told,
  // since it is not tied to the current account.
  f.OnConnectionEvent(a, update);
  EXPECT_TRUE(staff->updates.empty());
  EXPECT_TRUE(queue->updates.empty());
  EXPECT_EQ(services->trayUpdates, (std::vector<std::pair<std::wstring, bool>>{{kGuidA, false}}));

  f.OnConnectionEvent(b, update);
  EXPECT_EQ(staff->updates, std::vector<std::wstring>{kGuidB});
  EXPECT_EQ(queue->updates, std::vector<std::wstring>{kGuidB});

  // An update with an error changes nothing.
  f.OnConnectionEvent(b, Make<QN::EventUpdate>(QN::kResultTimeout, L"late"));
  // Still the one entry from the good update before it.
  EXPECT_EQ(staff->updates.size(), 1u);
}

// ---- update failures --------------------------------------------------------------------------

TEST_F(MainFrameEventsTest, UpdateFailureReasonsAndTheConnectionLostQuestion) {
  auto a = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  // 25 characters of text and 40 of filling make 65, over the limit of 50. The log must carry all
  // of it, while the balloon gets the first 50 and "...".
  const std::wstring message = L"The server said 100% no: " + std::wstring(40, L'x');
  // Reasons 0 and 1 are reported and lead to the question; reason 1 also sets the status text.
  // Reason 2 is silent.
  struct Case {
    int reason;
    const wchar_t* logId;  // null: nothing at all
    bool statusText;
  } cases[] = {
      {0, L"IDS_NETERR_UPDATEFAILED_LOG", false},
      {1, L"IDS_NETERR_UPDATEFAILED_FINALRETRY_LOG", true},
      {2, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ClearLog();
    // Calling the timer's handler clears a status text left by the row before, which would spoil
    // the check of the pane.
    f.OnTimer(MainFrame::kTimerStatusText);
    auto failure = Make<QN::EventUpdateFailure>(QN::kResultHttpStatus, message);
    failure->reason = c.reason;
    QString asked;
    bool seen = false;
    // Set up before the event, as the box runs its own event loop and nothing after it could
    // answer. It notes the text and presses Cancel, so no new login follows.
    auto watcher = UiTest::OnNextModal(
        [&asked](QWidget* dialog) {
          auto* box = qobject_cast<QMessageBox*>(dialog);
          ASSERT_NE(box, nullptr);
          asked = box->text();
          box->button(QMessageBox::Cancel)->click();
        },
        &seen);
    f.OnConnectionEvent(a, failure);
    if (!c.logId) {
      EXPECT_TRUE(LogLines().empty());
      EXPECT_FALSE(f.IsConnectionLostQuestionPending(kGuidA));
      // No box came for this row. The unused watcher is removed, or it would catch a box of a
      // later one.
      delete watcher.data();
      continue;
    }
    // Logged with the outside text as it is ("100%" is no format), and a balloon.
    EXPECT_TRUE(HasLog(Platform::kLogError, LangFormat(c.logId, std::wstring(L"Sales"), message)));
    EXPECT_EQ(BalloonTitle(), LangFormat(L"IDS_NETERR_UPDATEFAILED_BALLOON_TITLE", std::wstring(L"Sales")));
    EXPECT_EQ(BalloonText(), LangFormat(L"IDS_NETERR_UPDATEFAILED_BALLOON_TEXT", std::wstring(L"Sales"),
                                        MainFrame::Abbreviate(message)));
    EXPECT_EQ(f.IsStatusPaneShown(MainFrame::kStatusTimed), c.statusText);
    if (c.statusText) {
      EXPECT_EQ(StatusText(), LangFormat(L"IDS_NETERR_UPDATEFAILED_FINALRETRY_STATUSBAR", std::wstring(L"Sales")));
      EXPECT_EQ(f.GetTimerInterval(MainFrame::kTimerStatusText), 10000);
    }
    // Asked after the dispatch, once however often the account fails meanwhile.
    EXPECT_FALSE(seen) << "no box inside the dispatch";
    // The question is marked as pending as soon as the event is handled, before the box is on
    // screen.
    EXPECT_TRUE(f.IsConnectionLostQuestionPending(kGuidA));
    // A second failure while the question is pending must not queue another one.
    f.OnConnectionEvent(a, failure);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.IsConnectionLostQuestionPending(kGuidA); }, 10000));
    EXPECT_TRUE(seen);
    EXPECT_EQ(asked.toStdWString(), LangFormat(L"IDS_MSG_CONNECTION_LOST_TXT", std::wstring(L"Sales")));
    bool again = false;
    // Watches for a second box. It would close it at once, so that a failing test does not hang on
    // an open dialog.
    auto second = UiTest::OnNextModal([](QWidget* d) { static_cast<QDialog*>(d)->reject(); }, &again);
    // Runs what is already queued, where a second question would be waiting; then the watcher is
    // taken away again.
    QTest::qWait(0);
    delete second.data();
    EXPECT_FALSE(again);
  }
  EXPECT_TRUE(server.Requests(Route::kLogin).empty()) << "Cancel leaves the account logged out";
}

TEST_F(MainFrameEventsTest, RetryingShowsItsStatusTextForTenSeconds) {
  auto a = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  auto retrying = Make<QN::EventUpdateRetrying>(QN::kResultTimeout, L"no answer");
  // The count has to turn up in the log line and in the status text alike.
  retrying->retryCount = 3;
  f.OnConnectionEvent(a, retrying);
  EXPECT_TRUE(HasLog(Platform::kLogError, LangFormat(L"IDS_NETERR_UPDATEFAILED_RETRY_LOG",
                                                     std::wstring(L"Sales"), std::wstring(L"no answer"), 3)));
  EXPECT_EQ(StatusText(), LangFormat(L"IDS_NETERR_UPDATEFAILED_RETRY_STATUSBAR", std::wstring(L"Sales"), 3));
  EXPECT_TRUE(f.IsTimerRunning(MainFrame::kTimerStatusText));
  EXPECT_EQ(f.GetTimerInterval(MainFrame::kTimerStatusText), 10000);
  // The handler is called directly, which spares the test the ten seconds.
  f.OnTimer(MainFrame::kTimerStatusText);
  EXPECT_FALSE(f.IsStatusPaneShown(MainFrame::kStatusTimed));
  EXPECT_TRUE(StatusText().empty());
  // The timer stops itself after its work; left running, it would clear later texts before their
  // time.
  EXPECT_FALSE(f.IsTimerRunning(MainFrame::kTimerStatusText));
}

// ---- the other kinds --------------------------------------------------------------------------

TEST_F(MainFrameEventsTest, ChatProtocolHookTable) {
  auto a = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  auto ban = [](int kind, std::wstring address) {
    auto event = std::make_shared<QN::ChatEventBanVisitor>();
    event->banKind = kind;
    event->ipAddress = std::move(address);
    return event;
  };
  auto refuse = std::make_shared<QN::ChatEventRefuse>();
  refuse->reason = L"busy";
  auto engage = std::make_shared<QN::ChatEventEngageVisitor>();
  engage->ipAddress = L"10.0.0.7";
  auto note = std::make_shared<QN::ChatEventAddNote>();
  note->visitorText = L"Visitor 12";
  const std::wstring sales = L"Sales";
  // Each row gives an event, whether the server confirmed it, and where the result shows. A
  // confirmed action sets the status text; a failed one goes to the log and a balloon. A failed
  // enter has a balloon but no log line, and leave and join show nothing. The "%s%n" message shows
  // that outside text is not read as a format.
  struct Case {
    const char* name;
    QN::ChatEventPtr chatEvent;
    bool confirmed;
    std::wstring message;
    std::wstring status, log, title, text;  // empty: none expected
  } cases[] = {
      {"refused", refuse, true, L"", LangFormat(L"IDS_MSG_CHATREFUSE", sales, std::wstring(L"busy"))},
      {"refusal failed", refuse, false, L"gone", L"",
       LangFormat(L"IDS_MSG_CHATREFUSEFAIL_LOG", sales, std::wstring(L"busy"), std::wstring(L"gone")),
       LangString(L"IDS_MSG_CHATREFUSEFAIL_BALLOON_TITLE"),
       LangFormat(L"IDS_MSG_CHATREFUSEFAIL_BALLOON_TEXT", std::wstring(L"busy"))},
      {"banned class B", ban(3, L"192.168.1.20"), true, L"",
       LangFormat(L"IDS_MSG_BAN_CLASSB", sales, std::wstring(L"192.168.*.*"))},
      {"ban of class B failed", ban(3, L"192.168.1.20"), false, L"denied", L"",
       LangFormat(L"IDS_MSG_BANFAIL_LOG_B_TEXT", sales, std::wstring(L"192.168.*.*"), std::wstring(L"denied")),
       LangString(L"IDS_MSG_BANFAIL_BALLOON_TITLE"),
       LangFormat(L"IDS_MSG_BANFAIL_BALLOON_TEXT", std::wstring(L"192.168.*.*"))},
      {"ban of one address, no message", ban(1, L"10.1.2.3"), false, L"", L"",
       LangFormat(L"IDS_MSG_BANFAIL_LOG_IP_TEXT", sales, std::wstring(L"10.1.2.3"), LangString(L"IDS_UNKNOWN")),
       LangString(L"IDS_MSG_BANFAIL_BALLOON_TITLE"),
       LangFormat(L"IDS_MSG_BANFAIL_BALLOON_TEXT", std::wstring(L"10.1.2.3"))},
      {"invited", engage, true, L"", LangFormat(L"IDS_MSG_PROACTIVE_CHAT", sales, std::wstring(L"10.0.0.7"))},
      {"invitation failed", engage, false, L"offline", L"",
       LangFormat(L"IDS_MSG_PROACTIVE_CHATFAIL_LOG_TEXT", sales, std::wstring(L"10.0.0.7"), std::wstring(L"offline")),
       LangString(L"IDS_MSG_PROACTIVE_CHATFAIL_BALLOON_TITLE"),
       LangFormat(L"IDS_MSG_PROACTIVE_CHATFAIL_BALLOON_TEXT", std::wstring(L"10.0.0.7"))},
      {"note added", note, true, L"", LangFormat(L"IDS_MSG_ADDNOTE", sales, std::wstring(L"Visitor 12"))},
      {"note failed", note, false, L"%s%n", L"",
       LangFormat(L"IDS_MSG_NOTEFAIL_LOG_TEXT", sales, std::wstring(L"Visitor 12"), std::wstring(L"%s%n")),
       LangString(L"IDS_MSG_NOTEFAIL_BALLOON_TITLE"),
       LangFormat(L"IDS_MSG_NOTEFAIL_BALLOON_TEXT", std::wstring(L"Visitor 12"))},
      {"enter failed", std::make_shared<QN::ChatEventEnter>(77), false, L"taken", L"", L"",
       LangString(L"IDS_MSG_CHATENTERFAIL_BALLON_TITLE"), L"taken"},
      {"leave reports nothing", std::make_shared<QN::ChatEventLeave>(), false, L"x"},
      {"other kinds report nothing", std::make_shared<QN::ChatEventJoin>(), false, L"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    // Clears the status text of the row before, since an empty one is a valid expectation here.
    f.OnTimer(MainFrame::kTimerStatusText);
    frame->GetTray()->ShowBalloon(L"", L"", 0, 0);  // forget the last balloon's texts
    f.OnConnectionEvent(a, Hook(c.chatEvent, c.confirmed, c.message));
    EXPECT_EQ(StatusText(), c.status);
    // An empty expectation means that nothing at all was logged, which is why the log is cleared
    // for each row.
    if (c.log.empty()) {
      EXPECT_TRUE(LogLines().empty());
    } else {
      EXPECT_TRUE(HasLog(Platform::kLogError, c.log));
    }
    // Compared in every row, so a balloon shown for a confirmed action fails the test too.
    EXPECT_EQ(BalloonTitle(), c.title);
    EXPECT_EQ(BalloonText(), c.text);
  }
}

TEST_F(MainFrameEventsTest, StaffChatRemoteSupportAndChatUpdateFailures) {
  auto a = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  // The staff member's name comes from the event and the account's from the connection; the log
  // line has both, the balloon leaves the account out.
  auto staffChat = Make<QN::EventStartStaffChat>(QN::kResultServerError, L"no such staff member");
  staffChat->staffName = L"Bob";
  f.OnConnectionEvent(a, staffChat);
  EXPECT_TRUE(HasLog(Platform::kLogError,
                     LangFormat(L"IDS_NETERR_STAFFCHATFAILED_LOG", std::wstring(L"Bob"),
                                std::wstring(L"Sales"), std::wstring(L"no such staff member"))));
  EXPECT_EQ(BalloonText(), LangFormat(L"IDS_NETERR_STAFFCHATFAILED_BALLOON_TEXT", std::wstring(L"Bob"),
                                      std::wstring(L"no such staff member")));

  // A refused code request: the answer's own text.
  auto code = Make<QN::EventFarolyRequestCode>();
  // The event's error stays 0: the request itself worked, and the refusal lies in the answer's own
  // result.
  code->result = 3;
  code->message = L"No remote-support licence";
  f.OnConnectionEvent(a, code);
  EXPECT_TRUE(HasLog(Platform::kLogError, LangFormat(L"IDS_NETERR_FAROLYREQCODEFAILED_BALLOON_LOG",
                                                     std::wstring(L"Sales"), code->message)));
  // A refusal must not open the dialog, as there is no code to show.
  EXPECT_TRUE(services->codes.empty());
  // A code: the dialog gets it with the session page and the code page.
  auto given = Make<QN::EventFarolyRequestCode>();
  given->code = 654321;
  f.OnConnectionEvent(a, given);
  // Fatal, because the lines below read the first entry.
  ASSERT_EQ(services->codes.size(), 1u);
  EXPECT_EQ(services->codes[0].code, 654321);
  std::wstring page, codePage, form;
  // The expected addresses are asked from the connection itself, so the test holds whatever their
  // form. The third argument has to be passed but is not compared.
  a->GetWebPageRequest(1, page, form);
  a->GetWebPageRequest(2, codePage, form);
  EXPECT_EQ(services->codes[0].page, page);
  EXPECT_EQ(services->codes[0].codePage, codePage);

  // Needed for the exact line count at the end.
  ClearLog();
  f.OnConnectionEvent(a, Make<QN::EventChatUpdate>(QN::kResultTimeout, L"slow"));
  EXPECT_TRUE(HasLog(Platform::kLogError, LangFormat(L"IDS_NETERR_CHATUPDATEFAILED_LOG",
                                                     std::wstring(L"Sales"), std::wstring(L"slow"))));
  f.OnConnectionEvent(a, Make<QN::EventChatUpdate>());
  // One line from the failed update and none from the good one.
  EXPECT_EQ(LogLines().size(), 1u) << "a chat update without error is the chat windows' business";
}

// ---- timers -----------------------------------------------------------------------------------

TEST_F(MainFrameEventsTest, TimersFollowTheSettingsAndPollOnlineAccountsOnly) {
  QN::AppSettings& settings = QN::GetAppSettings();
  // Kept so it can be put back before the login part, which needs no special interval.
  const int32_t refresh = settings.general->REFRESHDATAINTERVAL;
  settings.general->REFRESHDATAINTERVAL = 20;
  // Set before the window is made, because it reads the settings when it starts its timers. The
  // values are seconds and the timers run in milliseconds, so 4 becomes 4000 and 20 becomes 20000.
  settings.chat->POLLINTERVALSECONDS = 4;
  settings.general->STREAMINGUPDATE = 1;
  auto a = AddAccount(kGuidA, L"Sales");
  auto b = AddAccount(kGuidB, L"Support");  // stays offline
  MainFrame& f = MakeFrame();
  EXPECT_FALSE(f.IsTimerRunning(MainFrame::kTimerRefresh)) << "streamed updates need no poll";
  EXPECT_TRUE(f.IsTimerRunning(MainFrame::kTimerChatPoll));
  EXPECT_EQ(f.GetTimerInterval(MainFrame::kTimerChatPoll), 4000);
  // Asked for explicitly, the refresh timer runs even though streaming is still on.
  f.SetRefreshTimer(true);
  EXPECT_EQ(f.GetTimerInterval(MainFrame::kTimerRefresh), 20000);
  f.SetRefreshTimer(false);
  EXPECT_FALSE(f.IsTimerRunning(MainFrame::kTimerRefresh));
  settings.chat->POLLINTERVALSECONDS = 7;
  // A new interval takes effect through this call; changing the setting alone does not reach the
  // running timer.
  f.RestartChatPollTimer();
  EXPECT_EQ(f.GetTimerInterval(MainFrame::kTimerChatPoll), 7000);
  // Streaming goes off before the login, so that the account gets its updates by polling, which is
  // what the rest counts.
  settings.general->STREAMINGUPDATE = 0;
  settings.general->REFRESHDATAINTERVAL = refresh;

  LogIn(a);
  // The login's own poll has to be in before the starting count is taken.
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, 1));
  const size_t polls = server.Requests(Route::kPoll).size();
  // One tick: one poll of the online account; the offline one sends nothing.
  std::shared_ptr<const QN::UpdateInfo> first = a->GetUpdateInfo();
  f.OnTimer(MainFrame::kTimerRefresh);
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, polls + 1));
  // Each answer brings a new update object. The old one is still held here, so its address cannot
  // be used again and the comparison of pointers is reliable.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->GetUpdateInfo() != first; }, 10000));
  EXPECT_EQ(server.Requests(Route::kPoll).size(), polls + 1) << "no extra poll";
  EXPECT_FALSE(b->IsLoggedIn());
}

// ---- automatic away ---------------------------------------------------------------------------

TEST_F(MainFrameEventsTest, AutoAwayTurnsOnlineAccountsAwayAndBack) {
  QN::AppSettings& settings = QN::GetAppSettings();
  settings.chat->MARKAWAYENABLED = 1;
  // Five minutes are 5 * 60000 = 300000 milliseconds, the limit tried from both sides below.
  settings.chat->MARKAWAYMINUTES = 5;
  FakeIdleTime idle;
  // In place before the window starts its monitor, so the computer's real idle time plays no part.
  SetIdleTimeSource(&idle);
  auto a = AddAccount(kGuidA, L"Sales");
  auto b = AddAccount(kGuidB, L"Support");
  MainFrame& f = MakeFrame();
  LogIn(a);
  // Busy is a status the user picked, so this account must stay out of the automatic change in
  // both directions.
  LogIn(b, QN::kStatusBusy);

  // 299999, one millisecond short of the limit: the account has to stay online.
  idle.idle = 5 * 60000 - 1;
  // The tick is called by hand, so the test does not wait for the monitor's own rhythm.
  IdleMonitorTick();
  QCoreApplication::processEvents();
  EXPECT_EQ(a->GetStatus(), QN::kStatusOnline);
  // Exactly 300000: reaching the limit is enough, it need not be passed.
  idle.idle = 5 * 60000;
  IdleMonitorTick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->GetStatus() == QN::kStatusAutoAway; }, 5000));
  EXPECT_EQ(b->GetStatus(), QN::kStatusBusy) << "a status the user chose stays";
  // A short idle time means the user is back, which returns the account to online.
  idle.idle = 10;
  IdleMonitorTick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->GetStatus() == QN::kStatusOnline; }, 5000));
  EXPECT_EQ(b->GetStatus(), QN::kStatusBusy);

  // Idle time unknown here: nothing turns away, and the log says why.
  f.StopAutoAwayMonitor();
  // The fake source answers a negative number with no value at all, as a system that cannot tell
  // the idle time would.
  idle.idle = -1;
  ClearLog();
  // The monitor is stopped, the source changed and the monitor started again, because the warning
  // belongs to its start.
  f.StartAutoAwayMonitor();
  EXPECT_TRUE(WaitLog([](int level, const std::wstring& text) {
    return level == Platform::kLogWarning && text.find(L"automatic away") != std::wstring::npos;
  }));
  IdleMonitorTick();
  // Gives a wrong change the chance to happen before the status is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(a->GetStatus(), QN::kStatusOnline);
}

// ---- end to end -------------------------------------------------------------------------------

TEST_F(MainFrameEventsTest, TwoAccountsAndALostSessionAskToLogInAgain) {
  auto a = AddAccount(kGuidA, L"Sales", 1);
  auto b = AddAccount(kGuidB, L"Support", 4);
  MainFrame& f = MakeFrame();
  // A fixed size and a shown window matter for the optional screenshot; the checks themselves read
  // the window's state.
  f.resize(1000, 700);
  f.show();
  LogIn(a);
  LogIn(b);
  EXPECT_EQ(f.GetOnlineCount(), 2);
  ASSERT_NE(f.GetTabbedView()->FindGroup(kGuidA), nullptr);
  ASSERT_NE(f.GetTabbedView()->FindGroup(kGuidB), nullptr);
  // The last tab selected makes its account current; the status bar follows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager().GetCurrentConnection() == b; }, 10000));
  // The status bar follows the current account by its own queued notice.
  const std::wstring supportStatus =
      LangFormat(L"IDS_STATUSBAR_FORMAT", std::wstring(L"Support"), 0, 0);
  // Waits for the text instead of reading it once, since the current account may have changed
  // before the status bar was told.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return f.StatusPaneText(MainFrame::kStatusConnection).toStdWString() == supportStatus; },
      10000))
      << f.StatusPaneText(MainFrame::kStatusConnection).toStdString();
  if (const char* dir = getenv("TELVAR_SCREENSHOT_DIR"))
    f.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/mainframe-two-accounts.png"));

  // The server forgets A's session; the next visitor poll finds out.
  const std::string sessionA = Platform::WideToUtf8(a->GetLoginInfo().sessionId);
  // Only A's session is taken out of the model, so B's next poll is still answered as usual.
  server.WithModel([&](TestSupport::HelpdeskModel& model) {
    std::erase_if(model.sessions, [&](const TestSupport::Session& s) { return s.sessionId == sessionA; });
  });
  // Counted before the session loss is noticed, so that the new login can be told from the two at
  // the start.
  const size_t logins = server.Requests(Route::kLogin).size();
  bool asked = false;
  // Ready before the poll that brings up the question; pressing OK is what starts the new login.
  auto watcher = UiTest::OnNextModal(
      [](QWidget* dialog) { qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Ok)->click(); },
      &asked);
  // Plays one tick of the refresh timer. Both accounts poll, and only A is refused.
  f.OnTimer(MainFrame::kTimerRefresh);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 10000)) << "the connection-lost question";
  EXPECT_TRUE(WaitLog([](int level, const std::wstring& text) {
    return level == Platform::kLogError &&
           text.rfind(LangFormat(L"IDS_NETERR_UPDATEFAILED_LOG", std::wstring(L"Sales"), std::wstring()), 0) == 0;
  }));
  // OK logs A in again with its saved status; B never left.
  ASSERT_TRUE(server.WaitForRequests(Route::kLogin, logins + 1));
  // The request at the server is not the end of the login, so the tab and the logged-in state are
  // waited for as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.GetServerTab(a) != nullptr && a->IsLoggedIn(); }, 10000));
  EXPECT_NE(f.GetServerTab(b), nullptr);
  EXPECT_EQ(f.GetOnlineCount(), 2);
  // Exactly one more login: A did not try twice, and B did not log in again.
  EXPECT_EQ(server.Requests(Route::kLogin).size(), logins + 1);
}

}  // namespace

/*
 * Checks how a server tab merges visitor lists into its own table and tells its views about it:
 * newcomers, leavers, doubled sessions, host name look-ups, the selection, the switch between grid
 * and map, and the question before closing. Most cases skip the network: Feed() gives the
 * connection a hand-made update and then lets the tab merge it. The grid, map and information view
 * are recorders, and look-ups are collected in a list, so a case can count calls and play back
 * results when it likes. The tab must have been created before it is fed, as its pages are made
 * then.
 */
#include "console/visitors/ServerView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>

#include <atomic>
#include <thread>

#include "common/WorkQueue.h"
#include "common/ui/MsgBox.h"
#include "console/connection/UpdateInfo.h"
#include "tests/common/ui/MsgBoxAnswer.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/UiTestSupport.h"

namespace {

using VisitorPtr = std::shared_ptr<const QN::SiteVisitor>;

// The arguments may be temporaries, so their text goes through the record's own Keep(); the
// address is a literal that lives as long as the program. Without a host name the record is one
// that the tab wants looked up.
std::shared_ptr<QN::SiteVisitor> Visitor(const std::wstring& sessionId,
                                         const std::wstring& page = L"/",
                                         const std::wstring& host = L"") {
  auto visitor = std::make_shared<QN::SiteVisitor>();
  visitor->sessionId = visitor->Keep(sessionId);
  visitor->currentPage = visitor->Keep(page);
  visitor->hostName = visitor->Keep(host);
  visitor->ipAddress = L"192.0.2.1";
  return visitor;
}

// Wraps the records in an update as a poll would deliver them. The records are shared and not
// copied, so cases can compare pointers to see which one the tab holds.
std::shared_ptr<const QN::UpdateInfo> Update(std::vector<VisitorPtr> visitors) {
  auto update = std::make_shared<QN::UpdateInfo>();
  update->visitors = std::move(visitors);
  return update;
}

// What the tab told one of its views.
class RecordingListener : public QN::IServerViewPage {
 public:
  explicit RecordingListener(int32_t id) : IServerViewPage(id) {}
  void OnVisitorAdded(const VisitorPtr& visitor) override { added.push_back(visitor); }
  void OnVisitorsUpdated() override { ++updated; }
  void OnVisitorSelected(const VisitorPtr& visitor) override { selected.push_back(visitor); }
  QWidget* GetWidget() override { return &widget; }
  // Returns what the case put into `row`, independent of the selections that were announced. A
  // case sets it to play a user picking a row.
  VisitorPtr GetSelectedVisitor() const override { return row; }

  std::vector<VisitorPtr> added, selected;
  int updated = 0;
  VisitorPtr row;
  QWidget widget;
};

// Keeps the two calls apart: showing another visitor goes to `shown`, drawing the same one again
// with new data goes to `rendered`.
class RecordingInfoView : public QN::IVisitorInfoView {
 public:
  void SetVisitor(const VisitorPtr& visitor) override { shown.push_back(visitor); }
  void RenderVisitor(const VisitorPtr& visitor) override { rendered.push_back(visitor); }
  std::vector<VisitorPtr> shown, rendered;
};

class ServerViewTest : public TestSupport::ConnectionFixture {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ConnectionFixture::SetUp();
    connection = AddConnection(L"{00000000-0000-0000-0000-0000000000A1}", L"Support desk");
    // A second account, made current when a case needs the tab under test to be in the background.
    other = AddConnection(L"{00000000-0000-0000-0000-0000000000A2}", L"Sales desk");
    manager.SetCurrentConnection(connection);
  }

  // Without `withMap` the setup's map maker stays empty, which gives a tab that has no map. Each
  // call points `grid`, and with a map also `map`, at the pages of the newest tab.
  std::shared_ptr<QN::ServerView> MakeTab(bool withMap = false) {
    QN::ServerViewSetup setup;
    setup.manager = &manager;
    setup.infoView = [this] { return &info; };
    setup.grid = [this](QN::ServerView&) {
      auto page = std::make_unique<RecordingListener>(QN::kListenerGrid);
      grid = page.get();
      return page;
    };
    if (withMap)
      setup.map = [this](QN::ServerView&) {
        auto page = std::make_unique<RecordingListener>(QN::kListenerMap);
        map = page.get();
        return page;
      };
    setup.queueLookup = [this](QN::HostLookupRequest request) {
      // A refusal leaves no trace in `lookups`, so the list holds just the requests that were
      // accepted.
      if (refuseLookups) return false;
      lookups.push_back(std::move(request));
      return true;
    };
    auto tab = std::make_shared<QN::ServerView>(connection, std::move(setup));
    EXPECT_TRUE(tab->Create(QN::kVisitorViewGrid));
    return tab;
  }

  // The connection has to take the update before the tab is asked to merge, because the tab reads
  // it from there. `first` goes to both, as the first list must not raise alerts.
  void Feed(QN::ServerView& tab, std::vector<VisitorPtr> visitors, bool first = false) {
    connection->ProcessUpdate(Update(std::move(visitors)), first);
    ASSERT_TRUE(tab.Update(connection, first));
  }

  std::shared_ptr<TestSupport::ProbeConnection> connection, other;
  RecordingInfoView info;
  RecordingListener* grid = nullptr;
  RecordingListener* map = nullptr;
  std::vector<QN::HostLookupRequest> lookups;
  bool refuseLookups = false;
};

TEST_F(ServerViewTest, NoUpdateYetChangesNothing) {
  auto tab = MakeTab();
  // Even as a first update this gives false, as the connection has no list yet, and the views are
  // not told.
  EXPECT_FALSE(tab->Update(connection, true));
  EXPECT_EQ(grid->updated, 0);
}

TEST_F(ServerViewTest, FirstPolledUpdateAddsEveryVisitorWithoutAlerts) {
  server.WithModel([](auto& model) {
    for (int i = 0; i < 50; ++i) {
      TestSupport::Visitor visitor;
      visitor.sessionId = "s" + std::to_string(i);
      visitor.ipAddress = "127.0.0.1";
      // One visitor in fifty arrives with a host name, which leaves 49 look-ups.
      if (i == 7) visitor.hostName = "known.example";
      model.visitors.push_back(visitor);
    }
  });
  auto tab = MakeTab();
  LogIn(connection);
  ASSERT_TRUE(tab->Update(connection, true));
  EXPECT_EQ(grid->added.size(), 50u);
  EXPECT_EQ(lookups.size(), 49u) << "a visitor with a host name needs no look-up";
  // The views are told of each newcomer one by one, but of the finished merge only once.
  EXPECT_EQ(grid->updated, 1);
  EXPECT_TRUE(window.Alerts().empty());
  EXPECT_EQ(tab->GetVisitorCount(), 50u);
  ASSERT_TRUE(tab->GetVisitor(L"s7"));
  EXPECT_EQ(tab->GetVisitor(L"s7")->hostName, L"known.example");
  // Compares pointers: the tab holds the connection's own record and not a copy.
  EXPECT_EQ(tab->GetVisitor(L"s3"), connection->GetUpdateInfo()->FindVisitor(L"s3"));
}

// From {a, b} to {a, c}: c is new, b has left and a has a fresh record. Three additions in all (a,
// b, c) show that a refreshed visitor is not announced again.
TEST_F(ServerViewTest, LaterUpdateAnnouncesNewcomersAndSweepsLeavers) {
  auto tab = MakeTab();
  Feed(*tab, {Visitor(L"a"), Visitor(L"b")}, true);
  auto newcomer = Visitor(L"c");
  auto refreshed = Visitor(L"a", L"/pricing");
  Feed(*tab, {refreshed, newcomer});
  ASSERT_EQ(grid->added.size(), 3u);
  EXPECT_EQ(grid->added.back(), newcomer);
  EXPECT_EQ(grid->updated, 2);
  EXPECT_EQ(tab->GetVisitor(L"b"), nullptr);
  EXPECT_EQ(tab->GetVisitor(L"a")->currentPage, L"/pricing");
  // Only c raises an alert; a and b came with the first update.
  ASSERT_EQ(window.Alerts().size(), 1u);
  auto alert = std::dynamic_pointer_cast<QN::VisitorAlertMarshalData>(window.Alerts()[0]);
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertType, QN::kAlertVisitor);
  EXPECT_EQ(alert->visitor, newcomer);
  EXPECT_EQ(alert->accountName, L"Support desk");
  EXPECT_EQ(alert->guid, connection->GetGuid());
}

// Three entries stand for two sessions. The first listing wins each time, "/one" over "/two" and
// later "/three" over "/four", and the extra entry must not upset the search for leavers.
TEST_F(ServerViewTest, SessionListedTwiceCountsOnceAndStays) {
  auto tab = MakeTab();
  auto first = Visitor(L"a", L"/one");
  Feed(*tab, {first, Visitor(L"b"), Visitor(L"a", L"/two")}, true);
  EXPECT_EQ(grid->added.size(), 2u);
  EXPECT_EQ(tab->GetVisitor(L"a"), first);
  Feed(*tab, {Visitor(L"a", L"/three"), Visitor(L"a", L"/four"), Visitor(L"b")});
  ASSERT_TRUE(tab->GetVisitor(L"a"));
  EXPECT_EQ(tab->GetVisitor(L"a")->currentPage, L"/three");
  EXPECT_TRUE(tab->GetVisitor(L"b")) << "a doubled listing must not sweep anyone";
}

TEST_F(ServerViewTest, LookedUpHostNamesOutliveUpdatesAndRecordsStayUnchanged) {
  auto tab = MakeTab();
  auto original = Visitor(L"a");
  Feed(*tab, {original}, true);
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].sessionId, L"a");
  EXPECT_EQ(lookups[0].ipAddress, L"192.0.2.1");
  // A result is the request itself with the host name filled in, so the case copies the collected
  // request to answer it.
  auto result = std::make_unique<QN::HostLookupRequest>(lookups[0]);
  result->hostName = L"visitor.example.net";
  tab->OnHostLookupResult(std::move(result));
  // The name shows up in a new record of the tab. The old one may be in use elsewhere, even on
  // another thread, and keeps its empty name.
  EXPECT_EQ(tab->GetVisitor(L"a")->hostName, L"visitor.example.net");
  EXPECT_EQ(original->hostName, L"") << "a shared record is never written";

  // The next update brings a record without the name, so the tab has to carry it over. In the one
  // after that even the server's own "server.example" does not replace the looked-up name.
  Feed(*tab, {Visitor(L"a", L"/next")});
  Feed(*tab, {Visitor(L"a", L"/last", L"server.example")});
  EXPECT_EQ(tab->GetVisitor(L"a")->hostName, L"visitor.example.net");
  EXPECT_EQ(tab->GetVisitor(L"a")->currentPage, L"/last");
  EXPECT_EQ(lookups.size(), 1u) << "a resolved visitor is not looked up again";

  // A result without a host name means that the look-up failed. The visitor then shows the text
  // for an unknown host, here even in place of the name found before.
  auto failed = std::make_unique<QN::HostLookupRequest>();
  failed->sessionId = L"a";
  tab->OnHostLookupResult(std::move(failed));
  EXPECT_EQ(tab->GetVisitor(L"a")->hostName, LangString(L"IDS_UNKNOWNHOST"));
}

// Only an accepted request marks the visitor as queued. The refused one is therefore tried again
// with the next update, and once accepted it is not repeated, although no result has come back
// yet.
TEST_F(ServerViewTest, RefusedLookupIsTriedAgainLater) {
  auto tab = MakeTab();
  refuseLookups = true;
  Feed(*tab, {Visitor(L"a")}, true);
  EXPECT_TRUE(lookups.empty());
  refuseLookups = false;
  Feed(*tab, {Visitor(L"a")});
  EXPECT_EQ(lookups.size(), 1u);
  Feed(*tab, {Visitor(L"a")});
  EXPECT_EQ(lookups.size(), 1u) << "a queued look-up is not queued twice";
}

TEST_F(ServerViewTest, EmptyUpdateClearsTheInformationViewOnlyForTheCurrentAccount) {
  auto tab = MakeTab();
  Feed(*tab, {Visitor(L"a")}, true);
  info.shown.clear();
  // With another account current, the information view belongs to that one. The tab empties its
  // own table but must leave the view alone.
  manager.SetCurrentConnection(other);
  Feed(*tab, {});
  EXPECT_TRUE(info.shown.empty());
  EXPECT_EQ(tab->GetVisitorCount(), 0u);
  manager.SetCurrentConnection(connection);
  Feed(*tab, {});
  ASSERT_EQ(info.shown.size(), 1u);
  // The null visitor is what clears the view.
  EXPECT_EQ(info.shown[0], nullptr);
}

TEST_F(ServerViewTest, SelectionReachesEveryViewButItsSource) {
  auto tab = MakeTab(true);
  auto a = Visitor(L"a");
  Feed(*tab, {a}, true);
  // The map is the source here, so it is not told what it already knows, while the grid and the
  // information view are.
  tab->SelectVisitor(a, QN::kListenerMap);
  EXPECT_EQ(grid->selected, std::vector<VisitorPtr>{a});
  EXPECT_TRUE(map->selected.empty());
  ASSERT_FALSE(info.shown.empty());
  EXPECT_EQ(info.shown.back(), a);
  tab->SelectVisitor(nullptr, QN::kListenerGrid);
  // Clearing the selection is announced like any other one, as a null visitor.
  EXPECT_EQ(map->selected, std::vector<VisitorPtr>{nullptr});
  EXPECT_EQ(grid->selected.size(), 1u);

  // The grid's selected row becomes the tab's selection after an update of the current account.
  grid->row = a;
  // The last announced selection was null, so taking over the grid's row is a change and reaches
  // the map.
  Feed(*tab, {a});
  EXPECT_EQ(tab->GetSelectedVisitor(), a);
  EXPECT_EQ(map->selected.back(), a);
  const size_t told = map->selected.size();
  Feed(*tab, {a});
  EXPECT_EQ(map->selected.size(), told) << "an unchanged selection is not told again";

  Feed(*tab, {});
  EXPECT_EQ(tab->GetSelectedVisitor(), a) << "the selection stays when its visitor leaves";
  info.shown.clear();
  // Activating the tab shows its selection again, although that visitor is no longer in the table.
  tab->OnActivate();
  EXPECT_EQ(info.shown, std::vector<VisitorPtr>{a});
}

TEST_F(ServerViewTest, LookupResultsRenderOnlyTheSelectedVisitor) {
  auto tab = MakeTab();
  Feed(*tab, {Visitor(L"a"), Visitor(L"b"), Visitor(L"c")}, true);
  tab->SelectVisitor(tab->GetVisitor(L"a"), QN::kListenerGrid);
  // c leaves while its look-up is still under way, so its result arrives for a visitor that the
  // tab no longer knows. It must not bring the visitor back.
  Feed(*tab, {Visitor(L"a"), Visitor(L"b")});
  auto result = [](const wchar_t* id) {
    auto request = std::make_unique<QN::HostLookupRequest>();
    request->sessionId = id;
    request->hostName = std::wstring(id) + L".example";
    return request;
  };
  tab->OnHostLookupResult(result(L"c"));  // left meanwhile: dropped
  EXPECT_EQ(tab->GetVisitor(L"c"), nullptr);
  tab->OnHostLookupResult(result(L"b"));
  // The name of b is stored, but drawing it would put the wrong visitor into the information view,
  // which shows a.
  EXPECT_TRUE(info.rendered.empty());
  EXPECT_EQ(tab->GetVisitor(L"b")->hostName, L"b.example");
  tab->OnHostLookupResult(result(L"a"));
  ASSERT_EQ(info.rendered.size(), 1u);
  EXPECT_EQ(info.rendered[0]->hostName, L"a.example");
  // The selection has to follow to the new record; otherwise it would keep the old one without the
  // name.
  EXPECT_EQ(tab->GetSelectedVisitor()->hostName, L"a.example");
}

TEST_F(ServerViewTest, LookupsComeBackQueuedAndAreDroppedOnceTheTabHasGone) {
  WorkQueue queue;
  // A single worker runs the look-ups one after the other, away from the UI thread.
  ASSERT_TRUE(queue.Start(1));
  std::atomic<int> resolved = 0;
  // Takes the place of the system's resolver, so no name server is asked; 0 stands for success.
  auto resolver = [&resolved](const sockaddr*, socklen_t, std::string& host) {
    host = "resolved.example";
    ++resolved;
    return 0;
  };
  QN::ServerViewSetup setup;
  setup.manager = &manager;
  setup.queueLookup = [&](QN::HostLookupRequest request) {
    return QN::QueueHostLookup(std::move(request), queue, resolver);
  };
  auto tab = std::make_shared<QN::ServerView>(connection, setup);
  ASSERT_TRUE(tab->Create(QN::kVisitorViewGrid));
  Feed(*tab, {Visitor(L"a")}, true);
  // The result travels from the worker back to the tab through the event queue, so the name
  // appears only after a while and has to be waited for.
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return tab->GetVisitor(L"a")->hostName == L"resolved.example"; }));

  auto gone = std::make_shared<QN::ServerView>(connection, setup);
  ASSERT_TRUE(gone->Create(QN::kVisitorViewGrid));
  Feed(*gone, {Visitor(L"b")}, true);
  // Destroyed right after its look-up was queued, so the result comes back to a tab that is gone.
  gone.reset();
  // The counter rises before the resolver returns, so it alone does not show that the worker has
  // finished; the empty queue does.
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return resolved == 2 && queue.GetJobCount() == 0; }));
  // Delivers what the worker may have posted for the destroyed tab; it must be dropped without
  // touching that tab.
  QCoreApplication::processEvents();
  EXPECT_TRUE(queue.Stop(Platform::kInfinite));
}

// Each merge replaces the record of a while another thread fetches it. The shared pointer keeps
// the fetched record alive for the reader even when the tab has already moved on to the next one.
TEST_F(ServerViewTest, OtherThreadsReadVisitorsDuringMerges) {
  auto tab = MakeTab();
  std::atomic<bool> stop = false;
  std::atomic<int> seen = 0;
  std::thread reader([&] {
    while (!stop) {
      if (VisitorPtr visitor = tab->GetVisitor(L"a"))
        if (visitor->sessionId == L"a") ++seen;
    }
  });
  // Each pass brings a new second visitor and drops the one before: b0, b1 and so on up to b199.
  // Only a and b199 are left at the end.
  for (int pass = 0; pass < 200; ++pass)
    Feed(*tab, {Visitor(L"a", L"/" + std::to_wstring(pass)), Visitor(L"b" + std::to_wstring(pass))},
         pass == 0);
  stop = true;
  // The reader uses the tab and locals of this case, so it has to finish before they go out of
  // scope.
  reader.join();
  EXPECT_EQ(tab->GetVisitorCount(), 2u);
}

TEST_F(ServerViewTest, WithoutAMapTheGridStays) {
  auto tab = MakeTab(false);
  EXPECT_FALSE(tab->HasGeoIPMap());
  // The command counts as handled even without a map; only the view stays as it was.
  EXPECT_TRUE(tab->OnCommand(QN::kCommandShowMap));
  EXPECT_EQ(tab->GetView(), QN::kVisitorViewGrid);
  EXPECT_EQ(tab->currentWidget(), grid->GetWidget());
  // From here on `grid` points to the page of the second tab, so the check of the first tab had to
  // come before.
  auto withMap = MakeTab(true);
  withMap->OnCommand(QN::kCommandShowMap);
  EXPECT_EQ(withMap->GetView(), QN::kVisitorViewMap);
  EXPECT_EQ(withMap->currentWidget(), map->GetWidget());
  withMap->OnCommand(QN::kCommandShowGrid);
  EXPECT_EQ(withMap->GetView(), QN::kVisitorViewGrid);
}

TEST_F(ServerViewTest, QueryCloseNamesChatsAndAccountAndNeverRemembersNo) {
  Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, L"Software\\Telvar\\ServerViewTest\\MsgBox");
  Telvar::MsgBox::ResetRemembered();
  auto tab = MakeTab();
  QString text;
  bool asked = false;
  // No with the "remember" box ticked: the tab stays now, but the next attempt has to ask again.
  TestSupport::AnswerRemembering(Telvar::MsgBoxDlg::kButton2, &text, &asked);
  EXPECT_FALSE(tab->QueryClose());
  EXPECT_TRUE(asked);
  EXPECT_TRUE(text.contains(Platform::ToQString(
      LangFormat(L"IDS_MSG_CLOSESERVERTAB_NOCHATS", std::wstring(L"Support desk")))))
      << text.toStdString();

  for (int32_t id : {11, 12}) {
    auto request = std::make_unique<QN::CreateChatTabMarshalData>();
    request->connection = connection;
    request->chatView = std::make_shared<TestSupport::FakeChatView>();
    request->chat = std::make_shared<QN::ChatInfo>();
    request->chat->chatObjectId = id;
    // Each request registers a chat with the connection, which makes the count of active chats 2
    // and changes the wording of the question.
    connection->OnCreateChatTab(std::move(request));
  }
  ASSERT_EQ(connection->GetActiveChatCount(), 2);
  asked = false;
  TestSupport::AnswerRemembering(Telvar::MsgBoxDlg::kButton2, &text, &asked);
  EXPECT_FALSE(tab->QueryClose());
  EXPECT_TRUE(asked) << "a remembered No would keep the tab for good";
  EXPECT_TRUE(text.contains(Platform::ToQString(
      LangFormat(L"IDS_MSG_CLOSESERVERTAB_CHATS", 2, std::wstring(L"Support desk")))))
      << text.toStdString();

  asked = false;
  TestSupport::AnswerRemembering(Telvar::MsgBoxDlg::kButton1, &text, &asked);
  // Yes allows closing even with two chats active. QueryClose only gives the answer; the tab
  // itself is still there.
  EXPECT_TRUE(tab->QueryClose());
  EXPECT_TRUE(asked);
  // Clears the Yes, which was given with the tick as well, so that it does not stay in the
  // registry.
  Telvar::MsgBox::ResetRemembered();
}

}  // namespace

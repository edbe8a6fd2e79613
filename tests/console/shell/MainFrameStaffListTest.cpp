// The main window's staff pane: the current account's staff reach the real staff list through
// the window's update handling, and a change of account starts the list afresh.
#include <gtest/gtest.h>

#include <QTest>

#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/visitors/StaffList.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using QN::MainFrame;

// Evaluates a script in the page of the real staff list and returns its result, so the tests read
// what is on display and not the data handed over.
QVariant Js(QN::StaffList& list, const QString& script) {
  return list.CallScript(L"eval", Telvar::DHTML::MakeScriptArgs(script));
}

class MainFrameStaffListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(UiTest::StartWithQtUi());
  }
  // The account file and the restore point are moved into the isolated user's folder before
  // Initialize, so the manager works with these paths from the start.
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    manager().SetAccountFilePath(user.root().File(L"connections.xml"));
    manager().SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
    manager().Initialize();
  }
  // The window goes first, while the manager it shows still has its connections; then the accounts
  // are logged out and dropped.
  void TearDown() override {
    frame.reset();
    manager().LogoutAll(true);
    manager().RemoveAllConnections();
  }
  QN::ConnectionManager& manager() { return app.GetConnectionManager(); }

  std::shared_ptr<QN::Connection> AddAccount(const std::wstring& guid, const std::wstring& name,
                                             const std::wstring& user = L"ann",
                                             const std::wstring& password = L"secret") {
    QN::AccountInfo account = TestSupport::TestAccount(server, name, user, password);
    // Automatic login is off, so an account goes online just when the test calls Login and the
    // order of the two logins stays fixed.
    account.SetAutoLogin(false);
    auto connection = QN::Connection::Create<TestSupport::ProbeConnection>(&manager(), guid, account);
    connection->SetRetryDelay(0);
    EXPECT_TRUE(manager().AddConnection(connection));
    return connection;
  }

  TestSupport::IsolatedUser user;
  TestSupport::SettingsGuard settingsGuard;
  TestSupport::HelpdeskTestServer server;
  QN::AppServices appServices;
  QN::CQuenloApp app{appServices};
  std::unique_ptr<MainFrame> frame;
};

TEST_F(MainFrameStaffListTest, TheCurrentAccountsStaffFillThePane) {
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    m.FindStaff(2)->password = "other";  // bob may log in too
  });
  // The staff list is the one real part, the others are placeholders. Its widget is fetched before
  // the parts are moved into the window, and the pointer holds as long as the window does.
  QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
  parts.staffList = QN::MakeStaffListPane();
  auto* list = dynamic_cast<QN::StaffList*>(parts.staffList->GetWindow());
  ASSERT_NE(list, nullptr);
  frame = std::make_unique<MainFrame>(app, std::move(parts));
  ASSERT_TRUE(frame->Create());

  auto ann = AddAccount(L"{00000000-0000-0000-0000-0000000000C1}", L"Ann's desk");
  ann->Login(QN::kStatusOnline);
  // The login runs in the background. The account has to be current before the pane can be
  // expected to show its staff.
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager().GetCurrentConnection() == ann; }, 10000));
  // The script joins the user's own name and the other staff as "own|other,other", here "Ann
  // Archer|Bob Baker". If the own cell is not there yet, the text begins with "undefined|" and the
  // wait simply goes on.
  const QString own = QStringLiteral(
      "(document.getElementById('myname') || {}).textContent + '|' + "
      "Array.from(document.querySelectorAll('.staffname')).map(n => n.textContent).join(',')");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Js(*list, own) == QStringLiteral("Ann Archer|Bob Baker"); },
                              10000))
      << Js(*list, own).toString().toStdString();

  // Another account becomes current: its own cell replaces the first one's.
  auto bob = AddAccount(L"{00000000-0000-0000-0000-0000000000C2}", L"Bob's desk", L"bob", L"other");
  bob->Login(QN::kStatusOnline);
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager().GetCurrentConnection() == bob; }, 10000));
  // The same two people with the places swapped. A list that kept the first account's rows would
  // show a name twice or in the wrong cell.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Js(*list, own) == QStringLiteral("Bob Baker|Ann Archer"); },
                              10000))
      << Js(*list, own).toString().toStdString();
}

}  // namespace

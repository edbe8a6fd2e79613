// The accounts page over a real connection manager and helpdesk test servers: a changed
// address of a logged-in account, and accounts exported and imported again.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "common/RegistryKey.h"
#include "common/ui/MsgBox.h"
#include "console/connection/AccountStore.h"
#include "console/shell/AccountDlg.h"
#include "console/shell/AccountListCtrl.h"
#include "console/shell/PropPageAccounts.h"
#include "platform/qt/QtUiServices.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::AccountDlg;
using QN::PropPageAccounts;
using namespace TestSupport;

const std::wstring kStore = L"Software\\Telvar\\TelvarDesktop\\MsgBox";

// ConnectionFixture supplies the manager, the first server and the event recorder. This class adds
// a second server, so that an account can move between two addresses and each server's own request
// log shows what reached it.
class AccountsServerTest : public ConnectionFixture {
 protected:
  // The application object has to exist before a widget is made, so EnsureApp runs first. The
  // message box store points at kStore under the current user.
  void SetUp() override {
    UiTest::EnsureApp();
    ConnectionFixture::SetUp();
    ASSERT_TRUE(second.Start());
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, kStore);
  }

  // A sheet with the accounts page over the manager.
  struct Sheet {
    // AddPage gets the address of the page, so both live in one object. As `page` is declared
    // before `sheet`, it is destroyed after it, and the sheet does not outlive a page it points
    // to.
    explicit Sheet(QN::ConnectionManager& manager)
        : page(std::make_unique<QN::ManagerAccountsBackend>(manager), 0) {
      sheet.AddPage(&page);
      sheet.Build();
    }
    PropPageAccounts page;
    Telvar::ListPropSheet sheet;
  };

  HelpdeskTestServer second;
  FakeUi ui;
};

TEST_F(AccountsServerTest, ANewAddressLogsOutWhereTheSessionLivesAndInAtTheNewServer) {
  auto connection = AddConnection(L"{5A000000-0000-0000-0000-000000000001}");
  LogIn(connection);
  const std::wstring oldSession = connection->GetLoginInfo().sessionId;
  ASSERT_FALSE(oldSession.empty());
  // The login made by LogIn is already counted here. Comparing with this number later shows
  // whether the edit caused another login at the old server.
  const size_t logins = server.Requests(HelpdeskRoute::kLogin).size();

  Sheet sheet(manager);
  ASSERT_EQ(sheet.page.list()->count(), 1);
  sheet.page.list()->setCurrentRow(0);
  const std::string secondUrl = second.Url();
  // The runner takes the place of the modal dialog. It fills the fields through Prepare, changes
  // only the address, accepts, and returns 1 for an accepted dialog or 2 for one that stayed open,
  // for example after a failed check.
  sheet.page.SetDialogRunner([&](AccountDlg& dialog, int mode) {
    dialog.Prepare(mode);
    dialog.ItemAs<QComboBox>(AccountDlg::kUrl)->setEditText(QString::fromStdString(secondUrl));
    dialog.accept();
    return dialog.result() == QDialog::Accepted ? 1 : 2;
  });
  bool asked = false;
  // This must be armed before OnEdit, which does not return until its question box is answered.
  UiTest::OnNextModal(
      [](QWidget* box) {
        qobject_cast<QAbstractButton*>(
            Platform::FindDialogItem(box, Telvar::MsgBoxDlg::kButton1))->click();  // OK
      },
      &asked);
  sheet.page.OnEdit();
  ASSERT_TRUE(asked) << "a logged-in account's new address asks first";
  ASSERT_TRUE(sheet.sheet.Apply());

  ASSERT_TRUE(server.WaitForRequests(HelpdeskRoute::kLogout, 1));
  ASSERT_TRUE(second.WaitForRequests(HelpdeskRoute::kLogin, 1));
  // The wait is for two login events because the first belongs to LogIn at the old server. Waiting
  // for one would succeed at once and prove nothing about the new session.
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 2, connection->GetGuid()));
  const auto logouts = server.Requests(HelpdeskRoute::kLogout);
  EXPECT_EQ(logouts[0].Field("sessionid"), Platform::WideToUtf8(oldSession));
  EXPECT_TRUE(second.Requests(HelpdeskRoute::kLogout).empty())
      << "the old session is not ended at the new server";
  for (const auto& request : second.Requests())
    EXPECT_NE(request.Field("sessionid"), Platform::WideToUtf8(oldSession))
        << "nothing of the old session reaches the new server: " << request.route;
  EXPECT_EQ(server.Requests(HelpdeskRoute::kLogin).size(), logins) << "no login at the old one";
  EXPECT_EQ(connection->GetAccount().GetUrl(), Platform::Utf8ToWide(secondUrl));
  EXPECT_TRUE(connection->IsLoggedIn());

  // Saved with the new address.
  QN::AccountMap saved;
  // The accounts are read back from the file on disk, so a change held only in the manager's
  // memory would fail here.
  ASSERT_TRUE(QN::AccountStore::Read(user.root().File(L"connections.xml"), saved));
  EXPECT_EQ(saved.at(connection->GetGuid()).GetUrl(), Platform::Utf8ToWide(secondUrl));
}

TEST_F(AccountsServerTest, AnAppliedEditKeepsTheStatusChosenWhileTheSheetWasOpen) {
  auto connection = AddConnection(L"{5A000000-0000-0000-0000-000000000001}");
  LogIn(connection);
  Sheet sheet(manager);
  // The sheet's copy still has the earlier status at this point. Writing that copy back whole
  // would undo the change, which is why both the live status and the saved last status are checked
  // after Apply.
  connection->ChangeStatus(3);  // away, from the main window, after the copies were taken
  sheet.page.list()->setCurrentRow(0);
  sheet.page.SetDialogRunner([](AccountDlg& dialog, int mode) {
    dialog.Prepare(mode);
    dialog.ItemAs<QLineEdit>(AccountDlg::kName)->setText(QStringLiteral("Renamed"));
    dialog.accept();
    return dialog.result() == QDialog::Accepted ? 1 : 2;
  });
  sheet.page.OnEdit();
  ASSERT_TRUE(sheet.sheet.Apply());
  EXPECT_EQ(connection->GetAccountName(), L"Renamed");
  EXPECT_EQ(connection->GetStatus(), 3);
  EXPECT_EQ(connection->GetAccount().GetLastStatus(), 3);
}

TEST_F(AccountsServerTest, ExportedAccountsImportAgainWithTheirPasswords) {
  auto first = AddConnection(L"{5A000000-0000-0000-0000-000000000001}", L"Desk one");
  QN::AccountInfo account = first->GetAccount();
  // The password mixes a letter outside ASCII, a space, a quote and the characters XML reserves,
  // so it comes back intact only if writing and reading agree on encoding and escaping.
  account.SetPassword(L"pä ss\"<&>");
  first->SetAccount(account);
  auto secondAccount = AddConnection(L"{5A000000-0000-0000-0000-000000000002}", L"Desk two");
  const std::wstring file = user.root().File(L"exported.xml");
  {
    // The block ends this sheet before the next one is made. The second sheet then starts from a
    // manager that has no accounts left.
    Sheet sheet(manager);
    ui.fileChooser.choices = {file};
    sheet.page.OnExport();
    ASSERT_EQ(ui.messageBox.shown.size(), 1u);
    EXPECT_EQ(ui.messageBox.shown[0].text,
              LangFormat(L"IDS_MSG_EXPORTACCOUNTSSUCCESS_TXT", int32_t{2}));
    // Both go, then come back from the file.
    sheet.page.OnDelete();
    sheet.page.OnDelete();
    ASSERT_TRUE(sheet.sheet.Apply());
  }
  EXPECT_EQ(manager.GetConnectionCount(), 0u);
  {
    Sheet sheet(manager);
    ui.fileChooser.choices = {file};
    sheet.page.OnImport();
    EXPECT_EQ(sheet.page.list()->count(), 2);
    ASSERT_TRUE(sheet.sheet.Apply());
  }
  const auto connections = manager.GetConnections();
  ASSERT_EQ(connections.size(), 2u);
  // Lookup by name keeps the checks independent of the order in which the manager returns its
  // connections.
  std::map<std::wstring, QN::AccountInfo> byName;
  for (const auto& c : connections) byName[c->GetAccountName()] = c->GetAccount();
  EXPECT_EQ(byName.at(L"Desk one").GetPassword(), L"pä ss\"<&>");
  EXPECT_EQ(byName.at(L"Desk two").GetPassword(), L"secret");
  EXPECT_EQ(byName.at(L"Desk two").GetUrl(), Platform::Utf8ToWide(server.Url()));
  EXPECT_EQ(byName.at(L"Desk two").GetUser(), L"ann");
}

}  // namespace

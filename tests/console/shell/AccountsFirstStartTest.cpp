// The first start: the set-up wizard's accounts page adds an account, and Finish writes the
// account file with the password encrypted.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <fstream>
#include <sstream>

#include "console/connection/AccountStore.h"
#include "console/shell/AccountDlg.h"
#include "console/shell/MainFrame.h"
#include "console/shell/PropPageAccounts.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/console/shell/NoSoftPhone.h"
#include "tests/support/WebViewTestProgram.h"
#include "common/ui/DHTMLDialog.h"

namespace {

// The real services, less what a test cannot or need not start.
class FirstStartServices : public QN::AppServices {
 public:
  bool LoadSettings(const std::wstring& path) override {
    const bool loaded = QN::AppServices::LoadSettings(path);
    TestSupport::DisableSoftPhone();
    return loaded;
  }
  bool LoadLanguagePack(const std::wstring&) override {
    return LangLoadPack(
        Platform::Utf8ToWide(TestSupport::SourceDir() + "/resources/lang/default.xml"));
  }
  bool InstallCrashHandler(const CrashHandler::Config&) override { return true; }
  bool OpenDataStore() override { return false; }
  bool StartWorkQueue(int) override { return true; }
  void StopWorkQueue() override {}
  // The default dictionary, so that start-up has nothing to report.
  bool ListDictionaries(const std::wstring&, std::vector<Telvar::SpellDictionary>& out) override {
    out = {{L"English (United States)", L"en_US", L"/dict"}};
    return true;
  }
  void ShowSplash() override {}
  int RunWizard(Telvar::Wizard& wizard) override {
    wizard.Build();
    // The accounts page comes after the language page.
    for (int step = 0; step < 2 && !wizard.findChild<QN::PropPageAccounts*>(); ++step) wizard.Next();
    auto* page = wizard.findChild<QN::PropPageAccounts*>();
    if (!page) return Telvar::Wizard::kCancel;
    pageFound = true;
    page->SetDialogRunner([](QN::AccountDlg& dialog, int mode) {
      dialog.Prepare(mode);
      dialog.ItemAs<QLineEdit>(QN::AccountDlg::kName)->setText(QStringLiteral("Support"));
      dialog.ItemAs<QComboBox>(QN::AccountDlg::kUrl)
          ->setEditText(QStringLiteral("desk.example.test/index.php"));
      dialog.ItemAs<QLineEdit>(QN::AccountDlg::kUser)->setText(QStringLiteral("ann"));
      dialog.ItemAs<QLineEdit>(QN::AccountDlg::kPassword)->setText(QStringLiteral("Sup3r secret"));
      dialog.ItemAs<QLineEdit>(QN::AccountDlg::kPassword2)->setText(QStringLiteral("Sup3r secret"));
      dialog.accept();
      return dialog.result() == QDialog::Accepted ? 1 : 2;
    });
    page->OnAdd();
    wizard.Finish();
    return wizard.result();
  }
  bool pageFound = false;
};

TEST(AccountsFirstStart, TheWizardsAccountIsSavedWithItsPasswordEncrypted) {
  TestSupport::IsolatedUser user;
  UiTest::EnsureApp();
  TestSupport::FakeUi ui;
  FirstStartServices services;
  {
    QN::CQuenloApp app(services);
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_TRUE(services.pageFound);
    const auto connections = app.GetConnectionManager().GetConnections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0]->GetAccount().GetUrl(), L"http://desk.example.test/");
    app.ExitInstance();
  }
  const std::wstring path = QN::AccountStore::DefaultPath();
  std::ifstream file(Platform::WideToUtf8(path), std::ios::binary);
  ASSERT_TRUE(file.good()) << "the account file is written";
  std::stringstream raw;
  raw << file.rdbuf();
  EXPECT_EQ(raw.str().find("Sup3r"), std::string::npos) << "never in the clear";
  EXPECT_NE(raw.str().find("ann"), std::string::npos);
  QN::AccountMap saved;
  ASSERT_TRUE(QN::AccountStore::Read(path, saved));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.begin()->second.GetPassword(), L"Sup3r secret");
  EXPECT_EQ(saved.begin()->second.GetName(), L"Support");
}

}  // namespace

namespace {

// Runs the options sheet without its modal loop: built, its queued work done, cancelled.
class SheetServices : public QN::AppServices {
 public:
  int RunOptionSheet(Telvar::ListPropSheet& sheet) override {
    sheet.Build();
    QCoreApplication::processEvents();
    return Platform::IDCANCEL;
  }
};

TEST(AccountsFirstStart, TheOptionsOpenTheAccountsPageWithItsAction) {
  TestSupport::IsolatedUser user;
  UiTest::EnsureApp();
  ASSERT_TRUE(LangLoadPack(
      Platform::Utf8ToWide(TestSupport::SourceDir() + "/resources/lang/default.xml")));
  TestSupport::FakeUi ui;
  SheetServices services;
  QN::CQuenloApp app(services);

  for (int slot = 0; slot < QN::kOptionPageCount; ++slot) {
    auto page = services.CreateOptionPage(slot, 0);
    // Every slot has its page, carrying the slot's key.
    ASSERT_NE(page, nullptr) << slot;
    EXPECT_EQ(page->templateId(), QN::kOptionPageKeys[slot]) << slot;
  }
  for (int step = 0; step < 3; ++step) {
    auto page = services.CreateWizardPage(step);
    EXPECT_EQ(dynamic_cast<QN::PropPageAccounts*>(page.get()) != nullptr,
              step == QN::kWizardAccountsStep)
        << step;
  }

  // Import at once: the file is asked for (and the choice cancelled).
  app.ShowOptions(QN::kOptionsAccounts, QN::PropPageAccounts::kActionImport);
  ASSERT_EQ(ui.fileChooser.asked.size(), 1u);
  EXPECT_FALSE(ui.fileChooser.asked[0].forSaving);
  // Export at once: with no account there is nothing to export, and the manager says so.
  app.ShowOptions(QN::kOptionsAccounts, QN::PropPageAccounts::kActionExport);
  EXPECT_EQ(ui.fileChooser.asked.size(), 1u);
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_MSG_EXPORTACCOUNTSNOACCOUNTS_TXT"));
}

}  // namespace

// The accounts page (with two accounts) and the account dialog fit their texts at the 9-point
// and the 11-point UI font, with the texts of the default language pack.
#include "common/ui/ListPropPage.h"
#include "common/ui/MsgBox.h"
#include "console/shell/AccountDlg.h"
#include "console/shell/PropPageAccounts.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/console/shell/AccountsTestSupport.h"
#include "tests/support/FitCheck.h"
#include "tests/support/TestEnv.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

// The options sheet on the accounts page, at the program's page size.
struct PageOwner {
  std::unique_ptr<QN::PropPageAccounts> page;
};
struct AccountsSheet : PageOwner, Telvar::ListPropSheet {};

std::unique_ptr<QWidget> Sheet() {
  auto backend = std::make_unique<TestSupport::RecordingAccounts>();
  backend->AddLive(L"{1}", TestSupport::MakeAccount(L"Support desk",
                                                    L"https://support.example.com/", L"ann"));
  backend->AddLive(L"{2}", TestSupport::MakeAccount(L"Sales helpdesk",
                                                    L"http://sales.example.org/desk/", L"bob"));
  auto sheet = std::make_unique<AccountsSheet>();
  sheet->page = std::make_unique<QN::PropPageAccounts>(std::move(backend), 0);
  sheet->SetTitle(LangString(L"IDS_PROPSHEET_TITLE"));
  sheet->AddPage(sheet->page.get());
  sheet->SetPageSize(203, 200);
  sheet->Build();
  return sheet;
}

std::unique_ptr<QWidget> Dialog(int mode) {
  auto dialog = std::make_unique<QN::AccountDlg>();
  QN::AccountInfo account = TestSupport::MakeAccount(L"Support desk",
                                                     L"https://support.example.com/", L"ann");
  account.SetTabHue(2);
  account.SetUseOverrideStatus(true);
  dialog->SetAccount(account);
  dialog->SetKnownAddresses({L"https://support.example.com/", L"http://sales.example.org/desk/"});
  dialog->Prepare(mode);
  return dialog;
}

}  // namespace

TELVAR_FIT_CHECK(AccountsPage, [] { return Sheet(); })
TELVAR_FIT_CHECK(AccountDialogAdd, [] { return Dialog(QN::AccountDlg::kAdd); })
TELVAR_FIT_CHECK(AccountDialogEdit, [] { return Dialog(QN::AccountDlg::kEdit); })

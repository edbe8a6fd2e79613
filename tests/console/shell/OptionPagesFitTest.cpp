// The General, Chat and Display option pages in the options sheet, the General page in the
// set-up wizard and the columns dialog fit their texts at the 9-point and the 11-point UI font,
// with the texts of the default language pack.
#include "common/AppSettings.h"
#include "common/ui/ListPropPage.h"
#include "common/ui/Wizard.h"
#include "console/shell/PropPageChat.h"
#include "console/shell/PropPageDisplay.h"
#include "console/shell/PropPageDisplayColumns.h"
#include "console/shell/PropPageGeneral.h"
#include "console/shell/QuenloApp.h"
#include "shared/LangManager.h"
#include "tests/support/FitCheck.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

// The sheet on one page, at the program's page size; the page outlives the sheet's window.
struct PageOwner {
  std::unique_ptr<Telvar::ListPropPage> page;
};
struct OneSheet : PageOwner, Telvar::ListPropSheet {};
struct OneWizard : PageOwner, Telvar::Wizard {};

std::unique_ptr<QWidget> Sheet(std::unique_ptr<Telvar::ListPropPage> page) {
  auto sheet = std::make_unique<OneSheet>();
  sheet->page = std::move(page);
  sheet->SetTitle(LangString(L"IDS_PROPSHEET_TITLE"));
  sheet->AddPage(sheet->page.get());
  sheet->SetPageSize(QN::CQuenloApp::kSheetWidth, QN::CQuenloApp::kSheetHeight);
  sheet->Build();
  return sheet;
}

std::unique_ptr<QWidget> WizardGeneral() {
  auto wizard = std::make_unique<OneWizard>();
  wizard->page = std::make_unique<QN::PropPageGeneral>(true);
  wizard->SetTitle(LangString(L"IDS_WIZARD_TITLE"));
  wizard->SetPageSize(QN::CQuenloApp::kWizardWidth, QN::CQuenloApp::kWizardHeight);
  wizard->AddPage(wizard->page.get(), QN::kWizardHeaders[2]);
  wizard->Build();
  return wizard;
}

// The columns dialog over flags of its own.
struct ColumnsDialog : QN::PropPageDisplayColumns {
  explicit ColumnsDialog(std::unique_ptr<Flags> flags)
      : PropPageDisplayColumns(flags.get()), owned(std::move(flags)) {}
  std::unique_ptr<Flags> owned;
};

std::unique_ptr<QWidget> Columns() {
  auto flags = std::make_unique<QN::PropPageDisplayColumns::Flags>(
      QN::SettingsDisplay::kDefaultColumns);
  return std::make_unique<ColumnsDialog>(std::move(flags));
}

}  // namespace

TELVAR_FIT_CHECK(GeneralPage, [] { return Sheet(std::make_unique<QN::PropPageGeneral>(false)); })
TELVAR_FIT_CHECK(GeneralWizardPage, [] { return WizardGeneral(); })
TELVAR_FIT_CHECK(ChatPage, [] { return Sheet(std::make_unique<QN::PropPageChat>()); })
TELVAR_FIT_CHECK(DisplayPage, [] { return Sheet(std::make_unique<QN::PropPageDisplay>()); })
TELVAR_FIT_CHECK(DisplayColumnsDialog, [] { return Columns(); })

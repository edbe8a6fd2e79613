/*
 * Lets the user pick one account and a threshold number, reading both from the misc settings and
 * writing them back on OK. The constructor builds and places the controls, then calls
 * OnInitDialog, which fills them and builds guids_ in step with the combo box, so that a list
 * index leads back to an account. Edits stay in the controls until OnOK stores them. Both the
 * reading and the writing hold the category lock.
 */
#include "console/shell/TraySettingsDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "common/AppSettings.h"
#include "common/ui/HelpLinkCtrl.h"
#include "console/shell/QuenloApp.h"
#include "platform/qt/ToolTips.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr unsigned kToolTrackAbsolute = 0xA0;
constexpr int kBalloonBottomCentre = 7, kBalloonInfo = 1;

}  // namespace

TraySettingsDlg::TraySettingsDlg(ConnectionManager& connections, QWidget* parent)
    : Telvar::Dialog(parent),
      connections_(connections),
      balloon_(std::make_unique<Telvar::ToolTipControl>()) {
  AddItem<QGroupBox>(kFrame);
  AddItem<QLabel>(kAccountLabel);
  accounts_ = AddItem<QComboBox>(kAccounts);
  AddItem<QLabel>(kThresholdLabel);
  threshold_ = AddItem<QLineEdit>(kThreshold);
  // The validator keeps the text to a number of up to five digits; the range of 10 to 10000 is
  // applied later by clamping, which leaves the user free to type through smaller values.
  threshold_->setValidator(new QIntValidator(0, 99999, threshold_));
  // The up-down control beside the box: two small arrows stepping the number.
  auto* spin = AddItem<QWidget>(kSpin);
  auto* up = new QToolButton(spin);
  auto* down = new QToolButton(spin);
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  connect(up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
  AddItem<QLabel>(kThresholdAfter);
  auto* help = AddItem<Telvar::HelpLinkCtrl>(kHelpLink);
  help->SetLinkText(L"<a>?</a>");
  help->SetCallback([this](int, int) { OnHelpLinkClick(); });
  auto* ok = AddItem<QPushButton>(1, Platform::ToQString(LangString(L"IDS_OK")));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &TraySettingsDlg::OnOK);

  // The template's 178 x 113 dialog units.
  resize(MapDialogRect(0, 0, 178, 113).size());
  PlaceItemDlu(kFrame, 7, 7, 164, 76);
  PlaceItemDlu(kAccountLabel, 14, 19, 150, 8);
  PlaceItemDlu(kAccounts, 14, 29, 150, 60);
  PlaceItemDlu(kThresholdLabel, 14, 47, 150, 8);
  PlaceItemDlu(kThreshold, 14, 58, 40, 14);
  PlaceItemDlu(kSpin, 54, 58, 10, 14);
  PlaceItemDlu(kThresholdAfter, 68, 61, 80, 8);
  PlaceItemDlu(kHelpLink, 152, 60, 12, 10);
  PlaceItemDlu(1, 121, 91, 50, 14);
  // Read after PlaceItemDlu has sized spin. An odd height gives the spare pixel to the lower
  // arrow: 21 splits into 10 and 11.
  const int half = spin->height() / 2;
  up->setGeometry(0, 0, spin->width(), half);
  down->setGeometry(0, half, spin->width(), spin->height() - half);
  OnInitDialog();
}

// Defined here, where ToolTipControl is complete: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
TraySettingsDlg::~TraySettingsDlg() = default;

bool TraySettingsDlg::OnInitDialog() {
  setWindowTitle(Platform::ToQString(CQuenloApp::kProductName));
  SetItemTextById(kFrame, L"IDS_TRAY_SETTINGS_DLG_FRAME1");
  SetItemTextById(kAccountLabel, L"IDS_TRAY_SETTINGS_DLG_LABEL1");
  SetItemTextById(kThresholdLabel, L"IDS_TRAY_SETTINGS_DLG_LABEL2");
  SetItemTextById(kThresholdAfter, L"IDS_TRAY_SETTINGS_DLG_LABEL3");
  if (auto* frame = ItemAs<QGroupBox>(kFrame))
    frame->setTitle(Platform::ToQString(LangString(L"IDS_TRAY_SETTINGS_DLG_FRAME1")));

  SettingsMisc& misc = *GetAppSettings().misc;
  std::wstring trayAccount;
  int32_t threshold = 0;
  {
    // Both values are copied out under the lock, which ends before the controls are filled.
    Telvar::SettingsCategoryLock lock(misc);
    trayAccount = misc.TRAYICONACCOUNT;
    threshold = misc.TRAYICONTHRESHOLD;
  }
  accounts_->clear();
  guids_.clear();
  for (const ConnectionPtr& connection : connections_.GetConnections()) {
    accounts_->addItem(Platform::ToQString(connection->GetAccountName()));
    guids_.push_back(connection->GetGuid());
    // With no match the combo box keeps the first account, which Qt makes current when it is added
    // to an empty box.
    if (connection->GetGuid() == trayAccount) accounts_->setCurrentIndex(accounts_->count() - 1);
  }
  // With one account or none there is nothing to choose; the index is then 0 or -1.
  if (accounts_->count() <= 1) {
    Item(kAccountLabel)->setEnabled(false);
    accounts_->setEnabled(false);
    accounts_->setCurrentIndex(accounts_->count() > 0 ? 0 : -1);
  }
  threshold_->setText(QString::number(std::clamp(threshold, kSpinMin, kSpinMax)));

  Telvar::AddToolTip(*balloon_, threshold_, kThreshold,
                     LangString(L"IDS_TRAY_SETTINGS_DLG_THRESHOLD_TT_TEXT"), kToolTrackAbsolute);
  return true;
}

void TraySettingsDlg::Step(int delta) {
  // Empty text converts to 0, so a step up from an empty box gives 1, raised to 10.
  const int value = std::clamp(threshold_->text().toInt() + delta, kSpinMin, kSpinMax);
  threshold_->setText(QString::number(value));
}

void TraySettingsDlg::OnHelpLinkClick() {
  Telvar::ShowBalloonAt(*balloon_, threshold_, kThreshold, kBalloonBottomCentre, kBalloonInfo,
                        LangString(L"IDS_TRAY_SETTINGS_DLG_THRESHOLD_TT_TITLE"));
}

void TraySettingsDlg::OnOK() {
  const int index = accounts_->currentIndex();
  const int32_t threshold = std::clamp(threshold_->text().toInt(), kSpinMin, kSpinMax);
  {
    SettingsMisc& misc = *GetAppSettings().misc;
    Telvar::SettingsCategoryLock lock(misc);
    // With no account the index is -1 and the stored account stays untouched.
    if (index >= 0 && index < static_cast<int>(guids_.size())) misc.TRAYICONACCOUNT = guids_[index];
    misc.TRAYICONTHRESHOLD = threshold;
  }
  accept();
}

}  // namespace QN

/*
 * Edits the alert settings: five rows with the same controls, plus a phone switch, a suppress
 * switch and the time an alert stays. OnInitDialog builds the controls and copies the stored
 * values into them under the settings lock; OnApply writes them back under the same lock. Sound
 * paths take a separate route: paths_ holds the full text, while the edits show only a shortened
 * form made by ShowPath. CanLeave checks the seconds, and user changes go through Changed to mark
 * the page modified.
 */
#include "console/shell/PropPageAlerts.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/AppSettings.h"
#include "common/ui/PageFilling.h"
#include "common/ui/ResourceFiles.h"
#include "console/shell/PopupAlertManager.h"
#include "platform/qt/DialogFonts.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// The order must match kRowKeys, since one row number indexes both tables and is added to the
// first control ids.
constexpr const wchar_t* kRowTexts[PropPageAlerts::kRows] = {
    L"IDS_ALERTS_VISITOR", L"IDS_ALERTS_CHAT", L"IDS_ALERTS_STAFF", L"IDS_ALERTS_MESSAGE",
    L"IDS_ALERTS_CUSTOM"};
// Passed to CompactPathToWindow when a path is shortened to fit its edit.
constexpr int kPathMargin = 5;

// The three settings of a row.
struct RowKeys {
  int32_t SettingsAlerts::*show;
  int32_t SettingsAlerts::*sound;
  std::wstring SettingsAlerts::*path;
};
constexpr RowKeys kRowKeys[PropPageAlerts::kRows] = {
    {&SettingsAlerts::VISITORALERTS, &SettingsAlerts::VISITORALERTSOUND,
     &SettingsAlerts::VISITORALERTSPATH},
    {&SettingsAlerts::CHATALERTS, &SettingsAlerts::CHATALERTSOUND,
     &SettingsAlerts::CHATALERTSPATH},
    {&SettingsAlerts::STAFFALERTS, &SettingsAlerts::STAFFALERTSOUND,
     &SettingsAlerts::STAFFALERTSPATH},
    {&SettingsAlerts::MESSAGEALERTS, &SettingsAlerts::MESSAGEALERTSOUND,
     &SettingsAlerts::MESSAGEALERTSPATH},
    {&SettingsAlerts::CUSTOMALERTS, &SettingsAlerts::CUSTOMALERTSOUND,
     &SettingsAlerts::CUSTOMALERTSPATH},
};

}  // namespace

// Empty arguments are replaced here, so later code can use sounds_ and beep_ without checking
// them.
PropPageAlerts::PropPageAlerts(std::unique_ptr<IAlertSoundPlayer> sounds,
                               std::function<void()> beep)
    : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_ALERTS")),
      sounds_(sounds ? std::move(sounds) : MakeAlertSoundPlayer()),
      beep_(beep ? std::move(beep) : std::function<void()>([] { QApplication::beep(); })) {}

// Defined here because the header only forward-declares IAlertSoundPlayer, and unique_ptr needs
// the complete type to delete it.
PropPageAlerts::~PropPageAlerts() = default;

void PropPageAlerts::OnInitDialog() {
  const Telvar::DialogUnits du = Units();
  auto* alerts = AddItem<QGroupBox>(kGroupAlerts);
  auto* grid = new QGridLayout(alerts);
  grid->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  grid->setHorizontalSpacing(du.X(3));
  grid->setVerticalSpacing(du.Y(2));
  const QIcon testIcon = Telvar::ResourceIcon(Telvar::IDI_SOUNDTEST);
  for (int row = 0; row < kRows; ++row) {
    auto* show = new QCheckBox(alerts);
    // Each control id is a base plus the row: row 2 has show 1002, sound 1008, path 1013, browse
    // 1018 and test 1023. The id blocks are exactly five wide, so a sixth row's show box would get
    // 1005, which is already kPhone.
    Platform::SetControlId(show, kFirstShow + row);
    auto* sound = new QCheckBox(alerts);
    Platform::SetControlId(sound, kFirstSound + row);
    sound->setToolTip(Platform::ToQString(LangString(L"IDS_ALERTS_PLAYSOUND")));
    auto* path = new QLineEdit(alerts);
    Platform::SetControlId(path, kFirstPath + row);
    path->setReadOnly(true);
    path->setMinimumWidth(du.X(40));
    auto* browse = new QPushButton(QStringLiteral("..."), alerts);
    Platform::SetControlId(browse, kFirstBrowse + row);
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) +
                          du.X(8));
    auto* test = new QPushButton(alerts);
    Platform::SetControlId(test, kFirstTest + row);
    test->setIcon(testIcon);
    test->setIconSize(QSize(16, 16));
    test->setToolTip(Platform::ToQString(LangString(L"IDS_ALERTS_TESTSOUND")));
    grid->addWidget(show, row, 0);
    grid->addWidget(sound, row, 1);
    grid->addWidget(path, row, 2);
    grid->addWidget(browse, row, 3);
    grid->addWidget(test, row, 4);
    SetItemTextById(kFirstShow + row, kRowTexts[row]);
    // The clicked signal fires for the user's clicks but not for setChecked, so loading the
    // settings below does not mark the page modified.
    connect(show, &QCheckBox::clicked, this, &PropPageAlerts::Changed);
    connect(sound, &QCheckBox::clicked, this, &PropPageAlerts::Changed);
    // The row is captured by value, as the loop variable is gone by the time the button is
    // pressed.
    connect(browse, &QPushButton::clicked, this, [this, row] { OnBrowse(row); });
    connect(test, &QPushButton::clicked, this, [this, row] { OnTest(row); });
  }
  auto* phone = new QCheckBox(alerts);
  Platform::SetControlId(phone, kPhone);
  // The phone switch sits below the last row and spans all five columns; it has no sound or path
  // of its own.
  grid->addWidget(phone, kRows, 0, 1, 5);
  // Only the path column stretches, so extra page width goes to the paths.
  grid->setColumnStretch(2, 1);
  SetItemTextById(kPhone, L"IDS_ALERTS_PHONE");
  connect(phone, &QCheckBox::clicked, this, &PropPageAlerts::Changed);

  auto* other = AddItem<QGroupBox>(kGroupOther);
  auto* suppress = new QCheckBox(other);
  Platform::SetControlId(suppress, kSuppress);
  auto* before = new QLabel(other);
  Platform::SetControlId(before, kLabelBefore);
  timeToLive_ = new QSpinBox(other);
  Platform::SetControlId(timeToLive_, kTimeToLive);
  auto* after = new QLabel(other);
  Platform::SetControlId(after, kLabelAfter);
  auto* otherLayout = new QVBoxLayout(other);
  otherLayout->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  otherLayout->setSpacing(du.Y(3));
  otherLayout->addWidget(suppress);
  auto* ttlRow = new QHBoxLayout;
  ttlRow->setSpacing(du.X(3));
  ttlRow->addWidget(before);
  ttlRow->addWidget(timeToLive_);
  ttlRow->addWidget(after);
  ttlRow->addStretch(1);
  otherLayout->addLayout(ttlRow);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  outer->setSpacing(du.Y(4));
  outer->addWidget(alerts);
  outer->addWidget(other);
  outer->addStretch(1);

  SetItemTextById(kGroupAlerts, L"IDS_ALERTS_FRAME1");
  SetItemTextById(kGroupOther, L"IDS_ALERTS_FRAME2");
  SetItemTextById(kSuppress, L"IDS_ALERTS_SUPPRESS");
  SetItemTextById(kLabelBefore, L"IDS_ALERTS_LABEL1");
  SetItemTextById(kLabelAfter, L"IDS_ALERTS_LABEL2");
  connect(suppress, &QCheckBox::clicked, this, &PropPageAlerts::Changed);

  const Telvar::PageFilling filling(*this);
  // The range has to be set before the value: a QSpinBox starts with 0 to 99 and would cut a
  // stored 300 down to 99. It is wider than the accepted 5 to 600, so an unsuitable number stays
  // visible until CanLeave reports it.
  timeToLive_->setRange(1, 65535);
  {
    // The block limits how long the settings lock is held. Everything needed is copied into the
    // controls and paths_, so the paths can be shortened afterwards without the lock.
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.alerts.get());
    const SettingsAlerts& values = *settings.alerts;
    for (int row = 0; row < kRows; ++row) {
      const RowKeys& keys = kRowKeys[row];
      ItemAs<QCheckBox>(kFirstShow + row)->setChecked(values.*keys.show != 0);
      ItemAs<QCheckBox>(kFirstSound + row)->setChecked(values.*keys.sound != 0);
      paths_[static_cast<size_t>(row)] = values.*keys.path;
    }
    phone->setChecked(values.PHONEALERTS != 0);
    suppress->setChecked(values.SUPPRESSALERTS != 0);
    timeToLive_->setValue(values.ALERTTIMETOLIVE);
  }
  for (int row = 0; row < kRows; ++row) ShowPath(row);
  // Connected only after setValue, since textChanged also fires for changes made by code and would
  // mark a freshly opened page as modified.
  connect(timeToLive_, &QSpinBox::textChanged, this, &PropPageAlerts::Changed);
  initialised_ = true;
}

void PropPageAlerts::resizeEvent(QResizeEvent* event) {
  ListPropPage::resizeEvent(event);
  // The shortened paths follow the edits' widths.
  if (initialised_)
    for (int row = 0; row < kRows; ++row) ShowPath(row);
}

// Shortens a copy, so paths_ keeps the full text for storing, testing and later resizes. The
// tooltip gives the full path, and the cursor goes to the start so that the beginning is in view.
void PropPageAlerts::ShowPath(int row) {
  auto* edit = ItemAs<QLineEdit>(kFirstPath + row);
  if (!edit) return;
  const std::wstring& full = paths_[static_cast<size_t>(row)];
  std::wstring shown = full;
  CompactPathToWindow(edit, shown, true, kPathMargin);
  edit->setText(Platform::ToQString(shown));
  edit->setCursorPosition(0);
  edit->setToolTip(Platform::ToQString(full));
}

void PropPageAlerts::Changed() { SetModified(true); }

void PropPageAlerts::OnBrowse(int row) {
  if (row < 0 || row >= kRows) return;
  Platform::IFileChooserUi* chooser = Platform::Ui().fileChooser;
  if (!chooser) return;
  // The chooser works on a copy that starts with the current path. Cancelling or returning an
  // empty path leaves the row and the modified flag as they were.
  std::wstring path = paths_[static_cast<size_t>(row)];
  const std::wstring filter = LangString(L"IDS_ALERTS_OFN_FILTER") + L"|*.wav||";
  if (!chooser->ChooseFile(Id(), false, LangString(L"IDS_ALERTS_OFN_TITLE"), filter, L"wav",
                           path) ||
      path.empty())
    return;
  paths_[static_cast<size_t>(row)] = path;
  ShowPath(row);
  Changed();
}

// Plays the path now on the page, even if it has not been applied and whether or not the row's
// sound box is checked.
void PropPageAlerts::OnTest(int row) {
  if (row < 0 || row >= kRows) return;
  // The beep may come after the page has gone.
  QPointer<PropPageAlerts> self(this);
  sounds_->TryPlay(paths_[static_cast<size_t>(row)], [self] {
    if (self) self->beep_();
  });
}

// A page that was never built has no spin box and lets the user go.
bool PropPageAlerts::CanLeave() {
  if (!timeToLive_) return true;
  // Typed text may not have been turned into a value yet; interpretText does that, so the check
  // sees what the user typed. Both limits are included: 5 and 600 pass, 4 and 601 do not.
  timeToLive_->interpretText();
  const int seconds = timeToLive_->value();
  if (seconds >= kMinTimeToLive && seconds <= kMaxTimeToLive) return true;
  Platform::ShowMessageBox(Id(), LangString(L"IDS_ALERTS_BADTTL"),
                           LangString(L"IDS_MSG_ALERT_CAP"), Platform::MB_ICONINFORMATION);
  // On refusal the number is focused and selected, ready to be typed over.
  timeToLive_->setFocus();
  timeToLive_->selectAll();
  return false;
}

// A page that was never initialised has no controls to read, so it reports success and leaves the
// settings untouched.
bool PropPageAlerts::OnApply() {
  if (!initialised_) return true;
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.alerts.get());
  SettingsAlerts& values = *settings.alerts;
  // Mirrors the loading loop through the same kRowKeys table. Checkboxes become 1 or 0, and the
  // path comes from paths_ because the edit may hold a shortened one that would not name the file.
  for (int row = 0; row < kRows; ++row) {
    const RowKeys& keys = kRowKeys[row];
    values.*keys.show = ItemAs<QCheckBox>(kFirstShow + row)->isChecked() ? 1 : 0;
    values.*keys.sound = ItemAs<QCheckBox>(kFirstSound + row)->isChecked() ? 1 : 0;
    values.*keys.path = paths_[static_cast<size_t>(row)];
  }
  values.PHONEALERTS = ItemAs<QCheckBox>(kPhone)->isChecked() ? 1 : 0;
  values.SUPPRESSALERTS = ItemAs<QCheckBox>(kSuppress)->isChecked() ? 1 : 0;
  values.ALERTTIMETOLIVE = timeToLive_->value();
  return true;
}

}  // namespace QN

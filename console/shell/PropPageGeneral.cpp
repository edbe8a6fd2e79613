/*
 * Edits how the program starts and how often it refreshes its data, both as an options page and as
 * a page of the set-up wizard. OnInitDialog builds the controls, fills them under the category's
 * lock and connects them; edits then go through Changed, which marks the page modified. OnApply
 * stores the values if the page was shown, and in either case brings the autostart entry into line
 * with the stored flag. Message boxes are shown with the lock released, because other threads read
 * the same settings.
 */
#include "console/shell/PropPageGeneral.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "common/AppSettings.h"
#include "common/ui/MsgBox.h"
#include "console/shell/Autostart.h"
#include "shared/LangManager.h"

namespace QN {

// The wizard flag only hides the group that resets remembered answers; loading and applying are
// the same in both uses.
PropPageGeneral::PropPageGeneral(bool wizard)
    : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_GENERAL")), wizard_(wizard) {}

void PropPageGeneral::OnInitDialog() {
  const Telvar::DialogUnits du = Units();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  outer->setSpacing(du.Y(7));
  const auto group = [&](int id) {
    auto* box = AddItem<QGroupBox>(id);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(du.X(7), du.Y(4), du.X(7), du.Y(6));
    inner->setSpacing(du.Y(4));
    outer->addWidget(box);
    return std::pair{box, inner};
  };

  auto [start, startLayout] = group(kFrameStart);
  autostart_ = new QCheckBox(start);
  Platform::SetControlId(autostart_, kAutostart);
  autoUpdate_ = new QCheckBox(start);
  Platform::SetControlId(autoUpdate_, kAutoUpdate);
  startLayout->addWidget(autostart_);
  startLayout->addWidget(autoUpdate_);

  auto [refresh, refreshLayout] = group(kFrameRefresh);
  streaming_ = new QRadioButton(refresh);
  Platform::SetControlId(streaming_, kUseStreaming);
  // Streamed updates are not offered: each start polls, whatever was stored.
  streaming_->setEnabled(false);
  // Both radio buttons have the same parent, so Qt keeps them exclusive without a button group:
  // choosing this one clears a stored streaming choice.
  interval_ = new QRadioButton(refresh);
  Platform::SetControlId(interval_, kUseInterval);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(du.X(12), 0, 0, 0);
  auto* label1 = new QLabel(refresh);
  Platform::SetControlId(label1, kRefreshLabel1);
  seconds_ = new QSpinBox(refresh);
  Platform::SetControlId(seconds_, kRefreshSeconds);
  seconds_->setRange(kRefreshMin, kRefreshMax);
  auto* label2 = new QLabel(refresh);
  Platform::SetControlId(label2, kRefreshLabel2);
  row->addWidget(label1);
  row->addWidget(seconds_);
  row->addWidget(label2);
  row->addStretch(1);
  refreshLayout->addWidget(streaming_);
  refreshLayout->addWidget(interval_);
  refreshLayout->addLayout(row);

  auto [prompts, promptsLayout] = group(kFramePrompts);
  auto* promptsLabel = new QLabel(prompts);
  Platform::SetControlId(promptsLabel, kPromptsLabel);
  promptsLabel->setWordWrap(true);
  auto* reset = new QPushButton(prompts);
  Platform::SetControlId(reset, kResetPrompts);
  auto* resetRow = new QHBoxLayout;
  resetRow->addWidget(promptsLabel, 1);
  resetRow->addWidget(reset, 0, Qt::AlignTop);
  promptsLayout->addLayout(resetRow);
  // The stretch keeps the groups at the top, also when the last one is hidden.
  outer->addStretch(1);
  // The wizard runs before any question could have been remembered.
  if (wizard_) prompts->hide();

  SetItemTextById(kFrameStart, L"IDS_GENERAL_FRAME1");
  SetItemTextById(kAutostart, L"IDS_GENERAL_AUTOSTART");
  SetItemTextById(kAutoUpdate, L"IDS_GENERAL_AUTOUPDATE");
  SetItemTextById(kFrameRefresh, L"IDS_GENERAL_FRAME2");
  SetItemTextById(kUseStreaming, L"IDS_GENERAL_USESTREAMING");
  SetItemTextById(kUseInterval, L"IDS_GENERAL_USEINTERVAL");
  SetItemTextById(kRefreshLabel1, L"IDS_GENERAL_REFRESH1");
  SetItemTextById(kRefreshLabel2, L"IDS_GENERAL_REFRESH2");
  SetItemTextById(kFramePrompts, L"IDS_GENERAL_FRAME3");
  SetItemTextById(kPromptsLabel, L"IDS_GENERAL_LABEL3");
  SetItemTextById(kResetPrompts, L"IDS_GENERAL_RESETPROMPTS");

  {
    // The connections read the refresh keys on their own threads.
    SettingsGeneral& general = *GetAppSettings().general;
    Telvar::SettingsCategoryLock lock(general);
    autostart_->setChecked(general.AUTOLOADQN != 0);
    autoUpdate_->setChecked(general.AUTOUPDATECHECK != 0);
    streaming_->setChecked(general.STREAMINGUPDATE != 0);
    // Exactly one of the two buttons is checked, whatever the stored number is: 0 gives the
    // interval, anything else streaming.
    interval_->setChecked(general.STREAMINGUPDATE == 0);
    // Brings a stored interval into the range of the field: 0 is shown as 1 and 500 as 100. The
    // corrected number reaches the settings only on Apply.
    seconds_->setValue(std::clamp<int>(general.REFRESHDATAINTERVAL, kRefreshMin, kRefreshMax));
  }
  // Loading emits no clicked signal, so the interval's controls get their first state here.
  UpdateRefreshControls();

  connect(autostart_, &QCheckBox::clicked, this, &PropPageGeneral::Changed);
  connect(autoUpdate_, &QCheckBox::clicked, this, &PropPageGeneral::Changed);
  connect(seconds_, &QSpinBox::valueChanged, this, &PropPageGeneral::Changed);
  // A click on either button can change which one is checked, so both handlers refresh the
  // interval's controls.
  for (QRadioButton* radio : {streaming_, interval_})
    connect(radio, &QRadioButton::clicked, this, [this] {
      Changed();
      UpdateRefreshControls();
    });
  connect(reset, &QPushButton::clicked, this, &PropPageGeneral::OnResetPrompts);
  initialised_ = true;
}

// Until OnInitDialog has finished, changes come from loading and not from the user, so they are
// dropped.
void PropPageGeneral::Changed() {
  if (initialised_) SetModified(true);
}

// The seconds field and its two labels are usable only while the interval button is checked. They
// are looked up by id because the labels are not kept in members.
void PropPageGeneral::UpdateRefreshControls() {
  const bool on = interval_->isChecked();
  for (int id : {kRefreshLabel1, kRefreshLabel2, kRefreshSeconds}) Item(id)->setEnabled(on);
}

// Takes effect at once and does not wait for Apply, so there is nothing to mark as modified.
void PropPageGeneral::OnResetPrompts() {
  Telvar::MsgBox::ResetRemembered();
  LangMessageBox(Id(), L"IDS_GENERAL_PROMPTSHAVEBEENRESET", L"IDS_MSG_INFO_CAP",
                 Platform::MB_ICONINFORMATION);
}

bool PropPageGeneral::OnApply() {
  SettingsGeneral& general = *GetAppSettings().general;
  // A page never shown (the wizard applies every page) keeps the stored values; the autostart
  // entry still follows them.
  if (initialised_) {
    // The stored value is needed to tell whether the user is switching the check off just now.
    // With a stored 1 and the box cleared the question appears; with a stored 0 it does not.
    int32_t updateCheck;
    {
      Telvar::SettingsCategoryLock lock(general);
      updateCheck = general.AUTOUPDATECHECK;
    }
    // Asked with no lock held: the connections' threads go on meanwhile.
    if (updateCheck == 1 && !autoUpdate_->isChecked() &&
        LangMessageBox(Id(), L"IDS_GENERAL_AUTOUPDATE_RECOMMENDED", L"IDS_MSG_QUESTION_CAP",
                       Platform::MB_YESNO | Platform::MB_ICONQUESTION) == Platform::IDNO)
      autoUpdate_->setChecked(true);
    // A new lock after the question. If the answer was No, the box has been ticked again above,
    // and the line for the update check therefore stores 1.
    Telvar::SettingsCategoryLock lock(general);
    general.AUTOLOADQN = autostart_->isChecked() ? 1 : 0;
    general.AUTOUPDATECHECK = autoUpdate_->isChecked() ? 1 : 0;
    general.STREAMINGUPDATE = streaming_->isChecked() ? 1 : 0;
    general.REFRESHDATAINTERVAL = seconds_->value();
  }
  // Read back from the settings and not from the check box, which does not exist if the page was
  // never shown.
  bool autostart;
  {
    Telvar::SettingsCategoryLock lock(general);
    autostart = general.AUTOLOADQN != 0;
  }
  // Done on each Apply, even when the flag has not changed, and with the lock already released.
  SetAutostart(autostart, programPath_.empty() ? RunningProgramPath() : programPath_);
  return true;
}

}  // namespace QN

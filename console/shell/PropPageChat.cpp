/*
 * Builds the settings page for chat behaviour in code, fills it from the stored chat category and
 * writes it back on Apply. OnInitDialog creates the controls, gives them their texts, loads the
 * values and only then connects the signals, so loading does not mark the page modified.
 * UpdateEnabled ties two number fields to their check boxes. CanLeave holds the user on the page
 * while a number is out of range, and OnApply stores the state under the category's lock. Both
 * work only once initialised_ is set, since the control pointers are null before that.
 */
#include "console/shell/PropPageChat.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/AppSettings.h"
#include "common/ui/NumberEdit.h"
#include "common/ui/PageFilling.h"
#include "shared/LangManager.h"

namespace QN {

// Only the template id and the title are set here; the controls wait for OnInitDialog, so a page
// the user never opens costs no widgets.
PropPageChat::PropPageChat() : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_CHAT")) {}

void PropPageChat::OnInitDialog() {
  const Telvar::PageFilling filling(*this);
  const Telvar::DialogUnits du = Units();
  auto* frame = AddItem<QGroupBox>(kFrame);
  // The three helpers make a control inside the frame and give it its id. The id has to be set
  // before the SetItemTextById calls below, which find the controls by it.
  const auto check = [&](int id) {
    auto* box = new QCheckBox(frame);
    Platform::SetControlId(box, id);
    return box;
  };
  const auto number = [&](int id, int lower, int upper) {
    auto* edit = new Telvar::NumberEdit(frame);
    Platform::SetControlId(edit, id);
    edit->SetRange(lower, upper);
    return edit;
  };
  const auto label = [&](int id) {
    auto* text = new QLabel(frame);
    Platform::SetControlId(text, id);
    return text;
  };
  promptEmail_ = check(kPromptEmail);
  timeStamps_ = check(kTimeStamps);
  markBusy_ = check(kMarkBusy);
  busyVisitors_ = number(kBusyVisitors, kBusyMin, kBusyMax);
  markBusyPhone_ = check(kMarkBusyPhone);
  markAway_ = check(kMarkAway);
  awayMinutes_ = number(kAwayMinutes, kAwayMin, kAwayMax);
  pollSeconds_ = number(kPollSeconds, kPollMin, kPollMax);

  // Each number follows its sentence on an indented line of its own.
  const auto numberRow = [&](QWidget* before, QWidget* edit, QWidget* after, int indent) {
    // The row has no parent yet; addLayout on the frame's layout takes ownership of it.
    auto* row = new QHBoxLayout;
    // The busy and away rows pass an indent of 12 dialog units and no leading label; the poll row
    // passes 0 and has a label on both sides of its number.
    row->setContentsMargins(du.X(indent), 0, 0, 0);
    if (before) row->addWidget(before);
    row->addWidget(edit);
    row->addWidget(after);
    // The stretch takes the spare width, so the number and its label stay together at the left.
    row->addStretch(1);
    return row;
  };
  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(du.X(7), du.Y(4), du.X(7), du.Y(6));
  inner->setSpacing(du.Y(4));
  inner->addWidget(promptEmail_);
  inner->addWidget(timeStamps_);
  inner->addSpacing(du.Y(3));
  inner->addWidget(markBusy_);
  inner->addLayout(numberRow(nullptr, busyVisitors_, label(kBusyLabel), 12));
  inner->addWidget(markBusyPhone_);
  inner->addSpacing(du.Y(3));
  inner->addWidget(markAway_);
  inner->addLayout(numberRow(nullptr, awayMinutes_, label(kAwayLabel), 12));
  inner->addSpacing(du.Y(3));
  inner->addLayout(numberRow(label(kPollLabel1), pollSeconds_, label(kPollLabel2), 0));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  outer->addWidget(frame);
  outer->addStretch(1);

  SetItemTextById(kFrame, L"IDS_CHAT_FRAME1");
  SetItemTextById(kPromptEmail, L"IDS_CHAT_PROMPTEMAIL");
  SetItemTextById(kTimeStamps, L"IDS_CHAT_TIMESTAMPS");
  SetItemTextById(kMarkBusy, L"IDS_CHAT_MARKBUSY1");
  SetItemTextById(kBusyLabel, L"IDS_CHAT_MARKBUSY2");
  SetItemTextById(kMarkBusyPhone, L"IDS_CHAT_MARKBUSYPHONE");
  SetItemTextById(kMarkAway, L"IDS_CHAT_MARKAWAY1");
  SetItemTextById(kAwayLabel, L"IDS_CHAT_MARKAWAY2");
  SetItemTextById(kPollLabel1, L"IDS_CHAT_POLL1");
  SetItemTextById(kPollLabel2, L"IDS_CHAT_POLL2");

  {
    // The lock spans all the reads, so the page shows one consistent state of the category. It
    // ends with this block, before any signal is connected.
    SettingsChat& chat = *GetAppSettings().chat;
    Telvar::SettingsCategoryLock lock(chat);
    busyVisitors_->setValue(chat.MARKBUSYVISITORS);
    awayMinutes_->setValue(chat.MARKAWAYMINUTES);
    // A stored flag counts as set when it is not 0; OnApply writes back just 0 or 1.
    markBusy_->setChecked(chat.MARKBUSYENABLED != 0);
    markBusyPhone_->setChecked(chat.MARKBUSYPHONE != 0);
    markAway_->setChecked(chat.MARKAWAYENABLED != 0);
    pollSeconds_->setValue(chat.POLLINTERVALSECONDS);
    promptEmail_->setChecked(chat.PROMPTTOEMAIL != 0);
    timeStamps_->setChecked(chat.TIMESTAMPS != 0);
  }
  // setChecked does not emit clicked, so the fields' first enabled state has to be set by hand.
  UpdateEnabled();

  const auto changed = [this] { SetModified(true); };
  for (QCheckBox* box : {promptEmail_, timeStamps_, markBusyPhone_})
    connect(box, &QCheckBox::clicked, this, changed);
  for (QCheckBox* box : {markBusy_, markAway_})
    connect(box, &QCheckBox::clicked, this, [this] {
      SetModified(true);
      UpdateEnabled();
    });
  // valueChanged also fires when code sets a value. Connected before the setValue calls above, it
  // would mark the page modified as soon as it opened.
  for (Telvar::NumberEdit* edit : {busyVisitors_, awayMinutes_, pollSeconds_})
    connect(edit, &QSpinBox::valueChanged, this, changed);
  // Set last: from here on CanLeave and OnApply may use the control pointers.
  initialised_ = true;
}

void PropPageChat::UpdateEnabled() {
  busyVisitors_->setEnabled(markBusy_->isChecked());
  awayMinutes_->setEnabled(markAway_->isChecked());
}

bool PropPageChat::CanLeave() {
  if (!initialised_) return true;
  struct Check {
    Telvar::NumberEdit* edit;
    const wchar_t* message;
  };
  // The order of this list decides which message comes first: with both the visitor count and the
  // poll interval out of range, only the visitor count is reported, and the poll interval's turn
  // comes on the next attempt.
  for (const Check& c : {Check{busyVisitors_, L"IDS_CHAT_INVALID_AUTOBUSY"},
                         Check{awayMinutes_, L"IDS_CHAT_INVALID_AUTOAWAY"},
                         Check{pollSeconds_, L"IDS_CHAT_INVALID_POLL"}}) {
    if (c.edit->InRange()) continue;
    LangMessageBox(Id(), c.message, L"IDS_MSG_ALERT_CAP", Platform::MB_ICONINFORMATION);
    c.edit->FocusAndSelect();
    return false;
  }
  return true;
}

bool PropPageChat::OnApply() {
  if (!initialised_) return true;  // never shown: nothing was edited
  SettingsChat& chat = *GetAppSettings().chat;
  Telvar::SettingsCategoryLock lock(chat);
  chat.PROMPTTOEMAIL = promptEmail_->isChecked() ? 1 : 0;
  chat.TIMESTAMPS = timeStamps_->isChecked() ? 1 : 0;
  chat.MARKBUSYENABLED = markBusy_->isChecked() ? 1 : 0;
  chat.MARKBUSYPHONE = markBusyPhone_->isChecked() ? 1 : 0;
  chat.MARKAWAYENABLED = markAway_->isChecked() ? 1 : 0;
  // Checked when the page was left; a value that got past that still lands in its range.
  chat.MARKBUSYVISITORS = busyVisitors_->ClampedValue();
  chat.MARKAWAYMINUTES = awayMinutes_->ClampedValue();
  chat.POLLINTERVALSECONDS = pollSeconds_->ClampedValue();
  return true;
}

}  // namespace QN

/*
 * Edits the phone's logging settings and opens the log file. Create fills the controls, Store
 * reads them back, and edits reach the owning page through Changed unless initialising_ is set.
 * The log level is checked while it is typed: the spin box lets any text stand, and OnLevelText
 * complains about text that is not a valid level. Viewing the log works from the stored settings,
 * not from the controls.
 */
#include "console/voip/options/PropPageVoIPLogging.h"

#include <QCheckBox>
#include <algorithm>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/AppSettings.h"
#include "common/SystemHelpers.h"
#include "console/voip/options/PropPageVoIP.h"
#include "platform/core/Files.h"
#include "platform/core/OpenTargets.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// The level a text names, or 0 when it is not a whole number within the range.
int LevelOf(const QString& text) {
  // Zero stands for "no level", which works only while kLevelMin is above 0. Text such as "abc" or
  // "3x" fails the conversion and also gives 0.
  bool ok = false;
  const int level = text.trimmed().toInt(&ok);
  return ok && level >= PropPageVoIPLogging::kLevelMin && level <= PropPageVoIPLogging::kLevelMax
             ? level
             : 0;
}

}  // namespace

// Returning Invalid would make the edit refuse the key, so textEdited would not fire and
// OnLevelText could not show its message.
QValidator::State LogLevelSpinBox::validate(QString& input, int&) const {
  // Anything may be typed; only a level within the range moves the value.
  return LevelOf(input) ? QValidator::Acceptable : QValidator::Intermediate;
}

PropPageVoIPLogging::PropPageVoIPLogging(PropPageVoIP& page) : page_(page) {
  setWindowFlags(Qt::Widget);
}

void PropPageVoIPLogging::Create(QWidget* parent, const SettingsVoIP& settings) {
  setParent(parent);
  setWindowFlags(Qt::Widget);
  created_ = true;
  initialising_ = true;

  auto* frame = AddItem<QGroupBox>(kFrame);
  auto* enable = AddItem<QCheckBox>(kEnable);
  auto* fileGroup = AddItem<QGroupBox>(kFileGroup);
  auto* file = AddItem<QLineEdit>(kFile);
  auto* browse = AddItem<QPushButton>(kBrowse);
  auto* levelLabel = AddItem<QLabel>(kLevelLabel);
  auto* level = AddItem<LogLevelSpinBox>(kLevel);
  auto* messages = AddItem<QCheckBox>(kMessages);
  auto* view = AddItem<QPushButton>(kView);
  // A shortcut letter in the label's text moves the focus to the spin box.
  levelLabel->setBuddy(level);

  SetItemTextById(kFrame, L"IDS_VOIP_LOG_FRAME1");
  SetItemTextById(kEnable, L"IDS_VOIP_LOG_ENABLELOGGING");
  SetItemTextById(kFileGroup, L"IDS_VOIP_LOG_LABEL1");
  SetItemTextById(kLevelLabel, L"IDS_VOIP_LOG_LABEL2");
  SetItemTextById(kMessages, L"IDS_VOIP_LOG_LOGMESSAGES");
  SetItemTextById(kView, L"IDS_VOIP_LOG_VIEWLOG");
  browse->setText(QStringLiteral("..."));

  const Telvar::DialogUnits du = Units();
  browse->setFixedWidth(du.X(16) + browse->fontMetrics().horizontalAdvance(browse->text()));
  auto* fileLayout = new QHBoxLayout(fileGroup);
  fileLayout->addWidget(file, 1);
  fileLayout->addWidget(browse);
  auto* levelRow = new QHBoxLayout;
  levelRow->addWidget(levelLabel);
  levelRow->addWidget(level);
  levelRow->addStretch(1);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setSpacing(du.Y(4));
  frameLayout->addWidget(enable);
  frameLayout->addWidget(fileGroup);
  frameLayout->addLayout(levelRow);
  frameLayout->addWidget(messages);
  auto* viewRow = new QHBoxLayout;
  viewRow->addStretch(1);
  viewRow->addWidget(view);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  layout->setSpacing(du.Y(4));
  layout->addWidget(frame);
  layout->addLayout(viewRow);
  layout->addStretch(1);

  enable->setChecked(settings.ENABLELOGGING != 0);
  messages->setChecked(settings.LOGMESSAGES != 0);
  file->setText(Platform::ToQString(settings.LOGFILE));
  level->setRange(kLevelMin, kLevelMax);
  // A stored level outside the range is moved to the nearest limit, and Store then writes that
  // limit.
  level->setValue(std::clamp(settings.LOGLEVEL, kLevelMin, kLevelMax));
  SetLoggingEnabledState();

  connect(enable, &QCheckBox::clicked, this, [this] {
    SetLoggingEnabledState();
    Changed();
  });
  connect(messages, &QCheckBox::clicked, this, &PropPageVoIPLogging::Changed);
  connect(file, &QLineEdit::textChanged, this, &PropPageVoIPLogging::Changed);
  // textEdited fires for typing only, so a value set by code or by the arrows brings up no
  // message. Accepted levels are reported through valueChanged below.
  connect(level->edit(), &QLineEdit::textEdited, this, &PropPageVoIPLogging::OnLevelText);
  connect(level, &QSpinBox::valueChanged, this, &PropPageVoIPLogging::Changed);
  connect(browse, &QPushButton::clicked, this, &PropPageVoIPLogging::OnBrowse);
  connect(view, &QPushButton::clicked, this, &PropPageVoIPLogging::OnViewLog);
  initialising_ = false;
}

// Runs on each keystroke and shows an error as soon as the text is neither blank nor a valid
// level. The text is left in place, and the spin box keeps its last accepted value.
void PropPageVoIPLogging::OnLevelText(const QString& text) {
  // A cleared edit is a level being retyped, not a wrong one.
  if (initialising_ || text.trimmed().isEmpty() || LevelOf(text)) return;
  Platform::ShowMessageBox(Id(), LangString(L"IDS_MSG_INVALIDLOGLEVEL"),
                           LangString(L"IDS_MSG_ERROR_CAP"),
                           Platform::MB_OK | Platform::MB_ICONERROR);
}

// Before Create this only stores the flag, since there are no controls yet. Create applies it to
// the logging controls but not to the three handled here, so those need a call afterwards.
void PropPageVoIPLogging::SetPhoneEnabled(bool on) {
  phoneEnabled_ = on;
  if (!created_) return;
  const bool wasInitialising = initialising_;
  initialising_ = true;
  // The view button depends on the phone alone, so an existing log can still be opened when
  // logging is off.
  for (int id : {kFrame, kEnable, kView}) Item(id)->setEnabled(on);
  SetLoggingEnabledState();
  initialising_ = wasInitialising;
}

// The fields need both the phone and logging switched on. With logging ticked but the phone off
// they are disabled, yet the tick stays and takes effect again when the phone is switched on.
void PropPageVoIPLogging::SetLoggingEnabledState() {
  const bool on = phoneEnabled_ && ItemAs<QCheckBox>(kEnable)->isChecked();
  for (int id : {kFileGroup, kFile, kBrowse, kLevelLabel, kLevel, kMessages})
    Item(id)->setEnabled(on);
}

void PropPageVoIPLogging::Changed() {
  if (!initialising_) page_.OnChildChanged();
}

void PropPageVoIPLogging::OnBrowse() {
  auto* chooser = Platform::Ui().fileChooser;
  std::wstring text = LangString(L"IDS_VOIP_LOG_SAVE_FILTER");
  // A trailing separator is dropped because the next part of the filter brings its own: "Text|"
  // ends up as "Text|*.txt||".
  if (!text.empty() && text.back() == L'|') text.pop_back();
  std::wstring path = Platform::FromQString(ItemAs<QLineEdit>(kFile)->text());
  // Without a chooser, on cancel or with an empty result the field stays unchanged.
  if (!chooser || !chooser->ChooseFile(Id(), true, L"", text + L"|*.txt||", L"txt", path) ||
      path.empty())
    return;
  auto* edit = ItemAs<QLineEdit>(kFile);
  // This fires textChanged, so the page learns of the new path without a direct call to Changed.
  edit->setText(Platform::ToQString(path));
  edit->end(false);
}

// Opens the stored log file, so a path just typed or browsed has no effect here until it has been
// stored. An empty path ends the method silently, while a missing file gets a message.
void PropPageVoIPLogging::OnViewLog() {
  std::wstring path;
  {
    SettingsVoIP& settings = *GetAppSettings().voip;
    // The lock covers only the copy of the path. It is released before the message box or the
    // opening of the file, which could otherwise hold it for as long as the user takes.
    Telvar::SettingsCategoryLock lock(settings);
    path = settings.LOGFILE;
  }
  if (path.empty()) return;
  if (!Platform::FileExists(path)) {
    Platform::ShowMessageBox(Id(), LangFormat(L"IDS_MSG_FILENOTFOUND", path),
                             LangString(L"IDS_MSG_ERROR_CAP"),
                             Platform::MB_OK | Platform::MB_ICONERROR);
    return;
  }
  // The user chose the file as the phone's log.
  Platform::AllowOpeningFile(path);
  ShellOpen(Id(), path);
}

// Needs the controls from Create. The level comes from the spin box's value, not its text, so a
// half-typed level is not saved.
void PropPageVoIPLogging::Store(SettingsVoIP& settings) const {
  settings.ENABLELOGGING = ItemAs<QCheckBox>(kEnable)->isChecked() ? 1 : 0;
  settings.LOGFILE = Platform::FromQString(ItemAs<QLineEdit>(kFile)->text());
  settings.LOGLEVEL = ItemAs<QSpinBox>(kLevel)->value();
  settings.LOGMESSAGES = ItemAs<QCheckBox>(kMessages)->isChecked() ? 1 : 0;
}

}  // namespace QN

/*
 * Lets the user choose audio devices, sound quality, ring tone and codecs, and tries out the ring
 * tone. Create copies the settings into the controls and the two codec lists, and Store reads them
 * back. Edits pass through Changed to the owning page, except while initialising_ is set. Two
 * switches decide what is usable: phoneEnabled_, set from outside, and the custom ring tone box.
 * The preview sits behind an interface, so it can be replaced, and it is stopped when the tab is
 * hidden or destroyed.
 */
#include "console/voip/options/PropPageVoIPDevices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSoundEffect>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "console/voip/CallRecorder.h"
#include "console/voip/options/PropPageVoIP.h"
#include "console/voip/options/PropPageVoIPCodecs.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// A ring tone is a short sound: anything larger is not read.
constexpr qint64 kMaxRingToneBytes = 64LL * 1024 * 1024;

// A filter text's description: a trailing separator of the text is not part of it.
std::wstring FilterDescription(const wchar_t* textId) {
  std::wstring text = LangString(textId);
  // One trailing separator is removed because OnBrowse adds its own: "Sounds|" becomes "Sounds",
  // and the filter is then "Sounds|*.wav||". Without this the description would be followed by an
  // empty part.
  if (!text.empty() && text.back() == L'|') text.pop_back();
  return text;
}

// Holds one sound effect at a time. The effect has no Qt parent, so Stop is what releases it, and
// both Play and the destructor go through Stop.
class QtRingTonePreview : public IRingTonePreview {
 public:
  ~QtRingTonePreview() override { Stop(); }
  void Play(const std::wstring& path) override {
    Stop();
    const QString file = Platform::ToQString(path);
    // An empty path, a missing file and a folder all end here with a beep, before an effect is
    // created.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
      QApplication::beep();
      return;
    }
    effect_ = new QSoundEffect;
    // Connected before setSource so that an error raised while loading is not missed. The effect
    // is also the context object, so the connection ends with it and the captured pointer cannot
    // outlive its target.
    QObject::connect(effect_.data(), &QSoundEffect::statusChanged, effect_.data(),
                     [effect = effect_.data()] {
                       if (effect->status() == QSoundEffect::Error) QApplication::beep();
                     });
    effect_->setSource(QUrl::fromLocalFile(file));
    effect_->play();
  }
  void Stop() override {
    if (!effect_) return;
    effect_->stop();
    // Deletion waits for the event loop, so Stop may be called while a signal of the effect is
    // being handled. clear() makes effect_ null at once, and a second Stop then does nothing.
    effect_->deleteLater();
    effect_.clear();
  }

 private:
  QPointer<QSoundEffect> effect_;
};

}  // namespace

// Reads the whole file into memory and lets the call recorder's WAV parser decide; the decoded
// sound is thrown away. A file that cannot be opened gives false, just like one in the wrong
// format.
bool IsPlayableWavFile(const std::wstring& path) {
  QFile file(Platform::ToQString(path));
  // The size is tested before readAll, so an oversized file never reaches memory. The limit is
  // 67,108,864 bytes, and a file of exactly that size still passes.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRingToneBytes) return false;
  const QByteArray bytes = file.readAll();
  Sip::CallRecorder::Pcm pcm;
  return Sip::CallRecorder::ParseWav(std::string_view(bytes.constData(), bytes.size()), pcm);
}

// The message box appears only on failure, so callers can simply give up when this returns false.
bool CheckWavFile(Platform::WindowId owner, const std::wstring& path) {
  if (IsPlayableWavFile(path)) return true;
  Platform::ShowMessageBox(owner, LangString(L"IDS_MSG_INVALIDWAVFORMAT"),
                           LangString(L"IDS_MSG_ERROR_CAP"),
                           Platform::MB_OK | Platform::MB_ICONERROR);
  return false;
}

std::unique_ptr<IRingTonePreview> MakeRingTonePreview() {
  return std::make_unique<QtRingTonePreview>();
}

PropPageVoIPDevices::PropPageVoIPDevices(PropPageVoIP& page)
    : page_(page), preview_(MakeRingTonePreview()) {
  setWindowFlags(Qt::Widget);
}

// Stops whichever preview is set, including one passed to SetPreview.
PropPageVoIPDevices::~PropPageVoIPDevices() { StopPreview(); }

void PropPageVoIPDevices::Create(QWidget* parent, const SettingsVoIP& settings,
                                 const DeviceSource& devices) {
  setParent(parent);
  setWindowFlags(Qt::Widget);
  created_ = true;
  // From here to the end of Create, Changed reports nothing to the page.
  initialising_ = true;

  auto* devicesFrame = AddItem<QGroupBox>(kDevicesFrame);
  auto* qualityFrame = AddItem<QGroupBox>(kQualityFrame);
  auto* ringFrame = AddItem<QGroupBox>(kRingFrame);
  auto* codecsFrame = AddItem<QGroupBox>(kCodecsFrame);
  auto* input = AddItem<QComboBox>(kInput);
  auto* output = AddItem<QComboBox>(kOutput);
  // Keeps a long device name from setting the width of the whole tab.
  for (QComboBox* combo : {input, output})
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  AddItem<QLabel>(kInputLabel)->setBuddy(input);
  AddItem<QLabel>(kOutputLabel)->setBuddy(output);
  auto* quality = AddItem<QSlider>(kQuality, Qt::Horizontal);
  AddItem<QLabel>(kQualityLow);
  AddItem<QLabel>(kQualityHigh);
  auto* ringOnDefault = AddItem<QCheckBox>(kRingOnDefault);
  auto* custom = AddItem<QCheckBox>(kCustomRing);
  auto* path = AddItem<QLineEdit>(kRingPath);
  auto* browse = AddItem<QPushButton>(kBrowse);
  auto* play = AddItem<QToolButton>(kPlay);
  auto* stop = AddItem<QToolButton>(kStop);
  auto* codecs = AddItem<QPushButton>(kCodecs);

  SetItemTextById(kQualityFrame, L"IDS_VOIP_DEV_FRAME3");
  SetItemTextById(kQualityLow, L"IDS_VOIP_DEV_LABEL3");
  SetItemTextById(kQualityHigh, L"IDS_VOIP_DEV_LABEL4");
  SetItemTextById(kDevicesFrame, L"IDS_VOIP_DEV_FRAME1");
  SetItemTextById(kInputLabel, L"IDS_VOIP_DEV_LABEL1");
  SetItemTextById(kOutputLabel, L"IDS_VOIP_DEV_LABEL2");
  SetItemTextById(kRingFrame, L"IDS_VOIP_DEV_FRAME2");
  SetItemTextById(kRingOnDefault, L"IDS_VOIP_DEV_RINGONDEFSPEAKER");
  SetItemTextById(kCustomRing, L"IDS_VOIP_DEV_USECUSTRING");
  SetItemTextById(kCodecsFrame, L"IDS_VOIP_DEV_FRAME4");
  SetItemTextById(kCodecs, L"IDS_VOIP_DEV_CONFIG_CODECS");
  browse->setText(QStringLiteral("..."));
  play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  play->setToolTip(Platform::ToQString(LangString(L"IDS_VOIP_DEV_PLAY")));
  stop->setToolTip(Platform::ToQString(LangString(L"IDS_VOIP_DEV_STOP")));

  const Telvar::DialogUnits du = Units();
  auto* devicesLayout = new QGridLayout(devicesFrame);
  devicesLayout->addWidget(Item(kInputLabel), 0, 0);
  devicesLayout->addWidget(input, 0, 1);
  devicesLayout->addWidget(Item(kOutputLabel), 1, 0);
  devicesLayout->addWidget(output, 1, 1);
  devicesLayout->setColumnStretch(1, 1);
  auto* qualityLayout = new QHBoxLayout(qualityFrame);
  qualityLayout->addWidget(Item(kQualityLow));
  qualityLayout->addWidget(quality, 1);
  qualityLayout->addWidget(Item(kQualityHigh));
  auto* ringLayout = new QGridLayout(ringFrame);
  ringLayout->addWidget(ringOnDefault, 0, 0, 1, 4);
  ringLayout->addWidget(custom, 1, 0, 1, 4);
  ringLayout->addWidget(path, 2, 0);
  ringLayout->addWidget(browse, 2, 1);
  ringLayout->addWidget(play, 2, 2);
  ringLayout->addWidget(stop, 2, 3);
  ringLayout->setColumnStretch(0, 1);
  // The button is as wide as its text plus 16 units, so it follows the font in use.
  browse->setFixedWidth(du.X(16) + browse->fontMetrics().horizontalAdvance(browse->text()));
  auto* codecsLayout = new QHBoxLayout(codecsFrame);
  codecsLayout->addWidget(codecs);
  codecsLayout->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  layout->setSpacing(du.Y(4));
  layout->addWidget(devicesFrame);
  layout->addWidget(qualityFrame);
  layout->addWidget(ringFrame);
  layout->addWidget(codecsFrame);
  layout->addStretch(1);

  quality->setRange(kQualityMin, kQualityMax);
  // The slider covers only 1 to 10, so the default page step of 10 would jump from one end to the
  // other.
  quality->setPageStep(1);
  quality->setTickPosition(QSlider::TicksBelow);
  // The slider clamps to its range: a stored 0 shows as 1 and a stored 15 as 10, and Store then
  // writes the clamped value.
  quality->setValue(settings.SOUNDQUALITY);
  std::vector<Sip::AudioDeviceEntry> found;
  // An empty DeviceSource is tested first, since calling an empty std::function throws. A null
  // list tells FillDevices that the devices are unknown, which differs from a known list with no
  // entries.
  const bool known = devices && devices(found);
  FillDevices(kInput, known ? &found : nullptr, true, settings.INDEVICENAME);
  FillDevices(kOutput, known ? &found : nullptr, false, settings.OUTDEVICENAME);
  ringOnDefault->setChecked(settings.RINGONDEFSPEAKER != 0);
  custom->setChecked(settings.USECUSTRINGTONE != 0);
  path->setText(Platform::ToQString(settings.CUSTRINGTONE));
  SetRingEnabledState();
  enabledCodecs_ = settings.ENABLEDCODECS;
  disabledCodecs_ = settings.DISABLEDCODECS;

  connect(quality, &QSlider::valueChanged, this, &PropPageVoIPDevices::Changed);
  connect(input, &QComboBox::currentIndexChanged, this, &PropPageVoIPDevices::Changed);
  connect(output, &QComboBox::currentIndexChanged, this, &PropPageVoIPDevices::Changed);
  connect(path, &QLineEdit::textChanged, this, &PropPageVoIPDevices::Changed);
  connect(ringOnDefault, &QCheckBox::clicked, this, &PropPageVoIPDevices::Changed);
  // The ring controls are updated before the page is told, so the page finds the tab in its new
  // state.
  connect(custom, &QCheckBox::clicked, this, [this] {
    SetRingEnabledState();
    Changed();
  });
  connect(browse, &QPushButton::clicked, this, &PropPageVoIPDevices::OnBrowse);
  connect(play, &QToolButton::clicked, this, &PropPageVoIPDevices::OnPlay);
  connect(stop, &QToolButton::clicked, this, &PropPageVoIPDevices::StopPreview);
  connect(codecs, &QPushButton::clicked, this, &PropPageVoIPDevices::OnCodecs);
  initialising_ = false;
}

// Adds the devices that can record or play, as asked, and selects the stored one by exact name.
// With a speaker, microphone A and microphone B, recording set and B stored, the speaker is
// skipped and B gets index 1. If a known list lacks the stored name, the first entry is selected
// and Store saves that one. The combo box is not cleared first, so a second call would append.
void PropPageVoIPDevices::FillDevices(int id, const std::vector<Sip::AudioDeviceEntry>* devices,
                                      bool recording, const std::wstring& stored) {
  auto* combo = ItemAs<QComboBox>(id);
  int selected = -1;
  if (devices) {
    for (const Sip::AudioDeviceEntry& device : *devices) {
      if (recording ? !device.canRecord : !device.canPlay) continue;
      combo->addItem(Platform::ToQString(device.name));
      // With equal names the first match is kept.
      if (selected < 0 && device.name == stored) selected = combo->count() - 1;
    }
  } else if (!stored.empty()) {
    // The phone has not listed its devices yet: the stored choice stays as it is.
    combo->addItem(Platform::ToQString(stored));
  }
  // An index of -1 leaves the combo box without a choice, and Store then writes an empty device
  // name.
  combo->setCurrentIndex(selected >= 0 ? selected : (combo->count() > 0 ? 0 : -1));
}

// May be called before Create, when it only remembers the state. Create itself applies that state
// to the ring-tone path and its buttons alone, so the other controls need a call after Create.
void PropPageVoIPDevices::SetPhoneEnabled(bool on) {
  phoneEnabled_ = on;
  if (!created_) return;
  const bool wasInitialising = initialising_;
  initialising_ = true;
  for (int id : {kDevicesFrame, kInputLabel, kInput, kOutputLabel, kOutput, kQualityFrame,
                 kQualityLow, kQuality, kQualityHigh, kRingFrame, kRingOnDefault, kCustomRing,
                 kCodecsFrame, kCodecs})
    Item(id)->setEnabled(on);
  // Runs after the loop because the path and its buttons depend on the custom ring tone box as
  // well as the phone.
  SetRingEnabledState();
  initialising_ = wasInitialising;
}

void PropPageVoIPDevices::SetRingEnabledState() {
  const bool on = phoneEnabled_ && UsesCustomRingTone();
  for (int id : {kRingPath, kBrowse, kPlay, kStop}) Item(id)->setEnabled(on);
}

// Returns false when the check box does not exist yet, so it can be asked before Create.
bool PropPageVoIPDevices::UsesCustomRingTone() const {
  auto* box = ItemAs<QCheckBox>(kCustomRing);
  return box && box->isChecked();
}

std::wstring PropPageVoIPDevices::RingTonePath() const {
  auto* edit = ItemAs<QLineEdit>(kRingPath);
  return edit ? Platform::FromQString(edit->text()) : std::wstring();
}

void PropPageVoIPDevices::Changed() {
  if (!initialising_) page_.OnChildChanged();
}

// The path goes in as the current choice and comes back as the new one. Cancelling, an empty
// result or a file that fails the WAV check leaves the field as it was. A path typed by hand does
// not pass through this check.
void PropPageVoIPDevices::OnBrowse() {
  auto* chooser = Platform::Ui().fileChooser;
  std::wstring path = RingTonePath();
  if (!chooser ||
      !chooser->ChooseFile(Id(), false, LangString(L"IDS_ALERTS_OFN_TITLE"),
                           FilterDescription(L"IDS_ALERTS_OFN_FILTER") + L"|*.wav||", L"", path) ||
      path.empty())
    return;
  if (!CheckWavFile(Id(), path)) return;
  auto* edit = ItemAs<QLineEdit>(kRingPath);
  // setText emits textChanged, which already leads to Changed, so no separate call is needed.
  edit->setText(Platform::ToQString(path));
  // Moves the cursor to the end, so the file name of a long path is in view.
  edit->end(false);
}

void PropPageVoIPDevices::OnPlay() {
  // Plays what the field holds now, even if it has not been stored.
  if (preview_) preview_->Play(RingTonePath());
}

void PropPageVoIPDevices::StopPreview() {
  if (preview_) preview_->Stop();
}

// Switching to another tab or closing the page hides this one, and a ring tone still playing would
// otherwise go on with its stop button out of reach.
void PropPageVoIPDevices::hideEvent(QHideEvent* event) {
  StopPreview();
  Telvar::Dialog::hideEvent(event);
}

// Both lists are taken over together, so a codec moved from one to the other is neither lost nor
// doubled between them. Accepting counts as a change even if the lists are the same as before.
void PropPageVoIPDevices::OnCodecs() {
  PropPageVoIPCodecs dialog(enabledCodecs_, disabledCodecs_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  enabledCodecs_ = dialog.enabled();
  disabledCodecs_ = dialog.disabled();
  Changed();
}

// Needs the controls from Create. Devices are saved by their displayed name, which FillDevices
// compares next time. The ring-tone path is saved even while the custom ring tone is off.
void PropPageVoIPDevices::Store(SettingsVoIP& settings) const {
  settings.INDEVICENAME = Platform::FromQString(ItemAs<QComboBox>(kInput)->currentText());
  settings.OUTDEVICENAME = Platform::FromQString(ItemAs<QComboBox>(kOutput)->currentText());
  settings.SOUNDQUALITY = ItemAs<QSlider>(kQuality)->value();
  settings.USECUSTRINGTONE = UsesCustomRingTone() ? 1 : 0;
  settings.CUSTRINGTONE = RingTonePath();
  settings.RINGONDEFSPEAKER = ItemAs<QCheckBox>(kRingOnDefault)->isChecked() ? 1 : 0;
  settings.ENABLEDCODECS = enabledCodecs_;
  settings.DISABLEDCODECS = disabledCodecs_;
}

}  // namespace QN

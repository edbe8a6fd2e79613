// The devices tab of the phone's option page: microphone and speaker by the SIP library's own
// device names, the sound quality, the ring tone with its preview, and the codec order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/SettingsVoIP.h"
#include "common/ui/Dialog.h"
#include "console/voip/SipMediaSettings.h"

namespace QN {

class PropPageVoIP;

// Whether the file is a WAV the phone can ring with: RIFF/WAVE with 16-bit PCM, found by walking
// the chunks.
bool IsPlayableWavFile(const std::wstring& path);
// The same, telling the user when it is not.
bool CheckWavFile(Platform::WindowId owner, const std::wstring& path);

// Plays a ring tone once without waiting; a file that cannot be played beeps.
class IRingTonePreview {
 public:
  virtual ~IRingTonePreview() = default;
  virtual void Play(const std::wstring& path) = 0;
  virtual void Stop() = 0;
};
// The preview over Qt Multimedia.
std::unique_ptr<IRingTonePreview> MakeRingTonePreview();

class PropPageVoIPDevices : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 5010;
  enum Control {
    kDevicesFrame = 3001, kInputLabel = 2000, kInput = 1107, kOutputLabel = 2001, kOutput = 1108,
    kQualityFrame = 3003, kQualityLow = 2002, kQuality = 1061, kQualityHigh = 2003,
    kRingFrame = 3002, kRingOnDefault = 1087, kCustomRing = 1120, kRingPath = 1121,
    kBrowse = 1122, kPlay = 1123, kStop = 1124,
    kCodecsFrame = 3004, kCodecs = 5106,
  };
  static constexpr int kQualityMin = 1, kQualityMax = 10;

  // The library's devices as the phone's last start listed them; false before any start.
  using DeviceSource = std::function<bool(std::vector<Sip::AudioDeviceEntry>&)>;

  explicit PropPageVoIPDevices(PropPageVoIP& page);
  ~PropPageVoIPDevices() override;

  // Builds the controls and fills them (the caller holds the category lock).
  void Create(QWidget* parent, const SettingsVoIP& settings, const DeviceSource& devices);
  bool IsCreated() const { return created_; }
  // Every control follows the phone's switch; the ring-tone path and its buttons also need
  // the custom ring tone.
  void SetPhoneEnabled(bool on);
  void Store(SettingsVoIP& settings) const;

  bool UsesCustomRingTone() const;
  std::wstring RingTonePath() const;
  const std::vector<std::wstring>& enabledCodecs() const { return enabledCodecs_; }
  const std::vector<std::wstring>& disabledCodecs() const { return disabledCodecs_; }

  void SetPreview(std::unique_ptr<IRingTonePreview> preview) { preview_ = std::move(preview); }
  void OnBrowse();
  void OnPlay();
  void StopPreview();
  void OnCodecs();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void FillDevices(int id, const std::vector<Sip::AudioDeviceEntry>* devices, bool recording,
                   const std::wstring& stored);
  void SetRingEnabledState();
  void Changed();

  PropPageVoIP& page_;
  std::vector<std::wstring> enabledCodecs_, disabledCodecs_;
  std::unique_ptr<IRingTonePreview> preview_;
  bool phoneEnabled_ = true;
  bool created_ = false;
  bool initialising_ = false;
};

}  // namespace QN

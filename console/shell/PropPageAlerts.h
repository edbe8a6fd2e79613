// The alerts page of the options: for each kind of pop-up alert whether it shows and whether a
// sound plays, which sound, how long an alert stays, and whether alerts are held back.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "common/ui/ListPropPage.h"

class QSpinBox;

namespace QN {

class IAlertSoundPlayer;

class PropPageAlerts : public Telvar::ListPropPage {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 105;
  static constexpr int kRows = 5;  // visitor, chat, staff, message, custom
  enum Control {
    kFirstShow = 1000, kPhone = 1005, kFirstSound = 1006, kFirstPath = 1011,
    kFirstBrowse = 1016, kFirstTest = 1021,
    kSuppress = 1087, kTimeToLive = 1083, kGroupAlerts = 3001, kGroupOther = 3002,
    kLabelBefore = 2000, kLabelAfter = 2001,
  };
  // The seconds an alert may stay, as the page accepts them.
  static constexpr int kMinTimeToLive = 5, kMaxTimeToLive = 600;

  // `sounds` plays the test sounds (Qt Multimedia when empty); `beep` is the default beep.
  explicit PropPageAlerts(std::unique_ptr<IAlertSoundPlayer> sounds = {},
                          std::function<void()> beep = {});
  ~PropPageAlerts() override;

  void OnInitDialog() override;
  bool CanLeave() override;
  bool OnApply() override;

  // The buttons of row `row` (0-4).
  void OnBrowse(int row);
  void OnTest(int row);

  // The full path of a row, as it will be stored.
  const std::wstring& SoundPath(int row) const { return paths_[static_cast<size_t>(row)]; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPath(int row);
  void Changed();

  std::unique_ptr<IAlertSoundPlayer> sounds_;
  std::function<void()> beep_;
  std::array<std::wstring, kRows> paths_;
  QSpinBox* timeToLive_ = nullptr;
  bool initialised_ = false;
};

}  // namespace QN

// The tray icon's settings: which account's visitors the icon counts, and the count at which its
// colour starts to turn red.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/ui/Dialog.h"
#include "console/connection/ConnectionManager.h"

class QComboBox;
class QLineEdit;

namespace Telvar {
class ToolTipControl;
}

namespace QN {

class TraySettingsDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 345;
  enum ItemId {
    kFrame = 3001, kAccountLabel = 2000, kAccounts = 5092, kThresholdLabel = 2001,
    kThreshold = 1168, kSpin = 5093, kThresholdAfter = 2002, kHelpLink = 1152,
  };
  static constexpr int kSpinMin = 10, kSpinMax = 10000;

  TraySettingsDlg(ConnectionManager& connections, QWidget* parent = nullptr);
  ~TraySettingsDlg() override;

  // Fills the controls from the accounts and the settings.
  bool OnInitDialog();
  // Stores the chosen account and the threshold (limited to 10-10000) and closes with OK.
  void OnOK();
  // The balloon that explains the threshold, under its box.
  void OnHelpLinkClick();
  const Telvar::ToolTipControl& Balloon() const { return *balloon_; }

 private:
  void Step(int delta);

  ConnectionManager& connections_;
  QComboBox* accounts_ = nullptr;
  QLineEdit* threshold_ = nullptr;
  std::vector<std::wstring> guids_;  // by list index
  std::unique_ptr<Telvar::ToolTipControl> balloon_;
};

}  // namespace QN

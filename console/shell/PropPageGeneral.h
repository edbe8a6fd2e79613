// The General option page: starting with the desktop session, the update check at start-up, how
// visitor data is refreshed, and the reset of remembered answers. It is also the set-up wizard's
// last page, without the reset.
#pragma once

#include <string>

#include "common/ui/ListPropPage.h"

class QCheckBox;
class QRadioButton;
class QSpinBox;

namespace QN {

class PropPageGeneral : public Telvar::ListPropPage {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 134;
  enum Control {
    kFrameStart = 3001, kAutostart = 1016, kAutoUpdate = 1087,
    kFrameRefresh = 3002, kUseStreaming = 5077, kUseInterval = 1150,
    kRefreshLabel1 = 2000, kRefreshLabel2 = 2001, kRefreshSeconds = 1023,
    kFramePrompts = 3003, kPromptsLabel = 2002, kResetPrompts = 5095,
  };
  static constexpr int kRefreshMin = 1, kRefreshMax = 100;

  explicit PropPageGeneral(bool wizard);

  void OnInitDialog() override;
  bool OnApply() override;
  // Forgets every remembered answer and says so; the page stays unmodified.
  void OnResetPrompts();

  // The program the autostart entry starts; the running program unless a test sets another.
  void SetProgramPath(std::wstring path) { programPath_ = std::move(path); }
  bool IsWizard() const { return wizard_; }

 private:
  void UpdateRefreshControls();
  void Changed();

  bool wizard_;
  bool initialised_ = false;
  std::wstring programPath_;
  QCheckBox* autostart_ = nullptr;
  QCheckBox* autoUpdate_ = nullptr;
  QRadioButton* streaming_ = nullptr;
  QRadioButton* interval_ = nullptr;
  QSpinBox* seconds_ = nullptr;
};

}  // namespace QN

// Asks where the current call is to be transferred: a number or SIP address, as typed.
#pragma once

#include <string>

#include "common/ui/Dialog.h"

namespace QN {

class VoIPTransCallDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 124;
  enum Control { kTransfer = 1, kLabel = 2000, kTarget = 1000 };

  explicit VoIPTransCallDlg(QWidget* owner = nullptr);

  // Runs the dialog; true when the user chose Transfer, `target` then holding the text as typed
  // (possibly empty). Escape and the close button answer false.
  static bool Prompt(std::wstring& target, QWidget* owner);

  const std::wstring& Target() const { return target_; }
  void accept() override;

 private:
  std::wstring target_;
};

}  // namespace QN

// The number dialog: one phone number of a contact with its type, for a new number or an
// existing one. It edits a copy; the caller's record changes only when the dialog ends with OK.
#pragma once

#include "common/ui/Dialog.h"
#include "console/voip/VoIPRecords.h"

namespace QN {

class VoIPAddressDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 185;
  enum Mode { kAdd = 0, kEdit = 1 };
  enum Control { kOk = 1, kCancel = 2, kNumberLabel = 2000, kNumber = 1000, kType = 1043 };

  explicit VoIPAddressDlg(int mode, QWidget* parent = nullptr);

  // False without a record; otherwise runs the dialog and answers whether it ended with OK,
  // the record then holding the number and its type.
  bool EditNumber(VoIPContactNumber* number);

  // Fills the controls from the record; EditNumber does it first. Tests drive the dialog
  // without running it.
  void Prepare(const VoIPContactNumber& number);
  // The record as the dialog holds it now.
  const VoIPContactNumber& GetNumber() const { return number_; }
  int GetMode() const { return mode_; }

  void accept() override;

 private:
  int mode_;
  VoIPContactNumber number_;
};

}  // namespace QN

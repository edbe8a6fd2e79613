// One stored call of the history: its number, type, date and time, duration and the SIP result
// that ended it.
#pragma once

#include <string>

#include "common/ui/Dialog.h"
#include "console/voip/VoIPRecords.h"

namespace QN {

class VoIPCallPropsDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 186;
  enum Control {
    kOk = 1,
    kUriLabel = 2000, kUri = 3012,
    kTypeLabel = 2001, kType = 1043,
    kTimeLabel = 2002, kTime = 3013,
    kDurationLabel = 2003, kDuration = 3014,
    kResultLabel = 2004, kResult = 3015,
  };

  explicit VoIPCallPropsDlg(QWidget* parent = nullptr);

  // Shows the call until the user closes the dialog.
  void ShowCall(const VoIPCallRecord& record);
  // Fills the controls; ShowCall does it first. Tests look at the dialog without running it.
  void Prepare(const VoIPCallRecord& record);

  // The result code with its language text when the pack has one: "486 (text)", else "486".
  static std::wstring ResultText(int code);

 private:
  VoIPCallRecord record_;
};

}  // namespace QN

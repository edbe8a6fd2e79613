// The Chat option page: transcript offer and time stamps, automatic busy and away, and how often
// chat messages are fetched. Its numbers are checked before the page may be left.
#pragma once

#include "common/ui/ListPropPage.h"

class QCheckBox;

namespace Telvar {
class NumberEdit;
}

namespace QN {

class PropPageChat : public Telvar::ListPropPage {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 138;
  enum Control {
    kFrame = 3001, kPromptEmail = 1058, kTimeStamps = 1087,
    kMarkBusy = 1018, kBusyVisitors = 1017, kBusyLabel = 2000, kMarkBusyPhone = 5105,
    kMarkAway = 1019, kAwayMinutes = 1020, kAwayLabel = 2001,
    kPollSeconds = 1168, kPollLabel1 = 2002, kPollLabel2 = 2003,
  };
  static constexpr int kBusyMin = 1, kBusyMax = 100, kAwayMin = 1, kAwayMax = 300, kPollMin = 1,
                       kPollMax = 60;

  PropPageChat();

  void OnInitDialog() override;
  // Refuses a number outside its range with its message, focusing the field; the first
  // failing field wins.
  bool CanLeave() override;
  bool OnApply() override;

 private:
  void UpdateEnabled();

  bool initialised_ = false;
  QCheckBox* promptEmail_ = nullptr;
  QCheckBox* timeStamps_ = nullptr;
  QCheckBox* markBusy_ = nullptr;
  QCheckBox* markBusyPhone_ = nullptr;
  QCheckBox* markAway_ = nullptr;
  Telvar::NumberEdit* busyVisitors_ = nullptr;
  Telvar::NumberEdit* awayMinutes_ = nullptr;
  Telvar::NumberEdit* pollSeconds_ = nullptr;
};

}  // namespace QN

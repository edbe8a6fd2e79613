// The remote-support page of the options: it opens the remote-support viewer's own listening
// options; the program keeps no remote-support settings of its own.
#pragma once

#include "common/ui/ListPropPage.h"

namespace QN {

class PropPageFaroly : public Telvar::ListPropPage {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 233;
  enum Control { kGroup = 3003, kAdvanced = 1104 };

  PropPageFaroly();

  void OnInitDialog() override;
  bool CanLeave() override { return true; }
  bool OnApply() override { return true; }

  // Button 1104: the viewer's listening options, without waiting for it.
  void OnAdvanced();
};

}  // namespace QN

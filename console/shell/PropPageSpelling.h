// The spelling page of the options: checking while typing, what the checker ignores, and the
// dictionary of the installed ones to check with.
#pragma once

#include <string>
#include <vector>

#include "common/ui/ListPropPage.h"
#include "common/ui/SpellingErrorDlg.h"

namespace QN {

class PropPageSpelling : public Telvar::ListPropPage {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 136;
  enum Control {
    kGroupChecking = 3001, kEnable = 1042, kIgnoreLabel = 2000, kIgnoreInitCap = 1043,
    kIgnoreUpper = 1044, kIgnoreMixed = 1045, kIgnoreNumbers = 1046, kGroupDictionary = 3002,
    kDictionaries = 1050,
  };

  // `programFolder` holds the "dict" folder (the program's own folder when empty).
  explicit PropPageSpelling(std::wstring programFolder = {});

  void OnInitDialog() override;
  bool OnApply() override;

  const std::vector<Telvar::SpellDictionary>& dictionaries() const { return dictionaries_; }

 private:
  std::wstring programFolder_;
  std::vector<Telvar::SpellDictionary> dictionaries_;
  bool found_ = false;
  bool initialised_ = false;
};

}  // namespace QN

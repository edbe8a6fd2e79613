// The language page of the options and the first page of the set-up wizard: the installed
// language packs; the chosen one is loaded at the next start.
#pragma once

#include <string>

#include "common/ui/ListPropPage.h"

class TelvarLangComboBox;

namespace QN {

class PropPageLanguage : public Telvar::ListPropPage {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 106;
  enum Control { kGroup = 3001, kLabel = 2000, kCombo = 1088 };

  // `programFolder` holds the "lang" folder (the program's own folder when empty).
  explicit PropPageLanguage(std::wstring programFolder = {});

  void OnInitDialog() override;
  bool OnApply() override;

  TelvarLangComboBox* combo() const { return combo_; }

 private:
  std::wstring LangFolder() const;

  std::wstring programFolder_;
  TelvarLangComboBox* combo_ = nullptr;
  bool initialised_ = false;
};

}  // namespace QN

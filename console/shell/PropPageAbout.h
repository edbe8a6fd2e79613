// The about page of the options: the program's name and version.
#pragma once

#include <string>

#include "common/ui/ListPropPage.h"

namespace QN {

class PropPageAbout : public Telvar::ListPropPage {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 107;
  enum Control {
    kPicture = 1000, kGroupVersion = 3001, kGroupInfo = 3002, kVersion = 2000, kLabel2 = 2001,
    kLabel3 = 2002,
  };
  static constexpr const wchar_t* kFallbackText = L"Telvar Desktop 4.0";

  PropPageAbout();

  void OnInitDialog() override;

  // The text the page shows: the program's version with its name, or the fixed text.
  static std::wstring VersionText();
};

}  // namespace QN

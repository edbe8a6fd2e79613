// While an option page fills its controls from the settings, the changes it makes are no edits
// of the user's: this scope keeps them from marking the page modified.
//
//   void MyPage::OnInitDialog() {
//     const Telvar::PageFilling filling(*this);
//     ...set the controls...
//   }
#pragma once

#include "common/ui/ListPropPage.h"

namespace Telvar {

class PageFilling {
 public:
  explicit PageFilling(ListPropPage& page) : page_(page) { page_.SetIgnoreChanges(true); }
  ~PageFilling() { page_.SetIgnoreChanges(false); }
  PageFilling(const PageFilling&) = delete;
  PageFilling& operator=(const PageFilling&) = delete;

 private:
  ListPropPage& page_;
};

}  // namespace Telvar

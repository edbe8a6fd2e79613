// Included by a test program that shows pages in web views: the pages' scheme is registered and
// the renderer process shared as in the console before the application object exists, and the
// web engine ends with the tests, before the static destructors. Inline variables: done once per
// program, however many files include it.
#pragma once

#include <gtest/gtest.h>

#include "common/ui/DHTMLDialog.h"
#include "tests/support/UiTestSupport.h"

namespace UiTest {

inline const bool kWebViewSchemeRegistered = [] {
  Telvar::DHTMLDialog::RegisterScheme();
  Telvar::DHTMLDialog::ShareRendererProcesses();
  return true;
}();
inline const auto* const kWebEngineShutdown =
    ::testing::AddGlobalTestEnvironment(new WebEngineShutdown);

}  // namespace UiTest

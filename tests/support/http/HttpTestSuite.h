// The set-up of a test suite that talks HTTP and HTTPS to local servers: no proxy from the
// environment, libcurl started for the suite, and the test CA trusted by every request.
#pragma once

#include <gtest/gtest.h>

namespace TestSupport {

class HttpTestSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
};

}  // namespace TestSupport

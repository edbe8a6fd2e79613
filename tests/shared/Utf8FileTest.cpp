/*
 * Checks that a UTF-8 file is read whole into a wide string, and that a failed read returns false
 * and leaves the caller's string as it was.
 */
#include "shared/Utf8File.h"

#include <gtest/gtest.h>

#include "platform/core/Files.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(ReadUtf8File, ReadsWholeFilesAndLeavesTextOnFailure) {
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"default.xml");
  ASSERT_TRUE(Platform::WriteFileAtomically(path, "<languagepack>\xC3\xA9</languagepack>"));
  // Not empty, so the comparison also shows that old text is replaced.
  std::wstring text = L"old";
  ASSERT_TRUE(ReadUtf8File(path, text));
  EXPECT_EQ(text, L"<languagepack>\u00E9</languagepack>");

  text = L"old";
  EXPECT_FALSE(ReadUtf8File(dir.File(L"missing.xml"), text));
  EXPECT_EQ(text, L"old");
}

}  // namespace

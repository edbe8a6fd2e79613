/*
 * Checks the conversions from wide text to integers of fixed width: leading blanks and a sign are
 * accepted, reading stops at the first character that is no digit, and results out of range
 * saturate.
 */
#include "platform/core/Numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(Numbers, ThirtyTwoBitWindowsResults) {
  // Negative text wraps in the unsigned result: -5 gives 4294967296 - 5 = 4294967291, and
  // -2147483649 gives 2147483647, while the signed result stops at INT32_MIN.
  struct Case { const wchar_t* text; int32_t asLong; uint32_t asULong; size_t consumed; };
  const Case cases[] = {
      {L"42", 42, 42, 2},
      {L"  -5", -5, 4294967291u, 4},
      {L"+7x", 7, 7, 2},
      {L"2147483648", INT32_MAX, 2147483648u, 10},
      {L"-2147483649", INT32_MIN, 2147483647u, 11},
      {L"4294967296", INT32_MAX, UINT32_MAX, 10},
      {L"99999999999999999999999", INT32_MAX, UINT32_MAX, 23},
      {L"abc", 0, 0, 0},
      {L"", 0, 0, 0},
      {L"-", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a conversion that leaves it unwritten is noticed, also
    // where 0 is due.
    size_t consumed = 99;
    EXPECT_EQ(Platform::WcsToLong32(c.text, 10, &consumed), c.asLong) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
    EXPECT_EQ(Platform::WcsToULong32(c.text), c.asULong) << c.text;
  }
}

TEST(Numbers, BasesAndPrefixes) {
  EXPECT_EQ(Platform::WcsToULong32(L"0x1F", 16), 31u);
  EXPECT_EQ(Platform::WcsToULong32(L"0x1F", 0), 31u);
  // Base 0 takes the base from the prefix; a leading 0 means octal, so 017 is 8 + 7 = 15.
  EXPECT_EQ(Platform::WcsToULong32(L"017", 0), 15u);
  EXPECT_EQ(Platform::WcsToULong32(L"ff", 16), 255u);
  EXPECT_EQ(Platform::WcsToInt64(L"-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(Platform::WcsToInt64(L"9223372036854775808"), INT64_MAX);
  // Sizes beyond 32 bits keep every bit; beyond 64 bits they saturate.
  EXPECT_EQ(Platform::WcsToUInt64(L"4294967301"), (uint64_t{1} << 32) + 5);
  EXPECT_EQ(Platform::WcsToUInt64(L"18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(Platform::WcsToUInt64(L"18446744073709551616"), UINT64_MAX);
}

}  // namespace

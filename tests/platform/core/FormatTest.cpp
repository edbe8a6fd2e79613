/*
 * Pins down printf-style formatting that follows Windows rules but checks the real type of each
 * argument. In FormatWide %s takes wide text and %S narrow UTF-8; FormatNarrow swaps the two. A
 * conversion that can't be satisfied stays in the output as written. The tables format their cases
 * while being built and compare them afterwards.
 */
#include "platform/core/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>

using Platform::FormatNarrow;
using Platform::FormatWide;

namespace {

TEST(FormatWide, WindowsConversions) {
  const std::wstring wide = L"w\u00E9";
  const std::string narrow = "n\xC3\xA9";
  struct Case { std::wstring got, expected; };
  // Integers are cut to the conversion's size: 4294967297 is 2^32 + 1, so %ld keeps the low 32
  // bits and prints 1. A star takes its own argument ahead of the value, so 4, 7 prints 7 in a
  // field of four.
  const Case cases[] = {
      {FormatWide(L"%s|%S", wide, narrow), L"w\u00E9|n\u00E9"},
      {FormatWide(L"%ls|%hs|%ws", wide, narrow, wide), L"w\u00E9|n\u00E9|w\u00E9"},
      {FormatWide(L"%I64u", uint64_t{18446744073709551615ULL}), L"18446744073709551615"},
      {FormatWide(L"%I64d", int64_t{-5}), L"-5"},
      {FormatWide(L"%d %u", -1, -1), L"-1 4294967295"},
      {FormatWide(L"%ld", int64_t{4294967297LL}), L"1"},  // long is 32 bits wide
      {FormatWide(L"%08X|%x|%#x", 0xBEEFu, 255, 255), L"0000BEEF|ff|0xff"},
      {FormatWide(L"%.02f %s", 1.5, L"KiB"), L"1.50 KiB"},
      {FormatWide(L"%5s|%-5s|%.2s", L"ab", L"ab", L"abcdef"), L"   ab|ab   |ab"},
      {FormatWide(L"%*d|%-*d|%.*s", 4, 7, 3, 7, 2, L"xyz"), L"   7|7  |xy"},
      {FormatWide(L"100%%"), L"100%"},
      {FormatWide(L"%c%C", L'\u20AC', 'a'), L"\u20ACa"},
      {FormatWide(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
      {FormatWide(L"%02d:%02d:%02d", 1, 1, 1), L"01:01:01"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FormatWide, MismatchedArgumentsLeaveTheConversionAsText) {
  struct Case { const char* name; std::wstring got, expected; };
  // A mismatched conversion still uses up its argument: in "%d %s" the %d stays as text and
  // consumes x, so %s gets y. The huge width is checked by its first three characters, which
  // leaves the actual bound open.
  const Case cases[] = {
      {"missing argument", FormatWide(L"a %s b"), L"a %s b"},
      {"number for text", FormatWide(L"[%s]", 42), L"[%s]"},
      {"text for number", FormatWide(L"[%d]", L"x"), L"[%d]"},
      {"later arguments still used", FormatWide(L"%d %s", L"x", L"y"), L"%d y"},
      {"%n is never honoured", FormatWide(L"a%nb", 1), L"a%nb"},
      {"unknown conversion", FormatWide(L"%k", 1), L"%k"},
      {"format ends inside a conversion", FormatWide(L"50%", 1), L"50%"},
      {"dangling size prefix", FormatWide(L"x%I6"), L"x%I6"},
      {"star without an argument", FormatWide(L"%*d"), L"%*d"},
      {"extra arguments ignored", FormatWide(L"plain", 1, L"x"), L"plain"},
      {"huge width is bounded", FormatWide(L"%999999999d", 1).substr(0, 3), L"   "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(FormatWide, NumbersIgnoreTheUserLocale) {
  // A UI toolkit may switch LC_NUMERIC to a locale with a decimal comma.
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "NOT TESTED: the locale de_DE.UTF-8 is missing (scripts/install-deps "
                    "generates it), so nothing here shows that numbers ignore the user's locale";
  EXPECT_STREQ(localeconv()->decimal_point, ",") << "the locale must have a decimal comma";
  EXPECT_EQ(FormatWide(L"%.2f", 3.25), L"3.25");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  setlocale(LC_NUMERIC, "C");
}

TEST(FormatNarrow, SwapsTheDefaultTextWidth) {
  // The wide é becomes the two UTF-8 bytes C3 A9 in narrow output.
  EXPECT_EQ(FormatNarrow("%s/%S", "n", L"w\u00E9"), "n/w\xC3\xA9");
  EXPECT_EQ(FormatNarrow("%.2s", "\xC3\xA9\xC3\xA9"), "\xC3\xA9")
      << "precision must not split a UTF-8 sequence";
  // Precision counts bytes here: two bytes hold one whole é, while one byte would cut it in half,
  // so nothing is printed.
  EXPECT_EQ(FormatNarrow("%.1s", "\xC3\xA9"), "");
}

}  // namespace

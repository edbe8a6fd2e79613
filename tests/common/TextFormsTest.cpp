/*
 * Checks the conversions between values and their text forms: Base64, GUIDs, durations, numbers,
 * SQL quoting and dates. Fixed inputs are compared with exact texts, and Base64 is also run back
 * to the original bytes. New GUIDs are random, so only their shape and their being distinct are
 * checked.
 */
#include "common/TextForms.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

namespace {

TEST(Base64, EncodeAndDecode) {
  struct Case { std::string bytes; std::wstring text; };
  // The explicit length keeps the leading NUL. The bytes 00 FF 10 split into the six-bit values 0,
  // 15, 60 and 16, which are A, P, 8 and Q.
  const Case cases[] = {
      {"", L""}, {"a", L"YQ=="}, {"ab", L"YWI="}, {"abc", L"YWJj"},
      {std::string("\0\xFF\x10", 3), L"AP8Q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes.data(), c.bytes.size()), c.text);
    std::string ascii(c.text.begin(), c.text.end());
    EXPECT_EQ(Base64Decode(ascii), c.bytes);
  }
}

TEST(Base64, DecodeEdgeCases) {
  struct Case { const char* name; std::string input; size_t length; std::string expected; };
  const std::string tail = "YWJjYWJj";
  // Decoding skips characters outside the alphabet and ends at the first "=", at a NUL or at the
  // given length, whichever comes first. A single leftover character holds only six bits, too few
  // for a byte, and is dropped.
  const Case cases[] = {
      {"line break inside", "YW\r\nJj", 6, "abc"},
      {"stops at the first =", "YWI=YWJj", 8, "ab"},
      {"stops at a NUL", std::string("YWJj\0YWJj", 9), 9, "abc"},
      {"never reads past its length", tail, 4, "abc"},
      {"single leftover value dropped", "YWJjY", 5, "abc"},
      {"bytes above 127 skipped", "YW\xC3\xA9Jj", 6, "abc"},
      {"nothing but junk", "!!!", 3, ""},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Base64Decode(c.input.data(), c.length), c.expected) << c.name;
  // A null pointer gives an empty result even with a length above 0.
  EXPECT_EQ(Base64Decode(nullptr, 10), "");
}

TEST(Base64, Utf8Texts) {
  EXPECT_EQ(Base64EncodeUtf8(L"\u00E9"), L"w6k=");
  EXPECT_EQ(Base64DecodeToWide(Base64EncodeUtf8(L"caf\u00E9 \U0001F600")), L"caf\u00E9 \U0001F600");
  EXPECT_EQ(Base64DecodeToWide(L"%%%"), L"");
}

TEST(Guid, FormsAndVersion) {
  GUID g;
  g.Data1 = 0x0123ABCD;
  g.Data2 = 0x4567;
  g.Data3 = 0x89EF;
  const uint8_t d4[8] = {1, 2, 3, 4, 5, 6, 0xAB, 0xCD};
  std::copy(d4, d4 + 8, g.Data4);
  // Form 1 has hyphens, form 2 gives the same text, and form 0 is the bare 32 digits.
  EXPECT_EQ(GuidToString(g, 1), L"0123ABCD-4567-89EF-0102-03040506ABCD");
  EXPECT_EQ(GuidToString(g, 2), GuidToString(g, 1));
  EXPECT_EQ(GuidToString(g, 0), L"0123ABCD456789EF010203040506ABCD");

  std::set<std::wstring> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::wstring s = NewGuidString(1);
    ASSERT_EQ(s.size(), 36u);
    // Index 14 is 8 + 1 + 4 + 1, the first digit of the third group, where a GUID keeps its
    // version.
    EXPECT_EQ(s[14], L'4') << "version 4";
    EXPECT_NE(s.find_first_of(L"89AB", 19), std::wstring::npos);
    EXPECT_EQ(s.find_first_of(L"abcdef"), std::wstring::npos) << "upper case";
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(NewGuidString(0).size(), 32u);
}

TEST(TextForms, NumbersDurationsAndSql) {
  EXPECT_EQ(FormatDuration(59), L"00:00:59");
  EXPECT_EQ(FormatDuration(3661), L"01:01:01");
  // Hours go on past 24 instead of turning into days: 90000 / 3600 = 25.
  EXPECT_EQ(FormatDuration(90000), L"25:00:00");
  // The smallest value has no positive counterpart in 64 bits, so it cannot be negated first and
  // printed after.
  EXPECT_EQ(Int64ToString(INT64_MIN), L"-9223372036854775808");
  std::wstring name = L"O'Brien's";
  EscapeSqlQuotes(name);
  EXPECT_EQ(name, L"O''Brien''s");
}

TEST(TextForms, DateTimeInTheUsersFormat) {
  SYSTEMTIME st;
  st.wYear = 2026;
  st.wMonth = 12;
  st.wDay = 16;
  st.wHour = 14;
  st.wMinute = 5;
  st.wSecond = 59;
  EXPECT_EQ(GetDateTimeFormat(st, "C"), L"12/16/26 14:05");

  // A stored moment shows as the local time it was.
  tm local{};
  // A tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
  local.tm_year = 126;
  local.tm_mon = 11;
  local.tm_mday = 16;
  local.tm_hour = 14;
  local.tm_min = 5;
  local.tm_sec = 59;
  // -1 lets mktime work out whether daylight saving applies; a wrong fixed value could shift the
  // moment by an hour.
  local.tm_isdst = -1;
  const int64_t moment = mktime(&local);
  EXPECT_EQ(FormatLocalTime(moment, "%x %X", "C"), L"12/16/26 14:05:59");
}

}  // namespace

/*
 * Checks the conversions between wide strings and the ANSI code page, UTF-8, UTF-16 and other
 * numbered code pages. The tests lean on the edges: embedded NULs, characters without a
 * counterpart, malformed sequences and surrogates. Wide characters hold a full code point here, so
 * one outside the basic plane is a single element.
 */
#include "platform/core/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiCodePage, EveryByteValueRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::wstring wide = Platform::AnsiToWide(all);
  ASSERT_EQ(wide.size(), 256u) << "a NUL byte must not end the conversion";
  EXPECT_EQ(Platform::WideToAnsi(wide), all);
}

TEST(AnsiCodePage, UsesTheWindows1252Table) {
  struct Case { unsigned char byte; wchar_t wide; };
  // 0x80 and 0x9F map to characters far from their own number, while bytes that Windows-1252
  // leaves unassigned, such as 0x81, keep their number as a control character.
  const Case cases[] = {
      {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090},
      {0x9D, 0x009D}, {0x9F, 0x0178}, {0x96, 0x2013}, {0xE9, 0x00E9}, {0x41, L'A'}};
  for (const Case& c : cases) {
    EXPECT_EQ(Platform::AnsiToWide(std::string(1, static_cast<char>(c.byte))),
              std::wstring(1, c.wide)) << "byte " << int(c.byte);
  }
}

TEST(AnsiCodePage, UnmappableCharactersBecomeQuestionMarks) {
  // The emoji is one wide character and so becomes one question mark, not two.
  EXPECT_EQ(Platform::WideToAnsi(L"a\u4E2Db\U0001F600"), "a?b?");
  EXPECT_FALSE(Platform::CanEncodeAnsi(L"\u4E2D"));
  EXPECT_TRUE(Platform::CanEncodeAnsi(L"caf\u00E9 \u20AC"));
}

TEST(Utf8, MalformedSequencesDecodeAsReplacementCharacters) {
  struct Case { const char* name; std::string bytes; std::wstring expected; };
  // A malformed sequence gives one U+FFFD as a whole, not one per byte: E2 82 before z yields one,
  // and so does the overlong C0 AF.
  const Case cases[] = {
      {"plain", "abc", L"abc"},
      {"two-byte", "\xC3\xA9", L"\u00E9"},
      {"four-byte", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"lone continuation", "a\x80" "b", L"a\uFFFDb"},
      {"truncated at end", "a\xE2\x82", L"a\uFFFD"},
      {"truncated before ascii", "\xE2\x82z", L"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD"},
      {"surrogate", "\xED\xA0\x80", L"\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD"},
      {"invalid lead", "\xFF", L"\uFFFD"},
      {"embedded NUL kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform::Utf8ToWide(c.bytes), c.expected) << c.name;
    // A replacement character encodes as EF BF BD, so the round trip gives the same bytes only if
    // nothing was replaced. This holds because no case contains U+FFFD itself.
    EXPECT_EQ(Platform::IsValidUtf8(c.bytes), Platform::WideToUtf8(c.expected) == c.bytes)
        << c.name;
  }
}

TEST(Utf8, EncodesEveryScalarAndReplacesSurrogates) {
  const std::wstring text = L"A\u00E9\u20AC\U0001F600";
  EXPECT_EQ(Platform::Utf8ToWide(Platform::WideToUtf8(text)), text);
  // A lone surrogate is no valid character, so the bytes of U+FFFD are written in its place.
  EXPECT_EQ(Platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf16, SurrogatePairsAtTheBoundary) {
  const std::wstring text = L"x\U0001F600y";
  const std::u16string units = Platform::WideToUtf16(text);
  // Three wide characters become four units: x, the two surrogates of the emoji, and y.
  EXPECT_EQ(units.size(), 4u);
  EXPECT_EQ(Platform::Utf16ToWide(units), text);
  EXPECT_EQ(Platform::Utf16ToWide(std::u16string(1, char16_t(0xDC00))), L"\uFFFD")
      << "an unpaired low surrogate";
}

TEST(CodePages, OtherPagesGoThroughTheSystemConverter) {
  // Page 28591 is ISO 8859-1, where each byte equals its code point; 1251 is the Cyrillic Windows
  // page.
  EXPECT_EQ(Platform::MultiByteToWide("\xE4", 28591), L"\u00E4");
  EXPECT_EQ(Platform::WideToMultiByte(L"\u0416", 1251), "\xC6");
  EXPECT_EQ(Platform::MultiByteToWide("abc", 99999), L"") << "unknown code page";
}

}  // namespace

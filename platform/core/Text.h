// Text conversions of the platform layer. Wide text is std::wstring (UTF-32 on Linux); the
// "ANSI code page" is Windows-1252 with the table that round-trips all 256 byte values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Platform {

// Code page numbers as the callers pass them.
inline constexpr unsigned kCodePageAnsi = 0;     // CP_ACP
inline constexpr unsigned kCodePage1252 = 1252;
inline constexpr unsigned kCodePageLatin1 = 28591;
inline constexpr unsigned kCodePageUtf7 = 65000;
inline constexpr unsigned kCodePageUtf8 = 65001;

// UTF-8 -> wide; every malformed sequence (overlong, surrogate, beyond U+10FFFF, truncated)
// becomes one U+FFFD, and decoding goes on after it.
std::wstring Utf8ToWide(std::string_view utf8);
// Wide -> UTF-8; code points that cannot be encoded (surrogates, beyond U+10FFFF) become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);
bool IsValidUtf8(std::string_view bytes);

// UTF-16 boundaries (formats that carry UTF-16 units).
std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);

// Windows-1252, by length (a NUL byte is converted like any other). Characters the page cannot
// hold become '?'; CanEncodeAnsi tells whether a text converts without loss.
std::wstring AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::wstring_view wide);
bool CanEncodeAnsi(std::wstring_view wide);

// Any code page by number: 0 and 1252 use the table above, 65001 UTF-8, others go through iconv
// ("CP<n>" or its usual name). An unknown code page converts to an empty result.
std::wstring MultiByteToWide(std::string_view bytes, unsigned codePage);
std::string WideToMultiByte(std::wstring_view wide, unsigned codePage);

// Case folding for identifiers and keys (simple per-character lower case).
std::wstring ToLower(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

// The hash of wide keys that lets an unordered map with std::equal_to<> be searched with a view.
struct WideKeyHash {
  using is_transparent = void;
  size_t operator()(std::wstring_view key) const { return std::hash<std::wstring_view>{}(key); }
};

}  // namespace Platform

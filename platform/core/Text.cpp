/*
 * Converts text between UTF-8, UTF-16, Windows-1252, other code pages and wide strings that hold
 * one code point per element. The Unicode converters share one scalar check, and what they cannot
 * represent becomes U+FFFD instead of stopping the conversion. Windows-1252 goes through a table
 * in both directions, while the other code pages take a detour over UTF-8 and iconv, where an
 * error empties the whole result. Apart from what iconv opens and closes within one call, and the
 * C locale behind the case functions, no state outlives a call.
 */
#include "platform/core/Text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cwctype>
#include <vector>

namespace Platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the five bytes Windows leaves undefined map to the C1 controls
// of the same value, as Windows' own converter does, so every byte value round-trips.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Gives the byte for a character, or -1 when the page has none. The table is searched backwards:
// U+20AC sits at index 0 and gives 0x80, U+0178 at index 31 gives 0x9F. U+0080 is not in the
// table, so it gives -1.
int EncodeAnsiChar(wchar_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (size_t i = 0; i < kCp1252High.size(); ++i)
    if (static_cast<wchar_t>(kCp1252High[i]) == c) return static_cast<int>(0x80 + i);
  return -1;
}

// Surrogates are halves of a UTF-16 pair, not characters, so neither UTF-8 nor a single wide
// element may carry them.
bool IsScalar(uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// The first byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (!IsScalar(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `i`; returns the code point (or -1 for a malformed sequence)
// and advances `i` past what it consumed (at least one byte).
long DecodeUtf8(std::string_view s, size_t& i) {
  // The caller must make sure that `i` is inside the text; there is no check here.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) { ++i; return b0; }
  int len;
  uint32_t cp;
  uint32_t min;
  // `min` is the smallest value that needs this length. C0 80 decodes to 0, below 0x80, and is
  // therefore refused as overlong.
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else { ++i; return -1; }
  size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    // In E2 82 41 the third byte is no continuation, so `i` stops on 41 and the next call returns
    // "A" instead of losing it.
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
      i = j;  // a truncated sequence is one error; the next lead byte starts afresh
      return -1;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  // Moved before the range check, so that an overlong or surrogate sequence is consumed whole and
  // counts as one error.
  i = j;
  if (cp < min || !IsScalar(cp)) return -1;
  return static_cast<long>(cp);
}

// The result points either to a literal or into `storage`, so `storage` must live, unchanged, as
// long as the name is used.
const char* IconvName(unsigned codePage, std::string& storage) {
  switch (codePage) {
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 65000: return "UTF-7";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20932: return "EUC-JP";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 54936: return "GB18030";
    case 52936: return "HZ-GB-2312";
    case 50220: case 50221: case 50222: return "ISO-2022-JP";
    case 50225: return "ISO-2022-KR";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    default: break;
  }
  if (codePage >= 28592 && codePage <= 28605) {
    // 28592 gives ISO-8859-2 and 28605 gives ISO-8859-15.
    storage = "ISO-8859-" + std::to_string(codePage - 28590);
    return storage.c_str();
  }
  storage = "CP" + std::to_string(codePage);
  return storage.c_str();
}

// Converts through iconv; empty on an unknown code page or an error.
std::string IconvConvert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  std::vector<char> buffer(4096);
  // iconv takes a non-const pointer but only advances it; the input bytes are not written.
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  bool ok = true;
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    // E2BIG only means that the buffer is full: its content has been appended, and the next round
    // goes on with an empty one. Any other error, such as an invalid or cut-off input sequence,
    // ends the conversion.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  if (ok) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    // A call without input writes what returns the output to its initial state. Stateful encodings
    // such as ISO-2022-JP need it, or the text could end in a shifted character set.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
  }
  iconv_close(cd);
  // Partial output is dropped. A caller cannot tell a failure from an empty input by the result
  // alone.
  return ok ? out : std::string();
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
  // No text has more characters than bytes: written in place, then cut to what was written.
  std::wstring out(utf8.size(), L'\0');
  // A malformed sequence also consumes at least one byte for its one U+FFFD, so `o` cannot run
  // past the end.
  wchar_t* const begin = out.data();
  wchar_t* o = begin;
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    // ASCII bytes skip the decoder, which would give the same value.
    if (bytes[i] < 0x80) {
      *o++ = static_cast<wchar_t>(bytes[i++]);
      continue;
    }
    const long cp = DecodeUtf8(utf8, i);
    *o++ = static_cast<wchar_t>(cp < 0 ? kReplacement : static_cast<char32_t>(cp));
  }
  out.resize(static_cast<size_t>(o - begin));
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) AppendUtf8(out, static_cast<uint32_t>(c));
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();)
    if (DecodeUtf8(bytes, i) < 0) return false;
  return true;
}

std::u16string WideToUtf16(std::wstring_view wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t wc : wide) {
    auto cp = static_cast<uint32_t>(wc);
    if (!IsScalar(cp)) cp = kReplacement;
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (cp >> 10));
      out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
  }
  return out;
}

std::wstring Utf16ToWide(std::u16string_view utf16) {
  std::wstring out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char16_t u = utf16[i];
    // A high surrogate counts only with a low one right behind it; the length is tested before
    // that unit is read. A lone half of either kind becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += static_cast<wchar_t>(kReplacement);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

std::wstring AnsiToWide(std::string_view ansi) {
  std::wstring out;
  out.reserve(ansi.size());
  for (char ch : ansi) {
    // Plain char may be signed; without this cast, bytes from 0x80 up could turn negative and miss
    // the table.
    auto b = static_cast<unsigned char>(ch);
    out += (b >= 0x80 && b < 0xA0) ? static_cast<wchar_t>(kCp1252High[b - 0x80])
                                   : static_cast<wchar_t>(b);
  }
  return out;
}

std::string WideToAnsi(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    int b = EncodeAnsiChar(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// Uses the same lookup as WideToAnsi, so true means that no '?' is substituted there.
bool CanEncodeAnsi(std::wstring_view wide) {
  for (wchar_t c : wide)
    if (EncodeAnsiChar(c) < 0) return false;
  return true;
}

std::wstring MultiByteToWide(std::string_view bytes, unsigned codePage) {
  if (codePage == kCodePageAnsi || codePage == kCodePage1252) return AnsiToWide(bytes);
  if (codePage == kCodePageUtf8) return Utf8ToWide(bytes);
  std::string storage;
  // `storage` is declared outside the call because the name may point into it.
  std::string utf8 = IconvConvert("UTF-8", IconvName(codePage, storage), bytes);
  return Utf8ToWide(utf8);
}

std::string WideToMultiByte(std::wstring_view wide, unsigned codePage) {
  if (codePage == kCodePageAnsi || codePage == kCodePage1252) return WideToAnsi(wide);
  if (codePage == kCodePageUtf8) return WideToUtf8(wide);
  std::string storage;
  // Where iconv reports a character the page lacks as an error, the whole result is empty, unlike
  // the '?' of Windows-1252.
  return IconvConvert(IconvName(codePage, storage), "UTF-8", WideToUtf8(wide));
}

std::wstring ToLower(std::wstring_view text) {
  std::wstring out(text);
  // towlower follows the process's C locale and maps one character to one, so the length stays the
  // same.
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  // Lower-casing here never changes a length, so texts of different lengths cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return false;
  return true;
}

}  // namespace Platform

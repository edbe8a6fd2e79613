/*
 * Turns GUIDs, bytes, numbers and times into text, and Base64 back into bytes. The Base64
 * functions for wide text convert to or from UTF-8 around the same byte encoder and decoder. Dates
 * and times go through FormatWithLocale, which formats with a locale object that the caller
 * creates and frees, so the process-wide locale is not changed. The functions share no mutable
 * state.
 */
#include "common/TextForms.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>

#include "common/StringUtil.h"
#include "platform/core/Format.h"
#include "platform/core/Random.h"
#include "platform/core/Text.h"

std::wstring GuidToString(const GUID& g, int form) {
  const wchar_t* format = (form == 1 || form == 2)
      ? L"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
      : L"%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X";
  return Platform::FormatWide(format, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                              g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

GUID NewGuid() {
  uint8_t bytes[16];
  if (!Platform::RandomBytes(bytes, sizeof bytes)) std::abort();  // never hand out a zero GUID
  // Only the top bits are replaced and the rest stay random: 0xAB becomes 0x4B here, and 0xFF
  // becomes 0xBF in byte 8.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  GUID g;
  // Shifts build the fields with the first byte highest on every host, so the version digit always
  // leads the third group of the printed GUID.
  g.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
            bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

std::wstring NewGuidString(int form) { return GuidToString(NewGuid(), form); }

std::wstring Base64Encode(const void* data, size_t length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = static_cast<const uint8_t*>(data);
  std::wstring out;
  // Each started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    // Three bytes form one 24-bit number that is cut into four 6-bit indexes: "Man" is 0x4D616E,
    // which gives 19, 22, 5, 46 and so "TWFu".
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += static_cast<wchar_t>(kAlphabet[v >> 18]);
    out += static_cast<wchar_t>(kAlphabet[(v >> 12) & 63]);
    out += static_cast<wchar_t>(kAlphabet[(v >> 6) & 63]);
    out += static_cast<wchar_t>(kAlphabet[v & 63]);
  }
  // The leftover bytes are shifted up as if zeros followed, and "=" fills the group to four
  // characters: "M" becomes "TQ==" and "Ma" becomes "TWE=".
  if (length - i == 1) {
    uint32_t v = uint32_t{p[i]} << 16;
    out += static_cast<wchar_t>(kAlphabet[v >> 18]);
    out += static_cast<wchar_t>(kAlphabet[(v >> 12) & 63]);
    out += L"==";
  } else if (length - i == 2) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
    out += static_cast<wchar_t>(kAlphabet[v >> 18]);
    out += static_cast<wchar_t>(kAlphabet[(v >> 12) & 63]);
    out += static_cast<wchar_t>(kAlphabet[(v >> 6) & 63]);
    out += L'=';
  }
  return out;
}

namespace {
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string Base64Decode(const char* data, size_t length) {
  std::string out;
  if (!data) return out;
  out.reserve(length * 3 / 4);
  uint32_t group[4];
  int n = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == 0 || c == '=') break;
    const int v = Base64Value(c);
    if (v < 0) continue;
    group[n++] = static_cast<uint32_t>(v);
    if (n == 4) {
      // Four 6-bit values make three bytes. For "TWFu" the first is 19 * 4 + (22 >> 4) = 77, the
      // letter "M".
      out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
      out += static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
      out += static_cast<char>(((group[2] & 3) << 6) | group[3]);
      n = 0;
    }
  }
  // An unfinished group of two values holds one whole byte and one of three holds two, so both
  // lines run for three. "TWE=" stops at the "=" with 19, 22, 4 and yields "Ma".
  if (n >= 2) out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
  if (n == 3) out += static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
  return out;
}

std::wstring Base64EncodeUtf8(std::wstring_view text, int count) {
  const std::string utf8 = WideToUtf8(text, count);
  return Base64Encode(utf8.data(), utf8.size());
}

std::wstring Base64DecodeToWide(std::wstring_view text) {
  const std::string ansi = Platform::WideToAnsi(text);
  const std::string bytes = Base64Decode(ansi.data(), ansi.size());
  return Platform::Utf8ToWide(bytes);
}

// Doubles each single quote, so "O'Neil" becomes "O''Neil". The quotes around the literal are not
// added here.
void EscapeSqlQuotes(std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    out += c;
    if (c == L'\'') out += L'\'';
  }
  text = std::move(out);
}

std::wstring Int64ToString(int64_t value) { return std::to_wstring(value); }

namespace {

std::wstring FormatWithLocale(locale_t loc, const std::string& format, const tm& t) {
  char buffer[256];
  size_t n = strftime_l(buffer, sizeof buffer, format.c_str(), &t, loc);
  // strftime_l returns 0 when the text does not fit, and the buffer's contents are then undefined,
  // so it must not be read.
  return n == 0 ? std::wstring() : Platform::Utf8ToWide(std::string(buffer, n));
}

// The locale's time format without its seconds field.
std::string TimeFormatWithoutSeconds(locale_t loc) {
  std::string f = nl_langinfo_l(T_FMT, loc);
  // "%T" and "%r" include the seconds without a "%S" that could be cut out, so they are replaced
  // whole.
  if (f == "%T") return "%H:%M";
  if (f == "%r") return "%I:%M %p";
  // The forms with a separator come first so that it goes with the field: "%H:%M:%S" becomes
  // "%H:%M", not "%H:%M:". Only one seconds field is removed.
  for (const char* sec : {":%S", ".%S", "%S"}) {
    auto pos = f.find(sec);
    if (pos != std::string::npos) {
      f.erase(pos, std::char_traits<char>::length(sec));
      break;
    }
  }
  return f;
}

}  // namespace

std::wstring GetDateTimeFormat(const SYSTEMTIME& st, const char* localeName) {
  // An empty name selects the locale of the environment. If the wanted locale is not installed,
  // "C" stands in for it.
  locale_t loc = newlocale(LC_ALL_MASK, localeName ? localeName : "", nullptr);
  if (!loc) loc = newlocale(LC_ALL_MASK, "C", nullptr);
  if (!loc) return {};
  tm t {};
  // tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_wday = st.wDayOfWeek;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  std::wstring date = FormatWithLocale(loc, nl_langinfo_l(D_FMT, loc), t);
  std::wstring time = FormatWithLocale(loc, TimeFormatWithoutSeconds(loc), t);
  // The locale may go only now: both format calls use it, and the text from nl_langinfo_l belongs
  // to it.
  freelocale(loc);
  if (date.size() > 255) date.resize(255);
  if (time.size() > 255) time.resize(255);
  if (date.empty()) return {};
  if (time.empty()) return date;
  return Platform::FormatWide(L"%s %s", date, time);
}

std::wstring FormatDuration(uint32_t seconds) {
  // Hours are not wrapped into days: 90061 seconds give "25:01:01".
  return Platform::FormatWide(L"%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

std::wstring FormatLocalTime(int64_t seconds, const char* format, const char* localeName) {
  const time_t when = static_cast<time_t>(seconds);
  tm local{};
  // This check comes before the locale is created, so the early return has nothing to free.
  if (!localtime_r(&when, &local)) return {};
  locale_t loc = newlocale(LC_ALL_MASK, localeName ? localeName : "", nullptr);
  if (!loc) loc = newlocale(LC_ALL_MASK, "C", nullptr);
  if (!loc) return {};
  std::wstring text = FormatWithLocale(loc, format, local);
  freelocale(loc);
  return text;
}

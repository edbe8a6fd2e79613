/*
 * Reads integers from wide text and clamps them to the width asked for. Parse does the scanning
 * once for all widths and yields a sign, a 64-bit magnitude and an overflow flag; the public
 * readers differ only in how they apply the sign and the limits.
 */
#include "platform/core/Numbers.h"

#include <cwctype>

namespace Platform {
namespace {

struct Parsed {
  bool negative = false;
  bool overflow = false;  // magnitude beyond 64 bits
  uint64_t magnitude = 0;
  size_t consumed = 0;
};

int DigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'z') return c - L'a' + 10;
  if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
  // Above the largest base, 36, so any other character ends the number.
  return 99;
}

Parsed Parse(std::wstring_view s, int base) {
  Parsed p;
  size_t i = 0;
  while (i < s.size() && std::iswspace(static_cast<wint_t>(s[i]))) ++i;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) p.negative = s[i++] == L'-';
  // The prefix counts only when a hex digit follows: "0x1F" is 31, while "0xg" reads as 0 with one
  // character consumed.
  if ((base == 0 || base == 16) && i + 1 < s.size() && s[i] == L'0' &&
      (s[i + 1] == L'x' || s[i + 1] == L'X') && i + 2 < s.size() && DigitValue(s[i + 2]) < 16) {
    i += 2;
    base = 16;
  } else if (base == 0) {
    // The leading 0 stays in place as an octal digit, so a lone "0" is still a number and "017"
    // gives 15.
    base = (i < s.size() && s[i] == L'0') ? 8 : 10;
  }
  if (base < 2 || base > 36) return {};
  const size_t firstDigit = i;
  for (; i < s.size(); ++i) {
    int d = DigitValue(s[i]);
    if (d >= base) break;
    // Tested before multiplying, which would wrap. In base 10, 1844674407370955161 may still take
    // a 5 but not a 6. Scanning goes on after an overflow so that consumed covers all the digits.
    if (p.magnitude > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
      p.overflow = true;
    else
      p.magnitude = p.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (i == firstDigit) return {};
  p.consumed = i;
  return p;
}

}  // namespace

int32_t WcsToLong32(std::wstring_view text, int base, size_t* consumed) {
  Parsed p = Parse(text, base);
  if (consumed) *consumed = p.consumed;
  if (p.negative) {
    // The negative side reaches one further: 2147483648 passes and is negated in 64 bits, where it
    // fits.
    if (p.overflow || p.magnitude > 2147483648ULL) return INT32_MIN;
    return static_cast<int32_t>(-static_cast<int64_t>(p.magnitude));
  }
  if (p.overflow || p.magnitude > 2147483647ULL) return INT32_MAX;
  return static_cast<int32_t>(p.magnitude);
}

uint32_t WcsToULong32(std::wstring_view text, int base, size_t* consumed) {
  Parsed p = Parse(text, base);
  if (consumed) *consumed = p.consumed;
  // The limit applies to the magnitude before the sign: "-4294967295" gives 1, "-4294967296" gives
  // UINT32_MAX.
  if (p.overflow || p.magnitude > UINT32_MAX) return UINT32_MAX;
  auto v = static_cast<uint32_t>(p.magnitude);
  return p.negative ? static_cast<uint32_t>(0u - v) : v;
}

uint64_t WcsToUInt64(std::wstring_view text, int base, size_t* consumed) {
  Parsed p = Parse(text, base);
  if (consumed) *consumed = p.consumed;
  if (p.overflow) return UINT64_MAX;
  return p.negative ? 0ULL - p.magnitude : p.magnitude;
}

int64_t WcsToInt64(std::wstring_view text, int base, size_t* consumed) {
  Parsed p = Parse(text, base);
  if (consumed) *consumed = p.consumed;
  if (p.negative) {
    if (p.overflow || p.magnitude > 9223372036854775808ULL) return INT64_MIN;
    // Negated unsigned, because 9223372036854775808 has no positive int64_t form.
    return static_cast<int64_t>(0ULL - p.magnitude);
  }
  if (p.overflow || p.magnitude > static_cast<uint64_t>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(p.magnitude);
}

}  // namespace Platform

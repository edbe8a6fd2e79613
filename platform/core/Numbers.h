// Integer readers with the results of 32-bit Windows (where long is 32 bits wide).
#pragma once

#include <cstdint>
#include <string_view>

namespace Platform {

// wcstol: leading white space, an optional sign, digits in `base` (0 = by prefix); stops at the
// first other character. Out of range gives INT32_MAX or INT32_MIN. `consumed` (optional) gets
// the number of characters read, 0 when there was no number.
int32_t WcsToLong32(std::wstring_view text, int base = 10, size_t* consumed = nullptr);
// wcstoul: as above; a negative number is negated in unsigned arithmetic ("-5" is 4294967291);
// out of range gives UINT32_MAX.
uint32_t WcsToULong32(std::wstring_view text, int base = 10, size_t* consumed = nullptr);
// _wtoi: decimal wcstol.
inline int32_t WToI32(std::wstring_view text) { return WcsToLong32(text, 10); }
// _wtoi64 / wcstoll.
int64_t WcsToInt64(std::wstring_view text, int base = 10, size_t* consumed = nullptr);
// wcstoull: as WcsToULong32, 64 bits wide; out of range gives UINT64_MAX.
uint64_t WcsToUInt64(std::wstring_view text, int base = 10, size_t* consumed = nullptr);

}  // namespace Platform

// Text forms for identifiers and binary data: GUIDs, Base64, SQL literals, numbers, dates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/WinTypes.h"

// Forms 1 and 2: "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"; any other form the 32 digits alone.
std::wstring GuidToString(const GUID& guid, int form);
// A new random (version 4) GUID.
GUID NewGuid();
std::wstring NewGuidString(int form);

std::wstring Base64Encode(const void* data, size_t length);
// Decodes at most `length` characters, stopping at a NUL or the first "="; characters outside
// the alphabet are skipped and a single leftover value is dropped. Empty input gives "".
std::string Base64Decode(const char* data, size_t length);
inline std::string Base64Decode(std::string_view text) {
  return Base64Decode(text.data(), text.size());
}
std::wstring Base64EncodeUtf8(std::wstring_view text, int count = -1);
std::wstring Base64DecodeToWide(std::wstring_view text);

void EscapeSqlQuotes(std::wstring& text);
std::wstring Int64ToString(int64_t value);
// "<short date> <time without seconds>" in the user's locale (or `localeName` when given).
std::wstring GetDateTimeFormat(const SYSTEMTIME& time, const char* localeName = nullptr);
std::wstring FormatDuration(uint32_t seconds);
// A moment (seconds since 1970-01-01 UTC) as local time in a strftime format ("%x %X": the
// locale's date and time), in the user's locale (or `localeName` when given). Empty when the
// moment cannot be shown.
std::wstring FormatLocalTime(int64_t seconds, const char* format, const char* localeName = nullptr);

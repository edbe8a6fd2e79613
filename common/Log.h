// The event log call and debug traces.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Diagnostics.h"
#include "platform/core/Format.h"

// Puts a line into the event log (1 error, 2 warning, 3 information; other levels count as
// information). Safe on any thread: the text is formatted here and the event-log window takes
// it over on the UI thread. Pass outside text as an argument ("%s"), never as the format.
template <typename... Args>
void Log(int level, std::wstring_view format, const Args&... args) {
  if (level < Platform::kLogError || level > Platform::kLogInformation)
    level = Platform::kLogInformation;
  Platform::LogLine(level, Platform::FormatWide(format, args...));
}

// Longest excerpt of outside text (a server's answer) in a log line, in characters.
inline constexpr size_t kLogExcerptMax = 300;

// Outside text made fit for a log line: control characters (C0, DEL, C1) dropped, and beyond
// `limit` characters cut with "..." and the length of the whole.
inline std::wstring LogExcerpt(std::wstring_view text, size_t limit = kLogExcerptMax) {
  std::wstring excerpt;
  size_t kept = 0;
  for (const wchar_t c : text) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    if (kept++ < limit) excerpt += c;
  }
  if (kept > limit) excerpt += L"... (" + std::to_wstring(kept) + L" characters)";
  return excerpt;
}

// Longest debug trace, in characters.
inline constexpr size_t kDebugTraceMax = 2047;

// A developer trace (stderr, only when TELVAR_DEBUG is set), cut to 2,047 characters.
// Never pass passwords, credentials or session ids.
template <typename... Args>
void DebugTrace(std::wstring_view format, const Args&... args) {
  if (!Platform::DebugTracesEnabled()) return;
  std::wstring text = Platform::FormatWide(format, args...);
  if (text.size() > kDebugTraceMax) text.resize(kDebugTraceMax);
  Platform::DebugTraceLine(text);
}

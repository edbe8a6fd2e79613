// The event log call and debug traces.
#pragma once

#include <string>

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

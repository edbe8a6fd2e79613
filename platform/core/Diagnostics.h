// The two diagnostic channels: log lines for the user (an event-log window installs the sink)
// and debug traces for developers (stderr, only when TELVAR_DEBUG is set).
#pragma once

#include <functional>
#include <string>

namespace Platform {

// Levels of log lines.
inline constexpr int kLogError = 1;
inline constexpr int kLogWarning = 2;
inline constexpr int kLogInformation = 3;

using LogSink = std::function<void(int level, const std::wstring& text)>;

// Installs the receiver of log lines (nullptr removes it). Lines logged while no sink is
// installed are dropped. The sink is called on the logging thread.
void SetLogSink(LogSink sink);
void LogLine(int level, const std::wstring& text);

// Writes one trace line to stderr when the environment variable TELVAR_DEBUG is set.
void DebugTraceLine(const std::wstring& text);
bool DebugTracesEnabled();

}  // namespace Platform

// Starting the console with the desktop session: the user's XDG autostart entry
// "telvar-desktop.desktop" in the autostart folder of the user's configuration folder.
#pragma once

#include <string>

namespace QN {

inline constexpr wchar_t kAutostartFileName[] = L"telvar-desktop.desktop";

// The entry's path: $XDG_CONFIG_HOME/autostart/telvar-desktop.desktop.
std::wstring AutostartEntryPath();
// One argument of an Exec= key: double-quoted, with ", `, $ and \ escaped by a backslash and
// "%" doubled, then with the escapes of a string value applied (so a backslash is written as
// four), so that any path, blanks and field-code characters included, stays one literal
// argument.
std::string QuoteExecArgument(const std::wstring& argument);
// The whole entry that starts `program` (UTF-8).
std::string AutostartEntryText(const std::wstring& program);
// Writes the entry for `program` (atomically, creating the folder) when `on`, removes it
// otherwise; an entry already absent is fine. A failure is logged; false then.
bool SetAutostart(bool on, const std::wstring& program);
// The running program file, as the entry names it.
std::wstring RunningProgramPath();

}  // namespace QN

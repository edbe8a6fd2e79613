// Where the programs find and keep their files.
#pragma once

#include <string>

namespace Platform {

// The one path separator of the programs.
inline constexpr wchar_t kPathSeparator = L'/';

// The running program's folder with a trailing separator; empty when it cannot be had.
std::wstring ProgramFolder();
// $XDG_DATA_HOME (default ~/.local/share), without a trailing separator.
std::wstring UserDataFolder();
// $XDG_CONFIG_HOME (default ~/.config), without a trailing separator.
std::wstring UserConfigFolder();
// $TMPDIR (default /tmp) with a trailing separator.
std::wstring TempFolder();
// $XDG_RUNTIME_DIR/telvar, or a 0700 "telvar-<uid>" folder in the temp folder; created on demand.
std::wstring RuntimeFolder();
// The user's home folder.
std::wstring HomeFolder();

// Creates the folder and its missing parents (mode 0700 for new ones unless said otherwise);
// true when it exists afterwards.
bool CreateFolders(const std::wstring& path, unsigned mode = 0700);

// Native (UTF-8) form of a path for system calls.
std::string NativePath(const std::wstring& path);

}  // namespace Platform

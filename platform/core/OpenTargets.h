// What may leave the program for the desktop's opener: links of a few schemes, and local files
// the program wrote or the user chose. ShellOpen and the browser host both decide by this.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// The schemes a link may leave the program with (lower case).
inline constexpr std::wstring_view kOpenableSchemes[] = {L"http", L"https", L"ftp",   L"mailto",
                                                         L"tel",  L"sip",   L"callto"};

// The scheme of a target ("https" of "HTTPS://host/"), lower case; empty when it has none.
std::wstring SchemeOf(std::wstring_view target);

// Whether a link of the scheme (any case) may leave the program.
bool IsOpenableScheme(std::wstring_view scheme);

// Records a local file the program wrote or the user chose, so that it may be opened.
void AllowOpeningFile(const std::wstring& path);

// Whether `path` is an absolute path of an existing regular file recorded by AllowOpeningFile.
// Both sides are compared with links resolved: a link, or a recorded name that later became a
// link, to a file that was not recorded does not pass.
bool IsOpenableFile(std::wstring_view path);

}  // namespace Platform

// Names, places and sizes of downloaded files: the text of a size, joining a folder and a name,
// a name that is not taken yet, the name a server suggests made safe to write, the private
// folder of downloads to open, and which files are never opened without asking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "1023.00 Bytes", "1.50 KB", "1023.99 MB", "5.00 GB"; without decimals "1 KB". A negative size
// counts as bytes. The unit texts are fixed.
std::wstring FormatFileSize(int64_t size, bool withDecimals);

// The folder and the name with one "/" between them (one trailing "/" of the folder and one
// leading "/" of the name dropped); the name alone when the folder is empty.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// `path` when nothing of that name exists, else the first free one of "name (1).ext",
// "name (2).ext" ... ("name (1)" for a name without extension). A dangling link counts as
// taken. Empty when no free name is found.
std::wstring MakeUniqueFileName(const std::wstring& path);

// The name to write a download under, from the name a server suggests: only its last part
// after any "/" or "\", without control characters, never "." or "..", at most
// kMaxDownloadNameBytes of UTF-8 (the extension kept); kFallbackDownloadName when nothing is
// left. The result never leaves the folder it is joined to.
std::wstring SafeDownloadName(std::wstring_view suggested);
inline constexpr wchar_t kFallbackDownloadName[] = L"download";
inline constexpr size_t kMaxDownloadNameBytes = 240;

// The per-user folder that files to be opened download into: created 0700 on demand, and used
// only when it is a real folder (not a link) owned by this user with no access for others.
// Empty when no such folder can be had.
std::wstring PrivateDownloadFolder();

// Whether a downloaded file may be opened without asking: not when its name or its first
// bytes make it a program, a script or a desktop entry.
bool MayOpenWithoutAsking(const std::wstring& name, std::string_view firstBytes);

// Whether `path` is a regular file (not a link) that may be handed to the desktop's opener.
bool IsRegularFile(const std::wstring& path);

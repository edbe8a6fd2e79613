// Whole-file input and output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// Reads the whole file; nullopt when it cannot be opened or the bytes read differ from its size.
std::optional<std::string> ReadWholeFile(const std::wstring& path);

// Writes the file whole and atomically: a temporary file beside it, fsync, rename. A crash or a
// failure mid-way leaves the old file as it was. `mode` applies to a newly written file.
bool WriteFileAtomically(const std::wstring& path, std::string_view bytes, unsigned mode = 0644);

bool FileExists(const std::wstring& path);
bool IsFolder(const std::wstring& path);
std::optional<uint64_t> FileSize(const std::wstring& path);
bool RemoveFile(const std::wstring& path);
bool RenameFile(const std::wstring& from, const std::wstring& to);

// Moves a damaged file out of the way ("<name>.damaged-<time>"); returns the new name, or empty.
std::wstring KeepAside(const std::wstring& path);

}  // namespace Platform

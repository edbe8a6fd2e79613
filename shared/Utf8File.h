// The file reader both programs use for language packs.
#pragma once

#include <string>

// Reads the whole file and converts it from UTF-8. True only when every byte was read; a file
// that cannot be opened gives false and leaves `text` untouched.
bool ReadUtf8File(const std::wstring& path, std::wstring& text);

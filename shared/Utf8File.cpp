/*
 * Joins the platform's whole-file read and its UTF-8 conversion; only the read decides the result.
 */
#include "shared/Utf8File.h"

#include "platform/core/Files.h"
#include "platform/core/Text.h"

bool ReadUtf8File(const std::wstring& path, std::wstring& text) {
  auto bytes = Platform::ReadWholeFile(path);
  if (!bytes) return false;
  text = Platform::Utf8ToWide(*bytes);
  return true;
}

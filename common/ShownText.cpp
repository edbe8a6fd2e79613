/*
 * Fits text of arbitrary length and content into a bounded length for display. The length is
 * checked before characters are read, so a huge text costs no more than the limit.
 */
#include "common/ShownText.h"

namespace {

bool IsControl(wchar_t c) {
  return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

}  // namespace

bool IsShownText(std::wstring_view text, size_t limit) {
  if (text.size() > limit) return false;
  for (const wchar_t c : text)
    if (IsControl(c)) return false;
  return true;
}

std::wstring BoundedText(std::wstring_view text, size_t limit) {
  if (text.size() <= limit) return std::wstring(text);
  if (limit == 0) return {};
  std::wstring shown(text.substr(0, limit - 1));
  shown.push_back(L'\u2026');
  return shown;
}

std::wstring ShownText(std::wstring_view text, size_t limit) {
  if (limit == 0) return {};
  const bool cut = text.size() > limit;
  // One place is reserved for the ellipsis: "abcdef" with limit 4 keeps "abc" and ends up four
  // characters long.
  const std::wstring_view kept = cut ? text.substr(0, limit - 1) : text;
  std::wstring shown;
  shown.reserve(kept.size() + 1);
  for (const wchar_t c : kept) shown.push_back(IsControl(c) ? L' ' : c);
  if (cut) shown.push_back(L'\u2026');
  return shown;
}

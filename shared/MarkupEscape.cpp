/*
 * Replaces markup characters in one pass over the input, so inserted entities are not escaped
 * again, while an "&lt;" already in the input becomes "&amp;lt;".
 */
#include "shared/MarkupEscape.h"

namespace {

std::wstring Escape(std::wstring_view text, bool attribute, Apostrophe form) {
  std::wstring out;
  // Leaves room for a tenth more plus 7, so 100 characters reserve 117; a longer result still
  // grows as needed.
  out.reserve(text.size() + text.size() / 10 + 7);
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"':
        if (attribute) out += L"&quot;";
        else out += c;
        break;
      case L'\'':
        if (!attribute || form == Apostrophe::kKept) out += c;
        else if (form == Apostrophe::kNumeric) out += L"&#39;";
        else out += L"&apos;";
        break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::wstring EscapeMarkupText(std::wstring_view text) {
  return Escape(text, false, Apostrophe::kKept);
}

std::wstring EscapeMarkupAttribute(std::wstring_view text, Apostrophe form) {
  return Escape(text, true, form);
}

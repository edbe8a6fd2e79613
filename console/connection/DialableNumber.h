// The one check of a telephone number that came from a visitor or a chat before the staff
// member's phone calls it. Header only: the phone and the visitor commands both use it.
#pragma once

#include <string>

namespace QN {

// A telephone number a chat may ask the phone to call: digits with an optional leading "+",
// "*", "#", blanks, dashes and brackets, at most 32 characters.
inline bool IsChatDialableNumber(const std::wstring& text) {
  if (text.empty() || text.size() > 32) return false;
  bool digit = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      digit = true;
    } else if (c == L'+') {
      if (text.find_first_not_of(L" \t") != i) return false;
    } else if (c != L'*' && c != L'#' && c != L' ' && c != L'-' && c != L'(' && c != L')') {
      return false;
    }
  }
  return digit;
}

}  // namespace QN

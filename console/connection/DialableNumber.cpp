/*
 * Accepts up to 32 characters of digits and dialling signs, with at least one digit, and stops at
 * the first character outside that set.
 */
#include "console/connection/DialableNumber.h"

namespace QN {

bool IsChatDialableNumber(const std::wstring& text) {
  if (text.empty() || text.size() > 32) return false;
  bool digit = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      digit = true;
    } else if (c == L'+') {
      // "+49 30" passes, "49+30" fails.
      if (text.find_first_not_of(L" \t") != i) return false;
    } else if (c != L'*' && c != L'#' && c != L' ' && c != L'-' && c != L'(' && c != L')') {
      return false;
    }
  }
  return digit;
}

}  // namespace QN

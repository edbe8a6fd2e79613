// The one check of a telephone number that came from a visitor or a chat before the staff
// member's phone calls it.
#pragma once

#include <string>

namespace QN {

// A telephone number a chat may ask the phone to call: digits with an optional leading "+",
// "*", "#", blanks, dashes and brackets, at most 32 characters.
bool IsChatDialableNumber(const std::wstring& text);

}  // namespace QN

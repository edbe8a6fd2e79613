// Code languages of pushed code: the number a push-code event keeps and the name it carries
// on the wire (the transcript's highlighter reads the same name).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace QN {

// 1 "as3" ... 16 "vb"; any other number gives "invalid".
std::wstring GetCodeLanguageName(int32_t language);
// The number of a language name (exact, case-sensitive); 0 for any other name.
int32_t GetCodeLanguageNumber(std::wstring_view name);

}  // namespace QN

/*
 * Maps code language numbers to names and back through one table, so both directions agree: 3
 * gives "csharp" and "csharp" gives 3, while 0 and 17 fall outside the table.
 */
#include "console/connection/CodeLanguage.h"

#include <array>

namespace QN {
namespace {

// Index + 1 is the language number.
constexpr std::array<std::wstring_view, 16> kLanguageNames = {
    L"as3",  L"bash", L"csharp", L"cpp", L"css",    L"xml",  L"delphi", L"jscript",
    L"java", L"perl", L"php",    L"plain", L"python", L"ruby", L"sql",  L"vb",
};

}  // namespace

std::wstring GetCodeLanguageName(int32_t language) {
  if (language < 1 || language > static_cast<int32_t>(kLanguageNames.size())) return L"invalid";
  // The range check above keeps language - 1 within 0 to 15.
  return std::wstring(kLanguageNames[static_cast<size_t>(language - 1)]);
}

int32_t GetCodeLanguageNumber(std::wstring_view name) {
  for (size_t i = 0; i < kLanguageNames.size(); ++i)
    if (kLanguageNames[i] == name) return static_cast<int32_t>(i + 1);
  return 0;
}

}  // namespace QN

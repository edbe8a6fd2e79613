#include "console/connection/SiteVisitor.h"

#include <utility>

namespace QN {
namespace {

using CodeTable = std::pair<std::wstring_view, int32_t>;

constexpr CodeTable kBrowserCodes[] = {
    {L"IE", 15}, {L"MO", 16}, {L"SF", 17}, {L"OP", 18}, {L"KO", 19}, {L"CH", 20},
};

// 27 and 31 are a web portal and an open web directory, which the server names by domain.
constexpr CodeTable kSearchEngineCodes[] = {
    {L"Google", 21},    {L"Yahoo!", 22},       {L"Bing", 23},      {L"AOL", 24},
    {L"Netscape", 25},  {L"Lycos", 26},        {L"msn.com", 27},   {L"HotBot", 28},
    {L"Excite", 29},    {L"DogPile", 30},      {L"dmoz.org", 31},  {L"Ask", 32},
    {L"Altavista", 33}, {L"Alltheweb", 34},    {L"C|Net Search", 35}, {L"Baidu", 36},
    {L"Alexa", 37},
};

template <size_t N>
int32_t Lookup(const CodeTable (&table)[N], std::wstring_view text) {
  for (const auto& [name, code] : table)
    if (name == text) return code;
  return 0;
}

}  // namespace

int32_t BrowserCodeFromText(std::wstring_view text) { return Lookup(kBrowserCodes, text); }

int32_t SearchEngineCodeFromText(std::wstring_view text) {
  return Lookup(kSearchEngineCodes, text);
}

}  // namespace QN

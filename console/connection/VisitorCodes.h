// The browser and search-engine codes of a visitor record: the text the server sends, the code
// the record keeps (also the place of the code's picture in the visitor grid's icon strip), and
// the picture file the visitor information shows. One table each, for the reader and the views.
#pragma once

#include <cstdint>
#include <string_view>

namespace QN {

struct BrowserCodeEntry {
  int32_t code;
  std::wstring_view text;  // as the server sends it
  std::wstring_view file;
};

inline constexpr BrowserCodeEntry kBrowserCodes[] = {
    {15, L"IE", L"ie.png"},    {16, L"MO", L"ff.png"},        {17, L"SF", L"safari.png"},
    {18, L"OP", L"opera.png"}, {19, L"KO", L"konqueror.png"}, {20, L"CH", L"chrome.png"},
};
inline constexpr std::wstring_view kUnknownBrowserFile = L"unknown.png";

struct SearchEngineCodeEntry {
  int32_t code;
  std::wstring_view name;  // as the server sends it, and as it is shown
  std::wstring_view file;
};

// 27 and 31 are a web portal and an open web directory, which the server names by domain.
inline constexpr SearchEngineCodeEntry kSearchEngineCodes[] = {
    {21, L"Google", L"google.png"},       {22, L"Yahoo!", L"yahoo.png"},
    {23, L"Bing", L"bing.png"},           {24, L"AOL", L"aol.png"},
    {25, L"Netscape", L"netscape.png"},   {26, L"Lycos", L"lycos.png"},
    {27, L"msn.com", L"unknown_se.png"},  {28, L"HotBot", L"hotbot.png"},
    {29, L"Excite", L"unknown_se.png"},   {30, L"DogPile", L"dogpile.png"},
    {31, L"dmoz.org", L"dmoz.png"},       {32, L"Ask", L"ask.png"},
    {33, L"Altavista", L"altavista.png"}, {34, L"Alltheweb", L"alltheweb.png"},
    {35, L"C|Net Search", L"cnet.png"},   {36, L"Baidu", L"baidu.png"},
    {37, L"Alexa", L"alexa.png"},
};
inline constexpr std::wstring_view kUnknownSearchEngineFile = L"unknown_se.png";

}  // namespace QN

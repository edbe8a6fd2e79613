/*
 * Brings typed addresses into one base form and decides whether an address can be used. The two
 * jobs are separate: NormalizeBaseUrl rejects nothing, and IsValidHttpUrl changes nothing. The
 * check combines scans of the raw text with Qt's strict parser, because the parser alone lets some
 * unusable forms through.
 */
#include "console/shell/BaseUrl.h"

#include <QUrl>
#include <algorithm>
#include <cwctype>

#include "platform/qt/QtUiServices.h"

namespace QN {

namespace {

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](wchar_t a, wchar_t b) {
    return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
  });
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
  return text.size() >= suffix.size() &&
         StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

std::wstring NormalizeBaseUrl(std::wstring_view url) {
  std::wstring base(url);
  std::replace(base.begin(), base.end(), L'\\', L'/');
  if (!StartsWithNoCase(base, L"http://") && !StartsWithNoCase(base, L"https://"))
    base.insert(0, L"http://");
  constexpr std::wstring_view kIndex = L"index.php";
  if (EndsWithNoCase(base, kIndex)) base.erase(base.size() - kIndex.size());
  if (base.empty() || base.back() != L'/') base += L'/';
  return base;
}

bool IsValidHttpUrl(std::wstring_view url) {
  if (url.empty()) return false;
  if (std::any_of(url.begin(), url.end(),
                  [](wchar_t c) { return c <= L' ' || c == 0x7F || std::iswspace(c); }))
    return false;
  const QUrl parsed(Platform::ToQString(std::wstring(url)), QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  // "http:/x" and "http:x" parse with an empty authority; only "scheme://host" counts.
  const std::wstring_view prefix = scheme == QLatin1String("http") ? L"http://" : L"https://";
  if (!StartsWithNoCase(url, prefix)) return false;
  // A colon after the host starts a port, which must have digits ("http://ftp://x/" has none).
  std::wstring_view authority = url.substr(prefix.size());
  // Without any of these characters the search gives npos, and the whole rest is the authority.
  authority = authority.substr(0, authority.find_first_of(L"/?#"));
  // User information may hold a colon of its own: "me:pw@desk:80" is reduced to "desk:80" before
  // the port is looked for.
  if (const size_t at = authority.rfind(L'@'); at != std::wstring_view::npos)
    authority.remove_prefix(at + 1);
  // The colons inside a bracketed IPv6 address are no port separators; "[::1]:8080" leaves
  // ":8080".
  if (!authority.empty() && authority.front() == L'[') {
    const size_t close = authority.find(L']');
    authority.remove_prefix(close == std::wstring_view::npos ? authority.size() : close + 1);
  }
  if (const size_t colon = authority.find(L':'); colon != std::wstring_view::npos) {
    const std::wstring_view port = authority.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](wchar_t c) {
          return c >= L'0' && c <= L'9';
        }))
      return false;
  }
  return !parsed.host().isEmpty();
}

}  // namespace QN

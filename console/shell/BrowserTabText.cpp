/*
 * Derives the texts and start-up data of browser tabs: captions, site roots, host arguments,
 * framed POST bytes, link targets and language files. The functions keep no state of their own and
 * can be called in any order. The argument vector only announces POST data; the bytes themselves
 * come from FramePostData.
 */
#include "console/shell/BrowserTabText.h"

#include <algorithm>
#include <cwctype>

#include "platform/core/Files.h"
#include "platform/core/Format.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace QN {
namespace {

std::wstring LowerScheme(std::wstring_view url) {
  const size_t colon = url.find(L':');
  if (colon == std::wstring_view::npos) return {};
  std::wstring scheme(url.substr(0, colon));
  for (wchar_t c : scheme) {
    if (!std::iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return {};
  }
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return scheme;
}

}  // namespace

std::wstring CutCaption(std::wstring_view text) {
  if (text.size() <= kBrowserCaptionMax) return std::wstring(text);
  return std::wstring(text.substr(0, kBrowserCaptionMax - 3)) + L"...";
}

std::wstring BrowserTabCaption(std::wstring_view title, bool loading) {
  if (!title.empty()) return CutCaption(title);
  return CutCaption(LangString(loading ? L"IDS_LOADING" : L"IDS_UNTITLED"));
}

std::wstring SiteRoot(std::wstring_view url) {
  size_t slashes = 0;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == L'/' && ++slashes == 3) return std::wstring(url.substr(0, i + 1));
  }
  return std::wstring(url) + L"/";
}

std::vector<std::wstring> BuildBrowserHostArgs(const BrowserHostStart& start) {
  std::vector<std::wstring> args = {
      start.program,
      L"-ipc-wnd", Platform::FormatWide(L"%08X", start.endpointId),
      L"-parent-wnd",
      Platform::FormatWide(L"%08X", static_cast<uint32_t>(start.parentWindow)),
  };
  if (!start.langPack.empty()) {
    args.push_back(L"-lang");
    args.push_back(start.langPack);
  }
  args.push_back(L"-url");
  args.push_back(start.url);
  if (start.hasPost) args.push_back(L"-post-stdin");
  args.push_back(L"-user-data");
  // Decimal, unlike the hexadecimal ids above: call 3 gives 3 x 65536 + 1, passed as "196609".
  args.push_back(std::to_wstring(start.userData));
  return args;
}

std::string FramePostData(std::wstring_view post) {
  // Converted first because the count is in bytes, not characters: a single "é" is announced as 2.
  const std::string bytes = Platform::WideToUtf8(post);
  return std::to_string(bytes.size()) + "\n" + bytes;
}

LinkTarget ClassifyLink(std::wstring_view url, bool phoneEnabled) {
  if (url.empty()) return LinkTarget::BrowserTab;
  const std::wstring scheme = LowerScheme(url);
  if (scheme == L"http" || scheme == L"https") return LinkTarget::BrowserTab;
  if (scheme == L"mailto" || scheme == L"ftp") return LinkTarget::DesktopOpener;
  if (scheme == L"tel" || scheme == L"sip" || scheme == L"callto") {
    return phoneEnabled ? LinkTarget::Phone : LinkTarget::DesktopOpener;
  }
  return LinkTarget::Refused;
}

std::wstring BrowserLangPack(const std::wstring& folder, const std::wstring& configuredPack) {
  const size_t slash = configuredPack.find_last_of(L'/');
  const std::wstring name =
      slash == std::wstring::npos ? configuredPack : configuredPack.substr(slash + 1);
  // The name is also empty when the configured path ends in a slash.
  if (name.empty()) return folder + L"/lang/default.xml";
  const std::wstring browser = folder + L"/lang/browser-" + name;
  if (Platform::FileExists(browser)) return browser;
  // A bare "de.xml" under "/app" becomes "/app/lang/de.xml"; a configured path is returned as it
  // stands.
  return slash == std::wstring::npos ? folder + L"/lang/" + name : configuredPack;
}

}  // namespace QN

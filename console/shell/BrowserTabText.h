// The texts a browser tab derives from its page and the way a browser host is started: tab
// captions, site roots, the host's argument vector and where a link of each scheme goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QN {

// Longest caption a browser tab shows; longer ones end in "...".
inline constexpr size_t kBrowserCaptionMax = 31;

// A tab caption: "IDS_LOADING" while the page loads without a title, the title, else
// "IDS_UNTITLED"; cut to 31 characters (a longer text keeps 28 and gains "...").
std::wstring BrowserTabCaption(std::wstring_view title, bool loading);
std::wstring CutCaption(std::wstring_view text);

// The scheme, host and port of an address with "/" after them ("http://a.b:8080/x" ->
// "http://a.b:8080/"); the whole text plus "/" when it has fewer than three "/".
std::wstring SiteRoot(std::wstring_view url);

struct BrowserHostStart {
  std::wstring program;    // the webpane program's path
  uint32_t endpointId = 0; // the console's IPC endpoint
  uint64_t parentWindow = 0;
  std::wstring langPack;   // the host's language file
  std::wstring url;
  bool hasPost = false;    // POST data goes to the host's standard input, never here
  uint32_t userData = 0;   // 0, or call id x 65536 + 1 for a phone-call page
};

// The host's argument vector; the URL is one argument whatever it holds.
std::vector<std::wstring> BuildBrowserHostArgs(const BrowserHostStart& start);

// The bytes written to a host's standard input for its POST data: a decimal byte count, a
// newline, the UTF-8 bytes.
std::string FramePostData(std::wstring_view post);

// Where a link goes.
enum class LinkTarget { BrowserTab, DesktopOpener, Phone, Refused };
// http, https and the empty address open in a browser tab; mailto and ftp go to the desktop's
// opener; tel, sip and callto to the console's phone when it is enabled, else the opener; any
// other scheme is refused.
LinkTarget ClassifyLink(std::wstring_view url, bool phoneEnabled);

// The language file of the hosts for the console's configured pack (a path or a file name;
// ".../default.xml" -> "lang/browser-default.xml" under `folder`); the console's own pack when
// that is missing, and "lang/default.xml" when none is configured.
std::wstring BrowserLangPack(const std::wstring& folder, const std::wstring& configuredPack);

}  // namespace QN

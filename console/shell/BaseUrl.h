// The base form of a helpdesk address, as accounts store it and browser tabs derive site roots
// from it, and the check that such an address can be used at all.
#pragma once

#include <string>
#include <string_view>

namespace QN {

// Backslashes become slashes; "http://" goes in front unless the text starts with "http://" or
// "https://" in any letter case (kept as typed); a trailing "index.php" in any case is cut off;
// the result ends with "/". The text is not trimmed.
std::wstring NormalizeBaseUrl(std::wstring_view url);

// Whether the text is a well-formed http or https URL with a host: no blanks or control
// characters, a valid port if any, nothing a strict URL parser refuses.
bool IsValidHttpUrl(std::wstring_view url);

}  // namespace QN

/*
 * Handles SIP addresses as plain text, searching for the brackets, the colon and the at sign
 * without checking the rest of the syntax. One function takes the user part out of an address, the
 * other makes an address from a dialled entry.
 */
#include "console/voip/SipUri.h"

#include "platform/core/Text.h"

namespace QN {

std::wstring SipUriUserPart(const std::wstring& text) {
  std::wstring address = text;
  size_t open = text.find(L'<');
  size_t close = text.rfind(L'>');
  if (open != std::wstring::npos && close != std::wstring::npos && close > open)
    address = text.substr(open + 1, close - open - 1);
  size_t at = address.rfind(L'@');
  if (at == std::wstring::npos) return {};
  size_t colon = address.find(L':');
  // A colon behind the "@" belongs to a port, not to a scheme: "100@host:5060" starts at 0,
  // "sip:100@host" at 4, and both give "100".
  size_t start = colon == std::wstring::npos || colon > at ? 0 : colon + 1;
  std::wstring user = address.substr(start, at - start);
  std::wstring result;
  for (wchar_t c : user)
    if (c != L'+') result += c;
  return result;
}

bool MakeSipUri(const std::wstring& input, const std::wstring& domain, std::wstring& uri) {
  if (input.empty()) return false;
  uri = input;
  size_t open = input.find(L'<');
  size_t close = input.find(L'>');
  if (open != std::wstring::npos && close != std::wstring::npos && close > open)
    uri = input.substr(open + 1, close - open - 1);
  // Schemes are case-insensitive: "SIP:100" is already an address, not a user called "SIP".
  std::wstring lower = Platform::ToLower(uri.substr(0, 5));
  if (lower.rfind(L"sip:", 0) != 0 && lower.rfind(L"sips:", 0) != 0) uri = L"sip:" + uri;
  if (uri.find(L'@') == std::wstring::npos) uri += L"@" + domain;
  return true;
}

}  // namespace QN

// Numbers and SIP addresses: the user part of an address, and an address for a dialled entry.
#pragma once

#include <string>

namespace QN {

// The user part of "Name <sip:user@host>", "sip:user@host" or "user@host", without "+";
// empty when there is no "@".
std::wstring SipUriUserPart(const std::wstring& text);

// A SIP URI for a number or address: "<...>" is unwrapped, "sip:" is put in front unless the
// entry already names the sip or sips scheme (in any letter case), and "@domain" is appended
// when there is no host. False for an empty entry.
bool MakeSipUri(const std::wstring& input, const std::wstring& domain, std::wstring& uri);

}  // namespace QN

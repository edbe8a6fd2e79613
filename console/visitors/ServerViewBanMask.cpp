// The ban ranges the visitor commands and the ban confirmations show.
#include <arpa/inet.h>

#include "console/visitors/ServerView.h"
#include "platform/core/Format.h"
#include "platform/core/Text.h"

namespace QN {

std::wstring ServerView::FormatBanMask(int32_t banKind, const std::wstring& ipAddress) {
  if (banKind == 1) return ipAddress;
  if (banKind < 2 || banKind > 4) return {};
  in_addr address{};
  if (inet_pton(AF_INET, Platform::WideToUtf8(ipAddress).c_str(), &address) != 1)
    return ipAddress;  // IPv6 or no address: no range can be read from it
  const auto* octet = reinterpret_cast<const unsigned char*>(&address.s_addr);
  switch (banKind) {
    case 2: return Platform::FormatWide(L"%d.%d.%d.*", int(octet[0]), int(octet[1]), int(octet[2]));
    case 3: return Platform::FormatWide(L"%d.%d.*.*", int(octet[0]), int(octet[1]));
    default: return Platform::FormatWide(L"%d.*.*.*", int(octet[0]));
  }
}

}  // namespace QN

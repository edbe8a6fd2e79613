// The proxy record carried by every HTTP request and kept in the NETWORK settings.
#pragma once

#include <cstdint>
#include <string>

struct ProxySettings {
  // type: 0 no proxy, 1 SOCKS4, 2 SOCKS5, 3 HTTP.
  static constexpr int32_t kNone = 0;
  static constexpr int32_t kSocks4 = 1;
  static constexpr int32_t kSocks5 = 2;
  static constexpr int32_t kHttp = 3;
  // authType: 0 none, 1 basic, 2 digest, 3 NTLM.
  static constexpr int32_t kAuthNone = 0;
  static constexpr int32_t kAuthBasic = 1;
  static constexpr int32_t kAuthDigest = 2;
  static constexpr int32_t kAuthNtlm = 3;

  int32_t type = kNone;
  int32_t authType = kAuthNone;
  std::wstring host;
  uint16_t port = 80;
  std::wstring user;
  std::wstring password;  // in clear in memory only; never logged
  bool useTunneling = false;  // with an HTTP proxy: CONNECT instead of forwarding

  void CopyFrom(const ProxySettings& other) { *this = other; }
  bool operator==(const ProxySettings&) const = default;
};

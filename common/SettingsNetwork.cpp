/*
 * Loads and saves the proxy settings, converting the password between the clear text held in
 * memory and the protected Base64 text in the file. Loading remembers the protected text together
 * with the password it yielded; saving compares the current password with that pair and protects
 * it anew only when it differs. A password that cannot be unprotected or protected is logged and
 * left out, and the other settings carry on.
 */
#include "common/SettingsNetwork.h"

#include "common/Log.h"
#include "common/TextForms.h"
#include "platform/core/Crypto.h"
#include "platform/core/SecretProtection.h"
#include "platform/core/Text.h"

namespace QN {

namespace {

// The password travels as its UTF-16 little-endian bytes, without a terminating NUL.
std::string PasswordBytes(const std::wstring& password) {
  std::string bytes;
  for (char16_t unit : Platform::WideToUtf16(password)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::wstring PasswordFromBytes(const std::string& bytes) {
  std::u16string units;
  // Two bytes form one unit, low byte first: 0x41 0x00 gives A. A single byte left at the end is
  // ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                   (static_cast<uint8_t>(bytes[i + 1]) << 8));
  return Platform::Utf16ToWide(units);
}

}  // namespace

SettingsNetwork::SettingsNetwork() : SettingsCategory(L"NETWORK") {}

void SettingsNetwork::Load() {
  ReadInt(L"PROXYTYPE", proxy.type, ProxySettings::kNone, ProxySettings::kNone,
          ProxySettings::kHttp);
  ReadString(L"PROXYHOST", proxy.host, Missing::kEmpty);
  // ReadInt needs a 32-bit target. The range of 0 to 0xFFFF lets the result fit the 16-bit port,
  // and an absent key keeps the current port.
  int32_t port = proxy.port;
  ReadInt(L"PROXYPORT", port, 80, 0, 0xFFFF);
  proxy.port = static_cast<uint16_t>(port);
  ReadInt(L"AUTHTYPE", proxy.authType, ProxySettings::kAuthNone, ProxySettings::kAuthNone,
          ProxySettings::kAuthNtlm);
  ReadString(L"PROXYUSER", proxy.user, Missing::kEmpty);

  // Cleared before the look-up, so a file without a password does not leave the previous one in
  // place.
  proxy.password.clear();
  protectedText_ = FindValue(L"PROXYPASS");
  protectedPassword_.clear();
  if (!protectedText_.empty()) {
    std::string secret;
    const Platform::SecretError error =
        Platform::UnprotectSecret(Base64Decode(Platform::WideToAnsi(protectedText_)), secret);
    if (error == Platform::SecretError::None) {
      proxy.password = PasswordFromBytes(secret);
      protectedPassword_ = proxy.password;
    } else {
      // Another user's, another machine's or a damaged value: the proxy password must be
      // entered again; the value is never sent as the password.
      Log(Platform::kLogWarning, L"The saved proxy password cannot be read (%s); it is dropped.",
          std::wstring(Platform::SecretErrorText(error)));
      // Unless a new password is entered, the next save now writes an empty PROXYPASS.
      protectedText_.clear();
    }
    Platform::WipeString(secret);
  }

  // Only 1 switches these two on; another number, such as 2, counts as off without a warning.
  proxy.useTunneling = GetInt(L"PROXYUSETUNNELING", 0) == 1;
  DISABLE100CONT = GetInt(L"DISABLE100CONT", 0) == 1;
}

std::wstring SettingsNetwork::ProtectedPassword() {
  if (proxy.password.empty()) return {};
  if (!protectedText_.empty() && protectedPassword_ == proxy.password) return protectedText_;
  std::string bytes = PasswordBytes(proxy.password);
  std::string blob;
  const Platform::SecretError error = Platform::ProtectSecret(bytes, blob);
  // Wiped before the error check, so that it happens on both paths.
  Platform::WipeString(bytes);
  if (error != Platform::SecretError::None) {
    Log(Platform::kLogWarning, L"The proxy password cannot be protected (%s); it is not saved.",
        std::wstring(Platform::SecretErrorText(error)));
    return {};
  }
  protectedText_ = Base64Encode(blob.data(), blob.size());
  protectedPassword_ = proxy.password;
  return protectedText_;
}

std::wstring SettingsNetwork::ToXml() {
  return SectionOpen() + IntLine(L"PROXYTYPE", proxy.type) + StringLine(L"PROXYHOST", proxy.host) +
         IntLine(L"PROXYPORT", proxy.port) + IntLine(L"AUTHTYPE", proxy.authType) +
         StringLine(L"PROXYUSER", proxy.user) + StringLine(L"PROXYPASS", ProtectedPassword()) +
         IntLine(L"PROXYUSETUNNELING", proxy.useTunneling ? 1 : 0) +
         IntLine(L"DISABLE100CONT", DISABLE100CONT ? 1 : 0) + SectionClose();
}

}  // namespace QN

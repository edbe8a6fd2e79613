// Cipher and digest primitives over OpenSSL: AES in CBC mode with PKCS#7 padding, and MD5.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

inline constexpr size_t kAesBlockSize = 16;

enum class CryptoError {
  None,
  BadKeySize,   // not 16, 24 or 32 bytes
  BadIvSize,    // not 16 bytes
  BadDataSize,  // cipher text not a whole number of blocks, or empty
  BadPadding,   // wrong key or IV, or damaged cipher text
  Internal,     // the library failed
};

// Encrypts `plain` (any length, 0 included) with AES-128/192/256 by the key's size; the
// cipher text is always 1 to 16 bytes longer than the plain text.
CryptoError AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain,
                          std::string& cipher);
// Decrypts and removes the padding; `plain` is left empty on failure.
CryptoError AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipher,
                          std::string& plain);

using Md5Digest = std::array<uint8_t, 16>;
// False only when the library fails.
bool Md5(std::string_view bytes, Md5Digest& digest);
// The digest as 32 lower-case hexadecimal digits; empty when it cannot be computed.
std::string Md5Hex(std::string_view bytes);

// Overwrites memory that held key material, in a way the compiler keeps.
void WipeMemory(void* data, size_t size);
inline void WipeString(std::string& text) {
  WipeMemory(text.data(), text.size());
  text.clear();
}

}  // namespace Platform

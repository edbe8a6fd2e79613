/*
 * Runs AES-CBC and MD5 through OpenSSL's EVP interface. Encryption and decryption both empty their
 * output, then share one routine that picks the cipher by key length, makes one update and one
 * final call, and trims the buffer to the bytes written. Decryption checks its sizes before that,
 * so a refused final block can be reported as bad padding. The calls share no state, as each
 * cipher pass has its own context.
 */
#include "platform/core/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace Platform {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Null stands for an unsupported size, so this serves both to choose the cipher and to check a
// key.
const EVP_CIPHER* AesCbcForKeySize(size_t size) {
  switch (size) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
  }
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Runs one whole CBC pass; `failedFinal` is what a refused final block means.
CryptoError RunCbc(bool encrypt, std::string_view key, std::string_view iv,
                   std::string_view input, std::string& output, CryptoError failedFinal) {
  const EVP_CIPHER* cipher = AesCbcForKeySize(key.size());
  if (!cipher) return CryptoError::BadKeySize;
  if (iv.size() != kAesBlockSize) return CryptoError::BadIvSize;
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return CryptoError::Internal;
  if (EVP_CipherInit_ex(context.get(), cipher, nullptr, Bytes(key), Bytes(iv), encrypt ? 1 : 0) != 1)
    return CryptoError::Internal;
  // The extra block leaves room for padding: 5 bytes of plain text become 16 of cipher text, and
  // 16 become 32.
  output.assign(input.size() + kAesBlockSize, '\0');
  int written = 0;
  int finalWritten = 0;
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  bool ok = EVP_CipherUpdate(context.get(), out, &written, Bytes(input),
                             static_cast<int>(input.size())) == 1;
  if (!ok) {
    WipeString(output);
    return CryptoError::Internal;
  }
  if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1) {
    // When decrypting, the update call may already have written plain text here, so the buffer is
    // overwritten and not just emptied.
    WipeString(output);
    return failedFinal;
  }
  output.resize(static_cast<size_t>(written + finalWritten));
  return CryptoError::None;
}

}  // namespace

CryptoError AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain,
                          std::string& cipher) {
  // The output must not be the string that the input views, because it is emptied and refilled
  // before the input is read.
  cipher.clear();
  return RunCbc(true, key, iv, plain, cipher, CryptoError::Internal);
}

CryptoError AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipher,
                          std::string& plain) {
  plain.clear();
  if (AesCbcForKeySize(key.size()) == nullptr) return CryptoError::BadKeySize;
  if (iv.size() != kAesBlockSize) return CryptoError::BadIvSize;
  // Padding adds at least one byte, so even an empty plain text encrypts to 16 bytes; 0 or 20
  // bytes cannot be a whole cipher text.
  if (cipher.empty() || cipher.size() % kAesBlockSize != 0) return CryptoError::BadDataSize;
  return RunCbc(false, key, iv, cipher, plain, CryptoError::BadPadding);
}

bool Md5(std::string_view bytes, Md5Digest& digest) {
  unsigned int size = 0;
  return EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr) == 1 &&
         size == digest.size();
}

std::string Md5Hex(std::string_view bytes) {
  Md5Digest digest{};
  if (!Md5(bytes, digest)) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (uint8_t byte : digest) {
    // High half first: 0xA3 becomes a3.
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

void WipeMemory(void* data, size_t size) {
  if (data && size) OPENSSL_cleanse(data, size);
}

}  // namespace Platform

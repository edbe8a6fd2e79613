/*
 * Encrypts secrets with AES-256-GCM under a random key kept in one file per user. Protecting loads
 * that key, creating it when missing and replacing it when damaged, while unprotecting only reads
 * it. A blob is the magic, a 12-byte nonce, the ciphertext and a 16-byte tag, and the tag covers
 * the magic as well. Encryption and decryption must make their OpenSSL calls in matching order:
 * cipher, nonce length, key with nonce, magic, text, tag.
 */
#include "platform/core/SecretProtection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "platform/core/Crypto.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Random.h"

namespace Platform {
namespace {

constexpr std::string_view kKeyMagic = "TVK1";
constexpr std::string_view kBlobMagic = "TVS1";
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Holds key bytes and wipes them when it goes.
struct Key {
  std::string bytes;
  ~Key() { WipeString(bytes); }
};

enum class KeyState { Loaded, Missing, Damaged, Unreadable };

// Unreadable is kept apart from Damaged because LoadKeyForWriting replaces a damaged key. Doing so
// after a mere read failure would cut the user off from the blobs written with a good key.
KeyState ReadKey(Key& key) {
  const std::wstring path = SecretKeyPath();
  if (!FileExists(path)) return KeyState::Missing;
  std::optional<std::string> content = ReadWholeFile(path);
  if (!content) return KeyState::Unreadable;
  KeyState state = KeyState::Damaged;
  // The size must match exactly, 4 + 32 = 36 bytes, so both a cut and a lengthened file count as
  // damaged.
  if (content->size() == kKeyMagic.size() + kKeySize && content->starts_with(kKeyMagic)) {
    key.bytes = content->substr(kKeyMagic.size());
    state = KeyState::Loaded;
  }
  WipeString(*content);
  return state;
}

// write may take only a part: if 20 of 36 bytes went out, the next round offers the remaining 16.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes a new key beside the final name and links it into place, which fails when another
// process created one first: then that one is used, so two programs never hold different keys.
bool CreateKey() {
  const std::wstring path = SecretKeyPath();
  const std::wstring folder = path.substr(0, path.rfind(kPathSeparator));
  if (!CreateFolders(folder, 0700)) return false;
  std::string content(kKeyMagic);
  std::string random(kKeySize, '\0');
  if (!RandomBytes(random.data(), random.size())) return false;
  content += random;
  WipeString(random);
  // The process id and a random number keep concurrent creators apart. The file lies in the key's
  // own folder because a hard link cannot cross file systems.
  const std::string temp = NativePath(path) + ".new-" + std::to_string(::getpid()) + "-" +
                           std::to_string(RandomUInt32());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    WipeString(content);
    return false;
  }
  // The bytes are flushed before the link is made; otherwise a crash could leave the final name on
  // an incomplete key.
  bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
  ::close(fd);
  WipeString(content);
  // link refuses an existing name, where rename would replace it. EEXIST counts as success,
  // because the caller reads the key back from the file instead of using the bytes made here.
  if (ok && ::link(temp.c_str(), NativePath(path).c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  return ok;
}

SecretError LoadKeyForWriting(Key& key) {
  KeyState state = ReadKey(key);
  if (state == KeyState::Damaged) {
    // Kept for inspection; blobs of the old key could not be read with it anyway.
    LogLine(kLogWarning, L"The secret key file was damaged and has been replaced.");
    if (KeepAside(SecretKeyPath()).empty()) return SecretError::KeyUnavailable;
    state = KeyState::Missing;
  }
  if (state == KeyState::Missing) {
    if (!CreateKey()) return SecretError::KeyUnavailable;
    // Reads the file again, since the key in place may be one that another process created.
    state = ReadKey(key);
  }
  return state == KeyState::Loaded ? SecretError::None : SecretError::KeyUnavailable;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

}  // namespace

std::wstring SecretKeyPath() { return UserConfigFolder() + L"/Telvar/secret-key"; }

SecretError ProtectSecret(std::string_view secret, std::string& blob) {
  blob.clear();
  Key key;
  if (SecretError error = LoadKeyForWriting(key); error != SecretError::None) return error;
  // Each blob gets a fresh nonce: using one twice with the same key breaks GCM. The same secret
  // therefore gives different blobs.
  std::string nonce(kNonceSize, '\0');
  if (!RandomBytes(nonce.data(), nonce.size())) return SecretError::Internal;
  CipherContext context(EVP_CIPHER_CTX_new());
  std::string cipher(secret.size() + kAesBlockSize, '\0');
  std::string tag(kTagSize, '\0');
  int written = 0, finalWritten = 0, aadWritten = 0;
  // The cipher is set up twice because the nonce length has to be known before the nonce is
  // passed. The update with a null output adds the magic as authenticated data that is not
  // encrypted.
  bool ok = context &&
            EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(context.get(), nullptr, nullptr, Bytes(key.bytes), Bytes(nonce)) == 1 &&
            EVP_EncryptUpdate(context.get(), nullptr, &aadWritten, Bytes(kBlobMagic),
                              static_cast<int>(kBlobMagic.size())) == 1 &&
            EVP_EncryptUpdate(context.get(), Bytes(cipher), &written, Bytes(secret),
                              static_cast<int>(secret.size())) == 1 &&
            EVP_EncryptFinal_ex(context.get(), Bytes(cipher) + written, &finalWritten) == 1 &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
  if (!ok) return SecretError::Internal;
  cipher.resize(static_cast<size_t>(written + finalWritten));
  // GCM does not pad, so a 10-byte secret gives 4 + 12 + 10 + 16 = 42 bytes.
  blob.reserve(kBlobMagic.size() + kNonceSize + cipher.size() + kTagSize);
  blob.append(kBlobMagic).append(nonce).append(cipher).append(tag);
  return SecretError::None;
}

SecretError UnprotectSecret(std::string_view blob, std::string& secret) {
  secret.clear();
  // The shortest blob, that of an empty secret, has 4 + 12 + 16 = 32 bytes. This test precedes the
  // key, so a clear-text value is told apart even when no key exists.
  if (blob.size() < kBlobMagic.size() + kNonceSize + kTagSize || !blob.starts_with(kBlobMagic))
    return SecretError::NotProtected;
  Key key;
  switch (ReadKey(key)) {
    case KeyState::Loaded: break;
    case KeyState::Missing: return SecretError::NoKey;
    case KeyState::Damaged:
    case KeyState::Unreadable: return SecretError::KeyUnavailable;
  }
  const std::string_view nonce = blob.substr(kBlobMagic.size(), kNonceSize);
  const std::string_view cipher =
      blob.substr(kBlobMagic.size() + kNonceSize, blob.size() - kBlobMagic.size() - kNonceSize - kTagSize);
  std::string tag(blob.substr(blob.size() - kTagSize));
  CipherContext context(EVP_CIPHER_CTX_new());
  std::string plain(cipher.size() + kAesBlockSize, '\0');
  int written = 0, finalWritten = 0, aadWritten = 0;
  bool ok = context &&
            EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(context.get(), nullptr, nullptr, Bytes(key.bytes), Bytes(nonce)) == 1 &&
            EVP_DecryptUpdate(context.get(), nullptr, &aadWritten, Bytes(kBlobMagic),
                              static_cast<int>(kBlobMagic.size())) == 1 &&
            EVP_DecryptUpdate(context.get(), Bytes(plain), &written, Bytes(cipher),
                              static_cast<int>(cipher.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1;
  if (!ok) {
    // The update may already have written decrypted bytes here, so they are wiped on failure.
    WipeString(plain);
    return SecretError::Internal;
  }
  // The tag is compared in this call. Until it succeeds the decrypted bytes are unverified, so
  // `secret` is filled only afterwards.
  if (EVP_DecryptFinal_ex(context.get(), Bytes(plain) + written, &finalWritten) != 1) {
    WipeString(plain);
    return SecretError::WrongKeyOrDamaged;
  }
  plain.resize(static_cast<size_t>(written + finalWritten));
  secret = std::move(plain);
  return SecretError::None;
}

const wchar_t* SecretErrorText(SecretError error) {
  switch (error) {
    case SecretError::None: return L"no error";
    case SecretError::KeyUnavailable: return L"the user's secret key file cannot be read or created";
    case SecretError::NoKey: return L"no secret key exists for this user";
    case SecretError::NotProtected: return L"the value is not a protected secret";
    case SecretError::WrongKeyOrDamaged:
      return L"the protected secret belongs to another user or has been changed";
    case SecretError::Internal: return L"the cipher library failed";
  }
  return L"unknown error";
}

}  // namespace Platform

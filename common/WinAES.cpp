/*
 * Encrypts and decrypts buffers with AES in CBC mode, either in place or from one buffer into
 * another. A key must be set before an IV, and both before the first operation; setting a key
 * drops the IV. The public setters and the Encrypt and Decrypt calls run inside Guard, while the
 * functions ending in OrThrow do the work and report trouble through Fail. The two-buffer forms
 * copy the input into the output buffer and then use the in-place path there. The key, IV and last
 * error are members, changed without locking.
 */
#include "common/WinAES.h"

#include <cstring>
#include <iterator>

#include "platform/core/Crypto.h"
#include "platform/core/Format.h"

namespace {

constexpr size_t kBlock = Platform::kAesBlockSize;

bool IsKeySize(size_t length) { return length == 16 || length == 24 || length == 32; }

const char* ErrorName(uint32_t code) {
  struct Entry {
    uint32_t code;
    const char* name;
  };
  static constexpr Entry kNames[] = {
      {WinAES::kErrorInvalidUserBuffer, "ERROR_INVALID_USER_BUFFER"},
      {WinAES::kBadKey, "NTE_BAD_KEY"},
      {WinAES::kBadData, "NTE_BAD_DATA"},
      {WinAES::kFail, "NTE_FAIL"},
      {WinAES::kInvalidParameter, "NTE_INVALID_PARAMETER"},
      {WinAES::kBufferTooSmall, "NTE_BUFFER_TOO_SMALL"},
      {WinAES::kBuffersOverlap, "NTE_BUFFERS_OVERLAP"},
  };
  for (const Entry& entry : kNames)
    if (entry.code == code) return entry.name;
  return "Unknown";
}

std::string NameAndCode(uint32_t code) {
  return Platform::FormatNarrow("%s (0x%08X)", ErrorName(code), code);
}

// Treats both as half-open ranges, so buffers that only touch end to end do not overlap. The
// addresses are compared as integers because "<" on pointers into unrelated arrays has no
// specified result.
bool Overlap(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  return x < y + bSize && y < x + aSize;
}

std::string_view View(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Bad padding and a bad data size share one code, so the caller cannot tell them apart by it;
// other errors become kFail.
uint32_t CodeOf(Platform::CryptoError error) {
  return error == Platform::CryptoError::BadPadding || error == Platform::CryptoError::BadDataSize
             ? WinAES::kBadData
             : WinAES::kFail;
}

}  // namespace

WinAES::WinAES(const wchar_t* container, int flags)
    : container_(container ? container : L"Temporary - OK to Delete"),
      flags_(container ? flags : flags | kDeleteContainer) {}

WinAES::~WinAES() { DropKey(); }

// Clearing ivSet_ along with the key ensures that an IV set for the old key is not used with the
// next one.
void WinAES::DropKey() {
  Platform::WipeString(key_);
  Platform::WipeString(iv_);
  ivSet_ = false;
}

void WinAES::Fail(const std::string& message, uint32_t code) {
  // The code is stored before the throw because the exception is given only the message; the
  // two-buffer forms read it back in their catch blocks.
  lastErrorCode_ = code;
  throw WinAESException(message);
}

// Runs one public operation: a thrown failure becomes false (with its message kept) unless the
// caller asked for exceptions.
template <typename Operation>
bool WinAES::Guard(Operation operation, size_t* outLength) {
  // Text and code are reset at the start, so after a call they describe that call alone.
  lastErrorText_.clear();
  lastErrorCode_ = 0;
  try {
    operation();
    return true;
  } catch (const WinAESException& error) {
    lastErrorText_ = error.what();
    // The length is zeroed before the rethrow, so it is 0 whether the failure arrives as false or
    // as an exception. Only WinAESException is handled here; other exceptions pass through.
    if (outLength) *outLength = 0;
    if (flags_ & kThrowExceptions) throw;
    return false;
  }
}

void WinAES::SetKeyOrThrow(const uint8_t* key, size_t length) {
  // The old key is dropped before the new one is checked, so a refused key does not leave the old
  // pair in use.
  DropKey();
  if (!key) Fail("SetKey: Key buffer is NULL");
  if (!IsKeySize(length)) Fail("SetKey: Key size is not valid");
  key_.assign(reinterpret_cast<const char*>(key), length);
}

void WinAES::SetIvOrThrow(const uint8_t* iv, size_t length) {
  // A refused IV likewise leaves none set, and operations fail until a valid one arrives.
  ivSet_ = false;
  if (key_.empty()) Fail("SetIv: key is not valid");
  if (!iv) Fail("SetIv: IV buffer is NULL");
  if (length != kBlock) Fail("SetIv: IV block size is not valid");
  iv_.assign(reinterpret_cast<const char*>(iv), length);
  ivSet_ = true;
}

bool WinAES::SetKey(const uint8_t* key, size_t length) {
  return Guard([&] { SetKeyOrThrow(key, length); });
}

bool WinAES::SetIv(const uint8_t* iv, size_t length) {
  return Guard([&] { SetIvOrThrow(iv, length); });
}

bool WinAES::SetKeyWithIv(const uint8_t* key, size_t keyLength, const uint8_t* iv,
                          size_t ivLength) {
  // The arguments are checked here first so that the messages name this call. The inner steps use
  // the throwing forms because a nested SetKey would run its own Guard and could return false
  // unnoticed.
  return Guard([&] {
    DropKey();
    if (!key) Fail("SetKeyWithIv: Key buffer is not valid");
    if (!IsKeySize(keyLength)) Fail("SetKeyWithIv: Key size is not valid");
    if (!iv) Fail("SetKeyWithIv: IV buffer is not valid");
    if (ivLength != kBlock) Fail("SetKeyWithIv: IV size is not valid");
    try {
      SetKeyOrThrow(key, keyLength);
    } catch (const WinAESException&) {
      Fail("SetKeyWithIv: SetKey failed");
    }
    try {
      SetIvOrThrow(iv, ivLength);
    } catch (const WinAESException&) {
      Fail("SetKeyWithIv: SetIv failed");
    }
  });
}

void WinAES::EncryptOrThrow(uint8_t* buffer, size_t capacity, size_t plainLength,
                            size_t& outLength) {
  outLength = 0;
  if (key_.empty()) Fail("Encrypt(1): Key is not valid", kBadKey);
  if (!buffer) Fail("Encrypt(1): Buffer is NULL", kErrorInvalidUserBuffer);
  // Padding makes the cipher text longer than the plain text, so the buffer needs spare room: 16
  // plain bytes need a capacity of 32.
  size_t needed = 0;
  CipherTextSize(plainLength, needed);
  if (capacity < needed) Fail("Encrypt(1): Buffer is too small", kBufferTooSmall);
  if (!ivSet_) Fail("Encrypt(1): IV has not been set", kInvalidParameter);
  // The result is built in a separate string, so a failed encryption leaves the buffer as it was.
  std::string cipher;
  const Platform::CryptoError error =
      Platform::AesCbcEncrypt(key_, iv_, View(buffer, plainLength), cipher);
  if (error != Platform::CryptoError::None) {
    const uint32_t code = CodeOf(error);
    Fail("Encrypt(1): CryptEncrypt failed - " + NameAndCode(code), code);
  }
  std::memcpy(buffer, cipher.data(), cipher.size());
  outLength = cipher.size();
}

void WinAES::DecryptOrThrow(uint8_t* buffer, size_t capacity, size_t cipherLength,
                            size_t& outLength) {
  outLength = 0;
  if (key_.empty()) Fail("Decrypt(1): Key is not valid", kBadKey);
  if (!buffer) Fail("Decrypt(1): Buffer is NULL", kErrorInvalidUserBuffer);
  if (cipherLength % kBlock != 0)
    Fail("Decrypt(1): Data size is not a multple of block size", kBadData);
  // Unsigned on purpose: an empty cipher text wraps and is refused here. A length beyond the
  // capacity cannot be in the buffer and is never read.
  if (cipherLength - kBlock >= capacity || cipherLength > capacity)
    Fail("Decrypt(1): Buffer is too small", kBufferTooSmall);
  if (!ivSet_) Fail("Decrypt(1): IV has not been set", kInvalidParameter);
  std::string plain;
  const Platform::CryptoError error =
      Platform::AesCbcDecrypt(key_, iv_, View(buffer, cipherLength), plain);
  if (error != Platform::CryptoError::None) {
    const uint32_t code = CodeOf(error);
    Fail("Decrypt(1): CryptDecrypt failed - " + NameAndCode(code), code);
  }
  // Bytes of the buffer beyond outLength are not cleared; only the first outLength bytes are plain
  // text.
  std::memcpy(buffer, plain.data(), plain.size());
  outLength = plain.size();
  // The temporary copy is wiped because freeing a string does not erase its memory.
  Platform::WipeString(plain);
}

bool WinAES::Encrypt(uint8_t* buffer, size_t capacity, size_t plainLength, size_t& outLength) {
  return Guard([&] { EncryptOrThrow(buffer, capacity, plainLength, outLength); }, &outLength);
}

bool WinAES::Encrypt(const uint8_t* plain, size_t plainLength, uint8_t* cipher,
                     size_t& cipherSize) {
  return Guard(
      [&] {
        // cipherSize carries the capacity in and the length out, so it must be read before it is
        // zeroed.
        const size_t capacity = cipherSize;
        cipherSize = 0;
        if (!plain && plainLength != 0) Fail("Encrypt(2): Plain text buffer is not valid");
        if (!cipher) Fail("Encrypt(2): Cipher text buffer is not valid");
        // The whole capacity is compared, not just the part that will be written, so a plain text
        // in the unused tail of the output buffer is refused too.
        if (plain && Overlap(plain, plainLength, cipher, capacity))
          Fail("Encrypt(2): Buffers overlap", kBuffersOverlap);
        if (capacity < plainLength) Fail("Encrypt(2): Unable to prepare plaintext buffer");
        // The plain text is placed where the in-place form expects it. A null plain text of length
        // 0 is allowed and skips the copy.
        if (plainLength) std::memcpy(cipher, plain, plainLength);
        try {
          EncryptOrThrow(cipher, capacity, plainLength, cipherSize);
        } catch (const WinAESException&) {
          Fail("Encrypt(2): Encryption failed - " + NameAndCode(lastErrorCode_), lastErrorCode_);
        }
      },
      &cipherSize);
}

bool WinAES::Decrypt(uint8_t* buffer, size_t capacity, size_t cipherLength, size_t& outLength) {
  return Guard([&] { DecryptOrThrow(buffer, capacity, cipherLength, outLength); }, &outLength);
}

bool WinAES::Decrypt(const uint8_t* cipher, size_t cipherLength, uint8_t* plain,
                     size_t& plainSize) {
  return Guard(
      [&] {
        const size_t capacity = plainSize;
        plainSize = 0;
        if (!cipher || !plain) Fail("Decrypt(2): Buffer is NULL");
        if (Overlap(cipher, cipherLength, plain, capacity))
          Fail("Decrypt(2): Buffers overlap", kBuffersOverlap);
        // The output must hold the whole cipher text, although the plain text is shorter: 5 bytes
        // encrypted to 16 need a buffer of 16 to decrypt.
        if (capacity < cipherLength) Fail("Decrypt(2): Unable to prepare decryption buffer");
        std::memcpy(plain, cipher, cipherLength);
        try {
          // The cipher length also serves as the capacity, so the in-place size check refuses only
          // an empty cipher text here.
          DecryptOrThrow(plain, cipherLength, cipherLength, plainSize);
        } catch (const WinAESException&) {
          // The copy must not leave cipher bytes behind as if they were plain text.
          Platform::WipeMemory(plain, cipherLength);
          Fail("Decrypt(2): Decryption failed - " + NameAndCode(lastErrorCode_), lastErrorCode_);
        }
      },
      &plainSize);
}

bool WinAES::CipherTextSize(size_t plainLength, size_t& size) {
  // A full block is added when the length already fits: 0 and 15 give 16, while 16 gives 32. This
  // must match the padding of the cipher, because EncryptOrThrow sizes its check by it.
  size = (plainLength / kBlock + 1) * kBlock;
  return true;
}

bool WinAES::PlainTextSize(size_t cipherLength, size_t& size) {
  if (cipherLength % kBlock != 0) return false;
  // This is an upper bound, since the padding length is known only after decryption: 32 cipher
  // bytes hold 16 to 31 plain bytes. On false, size is left unchanged.
  size = cipherLength;
  return true;
}

// AES in CBC mode with PKCS#7 padding and 128-, 192- or 256-bit keys. Every argument is
// checked; failures answer false (with the out length 0), or are thrown as WinAESException
// when the object was made with kThrowExceptions. The message of the last failure is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

class WinAESException : public std::exception {
 public:
  explicit WinAESException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class WinAES {
 public:
  // Flags. Key containers do not exist here: the first two are accepted and change nothing.
  static constexpr int kCreateContainer = 1;
  static constexpr int kDeleteContainer = 8;
  static constexpr int kThrowExceptions = 16;

  // Error codes kept with the last failure, with their Windows values.
  static constexpr uint32_t kErrorInvalidUserBuffer = 0x000006F8;  // ERROR_INVALID_USER_BUFFER
  static constexpr uint32_t kBadKey = 0x80090003;                  // NTE_BAD_KEY
  static constexpr uint32_t kBadData = 0x80090005;                 // NTE_BAD_DATA
  static constexpr uint32_t kFail = 0x80090020;                    // NTE_FAIL
  static constexpr uint32_t kInvalidParameter = 0x80090027;        // NTE_INVALID_PARAMETER
  static constexpr uint32_t kBufferTooSmall = 0x80090028;          // NTE_BUFFER_TOO_SMALL
  static constexpr uint32_t kBuffersOverlap = 0x8009002B;          // NTE_BUFFERS_OVERLAP

  // A null container name stands for the temporary container (and adds kDeleteContainer).
  explicit WinAES(const wchar_t* container = nullptr, int flags = 0);
  // Wipes the key.
  virtual ~WinAES();
  WinAES(const WinAES&) = delete;
  WinAES& operator=(const WinAES&) = delete;

  bool SetKey(const uint8_t* key, size_t length);
  bool SetIv(const uint8_t* iv, size_t length);
  bool SetKeyWithIv(const uint8_t* key, size_t keyLength, const uint8_t* iv, size_t ivLength);

  // In place: `buffer` holds `plainLength` bytes and has room for `capacity`.
  bool Encrypt(uint8_t* buffer, size_t capacity, size_t plainLength, size_t& outLength);
  // Copying: `cipherSize` is the room of `cipher` on the way in, the cipher length on the way out.
  bool Encrypt(const uint8_t* plain, size_t plainLength, uint8_t* cipher, size_t& cipherSize);
  bool Decrypt(uint8_t* buffer, size_t capacity, size_t cipherLength, size_t& outLength);
  bool Decrypt(const uint8_t* cipher, size_t cipherLength, uint8_t* plain, size_t& plainSize);

  // Padding always adds 1 to 16 bytes.
  static bool CipherTextSize(size_t plainLength, size_t& size);
  // False unless `cipherLength` is a whole number of blocks.
  static bool PlainTextSize(size_t cipherLength, size_t& size);

  const std::wstring& GetContainer() const { return container_; }
  int GetFlags() const { return flags_; }
  // The last failure's message and code; empty and 0 after a success.
  const std::string& GetLastErrorText() const { return lastErrorText_; }
  uint32_t GetLastErrorCode() const { return lastErrorCode_; }

 private:
  void DropKey();
  void SetKeyOrThrow(const uint8_t* key, size_t length);
  void SetIvOrThrow(const uint8_t* iv, size_t length);
  void EncryptOrThrow(uint8_t* buffer, size_t capacity, size_t plainLength, size_t& outLength);
  void DecryptOrThrow(uint8_t* buffer, size_t capacity, size_t cipherLength, size_t& outLength);
  [[noreturn]] void Fail(const std::string& message, uint32_t code = 0);
  template <typename Operation>
  bool Guard(Operation operation, size_t* outLength = nullptr);

  std::string key_;
  std::string iv_;
  bool ivSet_ = false;
  std::wstring container_;
  int flags_;
  std::string lastErrorText_;
  uint32_t lastErrorCode_ = 0;
};

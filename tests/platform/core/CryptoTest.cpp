/*
 * Checks AES-CBC and MD5 against known answers, round trips and bad input. Encryption and
 * decryption return a CryptoError and write their result through the last argument, so the tests
 * judge both the code and the output string. FromHex turns the hex constants into raw bytes first,
 * and the key's length in bytes selects the AES variant.
 */
#include "platform/core/Crypto.h"

#include <gtest/gtest.h>

#include "platform/core/Random.h"

namespace {

using Platform::CryptoError;

// Turns two hex digits at a time into one byte: "2b7e" gives 0x2b, then 0x7e. Writing the bound as
// i + 1 < size keeps an empty string from underflowing and drops an odd last digit.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

const std::string kIv = FromHex("000102030405060708090a0b0c0d0e0f");
const std::string kNistPlain = FromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

TEST(AesCbc, KnownAnswerVectorsForAllKeySizes) {
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const Case& c : cases) {
    const std::string key = FromHex(c.key);
    std::string cipher, plain;
    ASSERT_EQ(Platform::AesCbcEncrypt(key, kIv, kNistPlain, cipher), CryptoError::None);
    ASSERT_EQ(cipher.size(), kNistPlain.size() + 16) << "a whole padding block follows";
    // The expected texts hold no padding block, so just the first 64 of the 80 bytes are compared.
    // In CBC a block depends on itself and those before it, so the padding can't alter them.
    EXPECT_EQ(cipher.substr(0, kNistPlain.size()), FromHex(c.cipher)) << "key " << c.key;
    ASSERT_EQ(Platform::AesCbcDecrypt(key, kIv, cipher, plain), CryptoError::None);
    EXPECT_EQ(plain, kNistPlain);
  }
}

TEST(AesCbc, PaddingAlwaysAddsOneToSixteenBytesAndRoundTrips) {
  const std::string key(16, 'k'), iv(16, 'i');
  for (size_t length : {0, 1, 15, 16, 17, 31, 32, 100}) {
    std::string plain(length, '\0');
    ASSERT_TRUE(Platform::RandomBytes(plain.data(), plain.size()));
    std::string cipher, back;
    ASSERT_EQ(Platform::AesCbcEncrypt(key, iv, plain, cipher), CryptoError::None);
    // Text that fills its last block still gets a whole block of padding: 15 bytes give 16, but 16
    // give 32 and 100 give 112.
    EXPECT_EQ(cipher.size(), (length / 16 + 1) * 16) << "plain length " << length;
    ASSERT_EQ(Platform::AesCbcDecrypt(key, iv, cipher, back), CryptoError::None);
    EXPECT_EQ(back, plain) << "plain length " << length;
  }
}

TEST(AesCbc, BadArgumentsAndWrongKeysFailCleanly) {
  const std::string key(16, 'k'), iv(16, 'i');
  std::string cipher;
  // These 17 bytes encrypt to 32, so the 20-byte prefix used below is not a whole number of
  // blocks.
  ASSERT_EQ(Platform::AesCbcEncrypt(key, iv, "a secret password", cipher), CryptoError::None);
  std::string damaged = cipher;
  damaged.back() ^= 0x55;  // the padding bytes come out wrong
  struct Case {
    const char* what;
    std::string key, iv, cipher;
    CryptoError expected;
  };
  // A wrong key is noticed through the padding alone. Garbled output can end in valid padding by
  // chance, so a changed key or text here may need another choice; fixed inputs keep the result
  // repeatable.
  const Case cases[] = {
      {"wrong key", std::string(16, 'K'), iv, cipher, CryptoError::BadPadding},
      {"damaged last block", key, iv, damaged, CryptoError::BadPadding},
      {"20-byte key", std::string(20, 'k'), iv, cipher, CryptoError::BadKeySize},
      {"8-byte IV", key, std::string(8, 'i'), cipher, CryptoError::BadIvSize},
      {"20-byte cipher text", key, iv, cipher.substr(0, 20), CryptoError::BadDataSize},
      {"empty cipher text", key, iv, "", CryptoError::BadDataSize},
  };
  for (const Case& c : cases) {
    // Starts non-empty so that a failing call which leaves its output untouched is caught.
    std::string plain = "left over";
    EXPECT_EQ(Platform::AesCbcDecrypt(c.key, c.iv, c.cipher, plain), c.expected) << c.what;
    EXPECT_TRUE(plain.empty()) << c.what << ": no partial plain text may be handed out";
  }
  // cipher still holds the 32 bytes from above, so finding it empty shows that a refused
  // encryption clears its output too.
  EXPECT_EQ(Platform::AesCbcEncrypt(std::string(20, 'k'), iv, "x", cipher), CryptoError::BadKeySize);
  EXPECT_TRUE(cipher.empty());
}

TEST(Md5, KnownDigestsInLowerCaseHex) {
  struct Case {
    const char* input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Platform::Md5Hex(c.input), c.digest) << '"' << c.input << '"';
  EXPECT_EQ(Platform::Md5Hex(std::string("a\0b", 3)), Platform::Md5Hex(std::string("a\0b", 3)));
  // The explicit length 3 keeps the bytes behind the NUL; a hash that stopped there would equal
  // the digest of "a".
  EXPECT_NE(Platform::Md5Hex(std::string("a\0b", 3)), Platform::Md5Hex("a")) << "NUL bytes count";
}

}  // namespace

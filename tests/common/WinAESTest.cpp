/*
 * Exercises an AES wrapper whose encrypt and decrypt calls come in two forms, one working in place
 * in a single buffer and one copying from a source to a destination. Known cipher blocks, round
 * trips over many lengths and a table of misuse cases pin down the results, the sizes and the
 * error texts. An object is given its key and IV first and then does the work. On failure it
 * answers false and keeps a message, or throws when it was built with the exception flag.
 */
#include "common/WinAES.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Two digits make one byte, so "2b7e" gives 0x2B and 0x7E. The bound i + 1 drops a single digit
// left over at the end.
Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

const Bytes kKey(16, 0x4B), kIv(16, 0x49);

TEST(WinAES, KnownAnswerVectorsThroughBothForms) {
  struct Case {
    const char* key;
    const char* firstBlock;  // cipher of the first NIST block
  };
  // Keys of 32, 48 and 64 hex digits become 16, 24 and 32 bytes, so the rows cover AES-128,
  // AES-192 and AES-256.
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "4f021db243bc633d7178183a9fa071e8"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
  };
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = FromHex("6bc1bee22e409f96e93d7e117393172a");
  for (const Case& c : cases) {
    const Bytes key = FromHex(c.key);
    WinAES aes(nullptr, WinAES::kCreateContainer | WinAES::kDeleteContainer);
    ASSERT_TRUE(aes.SetKeyWithIv(key.data(), key.size(), iv.data(), iv.size()));
    // Sixteen bytes of plain text fill their block exactly, so padding adds a whole second block
    // and the cipher text takes 32 bytes.
    Bytes cipher(32);
    // Goes in as the capacity of the destination and comes back as the length of the cipher text.
    size_t size = cipher.size();
    ASSERT_TRUE(aes.Encrypt(plain.data(), plain.size(), cipher.data(), size)) << aes.GetLastErrorText();
    ASSERT_EQ(size, 32u);
    // The second block is encrypted padding, which the table does not list, so the comparison
    // stops after 16 bytes.
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16), FromHex(c.firstBlock)) << c.key;
    Bytes buffer = cipher;
    size_t plainLength = 0;
    ASSERT_TRUE(aes.Decrypt(buffer.data(), buffer.size(), size, plainLength));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + plainLength), plain);
  }
}

TEST(WinAES, SizesAndRoundTripsOverManyLengths) {
  size_t size = 0;
  EXPECT_TRUE(WinAES::CipherTextSize(0, size));
  EXPECT_EQ(size, 16u);
  EXPECT_TRUE(WinAES::CipherTextSize(16, size));
  EXPECT_EQ(size, 32u);
  EXPECT_FALSE(WinAES::PlainTextSize(20, size));
  EXPECT_TRUE(WinAES::PlainTextSize(32, size));
  // How much of the last block is padding shows only after decryption, so the answer for 32 bytes
  // is the upper bound.
  EXPECT_EQ(size, 32u);
  // One object with one key and IV serves all 101 round trips, so a call must not leave anything
  // behind that changes the next one.
  WinAES aes;
  ASSERT_TRUE(aes.SetKeyWithIv(kKey.data(), kKey.size(), kIv.data(), kIv.size()));
  for (size_t length = 0; length <= 100; ++length) {
    // Padding adds between 1 and 16 bytes, so 16 spare bytes are enough for encryption in place.
    Bytes buffer(length + 16);
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(i * 7);
    const Bytes original(buffer.begin(), buffer.begin() + length);
    size_t cipherLength = 0, plainLength = 0;
    ASSERT_TRUE(aes.Encrypt(buffer.data(), buffer.size(), length, cipherLength));
    // Length 15 gives 16, length 16 gives 32 and length 100 gives 112.
    ASSERT_EQ(cipherLength, (length / 16 + 1) * 16);
    ASSERT_TRUE(aes.Decrypt(buffer.data(), buffer.size(), cipherLength, plainLength));
    ASSERT_EQ(Bytes(buffer.begin(), buffer.begin() + plainLength), original) << length;
  }
}

TEST(WinAES, FailuresAnswerFalseWithTheirMessage) {
  // Seventeen bytes encrypted under kKey pad out to exactly 32, so the decryption cases below
  // start from genuine cipher text.
  Bytes cipher(32);
  {
    WinAES aes;
    size_t size = cipher.size();
    aes.SetKeyWithIv(kKey.data(), kKey.size(), kIv.data(), kIv.size());
    const Bytes plain(17, 'p');
    ASSERT_TRUE(aes.Encrypt(plain.data(), plain.size(), cipher.data(), size));
  }
  const Bytes wrongKey(16, 0x00), longKey(20, 0x4B);
  struct Case {
    const char* what;
    std::function<bool(WinAES&, size_t&)> call;
    const char* message;
  };
  // The number in a message tells the form: (1) is the in-place call, (2) the copying one. The
  // lambdas capture the keys and the cipher text by reference and so may run only inside this
  // test.
  const Case cases[] = {
      {"20-byte key", [&](WinAES& a, size_t&) {
         return a.SetKeyWithIv(longKey.data(), longKey.size(), kIv.data(), kIv.size()); },
       "SetKeyWithIv: Key size is not valid"},
      {"encrypt before the IV", [&](WinAES& a, size_t& out) {
         a.SetKey(kKey.data(), kKey.size());
         Bytes buffer(16);
         return a.Encrypt(buffer.data(), buffer.size(), 0, out); },
       "Encrypt(1): IV has not been set"},
      {"encrypt without a key", [&](WinAES& a, size_t& out) {
         Bytes buffer(16);
         return a.Encrypt(buffer.data(), buffer.size(), 0, out); },
       "Encrypt(1): Key is not valid"},
      {"20-byte cipher text", [&](WinAES& a, size_t& out) {
         a.SetKeyWithIv(kKey.data(), kKey.size(), kIv.data(), kIv.size());
         Bytes buffer(cipher.begin(), cipher.end());
         // 20 lies within the capacity of 32, so the block size is the one thing wrong here.
         return a.Decrypt(buffer.data(), buffer.size(), 20, out); },
       "Decrypt(1): Data size is not a multple of block size"},
      {"empty cipher text", [&](WinAES& a, size_t& out) {
         a.SetKeyWithIv(kKey.data(), kKey.size(), kIv.data(), kIv.size());
         Bytes buffer(16);
         // Zero is a multiple of 16 and passes that test, so an empty cipher text is refused by
         // the size check instead.
         return a.Decrypt(buffer.data(), buffer.size(), 0, out); },
       "Decrypt(1): Buffer is too small"},
      {"cipher length beyond the capacity", [&](WinAES& a, size_t& out) {
         a.SetKeyWithIv(kKey.data(), kKey.size(), kIv.data(), kIv.size());
         Bytes buffer(cipher.begin(), cipher.end());
         return a.Decrypt(buffer.data(), 17, buffer.size(), out); },
       "Decrypt(1): Buffer is too small"},
      {"wrong key", [&](WinAES& a, size_t& out) {
         a.SetKeyWithIv(wrongKey.data(), wrongKey.size(), kIv.data(), kIv.size());
         Bytes buffer(cipher.begin(), cipher.end());
         // A wrong key is noticed only because the padding decrypts to nonsense. About one wrong
         // key in 256 yields valid padding by chance, so changing the keys, the IV or the plain
         // text can change this outcome.
         return a.Decrypt(buffer.data(), buffer.size(), buffer.size(), out); },
       "Decrypt(1): CryptDecrypt failed - NTE_BAD_DATA (0x80090005)"},
      {"wrong key, copying", [&](WinAES& a, size_t& out) {
         a.SetKeyWithIv(wrongKey.data(), wrongKey.size(), kIv.data(), kIv.size());
         Bytes plain(32);
         out = plain.size();
         return a.Decrypt(cipher.data(), cipher.size(), plain.data(), out); },
       "Decrypt(2): Decryption failed - NTE_BAD_DATA (0x80090005)"},
      {"overlapping buffers", [&](WinAES& a, size_t& out) {
         a.SetKeyWithIv(kKey.data(), kKey.size(), kIv.data(), kIv.size());
         Bytes buffer(64);
         out = 48;
         // The plain text covers bytes 0 to 15 and the destination bytes 8 to 55. A capacity of 48
         // is ample for 32 bytes, which leaves the overlap as the sole reason to refuse.
         return a.Encrypt(buffer.data(), 16, buffer.data() + 8, out); },
       "Encrypt(2): Buffers overlap"},
      {"cipher buffer too small", [&](WinAES& a, size_t& out) {
         a.SetKeyWithIv(kKey.data(), kKey.size(), kIv.data(), kIv.size());
         Bytes plain(16), small(16);
         out = small.size();
         return a.Encrypt(plain.data(), plain.size(), small.data(), out); },
       "Encrypt(2): Encryption failed - NTE_BUFFER_TOO_SMALL (0x80090028)"},
  };
  for (const Case& c : cases) {
    // Each case gets a new object, since a key kept from an earlier case would spoil the one that
    // encrypts without a key.
    WinAES aes(L"container", WinAES::kCreateContainer | WinAES::kDeleteContainer);
    // 99 marks a length nobody wrote, as in the 20-byte key case, and skips the check below. The
    // copying cases overwrite it with a capacity, which the failing call must then reset to 0.
    size_t out = 99;
    EXPECT_FALSE(c.call(aes, out)) << c.what;
    EXPECT_EQ(aes.GetLastErrorText(), c.message) << c.what;
    if (out != 99) {
      EXPECT_EQ(out, 0u) << c.what << ": a failure leaves the out length 0";
    }
  }
}

TEST(WinAES, TheExceptionFlagThrowsInsteadOfAnswering) {
  WinAES aes(nullptr, WinAES::kThrowExceptions);
  const Bytes wrongKey(16, 0x00);
  Bytes buffer(32, 0xAB);
  size_t out = 0;
  ASSERT_TRUE(aes.SetKeyWithIv(wrongKey.data(), wrongKey.size(), kIv.data(), kIv.size()));
  EXPECT_THROW(aes.Decrypt(buffer.data(), buffer.size(), 20, out), WinAESException);
  try {
    aes.SetIv(kIv.data(), 8);
    // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
    FAIL() << "a bad IV size must throw";
  } catch (const WinAESException& error) {
    EXPECT_STREQ(error.what(), "SetIv: IV block size is not valid");
  }
  // The IV set at the start was valid, and 4 bytes fit the 32-byte buffer once padded, so the call
  // can fail only because the bad SetIv discarded that IV.
  EXPECT_THROW(aes.Encrypt(buffer.data(), buffer.size(), 4, out), WinAESException)
      << "a failed IV clears the IV and encryption refuses to run";
}

}  // namespace

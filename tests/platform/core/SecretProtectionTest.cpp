/*
 * Tests the encryption of small secrets with a key file that belongs to one user. ProtectSecret
 * makes the key on first use and turns a secret into a blob; UnprotectSecret needs that same key
 * and otherwise names the reason for its refusal. Tests that need a foreign key make the blob
 * under a second IsolatedUser. The remaining ones cover a missing key, a damaged key file and
 * several threads that race to make the first key.
 */
#include "platform/core/SecretProtection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "tests/support/TestEnv.h"

namespace {

using Platform::SecretError;

// Permission bits of a file or folder, or 0 if it cannot be read, which matches none of the modes
// expected below.
unsigned ModeOf(const std::wstring& path) {
  struct stat info {};
  if (::stat(Platform::NativePath(path).c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

TEST(SecretProtection, RoundTripsWithAnOwnerOnlyKey) {
  TestSupport::IsolatedUser user;
  // The cases cover an empty secret, plain text, bytes with a NUL that are no valid UTF-8, and a
  // long one.
  for (std::string secret : {std::string(), std::string("hunter2"), std::string("\0\xff\x80", 3),
                             std::string(1000, 'p')}) {
    std::string blob, back;
    ASSERT_EQ(Platform::ProtectSecret(secret, blob), SecretError::None);
    EXPECT_EQ(blob.find("hunter2"), std::string::npos) << "the secret must not show in clear";
    ASSERT_EQ(Platform::UnprotectSecret(blob, back), SecretError::None);
    EXPECT_EQ(back, secret);
  }
  const std::wstring key = Platform::SecretKeyPath();
  EXPECT_EQ(ModeOf(key), 0600u);
  // The folder that holds the key must be closed to others too, not just the file.
  EXPECT_EQ(ModeOf(key.substr(0, key.rfind(L'/'))), 0700u);
  // Equal secrets must give different blobs, or a reader could tell that two stored values are the
  // same.
  std::string first, second;
  Platform::ProtectSecret("same", first);
  Platform::ProtectSecret("same", second);
  EXPECT_NE(first, second) << "every blob needs a fresh nonce";
}

TEST(SecretProtection, ForeignAndChangedBlobsAreRefused) {
  std::string otherUsersBlob;
  {
    // The inner scope ends this user before the next one is set up, so the two blobs come from
    // different keys.
    TestSupport::IsolatedUser other;
    ASSERT_EQ(Platform::ProtectSecret("their secret", otherUsersBlob), SecretError::None);
  }
  TestSupport::IsolatedUser user;
  std::string blob;
  ASSERT_EQ(Platform::ProtectSecret("my secret", blob), SecretError::None);
  // Returns a copy of the blob with the lowest bit of one byte inverted; the original stays intact
  // for the other cases.
  auto flipped = [&](size_t at) {
    std::string copy = blob;
    copy[at] ^= 1;
    return copy;
  };
  struct Case {
    const char* what;
    std::string blob;
    SecretError expected;
  };
  // Input that does not have the form of a blob gives NotProtected. Input that has the form but
  // fails the check with the key gives WrongKeyOrDamaged, so one changed bit and a foreign key
  // look the same to the caller.
  const Case cases[] = {
      {"clear text of an older file", "my secret", SecretError::NotProtected},
      {"empty value", "", SecretError::NotProtected},
      {"cut short", blob.substr(0, 20), SecretError::NotProtected},
      {"changed magic", flipped(0), SecretError::NotProtected},
      {"changed nonce", flipped(5), SecretError::WrongKeyOrDamaged},
      {"changed cipher text", flipped(17), SecretError::WrongKeyOrDamaged},
      {"changed tag", flipped(blob.size() - 1), SecretError::WrongKeyOrDamaged},
      {"another user's blob", otherUsersBlob, SecretError::WrongKeyOrDamaged},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that the check below proves the call cleared it.
    std::string secret = "left over";
    EXPECT_EQ(Platform::UnprotectSecret(c.blob, secret), c.expected) << c.what;
    EXPECT_TRUE(secret.empty()) << c.what << ": a refused blob is never taken as the secret";
  }
}

TEST(SecretProtection, WithoutAKeyNothingIsUnprotectedAndNoKeyIsMade) {
  TestSupport::IsolatedUser user;
  std::string blob;
  {
    TestSupport::IsolatedUser writer;
    ASSERT_EQ(Platform::ProtectSecret("x", blob), SecretError::None);
  }
  std::string secret;
  // Reading must not create a key: a new one could not open the blob anyway and would hide that
  // the right one is absent.
  EXPECT_EQ(Platform::UnprotectSecret(blob, secret), SecretError::NoKey);
  EXPECT_FALSE(Platform::FileExists(Platform::SecretKeyPath()));
}

TEST(SecretProtection, ADamagedKeyFileIsKeptAsideAndReplaced) {
  TestSupport::IsolatedUser user;
  std::string oldBlob;
  ASSERT_EQ(Platform::ProtectSecret("old", oldBlob), SecretError::None);
  ASSERT_TRUE(Platform::WriteFileAtomically(Platform::SecretKeyPath(), "garbage", 0600));
  std::string secret;
  // Reading with a damaged key file only reports it; the ProtectSecret below is what succeeds with
  // a new key.
  EXPECT_EQ(Platform::UnprotectSecret(oldBlob, secret), SecretError::KeyUnavailable);
  std::string blob;
  ASSERT_EQ(Platform::ProtectSecret("new", blob), SecretError::None);
  ASSERT_EQ(Platform::UnprotectSecret(blob, secret), SecretError::None);
  EXPECT_EQ(secret, "new");
  // The replacement cannot bring old secrets back: what the former key protected stays unreadable.
  EXPECT_EQ(Platform::UnprotectSecret(oldBlob, secret), SecretError::WrongKeyOrDamaged);
  size_t aside = 0;
  const std::wstring key = Platform::SecretKeyPath();
  for (auto& entry : std::filesystem::directory_iterator(Platform::NativePath(
           key.substr(0, key.rfind(L'/')))))
    if (entry.path().filename().string().starts_with("secret-key.damaged-")) ++aside;
  EXPECT_EQ(aside, 1u) << "the damaged key file is kept, not deleted";
}

TEST(SecretProtection, ConcurrentFirstUsesAgreeOnOneKey) {
  TestSupport::IsolatedUser user;
  constexpr int kThreads = 4;
  // Each thread writes only its own slot of both arrays, and they are read after the joins, so no
  // lock is needed.
  std::string blobs[kThreads];
  SecretError results[kThreads];
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { results[i] = Platform::ProtectSecret("shared", blobs[i]); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(results[i], SecretError::None);
    std::string secret;
    EXPECT_EQ(Platform::UnprotectSecret(blobs[i], secret), SecretError::None)
        << "blob " << i << " was written with a key that lost the race";
    EXPECT_EQ(secret, "shared");
  }
}

}  // namespace

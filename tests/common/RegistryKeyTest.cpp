/*
 * Tests the registry wrapper: typed values written through one key and read through another,
 * failed reads, missing keys and access rights. Each test has its own isolated user and works
 * below the same path. Failures are reported as false, and a failed number read leaves the
 * caller's variable as it was.
 */
#include "common/RegistryKey.h"

#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

namespace {

class RegistryKeyTest : public ::testing::Test {
 protected:
  TestSupport::IsolatedUser user;
  const std::wstring path = L"Software\\Telvar\\TelvarDesktop\\";
};

TEST_F(RegistryKeyTest, TypedValuesRoundTrip) {
  RegistryKey key;
  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, path));
  ASSERT_TRUE(key.SetDWORD(L"FirstRun", 0xA1B2C3D4));
  ASSERT_TRUE(key.SetString(L"Name", L"caf\u00E9 \U0001F600"));
  const uint8_t blob[] = {0, 1, 2, 255};
  ASSERT_TRUE(key.SetBinary(L"Blob", blob, sizeof blob));
  ASSERT_TRUE(key.SetString(L"", L"default"));

  // Reading through a second object shows that the values were stored and not merely remembered by
  // the writer.
  RegistryKey reader;
  ASSERT_TRUE(reader.OpenExisting(HKEY_CURRENT_USER, path));
  uint32_t dword = 0;
  EXPECT_TRUE(reader.GetDWORD(L"FirstRun", dword));
  EXPECT_EQ(dword, 0xA1B2C3D4u);
  std::wstring text;
  EXPECT_TRUE(reader.GetString(L"Name", text));
  EXPECT_EQ(text, L"caf\u00E9 \U0001F600");
  EXPECT_TRUE(reader.GetString(L"", text));
  EXPECT_EQ(text, L"default") << "an empty name is the default value";

  uint32_t size = 0;
  // Without a buffer the call only reports the size: six characters, one extra unit for the emoji
  // and the NUL, at two bytes each, are 16.
  EXPECT_TRUE(reader.QueryValue(L"Name", nullptr, size));
  EXPECT_EQ(size, (6u + 1u + 1u) * 2u) << "UTF-16 with its NUL; the emoji takes two units";
  uint8_t small[2];
  // size carries the capacity in and the length out, so it is set again before each read.
  size = sizeof small;
  EXPECT_FALSE(reader.GetBinary(L"Blob", small, size));
  EXPECT_EQ(size, 4u) << "a short buffer reports the size needed";
  uint8_t big[8];
  size = sizeof big;
  EXPECT_TRUE(reader.GetBinary(L"Blob", big, size));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(big[3], 255);
}

TEST_F(RegistryKeyTest, ReadersLeaveOutputsAloneOnFailure) {
  RegistryKey key;
  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, path));
  ASSERT_TRUE(key.SetString(L"Text", L"12345"));
  uint32_t value = 77;
  EXPECT_FALSE(key.GetDWORD(L"Missing", value));
  EXPECT_FALSE(key.GetDWORD(L"Text", value)) << "a string is not read as a number";
  EXPECT_EQ(value, 77u);
  EXPECT_TRUE(key.DeleteValue(L"Text"));
  // The value is gone after the first delete, so a second one answers false.
  EXPECT_FALSE(key.DeleteValue(L"Text"));
}

TEST_F(RegistryKeyTest, OpenExistingAndAccess) {
  RegistryKey key;
  EXPECT_FALSE(key.OpenExisting(HKEY_CURRENT_USER, L"Software\\Nothing"));
  EXPECT_FALSE(key.IsOpen());
  uint32_t value = 1;
  EXPECT_FALSE(key.GetDWORD(L"x", value)) << "a key that failed to open reads nothing";
  EXPECT_FALSE(key.SetDWORD(L"x", 1));

  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, path));
  RegistryKey readOnly;
  ASSERT_TRUE(readOnly.OpenExisting(HKEY_CURRENT_USER, path, KEY_READ));
  EXPECT_FALSE(readOnly.SetDWORD(L"x", 1)) << "a key opened for reading is not written";

  // Deleting the parent takes the key below it along, so the full path no longer opens.
  EXPECT_TRUE(RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, L"Software\\Telvar"));
  EXPECT_FALSE(key.OpenExisting(HKEY_CURRENT_USER, path));
}

}  // namespace

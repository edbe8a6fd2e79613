/*
 * Writes restore points to a private temporary folder and checks both the bytes on disk and the
 * records read back. TwoAccounts supplies the sample that is compared with a golden file, read
 * again and finally deleted. Hand-written files take the opposite route: WriteBytes stores damaged
 * or sparse XML, and RestorePoint::Read must either refuse it with an empty list or fill in
 * defaults.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/StringUtil.h"
#include "console/connection/RestorePoint.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"

namespace {

using QN::RestoreChatRecord;
using QN::RestoreConnectionRecord;
using QN::RestorePoint;
using QN::RestorePointList;

// An unreadable file marks the test as failed but still returns "", so the comparison in the
// caller runs as well.
std::string Bytes(const std::wstring& path) {
  std::optional<std::string> bytes = Platform::ReadWholeFile(path);
  EXPECT_TRUE(bytes);
  return bytes.value_or("");
}

// The ASSERT leaves only this helper when the write fails; the calling test carries on.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
  ASSERT_TRUE(WriteFileBinary(path, bytes.data(), bytes.size()));
}

// Two logged-in accounts: one with a visitor chat in progress and a staff chat, one without
// chats. Texts carry what must be escaped.
RestorePointList TwoAccounts() {
  // The name holds a non-ASCII letter, double quotes and angle brackets, so the golden file pins
  // both the encoding and the escaping.
  RestoreChatRecord visitorChat{101, L"c-sid-1", L"Zoë \"Z\" <z@x>", L"v-sid-1", L"zoe@example.test",
                                0, false, true};
  RestoreChatRecord staffChat{102, L"c-sid-2", L"Bob Staff", L"", L"bob@example.test", 2,
                              true, false};
  return {{L"11111111-2222-3333-4444-555555555555", {visitorChat, staffChat}},
          {L"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", {}}};
}

TEST(RestorePointTest, WritesTheDocumentAndReadsItBack) {
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"RestorePoint.xml");
  RestorePoint::Write(TwoAccounts(), path);
  EXPECT_EQ(Bytes(path),
            Bytes(Platform::Utf8ToWide(
                TestSupport::FixturePath("console/connection/golden/RestorePoint.xml"))));
  struct stat info {};
  ASSERT_EQ(stat(Platform::WideToUtf8(path).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "visitors' names and addresses";

  RestorePointList read;
  ASSERT_TRUE(RestorePoint::Read(read, path));
  EXPECT_EQ(read, TwoAccounts());
}

TEST(RestorePointTest, DamagedOrEmptyFilesRestoreNothing) {
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"RestorePoint.xml");
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"not XML", "\x01\x02 garbage <<"},
      {"cut short", "<Root><Connection ChatID=\"g\"><Chat ChatID=\"1\""},
      {"no Root", "<Other><Connection ChatID=\"g\"/></Other>"},
      {"no account", "<Root></Root>"},
  };
  for (const auto& c : cases) {
    WriteBytes(path, c.content);
    // Starts with a leftover entry, so the check for an empty list shows that a failed read clears
    // what the caller passed in.
    RestorePointList read{{L"stale", {}}};
    EXPECT_FALSE(RestorePoint::Read(read, path)) << c.name;
    EXPECT_TRUE(read.empty()) << c.name;
  }
  RestorePointList read;
  EXPECT_FALSE(RestorePoint::Read(read, dir.File(L"missing.xml")));
}

TEST(RestorePointTest, MissingAttributesGiveEmptyValues) {
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"RestorePoint.xml");
  WriteBytes(path, "<Root><Connection><Chat ChatID=\"-7\" StaffChat=\"yes\" Observing=\"1\"/>"
                   "</Connection></Root>");
  RestorePointList read;
  ASSERT_TRUE(RestorePoint::Read(read, path));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].guid, L"");
  ASSERT_EQ(read[0].chats.size(), 1u);
  RestoreChatRecord expected;
  expected.chatId = -7;
  expected.observing = true;  // only "1" is true
  EXPECT_EQ(read[0].chats[0], expected);
}

TEST(RestorePointTest, DeleteRemovesTheFileAndToleratesAMissingOne) {
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"RestorePoint.xml");
  RestorePoint::Write(TwoAccounts(), path);
  RestorePoint::Delete(path);
  EXPECT_FALSE(std::filesystem::exists(Platform::WideToUtf8(path)));
  // The file is already gone here; the step passes if the call simply returns.
  RestorePoint::Delete(path);
}

}  // namespace

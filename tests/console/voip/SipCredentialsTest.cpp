/*
 * Checks that the phone account survives the trip between its record in memory and its XML file,
 * and that a save doesn't leave the password there in the clear. The file tests set up an isolated
 * user first, put a file in place by hand or through Save, and then Load it into a fresh record.
 * Load must report failure for a damaged or unfinished account and leave the file as it was.
 */
#include "console/voip/SipCredentials.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/TextForms.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/SecretProtection.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"

namespace {

// Has to return void for ASSERT_TRUE to compile. A failure ends this helper but not the calling
// test, which runs on with the failure recorded.
void WriteAccountFile(const std::string& text) {
  std::wstring path = QN::SipCredentials::FilePath();
  ASSERT_TRUE(Platform::CreateFolders(path.substr(0, path.rfind(L'/'))));
  ASSERT_TRUE(Platform::WriteFileAtomically(path, text, 0600));
}

// Uses EXPECT_EQ because a function that returns a value can't hold an ASSERT; the test is marked
// failed but goes on.
std::string ProtectedPass(const std::string& password) {
  std::string blob;
  EXPECT_EQ(Platform::ProtectSecret(password, blob), Platform::SecretError::None);
  return Platform::WideToUtf8(Base64Encode(blob.data(), blob.size()));
}

TEST(SipCredentialsTest, LoadReadsTheStandardAccount) {
  TestSupport::IsolatedUser user;
  struct Case {
    const char* what;
    std::string file;
    bool result;
    // Expected fields are checked after failed loads too: with an empty Domain the result is
    // false, yet Name and Pass are still filled in.
    const wchar_t *name, *auth, *pass, *domain;
  };
  const std::string protectedPass = ProtectedPass("p\xC3\xA4ss");
  // The garbage case gives its length because a leading zero byte would otherwise end the text at
  // once; 12 counts eleven characters and the closing zero.
  const Case cases[] = {
      {"protected password",
       "<Accounts><Standard><Name>100</Name><Auth>a</Auth><Pass protected=\"1\">" + protectedPass +
           "</Pass><Domain>pbx.example</Domain></Standard></Accounts>",
       true, L"100", L"a", L"p\u00e4ss", L"pbx.example"},
      {"no Auth element",
       "<Accounts><Standard><Name>100</Name><Pass>pw</Pass><Domain>d</Domain></Standard></Accounts>",
       true, L"100", L"", L"pw", L"d"},
      {"clear-text password of an old file",
       "<Accounts><Standard><Name>1</Name><Auth/><Pass>a&amp;b</Pass><Domain>d</Domain>"
       "</Standard></Accounts>",
       true, L"1", L"", L"a&b", L"d"},
      {"empty Domain", "<Accounts><Standard><Name>1</Name><Pass>pw</Pass><Domain></Domain></Standard></Accounts>",
       false, L"1", L"", L"pw", L""},
      {"blob of another key",
       "<Accounts><Standard><Name>1</Name><Pass protected=\"1\">" +
           Platform::WideToUtf8(Base64Encode("not a blob of ours", 18)) +
           "</Pass><Domain>d</Domain></Standard></Accounts>",
       false, L"1", L"", L"", L"d"},
      {"no Standard", "<Accounts><Other><Name>1</Name></Other></Accounts>", false, L"", L"", L"", L""},
      {"no Accounts", "<Standard><Name>1</Name><Pass>p</Pass><Domain>d</Domain></Standard>", false,
       L"", L"", L"", L""},
      {"damaged (cut off)", "<Accounts><Standard><Name>1</Name><Pass>p</Pa", false, L"", L"", L"", L""},
      {"not XML", std::string("\x00\xFF\xFE garbage", 12), false, L"", L"", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAccountFile(c.file);
    QN::SipCredentials credentials;
    EXPECT_EQ(credentials.Load(), c.result);
    EXPECT_EQ(credentials.Name, c.name);
    EXPECT_EQ(credentials.Auth, c.auth);
    EXPECT_EQ(credentials.Pass, c.pass);
    EXPECT_EQ(credentials.Domain, c.domain);
    // A failed read gives an empty optional, which never equals the text, so a lost file fails
    // here too.
    EXPECT_EQ(Platform::ReadWholeFile(QN::SipCredentials::FilePath()), c.file)
        << "reading changed the file";
  }
}

TEST(SipCredentialsTest, MissingFileLeavesTheRecordAlone) {
  TestSupport::IsolatedUser user;
  QN::SipCredentials credentials;
  credentials.Name = L"kept";
  EXPECT_FALSE(credentials.Load());
  EXPECT_EQ(credentials.Name, L"kept");
}

TEST(SipCredentialsTest, SavedAccountReadsBackAndKeepsThePasswordProtected) {
  TestSupport::IsolatedUser user;
  QN::SipCredentials saved;
  saved.Name = L"J\u00fcrgen";
  // Holds characters that XML reserves, so the value reads back right only if Save escapes them
  // and Load undoes it.
  saved.Auth = L"auth<&>";
  saved.Pass = L"clear-Secret-\u20ac";
  saved.Domain = L"sip.example.org";
  ASSERT_TRUE(saved.Save());

  // A failed read becomes an empty string. That would pass the search for the clear password, but
  // the searches for the attribute and the root element would fail.
  std::string bytes = Platform::ReadWholeFile(QN::SipCredentials::FilePath()).value_or("");
  EXPECT_EQ(bytes.find("clear-Secret"), std::string::npos) << "password stored in the clear";
  EXPECT_NE(bytes.find("protected=\"1\""), std::string::npos);
  EXPECT_NE(bytes.find("<Accounts>"), std::string::npos);
  EXPECT_NE(bytes.rfind("\xEF\xBB\xBF", 0), 0u) << "no byte-order mark";
  struct stat status {};
  ASSERT_EQ(::stat(Platform::NativePath(QN::SipCredentials::FilePath()).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  QN::SipCredentials loaded;
  ASSERT_TRUE(loaded.Load());
  EXPECT_EQ(loaded.Name, saved.Name);
  EXPECT_EQ(loaded.Auth, saved.Auth);
  EXPECT_EQ(loaded.Pass, saved.Pass);
  EXPECT_EQ(loaded.Domain, saved.Domain);
  EXPECT_FALSE(loaded.IsIncomplete());
}

TEST(SipCredentialsTest, ClearTextPasswordIsProtectedOnTheNextSave) {
  TestSupport::IsolatedUser user;
  WriteAccountFile("<Accounts><Standard><Name>1</Name><Pass>OldClearPass</Pass><Domain>d</Domain>"
                   "</Standard></Accounts>");
  QN::SipCredentials credentials;
  ASSERT_TRUE(credentials.Load());
  ASSERT_TRUE(credentials.Save());
  std::string bytes = Platform::ReadWholeFile(QN::SipCredentials::FilePath()).value_or("");
  EXPECT_EQ(bytes.find("OldClearPass"), std::string::npos);
  // A second record, so the password compared below must come from the file and not from memory.
  QN::SipCredentials again;
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.Pass, L"OldClearPass");
}

TEST(SipCredentialsTest, IncompleteWithoutNamePasswordOrDomain) {
  struct Case {
    const wchar_t *name, *auth, *pass, *domain;
    bool incomplete;
  };
  // The first row leaves Auth empty and still counts as complete; each later row empties one
  // required field.
  const Case cases[] = {
      {L"n", L"", L"p", L"d", false},
      {L"", L"a", L"p", L"d", true},
      {L"n", L"a", L"", L"d", true},
      {L"n", L"a", L"p", L"", true},
  };
  for (const auto& c : cases) {
    QN::SipCredentials credentials{c.name, c.auth, c.pass, c.domain};
    EXPECT_EQ(credentials.IsIncomplete(), c.incomplete) << Platform::WideToUtf8(c.name);
  }
}

}  // namespace

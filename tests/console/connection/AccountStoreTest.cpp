#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "common/AppSettings.h"
#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "console/connection/AccountStore.h"
#include "platform/core/Crypto.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using QN::AccountCipher;
using QN::AccountInfo;
using QN::AccountMap;
using QN::AccountStore;

const AccountCipher kShipped{"hP4&tQ9~mV2+bK7=", "cW8|nS3?fR6_yD1;"};
const AccountCipher kOther{"0123456789abcdef", "fedcba9876543210"};

AccountInfo MakeAccount(const std::wstring& name, const std::wstring& password) {
  AccountInfo account;
  account.SetName(name);
  account.SetUrl(L"https://help." + name + L".test/");
  account.SetUser(L"staff & <co>");
  account.SetPassword(password);
  return account;
}

std::string ReadBytes(const std::wstring& path) {
  std::optional<std::string> bytes = Platform::ReadWholeFile(path);
  EXPECT_TRUE(bytes);
  return bytes.value_or("");
}

// The "pass" text of the first item.
std::wstring StoredPass(const std::wstring& path) {
  const std::wstring text = Platform::Utf8ToWide(ReadBytes(path));
  const size_t start = text.find(L"<pass>");
  if (start == std::wstring::npos) return {};
  return text.substr(start + 6, text.find(L"</pass>") - start - 6);
}

class AccountStoreTest : public ::testing::Test {
 protected:
  TestSupport::IsolatedUser user;
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"connections.xml");
};

TEST_F(AccountStoreTest, FileWithTheShippedKeyMatchesTheGoldenFile) {
  AccountMap accounts;
  accounts[L"11111111-2222-3333-4444-555555555555"] =
      MakeAccount(L"Support", L"P\u00E4sswort\u20AC1");
  AccountInfo second = MakeAccount(L"Sales", L"not kept");
  second.SetRememberPassword(false);
  second.SetAutoLogin(false);
  second.SetUseOverrideStatus(true);
  second.SetOverrideStatus(3);
  second.SetLastStatus(5);
  second.SetTabHue(-2);
  accounts[L"00000000-aaaa-bbbb-cccc-dddddddddddd"] = second;
  ASSERT_TRUE(AccountStore::Write(path, accounts, kShipped));

  const std::string golden = ReadBytes(
      Platform::Utf8ToWide(TestSupport::FixturePath("console/connection/golden/connections.xml")));
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadBytes(path), golden);

  AccountMap back;
  ASSERT_TRUE(AccountStore::Read(path, back, kShipped));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.begin()->first, L"00000000-aaaa-bbbb-cccc-dddddddddddd") << "GUID order";
  for (const auto& [guid, account] : accounts) {
    const AccountInfo& read = back.at(guid);
    EXPECT_EQ(read.GetName(), account.GetName());
    EXPECT_EQ(read.GetUser(), account.GetUser());
    EXPECT_EQ(read.GetPassword(), account.GetRememberPassword() ? account.GetPassword() : L"");
    EXPECT_EQ(read.GetRememberPassword(), account.GetRememberPassword());
    EXPECT_EQ(read.GetAutoLogin(), account.GetAutoLogin());
    EXPECT_EQ(read.GetUseOverrideStatus(), account.GetUseOverrideStatus());
    EXPECT_EQ(read.GetOverrideStatus(), account.GetOverrideStatus());
    EXPECT_EQ(read.GetLastStatus(), account.GetLastStatus());
    EXPECT_EQ(read.GetTabHue(), account.GetTabHue());
  }
}

TEST_F(AccountStoreTest, FileIsPrivateAndReplacedWhole) {
  ASSERT_TRUE(WriteFileText(path, L"old"));
  chmod(Platform::NativePath(path).c_str(), 0644);
  AccountMap accounts{{L"g", MakeAccount(L"a", L"pw")}};
  ASSERT_TRUE(AccountStore::Write(path, accounts, kShipped));
  struct stat st {};
  ASSERT_EQ(stat(Platform::NativePath(path).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds passwords";
  EXPECT_FALSE(AccountStore::Write(dir.File(L"missing/connections.xml"), accounts, kShipped));
}

TEST_F(AccountStoreTest, PasswordsRoundTripByteForByte) {
  // Passwords whose cipher text holds a zero byte and bytes of 0x80-0x9F: a conversion that
  // stops at a NUL, or maps those bytes lossily, loses them.
  std::wstring withZero, withC1;
  for (int i = 0; (withZero.empty() || withC1.empty()) && i < 5000; ++i) {
    const std::wstring candidate = L"pw" + std::to_wstring(i);
    std::string cipher;
    ASSERT_EQ(
        Platform::AesCbcEncrypt(kShipped.key, kShipped.iv,
                                Platform::WideToAnsi(candidate) + std::string(1, '\0'), cipher),
        Platform::CryptoError::None);
    if (withZero.empty() && cipher.find('\0') != std::string::npos) withZero = candidate;
    for (unsigned char byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
      if (withC1.empty() && cipher.find(static_cast<char>(byte)) != std::string::npos)
        withC1 = candidate;
  }
  ASSERT_FALSE(withZero.empty());
  ASSERT_FALSE(withC1.empty());

  const std::wstring passwords[] = {L"a",
                                    L"P\u00E4sswort\u20AC1",
                                    std::wstring(15, L'x'),
                                    std::wstring(16, L'y'),
                                    L"with space and \"quotes\" & <angles>",
                                    withZero,
                                    withC1};
  for (const std::wstring& password : passwords) {
    const std::wstring encrypted = AccountStore::EncryptPassword(password, kShipped);
    EXPECT_EQ(encrypted.size() % 16, 0u);
    EXPECT_EQ(AccountStore::DecryptPassword(encrypted, kShipped), password);
    AccountMap accounts{{L"g", MakeAccount(L"a", password)}}, back;
    ASSERT_TRUE(AccountStore::Write(path, accounts, kShipped));
    ASSERT_TRUE(AccountStore::Read(path, back, kShipped));
    EXPECT_EQ(back[L"g"].GetPassword(), password) << Platform::WideToUtf8(password);
  }
}

TEST_F(AccountStoreTest, StoredPasswordMatchesTheIndependentForm) {
  // openssl enc -aes-128-cbc of "P\xE4sswort\x801\0", bytes through Windows-1252, UTF-8, Base64.
  AccountMap accounts{{L"g", MakeAccount(L"a", L"P\u00E4sswort\u20AC1")}};
  ASSERT_TRUE(AccountStore::Write(path, accounts, kShipped));
  EXPECT_EQ(StoredPass(path), L"VMK9UsOsw4FATcWTw5ccWcK1PzrDp8Ki");
}

TEST_F(AccountStoreTest, PasswordsThatCannotBeStoredAreAskedForLater) {
  std::vector<std::wstring> logged;
  std::mutex mutex;
  Platform::SetLogSink([&](int, const std::wstring& text) {
    std::lock_guard lock(mutex);
    logged.push_back(text);
  });
  const std::wstring unstorable = L"\u043F\u0430\u0440\u043E\u043B\u044C";
  AccountMap accounts{{L"g", MakeAccount(L"Support", unstorable)}}, back;
  ASSERT_TRUE(AccountStore::Write(path, accounts, kShipped));
  Platform::SetLogSink(nullptr);
  EXPECT_EQ(StoredPass(path), L"") << "never stored as question marks";
  ASSERT_TRUE(AccountStore::Read(path, back, kShipped));
  EXPECT_EQ(back[L"g"].GetPassword(), L"") << "an empty password is asked for at login";
  EXPECT_TRUE(back[L"g"].GetRememberPassword()) << "the user's choice stays";
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(L"Support"), std::wstring::npos);
  EXPECT_EQ(logged[0].find(unstorable), std::wstring::npos) << "no password in the log";
}

TEST_F(AccountStoreTest, UndecryptablePasswordsReadAsEmpty) {
  AccountMap accounts{{L"g", MakeAccount(L"a", L"secret")}};
  ASSERT_TRUE(AccountStore::Write(path, accounts, kShipped));
  const std::wstring stored = StoredPass(path);
  struct Case {
    const char* name;
    std::wstring pass;
    AccountCipher cipher;
  };
  const Case cases[] = {
      {"another key", stored, kOther},
      {"cut short", stored.substr(0, 12), kShipped},
      {"not Base64", L"***", kShipped},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileText(path, L"<connections><item guid=\"g\"><name>a</name><pass>" + c.pass +
                                        L"</pass></item></connections>"));
    AccountMap back;
    ASSERT_TRUE(AccountStore::Read(path, back, c.cipher)) << c.name;
    EXPECT_EQ(back[L"g"].GetPassword(), L"") << c.name;
    EXPECT_EQ(back[L"g"].GetName(), L"a") << c.name;
  }
}

TEST_F(AccountStoreTest, ChildrenAreReadInFileOrderWithDefaults) {
  ASSERT_TRUE(
      WriteFileText(path,
                    L"<connections>"
                    L"<item guid=\"a\"><name>A</name><laststatus>5</laststatus><url>u/</url>"
                    L"<overridestatus>3</overridestatus></item>"
                    L"<item guid=\"b\"><name>B</name><tabhue>x</tabhue></item>"
                    L"<item guid=\"c\"><name>C</name><rememberpass>true</rememberpass>"
                    L"<autologin>0</autologin></item>"
                    L"</connections>"));
  AccountMap back;
  ASSERT_TRUE(AccountStore::Read(path, back, kShipped));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[L"a"].GetUrl(), L"u/");
  EXPECT_EQ(back[L"a"].GetLastStatus(), 1) << "laststatus before url is not seen";
  EXPECT_EQ(back[L"a"].GetOverrideStatus(), 3);
  EXPECT_EQ(back[L"a"].GetTabHue(), 0) << "a missing tabhue reads 0";
  EXPECT_EQ(back[L"b"].GetTabHue(), 0) << "a tabhue that is no number reads 0";
  EXPECT_FALSE(back[L"c"].GetRememberPassword()) << "only \"1\" is true";
  EXPECT_FALSE(back[L"c"].GetAutoLogin());
  EXPECT_TRUE(back[L"b"].GetAutoLogin()) << "defaults of a new record";
  EXPECT_EQ(back[L"b"].GetStatus(), 2);
}

TEST_F(AccountStoreTest, DeletingEveryAccountIsSaved) {
  AccountMap accounts{{L"g", MakeAccount(L"a", L"pw")}}, back{{L"stale", AccountInfo()}};
  ASSERT_TRUE(AccountStore::Write(path, accounts, kShipped));
  ASSERT_TRUE(AccountStore::Write(path, AccountMap(), kShipped));
  ASSERT_TRUE(AccountStore::Read(path, back, kShipped));
  EXPECT_TRUE(back.empty()) << "deleted accounts must not come back";
}

TEST_F(AccountStoreTest, DamagedOrForeignFilesAreKeptAsideOnlyForTheProgramsOwnFile) {
  struct Case {
    const char* name;
    std::wstring text;
    bool readResult;
    bool mapCleared;
  };
  const Case cases[] = {
      {"not well-formed", L"<connections><item guid=\"g\"><name>A</name>", false, false},
      {"foreign root", L"<other><item guid=\"g\"/></other>", true, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileText(path, c.text));
    AccountMap accounts{{L"kept", AccountInfo()}};
    EXPECT_EQ(AccountStore::Read(path, accounts, kShipped), c.readResult) << c.name;
    EXPECT_EQ(accounts.empty(), c.mapCleared) << c.name;
    EXPECT_TRUE(fs::exists(Platform::NativePath(path))) << c.name << ": Read never moves files";

    accounts = {{L"kept", AccountInfo()}};
    EXPECT_EQ(AccountStore::ReadSaved(path, accounts, kShipped), c.readResult) << c.name;
    EXPECT_EQ(accounts.empty(), c.mapCleared) << c.name;
    EXPECT_FALSE(fs::exists(Platform::NativePath(path))) << c.name << ": kept aside";
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().find("connections.xml.damaged-") == 0) {
        EXPECT_EQ(Platform::Utf8ToWide(ReadBytes(Platform::Utf8ToWide(entry.path().string()))),
                  c.text);
        fs::remove(entry.path());
        ++aside;
      }
    EXPECT_EQ(aside, 1) << c.name;
  }
  AccountMap accounts{{L"kept", AccountInfo()}};
  EXPECT_FALSE(AccountStore::ReadSaved(dir.File(L"none.xml"), accounts, kShipped));
  EXPECT_EQ(accounts.size(), 1u) << "a missing file changes nothing";
}

TEST_F(AccountStoreTest, ExportAndImportGoThroughTheFileChooser) {
  TestSupport::FakeUi ui;
  const std::wstring chosen = dir.File(L"export.xml");
  AccountMap accounts{{L"g", MakeAccount(L"a", L"pw")}};

  ui.fileChooser.choices = {L"", chosen, dir.File(L"missing/x.xml")};
  EXPECT_EQ(AccountStore::Export(7, accounts), 0);
  EXPECT_EQ(AccountStore::Export(7, accounts), 1);
  EXPECT_EQ(AccountStore::Export(7, accounts), -1);
  ASSERT_EQ(ui.fileChooser.asked.size(), 3u);
  EXPECT_TRUE(ui.fileChooser.asked[0].forSaving);
  EXPECT_EQ(ui.fileChooser.asked[0].defaultExtension, L"xml");
  EXPECT_EQ(ui.fileChooser.asked[0].title, L"IDS_ACCOUNTS_EXPORT_TITLE");
  EXPECT_EQ(ui.fileChooser.asked[0].filter, L"IDS_ACCOUNTS_IMPEX_FILTER");

  ASSERT_TRUE(WriteFileText(path, L"<connections><item"));
  AccountMap imported{{L"old", AccountInfo()}};
  ui.fileChooser.choices = {L"", path, chosen};
  EXPECT_EQ(AccountStore::Import(7, imported), 0);
  EXPECT_EQ(AccountStore::Import(7, imported), -1);
  EXPECT_EQ(imported.count(L"old"), 1u) << "a failed import changes nothing";
  EXPECT_EQ(AccountStore::Import(7, imported), 1);
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[L"g"].GetPassword(), L"pw") << "exported with the settings' key";
  EXPECT_FALSE(ui.fileChooser.asked.back().forSaving);
  EXPECT_EQ(ui.fileChooser.asked.back().title, L"IDS_ACCOUNTS_IMPORT_TITLE");

  Platform::InstallUiServices({});
  EXPECT_EQ(AccountStore::Export(7, accounts), -1) << "no file chooser is a failure";
}

TEST_F(AccountStoreTest, KeyAndIvComeFromTheSettings) {
  QN::SettingsMisc& misc = *QN::GetAppSettings().misc;
  {
    Telvar::SettingsCategoryLock lock(misc);
    misc.ACCOUNTKEY = L"0123456789abcdef";
  }
  const std::wstring withOther = AccountStore::EncryptPassword(L"pw");
  {
    Telvar::SettingsCategoryLock lock(misc);
    misc.ACCOUNTKEY = QN::SettingsMisc::kDefaultAccountKey;
  }
  EXPECT_EQ(AccountStore::DecryptPassword(withOther, {"0123456789abcdef", kShipped.iv}), L"pw");
  EXPECT_EQ(AccountStore::DecryptPassword(withOther), L"") << "the shipped key cannot read it";
  EXPECT_EQ(AccountStore::DecryptPassword(AccountStore::EncryptPassword(L"pw")), L"pw");
}

TEST(AccountInfoTest, EqualityAndSecureUrls) {
  AccountInfo a = MakeAccount(L"a", L"pw"), b = a;
  b.SetTabHue(5);
  b.SetAutoLogin(false);
  b.SetStatus(1);
  EXPECT_TRUE(a == b) << "flags, numbers and statuses are not compared";
  b.SetPassword(L"PW");
  EXPECT_FALSE(a == b) << "texts are compared case-sensitively";
  b = a;
  b.SetExtraText(L"x");
  EXPECT_FALSE(a == b);

  const std::pair<const wchar_t*, bool> urls[] = {{L"https://x/", true},
                                                  {L"HTTPS://x/", true},
                                                  {L"http://x/", false},
                                                  {L"http", false},
                                                  {L"", false}};
  for (const auto& [url, secure] : urls) EXPECT_EQ(IsHttpsUrl(url), secure) << url;
}

}  // namespace

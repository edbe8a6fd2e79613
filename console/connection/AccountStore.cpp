/*
 * Saves accounts as XML and reads them back, with passwords encrypted under a key and vector that
 * come from the settings unless the caller passes others. On writing, a password goes through the
 * ANSI code page, encryption and Base64 in AddItem; ReadItem undoes the steps in reverse. ReadFile
 * sorts the outcome of loading into four cases, which Read and ReadSaved turn into a bool,
 * ReadSaved also setting a damaged or foreign file aside. Export and Import put a file chooser in
 * front of Write and Read.
 */
#include "console/connection/AccountStore.h"

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "common/WinAES.h"
#include "platform/core/Crypto.h"
#include "platform/core/Files.h"
#include "platform/core/Numbers.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "shared/XmlDocument.h"

namespace QN {

namespace {

// kUnreadable means not even the bytes could be read, kDamaged that they could but did not load as
// XML, kNoRoot that the XML has no "connections" element. The caller's map is cleared only for
// kRead and kNoRoot.
enum class ReadResult { kRead, kNoRoot, kUnreadable, kDamaged };

// A temporary key container, deleted afterwards; failures are answered with false.
constexpr int kAesFlags = WinAES::kCreateContainer | WinAES::kDeleteContainer;

// The pointer is good only while the string lives and is not resized.
const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}
uint8_t* MutableBytes(std::string& text) { return reinterpret_cast<uint8_t*>(text.data()); }

std::wstring Flag(bool on) { return on ? L"1" : L"0"; }

// An empty result is written as an empty "pass" element, while "rememberpass" keeps the account's
// own flag.
std::wstring StoredPassword(const AccountInfo& account, const AccountCipher& cipher) {
  if (!account.GetRememberPassword() || account.GetPassword().empty()) return {};
  if (!Platform::CanEncodeAnsi(account.GetPassword())) {
    // Stored through the ANSI code page it would come back wrong; asking at login is better.
    Log(Platform::kLogWarning,
        L"The password of the account \"%s\" holds characters that cannot be saved; it will be "
        L"asked for at login.",
        account.GetName());
    return {};
  }
  const std::wstring encrypted = AccountStore::EncryptPassword(account.GetPassword(), cipher);
  // Encrypted text may contain zero characters, so its length is passed explicitly.
  return Base64EncodeUtf8(encrypted, static_cast<int>(encrypted.size()));
}

void AddItem(XmlDocument& doc, const std::wstring& guid, const AccountInfo& account,
             const AccountCipher& cipher) {
  doc.AddChildElement(L"item");
  doc.SetChildAttribute(L"guid", guid);
  doc.EnterElement();
  // The order must match the searches in ReadItem, which only go forward. The extra text, extra
  // number and current status are not written and come back as defaults.
  const std::pair<const wchar_t*, std::wstring> children[] = {
      {L"name", account.GetName()},
      {L"url", account.GetUrl()},
      {L"user", account.GetUser()},
      {L"pass", StoredPassword(account, cipher)},
      {L"rememberpass", Flag(account.GetRememberPassword())},
      {L"autologin", Flag(account.GetAutoLogin())},
      {L"laststatus", std::to_wstring(account.GetLastStatus())},
      {L"useoverridestatus", Flag(account.GetUseOverrideStatus())},
      {L"overridestatus", std::to_wstring(account.GetOverrideStatus())},
      {L"tabhue", std::to_wstring(account.GetTabHue())},
  };
  for (const auto& [name, value] : children) doc.AddChildElement(name, value);
  // Back to the level of the items, so that the next one becomes a sibling and not a child.
  doc.LeaveElement();
}

// Reads the children in file order; each search goes on after the last child found, so a
// child out of order is not seen and keeps its default.
AccountInfo ReadItem(XmlDocument& doc, const AccountCipher& cipher) {
  AccountInfo account;
  // A missing child keeps the default, but an empty one is applied: without "autologin" the flag
  // stays true, with an empty "autologin" it becomes false.
  auto text = [&doc](const wchar_t* name, auto apply) {
    if (doc.FindChildElement(name)) apply(doc.GetChildText());
  };
  auto number = [](const std::wstring& value) { return Platform::WcsToLong32(value, 10); };
  text(L"name", [&](const std::wstring& v) { account.SetName(v); });
  text(L"url", [&](const std::wstring& v) { account.SetUrl(v); });
  text(L"user", [&](const std::wstring& v) { account.SetUser(v); });
  text(L"pass", [&](const std::wstring& v) {
    // A password that does not decrypt comes back empty, and the rest of the account is still
    // read.
    account.SetPassword(v.empty() ? std::wstring()
                                  : AccountStore::DecryptPassword(Base64DecodeToWide(v), cipher));
  });
  text(L"rememberpass", [&](const std::wstring& v) { account.SetRememberPassword(v == L"1"); });
  text(L"autologin", [&](const std::wstring& v) { account.SetAutoLogin(v == L"1"); });
  text(L"laststatus", [&](const std::wstring& v) { account.SetLastStatus(number(v)); });
  text(L"useoverridestatus",
       [&](const std::wstring& v) { account.SetUseOverrideStatus(v == L"1"); });
  text(L"overridestatus", [&](const std::wstring& v) { account.SetOverrideStatus(number(v)); });
  text(L"tabhue", [&](const std::wstring& v) { account.SetTabHue(number(v)); });
  return account;
}

ReadResult ReadFile(const std::wstring& path, AccountMap& accounts, const AccountCipher& cipher) {
  XmlDocument doc;
  // LoadFile does not tell why it failed, so the raw bytes are read to separate a file that cannot
  // be opened from one with bad content.
  if (!doc.LoadFile(path))
    return Platform::ReadWholeFile(path) ? ReadResult::kDamaged : ReadResult::kUnreadable;
  // Cleared only after a successful load, so a failure leaves the caller's accounts as they were.
  accounts.clear();
  if (!doc.FindElement(L"connections")) return ReadResult::kNoRoot;
  doc.EnterElement();
  while (doc.FindElement(L"item")) {
    const std::wstring guid = doc.GetAttribute(L"guid");
    // ReadItem looks at the item's children without entering it, so the loop stays at item level.
    // If a GUID occurs twice, the later item replaces the earlier.
    accounts[guid] = ReadItem(doc, cipher);
  }
  return ReadResult::kRead;
}

// 1 chosen, 0 cancelled, -1 no file chooser.
int ChooseFile(Platform::WindowId owner, bool forSaving, std::wstring& path) {
  Platform::IFileChooserUi* chooser = Platform::Ui().fileChooser;
  if (!chooser) return -1;
  return chooser->ChooseFile(
             owner, forSaving,
             LangString(forSaving ? L"IDS_ACCOUNTS_EXPORT_TITLE" : L"IDS_ACCOUNTS_IMPORT_TITLE"),
             LangString(L"IDS_ACCOUNTS_IMPEX_FILTER"), forSaving ? L"xml" : L"", path)
             ? 1
             : 0;
}

}  // namespace

AccountCipher AccountCipher::FromSettings() {
  SettingsMisc& misc = *GetAppSettings().misc;
  // Held until both values are copied, so that key and vector belong together. As a default
  // argument this runs once per Write or Read, and every item of the file shares the result.
  Telvar::SettingsCategoryLock lock(misc);
  return {Platform::WideToAnsi(misc.ACCOUNTKEY), Platform::WideToAnsi(misc.ACCOUNTIV)};
}

std::wstring AccountStore::DefaultPath() {
  return PathJoin(GetAppDataPath(AppSettings::kName), kFileName);
}

std::wstring AccountStore::EncryptPassword(const std::wstring& password,
                                           const AccountCipher& cipher) {
  if (password.empty() || !Platform::CanEncodeAnsi(password)) return {};
  std::string plain = Platform::WideToAnsi(password);
  // The zero byte is encrypted with the password and marks its end for DecryptPassword: "abc" is
  // encrypted as four bytes.
  plain.push_back('\0');
  WinAES aes(nullptr, kAesFlags);
  size_t size = 0;
  std::string encrypted;
  if (aes.SetKeyWithIv(Bytes(cipher.key), cipher.key.size(), Bytes(cipher.iv), cipher.iv.size()) &&
      WinAES::CipherTextSize(plain.size(), size)) {
    encrypted.assign(size, '\0');
    // size goes in as the room in the buffer and comes back as the bytes used, hence the resize.
    if (aes.Encrypt(Bytes(plain), plain.size(), MutableBytes(encrypted), size))
      encrypted.resize(size);
    else
      encrypted.clear();
  }
  // Reached on success and on failure, so the clear copy is overwritten either way.
  Platform::WipeString(plain);
  return Platform::AnsiToWide(encrypted);
}

std::wstring AccountStore::DecryptPassword(const std::wstring& encrypted,
                                           const AccountCipher& cipher) {
  if (encrypted.empty()) return {};
  // Turns the characters back into the bytes EncryptPassword produced, which needs the same ANSI
  // code page on both sides.
  const std::string bytes = Platform::WideToAnsi(encrypted);
  WinAES aes(nullptr, kAesFlags);
  size_t size = 0;
  if (!aes.SetKeyWithIv(Bytes(cipher.key), cipher.key.size(), Bytes(cipher.iv), cipher.iv.size()) ||
      !WinAES::PlainTextSize(bytes.size(), size))
    return {};
  std::string plain(size, '\0');
  if (!aes.Decrypt(Bytes(bytes), bytes.size(), MutableBytes(plain), size)) return {};
  plain.resize(size);
  // The stored bytes end with a zero byte that is not part of the password.
  const size_t end = plain.find('\0');
  // For "abc" and a zero byte, end is 3 and the result "abc". Without a zero byte, end is npos and
  // substr takes the whole text.
  std::wstring password = Platform::AnsiToWide(std::string_view(plain).substr(0, end));
  Platform::WipeString(plain);
  return password;
}

bool AccountStore::Write(const std::wstring& path, const AccountMap& accounts,
                         const AccountCipher& cipher) {
  XmlDocument doc;
  doc.AddElement(L"connections");
  for (const auto& [guid, account] : accounts) AddItem(doc, guid, account, cipher);
  return Platform::WriteFileAtomically(path, Platform::WideToUtf8(doc.GetDocument()), 0600);
}

bool AccountStore::Read(const std::wstring& path, AccountMap& accounts,
                        const AccountCipher& cipher) {
  const ReadResult result = ReadFile(path, accounts, cipher);
  return result == ReadResult::kRead || result == ReadResult::kNoRoot;
}

bool AccountStore::ReadSaved(const std::wstring& path, AccountMap& accounts,
                             const AccountCipher& cipher) {
  const ReadResult result = ReadFile(path, accounts, cipher);
  if (result == ReadResult::kRead) return true;
  // Nothing is known about the content of a file that could not be read, so it is left in place.
  if (result == ReadResult::kUnreadable) return false;
  const std::wstring aside = Platform::KeepAside(path);
  if (!aside.empty())
    Log(Platform::kLogWarning, L"The account file was damaged and has been kept as %s.", aside);
  // A foreign file counts as success with an empty map; a damaged one gives false with the map
  // unchanged.
  return result == ReadResult::kNoRoot;
}

int AccountStore::Export(Platform::WindowId owner, const AccountMap& accounts) {
  std::wstring path;
  const int chosen = ChooseFile(owner, true, path);
  if (chosen != 1) return chosen;
  // Encrypted with the cipher of the settings, so an import recovers the passwords only under the
  // same key and vector.
  return Write(path, accounts) ? 1 : -1;
}

int AccountStore::Import(Platform::WindowId owner, AccountMap& accounts) {
  std::wstring path;
  const int chosen = ChooseFile(owner, false, path);
  if (chosen != 1) return chosen;
  // Replaces the whole map and does not merge. Read is used, not ReadSaved, so the user's chosen
  // file is never set aside.
  return Read(path, accounts) ? 1 : -1;
}

}  // namespace QN

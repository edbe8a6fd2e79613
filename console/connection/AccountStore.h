// The account file ("connections.xml"): saved accounts with their passwords encrypted, and the
// export and import of accounts to a file the user picks.
#pragma once

#include <string>

#include "console/connection/AccountInfo.h"
#include "platform/core/Ui.h"

namespace QN {

// Key and initialisation vector of the stored passwords (16 bytes each).
struct AccountCipher {
  std::string key;
  std::string iv;
  // The values of the MISC settings ("ACCOUNTKEY", "ACCOUNTIV"), read under their lock.
  static AccountCipher FromSettings();
};

class AccountStore {
 public:
  static constexpr const wchar_t* kFileName = L"connections.xml";

  // The application-data folder's "connections.xml".
  static std::wstring DefaultPath();

  // The password encrypted and turned into text through the ANSI code page (byte for byte);
  // empty for an empty password and for one the ANSI code page cannot hold.
  static std::wstring EncryptPassword(const std::wstring& password,
                                      const AccountCipher& cipher = AccountCipher::FromSettings());
  // The reverse; empty when the text does not decrypt (other key, damaged text).
  static std::wstring DecryptPassword(const std::wstring& encrypted,
                                      const AccountCipher& cipher = AccountCipher::FromSettings());

  // Writes every account (an empty map gives an empty "connections" document), atomically and
  // readable by the owner only.
  static bool Write(const std::wstring& path, const AccountMap& accounts,
                    const AccountCipher& cipher = AccountCipher::FromSettings());
  // Replaces `accounts` with the file's; false (map unchanged) when the file cannot be read or
  // is not well-formed. A document without the "connections" root gives no accounts.
  static bool Read(const std::wstring& path, AccountMap& accounts,
                   const AccountCipher& cipher = AccountCipher::FromSettings());
  // Read for the program's own file: a damaged or foreign file is first kept aside under
  // another name, so that the next Write cannot destroy it.
  static bool ReadSaved(const std::wstring& path, AccountMap& accounts,
                        const AccountCipher& cipher = AccountCipher::FromSettings());

  // 1 written, 0 cancelled, -1 failed.
  static int Export(Platform::WindowId owner, const AccountMap& accounts);
  // 1 read into `accounts`, 0 cancelled, -1 failed.
  static int Import(Platform::WindowId owner, AccountMap& accounts);
};

}  // namespace QN

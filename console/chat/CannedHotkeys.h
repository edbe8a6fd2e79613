// The canned-response hotkeys of every account: which key sends which prepared response. One
// store for the program, read at start-up, written after each change in the hotkey dialog and
// at exit, as "CannedHotkeys.xml" in the application-data folder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace QN {

// One assignment; also its 8-byte form in the file (little-endian response id, then hotkey).
struct CannedHotkey {
  static constexpr size_t kSize = 8;
  int32_t responseId = 0;
  // Virtual-key code in bits 0-15, modifiers in bits 16-31 (1 Shift, 2 Ctrl, 4 Alt,
  // 8 extended key); 0 is no hotkey.
  uint32_t hotkey = 0;

  std::array<uint8_t, kSize> ToBytes() const;
  // Missing bytes count as 0.
  static CannedHotkey FromBytes(const uint8_t* bytes, size_t count);
  bool operator==(const CannedHotkey&) const = default;
};

// One account's assignments by response id.
using CannedHotkeyMap = std::map<int32_t, CannedHotkey>;

// UI thread only.
class CannedHotkeys {
 public:
  static constexpr const wchar_t* kFileName = L"CannedHotkeys.xml";
  // Whether an account GUID read from the file names a configured account.
  using AccountCheck = std::function<bool(const std::wstring& guid)>;

  // A copy; empty when the account has none.
  CannedHotkeyMap GetConnectionHotkeys(const std::wstring& guid) const;
  void SetConnectionHotkeys(const std::wstring& guid, CannedHotkeyMap hotkeys);
  // False for 0; true when any account gives the key to any response.
  bool IsHotkeyUsed(uint32_t hotkey) const;
  // Takes the key from every response of every account.
  void RemoveHotkey(uint32_t hotkey);
  void Clear() { accounts_.clear(); }
  const std::map<std::wstring, CannedHotkeyMap>& GetAll() const { return accounts_; }

  // Reads the file into the store. Accounts `isAccount` refuses are left out (and so leave the
  // file at the next save); without a check every account is kept, as when the account list
  // could not be read. A missing, unreadable or malformed file leaves the store empty (a
  // malformed one is moved aside first); false then.
  bool Load(const std::wstring& path, const AccountCheck& isAccount);
  // Writes the whole store atomically; false (logged) when it could not be written.
  bool Save(const std::wstring& path) const;
  // The file's text and its reading, without the file.
  std::wstring ToXml() const;
  bool FromXml(const std::wstring& text, const AccountCheck& isAccount);

  // The file in the application-data folder.
  static std::wstring DefaultPath();

 private:
  // Ordinal GUID order.
  std::map<std::wstring, CannedHotkeyMap> accounts_;
};

// The program's store.
CannedHotkeys& GetCannedHotkeys();

}  // namespace QN

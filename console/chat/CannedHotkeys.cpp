/*
 * Keeps canned-response hotkeys by account and stores them in an XML file. Each assignment becomes
 * a small binary record, written as Base64 text inside its account's connection element. Load
 * reads the file and has FromXml rebuild accounts_; Save writes what ToXml makes of it. Loading
 * replaces the whole store, and a failed load leaves it empty.
 */
#include "console/chat/CannedHotkeys.h"

#include <algorithm>
#include <cstring>

#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "shared/XmlDocument.h"

namespace QN {

namespace {

constexpr wchar_t kDataFolder[] = L"Telvar Desktop";

// Fixes the byte order whatever the machine's own is: 0x01020304 is stored as 04 03 02 01.
void PutLittleEndian(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittleEndian(const uint8_t* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

// The response id comes first and the hotkey follows at offset 4; FromBytes relies on the same
// layout, and so do saved files.
std::array<uint8_t, CannedHotkey::kSize> CannedHotkey::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  PutLittleEndian(bytes.data(), static_cast<uint32_t>(responseId));
  PutLittleEndian(bytes.data() + 4, hotkey);
  return bytes;
}

CannedHotkey CannedHotkey::FromBytes(const uint8_t* bytes, size_t count) {
  std::array<uint8_t, kSize> full{};
  // Short input is padded with zeros and extra bytes are ignored. With 6 bytes the id is complete
  // and the hotkey has only its low 16 bits.
  if (bytes) std::memcpy(full.data(), bytes, std::min(count, kSize));
  CannedHotkey record;
  record.responseId = static_cast<int32_t>(GetLittleEndian(full.data()));
  record.hotkey = GetLittleEndian(full.data() + 4);
  return record;
}

CannedHotkeyMap CannedHotkeys::GetConnectionHotkeys(const std::wstring& guid) const {
  const auto found = accounts_.find(guid);
  // The caller gets a copy, so its edits take effect only through SetConnectionHotkeys.
  return found == accounts_.end() ? CannedHotkeyMap() : found->second;
}

void CannedHotkeys::SetConnectionHotkeys(const std::wstring& guid, CannedHotkeyMap hotkeys) {
  // Replaces the account's whole set instead of merging; an empty map leaves the account in the
  // store without assignments.
  accounts_[guid] = std::move(hotkeys);
}

bool CannedHotkeys::IsHotkeyUsed(uint32_t hotkey) const {
  // 0 means no hotkey, so an entry holding it must not make it look used.
  if (hotkey == 0) return false;
  for (const auto& [guid, hotkeys] : accounts_)
    for (const auto& [id, assignment] : hotkeys)
      if (assignment.hotkey == hotkey) return true;
  return false;
}

void CannedHotkeys::RemoveHotkey(uint32_t hotkey) {
  // Goes through all accounts, since more than one may use the same key. An account that loses its
  // last entry stays.
  for (auto& [guid, hotkeys] : accounts_)
    std::erase_if(hotkeys, [hotkey](const auto& entry) { return entry.second.hotkey == hotkey; });
}

std::wstring CannedHotkeys::ToXml() const {
  std::wstring text = L"<root>\r\n";
  for (const auto& [guid, hotkeys] : accounts_) {
    text += L"\t<connection id=\"" + XmlDocument::EncodeEntities(guid, kXmlEscapeQuotes) + L"\">";
    if (!hotkeys.empty()) text += L"\r\n";
    for (const auto& [id, assignment] : hotkeys) {
      const auto bytes = assignment.ToBytes();
      text += L"\t\t<item>" + Base64Encode(bytes.data(), bytes.size()) + L"</item>\r\n";
    }
    // An account without hotkeys is written with both tags on one line, so the closing tag needs a
    // tab only after items.
    text += (hotkeys.empty() ? L"" : L"\t") + std::wstring(L"</connection>\r\n");
  }
  return text + L"</root>\r\n";
}

bool CannedHotkeys::FromXml(const std::wstring& text, const AccountCheck& isAccount) {
  accounts_.clear();
  XmlDocument document;
  if (!document.SetDocument(text)) return false;
  document.ResetPosition();
  if (!document.FindElement(L"root")) return false;
  while (document.FindChildElement(L"connection")) {
    const std::wstring guid = document.GetChildAttribute(L"id");
    // An empty check function accepts each account. A dropped one is skipped before its element is
    // entered, so the search goes on among its siblings.
    if (isAccount && !isAccount(guid)) {
      Log(Platform::kLogInformation,
          L"Canned-response hotkeys of the removed account %s are dropped", guid);
      continue;
    }
    CannedHotkeyMap hotkeys;
    document.EnterElement();
    while (document.FindChildElement(L"item")) {
      const std::string encoded = Platform::WideToUtf8(document.GetChildText());
      const std::string bytes = Base64Decode(encoded);
      const CannedHotkey record = CannedHotkey::FromBytes(
          reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      // If a response occurs twice in an account, the later record wins.
      hotkeys.insert_or_assign(record.responseId, record);
    }
    // Goes back up to the root's level; without it the loop would look for the next connection
    // inside this one.
    document.LeaveElement();
    accounts_[guid] = std::move(hotkeys);
  }
  return true;
}

bool CannedHotkeys::Load(const std::wstring& path, const AccountCheck& isAccount) {
  accounts_.clear();
  // A missing file is no error and is not logged; the store just stays empty.
  if (!Platform::FileExists(path)) return false;
  std::wstring text;
  if (!ReadTextFile(path, text)) {
    Log(Platform::kLogWarning, L"The canned-response hotkeys could not be read from %s", path);
    // A file that cannot be read is left where it is; only one that was read but not understood is
    // put aside.
    return false;
  }
  if (FromXml(text, isAccount)) return true;
  // Drops whatever a failed parse may have left behind.
  accounts_.clear();
  // The damaged file is kept for the user; the next save starts a new one.
  const std::wstring aside = Platform::KeepAside(path);
  Log(Platform::kLogWarning, L"The canned-response hotkey file %s is damaged%s%s", path,
      aside.empty() ? L"" : L"; it was kept as ", aside);
  return false;
}

bool CannedHotkeys::Save(const std::wstring& path) const {
  XmlDocument document;
  document.SetDocument(ToXml());
  if (document.SaveFile(path)) return true;
  Log(Platform::kLogError, L"The canned-response hotkeys could not be saved to %s: %s", path,
      XmlDocument::ErrnoText());
  return false;
}

std::wstring CannedHotkeys::DefaultPath() {
  return PathJoin(GetAppDataPath(kDataFolder), kFileName);
}

CannedHotkeys& GetCannedHotkeys() {
  // Created at the first call and shared by all callers for the rest of the run.
  static CannedHotkeys store;
  return store;
}

}  // namespace QN

/*
 * Keeps the shortcut list, storing each entry as a fixed-size binary block under a numbered key.
 * The list starts as the built-in table, and loading replaces it with the file's entries or, when
 * the version or count is unusable, with the built-in table again. Built-in entries have no
 * display names; LocalizeNames fills in names from the text ids and sorts the list, so it has to
 * run after loading.
 */
#include "common/SettingsHotkeys.h"

#include "platform/core/ByteOrder.h"

#include <algorithm>

#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace {

// The UTF-16 form of `text`, cut to at most `units` without splitting a surrogate pair.
std::u16string Utf16Cut(const std::wstring& text, size_t units) {
  std::u16string utf16 = Platform::WideToUtf16(text);
  if (utf16.size() > units) {
    // With 98 plain units followed by a surrogate pair, a cut to 99 ends on the pair's first half;
    // dropping that leaves 98.
    utf16.resize(units);
    if (!utf16.empty() && utf16.back() >= 0xD800 && utf16.back() <= 0xDBFF) utf16.pop_back();
  }
  return utf16;
}

// Writes no terminating NUL: ToBytes starts from a zeroed block and cuts each text one unit short
// of its field, so a zero unit follows.
void PutUtf16(uint8_t* at, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    at[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    at[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

std::wstring GetUtf16(const uint8_t* at, size_t maxUnits) {
  std::u16string text;
  for (size_t i = 0; i < maxUnits; ++i) {
    const char16_t unit = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
    if (unit == 0) break;
    text += unit;
  }
  return Platform::Utf16ToWide(text);
}

using Platform::GetLe32;
using Platform::PutLe32;

// The name takes 100 units of 2 bytes, so the text id starts at 200; its 50 units end at 300,
// where two 4-byte numbers bring the block to 308.
constexpr size_t kTextIdOffset = 200;
constexpr size_t kHotkeyOffset = 300;
constexpr size_t kCommandOffset = 304;

// The first entry below, 0x30041, is Shift 0x10000 plus Ctrl 0x20000 plus key code 0x41, the
// letter A.
struct BuiltIn {
  int32_t hotkey;
  int32_t command;
};
// In the order of their text ids "IDS_HOTKEYS_1" ... "IDS_HOTKEYS_26".
constexpr BuiltIn kBuiltIns[] = {
    {0x30041, 23847}, {0x30009, 32857}, {0x20009, 32858}, {0x20057, 32859}, {0x40054, 23852},
    {0x2004B, 32860}, {0x71, 45018},    {0x72, 45017},    {0x74, 57610},    {0x40050, 296},
    {0x60050, 295},   {0x3004C, 32791}, {0x20053, 32790}, {0x20050, 32789}, {0x2004D, 32792},
    {0x60050, 32831}, {0x6004C, 32853}, {0xC0025, 4009},  {0xC0027, 4010},  {0x1B, 4012},
    {0x20052, 4011},  {0x20054, 4014},  {0x60053, 33203}, {0x20051, 32866}, {0x2004C, 33229},
    {0x30052, 38237},
};

std::wstring HotkeyKey(size_t number) { return L"HOTKEY_" + std::to_wstring(number); }

}  // namespace

void HotkeyEntry::Set(const std::wstring& id, int32_t combination, int32_t commandId) {
  textId = id;
  hotkey = combination;
  command = commandId;
}

std::array<uint8_t, HotkeyEntry::kSize> HotkeyEntry::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  PutUtf16(&bytes[0], Utf16Cut(name, kNameUnits));
  PutUtf16(&bytes[kTextIdOffset], Utf16Cut(textId, kTextIdUnits));
  PutLe32(&bytes[kHotkeyOffset], hotkey);
  PutLe32(&bytes[kCommandOffset], command);
  return bytes;
}

HotkeyEntry HotkeyEntry::FromBytes(const uint8_t* bytes) {
  HotkeyEntry entry;
  entry.name = GetUtf16(bytes, kNameUnits + 1);
  entry.textId = GetUtf16(bytes + kTextIdOffset, kTextIdUnits + 1);
  entry.hotkey = GetLe32(bytes + kHotkeyOffset);
  entry.command = GetLe32(bytes + kCommandOffset);
  return entry;
}

namespace QN {

// The shipped list is there from the start, so that a first settings file already holds it.
SettingsHotkeys::SettingsHotkeys() : SettingsCategory(L"HOTKEYS"), hotkeys(BuiltInHotkeys()) {}

std::vector<HotkeyEntry> SettingsHotkeys::BuiltInHotkeys() {
  std::vector<HotkeyEntry> list;
  for (size_t i = 0; i < std::size(kBuiltIns); ++i) {
    HotkeyEntry entry;
    // The id comes from the position, so inserting a row in the middle of the table shifts the ids
    // of the rows after it.
    entry.Set(L"IDS_HOTKEYS_" + std::to_wstring(i + 1), kBuiltIns[i].hotkey, kBuiltIns[i].command);
    list.push_back(entry);
  }
  return list;
}

void SettingsHotkeys::Load() {
  const int32_t version = GetInt(L"VERSION", 0);
  if (version < 1) {
    hotkeys = BuiltInHotkeys();
    return;
  }
  const int32_t count = GetInt(L"HOTKEYCOUNT", 0);
  if (count < 0 || count > kMaxHotkeys) {
    WarnDefaultUsed(L"HOTKEYCOUNT");
    hotkeys = BuiltInHotkeys();
    return;
  }
  hotkeys.clear();
  for (int32_t n = 1; n <= count; ++n) {
    // A block that is absent or not 308 bytes long becomes an empty entry, so the list still has
    // the stored count.
    const std::array<uint8_t, HotkeyEntry::kSize> zero{};
    std::array<uint8_t, HotkeyEntry::kSize> bytes{};
    GetBinary(HotkeyKey(n), bytes.data(), bytes.size(), zero.data());
    hotkeys.push_back(HotkeyEntry::FromBytes(bytes.data()));
  }
}

std::wstring SettingsHotkeys::ToXml() {
  std::wstring text = SectionOpen() + IntLine(L"VERSION", 1) +
                      IntLine(L"HOTKEYCOUNT", static_cast<int32_t>(hotkeys.size()));
  for (size_t i = 0; i < hotkeys.size(); ++i) {
    const auto bytes = hotkeys[i].ToBytes();
    text += BinaryLine(HotkeyKey(i + 1), bytes.data(), bytes.size());
  }
  return text + SectionClose();
}

void SettingsHotkeys::LocalizeNames(
    const std::function<std::wstring(const std::wstring&)>& lookup) {
  Telvar::SettingsCategoryLock lock(this);
  for (HotkeyEntry& entry : hotkeys)
    entry.name = Platform::Utf16ToWide(Utf16Cut(lookup(entry.textId), HotkeyEntry::kNameUnits));
  // Comparing UTF-16 gives the same order whatever the width of wchar_t: U+1F600 begins with unit
  // 0xD83D and so sorts before U+FF21, though its code point is higher. Equal names keep their
  // order.
  std::stable_sort(hotkeys.begin(), hotkeys.end(), [](const HotkeyEntry& a, const HotkeyEntry& b) {
    return Platform::WideToUtf16(a.name) < Platform::WideToUtf16(b.name);
  });
}

void SettingsHotkeys::LocalizeNames() {
  LocalizeNames([](const std::wstring& id) { return LangString(id); });
}

}  // namespace QN

// Section "HOTKEYS": the keyboard shortcuts of the main window's commands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/SettingsStore.h"

// Modifier bits of a key combination (above the Windows virtual-key code in bits 0-15).
inline constexpr int32_t kHotkeyShift = 0x10000;
inline constexpr int32_t kHotkeyCtrl = 0x20000;
inline constexpr int32_t kHotkeyAlt = 0x40000;
inline constexpr int32_t kHotkeyExtended = 0x80000;

// One shortcut. In the file it is a fixed 308-byte little-endian block: display name (100 UTF-16
// units), text id (50 units), key combination, command id.
struct HotkeyEntry {
  static constexpr size_t kSize = 308;
  static constexpr size_t kNameUnits = 99;  // without the terminating NUL
  static constexpr size_t kTextIdUnits = 49;

  std::wstring name;
  std::wstring textId;
  int32_t hotkey = 0;   // modifier bits | virtual-key code
  int32_t command = 0;  // command id sent to the main window

  void Set(const std::wstring& textId, int32_t hotkey, int32_t command);
  // Texts longer than their field are cut (never inside a character).
  std::array<uint8_t, kSize> ToBytes() const;
  // Texts end at their NUL or at the end of their field, whichever comes first.
  static HotkeyEntry FromBytes(const uint8_t* bytes);
  bool operator==(const HotkeyEntry&) const = default;
};

namespace QN {

class SettingsHotkeys : public Telvar::SettingsCategory {
 public:
  // More entries than this in a file means the file is damaged.
  static constexpr int32_t kMaxHotkeys = 256;

  SettingsHotkeys();
  void Load() override;
  std::wstring ToXml() override;

  // The shipped shortcuts, with empty display names.
  static std::vector<HotkeyEntry> BuiltInHotkeys();
  // Display names from the language pack (`lookup` of each text id, cut to 99 UTF-16 units),
  // then the list sorted by name in UTF-16 code-unit order.
  void LocalizeNames(const std::function<std::wstring(const std::wstring&)>& lookup);
  // The same with the loaded language pack; run at start-up once the pack is loaded.
  void LocalizeNames();

  std::vector<HotkeyEntry> hotkeys;
};

}  // namespace QN

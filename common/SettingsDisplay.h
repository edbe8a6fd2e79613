// Section "DISPLAY": window behaviour, the visitor grid's columns, the world map, the staff list.
#pragma once

#include <array>
#include <cstdint>

#include "common/SettingsStore.h"

namespace QN {

// The world map's record, kept in the file as one 24-byte little-endian block.
struct GeoIPSettings {
  static constexpr size_t kSize = 24;

  uint8_t rememberView = 1;  // save the visible rectangle on close, restore it when sized
  uint8_t wholeMap = 1;      // fit the whole picture when sized
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // saved view; empty = the whole picture
  int32_t mapIndex = 1;                              // "worldmap[%d].jpg"

  std::array<uint8_t, kSize> ToBytes() const;
  static GeoIPSettings FromBytes(const uint8_t* bytes);
  bool operator==(const GeoIPSettings&) const = default;
};

class SettingsDisplay : public Telvar::SettingsCategory {
 public:
  static constexpr size_t kColumnCount = 20;
  using Columns = std::array<int32_t, kColumnCount>;
  // Flag k governs grid column k for k < 2 and grid column k + 1 above; 1 shown, 0 hidden.
  static constexpr Columns kDefaultColumns = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                              1, 1, 1, 0, 0, 0, 0, 0, 0, 1};

  SettingsDisplay();
  void Load() override;
  std::wstring ToXml() override;

  int32_t AUTOHIDEQN = 0;
  int32_t AUTOHIDEINFO = 1;
  int32_t ALWAYSONTOP = 0;
  int32_t GROUPVISITORS = 1;
  int32_t DEFVIEW = 1;  // 1 visitor grid, 2 world map
  Columns COLUMNS = kDefaultColumns;
  GeoIPSettings GEOIP;
  int32_t STAFFHIDEOFFLINE = 0;
  int32_t STAFFCOMPACTMODE = 0;
};

}  // namespace QN

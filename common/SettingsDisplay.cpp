/*
 * Loads and saves the window, grid, map and staff-list settings. Plain numbers go through two key
 * tables, while the grid columns and the map record are packed into little-endian bytes and stored
 * as one Base64 value each. The tables are split because those two values are written between
 * them. Loading packs the current values first, lets usable bytes from the file replace them, and
 * unpacks the result.
 */
#include "common/SettingsDisplay.h"

#include "platform/core/ByteOrder.h"

#include <cstring>

namespace QN {

namespace {

using Platform::GetLe32;
using Platform::PutLe32;

using ColumnBytes = std::array<uint8_t, SettingsDisplay::kColumnCount * 4>;

// Four bytes per flag, 80 in all; flag 13, for example, starts at byte 52.
ColumnBytes ColumnsToBytes(const SettingsDisplay::Columns& columns) {
  ColumnBytes bytes{};
  for (size_t i = 0; i < columns.size(); ++i) PutLe32(&bytes[i * 4], columns[i]);
  return bytes;
}

// A single flag other than 0 or 1 rejects the whole block. ReadBinary calls this only once the
// size matches, so the fixed offsets stay inside the data.
bool ValidColumns(const void* data) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < SettingsDisplay::kColumnCount; ++i) {
    const int32_t flag = GetLe32(bytes + i * 4);
    if (flag != 0 && flag != 1) return false;
  }
  return true;
}

// The program ships three map pictures.
bool ValidGeoIP(const void* data) {
  const int32_t index = GeoIPSettings::FromBytes(static_cast<const uint8_t*>(data)).mapIndex;
  return index >= 1 && index <= 3;
}

using C = SettingsDisplay;
constexpr C::Key<C> kLeadingKeys[] = {
    C::IntKey(L"AUTOHIDEQN", &C::AUTOHIDEQN, 0),
    C::IntKey(L"AUTOHIDEINFO", &C::AUTOHIDEINFO, 1),
    C::IntKey(L"ALWAYSONTOP", &C::ALWAYSONTOP, 0),
    C::IntKey(L"GROUPVISITORS", &C::GROUPVISITORS, 1),
    C::IntKey(L"DEFVIEW", &C::DEFVIEW, 1, 1, 2),
};
constexpr C::Key<C> kTrailingKeys[] = {
    C::IntKey(L"STAFFHIDEOFFLINE", &C::STAFFHIDEOFFLINE, 0),
    C::IntKey(L"STAFFCOMPACTMODE", &C::STAFFCOMPACTMODE, 0),
};

}  // namespace

// Bytes 2 and 3 are padding that keeps the numbers on 4-byte offsets; they stay zero and FromBytes
// skips them.
std::array<uint8_t, GeoIPSettings::kSize> GeoIPSettings::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  bytes[0] = rememberView;
  bytes[1] = wholeMap;
  PutLe32(&bytes[4], left);
  PutLe32(&bytes[8], top);
  PutLe32(&bytes[12], right);
  PutLe32(&bytes[16], bottom);
  PutLe32(&bytes[20], mapIndex);
  return bytes;
}

GeoIPSettings GeoIPSettings::FromBytes(const uint8_t* bytes) {
  GeoIPSettings geo;
  geo.rememberView = bytes[0];
  geo.wholeMap = bytes[1];
  geo.left = GetLe32(bytes + 4);
  geo.top = GetLe32(bytes + 8);
  geo.right = GetLe32(bytes + 12);
  geo.bottom = GetLe32(bytes + 16);
  geo.mapIndex = GetLe32(bytes + 20);
  return geo;
}

SettingsDisplay::SettingsDisplay() : SettingsCategory(L"DISPLAY") {}

void SettingsDisplay::Load() {
  LoadKeys<C>(*this, kLeadingKeys);

  // Start from the current flags: when the key is absent ReadBinary leaves the buffer alone, and
  // the copy back below then changes nothing.
  ColumnBytes columns = ColumnsToBytes(COLUMNS);
  const ColumnBytes shippedColumns = ColumnsToBytes(kDefaultColumns);
  ReadBinary(L"COLUMNS", columns.data(), columns.size(), shippedColumns.data(), ValidColumns);
  for (size_t i = 0; i < COLUMNS.size(); ++i) COLUMNS[i] = GetLe32(&columns[i * 4]);

  auto geo = GEOIP.ToBytes();
  const auto shippedGeo = GeoIPSettings().ToBytes();
  ReadBinary(L"GEOIP", geo.data(), geo.size(), shippedGeo.data(), ValidGeoIP);
  GEOIP = GeoIPSettings::FromBytes(geo.data());

  LoadKeys<C>(*this, kTrailingKeys);
}

std::wstring SettingsDisplay::ToXml() {
  const ColumnBytes columns = ColumnsToBytes(COLUMNS);
  const auto geo = GEOIP.ToBytes();
  return SectionOpen() + KeyLines<C>(*this, kLeadingKeys) +
         BinaryLine(L"COLUMNS", columns.data(), columns.size()) +
         BinaryLine(L"GEOIP", geo.data(), geo.size()) + KeyLines<C>(*this, kTrailingKeys) +
         SectionClose();
}

}  // namespace QN

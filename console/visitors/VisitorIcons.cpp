/*
 * Numbers the flag keys to match their places in the icon strip, and cuts that one wide picture
 * into square icons kept in memory. The shared strip is built at the first Get(). Icon() and
 * Pixmap() return references into its own vectors or to its empty members, so callers always get a
 * valid object.
 */
#include "console/visitors/VisitorIcons.h"

#include "common/Log.h"
#include "common/ui/ResourceFiles.h"

namespace QN {

void BuildCountryFlagMap(CountryFlagMap& map) {
  int index = kIconFlagFirst;
  for (std::wstring_view key : kCountryFlagKeys) map.emplace(std::wstring(key), index++);
}

int FindCountryFlag(const CountryFlagMap& map, std::wstring_view country) {
  auto found = map.find(country);
  return found == map.end() ? kIconNone : found->second;
}

const VisitorIconStrip& VisitorIconStrip::Get() {
  static const VisitorIconStrip strip(Telvar::ResourcePixmap(Telvar::IDB_VISITORICONS));
  return strip;
}

VisitorIconStrip::VisitorIconStrip(const QPixmap& strip) {
  if (strip.width() != kIconCount * kIconSize || strip.height() != kIconSize) {
    Log(Platform::kLogWarning, L"The visitor icon strip is missing or damaged (%s)",
        Telvar::ResourceFilePath(Telvar::IDB_VISITORICONS));
    return;
  }
  pixmaps_.reserve(kIconCount);
  icons_.reserve(kIconCount);
  // Cell i starts at x = i * 16, so the first flag, 38, is cut from x = 608.
  for (int i = 0; i < kIconCount; ++i) {
    pixmaps_.push_back(strip.copy(i * kIconSize, 0, kIconSize, kIconSize));
    icons_.emplace_back(pixmaps_.back());
  }
  loaded_ = true;
}

const QIcon& VisitorIconStrip::Icon(int index) const {
  // loaded_ turns true only once both vectors are full; after the constructor's early return they
  // are empty and must not be indexed.
  if (!loaded_ || index <= kIconNone || index >= kIconCount) return none_;
  return icons_[static_cast<size_t>(index)];
}

const QPixmap& VisitorIconStrip::Pixmap(int index) const {
  if (!loaded_ || index <= kIconNone || index >= kIconCount) return nonePixmap_;
  return pixmaps_[static_cast<size_t>(index)];
}

}  // namespace QN

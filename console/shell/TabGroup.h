// Tab groups: the tabs of one account sit together in the strip and share its colour.
#pragma once

#include <memory>
#include <string>

#include "console/shell/TabImage.h"

namespace QN {

// Group keys of the two groups every strip has.
inline constexpr wchar_t kDefaultTabGroupKey[] = L"D93D61F1241648D388BB307D251F115B";
inline constexpr wchar_t kCallsTabGroupKey[] = L"597F40B966C24A56A9D6927A23488A01";

// Groups are told apart by their key (an account's connection GUID), never by address.
class TabGroupBase {
 public:
  explicit TabGroupBase(std::wstring key) : key_(std::move(key)) {}
  virtual ~TabGroupBase() = default;
  TabGroupBase(const TabGroupBase&) = delete;
  TabGroupBase& operator=(const TabGroupBase&) = delete;

  const std::wstring& GetKey() const { return key_; }

 private:
  std::wstring key_;
};

// A group coloured by a tab hue (0-6; any other hue has no picture).
class TabGroup : public TabGroupBase {
 public:
  explicit TabGroup(std::wstring key, int hue = 0) : TabGroupBase(std::move(key)), image_(hue) {}
  void SetColour(int hue) { image_ = TabImage(hue); }
  const TabImage& GetImage() const { return image_; }

 private:
  TabImage image_;
};

// The phone calls' group: its picture has six states that the call tab picks from itself.
class TabGroupCalls : public TabGroupBase {
 public:
  TabGroupCalls() : TabGroupBase(kCallsTabGroupKey), image_(TabImage::Calls()) {}
  // Null when the group has no picture.
  const TabImage* GetImage() const { return image_.IsEmpty() ? nullptr : &image_; }

 private:
  TabImage image_;
};

}  // namespace QN

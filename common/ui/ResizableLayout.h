// The layout rules of resizable dialogs, apart from any window: controls listed in a table keep
// their distance to the right or bottom edge, or share the growth inside a group.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace Telvar {

struct LayoutRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const LayoutRect&) const = default;
};

// One row of a dialog's layout table; the table ends with {-1, 0}.
struct LayoutEntry {
  int32_t id;
  uint32_t flags;
};

inline constexpr uint32_t kLayoutSizeX = 0x01;
inline constexpr uint32_t kLayoutSizeY = 0x02;
inline constexpr uint32_t kLayoutMoveX = 0x04;
inline constexpr uint32_t kLayoutMoveY = 0x08;
inline constexpr uint32_t kLayoutRepaint = 0x10;
inline constexpr uint32_t kLayoutGroupStart = 0x1000;
inline constexpr uint32_t kLayoutGroupEnd = 0x2000;
inline constexpr LayoutEntry kLayoutBeginGroup{-1, kLayoutGroupStart};
inline constexpr LayoutEntry kLayoutEndGroup{-1, kLayoutGroupEnd};
inline constexpr LayoutEntry kLayoutEnd{-1, 0};

struct LayoutRecord {
  int32_t id;
  uint32_t flags;  // table flags, plus the group start bit and the group size in bits 16-23
  LayoutRect initial;
};

// Windows' MulDiv: a * b / c rounded to the nearest integer, -1 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

class ResizableLayout {
 public:
  using RectOf = std::function<LayoutRect(int32_t id)>;

  // Records the controls of `table` (until {-1, 0}) with their current rectangles.
  void Start(const LayoutEntry* table, const RectOf& rectOf, int32_t clientWidth,
             int32_t clientHeight);
  // Adds a record in front of the table's (the size grip).
  void AddFirst(int32_t id, uint32_t flags, const LayoutRect& rect);
  void Clear();

  struct Placement {
    int32_t id;
    LayoutRect rect;
    bool move;     // the control gets `rect`
    bool repaint;  // the control is invalidated
  };
  // Where every listed control goes for a client size of cx x cy; `rectOf` gives the
  // rectangles the controls have now.
  std::vector<Placement> Layout(int32_t cx, int32_t cy, const RectOf& rectOf) const;

  const std::vector<LayoutRecord>& records() const { return records_; }
  int32_t initialWidth() const { return initialWidth_; }
  int32_t initialHeight() const { return initialHeight_; }

 private:
  LayoutRect PlaceAlone(const LayoutRecord& r, LayoutRect current, int32_t cx, int32_t cy) const;

  std::vector<LayoutRecord> records_;
  int32_t initialWidth_ = 0;
  int32_t initialHeight_ = 0;
};

}  // namespace Telvar

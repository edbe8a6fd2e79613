/*
 * Computes where a dialog's controls go when its client area changes size, without touching a
 * window. Start turns the layout table into records with the initial rectangles, and Layout
 * derives new rectangles from those records and the rectangles the controls have now. Working from
 * the initial values keeps rounding errors from adding up over many resizes. Controls outside a
 * group follow the right or bottom edge; those in a group share its growth in proportion.
 */
#include "common/ui/ResizableLayout.h"

#include <algorithm>
#include <cstdlib>

namespace Telvar {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  // Adding half the divisor before dividing does the rounding: 7 * 3 / 2 becomes (21 + 1) / 2 =
  // 11, and -7 * 3 / 2 becomes -11.
  const int64_t half = std::llabs(c) / 2;
  // Rounds half away from zero, as the system call does.
  int64_t q = (product >= 0) == (c > 0) ? (std::llabs(product) + half) / std::llabs(c)
                                         : -((std::llabs(product) + half) / std::llabs(c));
  return static_cast<int32_t>(q);
}

void ResizableLayout::Clear() {
  records_.clear();
  initialWidth_ = initialHeight_ = 0;
}

// Groups store a count and not indexes, so shifting the records leaves them intact.
void ResizableLayout::AddFirst(int32_t id, uint32_t flags, const LayoutRect& rect) {
  records_.insert(records_.begin(), {id, flags, rect});
}

// Appends to the records there are, so call Clear before starting again. A null table adds none.
void ResizableLayout::Start(const LayoutEntry* table, const RectOf& rectOf, int32_t clientWidth,
                            int32_t clientHeight) {
  initialWidth_ = clientWidth;
  initialHeight_ = clientHeight;
  int groupStart = -1;
  bool firstOfGroup = false;
  for (const LayoutEntry* e = table; e && !(e->id == -1 && e->flags == 0); ++e) {
    if (e->id == -1 && e->flags == kLayoutGroupStart) {
      groupStart = static_cast<int>(records_.size());
      firstOfGroup = true;
      continue;
    }
    if (e->id == -1 && e->flags == kLayoutGroupEnd) {
      if (groupStart >= 0 && groupStart < static_cast<int>(records_.size())) {
        // The group's first record carries its size: three controls add 0x30000 to its flags.
        // Eight bits hold the count, so a group can have at most 255 controls.
        const auto count = static_cast<uint32_t>(records_.size() - groupStart) & 0xFF;
        records_[groupStart].flags |= count << 16;
      }
      groupStart = -1;
      firstOfGroup = false;
      continue;
    }
    uint32_t flags = e->flags;
    if (firstOfGroup) flags |= kLayoutGroupStart;
    firstOfGroup = false;
    records_.push_back({e->id, flags, rectOf(e->id)});
  }
}

// Keeps the distance to the far edge. In a client area 300 wide, a control from 200 to 290 gets
// its right edge at 390 when the width becomes 400; moving puts its left edge at 300, sizing
// leaves it at 200. Move wins if both flags are set, and an axis without flags keeps its current
// position.
LayoutRect ResizableLayout::PlaceAlone(const LayoutRecord& r, LayoutRect rect, int32_t cx,
                                       int32_t cy) const {
  if (r.flags & (kLayoutSizeX | kLayoutMoveX)) {
    rect.right = cx + (r.initial.right - initialWidth_);
    if (r.flags & kLayoutMoveX) rect.left = rect.right - r.initial.Width();
  }
  if (r.flags & (kLayoutSizeY | kLayoutMoveY)) {
    rect.bottom = cy + (r.initial.bottom - initialHeight_);
    if (r.flags & kLayoutMoveY) rect.top = rect.bottom - r.initial.Height();
  }
  return rect;
}

std::vector<ResizableLayout::Placement> ResizableLayout::Layout(int32_t cx, int32_t cy,
                                                                const RectOf& rectOf) const {
  std::vector<Placement> out;
  auto emit = [&](const LayoutRecord& r, const LayoutRect& rect) {
    out.push_back({r.id, rect, (r.flags & 0x1F) != 0, (r.flags & kLayoutRepaint) != 0});
  };
  for (size_t i = 0; i < records_.size();) {
    const LayoutRecord& first = records_[i];
    const size_t n = (first.flags & kLayoutGroupStart) ? ((first.flags >> 16) & 0xFF) : 0;
    // A record without a usable group count is placed alone.
    if (n == 0 || i + n > records_.size()) {
      emit(first, PlaceAlone(first, rectOf(first.id), cx, cy));
      ++i;
      continue;
    }
    LayoutRect box = first.initial;
    for (size_t k = i; k < i + n; ++k) {
      box.left = std::min(box.left, records_[k].initial.left);
      box.top = std::min(box.top, records_[k].initial.top);
      box.right = std::max(box.right, records_[k].initial.right);
      box.bottom = std::max(box.bottom, records_[k].initial.bottom);
    }
    const int32_t d = box.Width(), e = box.Height();
    // The group's box takes the whole growth. With a box from 10 to 110 and a client width going
    // from 200 to 250, 60 maps to 50 * 150 / 100 + 10 = 85 and the right edge to 160, still 90
    // from the border.
    auto scaleX = [&](int32_t v) { return MulDiv(v - box.left, d + cx - initialWidth_, d) + box.left; };
    auto scaleY = [&](int32_t v) { return MulDiv(v - box.top, e + cy - initialHeight_, e) + box.top; };
    for (size_t k = i; k < i + n; ++k) {
      const LayoutRecord& r = records_[k];
      LayoutRect rect = rectOf(r.id);
      int32_t nextStartX = -1, nextStartY = -1;
      bool hasNextX = false, hasNextY = false;
      if (k + 1 < i + n) {
        const LayoutRecord& next = records_[k + 1];
        const LayoutRect nextNow = rectOf(next.id);
        const bool bothX = (r.flags & kLayoutSizeX) && (next.flags & kLayoutSizeX);
        const bool bothY = (r.flags & kLayoutSizeY) && (next.flags & kLayoutSizeY);
        // When this control and the next both grow and lie side by side, or else one above the
        // other, the gap between them stays fixed instead of being scaled.
        if (bothX && nextNow.left >= rect.right) {
          hasNextX = true;
          nextStartX = next.initial.left;
        } else if (bothY && nextNow.top >= rect.bottom) {
          hasNextY = true;
          nextStartY = next.initial.top;
        }
      }
      if (r.flags & (kLayoutSizeX | kLayoutMoveX)) {
        rect.left = scaleX(r.initial.left);
        // Unlike in PlaceAlone, Size wins over Move here. With the numbers above, a control from
        // 10 to 55 whose neighbour starts at 60 ends at 85 - 5 = 80, keeping the gap of 5; plain
        // scaling would give 78.
        if (r.flags & kLayoutMoveX && !(r.flags & kLayoutSizeX))
          rect.right = rect.left + r.initial.Width();
        else if (hasNextX)
          rect.right = scaleX(nextStartX) + (r.initial.right - nextStartX);
        else
          rect.right = scaleX(r.initial.right);
      }
      if (r.flags & (kLayoutSizeY | kLayoutMoveY)) {
        rect.top = scaleY(r.initial.top);
        if (r.flags & kLayoutMoveY && !(r.flags & kLayoutSizeY))
          rect.bottom = rect.top + r.initial.Height();
        else if (hasNextY)
          rect.bottom = scaleY(nextStartY) + (r.initial.bottom - nextStartY);
        else
          rect.bottom = scaleY(r.initial.bottom);
      }
      emit(r, rect);
    }
    i += n;
  }
  return out;
}

}  // namespace Telvar

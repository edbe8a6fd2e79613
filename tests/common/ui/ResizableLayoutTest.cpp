/*
 * Tests the layout arithmetic without any windows. A flag table and a lookup from id to rectangle
 * go into Start together with the original client size, and Layout then returns the new rectangles
 * for a given size. The cases cover single controls, groups that share the growth, how the table
 * is stored as records, and the rounding of the scaling helper.
 */
#include "common/ui/ResizableLayout.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace Telvar;

// Lays out `table` for controls at `rects` in a 200 x 100 client grown to cx x cy.
std::map<int, LayoutRect> RunLayout(const std::vector<LayoutEntry>& table,
                              std::map<int, LayoutRect> rects, int cx, int cy) {
  ResizableLayout layout;
  // The lookup works on the by-value copy of the map, so an id missing from it yields an empty
  // rectangle without touching the caller's data.
  auto rectOf = [&](int32_t id) { return rects[id]; };
  layout.Start(table.data(), rectOf, 200, 100);
  std::map<int, LayoutRect> out;
  for (const auto& p : layout.Layout(cx, cy, rectOf)) out[p.id] = p.rect;
  return out;
}

TEST(ResizableLayout, ControlsAlone) {
  const std::map<int, LayoutRect> rects = {
      {1, {10, 10, 190, 50}}, {2, {120, 70, 190, 90}}, {3, {10, 60, 100, 90}}, {4, {5, 5, 20, 20}}};
  // The client grows from 200 x 100 to 260 x 130, so each X flag adds 60 and each Y flag adds 30.
  const auto out = RunLayout({{1, kLayoutSizeX}, {2, kLayoutMoveX | kLayoutMoveY},
                        {3, kLayoutSizeX | kLayoutSizeY}, {4, kLayoutRepaint}, kLayoutEnd},
                       rects, 260, 130);
  EXPECT_EQ(out.at(1), (LayoutRect{10, 10, 250, 50})) << "size X grows by the width change";
  EXPECT_EQ(out.at(2), (LayoutRect{180, 100, 250, 120})) << "move keeps size and corner distance";
  EXPECT_EQ(out.at(3), (LayoutRect{10, 60, 160, 120}));
  EXPECT_EQ(out.at(4), rects.at(4)) << "repaint alone never moves";
}

TEST(ResizableLayout, GroupMembersShareGrowthAndKeepTheirGap) {
  // Two edits side by side, 10 pixels apart, both growing in X inside a group.
  const std::map<int, LayoutRect> rects = {{1, {10, 10, 95, 30}}, {2, {105, 10, 190, 30}}};
  const auto out = RunLayout({kLayoutBeginGroup, {1, kLayoutSizeX}, {2, kLayoutSizeX}, kLayoutEndGroup,
                        kLayoutEnd},
                       rects, 380, 100);
  // Group box 10..190 (180 wide) grows by 180 to 360 wide.
  EXPECT_EQ(out.at(1).left, 10);
  // The second edit starts 95 from the left of the group box; scaled by 360 / 180 that is 190,
  // plus the box origin 10 gives 200.
  EXPECT_EQ(out.at(2).left, MulDiv(95, 360, 180) + 10);
  EXPECT_EQ(out.at(2).left - out.at(1).right, 10) << "the gap between members stays";
  EXPECT_EQ(out.at(2).right, 370);
}

TEST(ResizableLayout, GroupSizeIsRecordedOnItsFirstRecord) {
  ResizableLayout layout;
  // The group markers get no records of their own and id 9 lies behind the end mark, which leaves
  // ids 7, 1, 2 and 3. The first member carries the group's member count, 3, in its upper 16 bits.
  const std::vector<LayoutEntry> table = {{7, kLayoutMoveY}, kLayoutBeginGroup, {1, kLayoutSizeX},
                                          {2, kLayoutSizeX}, {3, kLayoutMoveX}, kLayoutEndGroup,
                                          kLayoutEnd, {9, kLayoutSizeX}};
  layout.Start(table.data(), [](int32_t) { return LayoutRect{}; }, 10, 10);
  ASSERT_EQ(layout.records().size(), 4u) << "the table ends at {-1, 0}";
  EXPECT_EQ(layout.records()[1].flags, kLayoutSizeX | kLayoutGroupStart | (3u << 16));
  EXPECT_EQ(layout.records()[2].flags, kLayoutSizeX);
}

TEST(ResizableLayout, MulDivRoundsLikeTheSystem) {
  // Halves round away from zero: 7.5 becomes 8 and -7.5 becomes -8. A zero divisor gives -1
  // instead of a division fault.
  EXPECT_EQ(MulDiv(5, 3, 2), 8);
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  EXPECT_EQ(MulDiv(2000000000, 2, 4), 1000000000) << "no 32-bit overflow";
}

}  // namespace

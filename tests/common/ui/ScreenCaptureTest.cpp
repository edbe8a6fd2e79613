/*
 * Tests the selection rectangle's geometry without a capture window: which part of it a point
 * hits, and how a drag started on that part changes it within the bounds.
 */
#include "common/ui/ScreenCapture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <optional>

#include "tests/support/UiTestSupport.h"

namespace {

using ScreenCap::SelectionTracker;

TEST(SelectionTracker, HitTestAroundTheSelection) {
  SelectionTracker t;
  t.SetBounds(QRect(0, 0, 1000, 800));
  t.SetSelection(100, 100, 300, 200);
  struct Case { QPoint p; int hit; };
  // The codes are bits: 1 left, 2 top, 4 right, 8 bottom, so a corner is a sum such as 4 + 8 = 12.
  // 16 is the inside and 0 a miss; 4 pixels outside an edge still hits, 6 does not.
  const Case cases[] = {{{50, 50}, 0},    {{96, 150}, 1},  {{200, 103}, 2}, {{304, 150}, 4},
                        {{200, 198}, 8},  {{101, 101}, 3}, {{299, 101}, 6}, {{101, 199}, 9},
                        {{300, 200}, 12}, {{200, 150}, 16}, {{306, 150}, 0}};
  for (const Case& c : cases) EXPECT_EQ(t.HitTest(c.p), c.hit) << c.p.x() << "," << c.p.y();
}

TEST(SelectionTracker, DragsStayInsideTheBounds) {
  SelectionTracker t;
  t.SetBounds(QRect(0, 0, 1000, 800));
  t.SetSelection(500, 500, 500, 500);
  // Dragging the right and bottom edges out of an empty selection is how a new one is drawn.
  t.BeginDrag(12, QPoint(500, 500));
  t.DragTo(QPoint(300, 200));  // dragged up and left: inverted while dragging
  EXPECT_EQ(t.Normalized(), QRect(QPoint(300, 200), QPoint(499, 499)));
  t.SetSelection(300, 200, 500, 500);
  t.BeginDrag(16, QPoint(400, 300));
  // The 200 x 300 selection stops with its left top corner at (800, 500).
  t.DragTo(QPoint(5000, 5000));
  EXPECT_EQ(t.Normalized().size(), QSize(200, 300)) << "moving against an edge keeps the size";
  EXPECT_EQ(t.right(), 1000);
  EXPECT_EQ(t.bottom(), 800);
  t.BeginDrag(1, QPoint(800, 600));
  t.DragTo(QPoint(-50, 600));
  EXPECT_EQ(t.left(), 0) << "an edge stops at the bounds";
}

}  // namespace

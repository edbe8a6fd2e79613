/*
 * Pins the look of tabs in pixels and rectangles: the hue pictures and their state slices, the
 * stretching that paints them, the layout inside a tab, and last DrawTab, where group, picture and
 * blink phase come together. State 0 is selected, 1 normal and 2 attention, an order that the
 * picture slices and PictureState share. The expected values are literal numbers, so a changed
 * picture or margin has to be changed here as well. Painting goes into QImage objects, so no tab
 * is ever shown on screen.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "console/shell/TabGroup.h"
#include "console/shell/TabImage.h"
#include "console/shell/TabLook.h"
#include "tests/console/shell/TabFakes.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::TabImage;
namespace G = QN::TabGeometry;

TEST(TabImage, HuesZeroToSixHaveTheirThreeStatePictureOthersNone) {
  const struct {
    int hue;
    const char* name;
  } cases[] = {{0, "TABDEFAULT"}, {1, "TABGREEN"}, {2, "TABBLUE"}, {3, "TABCYAN"}, {4, "TABPURPLE"},
               {5, "TABRED"},     {6, "TABGREY"},  {7, nullptr},   {-1, nullptr},  {255, nullptr}};
  for (const auto& c : cases) {
    const TabImage image(c.hue);
    if (!c.name) {
      EXPECT_EQ(TabImage::PictureName(c.hue), nullptr) << c.hue;
      EXPECT_TRUE(image.IsEmpty()) << "hue " << c.hue << " has no picture";
      continue;
    }
    EXPECT_STREQ(TabImage::PictureName(c.hue), c.name);
    // The 69 rows are three slices of 23, so index 3 is one past the last slice and must give a
    // null image.
    EXPECT_EQ(image.GetImage().size(), QSize(13, 69)) << c.name;
    EXPECT_EQ(image.GetStateCount(), 3);
    EXPECT_EQ(image.GetState(2).size(), QSize(13, 23));
    EXPECT_TRUE(image.GetState(3).isNull());
  }
  const TabImage calls = TabImage::Calls();
  // Six states in 138 rows again make 23 rows a slice.
  EXPECT_EQ(calls.GetImage().size(), QSize(33, 138));
  EXPECT_EQ(calls.GetStateCount(), 6);
}

TEST(TabImage, EveryHueLooksDifferentAndEachStateStandsApart) {
  // The centre pixel of each state (it is what a stretched tab mostly shows).
  auto centre = [](const TabImage& image, int state) { return image.GetState(state).pixel(6, 14); };
  for (int hue = 0; hue < TabImage::kHueCount; ++hue) {
    const TabImage image(hue);
    EXPECT_NE(centre(image, 0), centre(image, 1)) << "selected and normal differ, hue " << hue;
    EXPECT_NE(centre(image, 1), centre(image, 2)) << "attention stands out, hue " << hue;
    // Starting at hue + 1 compares each pair once, and in the normal state only; two hues may
    // share their selected or attention colour.
    for (int other = hue + 1; other < TabImage::kHueCount; ++other) {
      EXPECT_NE(centre(image, 1), centre(TabImage(other), 1)) << hue << " vs " << other;
    }
  }
}

TEST(TabImage, StretchingKeepsTheCornersAndFillsTheRectangle) {
  QImage source(13, 23, QImage::Format_ARGB32);
  source.fill(Qt::green);
  source.setPixel(0, 0, qRgb(255, 0, 0));    // a corner pixel
  source.setPixel(12, 22, qRgb(0, 0, 255));  // the opposite one
  QImage target(100, 40, QImage::Format_ARGB32);
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    // The rectangle covers x 10 to 89 and y 5 to 34. With 5 px margins the corners are copied one
    // to one, so (11, 6) is source pixel (1, 1) and green; a scaled corner would have spread the
    // red over it.
    QN::DrawStretched(painter, QRect(10, 5, 80, 30), source, QMargins(5, 5, 5, 5));
  }
  EXPECT_EQ(target.pixel(10, 5), qRgb(255, 0, 0)) << "corners are not stretched";
  EXPECT_EQ(target.pixel(89, 34), qRgb(0, 0, 255));
  EXPECT_EQ(target.pixel(11, 6), qRgb(0, 255, 0));
  EXPECT_EQ(target.pixel(50, 20), qRgb(0, 255, 0));
  EXPECT_EQ(target.pixel(9, 20), qRgb(255, 255, 255)) << "nothing outside the rectangle";
  EXPECT_EQ(target.pixel(90, 20), qRgb(255, 255, 255));
}

TEST(TabGeometry, IconTextAndCloseButtonFollowTheTabsWidth) {
  // Text starts 20 px into the tab, or 36 with an icon, and stops 10 px before the right edge, or
  // 20 when selected. For the 51 px tab that leaves 51 - 36 - 10 = 5. The last case would give 30
  // - 20 - 20 = -10, which is held at 0.
  const struct {
    QRect tab;
    bool hasIcon;
    bool selected;
    bool iconShown;
    QRect text;
  } cases[] = {
      {{0, 0, 120, 26}, true, true, true, {36, 5, 64, 16}},
      {{0, 0, 120, 26}, true, false, true, {36, 5, 74, 16}},
      {{0, 0, 120, 26}, false, true, false, {20, 5, 80, 16}},
      {{100, 3, 51, 26}, true, false, true, {136, 8, 5, 16}},
      {{100, 3, 50, 26}, true, false, false, {120, 8, 20, 16}},  // 50 px: no icon
      {{0, 0, 30, 26}, false, true, false, {20, 5, 0, 16}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(G::ShowsIcon(c.tab, c.hasIcon), c.iconShown) << c.tab.width();
    EXPECT_EQ(G::TextRect(c.tab, c.iconShown, c.selected), c.text)
        << c.tab.width() << (c.selected ? " selected" : "");
  }
  EXPECT_EQ(G::IconRect(QRect(100, 3, 120, 26)), QRect(113, 8, 16, 16));
  // The button starts 100 px into the 120 px tab, exactly where the text of a selected tab ends,
  // so the two never overlap at this width.
  EXPECT_EQ(G::CloseButtonRect(QRect(100, 3, 120, 26)), QRect(200, 8, 15, 16));
  EXPECT_EQ(G::MeasureWidth(60), 105) << "25 + caption + 20";
  // A tab measured for its caption holds it whole, with or without an icon, selected or not.
  for (bool icon : {false, true})
    for (bool selected : {false, true}) {
      // A width of 25 + 24 + 20 = 69 would leave a selected tab with an icon just 69 - 36 - 20 =
      // 13 px of text, so the icon argument has to widen the result.
      const QRect tab(0, 0, G::MeasureWidth(24, icon), 26);
      EXPECT_GE(G::TextRect(tab, G::ShowsIcon(tab, icon), selected).width(), 24)
          << (icon ? "icon " : "") << (selected ? "selected" : "");
    }
  EXPECT_EQ(G::PictureState(true, true), 2) << "a blinking tab shows attention even selected";
  EXPECT_EQ(G::PictureState(false, true), 0);
  EXPECT_EQ(G::PictureState(false, false), 1);
}

TEST(TabbedWindowDrawTab, OnlyAColouredGroupPaintsTheBackground) {
  UiTest::EnsureApp();
  QN::TabGroup green(L"G", 1);
  QN::TabGroup outOfRange(L"O", 9);
  QN::TabGroupCalls calls;
  const struct {
    const char* name;
    QN::TabGroupBase* group;
    bool painted;
  } cases[] = {{"coloured group", &green, true},
               {"no group", nullptr, false},
               {"calls group", &calls, false},
               {"hue out of range", &outOfRange, false}};
  for (const auto& c : cases) {
    ShellTest::FakeTab tab("t");
    tab.SetGroup(c.group);
    QImage image(60, 23, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    EXPECT_EQ(tab.DrawTab(painter, image.rect()), c.painted) << c.name;
    painter.end();
    EXPECT_EQ(image.pixel(30, 14) != qRgb(255, 255, 255), c.painted) << c.name;
  }
  // The state follows the blink phase: the attention slice is what gets drawn.
  ShellTest::FakeTab tab("t");
  tab.SetGroup(&green);
  tab.SetBlinkPhase(true);
  QImage image(13, 23, QImage::Format_ARGB32);
  // The image has the size of one slice, so nothing is stretched and pixel (6, 14) can be compared
  // directly with the same pixel of the slice.
  QPainter painter(&image);
  tab.DrawTab(painter, image.rect());
  painter.end();
  EXPECT_EQ(image.pixel(6, 14), green.GetImage().GetState(2).pixel(6, 14));
  EXPECT_NE(calls.GetImage(), nullptr);
}

}  // namespace

// The look of the central strip: each tab's background is its group's picture in the tab's
// state, then the icon, the caption and the tab's own close button on top.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include "console/shell/DockingTabControl.h"

namespace QN {

class TabbedWindow;

// Where things sit in a central tab; pure functions of the tab rectangle.
namespace TabGeometry {
inline constexpr int kPaddingLeft = 25;
inline constexpr int kPaddingRight = 20;
inline constexpr int kControlMargin = 3;
inline constexpr int kIconSize = 16;
inline constexpr int kIconLeft = 13;
inline constexpr int kIconMinWidth = 50;  // a tab this wide or narrower shows no icon
inline constexpr int kTabHeight = 26;

bool ShowsIcon(const QRect& tab, bool hasIcon);
// 16 x 16 at 13 pixels from the left edge, centred vertically.
QRect IconRect(const QRect& tab);
// From 20 to 5 pixels left of the right edge, 5 pixels in from the top and the bottom; the
// button is hit where it is drawn.
QRect CloseButtonRect(const QRect& tab);
QRect TextRect(const QRect& tab, bool iconShown, bool selected);
// The width a tab asks for: its caption between the paddings (an icon takes caption room).
// A tab's width for its caption; the caption starts further in after an icon.
int MeasureWidth(int captionWidth, bool hasIcon = false);
// 2 attention (blink phase on), else 0 selected, else 1 normal.
int PictureState(bool blinkPhase, bool selected);
}  // namespace TabGeometry

// What the drawing steps know of one tab.
struct TabButton {
  QRect rect;
  QString caption;
  bool selected = false;
  bool hot = false;
  TabbedWindow* window = nullptr;
  QRect closeRect;  // empty: no close button
  bool closeHot = false;
  bool closePressed = false;
};

class TabbedViewPaintManager;

class TabbedViewAppearanceSet {
 public:
  explicit TabbedViewAppearanceSet(const TabbedViewPaintManager& manager) : manager_(manager) {}
  // The tab window paints the background (its group's picture); without one, or when it
  // declines, the plain look is drawn. Then icon and text.
  void DrawSingleButton(QPainter& painter, const TabButton& item) const;
  static void DrawPlainButton(QPainter& painter, const QRect& rect, int state);

 private:
  const TabbedViewPaintManager& manager_;
};

class TabbedViewPaintManager : public TabPaintManager {
 public:
  TabbedViewPaintManager();
  // Measures (draw false) or draws the tab's icon, caption and close button; the measured width.
  int DrawSingleButtonIconAndText(QPainter& painter, const TabButton& item, const QRect& rect,
                                  bool draw) const;
  const QFont& NormalFont() const { return normalFont_; }
  const QFont& BoldFont() const { return boldFont_; }

  QSize TabSizeHint(const QTabBar& bar, int index) const override;
  void DrawTab(QPainter& painter, const QTabBar& bar, int index) const override;
  QRect CloseButtonRect(const QTabBar& bar, int index) const override;
  void DrawBackground(QPainter& painter, const QTabBar& bar) const override;

  // The tab window a strip tab shows (kept in the tab's data).
  static TabbedWindow* WindowOf(const QTabBar& bar, int index);
  static void SetWindowOf(QTabBar& bar, int index, TabbedWindow* window);
  TabButton ButtonOf(const QTabBar& bar, int index) const;

 private:
  void DrawCloseButton(QPainter& painter, const TabButton& item) const;

  TabbedViewAppearanceSet appearance_;
  QFont normalFont_;
  QFont boldFont_;
};

// The plain look of the tab controls inside panes and chat windows: neutral tabs with an
// optional picture and the caption between the button margins, no close buttons.
class PropertyPageTabPaintManager : public TabPaintManager {
 public:
  explicit PropertyPageTabPaintManager(const QMargins& buttonMargins = QMargins(12, 0, 12, 0))
      : margins_(buttonMargins) {}
  QSize TabSizeHint(const QTabBar& bar, int index) const override;
  void DrawTab(QPainter& painter, const QTabBar& bar, int index) const override;
  QRect CloseButtonRect(const QTabBar&, int) const override { return {}; }
  void DrawBackground(QPainter& painter, const QTabBar& bar) const override;

 private:
  QMargins margins_;
};

}  // namespace QN

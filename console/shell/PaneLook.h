// The console's look of docked panes: captions with a gradient band and the pane's buttons at the
// right, and the tabs of a tabbed pane group as a band of equal buttons along the bottom.
#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QProxyStyle>
#include <QRect>
#include <QWidget>

class QDockWidget;
class QMainWindow;
class QToolButton;

namespace QN {

// The tabs of a docked pane group.
class CustomTabAppearanceSet {
 public:
  static constexpr int kHeaderHeight = 45;
  static constexpr int kBandHeight = 10;
  static constexpr int kStateNormal = 0;
  static constexpr int kStateHot = 1;
  static constexpr int kStateSelected = 2;
  static constexpr int kStateSelectedHot = 3;

  CustomTabAppearanceSet();

  // A band of 45 pixels at the bottom of the control, as wide as the control.
  static QRect HeaderRect(const QRect& control);
  // Each button is 35 pixels high below the band; all share the header width equally.
  static QRect ButtonRect(const QRect& header, int index, int count);
  static int ButtonState(bool selected, bool hot);

  // Fills the control and draws the band along the top of the header.
  void DrawControl(QPainter& painter, const QRect& control) const;
  void DrawBand(QPainter& painter, const QRect& header) const;
  // The button's face in one of the four states.
  void DrawButton(QPainter& painter, const QRect& item, int state) const;
  // The four-state button picture ("SHORTCUTBARITEMS").
  static const QImage& ShortcutBarItems();

  QMargins headerMargin{0, 0, 0, kBandHeight};
  QColor background;
  QColor border;
  QColor bandLight;
  QColor bandDark;
};

// Installed on the main window: the tabs of its dock pane groups, the pane frames and the
// splitters in the console's look. Pane captions are PaneCaption widgets.
class CustomDockingPanePaintManager : public QProxyStyle {
  Q_OBJECT

 public:
  explicit CustomDockingPanePaintManager(int iconSize = 24);
  // Gives the main window (its splitters) and the tab bars of its pane groups, present and to
  // come, this look; the window owns the paint manager from then on.
  void Install(QMainWindow* window);

  // The tab bars the main window makes for tabbed pane groups.
  static bool IsPaneGroupTabBar(const QWidget* widget);
  static QFont CaptionFont();

  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Adopt(QObject* child);

  int iconSize_;
  CustomTabAppearanceSet tabs_;
};

// The caption of a docked pane: bold title on a gradient band, the float and close buttons at
// the right. Dragging it moves the pane as the pane's own title would.
class PaneCaption : public QWidget {
  Q_OBJECT

 public:
  explicit PaneCaption(QDockWidget* pane);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  static constexpr int kButtonWidth = 16;
  static constexpr int kButtonInset = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceButtons();

  QDockWidget* pane_;
  QToolButton* floatButton_;
  QToolButton* closeButton_;
};

}  // namespace QN

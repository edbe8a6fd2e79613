/*
 * Paints the frame of the docking panes: the tab buttons of pane groups, the splitters and the
 * panes' captions. A proxy style is installed on the main window and on the tab bars that are its
 * direct children, and passes what it does not draw itself to the base style. For tabs it uses an
 * appearance set, which draws the band and cuts button faces from a strip of pictures made on
 * first use. The caption is a separate widget that follows its pane's title and features. Colours
 * come from the theme, apart from the button faces and the band's white line.
 */
#include "console/shell/PaneLook.h"

#include <QApplication>
#include <QDockWidget>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolButton>

#include "console/shell/TabImage.h"
#include "console/shell/ThemeColours.h"

namespace QN {
namespace {

// Height of one face in the strip. The drawing and the cutting of the strip both step by it.
constexpr int kButtonStateHeight = 23;
constexpr int kButtonPictureWidth = 13;

// A share of 0 gives a and 1 gives b. The 0.5 rounds to the nearest whole number, as channels are
// not negative: 251 and 227 at a share of 0.25 give 245.5, cut to 245. Alpha is not mixed; the
// result is opaque.
QColor Mix(const QColor& a, const QColor& b, double share) {
  auto channel = [share](int x, int y) { return int(x + (y - x) * share + 0.5); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                channel(a.blue(), b.blue()));
}

// A vertical gradient whose middle sits at `factor` of the height.
void FillGradient(QPainter& painter, const QRect& rect, const QColor& from, const QColor& to,
                  double factor) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
  gradient.setColorAt(0, from);
  gradient.setColorAt(factor, Mix(from, to, 0.5));
  gradient.setColorAt(1, to);
  painter.fillRect(rect, gradient);
}

// Four faces stacked in one picture of 13 by 92 pixels, starting at rows 0, 23, 46 and 69.
// DrawButton finds a face by multiplying its state by the height, so the order here must match the
// values of the state constants.
QImage DrawShortcutBarItems() {
  QImage image(kButtonPictureWidth, 4 * kButtonStateHeight, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const QColor border = ThemeColour("ShortcutBar", "FrameBorder");
  const struct {
    QColor top, bottom;
  } faces[4] = {
      {QColor(0xFBFCFD), QColor(0xE3E8EF)},  // normal
      {QColor(0xFFF6DA), QColor(0xFFDF8A)},  // hot
      {QColor(0xFFD99A), QColor(0xF9B54C)},  // selected
      {QColor(0xFFC978), QColor(0xF39A1E)},  // selected and hot
  };
  for (int state = 0; state < 4; ++state) {
    const QRect face(0, state * kButtonStateHeight, kButtonPictureWidth, kButtonStateHeight);
    FillGradient(painter, face, faces[state].top, faces[state].bottom, 0.5);
    painter.setPen(border);
    // An outline one pixel wide covers one row and column more than its rectangle. Without the
    // adjustment the bottom line would land in the next state's face.
    painter.drawRect(face.adjusted(0, 0, -1, -1));
  }
  return image;
}

}  // namespace

CustomTabAppearanceSet::CustomTabAppearanceSet()
    : background(ThemeColour("Window", "WindowFrame")),
      border(ThemeColour("ShortcutBar", "FrameBorder")),
      bandLight(ThemeColour("ShortcutBar", "GripperLight")),
      bandDark(ThemeColour("ShortcutBar", "GripperDark")) {}

// The header is the lowest kHeaderHeight rows of the control.
QRect CustomTabAppearanceSet::HeaderRect(const QRect& control) {
  return {control.left(), control.top() + control.height() - kHeaderHeight, control.width(),
          kHeaderHeight};
}

// An index outside the count gives an empty rectangle, and a count of 0 does not reach the
// division. The width is rounded down: 3 buttons in 100 pixels get 33 each, starting at 0, 33 and
// 66, and the last column stays free.
QRect CustomTabAppearanceSet::ButtonRect(const QRect& header, int index, int count) {
  if (count <= 0 || index < 0 || index >= count) return {};
  const int width = header.width() / count;
  return {header.left() + index * width, header.top() + kBandHeight, width,
          kHeaderHeight - kBandHeight};
}

int CustomTabAppearanceSet::ButtonState(bool selected, bool hot) {
  return selected ? (hot ? kStateSelectedHot : kStateSelected) : (hot ? kStateHot : kStateNormal);
}

void CustomTabAppearanceSet::DrawControl(QPainter& painter, const QRect& control) const {
  painter.fillRect(control, background);
  DrawBand(painter, HeaderRect(control));
}

void CustomTabAppearanceSet::DrawBand(QPainter& painter, const QRect& header) const {
  // The band reaches one pixel past the header at the left, right and top. Its bottom line lies at
  // the header's top + kBandHeight - 2, and DrawButton starts one row above the button's
  // rectangle, so the picture follows the band without a gap.
  const QRect band(header.left() - 1, header.top() - 1, header.width() + 2, kBandHeight);
  FillGradient(painter, band, bandLight, bandDark, 0.5);
  painter.setPen(border);
  painter.drawLine(band.left(), band.top(), band.right(), band.top());
  painter.setPen(Qt::white);
  painter.drawLine(band.left(), band.top() + 1, band.right(), band.top() + 1);
  painter.setPen(border);
  painter.drawLine(band.left(), band.bottom(), band.right(), band.bottom());
}

void CustomTabAppearanceSet::DrawButton(QPainter& painter, const QRect& item, int state) const {
  const QImage& picture = ShortcutBarItems();
  // An unknown state is drawn as normal, since its slice would lie outside the strip.
  if (state < 0 || state > 3) state = kStateNormal;
  const QImage slice =
      picture.copy(0, state * kButtonStateHeight, picture.width(), kButtonStateHeight);
  // One pixel is added at the left and top, so buttons that touch overlap by a column and share a
  // border line instead of showing two.
  DrawStretched(painter, item.adjusted(-1, -1, 0, 0), slice, QMargins(3, 3, 3, 3));
}

const QImage& CustomTabAppearanceSet::ShortcutBarItems() {
  // Made at the first call and kept, so the border colour is the one the theme gave at that
  // moment.
  static const QImage image = DrawShortcutBarItems();
  return image;
}

CustomDockingPanePaintManager::CustomDockingPanePaintManager(int iconSize) : iconSize_(iconSize) {}

// A widget does not own the style set on it, so the window is made its parent to keep it alive and
// free it. The filter reports later children only; the loop takes in the tab bars that already
// exist.
void CustomDockingPanePaintManager::Install(QMainWindow* window) {
  setParent(window);
  window->setStyle(this);  // the splitters between panes
  window->installEventFilter(this);
  for (QObject* child : window->children()) Adopt(child);
}

// A style set on the window does not pass to its children, so each pane group's tab bar is given
// it here. The comparison keeps a second event for the same bar from setting and polishing it
// again.
void CustomDockingPanePaintManager::Adopt(QObject* child) {
  auto* bar = qobject_cast<QTabBar*>(child);
  if (bar && IsPaneGroupTabBar(bar) && bar->style() != this) bar->setStyle(this);
}

bool CustomDockingPanePaintManager::eventFilter(QObject* watched, QEvent* event) {
  // The main window makes the tab bars of its pane groups when panes are first tabbed.
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
    // When a child is added, its constructor may not have finished, and it is then not yet
    // recognised as a tab bar. The later polished event gives it a second chance.
    Adopt(static_cast<QChildEvent*>(event)->child());
  }
  return QProxyStyle::eventFilter(watched, event);
}

// Only a bar directly under a main window counts, so tab bars deeper inside a pane keep their
// usual look. A null widget gives false.
bool CustomDockingPanePaintManager::IsPaneGroupTabBar(const QWidget* widget) {
  return qobject_cast<const QTabBar*>(widget) && widget->parentWidget() &&
         qobject_cast<const QMainWindow*>(widget->parentWidget());
}

QFont CustomDockingPanePaintManager::CaptionFont() {
  QFont font = QApplication::font();
  font.setBold(true);
  return font;
}

void CustomDockingPanePaintManager::polish(QWidget* widget) {
  // The base style goes first, so that the settings below have the last word.
  QProxyStyle::polish(widget);
  if (IsPaneGroupTabBar(widget)) {
    auto* bar = static_cast<QTabBar*>(widget);
    bar->setExpanding(true);  // equal hints, so the buttons share the width equally
    bar->setDrawBase(false);
    // Makes the bar repaint as the mouse enters and leaves; the hot face depends on it.
    bar->setAttribute(Qt::WA_Hover);
  }
}

QSize CustomDockingPanePaintManager::sizeFromContents(ContentsType type, const QStyleOption* option,
                                                      const QSize& size,
                                                      const QWidget* widget) const {
  if (type == CT_TabBarTab && IsPaneGroupTabBar(widget)) {
    // Every button asks for the widest caption, so that all share the width equally.
    const auto* bar = static_cast<const QTabBar*>(widget);
    int widest = 0;
    for (int i = 0; i < bar->count(); ++i) {
      widest = std::max(widest, bar->fontMetrics().horizontalAdvance(bar->tabText(i)));
    }
    // Room for the icon and 24 pixels of padding: a widest caption of 80 with icons of 16 gives
    // 120 for every tab.
    return {widest + iconSize_ + 24, CustomTabAppearanceSet::kHeaderHeight};
  }
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int CustomDockingPanePaintManager::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                               const QWidget* widget) const {
  // The same size that sizeFromContents reserves room for.
  if (metric == PM_TabBarIconSize && IsPaneGroupTabBar(widget)) return iconSize_;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

void CustomDockingPanePaintManager::drawControl(ControlElement element, const QStyleOption* option,
                                                QPainter* painter, const QWidget* widget) const {
  if (IsPaneGroupTabBar(widget)) {
    if (element == CE_TabBarTabShape) {
      const QRect header = option->rect;
      // Each tab paints its own piece of background and band, and the pieces join into one band
      // across the bar.
      painter->fillRect(header, tabs_.background);
      tabs_.DrawBand(*painter, header);
      const bool selected = option->state & State_Selected;
      const bool hot = option->state & State_MouseOver;
      const QRect button(header.left(), header.top() + CustomTabAppearanceSet::kBandHeight,
                         header.width(), header.height() - CustomTabAppearanceSet::kBandHeight);
      // Inset by one pixel at both sides. DrawButton takes the left one back, so a column of
      // background stays free at the right as a gap to the next tab.
      tabs_.DrawButton(*painter, button.adjusted(1, 0, -1, 0),
                       CustomTabAppearanceSet::ButtonState(selected, hot));
      return;
    }
    if (element == CE_TabBarTabLabel) {
      if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
        // The option is read-only, so a copy carries the changes: the label starts below the band
        // and takes the theme's text colour. The base style then lays out icon and text.
        QStyleOptionTab label(*tab);
        label.rect.setTop(label.rect.top() + CustomTabAppearanceSet::kBandHeight);
        label.palette.setColor(QPalette::WindowText, ThemeColour("ShortcutBar", "NormalText"));
        QProxyStyle::drawControl(element, &label, painter, widget);
        return;
      }
    }
  }
  if (element == CE_Splitter) {
    // Not tied to tab bars: whatever splitter is drawn through this style gets the gradient.
    FillGradient(*painter, option->rect, ThemeColour("DockingPane", "SplitterLight"),
                 ThemeColour("DockingPane", "SplitterDark"), 0.5);
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void CustomDockingPanePaintManager::drawPrimitive(PrimitiveElement element,
                                                  const QStyleOption* option, QPainter* painter,
                                                  const QWidget* widget) const {
  // The pane's frame and the base line under a pane group's tabs: the caption and the band
  // draw those parts.
  if (element == PE_FrameDockWidget ||
      (element == PE_FrameTabBarBase && IsPaneGroupTabBar(widget))) {
    return;
  }
  // The handle between docked panes looks like a splitter, with an outline added.
  if (element == PE_IndicatorDockWidgetResizeHandle) {
    FillGradient(*painter, option->rect, ThemeColour("DockingPane", "SplitterLight"),
                 ThemeColour("DockingPane", "SplitterDark"), 0.5);
    painter->setPen(ThemeColour("DockingPane", "Splitter"));
    painter->drawRect(QRect(option->rect).adjusted(0, 0, -1, -1));
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// The caption is a child of its pane, so the pane outlives it and the bare pointer stays valid. A
// new title needs just a repaint, while changed features can show or hide a button and so lay the
// buttons out again.
PaneCaption::PaneCaption(QDockWidget* pane)
    : QWidget(pane),
      pane_(pane),
      floatButton_(new QToolButton(this)),
      closeButton_(new QToolButton(this)) {
  setFont(CustomDockingPanePaintManager::CaptionFont());
  for (QToolButton* button : {floatButton_, closeButton_}) {
    button->setAutoRaise(true);
    // A click on a button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(10, 10));
  }
  floatButton_->setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton));
  closeButton_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  connect(floatButton_, &QToolButton::clicked, pane_,
          [this] { pane_->setFloating(!pane_->isFloating()); });
  connect(closeButton_, &QToolButton::clicked, pane_, &QDockWidget::close);
  connect(pane_, &QDockWidget::windowTitleChanged, this, [this] { update(); });
  connect(pane_, &QDockWidget::featuresChanged, this, [this] { PlaceButtons(); });
}

QSize PaneCaption::sizeHint() const {
  // At least 22 pixels high: a font height of 16 gives 24, one of 12 would give 20 and is raised
  // to 22.
  return {80, std::max(QFontMetrics(font()).height() + 8, 22)};
}

void PaneCaption::resizeEvent(QResizeEvent*) { PlaceButtons(); }

// Places the buttons from the right edge inwards, close first. A hidden button takes no room, so
// in a pane that cannot be closed the float button moves to the edge.
void PaneCaption::PlaceButtons() {
  const int height = this->height() - 4;
  int right = width() - kButtonInset;
  for (QToolButton* button : {closeButton_, floatButton_}) {
    const bool shown = button == closeButton_
                           ? bool(pane_->features() & QDockWidget::DockWidgetClosable)
                           : bool(pane_->features() & QDockWidget::DockWidgetFloatable);
    button->setVisible(shown);
    if (!shown) continue;
    right -= kButtonWidth;
    button->setGeometry(right, 2, kButtonWidth, height);
  }
  update();
}

void PaneCaption::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeColour("Window", "WindowFrame"));
  // Leaves one pixel of the frame colour at the top, left and right, none at the bottom.
  const QRect band = rect().adjusted(1, 1, -1, 0);
  FillGradient(painter, band, ThemeColour("DockingPane", "NormalCaptionLight"),
               ThemeColour("DockingPane", "NormalCaptionDark"), 0.25);
  int textRight = width() - kButtonInset;
  // The title ends at the leftmost visible button, or at the inset if neither shows.
  for (QToolButton* button : {closeButton_, floatButton_}) {
    if (button->isVisible()) textRight = std::min(textRight, button->x());
  }
  // Starts 6 pixels into the band and ends 2 before the button: with textRight at 150 it starts at
  // 7 and is 141 wide, so it stops at 148. A longer title is cut with an ellipsis.
  const QRect text(band.left() + 6, band.top(), textRight - band.left() - 8, band.height());
  painter.setPen(ThemeColour("DockingPane", "NormalCaptionText"));
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(pane_->windowTitle(), Qt::ElideRight, text.width()));
}

}  // namespace QN

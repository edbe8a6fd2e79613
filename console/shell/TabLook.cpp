/*
 * Measures and paints the tabs of a QTabBar, for the window strip and for property pages. In the
 * strip, ButtonOf gathers a tab's state into a TabButton, the appearance set paints the picture
 * behind it, and the paint manager then adds icon, close button and caption. Measuring runs
 * through the same function as drawing, so width and contents follow the same rules. Each strip
 * tab carries its TabbedWindow as a raw pointer in the tab data, which SetWindowOf writes and
 * WindowOf reads. Property pages need no window and use the plain picture throughout.
 */
#include "console/shell/TabLook.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVariant>

#include "console/shell/TabImage.h"
#include "console/shell/TabbedWindow.h"
#include "console/shell/ThemeColours.h"

namespace QN {

namespace TabGeometry {

bool ShowsIcon(const QRect& tab, bool hasIcon) { return hasIcon && tab.width() > kIconMinWidth; }

QRect IconRect(const QRect& tab) {
  return {tab.left() + kIconLeft, tab.top() + (tab.height() - kIconSize) / 2, kIconSize, kIconSize};
}

// Works from left plus width because QRect::right() is one pixel less. A tab at 0,0 of 100 by 25
// gets a button at 80,5 of 15 by 15; a very low tab gets height 0, never a negative one.
QRect CloseButtonRect(const QRect& tab) {
  const int right = tab.left() + tab.width();
  return {right - 20, tab.top() + 5, 15, std::max(tab.height() - 10, 0)};
}

// The selected tab's right inset of 20 ends the text where the close button begins. A tab 100 wide
// at 0 without an icon has text from 20 to 80 when selected and to 90 otherwise. Widths stop at 0
// in narrow tabs.
QRect TextRect(const QRect& tab, bool iconShown, bool selected) {
  const int left = tab.left() + (iconShown ? kIconSize + 20 : 20);
  const int right = tab.left() + tab.width() - (selected ? 20 : 10);
  return {left, tab.top() + 5, std::max(right - left, 0), std::max(tab.height() - 10, 0)};
}

// The icon allowance has to match the left inset in TextRect, or captions would be cut short in
// tabs of their full width.
int MeasureWidth(int captionWidth, bool hasIcon) {
  return (hasIcon ? kIconSize + 20 : kPaddingLeft) + captionWidth + kPaddingRight;
}

int PictureState(bool blinkPhase, bool selected) {
  // Blinking outranks selection, so a selected tab shows the attention picture as well during its
  // blink phase.
  return blinkPhase ? TabImage::kStateAttention
         : selected ? TabImage::kStateSelected
                    : TabImage::kStateNormal;
}

}  // namespace TabGeometry

void TabbedViewAppearanceSet::DrawSingleButton(QPainter& painter, const TabButton& item) const {
  QRect rect = item.rect;
  // Only the picture ends one pixel higher; the text below gets the full rectangle, so the caption
  // keeps its height when the selection changes.
  if (!item.selected) rect.setBottom(rect.bottom() - 1);
  // The window paints its own picture first; the plain one stands in when there is no window or
  // DrawTab returns false.
  if (!item.window || !item.window->DrawTab(painter, rect)) {
    const bool blink = item.window && item.window->GetBlinkPhase();
    DrawPlainButton(painter, rect, TabGeometry::PictureState(blink, item.selected));
  }
  manager_.DrawSingleButtonIconAndText(painter, item, item.rect, true);
}

void TabbedViewAppearanceSet::DrawPlainButton(QPainter& painter, const QRect& rect, int state) {
  // Built on the first call and shared by later ones, since painting it pixel by pixel for each
  // tab would be wasteful.
  static const TabImage plain = TabImage::Plain();
  plain.DrawState(painter, rect, state);
}

TabbedViewPaintManager::TabbedViewPaintManager()
    : appearance_(*this), normalFont_(QApplication::font()), boldFont_(normalFont_) {
  boldFont_.setBold(true);
}

// Returns the width the tab wants, whether it draws or not. With `draw` false the painter is not
// touched, which lets TabSizeHint pass one without a device.
int TabbedViewPaintManager::DrawSingleButtonIconAndText(QPainter& painter, const TabButton& item,
                                                        const QRect& rect, bool draw) const {
  const QImage icon = item.window ? item.window->GetIcon() : QImage();
  // Measured in bold so that a tab keeps its width when it becomes selected.
  const int width =
      TabGeometry::MeasureWidth(QFontMetrics(boldFont_).horizontalAdvance(item.caption),
                                !icon.isNull());
  if (!draw || !item.window) return width;

  painter.save();
  const bool iconShown = TabGeometry::ShowsIcon(rect, !icon.isNull());
  if (iconShown) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(TabGeometry::IconRect(rect), icon);
  }
  if (!item.closeRect.isEmpty()) DrawCloseButton(painter, item);
  const QFont& font = item.selected ? boldFont_ : normalFont_;
  painter.setFont(font);
  painter.setPen(item.window->IsHighlighted() ? ThemeColour("TabManager", "AttentionText")
                                              : ThemeColour("TabManager", "NormalText"));
  // A tab under the mouse shows its close button too, and keeps the caption clear of it.
  const QRect textRect =
      TabGeometry::TextRect(rect, iconShown, item.selected || !item.closeRect.isEmpty());
  // Shortened with the font that is really drawn, because bold and normal captions run out of room
  // at different lengths.
  const QString text =
      QFontMetrics(font).elidedText(item.caption, Qt::ElideRight, textRect.width());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  painter.restore();
  return width;
}

void TabbedViewPaintManager::DrawCloseButton(QPainter& painter, const TabButton& item) const {
  const QRect box = item.closeRect;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (item.closeHot || item.closePressed) {
    QColor face = ThemeColour("TabManager", "CloseHot");
    // Hovering shows the face translucent, pressing shows it solid.
    face.setAlpha(item.closePressed ? 255 : 170);
    painter.setPen(ThemeColour("TabManager", "Border"));
    painter.setBrush(face);
    // The half-pixel inset puts the outline on pixel centres, which keeps it crisp under
    // antialiasing.
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  }
  // A 15 by 15 box gives 13 - 6 = 7, a cross reaching 3.5 pixels each way from the centre. A box 6
  // pixels high or less gets no cross.
  const int side = std::min({box.width(), box.height(), 13}) - 6;
  if (side > 0) {
    // Taken as QRectF because QRect::center() rounds to whole pixels and would set the cross off
    // centre.
    const QPointF centre = QRectF(box).center();
    const double half = side / 2.0;
    QPen pen(ThemeColour("TabManager", "CloseGlyph"), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    painter.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
  }
  painter.restore();
}

QSize TabbedViewPaintManager::TabSizeHint(const QTabBar& bar, int index) const {
  QPainter measuring;  // no device: measuring draws nothing
  TabButton item;      // no rectangle: asking the bar for one would lay it out again
  item.caption = bar.tabText(index);
  item.window = WindowOf(bar, index);
  // The 10 extra pixels are the 5 above and 5 below that TextRect leaves around the caption.
  return {DrawSingleButtonIconAndText(measuring, item, {}, false),
          std::max(TabGeometry::kTabHeight, QFontMetrics(boldFont_).height() + 10)};
}

void TabbedViewPaintManager::DrawTab(QPainter& painter, const QTabBar& bar, int index) const {
  appearance_.DrawSingleButton(painter, ButtonOf(bar, index));
}

QRect TabbedViewPaintManager::CloseButtonRect(const QTabBar& bar, int index) const {
  return TabGeometry::CloseButtonRect(bar.tabRect(index));
}

void TabbedViewPaintManager::DrawBackground(QPainter& painter, const QTabBar& bar) const {
  const QRect all = bar.rect();
  painter.fillRect(all, ThemeColour("TabManager", "Face"));
  painter.setPen(ThemeColour("TabManager", "Border"));
  painter.drawLine(all.bottomLeft(), all.bottomRight());
}

TabbedWindow* TabbedViewPaintManager::WindowOf(const QTabBar& bar, int index) {
  // Must read the same void* type that SetWindowOf stores; a tab without data yields null, which
  // the drawing code accepts. The tab does not own the window, so the entry must be gone or reset
  // before the window is destroyed.
  return static_cast<TabbedWindow*>(bar.tabData(index).value<void*>());
}

void TabbedViewPaintManager::SetWindowOf(QTabBar& bar, int index, TabbedWindow* window) {
  bar.setTabData(index, QVariant::fromValue<void*>(window));
}

TabButton TabbedViewPaintManager::ButtonOf(const QTabBar& bar, int index) const {
  TabButton item;
  item.rect = bar.tabRect(index);
  item.caption = bar.tabText(index);
  item.selected = bar.currentIndex() == index;
  item.window = WindowOf(bar, index);
  // Other kinds of tab bar have no close button state to ask for, so those fields keep their
  // defaults.
  if (const auto* header = qobject_cast<const DockingTabBar*>(&bar)) {
    item.closeRect = header->CloseButtonRect(index);
    item.closeHot = header->HotCloseButton() == index;
    item.closePressed = header->PressedCloseButton() == index;
  }
  return item;
}

namespace {
constexpr int kPageIconSize = 16;
constexpr int kPageIconGap = 4;
}  // namespace

QSize PropertyPageTabPaintManager::TabSizeHint(const QTabBar& bar, int index) const {
  // An icon adds 16 + 4 = 20 pixels; without one the caption starts right at the margin.
  const int icon = bar.tabIcon(index).isNull() ? 0 : kPageIconSize + kPageIconGap;
  const QFontMetrics metrics(bar.font());
  return {margins_.left() + icon + metrics.horizontalAdvance(bar.tabText(index)) + margins_.right(),
          std::max(24, metrics.height() + 10)};
}

void PropertyPageTabPaintManager::DrawTab(QPainter& painter, const QTabBar& bar, int index) const {
  const bool selected = bar.currentIndex() == index;
  QRect rect = bar.tabRect(index);
  if (!selected) rect.setTop(rect.top() + 2);  // the selected page stands out
  TabbedViewAppearanceSet::DrawPlainButton(
      painter, rect, selected ? TabImage::kStateSelected : TabImage::kStateNormal);
  // Taken from the lowered rectangle, so an unselected page's caption sits one pixel lower than a
  // selected one's.
  QRect content = rect.marginsRemoved(margins_);
  painter.save();
  if (const QIcon icon = bar.tabIcon(index); !icon.isNull()) {
    const QRect iconRect(content.left(), content.top() + (content.height() - kPageIconSize) / 2,
                         kPageIconSize, kPageIconSize);
    icon.paint(&painter, iconRect);
    // QRect::right() is the last pixel inside, hence the 1: an icon at 10 covers 10 to 25 and the
    // text starts at 30.
    content.setLeft(iconRect.right() + 1 + kPageIconGap);
  }
  painter.setPen(ThemeColour("TabManager", "NormalText"));
  painter.drawText(
      content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
      bar.fontMetrics().elidedText(bar.tabText(index), Qt::ElideRight, content.width()));
  painter.restore();
}

void PropertyPageTabPaintManager::DrawBackground(QPainter& painter, const QTabBar& bar) const {
  painter.fillRect(bar.rect(), ThemeColour("Window", "ButtonFace"));
  painter.setPen(ThemeColour("TabManager", "Border"));
  painter.drawLine(bar.rect().bottomLeft(), bar.rect().bottomRight());
}

}  // namespace QN

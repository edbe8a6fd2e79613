/*
 * Turns sizes in dialog units into pixels for a font and places a dialog's controls by their
 * numeric id. DialogUnits keeps the two base sizes measured from a font, while Dialog measures its
 * current font on each dialog-unit call, so items placed earlier don't follow a font change until
 * they are placed again. Both ways of placing an item end in PlaceWidget, which adjusts combo
 * boxes and labels and ignores a null item.
 */
#include "common/ui/Dialog.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <cmath>

#include "shared/LangManager.h"

namespace Telvar {

namespace {

int Scale(int units, int base, int divisor) {
  return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
}

}  // namespace

DialogUnits DialogUnits::Of(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogUnits units;
  // Dividing by 26 gives twice the average width, so adding 1 before halving rounds it: a total of
  // 390 gives 15, then 8.
  units.baseX = std::max(1, (letters / 26 + 1) / 2);
  units.baseY = std::max(1, metrics.height());
  return units;
}

int DialogUnits::X(int units) const { return Scale(units, baseX, 4); }

int DialogUnits::Y(int units) const { return Scale(units, baseY, 8); }

QRect DialogUnits::Map(int x, int y, int width, int height) const {
  const int left = X(x), top = Y(y);
  // QRect's second corner is inclusive, hence the - 1: with baseX 7, units 0 to 5 cover pixels 0
  // to 8 and a neighbour at unit 5 starts at pixel 9.
  return QRect(QPoint(left, top), QPoint(X(x + width) - 1, Y(y + height) - 1));
}

Dialog::Dialog(QWidget* parent) : QDialog(parent) {}

void Dialog::PlaceWidget(QWidget* item, const QRect& rect) {
  if (!item) return;
  QRect placed = rect;
  if (qobject_cast<QComboBox*>(item)) {
    placed.setHeight(item->sizeHint().height());
  } else if (auto* label = qobject_cast<QLabel*>(item)) {
    if (label->textFormat() != Qt::RichText && placed.height() >= label->fontMetrics().height() * 2) {
      label->setWordWrap(true);
      label->setAlignment((label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    }
  }
  item->setGeometry(placed);
}

void Dialog::PlaceItem(int id, int x, int y, int width, int height) {
  PlaceWidget(Item(id), QRect(x, y, width, height));
}

bool Dialog::SetItemText(int id, const std::wstring& text) {
  return Platform::SetWidgetText(Item(id), Platform::ToQString(text));
}

bool Dialog::SetItemTextById(int id, const std::wstring& textId) {
  return SetItemText(id, LangString(textId));
}

QRect Dialog::MapDialogRect(int x, int y, int width, int height) const {
  return Units().Map(x, y, width, height);
}

void Dialog::PlaceItemDlu(int id, int x, int y, int width, int height) {
  PlaceWidget(Item(id), MapDialogRect(x, y, width, height));
}

}  // namespace Telvar

#include "common/ui/Dialog.h"

#include <QFontMetrics>

#include "shared/LangManager.h"

namespace Telvar {

Dialog::Dialog(QWidget* parent) : QDialog(parent) {}

void Dialog::PlaceItem(int id, int x, int y, int width, int height) {
  if (QWidget* w = Item(id)) w->setGeometry(x, y, width, height);
}

bool Dialog::SetItemText(int id, const std::wstring& text) {
  return Platform::SetWidgetText(Item(id), Platform::ToQString(text));
}

bool Dialog::SetItemTextById(int id, const std::wstring& textId) {
  return SetItemText(id, LangString(textId));
}

QRect Dialog::MapDialogRect(int x, int y, int width, int height) const {
  const QFontMetrics metrics(font());
  const int baseX = std::max(1, metrics.averageCharWidth());
  const int baseY = std::max(1, metrics.height());
  return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
}

void Dialog::PlaceItemDlu(int id, int x, int y, int width, int height) {
  if (QWidget* w = Item(id)) w->setGeometry(MapDialogRect(x, y, width, height));
}

}  // namespace Telvar

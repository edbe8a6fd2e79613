#include "common/ui/Dialog.h"

namespace Telvar {

Dialog::Dialog(QWidget* parent) : QDialog(parent) {}

void Dialog::PlaceItem(int id, int x, int y, int width, int height) {
  if (QWidget* w = Item(id)) w->setGeometry(x, y, width, height);
}

bool Dialog::SetItemText(int id, const std::wstring& text) {
  return Platform::SetWidgetText(Item(id), Platform::ToQString(text));
}

}  // namespace Telvar

// The base of the console's dialogs: controls carry the numeric ids the dialogs are described
// with, so code and tests find them as "item 1053" and texts can be set by id.
#pragma once

#include <QDialog>
#include <QFont>
#include <QWidget>

#include "platform/core/Ui.h"
#include "platform/qt/QtUiServices.h"

namespace Telvar {

// Dialog units of a font, as dialog templates are laid out: horizontally a quarter of the average
// width of "A-Z a-z", vertically an eighth of the font's height. Every fixed size of a window is
// given in these units (or in font metrics), so a window grows with its font.
struct DialogUnits {
  int baseX = 1;  // pixels per 4 horizontal units
  int baseY = 1;  // pixels per 8 vertical units

  static DialogUnits Of(const QFont& font);
  int X(int units) const;
  int Y(int units) const;
  // Maps by the corners, so that adjacent rectangles stay adjacent after rounding.
  QRect Map(int x, int y, int width, int height) const;
};

class Dialog : public QDialog {
  Q_OBJECT

 public:
  explicit Dialog(QWidget* parent = nullptr);

  // Creates a control of type T as a child of `parent` (the dialog by default) with the id.
  template <typename T, typename... Args>
  T* AddItem(int id, Args&&... args) {
    auto* item = new T(std::forward<Args>(args)..., this);
    Platform::SetControlId(item, id);
    return item;
  }
  QWidget* Item(int id) const { return Platform::FindDialogItem(const_cast<Dialog*>(this), id); }
  template <typename T>
  T* ItemAs(int id) const {
    return qobject_cast<T*>(Item(id));
  }
  // Places an item at (x, y) with the size given, in client coordinates. A combo box keeps the
  // height of its size hint (a template's height includes the drop-down list); a label taller
  // than one line wraps its words and starts at the top.
  void PlaceItem(int id, int x, int y, int width, int height);
  static void PlaceWidget(QWidget* item, const QRect& rect);
  bool SetItemText(int id, const std::wstring& text);
  // Sets the item's text to the language pack's text for `textId`.
  bool SetItemTextById(int id, const std::wstring& textId);
  // Dialog units of the dialog's font to pixels.
  DialogUnits Units() const { return DialogUnits::Of(font()); }
  QRect MapDialogRect(int x, int y, int width, int height) const;
  void PlaceItemDlu(int id, int x, int y, int width, int height);
  Platform::WindowId Id() const { return Platform::WindowIdOf(this); }
};

}  // namespace Telvar

// The base of the console's dialogs: controls carry the numeric ids the dialogs are described
// with, so code and tests find them as "item 1053" and texts can be set by id.
#pragma once

#include <QDialog>
#include <QWidget>

#include "platform/core/Ui.h"
#include "platform/qt/QtUiServices.h"

namespace Telvar {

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
  // Places an item at (x, y) with the size given, in client coordinates.
  void PlaceItem(int id, int x, int y, int width, int height);
  bool SetItemText(int id, const std::wstring& text);
  // Sets the item's text to the language pack's text for `textId`.
  bool SetItemTextById(int id, const std::wstring& textId);
  // Dialog units (a quarter of the average character width, an eighth of the character height
  // of the dialog's font) to pixels, as dialog templates are laid out.
  QRect MapDialogRect(int x, int y, int width, int height) const;
  void PlaceItemDlu(int id, int x, int y, int width, int height);
  Platform::WindowId Id() const { return Platform::WindowIdOf(this); }
};

}  // namespace Telvar

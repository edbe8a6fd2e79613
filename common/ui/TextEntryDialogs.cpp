/*
 * Builds two small dialogs that ask for text, laid out in dialog units, with shared OK and Cancel
 * buttons. Each constructor creates its items before it sets texts and places them. OK leads to
 * accept(), which copies the editor's content into text_, and GetText hands out that copy after
 * the dialog has ended.
 */
#include "common/ui/TextEntryDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QSizeGrip>

namespace {

// The ids 1 and 2 must match kOk and kCancel of both dialog classes, which place the buttons by
// those constants.
void AddOkCancel(Telvar::Dialog& dialog) {
  auto* ok = dialog.AddItem<QPushButton>(1);
  auto* cancel = dialog.AddItem<QPushButton>(2);
  ok->setDefault(true);
  dialog.SetItemTextById(1, L"IDS_OK");
  dialog.SetItemTextById(2, L"IDS_CANCEL");
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

}  // namespace

CLineTextEntry::CLineTextEntry(std::wstring title, std::wstring prompt, QWidget* parent)
    : Telvar::Dialog(parent) {
  setWindowTitle(Platform::ToQString(title));
  AddItem<QLabel>(kPrompt);
  AddItem<QLineEdit>(kEdit);
  AddOkCancel(*this);
  SetItemText(kPrompt, prompt);
  resize(MapDialogRect(0, 0, 220, 70).size());
  PlaceItemDlu(kPrompt, 7, 7, 206, 10);
  PlaceItemDlu(kEdit, 7, 20, 206, 14);
  PlaceItemDlu(kOk, 111, 50, 50, 14);
  PlaceItemDlu(kCancel, 163, 50, 50, 14);
}

// The text is taken before the base class ends the dialog; Cancel never comes here, so text_ then
// keeps its former value.
void CLineTextEntry::accept() {
  text_ = Platform::FromQString(ItemAs<QLineEdit>(kEdit)->text());
  Telvar::Dialog::accept();
}

CMultiLineTextEntry::CMultiLineTextEntry(std::wstring caption, std::wstring label,
                                         QWidget* parent)
    : CResizableDialog(parent) {
  setWindowTitle(Platform::ToQString(caption));
  AddItem<QLabel>(kLabel);
  AddItem<QPlainTextEdit>(kEdit);
  AddOkCancel(*this);
  SetItemText(kLabel, label);
  PlaceItemDlu(kLabel, 7, 7, 206, 21);
  PlaceItemDlu(kEdit, 7, 30, 206, 77);
  PlaceItemDlu(kOk, 111, 112, 50, 14);
  PlaceItemDlu(kCancel, 163, 112, 50, 14);
  // The size grip takes the corner below the buttons, never a part of Cancel.
  const int grip = QSizeGrip(this).sizeHint().height();
  // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the grip's height
  // is added.
  resize(MapDialogRect(0, 0, 220, 0).width(), Item(kCancel)->geometry().bottom() + 1 + grip);
  InitResizing(true, true);
}

const Telvar::LayoutEntry* CMultiLineTextEntry::GetLayoutTable() const {
  // The label has no entry; the editor takes up the growth in both directions and the buttons move
  // along with the corner.
  static const Telvar::LayoutEntry table[] = {
      {kEdit, Telvar::kLayoutSizeX | Telvar::kLayoutSizeY},
      {kOk, Telvar::kLayoutMoveX | Telvar::kLayoutMoveY},
      {kCancel, Telvar::kLayoutMoveX | Telvar::kLayoutMoveY},
      Telvar::kLayoutEnd};
  return table;
}

void CMultiLineTextEntry::accept() {
  text_ = Platform::FromQString(ItemAs<QPlainTextEdit>(kEdit)->toPlainText());
  CResizableDialog::accept();
}

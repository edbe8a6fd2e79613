/*
 * Lays out one check box for each entry of kBoxes in two groups and copies their states to the
 * caller's flags on OK. The constructor reads the flags and accept writes them, both through the
 * table, so a new entry there is enough to load and save another flag.
 */
#include "console/shell/PropPageDisplayColumns.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "shared/LangManager.h"

namespace QN {

PropPageDisplayColumns::PropPageDisplayColumns(Flags* flags, QWidget* parent)
    : Dialog(parent), flags_(flags) {
  setWindowTitle(Platform::ToQString(LangString(L"IDS_DISPLAY_COLUMNSDLG_CAP")));
  AddItem<QGroupBox>(kFields);
  AddItem<QGroupBox>(kIndicators);
  for (const Box& box : kBoxes) AddItem<QCheckBox>(box.control);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);

  setFixedSize(MapDialogRect(0, 0, 306, 194).size());
  PlaceItemDlu(kFields, 7, 7, 140, 159);
  PlaceItemDlu(kIndicators, 152, 7, 140, 159);
  int row = 0;
  for (const Box& box : kBoxes) {
    const bool left = row < kLeftCount;
    // Rows 0 to 11 go left and the rest start again at the top right: row 11 lands at x 12, y 149,
    // and row 12 at x 157, y 17.
    const int line = left ? row : row - kLeftCount;
    PlaceItemDlu(box.control, left ? 12 : 157, 17 + 12 * line, 128, 12);
    ++row;
  }
  PlaceItemDlu(kOk, 195, 173, 50, 14);
  PlaceItemDlu(kCancel, 249, 173, 50, 14);

  SetItemTextById(kFields, L"IDS_DISPLAY_FIELDS");
  SetItemTextById(kIndicators, L"IDS_DISPLAY_INDICATORS");
  for (const Box& box : kBoxes) {
    SetItemTextById(box.control, box.textId);
    // Without a flag array the boxes start unchecked, and accept then only closes the dialog.
    ItemAs<QCheckBox>(box.control)->setChecked(flags_ && (*flags_)[box.flag] != 0);
  }
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  connect(ok, &QPushButton::clicked, this, &PropPageDisplayColumns::accept);
  connect(cancel, &QPushButton::clicked, this, &PropPageDisplayColumns::reject);
}

void PropPageDisplayColumns::accept() {
  if (flags_)
    for (const Box& box : kBoxes)
      (*flags_)[box.flag] = ItemAs<QCheckBox>(box.control)->isChecked() ? 1 : 0;
  done(kOk);
}

}  // namespace QN

/*
 * Edits one phone number and its type in a modal dialog. EditNumber fills the controls through
 * Prepare, runs the dialog and copies the result back after OK. In between, number_ holds the
 * state: a change of the type box goes there at once, while the typed text is read in accept.
 */
#include "console/voip/contacts/VoIPAddressDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "console/voip/contacts/AddressTypes.h"
#include "shared/LangManager.h"

namespace QN {

// A mode other than kEdit counts as kAdd, so a mode of 7 gives the caption for adding.
VoIPAddressDlg::VoIPAddressDlg(int mode, QWidget* parent)
    : Telvar::Dialog(parent), mode_(mode == kEdit ? kEdit : kAdd) {
  AddItem<QLabel>(kNumberLabel)->setBuddy(AddItem<QLineEdit>(kNumber));
  auto* type = AddItem<QComboBox>(kType);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);

  resize(MapDialogRect(0, 0, 196, 66).size());
  PlaceItemDlu(kNumberLabel, 7, 9, 44, 8);
  PlaceItemDlu(kNumber, 54, 7, 135, 14);
  PlaceItemDlu(kType, 54, 25, 135, 80);
  PlaceItemDlu(kOk, 85, 45, 50, 14);
  PlaceItemDlu(kCancel, 139, 45, 50, 14);

  // The type follows the box at once: entries and type values coincide.
  connect(type, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The box reports -1 when it has no current entry; the type then stays as it was.
    if (index >= 0) number_.type = index;
  });
  connect(ok, &QPushButton::clicked, this, &VoIPAddressDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool VoIPAddressDlg::EditNumber(VoIPContactNumber* number) {
  if (!number) return false;
  Prepare(*number);
  if (exec() != QDialog::Accepted) return false;
  *number = number_;
  return true;
}

void VoIPAddressDlg::Prepare(const VoIPContactNumber& number) {
  number_ = number;
  setWindowTitle(Platform::ToQString(LangString(
      mode_ == kEdit ? L"IDS_VOIP_ADDRESSDLG_CAPTION_EDIT" : L"IDS_VOIP_ADDRESSDLG_CAPTION_ADD")));
  SetItemTextById(kNumberLabel, L"IDS_VOIP_ADDRESSDLG_LABEL1");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");

  auto* type = ItemAs<QComboBox>(kType);
  const int wanted = number.type;
  {
    // Refilling moves the current index, and with signals on, the handler from the constructor
    // would overwrite number_.type on the way.
    const QSignalBlocker quiet(type);
    type->clear();
    type->setIconSize(QSize(16, 16));
    for (int value = 0; value < kVoIPAddressTypeCount; ++value)
      type->addItem(AddressTypeIcon(value), Platform::ToQString(GetAddressTypeText(value)), value);
    type->setCurrentIndex(wanted >= 0 && wanted < kVoIPAddressTypeCount ? wanted : 0);
  }
  // A type outside the list, such as -1, has become entry 0. The blocked signal did not store
  // that, so it is copied here.
  number_.type = type->currentIndex();
  SetItemText(kNumber, number_.number);
  Item(kNumber)->setFocus();
}

void VoIPAddressDlg::accept() {
  number_.number = Platform::FromQString(ItemAs<QLineEdit>(kNumber)->text());
  Telvar::Dialog::accept();
}

}  // namespace QN

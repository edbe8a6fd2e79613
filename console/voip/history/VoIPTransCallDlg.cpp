/*
 * Prompt runs this one-field dialog on the stack and blocks until it closes. The accept override
 * copies the field into target_ before the base class ends the dialog, so the text Prompt hands
 * out is the one the button confirmed.
 */
#include "console/voip/history/VoIPTransCallDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shared/LangManager.h"

namespace QN {

VoIPTransCallDlg::VoIPTransCallDlg(QWidget* owner) : Telvar::Dialog(owner) {
  auto* label = AddItem<QLabel>(kLabel);
  auto* target = AddItem<QLineEdit>(kTarget);
  auto* transfer = AddItem<QPushButton>(kTransfer);
  label->setBuddy(target);
  // Being the default button, it also answers Enter pressed in the field.
  transfer->setDefault(true);
  setWindowTitle(Platform::ToQString(LangString(L"IDS_VOIP_TRANSFERCALLDLG_CAPTION")));
  SetItemTextById(kLabel, L"IDS_VOIP_TRANSFERCALLDLG_LABEL1");
  SetItemTextById(kTransfer, L"IDS_VOIP_TRANSFERCALLDLG_TRANSFER");

  resize(MapDialogRect(0, 0, 214, 62).size());
  PlaceItemDlu(kLabel, 7, 7, 200, 8);
  PlaceItemDlu(kTarget, 7, 19, 200, 14);
  PlaceItemDlu(kTransfer, 157, 41, 50, 14);
  connect(transfer, &QPushButton::clicked, this, &VoIPTransCallDlg::accept);
  target->setFocus();
}

bool VoIPTransCallDlg::Prompt(std::wstring& target, QWidget* owner) {
  VoIPTransCallDlg dialog(owner);
  // On this path `target` keeps whatever the caller had in it.
  if (dialog.exec() != QDialog::Accepted) return false;
  target = dialog.Target();
  return true;
}

void VoIPTransCallDlg::accept() {
  target_ = Platform::FromQString(ItemAs<QLineEdit>(kTarget)->text());
  Telvar::Dialog::accept();
}

}  // namespace QN

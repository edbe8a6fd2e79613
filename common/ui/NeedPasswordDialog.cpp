/*
 * Asks for a password in a modal dialog and hands the answer back through reference parameters.
 * AskForPassword calls the setters before exec, because Prepare copies their values into the
 * controls and exec runs it only if it has not run yet. On OK, accept copies the controls back
 * into the fields that the getters return. On cancel the caller's password and flag stay as they
 * were.
 */
#include "common/ui/NeedPasswordDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shared/LangManager.h"

namespace QN {

NeedPasswordDialog::NeedPasswordDialog(QWidget* parent) : Telvar::Dialog(parent) {
  setWindowIcon(QApplication::windowIcon());
  auto* label = AddItem<QLabel>(kLabel);
  label->setWordWrap(true);
  auto* edit = AddItem<QLineEdit>(kPassword);
  edit->setEchoMode(QLineEdit::Password);
  AddItem<QCheckBox>(kRemember);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);
  // Starts disabled to match the empty field; the connection below then follows the text, so an
  // empty password cannot be confirmed.
  ok->setEnabled(false);
  connect(edit, &QLineEdit::textChanged, ok, [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(MapDialogRect(0, 0, 230, 86).size());
  PlaceItemDlu(kLabel, 7, 7, 216, 20);
  PlaceItemDlu(kPassword, 7, 30, 216, 14);
  PlaceItemDlu(kRemember, 7, 50, 216, 10);
  PlaceItemDlu(kOk, 119, 66, 50, 14);
  PlaceItemDlu(kCancel, 173, 66, 50, 14);
}

void NeedPasswordDialog::Prepare() {
  prepared_ = true;
  setWindowTitle(Platform::ToQString(LangString(L"IDS_NPD_TITLE")));
  SetItemText(kLabel, LangFormat(L"IDS_NPD_LABEL1_FMT", user_, account_));
  SetItemTextById(kRemember, L"IDS_NPD_REMEMBERPASS");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  ItemAs<QCheckBox>(kRemember)->setChecked(remember_);
}

int NeedPasswordDialog::exec() {
  if (!prepared_) Prepare();
  return Telvar::Dialog::exec();
}

void NeedPasswordDialog::accept() {
  // The getters read these fields, not the controls, so they must be filled before the dialog ends
  // as accepted.
  password_ = Platform::FromQString(ItemAs<QLineEdit>(kPassword)->text());
  remember_ = ItemAs<QCheckBox>(kRemember)->isChecked();
  Telvar::Dialog::accept();
}

bool NeedPasswordPrompt::AskForPassword(const std::wstring& userName,
                                        const std::wstring& accountName, std::wstring& password,
                                        bool& remember) {
  // If the owner is already destroyed, this pointer is null and the dialog opens without a parent.
  NeedPasswordDialog dialog(owner_.data());
  dialog.SetUserName(userName);
  dialog.SetAccountName(accountName);
  dialog.SetRemember(remember);
  if (dialog.exec() != QDialog::Accepted) return false;
  password = dialog.GetPassword();
  remember = dialog.GetRemember();
  return true;
}

}  // namespace QN

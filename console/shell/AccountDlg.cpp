/*
 * Works on the dialog's own copy of an account, account_: Prepare copies it into the controls and
 * accept writes the controls back once ValidateFields has passed, so a cancelled dialog leaves the
 * copy as it was. The account and the known addresses must be set before Run, because Prepare
 * reads both. The constructor only builds and places the controls; their texts and values come
 * with Prepare. ApplyEnablingRules derives from three check boxes which other controls are usable.
 */
#include "console/shell/AccountDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cwctype>

#include "common/ui/MsgBox.h"
#include "console/connection/UserAgent.h"
#include "console/shell/BaseUrl.h"
#include "console/shell/TabColorPicker.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// Narrows the half-open range [first, last) from both ends: "  ab " has size 5, first stops at 2
// and last at 4, giving "ab". For blank text first runs up to last and the result is empty, which
// ValidateFields reports as a missing value.
std::wstring Trimmed(const std::wstring& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::iswspace(static_cast<wint_t>(text[first]))) ++first;
  while (last > first && std::iswspace(static_cast<wint_t>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

}  // namespace

AccountDlg::AccountDlg(QWidget* parent) : Telvar::Dialog(parent) {
  setWindowIcon(QApplication::windowIcon());
  AddItem<QGroupBox>(kDetailsGroup);
  AddItem<QLabel>(kNameLabel);
  AddItem<QLineEdit>(kName)->setMaxLength(255);
  AddItem<QLabel>(kUrlLabel);
  auto* url = AddItem<QComboBox>(kUrl);
  url->setEditable(true);
  // Pressing Enter in the edit field must not add the typed address to the list, which holds only
  // the known addresses.
  url->setInsertPolicy(QComboBox::NoInsert);
  AddItem<QLabel>(kUrlExample)->setEnabled(false);
  AddItem<QCheckBox>(kAutoLogin);
  AddItem<QCheckBox>(kOverrideStatus);
  AddItem<QComboBox>(kStatusList);
  AddItem<QGroupBox>(kCredentialsGroup);
  AddItem<QLabel>(kUserLabel);
  AddItem<QLineEdit>(kUser);
  AddItem<QLabel>(kPasswordLabel);
  AddItem<QLineEdit>(kPassword)->setEchoMode(QLineEdit::Password);
  AddItem<QLabel>(kPassword2Label);
  AddItem<QLineEdit>(kPassword2)->setEchoMode(QLineEdit::Password);
  AddItem<QCheckBox>(kRememberPassword);
  AddItem<QGroupBox>(kTabColourGroup);
  AddItem<QWidget>(kHueSlider);
  AddItem<QWidget>(kHuePreview);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);

  resize(MapDialogRect(0, 0, 262, 262).size());
  PlaceItemDlu(kDetailsGroup, 7, 7, 248, 100);
  PlaceItemDlu(kNameLabel, 14, 22, 72, 8);
  PlaceItemDlu(kName, 90, 20, 158, 14);
  PlaceItemDlu(kUrlLabel, 14, 40, 72, 8);
  PlaceItemDlu(kUrl, 90, 38, 158, 80);
  PlaceItemDlu(kUrlExample, 90, 54, 158, 8);
  PlaceItemDlu(kAutoLogin, 14, 70, 234, 10);
  PlaceItemDlu(kOverrideStatus, 24, 88, 120, 10);
  PlaceItemDlu(kStatusList, 148, 86, 100, 80);
  PlaceItemDlu(kCredentialsGroup, 7, 112, 248, 84);
  PlaceItemDlu(kUserLabel, 14, 127, 72, 8);
  PlaceItemDlu(kUser, 90, 125, 158, 14);
  PlaceItemDlu(kPasswordLabel, 14, 145, 72, 8);
  PlaceItemDlu(kPassword, 90, 143, 158, 14);
  PlaceItemDlu(kPassword2Label, 14, 163, 72, 8);
  PlaceItemDlu(kPassword2, 90, 161, 158, 14);
  PlaceItemDlu(kRememberPassword, 14, 180, 234, 10);
  PlaceItemDlu(kTabColourGroup, 7, 201, 248, 36);
  PlaceItemDlu(kHueSlider, 14, 214, 160, 16);
  PlaceItemDlu(kHuePreview, 182, 212, 66, 20);
  PlaceItemDlu(kOk, 151, 242, 50, 14);
  PlaceItemDlu(kCancel, 205, 242, 50, 14);

  // The picker attaches to the two plain widgets by id, so they have to exist by now.
  picker_ = new TabColorPicker;
  picker_->Attach(kHueSlider, this);
  picker_->AttachPreview(kHuePreview, this);

  // clicked fires for the user's clicks but not for setChecked, so code that sets one of these
  // boxes has to call ApplyEnablingRules itself, as Prepare and ValidateFields do.
  for (int id : {kAutoLogin, kOverrideStatus, kRememberPassword})
    connect(ItemAs<QCheckBox>(id), &QCheckBox::clicked, this, [this] { ApplyEnablingRules(); });
  connect(ok, &QPushButton::clicked, this, &AccountDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int AccountDlg::Run(int mode) {
  Prepare(mode);
  return exec() == QDialog::Accepted ? kOk : kCancel;
}

void AccountDlg::Prepare(int mode) {
  mode_ = mode;
  setWindowTitle(Platform::ToQString(
      LangFormat(L"IDS_ACCOUNTDLG_TITLE",
                 LangString(mode == kEdit ? L"IDS_ACCOUNTDLG_EDIT" : L"IDS_ACCOUNTDLG_ADD"))));
  SetItemTextById(kDetailsGroup, L"IDS_ACCOUNTDLG_ACCOUNTDETAILS");
  SetItemTextById(kNameLabel, L"IDS_ACCOUNTDLG_ACCOUNTNAME");
  SetItemTextById(kUrlLabel, L"IDS_ACCOUNTDLG_URL");
  SetItemTextById(kUrlExample, L"IDS_ACCOUNTDLG_URLEXAMPLE");
  SetItemTextById(kAutoLogin, L"IDS_ACCOUNTDLG_AUTOLOGIN");
  SetItemTextById(kOverrideStatus, L"IDS_ACCOUNTDLG_OVERRIDESTATUS");
  SetItemTextById(kCredentialsGroup, L"IDS_ACCOUNTDLG_USERCREDENTIALS");
  SetItemTextById(kUserLabel, L"IDS_ACCOUNTDLG_USERNAME");
  SetItemTextById(kPasswordLabel, L"IDS_ACCOUNTDLG_PASSWORD1");
  SetItemTextById(kPassword2Label, L"IDS_ACCOUNTDLG_PASSWORD2");
  SetItemTextById(kRememberPassword, L"IDS_ACCOUNTDLG_SAVEPASSWORD");
  SetItemTextById(kTabColourGroup, L"IDS_ACCOUNTDLG_TABCOLOR");
  SetItemTextById(kOk, L"IDS_ACCOUNTDLG_OK");
  SetItemTextById(kCancel, L"IDS_ACCOUNTDLG_CANCEL");

  // The set delivers the addresses sorted and without duplicates. The first one becomes the
  // proposal for a new account; in edit mode the account's own address replaces it below.
  auto* url = ItemAs<QComboBox>(kUrl);
  url->clear();
  for (const std::wstring& address : addresses_) url->addItem(Platform::ToQString(address));
  if (url->count() > 0) url->setCurrentIndex(0);

  picker_->SetHue(account_.GetTabHue());

  auto* statuses = ItemAs<QComboBox>(kStatusList);
  statuses->clear();
  // The status code travels as item data because it differs from the list position: code 4 sits at
  // index 2.
  for (int32_t status : kStatuses)
    statuses->addItem(Platform::ToQString(GetStatusText(status)), status);
  // A stored status that is not offered, such as 2, makes findData return -1, which clears the
  // selection; accept then keeps the stored value.
  statuses->setCurrentIndex(statuses->findData(account_.GetOverrideStatus()));

  auto check = [this](int id, bool on) { ItemAs<QCheckBox>(id)->setChecked(on); };
  // The password fields are not filled even when a password is stored; accept takes blank fields
  // as "unchanged".
  if (mode == kEdit) {
    SetItemText(kName, account_.GetName());
    url->setEditText(Platform::ToQString(account_.GetUrl()));
    SetItemText(kUser, account_.GetUser());
    check(kAutoLogin, account_.GetAutoLogin());
    check(kOverrideStatus, account_.GetUseOverrideStatus());
    // A stored password ticks the box even if the flag is off. Unticked, OK would ask about not
    // remembering the password and then erase it.
    check(kRememberPassword,
          account_.GetRememberPassword() || !account_.GetPassword().empty());
    ApplyEnablingRules();
  } else {
    check(kAutoLogin, true);
    check(kRememberPassword, true);
    ApplyEnablingRules();
    Item(kName)->setFocus();
  }
}

// Disabling a box does not untick it: with automatic login off, a ticked override stays ticked, is
// still stored by accept, and takes effect again here once automatic login returns.
void AccountDlg::ApplyEnablingRules() {
  const bool autoLogin = ItemAs<QCheckBox>(kAutoLogin)->isChecked();
  const bool override = ItemAs<QCheckBox>(kOverrideStatus)->isChecked();
  const bool remember = ItemAs<QCheckBox>(kRememberPassword)->isChecked();
  Item(kOverrideStatus)->setEnabled(autoLogin);
  Item(kStatusList)->setEnabled(autoLogin && override);
  Item(kPassword)->setEnabled(remember);
  Item(kPassword2)->setEnabled(remember);
}

std::wstring AccountDlg::Text(int id) const {
  if (auto* combo = ItemAs<QComboBox>(id)) return Platform::FromQString(combo->currentText());
  if (auto* edit = ItemAs<QLineEdit>(id)) return Platform::FromQString(edit->text());
  return {};
}

// Gathers the failures of all fields into one message. The question about an unremembered password
// comes before that message, and declining it returns at once, so the other failures show only on
// the next OK.
bool AccountDlg::ValidateFields() {
  // Blanks alone are no name, address or user; passwords are taken as typed.
  const std::wstring name = Trimmed(Text(kName));
  const std::wstring url = Trimmed(Text(kUrl));
  const std::wstring user = Trimmed(Text(kUser));
  const std::wstring password = Text(kPassword);
  const std::wstring password2 = Text(kPassword2);

  std::wstring errors;
  auto add = [&errors](const wchar_t* id) { errors += L"\n" + LangString(id); };
  if (name.empty()) add(L"IDS_ACCOUNTDLG_ERR_ACCOUNTBLANK");
  // The address is checked in its normalized form because that is what accept stores.
  if (url.empty()) add(L"IDS_ACCOUNTDLG_ERR_URLBLANK");
  else if (!IsValidHttpUrl(NormalizeBaseUrl(url))) add(L"IDS_ACCOUNTDLG_ERR_INVALIDURL");
  if (user.empty()) add(L"IDS_ACCOUNTDLG_ERR_USERNAMEBLANK");

  auto* remember = ItemAs<QCheckBox>(kRememberPassword);
  if (remember->isChecked()) {
    // When editing, two blank fields match and pass, while "abc" beside a blank is a mismatch.
    // When adding, a blank in either field is reported as a missing password instead.
    if ((!password.empty() && !password2.empty()) || mode_ == kEdit) {
      if (password != password2) add(L"IDS_ACCOUNTDLG_ERR_PASSWORDMISMATCH");
    } else {
      add(L"IDS_ACCOUNTDLG_ERR_PASSWORDBLANK");
    }
  } else {
    // A remembered "No" would leave no way to store an account without its password.
    const int answer = Telvar::MsgBox::ShowById(
        this, kRememberPassPrompt, L"IDS_ACCOUNTS_DONTREMEMBERPASS_MSG", L"IDS_MSG_QUESTION_CAP",
        Platform::MB_YESNO | Platform::MB_ICONQUESTION, false, false);
    // Any answer but Yes goes back to remembering. The rules must run before setFocus, since the
    // password field is still disabled and a disabled widget cannot take the focus.
    if (answer != Platform::IDYES) {
      remember->setChecked(true);
      ApplyEnablingRules();
      auto* edit = ItemAs<QLineEdit>(kPassword);
      edit->setFocus();
      edit->selectAll();
      return false;
    }
  }

  if (!errors.empty()) {
    Platform::ShowMessageBox(Id(), LangFormat(L"IDS_ACCOUNTDLG_ERR_TEXT", errors),
                             LangString(L"IDS_ACCOUNTDLG_ERR_TITLE"), Platform::MB_ICONERROR);
    return false;
  }
  return true;
}

// Overrides the dialog's accept, so OK cannot close the dialog past the validation: a failed check
// returns before account_ is touched.
void AccountDlg::accept() {
  if (!ValidateFields()) return;
  const bool remember = ItemAs<QCheckBox>(kRememberPassword)->isChecked();
  const std::wstring password = Text(kPassword);
  account_.SetName(Trimmed(Text(kName)));
  account_.SetUrl(NormalizeBaseUrl(Trimmed(Text(kUrl))));
  account_.SetUser(Trimmed(Text(kUser)));
  account_.SetRememberPassword(remember);
  // Not remembering erases the stored password, a typed one replaces it, and a blank one leaves it
  // alone.
  if (!remember) account_.SetPassword(std::wstring());
  else if (!password.empty()) account_.SetPassword(password);
  account_.SetAutoLogin(ItemAs<QCheckBox>(kAutoLogin)->isChecked());
  account_.SetUseOverrideStatus(ItemAs<QCheckBox>(kOverrideStatus)->isChecked());
  // With nothing selected the stored override status stays.
  auto* statuses = ItemAs<QComboBox>(kStatusList);
  if (statuses->currentIndex() >= 0)
    account_.SetOverrideStatus(statuses->currentData().toInt());
  account_.SetTabHue(picker_->GetHue());
  // Comes last because it ends exec with Accepted, after which Run returns kOk and the caller may
  // read the account.
  Telvar::Dialog::accept();
}

}  // namespace QN

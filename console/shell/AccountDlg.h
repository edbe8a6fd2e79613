// The account dialog: name, server address, user and password, the login preferences and the
// tab colour of one helpdesk account, for a new account or an existing one.
#pragma once

#include <set>
#include <string>

#include "common/ui/Dialog.h"
#include "console/connection/AccountInfo.h"

namespace QN {

class TabColorPicker;

class AccountDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 133;
  enum Mode { kAdd = 0, kEdit = 1 };
  enum Control {
    kOk = 1, kCancel = 2,
    kDetailsGroup = 3001, kCredentialsGroup = 3002, kTabColourGroup = 3003,
    kNameLabel = 2000, kName = 1002, kUrlLabel = 2001, kUrl = 1003, kUrlExample = 2002,
    kAutoLogin = 1011, kOverrideStatus = 1013, kStatusList = 5082,
    kUserLabel = 2003, kUser = 1005, kPasswordLabel = 2004, kPassword = 1006,
    kPassword2Label = 2005, kPassword2 = 1007, kRememberPassword = 1087,
    kHueSlider = 1135, kHuePreview = 1166,
  };
  // The override statuses offered, in list order.
  static constexpr int32_t kStatuses[] = {1, 3, 4, 7};
  static constexpr const wchar_t* kRememberPassPrompt = L"AccountDlg::ValidateFields::RememberPass";

  explicit AccountDlg(QWidget* parent = nullptr);

  void SetAccount(const AccountInfo& account) { account_ = account; }
  const AccountInfo& GetAccount() const { return account_; }
  void SetKnownAddresses(const std::set<std::wstring>& addresses) { addresses_ = addresses; }

  // Runs the dialog modally: 1 (OK) or 2 (Cancel).
  int Run(int mode);
  // Fills the controls for the mode; Run does it first. Tests drive the dialog without Run.
  void Prepare(int mode);
  // Checks the fields; false (with the failures shown in one message) keeps the dialog open.
  bool ValidateFields();
  void ApplyEnablingRules();
  TabColorPicker* picker() const { return picker_; }
  int mode() const { return mode_; }

  void accept() override;

 private:
  std::wstring Text(int id) const;

  AccountInfo account_;
  std::set<std::wstring> addresses_;
  int mode_ = kAdd;
  TabColorPicker* picker_ = nullptr;
};

}  // namespace QN

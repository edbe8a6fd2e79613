// The accounts page of the options and of the set-up wizard: the helpdesk accounts with add,
// edit, delete, import and export. It edits copies; the connection manager hears of the changes
// only when they are applied.
#pragma once

#include <QIcon>
#include <functional>
#include <memory>
#include <vector>

#include "common/ui/ListPropPage.h"
#include "console/shell/AccountsModel.h"

namespace QN {

class AccountDlg;
class AccountListCtrl;

class PropPageAccounts : public Telvar::ListPropPage {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 108;
  enum Control {
    kGroup = 3001, kList = 1145,
    kAdd = 1002, kEdit = 1001, kDelete = 1003, kImport = 1004, kExport = 1005,
  };
  // What the code opening the options asks for at once.
  enum Action { kActionImport = 1, kActionExport = 2 };
  // Subscribers hear of the working copies with this value before Apply (data: the map), and
  // with 0 after an apply.
  static constexpr int kValueWorking = 1, kValueApplied = 0;
  static constexpr const wchar_t* kReconnectPrompt = L"Accounts::ChangesNeedReconnect";

  // Runs the account dialog in a mode; its result (1 OK, 2 Cancel). Tests script it.
  using DialogRunner = std::function<int(AccountDlg& dialog, int mode)>;

  PropPageAccounts(std::unique_ptr<IAccountsBackend> backend, int action);
  ~PropPageAccounts() override;

  void OnInitDialog() override;
  bool CanAdvance() override;
  bool OnApply() override;

  void OnAdd();
  void OnEdit();
  void OnDelete();
  void OnImport();
  void OnExport();

  void RefreshList(bool reload, int selection);
  void AddConnectionToList(const ConnectionPtr& connection);

  void SetDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }
  AccountsModel& model() { return model_; }
  AccountListCtrl* list() const { return list_; }

 private:
  void UpdateButtons();
  void NotifyWorking();
  void Changed();

  std::unique_ptr<IAccountsBackend> backend_;
  AccountsModel model_;
  int action_;
  bool initialised_ = false;
  std::vector<QIcon> images_;
  AccountListCtrl* list_ = nullptr;
  DialogRunner runDialog_;
};

}  // namespace QN

/*
 * Lets the user edit helpdesk accounts on working copies held by model_, with list_ showing one
 * row per visible copy. Add, edit, delete and import change the model and the rows, then call
 * Changed, which marks the page modified and passes the working map to the sheet's subscribers.
 * OnApply hands the edits over through model_.Apply and rebuilds the rows. Rows carry plain
 * pointers to connections, so handlers look up the owning pointer by GUID before they change or
 * remove anything. OnInitDialog must have run before the handlers, because it creates list_ and
 * the buttons.
 */
#include "console/shell/PropPageAccounts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/ui/MsgBox.h"
#include "common/ui/ResourceFiles.h"
#include "console/shell/AccountDlg.h"
#include "console/shell/AccountListCtrl.h"
#include "shared/LangManager.h"

namespace QN {

// model_ is built from *backend_, which works because the header declares backend_ before model_;
// swapping the two members would dereference an empty pointer. The default runDialog_ simply runs
// the dialog, and SetDialogRunner can replace it.
PropPageAccounts::PropPageAccounts(std::unique_ptr<IAccountsBackend> backend, int action)
    : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_ACCOUNTS")),
      backend_(std::move(backend)),
      model_(*backend_),
      action_(action),
      runDialog_([](AccountDlg& dialog, int mode) { return dialog.Run(mode); }) {}

PropPageAccounts::~PropPageAccounts() {
  // The list empties itself as it goes, after this page's part is gone.
  if (list_) QObject::disconnect(list_, nullptr, this, nullptr);
}

// Controls get their ids before any text or signal is attached, since both are reached by id. The
// signals are connected before the first RefreshList, so filling the list already drives
// UpdateButtons; the edit and delete buttons must exist by then.
void PropPageAccounts::OnInitDialog() {
  images_ = {Telvar::ResourceIcon(Telvar::IDI_ACCOUNT)};

  auto* group = AddItem<QGroupBox>(kGroup);
  list_ = new AccountListCtrl(group);
  Platform::SetControlId(list_, kList);
  // The list receives the address of images_, so the vector is a member and not a local of this
  // method.
  list_->SetImageList(&images_);
  auto* buttons = new QVBoxLayout;
  for (int id : {kAdd, kEdit, kDelete, kImport, kExport}) {
    auto* button = new QPushButton(group);
    Platform::SetControlId(button, id);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);

  const Telvar::DialogUnits du = Units();
  auto* inner = new QHBoxLayout(group);
  inner->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  inner->setSpacing(du.X(4));
  inner->addWidget(list_, 1);
  inner->addLayout(buttons);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  outer->addWidget(group);

  SetItemTextById(kGroup, L"IDS_ACCOUNTS_FRAME1");
  SetItemTextById(kAdd, L"IDS_ACCOUNTS_ADD");
  SetItemTextById(kEdit, L"IDS_ACCOUNTS_EDIT");
  SetItemTextById(kDelete, L"IDS_ACCOUNTS_DELETE");
  SetItemTextById(kImport, L"IDS_ACCOUNTS_IMPORT");
  SetItemTextById(kExport, L"IDS_ACCOUNTS_EXPORT");

  connect(ItemAs<QPushButton>(kAdd), &QPushButton::clicked, this, &PropPageAccounts::OnAdd);
  connect(ItemAs<QPushButton>(kEdit), &QPushButton::clicked, this, &PropPageAccounts::OnEdit);
  connect(ItemAs<QPushButton>(kDelete), &QPushButton::clicked, this,
          &PropPageAccounts::OnDelete);
  connect(ItemAs<QPushButton>(kImport), &QPushButton::clicked, this,
          &PropPageAccounts::OnImport);
  connect(ItemAs<QPushButton>(kExport), &QPushButton::clicked, this,
          &PropPageAccounts::OnExport);
  connect(list_, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnEdit(); });

  // From here on OnApply does real work. The first fill passes true, so the model reloads its
  // copies before the rows are made.
  initialised_ = true;
  RefreshList(true, 0);
  UpdateButtons();

  // Once the sheet shows, so that the file dialog opens over it.
  if (action_ & kActionImport) QTimer::singleShot(0, this, &PropPageAccounts::OnImport);
  else if (action_ & kActionExport) QTimer::singleShot(0, this, &PropPageAccounts::OnExport);
}

// Rebuilds all rows from the model. With reload false the current working copies are kept, so
// pending edits survive. A selection past the end falls back to the last row: asking for 4 with
// three rows selects 2. With no rows the result is -1, meaning no selection, and UpdateButtons
// then disables edit and delete.
void PropPageAccounts::RefreshList(bool reload, int selection) {
  // The rows point at the copies: they go first.
  list_->DeleteAllItems();
  if (reload) model_.Reload();
  for (const ConnectionPtr& copy : model_.Visible()) AddConnectionToList(copy);
  list_->setCurrentRow(selection < list_->count() ? selection : list_->count() - 1);
  UpdateButtons();
}

// The address is remembered along with the row, so the account dialog can later offer it through
// knownAddresses. The row gets only the raw pointer; the model's copy must outlive it.
void PropPageAccounts::AddConnectionToList(const ConnectionPtr& connection) {
  model_.RememberAddress(connection->GetAccount().GetUrl());
  list_->AddConnection(connection.get());
}

void PropPageAccounts::UpdateButtons() {
  const bool selected = list_->currentRow() >= 0;
  Item(kEdit)->setEnabled(selected);
  Item(kDelete)->setEnabled(selected);
}

// Subscribers get a pointer to the live working map, not a snapshot. Without a sheet there is
// nobody to tell, and the call does nothing.
void PropPageAccounts::NotifyWorking() {
  if (GetSheet()) GetSheet()->NotifySubscribers(kTemplateId, kValueWorking, &model_.working());
}

void PropPageAccounts::Changed() {
  SetModified(true);
  NotifyWorking();
}

// Any result other than kOk leaves before the model is touched, so a cancelled dialog does not
// mark the page modified. AddConnection returns the row it used, and that row becomes the
// selection.
void PropPageAccounts::OnAdd() {
  AccountDlg dialog(this);
  dialog.SetKnownAddresses(model_.knownAddresses());
  if (runDialog_(dialog, AccountDlg::kAdd) != AccountDlg::kOk) return;
  if (ConnectionPtr connection = model_.Add(dialog.GetAccount())) {
    model_.RememberAddress(connection->GetAccount().GetUrl());
    list_->setCurrentRow(list_->AddConnection(connection.get()));
  }
  UpdateButtons();
  Changed();
}

// Also runs on a double click, so it checks for itself that a row is selected instead of relying
// on the button being disabled. A row whose GUID is not in the working map is ignored.
void PropPageAccounts::OnEdit() {
  const int index = list_->currentRow();
  Connection* connection = index >= 0 ? list_->ConnectionAt(index) : nullptr;
  if (!connection) return;
  const auto found = model_.working().find(connection->GetGuid());
  if (found == model_.working().end()) return;
  const ConnectionPtr copy = found->second;

  AccountDlg dialog(this);
  dialog.SetAccount(copy->GetAccount());
  dialog.SetKnownAddresses(model_.knownAddresses());
  if (runDialog_(dialog, AccountDlg::kEdit) != AccountDlg::kOk) return;
  // The lambda lets the model ask for consent to a reconnect during the edit; OK yields true. When
  // Edit returns false the method stops, with neither the row refreshed nor the page marked
  // modified.
  const bool kept = model_.Edit(copy, dialog.GetAccount(), [this] {
    // A remembered "Cancel" would leave no way to change a logged-in account's address.
    return Telvar::MsgBox::ShowById(this, kReconnectPrompt, L"IDS_ACCOUNTS_CHANGES_NEED_RECONNECT",
                                    L"IDS_ACCOUNTS_CHANGED_NEED_RECONNECT_CAPTION",
                                    Platform::MB_OKCANCEL | Platform::MB_ICONQUESTION, false,
                                    false) == Platform::IDOK;
  });
  if (!kept) return;
  model_.RememberAddress(copy->GetAccount().GetUrl());
  // The selection follows the row that UpdateConnection returns, which need not be the old index.
  list_->setCurrentRow(list_->UpdateConnection(index));
  Changed();
}

void PropPageAccounts::OnDelete() {
  const int index = list_->currentRow();
  Connection* connection = index >= 0 ? list_->ConnectionAt(index) : nullptr;
  if (!connection) return;
  const auto found = model_.working().find(connection->GetGuid());
  // The row goes before its copy may leave the map.
  const ConnectionPtr copy = found != model_.working().end() ? found->second : nullptr;
  list_->DeleteItem(index);
  if (copy) model_.Delete(copy);
  // Selects the row above the deleted one, or the new first row if the first was deleted: removing
  // row 3 selects 2, removing row 0 selects 0. An emptied list is left alone.
  if (list_->count() > 0) list_->setCurrentRow(index > 0 ? index - 1 : 0);
  UpdateButtons();
  Changed();
}

// A result of 1 means there are accounts to merge and -1 reports a failure; other results end
// quietly. If the merge takes in nothing, the user is told and the page stays unmodified.
// Otherwise the rows are rebuilt without a reload, which keeps the merged copies and earlier
// edits.
void PropPageAccounts::OnImport() {
  ConnectionMap imported;
  const int result = model_.backend().ImportAccounts(Id(), imported);
  if (result == 1) {
    if (model_.MergeImported(imported) == 0) {
      Platform::ShowMessageBox(Id(), LangString(L"IDS_MSG_IMPORTACCOUNTSNOACCOUNTS_TXT"),
                               LangString(L"IDS_MSG_INFO_CAP"), Platform::MB_ICONINFORMATION);
    } else {
      RefreshList(false, 0);
      Changed();
    }
  } else if (result == -1) {
    Platform::ShowMessageBox(Id(), LangString(L"IDS_MSG_IMPORTACCOUNTSFAILURE_TXT"),
                             LangString(L"IDS_MSG_ALERT_CAP"), Platform::MB_ICONWARNING);
  }
}

// With pending edits the user may apply them first. Answering no still exports, and the edits stay
// pending. Because OnApply is called directly here, the modified flag has to be cleared by hand.
void PropPageAccounts::OnExport() {
  if (IsModified() &&
      Platform::ShowMessageBox(Id(), LangString(L"IDS_MSG_EXPORTACCOUNTSMODIFIED_TXT"),
                               LangString(L"IDS_MSG_QUESTION_CAP"),
                               Platform::MB_YESNO | Platform::MB_ICONQUESTION) == Platform::IDYES) {
    OnApply();
    SetModified(false);
    // The sheet's own Apply would tell them; this one must too.
    if (GetSheet()) GetSheet()->NotifySubscribers(kTemplateId, kValueApplied, nullptr);
  }
  model_.backend().ExportAccounts(Id());
}

// A list with at least one row passes without a question. An empty list, or a page not yet built,
// passes only if the user answers yes.
bool PropPageAccounts::CanAdvance() {
  if (list_ && list_->count() > 0) return true;
  return Platform::ShowMessageBox(Id(), LangString(L"IDS_ACCOUNTS_ERR_NOACCOUNTS_MSG"),
                                  LangString(L"IDS_ACCOUNTS_ERR_NOACCOUNTS_CAP"),
                                  Platform::MB_YESNO | Platform::MB_ICONERROR) == Platform::IDYES;
}

bool PropPageAccounts::OnApply() {
  if (!initialised_) return true;  // never shown: nothing was edited
  // The selection is read before the rebuild clears it; -1 becomes 0, so the first row is selected
  // if there is one.
  const int selection = list_->currentRow();
  model_.Apply();
  RefreshList(false, selection < 0 ? 0 : selection);
  return true;
}

}  // namespace QN

#include "console/shell/AccountListCtrl.h"

#include "console/shell/AccountsModel.h"
#include "platform/core/Format.h"

namespace QN {

std::wstring AccountListCtrl::TitleOf(const AccountInfo& account) {
  return Platform::FormatWide(L"%s - %s", account.GetName(), account.GetUser());
}

int AccountListCtrl::AddConnection(Connection* connection) {
  const AccountInfo account = connection->GetAccount();
  const int index = AddItem(TitleOf(account), account.GetUrl(), 0, connection);
  return Resort(index);
}

int AccountListCtrl::UpdateConnection(int index) {
  Connection* connection = ConnectionAt(index);
  if (!connection) return index;
  const AccountInfo account = connection->GetAccount();
  SetItem(index, TitleOf(account), account.GetUrl(), 0, connection);
  return Resort(index);
}

int AccountListCtrl::Resort(int index) {
  const Connection* moving = ConnectionAt(index);
  // The others are in order: the row goes after every other row that does not sort after it,
  // so equal names keep their order of arrival.
  int target = 0;
  for (int i = 0; i < count(); ++i) {
    if (i == index) continue;
    if (AccountsModel::CompareByName(ConnectionAt(i), moving) > 0) break;
    ++target;
  }
  if (target == index) return index;
  const bool wasCurrent = currentRow() == index;
  QListWidgetItem* row = takeItem(index);
  insertItem(target, row);
  if (wasCurrent) setCurrentRow(target);
  return target;
}

}  // namespace QN

// The accounts page's list: one two-line row per account ("name - user" over the address),
// kept sorted by account name by character code.
#pragma once

#include <string>

#include "common/ui/ExListBox.h"
#include "console/connection/Connection.h"

namespace QN {

class AccountListCtrl : public Telvar::ExListBox {
  Q_OBJECT

 public:
  explicit AccountListCtrl(QWidget* parent = nullptr) : ExListBox(parent) {}

  // Adds the row of a connection at its sorted place; its index.
  int AddConnection(Connection* connection);
  // Rebuilds a row from its connection's account and moves it to its sorted place; the new
  // index.
  int UpdateConnection(int index);
  Connection* ConnectionAt(int index) const {
    return static_cast<Connection*>(GetItemData(index));
  }
  static std::wstring TitleOf(const AccountInfo& account);

 private:
  // Moves the row to where the sort puts it; its new index.
  int Resort(int index);
};

}  // namespace QN

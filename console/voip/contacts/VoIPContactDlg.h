// The contact dialog: a contact's name, company, group and phone numbers. It edits a working
// copy and stores nothing: the caller's record changes only when the dialog ends with OK, and
// the caller writes it to the data store.
#pragma once

#include "common/ui/Dialog.h"
#include "console/voip/VoIPRecords.h"

class QTreeWidget;

namespace QN {

class DataStore;

class VoIPContactDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 170;
  enum Control {
    kOk = 1, kCancel = 2,
    kNameLabel = 2000, kName = 1008, kCompanyLabel = 2001, kCompany = 1009,
    kGroupLabel = 2002, kGroup = 1036, kNumbersFrame = 3001, kNumbers = 1022,
    kAddNumber = 1025, kDeleteNumber = 1027, kEditNumber = 1026,
  };
  // Widths of the number list's columns, in pixels.
  static constexpr int kNumberColumnWidth = 200, kTypeColumnWidth = 80;

  // The groups come from `store` (the program's store when none is given).
  explicit VoIPContactDlg(QWidget* parent = nullptr, DataStore* store = nullptr);

  // False without a record; otherwise runs the dialog and answers whether it ended with OK,
  // the record then holding the edited contact.
  bool EditContact(VoIPContact* contact);

  // Fills the controls from the record; EditContact does it first. Tests drive the dialog
  // without running it.
  void Prepare(const VoIPContact& contact);
  // The working copy as it stands (after OK: name, company and group read from the controls).
  const VoIPContact& GetContact() const { return contact_; }
  QTreeWidget* NumberList() const;

  // The number buttons. Adding and editing run the number dialog.
  void AddNumber();
  void EditSelectedNumber();
  void DeleteSelectedNumber();

  void accept() override;

 protected:
  // Runs the number dialog on `number`; true when it ended with OK. Tests answer it themselves.
  virtual bool RunNumberDialog(int mode, VoIPContactNumber& number);

 private:
  void ShowRow(int row);

  DataStore& store_;
  VoIPContact contact_;
};

}  // namespace QN

// Puts a caller's number into the phone's contacts: into a new contact of a chosen group, edited
// in the contact dialog before it is stored, or into an existing contact with a chosen number
// type. The dialog ends with OK only once the store holds the change; a refused change is
// reported and the dialog stays open with the user's choices.
#pragma once

#include <string>
#include <vector>

#include "common/ui/Dialog.h"
#include "console/voip/VoIPRecords.h"

namespace QN {

class DataStore;

class VoIPAddToContactsDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 131;
  enum Control {
    kOk = 1, kCancel = 2, kCreateNew = 1020, kGroup = 1024, kAddExisting = 1021, kContact = 1001,
    kType = 1043,
  };

  // Groups and contacts come from `store` (the program's store when none is given).
  explicit VoIPAddToContactsDlg(QWidget* parent = nullptr, DataStore* store = nullptr);

  // Runs the dialog for the number; true when it ended with OK, the number then stored.
  bool AddNumber(const std::wstring& number);

  // Fills the controls; AddNumber does it first. Tests drive the dialog without running it.
  void Prepare(const std::wstring& number);
  // The radio buttons' effect on the boxes.
  void UpdateChoice();
  void accept() override;

 protected:
  // Runs the contact dialog on `contact`; true when it ended with OK.
  virtual bool RunContactDialog(VoIPContact& contact);

 private:
  // Fills the group box; without any stored group the default group is made first.
  void FillGroups();
  bool StoreNewContact();
  bool StoreNumberOfExisting();

  DataStore& store_;
  std::wstring number_;
  std::vector<VoIPContactGroup> groups_;
  std::vector<VoIPContact> contacts_;
};

}  // namespace QN

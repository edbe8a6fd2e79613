/*
 * Fills the boxes from the store and carries out the choice when OK is pressed. Prepare reads the
 * groups, then the contacts of those groups, and each group or contact entry carries as data its
 * index in groups_ or contacts_, so a box and its vector have to be refilled together. OK goes
 * through accept, which hands over to StoreNewContact or StoreNumberOfExisting by the radio
 * buttons and closes the dialog only when that function returns true. Both write number_, which
 * Prepare must have set before.
 */
#include "console/voip/history/VoIPAddToContactsDlg.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "common/ui/ResourceFiles.h"
#include "console/voip/DataStore.h"
#include "console/voip/contacts/AddressTypes.h"
#include "console/voip/contacts/VoIPContactDlg.h"
#include "shared/LangManager.h"

namespace QN {

VoIPAddToContactsDlg::VoIPAddToContactsDlg(QWidget* parent, DataStore* store)
    : Telvar::Dialog(parent), store_(store ? *store : GlobalDataStore()) {
  setWindowIcon(Telvar::ResourceIcon(Telvar::IDI_CONTACTADD));
  auto* createNew = AddItem<QRadioButton>(kCreateNew);
  AddItem<QComboBox>(kGroup);
  auto* addExisting = AddItem<QRadioButton>(kAddExisting);
  AddItem<QComboBox>(kContact);
  AddItem<QComboBox>(kType);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);

  resize(MapDialogRect(0, 0, 228, 104).size());
  PlaceItemDlu(kCreateNew, 7, 7, 214, 10);
  PlaceItemDlu(kGroup, 19, 20, 202, 80);
  PlaceItemDlu(kAddExisting, 7, 42, 214, 10);
  PlaceItemDlu(kContact, 19, 55, 126, 80);
  PlaceItemDlu(kType, 149, 55, 72, 80);
  PlaceItemDlu(kOk, 117, 83, 50, 14);
  PlaceItemDlu(kCancel, 171, 83, 50, 14);

  // One switch of the choice can raise toggled on both buttons. UpdateChoice reads the state
  // afresh instead of flipping it, so running twice does no harm.
  connect(createNew, &QRadioButton::toggled, this, [this] { UpdateChoice(); });
  connect(addExisting, &QRadioButton::toggled, this, [this] { UpdateChoice(); });
  // Bound to the override below, so the store is written before the dialog closes; QDialog::accept
  // here would close it with nothing stored.
  connect(ok, &QPushButton::clicked, this, &VoIPAddToContactsDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool VoIPAddToContactsDlg::AddNumber(const std::wstring& number) {
  Prepare(number);
  return exec() == QDialog::Accepted;
}

void VoIPAddToContactsDlg::Prepare(const std::wstring& number) {
  number_ = number;
  setWindowTitle(Platform::ToQString(LangString(L"IDS_VOIP_ADDTOCONTACTSDLG_CAPTION")));
  SetItemTextById(kCreateNew, L"IDS_VOIP_ADDTOCONTACTSDLG_CREATENEW");
  SetItemTextById(kAddExisting, L"IDS_VOIP_ADDTOCONTACTSDLG_ADDEXISTING");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");

  FillGroups();

  // The contacts of every group, by name without regard to case.
  contacts_.clear();
  for (const VoIPContactGroup& group : groups_) {
    std::vector<VoIPContact> contacts;
    store_.GetContactsOfGroup(group.id, &contacts);
    for (VoIPContact& contact : contacts) contacts_.push_back(std::move(contact));
  }
  // Sorted before the box is filled, since the entries keep positions in contacts_. The stable
  // sort leaves contacts with equal names in the order in which their groups were read.
  std::stable_sort(contacts_.begin(), contacts_.end(),
                   [](const VoIPContact& a, const VoIPContact& b) {
                     return Platform::ToQString(a.name).compare(Platform::ToQString(b.name),
                                                                Qt::CaseInsensitive) < 0;
                   });
  auto* contacts = ItemAs<QComboBox>(kContact);
  contacts->clear();
  for (size_t i = 0; i < contacts_.size(); ++i)
    contacts->addItem(Platform::ToQString(contacts_[i].name), static_cast<int>(i));
  // With no contacts the index is -1 and currentData is invalid, which StoreNumberOfExisting takes
  // as nothing chosen.
  contacts->setCurrentIndex(contacts_.empty() ? -1 : 0);

  auto* types = ItemAs<QComboBox>(kType);
  types->clear();
  for (int type = 0; type < kVoIPAddressTypeCount; ++type)
    types->addItem(AddressTypeIcon(type), Platform::ToQString(GetAddressTypeText(type)), type);
  // A type serves as an index here because the loop adds the types from 0 upwards without a gap.
  types->setCurrentIndex(kVoIPAddressWork);

  ItemAs<QRadioButton>(kCreateNew)->setChecked(true);
  Item(kAddExisting)->setEnabled(!contacts_.empty());
  // Called directly because setChecked raises toggled only on a change: with the first button
  // checked already, nothing else would bring the boxes up to date.
  UpdateChoice();
}

void VoIPAddToContactsDlg::FillGroups() {
  groups_.clear();
  store_.GetContactGroups(&groups_);
  if (groups_.empty() && store_.CreateDefaultGroup()) store_.GetContactGroups(&groups_);
  auto* box = ItemAs<QComboBox>(kGroup);
  // Remembered before clear() wipes it, so a refill keeps the user's group by name even when its
  // position changed. A kept "Work" now at position 2 gives 2; if it is gone, the first group is
  // chosen, and without groups the index is -1.
  const QString kept = box->currentText();
  box->clear();
  // The store gives the groups by name without regard to case.
  for (size_t i = 0; i < groups_.size(); ++i)
    box->addItem(Platform::ToQString(groups_[i].name), static_cast<int>(i));
  const int again = kept.isEmpty() ? -1 : box->findText(kept);
  box->setCurrentIndex(again >= 0 ? again : (groups_.empty() ? -1 : 0));
}

void VoIPAddToContactsDlg::UpdateChoice() {
  const bool createNew = ItemAs<QRadioButton>(kCreateNew)->isChecked();
  Item(kGroup)->setEnabled(createNew);
  Item(kContact)->setEnabled(!createNew);
  Item(kType)->setEnabled(!createNew);
}

bool VoIPAddToContactsDlg::RunContactDialog(VoIPContact& contact) {
  VoIPContactDlg dialog(this, &store_);
  return dialog.EditContact(&contact);
}

void VoIPAddToContactsDlg::accept() {
  if (ItemAs<QRadioButton>(kCreateNew)->isChecked()) {
    if (!StoreNewContact()) return;
  } else if (!StoreNumberOfExisting()) {
    return;
  }
  Telvar::Dialog::accept();
}

bool VoIPAddToContactsDlg::StoreNewContact() {
  // A contact stored without a group would show nowhere.
  if (ItemAs<QComboBox>(kGroup)->currentIndex() < 0) FillGroups();
  const QVariant group = ItemAs<QComboBox>(kGroup)->currentData();
  // Invalid only when the second reading of the groups brought none either.
  if (!group.isValid()) {
    LangMessageBox(Id(), L"IDS_VOIP_CONTACTSDLG_STOREFAILED", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_ICONERROR);
    return false;
  }
  VoIPContact contact;
  contact.groupId = groups_[static_cast<size_t>(group.toInt())].id;
  // The number goes in as a work number. The contact dialog gets the contact by reference, so what
  // the user changes there is what AddContact stores.
  contact.numbers = {{kVoIPAddressWork, number_}};
  // Cancelled: this dialog stays as it is. Otherwise the group the contact dialog holds is the
  // user's last word.
  if (!RunContactDialog(contact)) return false;
  if (!store_.AddContact(contact)) {
    LangMessageBox(Id(), L"IDS_VOIP_CONTACTSDLG_STOREFAILED", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_ICONERROR);
    return false;
  }
  return true;
}

bool VoIPAddToContactsDlg::StoreNumberOfExisting() {
  const QVariant index = ItemAs<QComboBox>(kContact)->currentData();
  if (!index.isValid()) return false;
  const VoIPContact& contact = contacts_[static_cast<size_t>(index.toInt())];
  VoIPContactNumber number;
  number.type = ItemAs<QComboBox>(kType)->currentData().toInt();
  number.number = number_;
  if (!store_.AddContactNumber(contact, number, true)) {
    LangMessageBox(Id(), L"IDS_VOIP_CONTACTSDLG_STOREFAILED", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_ICONERROR);
    return false;
  }
  return true;
}

}  // namespace QN

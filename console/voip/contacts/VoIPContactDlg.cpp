/*
 * Lets the user edit one contact through the working copy contact_. EditContact hands the record
 * to Prepare, which fills the group box from the store and the list from the numbers, then runs
 * the dialog and copies back after OK. Adding, editing and deleting a number change contact_ and
 * the list at once, whereas name, company and group stay in their controls until accept reads
 * them. Rows carry no link to their numbers, so the two must keep the same order and length.
 */
#include "console/voip/contacts/VoIPContactDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "common/ui/ResourceFiles.h"
#include "console/voip/DataStore.h"
#include "console/voip/contacts/AddressTypes.h"
#include "console/voip/contacts/VoIPAddressDlg.h"
#include "shared/LangManager.h"

namespace QN {

// The store is kept by reference and must outlive the dialog; Prepare reads the groups from it.
VoIPContactDlg::VoIPContactDlg(QWidget* parent, DataStore* store)
    : Telvar::Dialog(parent), store_(store ? *store : GlobalDataStore()) {
  setWindowIcon(Telvar::ResourceIcon(Telvar::IDI_CONTACTCARD));
  AddItem<QLabel>(kNameLabel);
  AddItem<QLineEdit>(kName);
  AddItem<QLabel>(kCompanyLabel);
  AddItem<QLineEdit>(kCompany);
  AddItem<QLabel>(kGroupLabel);
  AddItem<QComboBox>(kGroup);
  AddItem<QGroupBox>(kNumbersFrame);
  auto* numbers = AddItem<QTreeWidget>(kNumbers);
  auto* add = AddItem<QPushButton>(kAddNumber);
  auto* remove = AddItem<QPushButton>(kDeleteNumber);
  auto* edit = AddItem<QPushButton>(kEditNumber);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);

  // Each label's mnemonic leads to the control beside it.
  const std::pair<int, int> buddies[] = {{kNameLabel, kName}, {kCompanyLabel, kCompany},
                                         {kGroupLabel, kGroup}};
  for (const auto& [label, control] : buddies) ItemAs<QLabel>(label)->setBuddy(Item(control));

  numbers->setColumnCount(2);
  numbers->setRootIsDecorated(false);
  numbers->setSelectionMode(QAbstractItemView::SingleSelection);
  numbers->setSelectionBehavior(QAbstractItemView::SelectRows);
  numbers->setAllColumnsShowFocus(true);
  numbers->setIconSize(QSize(16, 16));
    numbers->setColumnWidth(0, kNumberColumnWidth);
  numbers->setColumnWidth(1, kTypeColumnWidth);
  // The number takes what the list has beyond the two widths.
  numbers->header()->setStretchLastSection(false);
  numbers->header()->setMinimumSectionSize(kTypeColumnWidth / 2);
  // Stretching overrides the width set for this column above. In a list 400 pixels wide inside,
  // the type column keeps its 80 and the number gets 320.
  numbers->header()->setSectionResizeMode(0, QHeaderView::Stretch);

  const std::pair<QPushButton*, int> icons[] = {{add, Telvar::IDI_CONTACTADD},
                                                {remove, Telvar::IDI_CONTACTDELETE},
                                                {edit, Telvar::IDI_CONTACTEDIT}};
  for (const auto& [button, icon] : icons) {
    button->setIcon(Telvar::ResourceIcon(icon));
    // A push button in a dialog is auto-default and would take Enter while it has the focus; with
    // this off, Enter stays with OK.
    button->setAutoDefault(false);
  }

  resize(MapDialogRect(0, 0, 252, 206).size());
  PlaceItemDlu(kNameLabel, 7, 9, 48, 8);
  PlaceItemDlu(kName, 58, 7, 187, 14);
  PlaceItemDlu(kCompanyLabel, 7, 27, 48, 8);
  PlaceItemDlu(kCompany, 58, 25, 187, 14);
  PlaceItemDlu(kGroupLabel, 7, 45, 48, 8);
  PlaceItemDlu(kGroup, 58, 43, 187, 80);
  PlaceItemDlu(kNumbersFrame, 7, 62, 238, 119);
  PlaceItemDlu(kNumbers, 14, 76, 200, 98);
  PlaceItemDlu(kAddNumber, 220, 76, 18, 14);
  PlaceItemDlu(kEditNumber, 220, 94, 18, 14);
  PlaceItemDlu(kDeleteNumber, 220, 112, 18, 14);
  PlaceItemDlu(kOk, 141, 186, 50, 14);
  PlaceItemDlu(kCancel, 195, 186, 50, 14);

  connect(add, &QPushButton::clicked, this, &VoIPContactDlg::AddNumber);
  connect(edit, &QPushButton::clicked, this, &VoIPContactDlg::EditSelectedNumber);
  connect(remove, &QPushButton::clicked, this, &VoIPContactDlg::DeleteSelectedNumber);
  connect(numbers, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelectedNumber(); });
  connect(ok, &QPushButton::clicked, this, &VoIPContactDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QTreeWidget* VoIPContactDlg::NumberList() const { return ItemAs<QTreeWidget>(kNumbers); }

bool VoIPContactDlg::EditContact(VoIPContact* contact) {
  if (!contact) return false;
  Prepare(*contact);
  // On cancel the caller's contact keeps its numbers too, although the working copy may have
  // changed.
  if (exec() != QDialog::Accepted) return false;
  *contact = contact_;
  return true;
}

void VoIPContactDlg::Prepare(const VoIPContact& contact) {
  contact_ = contact;
  setWindowTitle(Platform::ToQString(LangString(L"IDS_VOIP_CONTACTDLG_CAPTION")));
  SetItemTextById(kNameLabel, L"IDS_VOIP_CONTACTDLG_LABEL1");
  SetItemTextById(kCompanyLabel, L"IDS_VOIP_CONTACTDLG_LABEL2");
  SetItemTextById(kGroupLabel, L"IDS_VOIP_CONTACTDLG_LABEL3");
  SetItemTextById(kNumbersFrame, L"IDS_VOIP_CONTACTDLG_FRAME1");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  NumberList()->setHeaderLabels({Platform::ToQString(LangString(L"IDS_VOIP_CONTACTDLG_NUMBER")),
                                 Platform::ToQString(LangString(L"IDS_VOIP_CONTACTDLG_TYPE"))});

  // Groups by name; the contact's group, else the first.
  auto* groups = ItemAs<QComboBox>(kGroup);
  groups->clear();
  std::vector<VoIPContactGroup> stored;
  store_.GetContactGroups(&stored);
  int selected = stored.empty() ? -1 : 0;
  for (const VoIPContactGroup& group : stored) {
    // count() is the index this entry is about to get: if the contact's group comes third, two
    // entries are in the box and selected becomes 2. A group id the store does not list leaves 0,
    // and OK then moves the contact to the first group.
    if (group.id == contact_.groupId) selected = groups->count();
    // The id travels as item data, so accept gets the right group even when two share a name.
    groups->addItem(Platform::ToQString(group.name), Platform::ToQString(group.id));
  }
  groups->setCurrentIndex(selected);

  NumberList()->clear();
  for (size_t row = 0; row < contact_.numbers.size(); ++row) {
    // Given the tree as parent, the item is appended and owned by it; ShowRow then finds it at
    // this row.
    new QTreeWidgetItem(NumberList());
    ShowRow(static_cast<int>(row));
  }
  SetItemText(kName, contact_.name);
  SetItemText(kCompany, contact_.company);
  Item(kName)->setFocus();
}

// Row i shows number i of the working copy: the rows and the list change together.
void VoIPContactDlg::ShowRow(int row) {
  // The item and the number must both be in place at this row before the call.
  QTreeWidgetItem* item = NumberList()->topLevelItem(row);
  const VoIPContactNumber& number = contact_.numbers[static_cast<size_t>(row)];
  item->setText(0, Platform::ToQString(number.number));
  item->setIcon(0, AddressTypeIcon(number.type));
  item->setText(1, Platform::ToQString(GetAddressTypeText(number.type)));
}

// A cancelled dialog answers false and leaves the number as it was.
bool VoIPContactDlg::RunNumberDialog(int mode, VoIPContactNumber& number) {
  VoIPAddressDlg dialog(mode, this);
  return dialog.EditNumber(&number);
}

void VoIPContactDlg::AddNumber() {
  VoIPContactNumber number;
  number.type = kVoIPAddressWork;
  if (!RunNumberDialog(VoIPAddressDlg::kAdd, number)) return;
  contact_.numbers.push_back(number);
  new QTreeWidgetItem(NumberList());
  // With two numbers present before, the new one is number 2 and its item is row 2, the last.
  ShowRow(NumberList()->topLevelItemCount() - 1);
}

void VoIPContactDlg::EditSelectedNumber() {
  // An item can be current without being selected; the button then does nothing.
  QTreeWidgetItem* item = NumberList()->currentItem();
  if (!item || !item->isSelected()) return;
  const int row = NumberList()->indexOfTopLevelItem(item);
  // A copy, because an override of RunNumberDialog may change it and still answer false.
  VoIPContactNumber copy = contact_.numbers[static_cast<size_t>(row)];
  if (!RunNumberDialog(VoIPAddressDlg::kEdit, copy)) return;
  contact_.numbers[static_cast<size_t>(row)] = copy;
  ShowRow(row);
}

void VoIPContactDlg::DeleteSelectedNumber() {
  QTreeWidgetItem* item = NumberList()->currentItem();
  if (!item || !item->isSelected()) return;
  // The row is taken while the item is still in the tree. Deleting row 1 of three moves the last
  // number and its item to index 1 alike.
  const int row = NumberList()->indexOfTopLevelItem(item);
  contact_.numbers.erase(contact_.numbers.begin() + row);
  delete item;
}

void VoIPContactDlg::accept() {
  // Without groups the contact keeps its group. Nothing is checked: an empty name or a contact
  // without numbers is the user's choice.
  auto* groups = ItemAs<QComboBox>(kGroup);
  if (groups->currentIndex() >= 0)
    contact_.groupId = Platform::FromQString(groups->currentData().toString());
  // The numbers need no reading here, since the number buttons have kept contact_ up to date.
  contact_.name = Platform::FromQString(ItemAs<QLineEdit>(kName)->text());
  contact_.company = Platform::FromQString(ItemAs<QLineEdit>(kCompany)->text());
  Telvar::Dialog::accept();
}

}  // namespace QN

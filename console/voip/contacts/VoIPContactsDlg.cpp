/*
 * Shows the stored groups and their contacts as a two-level tree and lets the user search, add,
 * rename, edit, delete, call and import. Show fills the window through Reload and attaches the
 * search box; done undoes this. Tree items point at the records in groups_ and contacts_, and
 * groupItems_ leads from a group id to its item, so all of them change together, items going
 * before their records. A change made by hand goes to the store first and reaches memory and tree
 * once the store has taken it. A contact's numbers are read when first needed, by EnsureNumbers.
 */
#include "console/voip/contacts/VoIPContactsDlg.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>

#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/ui/ResourceFiles.h"
#include "console/voip/DataStore.h"
#include "console/voip/contacts/ContactTreeItem.h"
#include "console/voip/contacts/FindContactCtrl.h"
#include "console/voip/contacts/VoIPContactDlg.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// The tree, with its items reachable from model indexes.
class ContactsTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  using QTreeWidget::itemFromIndex;
};

// Label editing through EditLabel; the window itself decides what the typed text changes.
class LabelDelegate : public QStyledItemDelegate {
 public:
  LabelDelegate(VoIPContactsDlg* window, ContactsTree* tree)
      : QStyledItemDelegate(tree), window_(window), tree_(tree) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* editor = new EditLabel(parent);
    editor->setFrame(false);
    return editor;
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    // Nothing is written to the model here. EndLabelEdit sets the item's text once the store has
    // taken the name, so after a failure the tree still shows the old one.
    auto* item = dynamic_cast<ContactTreeItem*>(tree_->itemFromIndex(index));
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (item && edit) window_->EndLabelEdit(item, edit->text());
  }

 private:
  VoIPContactsDlg* window_;
  ContactsTree* tree_;
};

// Two numbers are compared by their compare forms as soon as either has one, so a number with a
// form differs from one without. When both forms are empty the cleaned texts decide; otherwise two
// unrelated entries would count as equal.
bool SameNumber(const std::wstring& a, const std::wstring& b) {
  const std::wstring formA = NumberCompareForm(a), formB = NumberCompareForm(b);
  if (!formA.empty() || !formB.empty()) return formA == formB;
  return OutlookContacts::CleanNumber(a) == OutlookContacts::CleanNumber(b);
}

}  // namespace

// Finds the entry by position or by the number kept in its data, and returns false without a menu
// or a match. Positions count separators too: in the menu of ShowAddMenu, position 2 is the line
// above the import entry.
bool SetMenuItemLangText(QMenu* menu, int item, const std::wstring& text, bool byPosition,
                         bool translate) {
  if (!menu) return false;
  QAction* action = nullptr;
  const QList<QAction*> actions = menu->actions();
  if (byPosition) {
    if (item >= 0 && item < actions.size()) action = actions[item];
  } else {
    // Separators are passed over because their missing data would read as 0. The loop runs to the
    // end, so of several entries with the same number the last one is taken.
    for (QAction* candidate : actions)
      if (!candidate->isSeparator() && candidate->data().toInt() == item) action = candidate;
  }
  if (!action) return false;
  action->setText(Platform::ToQString(translate ? LangString(text) : text));
  return true;
}

// QLineEdit handles the key first. Marking the event accepted then keeps it from travelling on to
// the window, where Enter would go to the search box and Escape to the dialog's own handling.
void EditLabel::keyPressEvent(QKeyEvent* event) {
  QLineEdit::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      break;
    default:
      break;
  }
}

// The store is held by reference and must outlive the window. No contacts are read yet; they come
// with Show, as do the caption and the tips.
VoIPContactsDlg::VoIPContactsDlg(DataStore* store)
    : Telvar::Dialog(nullptr), store_(store ? *store : GlobalDataStore()) {
  setModal(false);
  setWindowIcon(Telvar::ResourceIcon(Telvar::IDB_CONTACT));
  groupIcon_ = Telvar::ResourceIcon(Telvar::IDB_CONTACTGROUP);
  contactIcon_ = Telvar::ResourceIcon(Telvar::IDB_CONTACT);

  search_ = AddItem<FindContactCtrl>(kSearch);
  auto* options = AddItem<QPushButton>(kSearchOptions);
  // Made directly so that the delegate gets the ContactsTree type; the id set next lets Tree()
  // find it like the other controls.
  auto* tree = new ContactsTree(this);
  Platform::SetControlId(tree, kTree);
  auto* add = AddItem<QPushButton>(kAdd);
  auto* remove = AddItem<QPushButton>(kDelete);
  auto* edit = AddItem<QPushButton>(kEdit);
  auto* call = AddItem<QPushButton>(kCall);

  search_->setClearButtonEnabled(true);
  tree->setHeaderHidden(true);
  tree->setColumnCount(1);
  tree->setRootIsDecorated(true);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  // A double click is wired to EditSelected below, so it must not fold the group as well. Label
  // editing starts with the edit key or through editItem.
  tree->setExpandsOnDoubleClick(false);
  tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
  tree->setIconSize(QSize(16, 16));
  tree->setItemDelegate(new LabelDelegate(this, tree));

  const std::pair<QPushButton*, int> icons[] = {
      {options, Telvar::IDI_CONTACTSEARCH}, {add, Telvar::IDI_CONTACTADD},
      {remove, Telvar::IDI_CONTACTDELETE},  {edit, Telvar::IDI_CONTACTEDIT},
      {call, Telvar::IDI_CONTACTCALL}};
  for (const auto& [button, icon] : icons) {
    button->setIcon(Telvar::ResourceIcon(icon));
    // An auto-default button would press itself on Enter while focused; with this off, the key
    // passes on to keyPressEvent and so to the search box.
    button->setAutoDefault(false);
  }

  resize(MapDialogRect(0, 0, 200, 240).size());
  PlaceItemDlu(kSearch, 7, 7, 164, 14);
  PlaceItemDlu(kSearchOptions, 175, 7, 18, 14);
  PlaceItemDlu(kTree, 7, 25, 186, 187);
  PlaceItemDlu(kAdd, 7, 219, 18, 14);
  PlaceItemDlu(kEdit, 29, 219, 18, 14);
  PlaceItemDlu(kDelete, 51, 219, 18, 14);
  PlaceItemDlu(kCall, 175, 219, 18, 14);

  connect(options, &QPushButton::clicked, this, &VoIPContactsDlg::ShowSearchOptions);
  connect(add, &QPushButton::clicked, this, &VoIPContactsDlg::ShowAddMenu);
  connect(remove, &QPushButton::clicked, this, &VoIPContactsDlg::DeleteSelected);
  connect(edit, &QPushButton::clicked, this, &VoIPContactsDlg::EditSelected);
  connect(call, &QPushButton::clicked, this, &VoIPContactsDlg::CallSelected);
  connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelected(); });
}

// The window can be destroyed without done having run, so the search box lets go here too, while
// the tree and contacts_ still exist.
VoIPContactsDlg::~VoIPContactsDlg() { search_->Detach(); }

QTreeWidget* VoIPContactsDlg::Tree() const { return ItemAs<QTreeWidget>(kTree); }

bool VoIPContactsDlg::Show(QWidget* parent) {
  // A call while the window is open brings it to the front; its contents and search text stay.
  if (isVisible()) {
    raise();
    activateWindow();
    return true;
  }
  setWindowTitle(Platform::ToQString(LangString(L"IDS_VOIP_CONTACTSDLG_CAPTION")));
  const std::pair<int, const wchar_t*> tips[] = {
      {kSearchOptions, L"IDS_VOIP_CONTACTSDLG_TIP_SEARCHOPTIONS"},
      {kAdd, L"IDS_VOIP_CONTACTSDLG_TIP_ADD"},
      {kEdit, L"IDS_VOIP_CONTACTSDLG_TIP_EDIT"},
      {kDelete, L"IDS_VOIP_CONTACTSDLG_TIP_DELETE"},
      {kCall, L"IDS_VOIP_CONTACTSDLG_TIP_CALL"}};
  for (const auto& [id, text] : tips) Item(id)->setToolTip(Platform::ToQString(LangString(text)));
  search_->setPlaceholderText(
      Platform::ToQString(LangString(L"IDS_VOIP_CONTACTSDLG_SEARCHPROMPT")));
  search_->clear();
  Reload();
  // Attached after Reload, so the box starts on filled lists. It gets the address of contacts_,
  // which later reloads refill in place.
  search_->Attach(&contacts_, Tree());
  if (parent) {
    const QRect area = parent->window()->frameGeometry();
    // With the parent's centre at (500, 400) and a window of 400 by 300, the corner goes to (300,
    // 250).
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
  activateWindow();
  search_->setFocus();
  return true;
}

// The search box is detached before the items it was given are deleted. Clearing the tree leaves
// the pointers in groupItems_ dead, so the map is emptied with it; the records stay until the next
// Reload.
void VoIPContactsDlg::done(int result) {
  search_->HideResults();
  search_->Detach();
  Tree()->clear();
  groupItems_.clear();
  Telvar::Dialog::done(result);
}

void VoIPContactsDlg::Reload() {
  // The search list points into the contacts about to go.
  search_->HideResults();
  QTreeWidget* tree = Tree();
  // The items go before the records they point at. The marks in numbersRead_ go as well, so that
  // EnsureNumbers asks the store again for the contacts read anew.
  tree->clear();
  groups_.clear();
  contacts_.clear();
  groupItems_.clear();
  numbersRead_.clear();

  std::vector<VoIPContactGroup> groups;
  store_.GetContactGroups(&groups);
  for (VoIPContactGroup& group : groups) {
    // The item keeps a pointer to the record, so the group moves to its final place first and the
    // item is made from back().
    groups_.push_back(std::move(group));
    AddGroupItem(groups_.back());
    std::vector<VoIPContact> contacts;
    store_.GetContactsOfGroup(groups_.back().id, &contacts);
    for (VoIPContact& contact : contacts) contacts_.push_back(std::move(contact));
  }
  for (VoIPContact& contact : contacts_) AddContactItem(contact);
  for (const auto& [id, item] : groupItems_) item->setExpanded(true);
}

ContactTreeItem* VoIPContactsDlg::AddGroupItem(VoIPContactGroup& group) {
  auto* item = new ContactTreeItem(&group, groupIcon_);
  Tree()->addTopLevelItem(item);
  groupItems_[group.id] = item;
  return item;
}

// Returns null and makes no item when the contact's group is not in the tree, so a caller that
// uses the item has to test it.
ContactTreeItem* VoIPContactsDlg::AddContactItem(VoIPContact& contact) {
  auto found = groupItems_.find(contact.groupId);
  if (found == groupItems_.end()) return nullptr;
  auto* item = new ContactTreeItem(&contact, contactIcon_);
  found->second->addChild(item);
  return item;
}

// Null also when the current item is not selected, so the buttons act on what the user sees
// marked.
ContactTreeItem* VoIPContactsDlg::SelectedItem() const {
  QTreeWidgetItem* item = Tree()->currentItem();
  return item && item->isSelected() ? dynamic_cast<ContactTreeItem*>(item) : nullptr;
}

QPoint VoIPContactsDlg::BelowButton(int id) const {
  QWidget* button = Item(id);
  return button->mapToGlobal(QPoint(0, button->height()));
}

// A dismissed menu gives 0, so an entry needs a non-zero number to be told apart from it.
int VoIPContactsDlg::TrackMenu(QMenu& menu, const QPoint& globalPos) {
  QAction* chosen = menu.exec(globalPos);
  return chosen ? chosen->data().toInt() : 0;
}

bool VoIPContactsDlg::RunContactDialog(VoIPContact& contact) {
  VoIPContactDlg dialog(this, &store_);
  return dialog.EditContact(&contact);
}

void VoIPContactsDlg::ReportStoreFailure() {
  LangMessageBox(Id(), L"IDS_VOIP_CONTACTSDLG_STOREFAILED", L"IDS_MSG_ERROR_CAP",
                 Platform::MB_ICONERROR);
}

// Puts the stored numbers into the contact before it is edited, written back whole or called. The
// store is asked once per id, until Reload or the contact's own deletion drops the mark. A failed
// read leaves contact and mark alone, so the next call tries again; on false the caller must stop.
bool VoIPContactsDlg::EnsureNumbers(VoIPContact& contact) {
  if (numbersRead_.count(contact.id)) return true;
  std::vector<VoIPContactNumber> numbers;
  if (!store_.GetContactNumbers(contact, &numbers)) {
    // Taken as "no numbers", they would be written back as none.
    LangMessageBox(Id(), L"IDS_VOIP_CONTACTSDLG_NUMBERSFAILED", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_ICONERROR);
    return false;
  }
  contact.numbers = std::move(numbers);
  numbersRead_.insert(contact.id);
  return true;
}

void VoIPContactsDlg::OnCommand(int command) {
  switch (command) {
    case kCmdAddGroup: AddGroup(); break;
    case kCmdAddContact: AddContact(); break;
    case kCmdImport: ImportContacts(); break;
    default: break;
  }
}

void VoIPContactsDlg::ShowAddMenu() {
  QMenu menu(this);
  // Here 0 stands for the separator and in TrackMenu for a dismissed menu, so no command may have
  // that value.
  for (int command : {int(kCmdAddGroup), int(kCmdAddContact), 0, int(kCmdImport)}) {
    if (command == 0) {
      menu.addSeparator();
      continue;
    }
    menu.addAction(QString())->setData(command);
  }
  SetMenuItemLangText(&menu, kCmdAddGroup, L"IDS_VOIP_CONTACTSDLG_ADDGROUP", false, true);
  SetMenuItemLangText(&menu, kCmdAddContact, L"IDS_VOIP_CONTACTSDLG_ADDCONTACT", false, true);
  SetMenuItemLangText(&menu, kCmdImport, L"IDS_VOIP_CONTACTSDLG_IMPORTCONTACTS", false, true);
  if (int command = TrackMenu(menu, BelowButton(kAdd))) OnCommand(command);
}

void VoIPContactsDlg::ShowSearchOptions() {
  QMenu menu(this);
  QAction* title = menu.addAction(QString());
  title->setData(int(kCmdSearchTitle));
  title->setEnabled(false);
  QAction* byName = menu.addAction(QString());
  byName->setData(int(kCmdSearchByName));
  byName->setCheckable(true);
  byName->setChecked(search_->GetSearchByName());
  QAction* byCompany = menu.addAction(QString());
  byCompany->setData(int(kCmdSearchByCompany));
  byCompany->setCheckable(true);
  byCompany->setChecked(search_->GetSearchByCompany());
  SetMenuItemLangText(&menu, kCmdSearchTitle, L"IDS_VOIP_CONTACTSDLG_FINDOPTS_SEARCHBY", false,
                      true);
  SetMenuItemLangText(&menu, kCmdSearchByName, L"IDS_VOIP_CONTACTSDLG_FINDOPTS_NAME", false, true);
  SetMenuItemLangText(&menu, kCmdSearchByCompany, L"IDS_VOIP_CONTACTSDLG_FINDOPTS_COMPANY", false,
                      true);
  // At least one of the two stays on.
  switch (TrackMenu(menu, BelowButton(kSearchOptions))) {
    case kCmdSearchByName:
      // Switching on needs no condition, switching off needs the other one on. With name on and
      // company off, choosing name changes nothing.
      if (!search_->GetSearchByName()) search_->SetSearchByName(true);
      else if (search_->GetSearchByCompany()) search_->SetSearchByName(false);
      break;
    case kCmdSearchByCompany:
      if (!search_->GetSearchByCompany()) search_->SetSearchByCompany(true);
      else if (search_->GetSearchByName()) search_->SetSearchByCompany(false);
      break;
    default:
      break;
  }
}

void VoIPContactsDlg::AddGroup() {
  VoIPContactGroup group;
  group.name = LangString(L"IDS_VOIP_CONTACTSDLG_NEWGROUP");
  if (!store_.AddContactGroup(group)) {
    ReportStoreFailure();
    return;
  }
  // Copied after the store call, so the list gets the group as that call left it; AddGroupItem
  // registers the item under its id.
  groups_.push_back(group);
  ContactTreeItem* item = AddGroupItem(groups_.back());
  Tree()->setCurrentItem(item);
  Tree()->setFocus();
  // The user names the group at once.
  Tree()->editItem(item);
}

void VoIPContactsDlg::AddContact() {
  if (Tree()->topLevelItemCount() == 0) {
    LangMessageBox(Id(), L"IDS_VOIP_MSG_NOGROUP_TXT", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_ICONWARNING);
    return;
  }
  VoIPContact contact;
  // A selected group, or the group of a selected contact, is the preset. Without a selection the
  // id stays as constructed, and the dialog falls back on the first group if none matches.
  if (ContactTreeItem* item = SelectedItem())
    contact.groupId = item->GetKind() == ContactTreeItem::kGroup ? item->Group()->id
                                                                  : item->Contact()->groupId;
  if (!RunContactDialog(contact)) return;
  if (!store_.AddContact(contact)) {
    ReportStoreFailure();
    return;
  }
  contacts_.push_back(contact);
  // The numbers have just come from the dialog, so EnsureNumbers need not fetch them.
  numbersRead_.insert(contact.id);
  if (ContactTreeItem* item = AddContactItem(contacts_.back())) Tree()->scrollToItem(item);
}

void VoIPContactsDlg::EditSelected() {
  ContactTreeItem* item = SelectedItem();
  if (!item) {
    LangMessageBox(Id(), L"IDS_VOIP_MSG_NOITEMSELECTED_TXT", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_ICONWARNING);
    return;
  }
  if (item->GetKind() == ContactTreeItem::kGroup) {
    Tree()->editItem(item);
    return;
  }
  VoIPContact* contact = item->Contact();
  if (!EnsureNumbers(*contact)) return;
  // The dialog works on a copy, so a cancel or a failed write leaves the record in memory as it
  // was.
  VoIPContact copy = *contact;
  if (!RunContactDialog(copy)) return;
  if (!store_.ReplaceContact(copy)) {
    ReportStoreFailure();
    return;
  }
  const bool moved = copy.groupId != contact->groupId;
  const bool renamed = copy.name != contact->name;
  *contact = copy;
  if (moved) {
    // To the end of its new group.
    delete item;
    // The old item alone was deleted. The record keeps its address in contacts_, so the new item
    // can point at it.
    if (ContactTreeItem* added = AddContactItem(*contact)) {
      Tree()->setCurrentItem(added);
      Tree()->scrollToItem(added);
    }
  } else if (renamed) {
    item->setText(0, Platform::ToQString(contact->name));
  }
}

void VoIPContactsDlg::DeleteSelected() {
  ContactTreeItem* item = SelectedItem();
  if (!item) return;
  if (item->GetKind() == ContactTreeItem::kGroup) {
    if (groups_.size() <= 1) {
      LangMessageBox(Id(), L"IDS_VOIP_MSG_CANNOTDELETEGROUP_TXT", L"IDS_MSG_ERROR_CAP",
                     Platform::MB_ICONERROR);
      return;
    }
    if (item->childCount() > 0 &&
        LangMessageBox(Id(), L"IDS_VOIP_MSG_DELETEGROUP_TXT", L"IDS_MSG_QUESTION_CAP",
                       Platform::MB_YESNO | Platform::MB_ICONQUESTION) != Platform::IDYES)
      return;
    // Copied by value: the id is still compared after the group it came from has been erased from
    // the list.
    const std::wstring id = item->Group()->id;
    if (!store_.DeleteContactGroup(id)) {
      ReportStoreFailure();
      return;
    }
    // The order matters: the results list points into the contacts and the items point at both
    // kinds of record, so these go first and the records last.
    search_->HideResults();
    delete item;  // with its contacts' items
    groupItems_.erase(id);
    contacts_.remove_if([&id](const VoIPContact& contact) { return contact.groupId == id; });
    groups_.remove_if([&id](const VoIPContactGroup& group) { return group.id == id; });
    return;
  }
  const std::wstring id = item->Contact()->id;
  if (!store_.DeleteContact(id)) {
    ReportStoreFailure();
    return;
  }
  search_->HideResults();
  delete item;
  contacts_.remove_if([&id](const VoIPContact& contact) { return contact.id == id; });
  numbersRead_.erase(id);
}

void VoIPContactsDlg::EndLabelEdit(ContactTreeItem* item, const QString& text) {
  // An empty name keeps the old one.
  if (!item || text.trimmed().isEmpty()) return;
  const std::wstring name = Platform::FromQString(text);
  if (item->GetKind() == ContactTreeItem::kGroup) {
    VoIPContactGroup group = *item->Group();
    group.name = name;
    if (!store_.ReplaceContactGroup(group)) {
      ReportStoreFailure();
      return;
    }
    *item->Group() = group;
  } else {
    VoIPContact* contact = item->Contact();
    // The stored record is written whole: its numbers must be the stored ones.
    if (!EnsureNumbers(*contact)) return;
    // Renamed as a copy, so a failed write leaves the old name in memory as well as in the tree.
    VoIPContact renamed = *contact;
    renamed.name = name;
    if (!store_.ReplaceContact(renamed)) {
      ReportStoreFailure();
      return;
    }
    *contact = renamed;
  }
  item->setText(0, text);
  Tree()->setCurrentItem(item);
}

void VoIPContactsDlg::CallSelected() {
  ContactTreeItem* item = SelectedItem();
  if (!item || item->GetKind() != ContactTreeItem::kContact) {
    LangMessageBox(Id(), L"IDS_VOIP_MSG_NOCONTACTSELECTED_TXT", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_ICONWARNING);
    return;
  }
  if (!EnsureNumbers(*item->Contact())) return;
  // A copy: the menu runs the event loop, and the contact may go meanwhile.
  const std::vector<VoIPContactNumber> numbers = item->Contact()->numbers;
  if (numbers.empty()) {
    LangMessageBox(Id(), L"IDS_VOIP_MSG_NOCONTACTNUMBERS_TXT", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_ICONWARNING);
    return;
  }
  QMenu menu(this);
  for (size_t i = 0; i < numbers.size(); ++i) {
    const std::wstring line =
        FormatString(L"%s \t[%s]", GetAddressTypeText(numbers[i].type), numbers[i].number);
    // Numbered from 1 because 0 means a dismissed menu: the third line carries 3 and leads to
    // numbers[2] below.
    menu.addAction(Platform::ToQString(line))->setData(static_cast<int>(i + 1));
  }
  const int chosen = TrackMenu(menu, BelowButton(kCall));
  if (chosen >= 1 && chosen <= static_cast<int>(numbers.size()) && dialer_)
    dialer_(numbers[static_cast<size_t>(chosen - 1)].number);
}

void VoIPContactsDlg::ImportContacts() {
  const Platform::UiServices& ui = Platform::Ui();
  if (!ui.fileChooser) return;
  std::wstring path;
  if (!ui.fileChooser->ChooseFile(Id(), false, LangString(L"IDS_VOIP_CONTACTSDLG_IMPORTTITLE"),
                                  LangString(L"IDS_VOIP_CONTACTSDLG_IMPORTFILTER"), L"vcf", path))
    return;
  ImportFile(path);
}

// ReadContacts gets this object to report to, and OnContact collects the usable contacts in
// imported_, which is therefore emptied before and after. A non-zero count with an empty list is
// the case of contacts found but none usable.
void VoIPContactsDlg::ImportFile(const std::wstring& path) {
  imported_.clear();
  const int count = OutlookContacts::ReadContacts(this, path);
  if (count == 0) {
    LangMessageBox(Id(), L"IDS_VOIP_CONTACTSDLG_NOCONTACTS", L"IDS_MSG_INFO_CAP",
                   Platform::MB_ICONINFORMATION);
  } else if (imported_.empty()) {
    LangMessageBox(Id(), L"IDS_VOIP_CONTACTSDLG_NOIMPORTABLECONTACTS", L"IDS_MSG_INFO_CAP",
                   Platform::MB_ICONINFORMATION);
  } else if (Platform::ShowMessageBox(
                 Id(), LangFormat(L"IDS_VOIP_CONTACTSDLG_CONFIRMIMPORT",
                                  static_cast<int>(imported_.size())),
                 LangString(L"IDS_MSG_QUESTION_CAP"),
                 Platform::MB_YESNO | Platform::MB_ICONQUESTION) == Platform::IDYES) {
    StoreImported();
  }
  imported_.clear();
}

// Merges the collected contacts into the store. The new group takes the ones the store does not
// know and is removed again if none was added: of five contacts with three known, two land in it;
// with all five known it goes. A failure with one contact does not stop the others and is reported
// once at the end. Reload then shows what was really stored.
void VoIPContactsDlg::StoreImported() {
  VoIPContactGroup group;
  group.name = LangString(L"IDS_VOIP_CONTACTSDLG_OUTLOOKGROUP");
  if (!store_.AddContactGroup(group)) {
    ReportStoreFailure();
    return;
  }
  int added = 0;
  bool failed = false;
  for (VoIPContact& contact : imported_) {
    VoIPContact stored;
    if (store_.GetContact(contact.id, stored)) {
      // Imported before: its name and group stay, the company is the card's, and numbers the
      // card adds join the ones stored (those added by hand stay).
      if (!store_.GetContactNumbers(stored, &stored.numbers)) {
        // Written back without its stored numbers the contact would lose them, so it is skipped.
        failed = true;
        continue;
      }
      stored.company = contact.company;
      for (const VoIPContactNumber& number : contact.numbers) {
        // Checked against the growing list, so a number that stands twice on the card is added
        // once.
        const bool known = std::any_of(
            stored.numbers.begin(), stored.numbers.end(),
            [&number](const VoIPContactNumber& have) { return SameNumber(have.number, number.number); });
        if (!known) stored.numbers.push_back(number);
      }
      if (!store_.ReplaceContact(stored)) failed = true;
      continue;
    }
    contact.groupId = group.id;
    // A new contact goes in under the id it already carries, the one GetContact looks up above
    // when the same card comes again.
    if (store_.ReplaceContact(contact)) ++added;
    else failed = true;
  }
  if (added == 0 && !store_.DeleteContactGroup(group.id)) failed = true;
  if (failed) ReportStoreFailure();
  Reload();
}

// An item with an error is logged and its code handed back to the reader. One that ContactFromItem
// turns down is dropped with 0, without a log entry or message here.
int VoIPContactsDlg::OnContact(const OutlookContacts::ContactItem& item) {
  if (item.error != 0) {
    Log(2, LangString(L"IDS_VOIP_CONTACTSDLG_MSOUTLOOKCONTACTERR"), item.error, item.line);
    return item.error;
  }
  VoIPContact contact;
  if (OutlookContacts::ContactFromItem(item, contact)) imported_.push_back(std::move(contact));
  return 0;
}

void VoIPContactsDlg::OnError(const OutlookContacts::Error& error) {
  const std::wstring text = LangFormat(L"IDS_VOIP_CONTACTSDLG_MSOUTLOOKERR", error.code);
  Log(1, L"%s (%s)", text, error.path);
  Platform::ShowMessageBox(Id(), text, LangString(L"IDS_MSG_ERROR_CAP"), Platform::MB_ICONERROR);
}

// Gets the keys a focused child has not accepted, which is why EditLabel accepts its own Enter.
void VoIPContactsDlg::keyPressEvent(QKeyEvent* event) {
  // Enter goes to the search box and never closes the window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    search_->HandleKey(event->key());
    event->accept();
    return;
  }
  Telvar::Dialog::keyPressEvent(event);
}

void VoIPContactsDlg::mousePressEvent(QMouseEvent* event) {
  // A press on the bare window closes the results list; one that a child control takes does not
  // come here.
  search_->HideResults();
  Telvar::Dialog::mousePressEvent(event);
}

bool VoIPContactsDlg::event(QEvent* event) {
  // The title bar, and a window that moves away from its list.
  if (event->type() == QEvent::NonClientAreaMouseButtonPress || event->type() == QEvent::Move)
    search_->HideResults();
  return Telvar::Dialog::event(event);
}

}  // namespace QN

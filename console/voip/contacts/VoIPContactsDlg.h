// The phone's address book: contact groups as the top items of a tree with their contacts
// below them, a search box above it, and buttons to add, edit, delete and call. The phone owns
// one window object for its whole life; each opening reads the groups and contacts afresh from
// the data store, and every change is written through at once. A change the store refuses is
// reported and leaves the tree as it was.
//
// The add menu also imports an address-book file (vCard) the user chooses: new contacts go into
// a group of their own, contacts imported before keep their name and group, take the card's
// company and gain the numbers they did not have.
#pragma once

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/ui/Dialog.h"
#include "console/voip/OutlookContacts.h"
#include "console/voip/VoIPRecords.h"

class QTreeWidget;

namespace QN {

class ContactTreeItem;
class DataStore;
class FindContactCtrl;

// Sets a menu item's text: the item by command id, or by position with `byPosition`; with
// `translate` the text is a language-pack id. False when there is no such item.
bool SetMenuItemLangText(QMenu* menu, int item, const std::wstring& text, bool byPosition,
                         bool translate);

// The label editor of the contacts tree: Enter and Escape end the editing and go no further, so
// they never press the window's buttons or close it.
class EditLabel : public QLineEdit {
  Q_OBJECT

 public:
  explicit EditLabel(QWidget* parent = nullptr) : QLineEdit(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class VoIPContactsDlg : public Telvar::Dialog, public OutlookContacts::IEventListener {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 125;
  enum Control {
    kSearch = 1000, kSearchOptions = 1010, kTree = 1001, kAdd = 3006, kDelete = 1004,
    kEdit = 1009, kCall = 1005,
  };
  enum Command {
    kCmdAddGroup = 1002, kCmdAddContact = 1003, kCmdImport = 3007,
    kCmdSearchByName = 40005, kCmdSearchByCompany = 40006, kCmdSearchTitle = 40007,
  };
  // Places a call to a number; its answer is not looked at.
  using Dialer = std::function<bool(const std::wstring& number)>;

  // Contacts come from `store` (the program's store when none is given).
  explicit VoIPContactsDlg(DataStore* store = nullptr);
  ~VoIPContactsDlg() override;

  void SetDialer(Dialer dialer) { dialer_ = std::move(dialer); }

  // Opens the window near `parent`, or gives it the focus when it is open.
  bool Show(QWidget* parent);
  bool IsOpen() const { return isVisible(); }
  // Rebuilds the tree from the store.
  void Reload();

  // The commands of the buttons and menus.
  void OnCommand(int command);
  void AddGroup();
  void AddContact();
  void EditSelected();
  void DeleteSelected();
  void CallSelected();
  void ShowAddMenu();
  void ShowSearchOptions();
  // Asks for an address-book file and imports it.
  void ImportContacts();
  // Imports the file: the counts, the question, then the store.
  void ImportFile(const std::wstring& path);
  // Closing (the close button, Escape): the tree and the search box are let go.
  void done(int result) override;
  // The end of a label editing with the text typed.
  void EndLabelEdit(ContactTreeItem* item, const QString& text);

  // OutlookContacts::IEventListener
  int OnContact(const OutlookContacts::ContactItem& item) override;
  void OnError(const OutlookContacts::Error& error) override;

  QTreeWidget* Tree() const;
  FindContactCtrl* SearchBox() const { return search_; }
  const std::list<VoIPContactGroup>& Groups() const { return groups_; }
  const std::list<VoIPContact>& Contacts() const { return contacts_; }

 protected:
  // Shows the menu at the global point and answers the chosen command (0 for none).
  virtual int TrackMenu(QMenu& menu, const QPoint& globalPos);
  // Runs the contact dialog on `contact`; true when it ended with OK.
  virtual bool RunContactDialog(VoIPContact& contact);

  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  ContactTreeItem* SelectedItem() const;
  ContactTreeItem* AddGroupItem(VoIPContactGroup& group);
  ContactTreeItem* AddContactItem(VoIPContact& contact);
  // Reads the contact's numbers when they were not read yet; false (reported) when the store
  // cannot give them.
  bool EnsureNumbers(VoIPContact& contact);
  void ReportStoreFailure();
  void StoreImported();
  QPoint BelowButton(int id) const;

  DataStore& store_;
  Dialer dialer_;
  std::list<VoIPContactGroup> groups_;
  std::list<VoIPContact> contacts_;
  std::vector<VoIPContact> imported_;
  std::map<std::wstring, ContactTreeItem*> groupItems_;
  std::set<std::wstring> numbersRead_;
  FindContactCtrl* search_ = nullptr;
  QIcon groupIcon_;
  QIcon contactIcon_;
};

}  // namespace QN

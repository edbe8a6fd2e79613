// The contacts window and its search box off screen over a real data store: the tree, the
// search list, the add, edit, rename, delete and call commands with their rules, failures of the
// store, and the import of an address-book file.
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "common/SQLiteDB.h"
#include "console/voip/contacts/ContactTreeItem.h"
#include "console/voip/contacts/FindContactCtrl.h"
#include "console/voip/contacts/VoIPContactsDlg.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tests/console/voip/contacts/ContactsTestSupport.h"

namespace {

using QN::ContactTreeItem;
using QN::FindContactCtrl;
using QN::VoIPContact;
using QN::VoIPContactNumber;
using QN::VoIPContactsDlg;

// The window with its menus and the contact dialog answered by the test.
class ScriptedWindow : public VoIPContactsDlg {
 public:
  using VoIPContactsDlg::VoIPContactsDlg;

  // The texts of each menu shown, and the command each answer picks (0 once they run out).
  std::vector<QStringList> menus;
  std::vector<int> menuAnswers;
  // Edits the contact handed to the contact dialog; false answers Cancel.
  std::function<bool(VoIPContact&)> contactDialog = [](VoIPContact&) { return false; };
  // Each contact is copied here before contactDialog edits it, so a test sees exactly what the
  // window passed in.
  std::vector<VoIPContact> offered;

 protected:
  // Stands in for the menu on screen. The texts are recorded first, with "-" for a separator, and
  // then the front answer is taken off the queue, so several answers serve several menus in order.
  // An empty queue gives 0, which the window must treat as nothing chosen.
  int TrackMenu(QMenu& menu, const QPoint&) override {
    QStringList texts;
    for (QAction* action : menu.actions())
      texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    menus.push_back(texts);
    if (menuAnswers.empty()) return 0;
    const int answer = menuAnswers.front();
    menuAnswers.erase(menuAnswers.begin());
    return answer;
  }
  // The contact is passed on by reference, so the callback's edits reach the window. The returned
  // bool tells the window whether to keep them.
  bool RunContactDialog(VoIPContact& contact) override {
    offered.push_back(contact);
    return contactDialog(contact);
  }
};

// Collects log lines as the level, a space and the text, so a level 2 message starts with "2 ".
// The sink captures this object, so the destructor must unset it or later logging would write into
// a dead vector.
class LogLines {
 public:
  LogLines() {
    Platform::SetLogSink([this](int level, const std::wstring& text) {
      lines.push_back(std::to_wstring(level) + L" " + text);
    });
  }
  ~LogLines() { Platform::SetLogSink(nullptr); }
  std::vector<std::wstring> lines;
};

// The window is created in SetUp but not shown, so a test can fill the store first and then call
// Open to have it read.
class ContactsWindowTest : public ContactsTest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    window = std::make_unique<ScriptedWindow>(&store);
    // Records the number instead of calling and reports success. The lambda captures the fixture,
    // which outlives the window because TearDown destroys the window first.
    window->SetDialer([this](const std::wstring& number) {
      dialled.push_back(number);
      return true;
    });
  }
  // The window was given the store's address, so it is destroyed while the store is still open.
  // The base class closes the store last.
  void TearDown() override {
    window.reset();
    StoreFixture::TearDown();
  }

  // Waiting for the window to become active matters because many tests depend on keyboard focus. A
  // failed ASSERT here returns only from Open; the calling test goes on.
  void Open() {
    ASSERT_TRUE(window->Show(nullptr));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  QTreeWidget* Tree() const { return window->Tree(); }
  FindContactCtrl* Search() const { return window->SearchBox(); }

  // The tree as "group: contact, contact" lines.
  std::vector<std::wstring> Shown() const {
    std::vector<std::wstring> lines;
    for (int i = 0; i < Tree()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* group = Tree()->topLevelItem(i);
      std::wstring line = group->text(0).toStdWString() + L":";
      // The separator is written in front of each contact, a space for the first and a comma for
      // the rest. An empty group therefore reads "Accounts:" with nothing after the colon, and a
      // filled one "support: Adam, zoe".
      for (int j = 0; j < group->childCount(); ++j)
        line += (j ? L", " : L" ") + group->child(j)->text(0).toStdWString();
      lines.push_back(line);
    }
    return lines;
  }
  // Searches groups and contacts alike. When several items share the text the first found is
  // returned, so tests that need one particular item must give it a unique name. Returns null when
  // nothing matches.
  ContactTreeItem* ItemNamed(const QString& text) const {
    const QList<QTreeWidgetItem*> found =
        Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : dynamic_cast<ContactTreeItem*>(found.first());
  }
  // Making the item current also selects it, which is what the window's commands act on. It does
  // not move keyboard focus, so an open search list stays open.
  void Select(const QString& text) {
    ContactTreeItem* item = ItemNamed(text);
    ASSERT_TRUE(item) << text.toStdString();
    Tree()->setCurrentItem(item);
  }
  // The boxes pile up over the whole test until it clears ui.messageBox.shown, so expected counts
  // include earlier ones.
  std::vector<std::wstring> Boxes() const {
    std::vector<std::wstring> texts;
    for (const auto& shown : ui.messageBox.shown) texts.push_back(shown.text);
    return texts;
  }
  QStringList ResultTexts() const {
    QStringList texts;
    for (int i = 0; i < Search()->ResultList()->count(); ++i)
      texts << Search()->ResultList()->item(i)->text();
    return texts;
  }
  // Types into the search box as the user does: the whole text at once, or key by key.
  void Type(const QString& text) { QTest::keyClicks(Search(), text); }

  std::unique_ptr<ScriptedWindow> window;
  std::vector<std::wstring> dialled;
};

// ---- Opening and the tree -------------------------------------------------------------------

TEST_F(ContactsWindowTest, GroupsWithTheirContactsExpandedAndReadAfreshAtEachOpening) {
  // Groups and contacts are created in reverse alphabetical order, so the expected lines prove
  // that the tree sorts them rather than keeping the order of insertion.
  const auto support = AddGroup(L"support");
  const auto accounts = AddGroup(L"Accounts");
  AddContact(support, L"zoe", L"");
  AddContact(support, L"Adam", L"");
  Open();
  EXPECT_EQ(window->windowTitle().toStdWString(), LangString(L"IDS_VOIP_CONTACTSDLG_CAPTION"));
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"Accounts:", L"support: Adam, zoe"}));
  EXPECT_TRUE(Tree()->topLevelItem(1)->isExpanded());

  // Bea is written straight to the store behind the window's back. Show on an open window must not
  // read the store again, so Accounts stays empty until the window is closed and reopened.
  AddContact(accounts, L"Bea", L"");
  window->Show(nullptr);  // open: focused only
  EXPECT_EQ(Shown().front(), L"Accounts:");
  window->close();
  EXPECT_FALSE(window->IsOpen());
  EXPECT_EQ(Tree()->topLevelItemCount(), 0) << "closing lets the tree go";
  Open();
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"Accounts: Bea", L"support: Adam, zoe"}));
}

// Return is the main key and Enter the one on the keypad. Both are tried, one sent to the tree and
// one to the window itself, because either could otherwise be taken as accepting and closing the
// window.
TEST_F(ContactsWindowTest, EnterGoesToTheSearchBoxAndNeverClosesTheWindow) {
  const auto group = AddGroup(L"General");
  AddContact(group, L"Ann", L"");
  Open();
  Tree()->setFocus();
  QTest::keyClick(Tree(), Qt::Key_Return);
  EXPECT_TRUE(window->IsOpen());
  QTest::keyClick(window.get(), Qt::Key_Enter);
  EXPECT_TRUE(window->IsOpen());
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_FALSE(window->IsOpen()) << "Escape closes";
}

// ---- Search box ----------------------------------------------------------------------------

class SearchBoxTest : public ContactsWindowTest {
 protected:
  // The contacts are chosen so that "smith" occurs in a name for one and in a company for others,
  // Xavier matches "xa" in both fields, and the two Anna Bergs differ only in their company. They
  // must be stored before Open, which reads them.
  void SetUp() override {
    ContactsWindowTest::SetUp();
    const auto a = AddGroup(L"Customers");
    const auto b = AddGroup(L"Partners");
    AddContact(a, L"Maria Lopez", L"Acme");
    AddContact(a, L"john smith", L"Globex");
    AddContact(b, L"Anna Berg", L"Smithson Ltd");
    AddContact(b, L"Anna Berg", L"Initech");
    AddContact(b, L"Xavier", L"Xavier & Acme Smithy");
    Open();
    Search()->setFocus();
  }
};

TEST_F(SearchBoxTest, OneCharacterOpensNothingTheSecondOpensTheList) {
  // A search needs at least two characters: "s" shows nothing and "sm" opens the list. The setText
  // calls below replace the whole text at once, and the same rules must hold for them, including
  // hiding the list again when the text shrinks to one character.
  Type("s");
  EXPECT_FALSE(Search()->ResultsShown());
  Type("m");
  EXPECT_TRUE(Search()->ResultsShown());
  Search()->setText("qq");
  EXPECT_FALSE(Search()->ResultsShown()) << "no match hides the list";
  Search()->setText("sm");
  EXPECT_TRUE(Search()->ResultsShown());
  Search()->setText("s");
  EXPECT_FALSE(Search()->ResultsShown());
}

// Matching ignores case and is not tied to the start of the field: "SMITH" finds "john smith" by
// name and "Xavier & Acme Smithy" by company. The results are sorted ignoring case too, since
// "john smith" comes before "Xavier" although a lower-case j has the higher character code.
TEST_F(SearchBoxTest, MatchesByTheSearchFlags) {
  struct Case {
    const char* text;
    bool byName, byCompany;
    QStringList expected;
  };
  const Case cases[] = {
      {"SMITH", true, true, {"Anna Berg", "john smith", "Xavier"}},
      {"smith", true, false, {"john smith"}},
      {"smith", false, true, {"Anna Berg", "Xavier"}},
      {"acme", true, true, {"Maria Lopez", "Xavier"}},
      {"an", true, true, {"Anna Berg", "Anna Berg"}},
      // By name and by company: listed once.
      {"xa", true, true, {"Xavier"}},
      {"xa", false, true, {"Xavier"}},
      {"ac", true, true, {"Maria Lopez", "Xavier"}},
  };
  for (const Case& c : cases) {
    // Between the second and third case both flags are off for a moment, name being cleared before
    // company is set. The setters have to accept that; the rule that one flag stays on is checked
    // on the menu instead.
    Search()->SetSearchByName(c.byName);
    Search()->SetSearchByCompany(c.byCompany);
    // Some neighbouring cases use the same text with other flags. QLineEdit reports no change when
    // it is given the text it already has, so the box is emptied first to make each setText a new
    // search.
    Search()->clear();
    Search()->setText(c.text);
    EXPECT_EQ(ResultTexts(), c.expected) << c.text << " " << c.byName << c.byCompany;
    if (!c.expected.isEmpty()) {
      // The first entry is preselected, so Enter can pick it without an arrow key.
      EXPECT_EQ(Search()->ResultList()->currentRow(), 0) << c.text;
    }
  }
}

TEST_F(SearchBoxTest, UpAndDownWrapAndEnterRevealsTheChosenContact) {
  // The current row goes from 0 to 1 with Up, back to 0 with Down, and to 1 with the last Down, so
  // the second Anna Berg is the one chosen.
  Type("an");
  ASSERT_EQ(ResultTexts(), (QStringList{"Anna Berg", "Anna Berg"}));
  QListWidget* list = Search()->ResultList();
  QTest::keyClick(Search(), Qt::Key_Up);
  EXPECT_EQ(list->currentRow(), 1) << "Up on the first goes to the last";
  QTest::keyClick(Search(), Qt::Key_Down);
  EXPECT_EQ(list->currentRow(), 0) << "Down on the last goes to the first";
  QTest::keyClick(Search(), Qt::Key_Down);
  // Each entry carries the address of its contact as an integer under UserRole. The tree item must
  // point to the same object, which is how the test tells apart two contacts whose texts are
  // identical.
  const auto* chosen = reinterpret_cast<const VoIPContact*>(
      list->currentItem()->data(Qt::UserRole).value<quintptr>());
  ASSERT_TRUE(chosen);

  // All groups start expanded, so they are collapsed here to make sure that the expansion checked
  // below comes from pressing Return.
  Tree()->collapseAll();
  QTest::keyClick(Search(), Qt::Key_Return);
  EXPECT_FALSE(Search()->ResultsShown());
  auto* item = dynamic_cast<ContactTreeItem*>(Tree()->currentItem());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Contact(), chosen) << "the entry chosen, not the other of the same name";
  EXPECT_TRUE(item->isSelected());
  EXPECT_TRUE(item->parent()->isExpanded()) << "revealed";
  EXPECT_TRUE(Tree()->hasFocus());
  EXPECT_TRUE(window->IsOpen());
}

// The first entry takes the height of the search box and further entries add to it, up to
// kMaxExtraHeight. The three searches cover no extra rows, more than the limit allows, and a
// number of rows for which the test works out the smaller of the two.
TEST_F(SearchBoxTest, TheListHeightFollowsItsEntriesUpToALimit) {
  Type("xa");
  ASSERT_EQ(Search()->ResultList()->count(), 1);
  EXPECT_EQ(Search()->ResultList()->height(), Search()->height()) << "one entry: the box's height";
  EXPECT_EQ(Search()->ResultList()->width(), Search()->width());
  EXPECT_EQ(Search()->ResultList()->geometry().top(),
            Search()->mapToGlobal(QPoint(0, Search()->height())).y()) << "right under the box";

  // The window reads the store when it opens, so it has to be closed and reopened to see the new
  // contacts.
  window->close();
  const auto many = AddGroup(L"Many");
  for (int i = 0; i < 20; ++i) AddContact(many, L"Caller " + std::to_wstring(i), L"");
  Open();
  Search()->setFocus();
  Type("ca");
  ASSERT_EQ(Search()->ResultList()->count(), 20);
  // Nineteen rows beyond the first would be taller than the limit, so the height stops at the
  // box's own plus kMaxExtraHeight.
  EXPECT_EQ(Search()->ResultList()->height(), Search()->height() + FindContactCtrl::kMaxExtraHeight);

  Search()->setText("caller 1");  // 1 and 10-19
  const int entries = Search()->ResultList()->count();
  ASSERT_EQ(entries, 11);
  // With 11 entries the extra height is ten rows, or the limit if that is smaller. The row height
  // is asked of the list because it depends on font and style.
  const int extra = std::min(FindContactCtrl::kMaxExtraHeight,
                             Search()->ResultList()->sizeHintForRow(0) * (entries - 1));
  EXPECT_EQ(Search()->ResultList()->height(), Search()->height() + extra);
}

// Each way of hiding the list runs from the same starting point, and its name is printed if it
// fails.
TEST_F(SearchBoxTest, FocusLossAClickOnTheWindowAndTheHideMessageHideTheList) {
  const std::vector<std::pair<const char*, std::function<void()>>> hiders = {
      {"focus to the tree", [this] { Tree()->setFocus(); }},
      {"a click on the window",
       [this] { QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(2, 2)); }},
      {"the hide message", [this] { Search()->HideResults(); }},
  };
  for (const auto& [what, hide] : hiders) {
    // The previous round may have moved the focus and left "an" in the box. Without these two
    // calls the next round would type "anan", which matches nothing, and the list would not open.
    Search()->setFocus();
    Search()->clear();
    Type("an");
    ASSERT_TRUE(Search()->ResultsShown()) << what;
    hide();
    EXPECT_FALSE(Search()->ResultsShown()) << what;
  }
}

TEST_F(SearchBoxTest, TheSearchOptionsMenuKeepsOneFlagOn) {
  // Both flags start on. The first answer turns name off, the second tries to turn company off and
  // is refused because it is the last one on, and the third turns name on again.
  window->menuAnswers = {VoIPContactsDlg::kCmdSearchByName, VoIPContactsDlg::kCmdSearchByCompany,
                         VoIPContactsDlg::kCmdSearchByName};
  window->ShowSearchOptions();
  // The first text is a heading; the two entries after it are the commands the answers pick.
  ASSERT_EQ(window->menus.size(), 1u);
  EXPECT_EQ(window->menus[0],
            (QStringList{QString::fromStdWString(LangString(L"IDS_VOIP_CONTACTSDLG_FINDOPTS_SEARCHBY")),
                         QString::fromStdWString(LangString(L"IDS_VOIP_CONTACTSDLG_FINDOPTS_NAME")),
                         QString::fromStdWString(LangString(L"IDS_VOIP_CONTACTSDLG_FINDOPTS_COMPANY"))}));
  EXPECT_FALSE(Search()->GetSearchByName());
  EXPECT_TRUE(Search()->GetSearchByCompany());
  window->ShowSearchOptions();  // company off refused: name is off
  EXPECT_TRUE(Search()->GetSearchByCompany());
  window->ShowSearchOptions();
  EXPECT_TRUE(Search()->GetSearchByName());
}

// ---- Adding, editing, renaming, deleting -----------------------------------------------------

TEST_F(ContactsWindowTest, AddGroupStoresItAndStartsNamingIt) {
  // One group exists beforehand, so the count of two below shows that the command stored exactly
  // one more.
  AddGroup(L"General");
  Open();
  window->menuAnswers = {VoIPContactsDlg::kCmdAddGroup};
  window->ShowAddMenu();
  ASSERT_EQ(window->menus.size(), 1u);
  EXPECT_EQ(window->menus[0],
            (QStringList{QString::fromStdWString(LangString(L"IDS_VOIP_CONTACTSDLG_ADDGROUP")),
                         QString::fromStdWString(LangString(L"IDS_VOIP_CONTACTSDLG_ADDCONTACT")),
                         "-",
                         QString::fromStdWString(LangString(L"IDS_VOIP_CONTACTSDLG_IMPORTCONTACTS"))}));
  const std::wstring name = LangString(L"IDS_VOIP_CONTACTSDLG_NEWGROUP");
  EXPECT_EQ(StoredGroups().size(), 2u);
  ContactTreeItem* item = ItemNamed(QString::fromStdWString(name));
  ASSERT_TRUE(item);
  EXPECT_EQ(Tree()->currentItem(), item);

  // The label is being edited: the user types the name and presses Enter; it is stored, and
  // the window stays open.
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(qobject_cast<QN::EditLabel*>(editor));
  // Selecting the whole label makes the typed text replace the proposed name instead of being
  // added to it.
  qobject_cast<QLineEdit*>(editor)->selectAll();
  QTest::keyClicks(editor, "VIP");
  // The key goes to the label editor and must end there: if it reached the window as well, it
  // could act as the window's own Enter.
  QTest::keyClick(editor, Qt::Key_Return);
  // The new text is waited for rather than checked at once, so the test does not depend on the
  // edit ending within the key press.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return item->text(0) == "VIP"; }));
  EXPECT_TRUE(window->IsOpen());
  const auto groups = StoredGroups();
  EXPECT_TRUE(std::any_of(groups.begin(), groups.end(),
                          [](const auto& group) { return group.name == L"VIP"; }));
}

TEST_F(ContactsWindowTest, AddContactTakesTheSelectedGroupOrTheContactsGroup) {
  Open();
  // With no group in the store there is nowhere to put a contact, so the command must show its box
  // and stop before the contact dialog opens.
  window->OnCommand(VoIPContactsDlg::kCmdAddContact);
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{LangString(L"IDS_VOIP_MSG_NOGROUP_TXT")});
  EXPECT_TRUE(window->offered.empty());
  window->close();

  const auto first = AddGroup(L"First");
  const auto second = AddGroup(L"Second");
  AddContact(second, L"Ann", L"");
  Open();
  // Answers the dialog three times below: once with nothing selected, once with a group and once
  // with a contact. It fills in a group only if the window offered none, so a preselected group is
  // kept.
  window->contactDialog = [&first](VoIPContact& contact) {
    if (contact.groupId.empty()) contact.groupId = first.id;  // as the dialog does
    contact.name = L"Bob";
    contact.numbers = {{QN::kVoIPAddressWork, L"100"}};
    return true;
  };
  Tree()->clearSelection();
  window->AddContact();
  // The id is still empty here although the callback has filled it in, because offered holds the
  // copy taken before the callback ran.
  EXPECT_EQ(window->offered.back().groupId, L"") << "the dialog picks the first group";
  Select("Second");
  window->AddContact();
  EXPECT_EQ(window->offered.back().groupId, second.id);
  Select("Ann");
  window->AddContact();
  EXPECT_EQ(window->offered.back().groupId, second.id);
  // One Bob goes to First and two go to Second, each behind the contacts already there. With Ann
  // that makes three stored in Second.
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"First: Bob", L"Second: Ann, Bob, Bob"}));
  std::vector<VoIPContact> stored;
  ASSERT_TRUE(store.GetContactsOfGroup(second.id, &stored));
  EXPECT_EQ(stored.size(), 3u);
}

TEST_F(ContactsWindowTest, EditMovesAContactToTheEndOfItsNewGroup) {
  const auto a = AddGroup(L"A");
  const auto b = AddGroup(L"B");
  const VoIPContact ann = AddContact(a, L"Ann", L"", {{QN::kVoIPAddressHome, L"1"}});
  AddContact(b, L"Zed", L"");
  Open();
  // Editing without a selection must give a box and open no dialog; offered has a single entry
  // after the real edit below.
  Tree()->clearSelection();
  window->EditSelected();
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{LangString(L"IDS_VOIP_MSG_NOITEMSELECTED_TXT")});

  Select("Ann");
  window->contactDialog = [&b](VoIPContact& contact) {
    contact.groupId = b.id;
    contact.name = L"Anna";
    return true;
  };
  window->EditSelected();
  ASSERT_EQ(window->offered.size(), 1u);
  // The window fetches the numbers before it opens the dialog. Otherwise saving the edited contact
  // could replace the stored numbers with an empty list.
  EXPECT_EQ(window->offered[0].numbers, (std::vector<VoIPContactNumber>{{QN::kVoIPAddressHome, L"1"}}))
      << "the dialog sees the stored numbers";
  // Anna comes after Zed: a moved contact is appended, not sorted in as on opening.
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"A:", L"B: Zed, Anna"}));
  VoIPContact stored;
  ASSERT_TRUE(store.GetContact(ann.id, stored));
  EXPECT_EQ(stored.groupId, b.id);
  EXPECT_EQ(stored.name, L"Anna");
  EXPECT_EQ(StoredNumbers(ann).size(), 1u);

  // Cancel changes nothing.
  Select("Anna");
  // The callback changes the name and then cancels. The window must therefore hand out a copy, or
  // the tree and its own contact would keep "Nobody".
  window->contactDialog = [](VoIPContact& contact) {
    contact.name = L"Nobody";
    return false;
  };
  window->EditSelected();
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"A:", L"B: Zed, Anna"}));
}

TEST_F(ContactsWindowTest, RenameInPlace) {
  const auto group = AddGroup(L"General");
  const VoIPContact ann = AddContact(group, L"Ann", L"", {{QN::kVoIPAddressWork, L"5"}});
  Open();
  ContactTreeItem* item = ItemNamed("Ann");
  ASSERT_TRUE(item);
  // EndLabelEdit is called directly, without opening an editor. Text made only of spaces counts as
  // empty, so both calls leave the name alone and show no box.
  window->EndLabelEdit(item, "");
  window->EndLabelEdit(item, "   ");
  EXPECT_EQ(item->text(0), "Ann") << "an empty text keeps the old name";
  // Numbers never shown stay stored.
  window->EndLabelEdit(item, "Annie");
  EXPECT_EQ(item->text(0), "Annie");
  VoIPContact stored;
  ASSERT_TRUE(store.GetContact(ann.id, stored));
  EXPECT_EQ(stored.name, L"Annie");
  // The window has not shown Ann's numbers in this test. Renaming writes the contact back, so it
  // must read the numbers first or the stored "5" would be lost.
  EXPECT_EQ(StoredNumbers(ann), (std::vector<VoIPContactNumber>{{QN::kVoIPAddressWork, L"5"}}));

  // Groups are renamed through the same call; the kind of item decides what is stored.
  window->EndLabelEdit(ItemNamed("General"), "Everyone");
  EXPECT_EQ(StoredGroups().front().name, L"Everyone");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ContactsWindowTest, DeleteRules) {
  const auto only = AddGroup(L"Only");
  AddContact(only, L"Ann", L"");
  Open();
  Select("Only");
  // The last remaining group cannot be deleted, so the window refuses with a box before any
  // question. New groups are then added with the window closed so that the next Open reads them.
  window->DeleteSelected();
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{LangString(L"IDS_VOIP_MSG_CANNOTDELETEGROUP_TXT")});
  EXPECT_EQ(StoredGroups().size(), 1u);
  window->close();

  const auto empty = AddGroup(L"Empty");
  const auto full = AddGroup(L"Full");
  AddContact(full, L"Bob", L"");
  AddContact(full, L"Bobby", L"");
  Open();
  // From here the boxes are counted from zero: the No answer makes one, the Yes answer a second,
  // and the count must stay at two to the end.
  ui.messageBox.shown.clear();

  Select("Empty");
  window->DeleteSelected();
  EXPECT_TRUE(Boxes().empty()) << "an empty group goes without a question";

  Select("Full");
  ui.messageBox.answers = {Platform::IDNO};
  window->DeleteSelected();
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{LangString(L"IDS_VOIP_MSG_DELETEGROUP_TXT")});
  // Empty is already gone, so two groups means that Only and Full are both still stored.
  EXPECT_EQ(StoredGroups().size(), 2u) << "No keeps it";

  Search()->setFocus();
  // The list shows Bob and Bobby while their group is deleted. Its entries carry the addresses of
  // contacts, so the window must not leave entries pointing at the ones it removes.
  Type("bo");
  ASSERT_TRUE(Search()->ResultsShown());
  Select("Full");
  ui.messageBox.answers = {Platform::IDYES};
  window->DeleteSelected();
  EXPECT_EQ(Boxes().size(), 2u) << "asked once";
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"Only: Ann"}));
  EXPECT_EQ(StoredGroups().size(), 1u);
  EXPECT_EQ(window->Contacts().size(), 1u) << "the search source lost the group's contacts";
  // The box is cleared so that "bo" is typed as a new search; it must find nothing now that Bob
  // and Bobby are gone.
  Search()->clear();
  Type("bo");
  EXPECT_FALSE(Search()->ResultsShown());

  // A contact goes without a question.
  Select("Ann");
  // Only a group with contacts is worth a question. Ann goes at once, and her group stays although
  // it is now empty.
  window->DeleteSelected();
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"Only:"}));
  EXPECT_TRUE(window->Contacts().empty());
  Tree()->clearSelection();
  window->DeleteSelected();  // nothing selected: nothing happens
  EXPECT_EQ(Boxes().size(), 2u);
}

// ---- Calling -------------------------------------------------------------------------------

TEST_F(ContactsWindowTest, TheCallMenuListsTheNumbersAndDialsTheChosenOne) {
  const auto group = AddGroup(L"General");
  AddContact(group, L"Ann", L"",
             {{QN::kVoIPAddressWork, L"100"}, {QN::kVoIPAddressMobile, L"200"},
              {QN::kVoIPAddressVoIP, L"ann@example.org"}});
  AddContact(group, L"Nobody", L"");
  Open();

  // The three calls are refused in turn: nothing selected, a group selected, and a contact without
  // numbers. The first two share a message, the third has its own, and none of them gets as far as
  // showing a menu.
  Tree()->clearSelection();
  window->CallSelected();
  Select("General");
  window->CallSelected();
  Select("Nobody");
  window->CallSelected();
  EXPECT_EQ(Boxes(), (std::vector<std::wstring>{LangString(L"IDS_VOIP_MSG_NOCONTACTSELECTED_TXT"),
                                                 LangString(L"IDS_VOIP_MSG_NOCONTACTSELECTED_TXT"),
                                                 LangString(L"IDS_VOIP_MSG_NOCONTACTNUMBERS_TXT")}));
  EXPECT_TRUE(window->menus.empty());

  Select("Ann");
  // Commands count from 1 in the order of the numbers, which leaves 0 for no choice. So 2 dials
  // "200", 0 dials nothing, and 4 is one past Ann's three numbers and must be ignored instead of
  // reading beyond the list.
  window->menuAnswers = {2, 0, 4};
  window->CallSelected();
  ASSERT_EQ(window->menus.size(), 1u);
  // Builds a line as the menu shows it: the type's name, a space, a tab and the number in
  // brackets, such as "[100]" for the work number.
  auto line = [](const wchar_t* type, const wchar_t* number) {
    return QString::fromStdWString(LangString(type) + L" \t[" + number + L"]");
  };
  EXPECT_EQ(window->menus[0], (QStringList{line(L"IDS_VOIP_ADDRESSTYPE_WORK", L"100"),
                                           line(L"IDS_VOIP_ADDRESSTYPE_MOBILE", L"200"),
                                           line(L"IDS_VOIP_ADDRESSTYPE_VOIP", L"ann@example.org")}));
  EXPECT_EQ(dialled, std::vector<std::wstring>{L"200"});
  window->CallSelected();  // nothing chosen
  window->CallSelected();  // a command beyond the numbers
  EXPECT_EQ(dialled.size(), 1u);
  EXPECT_TRUE(window->IsOpen());
}

// ---- A store that fails --------------------------------------------------------------------

TEST_F(ContactsWindowTest, AStoreClosedUnderTheWindowReportsEveryFailureAndKeepsTheTree) {
  const auto a = AddGroup(L"A");
  const auto b = AddGroup(L"B");
  AddContact(a, L"Ann", L"", {{QN::kVoIPAddressWork, L"1"}});
  AddContact(b, L"Bob", L"");
  Open();
  // Ann's numbers are known, Bob's never read.
  Select("Ann");
  // Opening the call menu makes the window read Ann's numbers, and the answer 0 closes it without
  // dialling. Her later failures therefore come from writing to the store, while Bob's come from
  // reading his numbers.
  window->menuAnswers = {0};
  window->CallSelected();
  // Closing the store makes every later access fail. TearDown closes it once more, so Close has to
  // accept a store that is already closed.
  store.Close();
  // Each step is compared with this picture, so a window that changed its tree before the store
  // accepted the change would be caught.
  const std::vector<std::wstring> before = Shown();
  const std::wstring storeFailed = LangString(L"IDS_VOIP_CONTACTSDLG_STOREFAILED");
  const std::wstring numbersFailed = LangString(L"IDS_VOIP_CONTACTSDLG_NUMBERSFAILED");
  // Offers a new name and another group, so that a partly applied edit would show up in the tree
  // as a rename or a move.
  window->contactDialog = [&b](VoIPContact& contact) {
    contact.groupId = b.id;
    contact.name = L"Moved";
    return true;
  };

  struct Step {
    const char* what;
    std::function<void()> act;
    std::wstring box;
  };
  // The steps share one window and run in order. This works because a failed step must leave the
  // tree as it was, so the next one still finds "A", "Ann" and "Bob" under their old names.
  const Step steps[] = {
      {"add group", [this] { window->AddGroup(); }, storeFailed},
      {"add contact", [this] { Select("A"); window->AddContact(); }, storeFailed},
      {"edit", [this] { Select("Ann"); window->EditSelected(); }, storeFailed},
      {"rename a contact", [this] { window->EndLabelEdit(ItemNamed("Ann"), "Renamed"); },
       storeFailed},
      {"rename a contact whose numbers cannot be read",
       [this] { window->EndLabelEdit(ItemNamed("Bob"), "Renamed"); }, numbersFailed},
      {"rename a group", [this] { window->EndLabelEdit(ItemNamed("A"), "Renamed"); }, storeFailed},
      {"delete a contact", [this] { Select("Ann"); window->DeleteSelected(); }, storeFailed},
      {"delete a group",
       [this] {
         // Deleting a group that has contacts asks first, so this step shows two boxes: the
         // question and then the failure.
         ui.messageBox.answers = {Platform::IDYES};
         Select("B");
         window->DeleteSelected();
       },
       storeFailed},
      {"call a contact whose numbers cannot be read", [this] { Select("Bob"); window->CallSelected(); },
       numbersFailed},
  };
  for (const Step& step : steps) {
    ui.messageBox.shown.clear();
    step.act();
    // This is an ASSERT because back() on an empty vector would be undefined. The last box is
    // compared, as a step may show a question before its failure.
    ASSERT_FALSE(Boxes().empty()) << step.what;
    EXPECT_EQ(Boxes().back(), step.box) << step.what;
    EXPECT_EQ(Shown(), before) << step.what;
  }
  EXPECT_EQ(window->Contacts().size(), 2u);
  EXPECT_EQ(window->Contacts().front().name, L"Ann") << "the window's copy stays as stored";
}

// The third argument says whether the number is a position or a command, and the fourth whether
// the text is a key of the language pack or is taken literally. A command is found through the
// action's data.
TEST_F(ContactsWindowTest, MenuItemTextsByCommandOrPosition) {
  QMenu menu;
  menu.addAction("a")->setData(7);
  menu.addSeparator();
  menu.addAction("b")->setData(9);
  EXPECT_TRUE(QN::SetMenuItemLangText(&menu, 9, L"IDS_OK", false, true));
  EXPECT_TRUE(QN::SetMenuItemLangText(&menu, 0, L"plain", true, false));
  EXPECT_FALSE(QN::SetMenuItemLangText(&menu, 8, L"IDS_OK", false, true)) << "no such command";
  // The separator counts as a position, so the menu has positions 0 to 2 and "b" is at 2, not 1.
  // Position 3 is the first one out of range.
  EXPECT_FALSE(QN::SetMenuItemLangText(&menu, 3, L"IDS_OK", true, true)) << "no such position";
  EXPECT_FALSE(QN::SetMenuItemLangText(nullptr, 0, L"IDS_OK", true, true));
  EXPECT_EQ(menu.actions()[0]->text(), "plain");
  EXPECT_EQ(menu.actions()[2]->text().toStdWString(), LangString(L"IDS_OK"));
}

// ---- Import --------------------------------------------------------------------------------

const char kCards[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nFN:Ann Archer\r\nORG:Acme\r\n"
    "TEL;TYPE=WORK:+1 (555) 0100\r\nTEL;TYPE=CELL:555-0101\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob Baker\r\nORG:Globex\r\n"
    "TEL;VALUE=uri;TYPE=home:tel:+1-555-0200\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Number\r\nEMAIL:none@example.org\r\nEND:VCARD\r\n";

// Writes the cards to a temporary directory, so each import goes through a real file as it would
// for the user.
class ImportTest : public ContactsWindowTest {
 protected:
  std::wstring WriteCards(const std::string& text, const std::wstring& name = L"cards.vcf") {
    const std::wstring path = dir.File(name);
    EXPECT_TRUE(Platform::WriteFileAtomically(path, text));
    return path;
  }
  std::vector<VoIPContact> ContactsIn(const std::wstring& groupId) {
    std::vector<VoIPContact> contacts;
    EXPECT_TRUE(store.GetContactsOfGroup(groupId, &contacts));
    return contacts;
  }
  TestSupport::TempDir dir;
};

TEST_F(ImportTest, ChosenFileAskedOnceThenStoredInANewGroup) {
  const auto general = AddGroup(L"General");
  Open();
  // Of the three cards in kCards only two have a telephone number. The question must therefore
  // speak of 2 contacts, and the one without a number is left out.
  ui.fileChooser.choices = {WriteCards(kCards)};
  ui.messageBox.answers = {Platform::IDYES};
  window->menuAnswers = {VoIPContactsDlg::kCmdImport};
  window->ShowAddMenu();
  ASSERT_EQ(ui.fileChooser.asked.size(), 1u);
  EXPECT_NE(ui.fileChooser.asked[0].filter.find(L"*.vcf"), std::wstring::npos);
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{LangFormat(L"IDS_VOIP_CONTACTSDLG_CONFIRMIMPORT", 2)});
  EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_QUESTION_CAP"));

  const std::wstring imported = LangString(L"IDS_VOIP_CONTACTSDLG_OUTLOOKGROUP");
  // The existing group is left empty: imported contacts go to a group of their own, which is
  // created along the way.
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"General:", imported + L": Ann Archer, Bob Baker"}));
  const auto groups = StoredGroups();
  ASSERT_EQ(groups.size(), 2u);
  const std::vector<VoIPContact> contacts = ContactsIn(groups[1].id);
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0].company, L"Acme");
  // Numbers are stored without spaces, brackets and hyphens but with a leading plus: "+1 (555)
  // 0100" becomes "+15550100". For Bob the "tel:" prefix of the address form is dropped as well.
  // The type of each card entry selects the kind of number.
  EXPECT_EQ(StoredNumbers(contacts[0]),
            (std::vector<VoIPContactNumber>{{QN::kVoIPAddressWork, L"+15550100"},
                                            {QN::kVoIPAddressMobile, L"5550101"}}));
  EXPECT_EQ(StoredNumbers(contacts[1]),
            (std::vector<VoIPContactNumber>{{QN::kVoIPAddressHome, L"+15550200"}}));
  (void)general;

  // A file chooser cancelled does nothing.
  ui.messageBox.shown.clear();
  window->ImportContacts();
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ImportTest, ASecondImportKeepsWhatTheUserChangedAndLeavesNoGroupBehind) {
  const auto general = AddGroup(L"General");
  Open();
  ui.messageBox.answers = {Platform::IDYES};
  window->ImportFile(WriteCards(kCards));
  const auto groups = StoredGroups();
  ASSERT_EQ(groups.size(), 2u);
  std::vector<VoIPContact> contacts = ContactsIn(groups[1].id);
  ASSERT_EQ(contacts.size(), 2u);

  // The user renames Ann, moves her to General and adds a number; Bob stays as imported.
  VoIPContact ann = contacts[0];
  ann.name = L"Ann (Acme)";
  ann.groupId = general.id;
  // The stored numbers are read before one is added, because ReplaceContact is given the whole
  // contact and the later checks expect the old numbers beside "777".
  ann.numbers = StoredNumbers(ann);
  ann.numbers.push_back({QN::kVoIPAddressHome, L"777"});
  ASSERT_TRUE(store.ReplaceContact(ann));

  // The file changes: Ann's company, a number written differently, one new number.
  std::string edited = kCards;
  // The lengths are those of the texts found: 8 for "ORG:Acme" and "555-0101", 10 for "(555)
  // 0100". The last replacement also ends its line and starts another, so the card gains a car
  // number. It still finds the work number because the line before wrote "(555) 0101", which
  // differs in the last digit.
  edited.replace(edited.find("ORG:Acme"), 8, "ORG:Acme Corp");
  edited.replace(edited.find("555-0101"), 8, "(555) 0101");  // the same number, other spelling
  edited.replace(edited.find("(555) 0100"), 10, "555 0100\r\nTEL;TYPE=CAR:555-0300");
  // Ann was changed directly in the store, so the window must read it again before importing, or
  // it would compare the file with her old state.
  window->Reload();
  ui.messageBox.shown.clear();
  ui.messageBox.answers = {Platform::IDYES};
  window->ImportFile(WriteCards(edited, L"edited.vcf"));
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{LangFormat(L"IDS_VOIP_CONTACTSDLG_CONFIRMIMPORT", 2)})
      << "asked once, with every importable contact";

  // Both contacts are recognised as already stored, Bob even though his card has no UID, so
  // nothing is left to put into a new group.
  EXPECT_EQ(StoredGroups().size(), 2u) << "no new group for contacts already stored";
  VoIPContact stored;
  ASSERT_TRUE(store.GetContact(ann.id, stored));
  EXPECT_EQ(stored.name, L"Ann (Acme)");
  EXPECT_EQ(stored.groupId, general.id);
  // The company follows the file, while the name and group the user changed are kept.
  EXPECT_EQ(stored.company, L"Acme Corp");
  // The two numbers written differently reduce to the stored digits and are not added again. The
  // user's "777" stays although the file lacks it, and the new car number goes to the end.
  EXPECT_EQ(StoredNumbers(ann),
            (std::vector<VoIPContactNumber>{{QN::kVoIPAddressWork, L"+15550100"},
                                            {QN::kVoIPAddressMobile, L"5550101"},
                                            {QN::kVoIPAddressHome, L"777"},
                                            {QN::kVoIPAddressCar, L"5550300"}}));
  // Ann stays where the user moved her and Bob stays in the imported group; neither appears twice.
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{
                         L"General: Ann (Acme)",
                         LangString(L"IDS_VOIP_CONTACTSDLG_OUTLOOKGROUP") + L": Bob Baker"}));
}

TEST_F(ImportTest, NoCardsNoNumbersAndNo) {
  AddGroup(L"General");
  Open();
  struct Case {
    const char* what;
    std::string text;
    std::wstring box;
  };
  // The second case holds a TEL entry without a single digit, which must not count as a number,
  // and a card with no TEL at all. Its message differs from the one for a file without cards.
  // These cards end their lines with a bare line feed, which the reader has to accept too.
  const Case cases[] = {
      {"an empty file", "", LangString(L"IDS_VOIP_CONTACTSDLG_NOCONTACTS")},
      {"cards without numbers",
       "BEGIN:VCARD\nFN:A\nTEL:( ) -\nEND:VCARD\nBEGIN:VCARD\nFN:B\nEND:VCARD\n",
       LangString(L"IDS_VOIP_CONTACTSDLG_NOIMPORTABLECONTACTS")},
      {"No to the question", kCards, LangFormat(L"IDS_VOIP_CONTACTSDLG_CONFIRMIMPORT", 2)},
  };
  for (const Case& c : cases) {
    ui.messageBox.shown.clear();
    ui.messageBox.answers = {Platform::IDNO};
    window->ImportFile(WriteCards(c.text));
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{c.box}) << c.what;
    // The count stays at one even after the question is answered No, so the new group may only be
    // created once the user agrees.
    EXPECT_EQ(StoredGroups().size(), 1u) << c.what;
  }
}

TEST_F(ImportTest, BrokenCardsAreLoggedAndSkippedAndAnUnreadableFileReported) {
  AddGroup(L"General");
  Open();
  // Created after the window is open, so the exact line counts below cover the import alone.
  LogLines log;
  // The first answer dismisses the error box, the second agrees to the import question that
  // follows it.
  ui.messageBox.answers = {Platform::IDOK, Platform::IDYES};
  // The added card has a line without a colon, which makes it malformed. The cards before it must
  // still be imported.
  window->ImportFile(WriteCards(std::string(kCards) + "BEGIN:VCARD\nFN:Broken\nno colon\nEND:VCARD\n"));
  const std::wstring error =
      LangFormat(L"IDS_VOIP_CONTACTSDLG_MSOUTLOOKERR", OutlookContacts::kErrorMalformedCard);
  EXPECT_EQ(Boxes(), (std::vector<std::wstring>{error,
                                                 LangFormat(L"IDS_VOIP_CONTACTSDLG_CONFIRMIMPORT", 2)}))
      << "one error box, then the others still offered";
  EXPECT_EQ(StoredGroups().size(), 2u);
  // Two lines are expected in this order, one at level 2 and then one at level 1 that begins with
  // the text of the error box. Only the beginnings are compared, so more detail may follow.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].substr(0, 2), L"2 ");
  EXPECT_EQ(log.lines[1].substr(0, 2 + error.size()), L"1 " + error);

  ui.messageBox.shown.clear();
  log.lines.clear();
  // A file that cannot be read gives its own error and then the message for no contacts, since
  // nothing was found. This time there is a single log line, at level 1.
  window->ImportFile(dir.File(L"missing.vcf"));
  const std::wstring unreadable =
      LangFormat(L"IDS_VOIP_CONTACTSDLG_MSOUTLOOKERR", OutlookContacts::kErrorFileUnreadable);
  EXPECT_EQ(Boxes(), (std::vector<std::wstring>{unreadable,
                                                 LangString(L"IDS_VOIP_CONTACTSDLG_NOCONTACTS")}));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].substr(0, 2), L"1 ");
}

}  // namespace

// The hotkeys page off screen inside a real option sheet: the tree and the picker, combinations
// another command or a canned response owns, Cancel, and the account list following the
// accounts page of the same sheet.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "common/ui/HotkeyCtrl.h"
#include "console/chat/CannedHotkeys.h"
#include "console/shell/AccountDlg.h"
#include "console/shell/AccountListCtrl.h"
#include "console/shell/PropPageAccounts.h"
#include "console/shell/PropPageHotkeys.h"
#include "tests/console/shell/AccountsTestSupport.h"
#include "tests/console/shell/OptionPagesTestSupport.h"

namespace {

using namespace TestSupport;
using QN::PropPageHotkeys;

// The tests put a hotkeys page into a sheet, drive it through its tree, picker and buttons, and
// then look at what the page holds and what has reached the program's hotkey list and the
// canned-hotkey store. Both stores are shared by the whole process, so the fixture fills them anew
// before a test and keeps copies to compare with. An edit stays inside the page until the sheet
// applies it, and Apply is also what runs the rebuild callback. A question about keys that are
// already owned is answered by a watcher started before the click that raises it.
constexpr uint32_t kCtrlTab = kHotkeyCtrl | 0x09;
constexpr uint32_t kCtrlQ = kHotkeyCtrl | 0x51;
constexpr uint32_t kF5 = 0x74;
constexpr uint32_t kCtrlShiftW = kHotkeyCtrl | kHotkeyShift | 0x57;
const std::wstring kDeskA = L"{A0000000-0000-0000-0000-00000000000A}";
const std::wstring kDeskB = L"{B0000000-0000-0000-0000-00000000000B}";

HotkeyEntry Command(const std::wstring& name, uint32_t hotkey, int32_t command) {
  HotkeyEntry entry;
  entry.name = name;
  entry.hotkey = static_cast<int32_t>(hotkey);
  entry.command = command;
  return entry;
}

class HotkeysPageTest : public OptionPageFixture {
 protected:
  void SetUp() override {
    OptionPageFixture::SetUp();
    Reset();
  }
  // Also called before each row of the table test, because an Apply in one row rewrites both
  // stores and the next row must not start from that result.
  void Reset() {
    commands = {Command(L"Next tab", kCtrlTab, 1), Command(L"Previous tab", 0, 2),
                Command(L"Exit", kCtrlQ, 3)};
    QN::GetAppSettings().hotkeys->hotkeys = commands;
    // Two accounts give F5 to a canned response each.
    QN::CannedHotkeys& store = QN::GetCannedHotkeys();
    store.Clear();
    // Response 6 holds the W combination with Alt added. That leaves plain kCtrlShiftW free, and
    // shows whether taking F5 away leaves the account's other entry alone.
    store.SetConnectionHotkeys(kDeskA, {{5, {5, kF5}}, {6, {6, kCtrlShiftW | kHotkeyAlt}}});
    store.SetConnectionHotkeys(kDeskB, {{7, {7, kF5}}});
    saved = store.GetAll();
  }
  void TearDown() override { QN::GetCannedHotkeys().Clear(); }

  // A page without accounts that counts the shortcut rebuilds.
  std::unique_ptr<PropPageHotkeys> MakePage() {
    return std::make_unique<PropPageHotkeys>([] { return QN::ConnectionMap{}; },
                                             [this] { ++rebuilds; });
  }
  // A name that is not in the tree leaves the selection as it was and fails nothing, so it has to
  // match a command's name exactly.
  static void Select(PropPageHotkeys& page, const QString& name) {
    QTreeWidgetItem* root = page.tree()->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
      if (root->child(i)->text(0) == name) page.tree()->setCurrentItem(root->child(i));
  }
  // Types the keys into the picker and clicks Assign, answering a question with `answer`
  // (0 Yes, 1 No); true when a question was asked.
  static bool Assign(PropPageHotkeys& page, uint32_t hotkey, int answer) {
    page.picker()->SetHotKey(hotkey);
    bool asked = false;
    // The watcher comes before the click, since the answer has to be given while the click is
    // still being handled.
    QPointer<QTimer> watcher = AnswerNext(answer, &asked);
    page.picker()->ItemAs<QPushButton>(HotkeyCtrl::kAssign)->click();
    // If no question came, the timer may still be waiting and could answer a later one. QPointer
    // turns null once its timer is gone, and deleting null does nothing.
    delete watcher.data();
    return asked;
  }
  // The page writes the holder of the shown keys into the picker's kText field: a command's name,
  // or a language string for a canned response or for nobody.
  static std::wstring Owner(PropPageHotkeys& page) {
    return Platform::FromQString(page.picker()->ItemAs<QLineEdit>(HotkeyCtrl::kText)->text());
  }

  std::vector<HotkeyEntry> commands;
  std::map<std::wstring, QN::CannedHotkeyMap> saved;
  int rebuilds = 0;
};

TEST_F(HotkeysPageTest, TheTreeListsTheCommandsAndThePickerFollowsTheSelection) {
  auto page = MakePage();
  Sheet sheet(*page);
  EXPECT_FALSE(page->IsModified());
  QTreeWidgetItem* root = page->tree()->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(0), Platform::ToQString(LangString(L"IDS_HOTKEYS_ACTIONS")));
  EXPECT_EQ(PropPageHotkeys::ItemImage(root), PropPageHotkeys::kImageRoot);
  ASSERT_EQ(root->childCount(), 3);
  // The picture depends on whether the command has keys: "Previous tab" starts with 0 and so gets
  // kImageNone.
  const int images[] = {PropPageHotkeys::kImageHotkey, PropPageHotkeys::kImageNone,
                        PropPageHotkeys::kImageHotkey};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(root->child(i)->text(0), Platform::ToQString(commands[static_cast<size_t>(i)].name));
    EXPECT_EQ(PropPageHotkeys::ItemImage(root->child(i)), images[i]) << i;
  }

  page->tree()->setCurrentItem(root);
  EXPECT_FALSE(page->picker()->Item(HotkeyCtrl::kAssign)->isEnabled()) << "the root takes no keys";
  EXPECT_EQ(page->picker()->GetHotKey(), 0u);
  Select(*page, QStringLiteral("Exit"));
  EXPECT_TRUE(page->picker()->Item(HotkeyCtrl::kAssign)->isEnabled());
  EXPECT_EQ(page->picker()->GetHotKey(), kCtrlQ);
  EXPECT_EQ(Owner(*page), L"Exit");
  page->picker()->SetHotKey(kF5);
  EXPECT_EQ(Owner(*page), LangString(L"IDS_HOTKEYS_CANNED"));
  // Ownership needs the exact combination: response 6 has these keys plus Alt, and that does not
  // count.
  page->picker()->SetHotKey(kCtrlShiftW);
  EXPECT_EQ(Owner(*page), LangString(L"IDS_HOTKEYS_NONE"));

  // A key typed in the tree goes to the picker.
  Select(*page, QStringLiteral("Previous tab"));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  // sendEvent returns only after the tree has handled the event and does not take ownership, so
  // the event can live on the stack.
  QCoreApplication::sendEvent(page->tree(), &press);
  EXPECT_EQ(page->picker()->GetHotKey(), kF5);
  EXPECT_FALSE(page->IsModified()) << "typing alone assigns nothing";
  SaveShot(sheet.sheet, "options-hotkeys.png");
}

TEST_F(HotkeysPageTest, KeysOwnedElsewhereAreTakenOnlyAfterYes) {
  struct Case {
    const char* name;
    const char* command;
    uint32_t hotkey;
    int answer;  // 0 Yes, 1 No
    bool asked;
    std::vector<uint32_t> expected;  // the three commands' keys after Apply
    bool cannedGone;                 // F5 has left both accounts
  };
  // The expected keys follow the order Next tab, Previous tab, Exit. In the first row "Previous
  // tab" asks for Ctrl+Tab and gets Yes, so "Next tab" drops to 0 and the list becomes {0,
  // kCtrlTab, kCtrlQ}. The rows for its own keys and for free keys expect no question; their
  // answer is No, so a question asked by mistake would not be covered up by a Yes.
  const Case cases[] = {
      {"another command's, Yes", "Previous tab", kCtrlTab, 0, true, {0, kCtrlTab, kCtrlQ}, false},
      {"another command's, No", "Previous tab", kCtrlTab, 1, true, {kCtrlTab, 0, kCtrlQ}, false},
      {"its own", "Next tab", kCtrlTab, 1, false, {kCtrlTab, 0, kCtrlQ}, false},
      {"a canned response's, Yes", "Exit", kF5, 0, true, {kCtrlTab, 0, kF5}, true},
      {"a canned response's, No", "Exit", kF5, 1, true, {kCtrlTab, 0, kCtrlQ}, false},
      {"free keys", "Previous tab", kCtrlShiftW, 1, false, {kCtrlTab, kCtrlShiftW, kCtrlQ}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    auto page = MakePage();
    Sheet sheet(*page);
    Select(*page, QString::fromUtf8(c.command));
    EXPECT_EQ(Assign(*page, c.hotkey, c.answer), c.asked);
    if (c.asked && c.answer == 1) {
      EXPECT_FALSE(page->IsModified()) << "No changes nothing";
    }
    // A row answered No leaves the page unmodified. Marking it by hand lets every row go through
    // the same Apply, so the checks on stored keys, pictures and the single rebuild fit all of
    // them.
    if (!page->IsModified()) page->SetModified(true);  // Apply all the same
    ASSERT_TRUE(sheet.sheet.Apply());
    const auto& stored = QN::GetAppSettings().hotkeys->hotkeys;
    ASSERT_EQ(stored.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(static_cast<uint32_t>(stored[i].hotkey), c.expected[i]) << i;
      EXPECT_EQ(PropPageHotkeys::ItemImage(page->ItemOf(i)),
                c.expected[i] ? PropPageHotkeys::kImageHotkey : PropPageHotkeys::kImageNone);
    }
    // The store is asked as a whole, so F5 counts as used while even one account has it. A Yes
    // must therefore take it from response 5 of the first account and response 7 of the second.
    EXPECT_EQ(QN::GetCannedHotkeys().IsHotkeyUsed(kF5), !c.cannedGone);
    EXPECT_TRUE(QN::GetCannedHotkeys().IsHotkeyUsed(kCtrlShiftW | kHotkeyAlt)) << "others stay";
    EXPECT_EQ(rebuilds, 1) << "the main window takes the new keys";
    // Reset() does not touch this counter, so without this line the second row would count 2.
    rebuilds = 0;
  }
}

TEST_F(HotkeysPageTest, ARememberedNoIsNeverUsed) {
  // The remembered answer is No while the watcher clicks Yes. Had the remembered one been used, no
  // question would have appeared and "Previous tab" would have stayed without keys.
  Remember(PropPageHotkeys::kAssignPrompt, Platform::IDNO);
  auto page = MakePage();
  Sheet sheet(*page);
  Select(*page, QStringLiteral("Previous tab"));
  EXPECT_TRUE(Assign(*page, kCtrlTab, 0)) << "asked again, whatever was remembered";
  EXPECT_EQ(page->working()[1].hotkey, static_cast<int32_t>(kCtrlTab));
}

TEST_F(HotkeysPageTest, CancelLeavesTheCommandsTheCannedTableAndItsFile) {
  ASSERT_TRUE(CreateFolderTree(GetFolderPart(QN::CannedHotkeys::DefaultPath())));
  // The table is written out first, so that there are real bytes on disk to compare after Cancel.
  ASSERT_TRUE(QN::GetCannedHotkeys().Save(QN::CannedHotkeys::DefaultPath()));
  std::string before;
  ASSERT_TRUE(ReadFileBinary(QN::CannedHotkeys::DefaultPath(), before));
  {
    // The inner block destroys the sheet and the page before the comparison, so anything written
    // while they close would be noticed too.
    auto page = MakePage();
    Sheet sheet(*page);
    Select(*page, QStringLiteral("Next tab"));
    // Two kinds of edit are pending at Cancel: a command losing its keys, and F5 moving from the
    // canned responses to a command.
    page->picker()->ItemAs<QPushButton>(HotkeyCtrl::kRemove)->click();
    Select(*page, QStringLiteral("Exit"));
    ASSERT_TRUE(Assign(*page, kF5, 0));
    EXPECT_TRUE(page->IsModified());
    // reject() is a public virtual of QDialog, so calling it through the base still runs any
    // override the sheet has.
    static_cast<QDialog&>(sheet.sheet).reject();  // Cancel
  }
  EXPECT_EQ(QN::GetAppSettings().hotkeys->hotkeys, commands);
  EXPECT_EQ(QN::GetCannedHotkeys().GetAll(), saved);
  std::string after;
  ASSERT_TRUE(ReadFileBinary(QN::CannedHotkeys::DefaultPath(), after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(rebuilds, 0);
}

TEST_F(HotkeysPageTest, TheAccountListFollowsTheAccountsPage) {
  auto owned = std::make_unique<RecordingAccounts>();
  // The reference is taken before the pointer moves into the accounts page. Moving a unique_ptr
  // leaves the object where it is, and page108 is declared before the hotkeys page, so it outlives
  // the callback that uses the reference.
  RecordingAccounts& accounts = *owned;
  accounts.AddLive(kDeskA, MakeAccount(L"Desk A", L"http://a.test/", L"ann"));
  QN::PropPageAccounts page108(std::move(owned), 0);
  PropPageHotkeys page([&accounts] { return accounts.CloneConnections(); }, [] {});
  Sheet sheet({&page108, &page});
  // The subscription keeps only a pointer and a count, so the array is static to outlast it.
  static const unsigned kKeys[] = {108};
  auto subscription = std::make_unique<Telvar::PropSubscription>();
  subscription->subscriber = &page;
  subscription->keys = kKeys;
  subscription->keyCount = 1;
  sheet.sheet.Subscribe(std::move(subscription));
  sheet.sheet.SetActivePage(1);
  auto* list = page.ItemAs<QComboBox>(PropPageHotkeys::kAccounts);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->currentText(), QStringLiteral("Desk A"));

  // Takes the place of the modal dialog. It reports 1 only if accept() really left the dialog
  // accepted, so input the dialog turns down is not passed off as a new account.
  page108.SetDialogRunner([](QN::AccountDlg& dialog, int mode) {
    dialog.Prepare(mode);
    dialog.ItemAs<QLineEdit>(QN::AccountDlg::kName)->setText(QStringLiteral("Desk B"));
    dialog.ItemAs<QComboBox>(QN::AccountDlg::kUrl)->setEditText(QStringLiteral("http://b.test/"));
    dialog.ItemAs<QLineEdit>(QN::AccountDlg::kUser)->setText(QStringLiteral("bob"));
    dialog.ItemAs<QLineEdit>(QN::AccountDlg::kPassword)->setText(QStringLiteral("pw"));
    dialog.ItemAs<QLineEdit>(QN::AccountDlg::kPassword2)->setText(QStringLiteral("pw"));
    dialog.accept();
    return dialog.result() == QDialog::Accepted ? 1 : 2;
  });
  page108.OnAdd();
  ASSERT_EQ(list->count(), 2) << "an added account is listed at once";
  EXPECT_GE(list->findText(QStringLiteral("Desk B")), 0);

  // Row 0 is Desk A, as the name that remains afterwards confirms.
  page108.list()->setCurrentRow(0);
  page108.OnDelete();
  ASSERT_EQ(list->count(), 1) << "a deleted account leaves at once";
  EXPECT_EQ(list->itemText(0), QStringLiteral("Desk B"));

  // A null value must leave the list as it is: one account before the notice, one after.
  page.OnPropertyChanged(108, 0, nullptr);  // the notice after Apply carries no accounts
  EXPECT_EQ(list->count(), 1);
}

TEST_F(HotkeysPageTest, WithoutAccountsTheEditButtonDoesNothing) {
  auto page = MakePage();
  Sheet sheet(*page);
  auto* list = page->ItemAs<QComboBox>(PropPageHotkeys::kAccounts);
  EXPECT_EQ(list->count(), 0);
  int runs = 0;
  // The generic parameter pack lets the lambda stand in for the runner without naming its
  // arguments, as it only counts calls.
  page->SetCannedDialogRunner([&runs](auto&&...) {
    ++runs;
    return Platform::IDOK;
  });
  page->ItemAs<QPushButton>(PropPageHotkeys::kEditCanned)->click();
  EXPECT_EQ(runs, 0);
  // Having no account chosen is passed over in silence, unlike an offline account, which gets an
  // error message.
  EXPECT_TRUE(ui.messageBox.shown.empty());
  EXPECT_FALSE(page->IsModified());
}

}  // namespace

// The canned-response hotkey dialog and the canned message editor, off screen, with scripted
// answers to the dialog's questions.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

#include "common/ui/HotkeyCtrl.h"
#include "console/chat/CannedEditDlg.h"
#include "console/chat/CannedHotkeyDlg.h"
#include "platform/core/Ui.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/FitCheck.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::CannedCategory;
using QN::CannedHotkeyDlg;
using QN::CannedHotkeyMap;

// Drives the canned-response dialogs without a visible window and checks what they leave in the
// data they were given. The hotkey tests build a small category tree, one account's key map and a
// one-entry program list, hand the dialog pointers to them, act through its tree and picker, then
// read the map and the list back. Questions get their answers from a FakeUi, and modal runs from a
// callback that has to be set before the call that opens the dialog. The same tree also fills the
// hotkey dialog for the fit checks at the end.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

// The tests print hotkeys in decimal: 0x20031 is 131121, 0x20053 is 131155 and 0x20074 is 131188,
// the numbers found in the expected strings below.
constexpr uint32_t kCtrl1 = 0x20031, kCtrlS = 0x20053, kCtrlF5 = 0x20074;
constexpr int32_t kSaveCommand = 32790;

// Builds root 0 with two categories, added as Sales and then Empty, and two responses of its own.
// Response 6908 is the one the dialog has to leave out: counted as in ChatCannedTest, 33234 + id,
// its command would be 40142, which is already the command that opens the hotkey dialog.
CannedCategory Tree() {
  const auto response = [](int32_t id, const wchar_t* title) {
    QN::CannedResponse r;
    r.id = id;
    r.title = title;
    r.actions = {{QN::kCannedActionMessage, L"text", {}}};
    return r;
  };
  CannedCategory sales;
  sales.id = 10;
  sales.title = L"Sales";
  sales.SetResponses({{1, response(1, L"Welcome")}, {2, response(2, L"Prices")}});
  CannedCategory empty;
  empty.id = 20;
  empty.title = L"Empty";
  CannedCategory root;
  root.id = 0;
  root.title = L"Root";
  root.AddSubCategory(sales);
  root.AddSubCategory(empty);
  root.SetResponses({{3, response(3, L"Goodbye")}, {6908, response(6908, L"Out of range")}});
  return root;
}

// The dialog over copies of one account's tree, hotkeys and the program's list, as the main
// window makes them.
struct DialogFixture {
  CannedCategory tree = Tree();
  CannedHotkeyMap hotkeys{{1, {1, kCtrl1}}};
  std::vector<HotkeyEntry> program = [] {
    HotkeyEntry save;
    save.Set(L"IDS_HOTKEYS_13", static_cast<int32_t>(kCtrlS), kSaveCommand);
    save.name = L"Save the transcript";
    return std::vector<HotkeyEntry>{save};
  }();
  // Declared last so that it is destroyed first: it is given pointers to the three members above,
  // which must outlive it.
  CannedHotkeyDlg dialog;

  DialogFixture() { dialog.Prepare(L"AAAA0000000000000000000000000001", &tree, &hotkeys, &program); }
  // Meant for responses the tree shows; for others, such as 6908, FindResponseItem gives null and
  // there is no item to select.
  void Select(int32_t response) {
    dialog.GetTree()->setCurrentItem(dialog.FindResponseItem(response));
  }
  int Image(int32_t response) const {
    return CannedHotkeyDlg::ItemImage(dialog.FindResponseItem(response));
  }
  // Reads the fixture's own map, not the dialog, and so shows that an assignment reaches the
  // caller's data at once, before OK. Response 1 with Ctrl+1 prints as "1:131121,".
  std::wstring Hotkeys() const {
    std::wstring out;
    for (const auto& [id, record] : hotkeys)
      out += std::to_wstring(id) + L":" + std::to_wstring(record.hotkey) + L",";
    return out;
  }
  std::wstring PickerText() const {
    return Platform::FromQString(
        dialog.GetPicker()->ItemAs<QLineEdit>(HotkeyCtrl::kText)->text());
  }
};

TEST(CannedHotkeyDlg, TheTreeShowsTheRootsChildrenAndThePickerFollowsTheSelection) {
  DialogFixture f;
  QTreeWidget* tree = f.dialog.GetTree();
  ASSERT_EQ(tree->topLevelItemCount(), 3) << "no root, and no response without a command";
  // Categories come before responses. Within each group the order fits the titles, not the ids or
  // the order of adding: Empty (20) stands before Sales (10), and inside Sales, Prices (2) stands
  // before Welcome (1).
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "Empty");
  EXPECT_EQ(tree->topLevelItem(1)->text(0), "Sales");
  EXPECT_EQ(tree->topLevelItem(2)->text(0), "Goodbye");
  ASSERT_EQ(tree->topLevelItem(1)->childCount(), 2);
  EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), "Prices");
  EXPECT_EQ(CannedHotkeyDlg::ItemImage(tree->topLevelItem(1)), CannedHotkeyDlg::kImageCategory);
  EXPECT_EQ(f.Image(1), CannedHotkeyDlg::kImageHotkey);
  EXPECT_EQ(f.Image(2), CannedHotkeyDlg::kImageResponse);
  EXPECT_EQ(f.dialog.FindResponseItem(6908), nullptr);

  HotkeyCtrl* picker = f.dialog.GetPicker();
  EXPECT_FALSE(picker->Item(HotkeyCtrl::kAssign)->isEnabled()) << "nothing selected";
  tree->setCurrentItem(tree->topLevelItem(1));
  EXPECT_FALSE(picker->Item(HotkeyCtrl::kAssign)->isEnabled()) << "a category";
  // With a category selected the call must change nothing, so the map still holds its first entry.
  f.dialog.AssignSelected(kCtrlF5);
  EXPECT_EQ(f.Hotkeys(), L"1:131121,");

  f.Select(1);
  EXPECT_TRUE(picker->Item(HotkeyCtrl::kAssign)->isEnabled());
  EXPECT_EQ(picker->GetHotKey(), kCtrl1);
  EXPECT_EQ(f.PickerText(), L"Welcome") << "the picker names the key's owner";
  // Removing erases the record and does not just zero its key: the dump is empty, not "1:0,". The
  // picker and the item's image follow within the same call.
  f.dialog.RemoveSelected();
  EXPECT_EQ(f.Hotkeys(), L"");
  EXPECT_EQ(picker->GetHotKey(), 0u);
  EXPECT_EQ(f.Image(1), CannedHotkeyDlg::kImageResponse);

  // A key typed in the tree is the selected response's new key, typed into the picker.
  f.Select(3);
  // The map was emptied above, so an assignment made by the key press alone would show up as
  // "3:131188,".
  QTest::keyClick(tree, Qt::Key_F5, Qt::ControlModifier);
  EXPECT_EQ(picker->GetHotKey(), kCtrlF5);
  EXPECT_EQ(f.Hotkeys(), L"") << "typing alone assigns nothing";
}

TEST(CannedHotkeyDlg, AssigningAKeyInUseAsksFirst) {
  TestSupport::FakeUi ui;
  // Each row starts from a fresh fixture, where response 1 has Ctrl+1 and the save command Ctrl+S.
  // In images, 2 marks a response with a key and 1 one without. Moving Ctrl+1 to response 2 thus
  // gives {1, 2, 1} and the map "2:131121,": the old owner's record is gone. A program command
  // that loses its key stays in the list with hotkey 0. A response's own key is asked about as
  // well, with the same result for Yes and No.
  struct Case {
    const char* name;
    int32_t response;
    uint32_t key;
    int answer;
    std::wstring hotkeys;
    int32_t saveKey;  // the program command's key afterwards
    int images[3];    // of responses 1, 2, 3
    size_t questions;
  } cases[] = {
      {"another response's key, Yes moves it", 2, kCtrl1, Platform::IDYES, L"2:131121,",
       static_cast<int32_t>(kCtrlS), {1, 2, 1}, 1},
      {"another response's key, No keeps it", 2, kCtrl1, Platform::IDNO, L"1:131121,",
       static_cast<int32_t>(kCtrlS), {2, 1, 1}, 1},
      {"a program command's key, Yes takes it", 3, kCtrlS, Platform::IDYES,
       L"1:131121,3:131155,", 0, {2, 1, 2}, 1},
      {"a program command's key, No", 3, kCtrlS, Platform::IDNO, L"1:131121,",
       static_cast<int32_t>(kCtrlS), {2, 1, 1}, 1},
      {"its own key again, Yes", 1, kCtrl1, Platform::IDYES, L"1:131121,",
       static_cast<int32_t>(kCtrlS), {2, 1, 1}, 1},
      {"its own key again, No", 1, kCtrl1, Platform::IDNO, L"1:131121,",
       static_cast<int32_t>(kCtrlS), {2, 1, 1}, 1},
      {"a free key", 3, kCtrlF5, Platform::IDYES, L"1:131121,3:131188,",
       static_cast<int32_t>(kCtrlS), {2, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    DialogFixture f;
    // The FakeUi outlives the rows, so the boxes of the row before must go or they would be
    // counted again.
    ui.messageBox.shown.clear();
    ui.messageBox.answers = {c.answer};
    f.Select(c.response);
    f.dialog.AssignSelected(c.key);
    EXPECT_EQ(f.Hotkeys(), c.hotkeys) << c.name;
    EXPECT_EQ(f.program[0].hotkey, c.saveKey) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Image(i + 1), c.images[i]) << c.name << " " << i + 1;
    // An ASSERT, because the lines below read shown[0]; a failure ends the whole test, not just
    // the row.
    ASSERT_EQ(ui.messageBox.shown.size(), c.questions) << c.name;
    if (c.questions == 0) continue;
    const auto& box = ui.messageBox.shown[0];
    EXPECT_EQ(box.text, LangString(L"IDS_HOTKEYS_MSG_ASSIGNED_TXT"));
    EXPECT_EQ(box.caption, LangString(L"IDS_HOTKEYS_MSG_ASSIGNED_CAP"));
    EXPECT_EQ(box.style, Platform::MB_YESNO | Platform::MB_ICONWARNING);
    EXPECT_EQ(box.owner, f.dialog.Id());
  }
}

TEST(CannedHotkeyDlg, ShowModalEndsWithOkOrCancel) {
  for (const bool ok : {true, false}) {
    DialogFixture f;
    // Has to be registered first: ShowModal returns only once the dialog is closed, and this
    // callback is what closes it. The ASSERT inside leaves just the lambda, not the test.
    UiTest::OnNextModal([ok](QWidget* modal) {
      auto* dialog = qobject_cast<CannedHotkeyDlg*>(modal);
      ASSERT_NE(dialog, nullptr);
      if (ok) dialog->accept(); else dialog->reject();
    });
    EXPECT_EQ(f.dialog.ShowModal(L"guid", &f.tree, &f.hotkeys, &f.program),
              ok ? Platform::IDOK : Platform::IDCANCEL);
  }
}

// Enter sends the text as it stands; Shift+Enter and Ctrl+Enter break the line; Cancel leaves
// the caller's text alone.
TEST(CannedEditDlg, EnterAcceptsAndShiftOrCtrlEnterBreakTheLine) {
  // The caret starts behind the given text, so typing " now" makes "Hello now". A line break is a
  // single \n here; ChatCannedTest shows it sent as \r\n. The keypad's Enter accepts like the main
  // one.
  struct Case {
    const char* name;
    std::function<void(CannedEditDlg&)> keys;
    bool accepted;
    std::wstring out;
  } cases[] = {
      {"Enter", [](CannedEditDlg& d) {
         QTest::keyClicks(d.Editor(), " now");
         QTest::keyClick(d.Editor(), Qt::Key_Return);
       }, true, L"Hello now"},
      {"Shift+Enter, Ctrl+Enter, then keypad Enter", [](CannedEditDlg& d) {
         QTest::keyClick(d.Editor(), Qt::Key_Return, Qt::ShiftModifier);
         QTest::keyClicks(d.Editor(), "a");
         QTest::keyClick(d.Editor(), Qt::Key_Return, Qt::ControlModifier);
         QTest::keyClicks(d.Editor(), "b");
         QTest::keyClick(d.Editor(), Qt::Key_Enter, Qt::KeypadModifier);
       }, true, L"Hello\na\nb"},
      {"Cancel", [](CannedEditDlg& d) {
         QTest::keyClicks(d.Editor(), " lost");
         d.ItemAs<QPushButton>(CannedEditDlg::kCancel)->click();
       }, false, L"untouched"},
  };
  for (const Case& c : cases) {
    CannedEditDlg dialog;
    // The checks inside the callback count for nothing if it never ran; seen records that it did.
    bool seen = false;
    UiTest::OnNextModal([&](QWidget* modal) {
      ASSERT_EQ(modal, &dialog);
      EXPECT_EQ(dialog.windowTitle().toStdWString(), LangString(L"IDS_CANNEDEDITDLG_TITLE"));
      c.keys(dialog);
    }, &seen);
    // A marker that differs from the dialog's own text: after Cancel it must still be there,
    // without the " lost" typed into the editor.
    std::wstring out = L"untouched";
    EXPECT_EQ(dialog.EditText(L"Hello", out), c.accepted) << c.name;
    EXPECT_TRUE(seen) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
}

// The dialogs as they show, at both font sizes: the hotkey dialog owning its copies, with the
// response that has a key selected.
struct ShownHotkeyDlg : CannedHotkeyDlg {
  // These members are destroyed before the CannedHotkeyDlg base, so the base destructor must not
  // use the pointers it got from Prepare.
  CannedCategory tree = Tree();
  CannedHotkeyMap hotkeys{{1, {1, kCtrl1}}};
  std::vector<HotkeyEntry> program;
  // Prepare runs in the constructor body, once the members it points to exist. Selecting response
  // 1, which has Ctrl+1, fills the picker with the key and its owner's title, so those texts are
  // shown too.
  ShownHotkeyDlg() {
    Prepare(L"guid", &tree, &hotkeys, &program);
    GetTree()->expandAll();
    GetTree()->setCurrentItem(FindResponseItem(1));
  }
};

// Sets the title and the button texts by hand instead of calling EditText, which runs the dialog
// modally and returns only once it is closed.
std::unique_ptr<QWidget> ShownEditor() {
  auto dialog = std::make_unique<CannedEditDlg>();
  dialog->setWindowTitle(QString::fromStdWString(LangString(L"IDS_CANNEDEDITDLG_TITLE")));
  dialog->SetItemTextById(CannedEditDlg::kOk, L"IDS_OK");
  dialog->SetItemTextById(CannedEditDlg::kCancel, L"IDS_CANCEL");
  dialog->Editor()->setPlainText("Thank you for waiting. Our prices are listed at\nthe link above.");
  return dialog;
}

}  // namespace

TELVAR_FIT_CHECK(CannedHotkeyDialog, [] { return std::make_unique<ShownHotkeyDlg>(); })
TELVAR_FIT_CHECK(CannedEditDialog, [] { return ShownEditor(); })

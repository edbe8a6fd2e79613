// The main window's shortcut table and its key filter: which command a key runs, from which
// widget, and what the address box, a dialog and a web page's focus change.
#include "console/shell/KeyboardShortcuts.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "common/ui/HotkeyCtrl.h"
#include "console/shell/CommandRegistry.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/qt/VirtualKeys.h"
#include "shared/LangManager.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using QN::BuildShortcutTable;
using QN::CannedHotkeyMap;
using QN::KeyboardShortcuts;
using QN::ShortcutTable;

constexpr uint32_t kCtrlS = 0x20053, kCtrlW = 0x20057;
constexpr int kSave = 32790, kCloseTab = 32859, kStop = 4012;

HotkeyEntry Entry(uint32_t hotkey, int32_t command) {
  HotkeyEntry e;
  e.hotkey = static_cast<int32_t>(hotkey);
  e.command = command;
  return e;
}

// The key press a hotkey stands for, as Qt delivers it, looked up.
std::optional<int> Press(const ShortcutTable& table, uint32_t hotkey) {
  const QKeyCombination combo = Platform::KeySequenceFromHotKey(hotkey)[0];
  return table.Find(Platform::HotKeyFromQt(combo.key(), combo.keyboardModifiers()));
}

TEST(ShortcutTable, SourcesInOrderTheLaterWinning) {
  const uint32_t spyKeys = 0x70070;  // Ctrl+Alt+Shift+F1
  struct Case {
    const char* name;
    std::vector<HotkeyEntry> program;
    CannedHotkeyMap canned;
    uint32_t pressed;
    std::optional<int> command;
  } cases[] = {
      {"a program hotkey", {Entry(kCtrlS, kSave)}, {}, kCtrlS, kSave},
      {"a canned response over a program hotkey", {Entry(kCtrlS, kSave)}, {{4, {4, kCtrlS}}},
       kCtrlS, 33234 + 4},
      {"the later of two program hotkeys", {Entry(kCtrlS, 1), Entry(kCtrlS, 2)}, {}, kCtrlS, 2},
      {"the fixed key over both", {Entry(spyKeys, kSave)}, {{4, {4, spyKeys}}}, spyKeys, 5073},
      {"the fixed key alone", {}, {}, spyKeys, 5073},
      {"an unassigned program hotkey never fires", {Entry(0, kSave)}, {}, 0, std::nullopt},
      {"an unassigned canned hotkey never fires", {}, {{4, {4, 0}}}, 0x20000, std::nullopt},
      {"a response id without a command is left out", {Entry(kCtrlS, kSave)},
       {{6908, {6908, kCtrlS}}, {-1, {-1, kCtrlW}}}, kCtrlS, kSave},
      {"the highest id still fits", {}, {{5000, {5000, kCtrlW}}}, kCtrlW, 38234},
      {"an id landing on a custom link is left out", {}, {{1767, {1767, kCtrlW}}}, kCtrlW,
       std::nullopt},
      {"the ids around the custom links fit", {}, {{1765, {1765, kCtrlW}}, {1867, {1867, kCtrlS}}},
       kCtrlS, 35101},
      {"the extended bit does not count", {Entry(0xC0025, 4009)}, {}, 0x40025, 4009},
      {"no shortcut", {Entry(kCtrlS, kSave)}, {}, kCtrlW, std::nullopt},
  };
  for (const Case& c : cases) {
    const ShortcutTable table = BuildShortcutTable(c.program, c.canned);
    EXPECT_EQ(table.Find(c.pressed), c.command) << c.name;
  }
}

// Each built-in hotkey, pressed as Qt delivers it, runs its command, with the one key the list
// gives twice going to the entry whose display name sorts later.
TEST(ShortcutTable, TheBuiltInHotkeysAllReachTheirCommands) {
  UiTest::EnsureApp();
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  QN::SettingsHotkeys settings;
  settings.LocalizeNames();
  const std::vector<HotkeyEntry>& list = settings.hotkeys;
  ASSERT_EQ(list.size(), 26u);
  const ShortcutTable table = BuildShortcutTable(list, {});
  const uint32_t ctrlAltP = 0x60050;
  int ctrlAltPLater = 0;
  for (const HotkeyEntry& entry : list)
    if (static_cast<uint32_t>(entry.hotkey) == ctrlAltP) ctrlAltPLater = entry.command;
  EXPECT_EQ(ctrlAltPLater, 295) << "\"Invite ...\" sorts after \"Answer ...\"";
  for (const HotkeyEntry& entry : list) {
    const auto hotkey = static_cast<uint32_t>(entry.hotkey);
    const int expected = hotkey == ctrlAltP ? ctrlAltPLater : entry.command;
    EXPECT_EQ(Press(table, hotkey), expected) << Platform::WideToUtf8(entry.name);
  }
  EXPECT_EQ(Platform::KeySequenceFromHotKey(0xC0025), QKeySequence(Qt::ALT | Qt::Key_Left));
}

// A window with an edit, an address box and a web page, served by the key filter.
class KeyFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    address = new QComboBox;
    address->setEditable(true);
    edit = new QPlainTextEdit;
    layout->addWidget(address);
    layout->addWidget(edit);
    window.setCentralWidget(central);
    shortcuts = new KeyboardShortcuts(
        &window, [this](int command) { run.push_back(command); },
        [this](const QWidget* focus) {
          return focus && (focus == address || address->isAncestorOf(focus));
        });
    shortcuts->SetTable(BuildShortcutTable(
        {Entry(kCtrlS, kSave), Entry(kCtrlW, kCloseTab), Entry(0x1B, kStop)},
        {{4, {4, 0x20054}}}));
    window.resize(500, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  UiTest::AppFirst appFirst;
  QMainWindow window;
  QComboBox* address = nullptr;
  QPlainTextEdit* edit = nullptr;
  KeyboardShortcuts* shortcuts = nullptr;
  std::vector<int> run;
};

TEST_F(KeyFilterTest, KeysRunTheirCommandsInsteadOfReachingTheWidget) {
  // A window shortcut of the same key takes nothing away: the table goes first.
  QAction rival(&window);
  rival.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  int rivalled = 0;
  QObject::connect(&rival, &QAction::triggered, [&] { ++rivalled; });
  window.addAction(&rival);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_T, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_X);
  EXPECT_EQ(run, (std::vector<int>{kSave, 33234 + 4}));
  EXPECT_EQ(rivalled, 0);
  EXPECT_EQ(edit->toPlainText(), "x") << "keys without a shortcut type as usual";

  // Switched off while a screen capture runs, as often as asked.
  run.clear();
  shortcuts->Disable();
  shortcuts->Disable();
  QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
  shortcuts->Enable();
  QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
  shortcuts->Enable();
  QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(run, (std::vector<int>{kSave}));

  // A dialog over the window keeps its keys.
  run.clear();
  QDialog dialog(&window);
  auto* field = new QLineEdit(&dialog);
  dialog.show();
  QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(run.empty());
  // So does a menu: Esc closes it rather than stopping a page.
  QMenu menu(&window);
  menu.addAction("item");
  menu.popup(window.geometry().center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  QTest::keyClick(&menu, Qt::Key_Escape);
  EXPECT_TRUE(run.empty());
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(KeyFilterTest, TheAddressBoxKeepsItsKeysButEnterTabAndEsc) {
  address->setFocus();
  QLineEdit* line = address->lineEdit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return line->hasFocus(); }));
  QTest::keyClick(line, Qt::Key_W, Qt::ControlModifier);
  QTest::keyClick(line, Qt::Key_S, Qt::ControlModifier);
  QTest::keyClicks(line, "ab");
  EXPECT_TRUE(run.empty());
  EXPECT_EQ(line->text(), "ab");
  QTest::keyClick(line, Qt::Key_Escape);
  EXPECT_EQ(run, (std::vector<int>{kStop}));
}

// The picker records Shift with a digit as the keyboard delivers it (the shifted character);
// the same press then finds the response.
TEST_F(KeyFilterTest, AShiftedDigitRecordedByThePickerIsFoundAgain) {
  QWidget owner;
  HotkeyCtrl picker;
  ASSERT_TRUE(picker.Create(&owner, 0, 0));
  QWidget* field = picker.Item(HotkeyCtrl::kKey);
  QTest::keyClick(field, Qt::Key_Exclam, Qt::ShiftModifier);
  const uint32_t recorded = picker.GetHotKey();
  EXPECT_EQ(recorded, 0x10031u);
  shortcuts->SetTable(BuildShortcutTable({}, {{7, {7, recorded}}}));
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Exclam, Qt::ShiftModifier);
  EXPECT_EQ(run, (std::vector<int>{33234 + 7}));
}

TEST_F(KeyFilterTest, AShortcutTypedInAWebPage) {
  auto* view = new QWebEngineView;
  window.centralWidget()->layout()->addWidget(view);
  bool loaded = false;
  QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
  view->setHtml("<html><body><input id=i autofocus></body></html>");
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return loaded; }, std::chrono::seconds(30)));
  view->setFocus();
  // The engine's own widget takes the keys of the page.
  QWidget* target = view->focusProxy();
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return target->hasFocus(); }));
  QTest::keyClick(target, Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(run, (std::vector<int>{kCloseTab}));
}

}  // namespace

/*
 * Drives the program's question box through real modal runs and checks which answer comes back,
 * which one is stored, and how the box is laid out. Each modal test first arms a handler with
 * OnNextModal and then calls Show, which blocks until that handler has pressed something, so the
 * order of the two must not be swapped. The answer store is a registry key that the fixture names
 * before each test. Stored reads that key directly, so a test can tell what was remembered apart
 * from what was returned.
 */
#include "common/ui/MsgBox.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

#include "tests/support/UiTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

using Telvar::MsgBox;
using Telvar::MsgBoxDlg;
const std::wstring kStore = L"Software\\Telvar\\TelvarDesktop\\MsgBox";

class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    MsgBox::SetStore(HKEY_CURRENT_USER, kStore);
  }
  // A missing key, a missing value and a stored 0 all come back as 0, so 0 means "nothing
  // remembered" in these tests; the button ids they expect are not 0.
  static uint32_t Stored(const std::wstring& name) {
    RegistryKey key;
    uint32_t value = 0;
    if (!key.OpenExisting(HKEY_CURRENT_USER, kStore) || !key.GetDWORD(name, value)) return 0;
    return value;
  }
  TestSupport::IsolatedUser user;
};

// The tick has to come before the click, because the click ends the box. Without `tick` the check
// box is left as it stands, not cleared.
void Press(QWidget* dialog, int buttonId, bool tick) {
  auto* box = static_cast<Telvar::Dialog*>(dialog);
  if (tick) box->ItemAs<QCheckBox>(MsgBoxDlg::kDontShow)->setChecked(true);
  box->ItemAs<QPushButton>(buttonId)->click();
}

TEST(MsgBoxWithoutStore, AnswersMinusOneWithoutShowing) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";  // a fresh process: no store set
  // The child process can only report through its exit code, so the comparison with -1 becomes 0
  // or 1. _exit leaves at once, without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        UiTest::EnsureApp();
        _exit(MsgBox::Show(nullptr, L"X", L"text", L"", Platform::MB_YESNO) == -1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MsgBoxTest, ATickedAnswerIsRememberedAndReturnedWithoutAWindow) {
  UiTest::OnNextModal([](QWidget* d) { Press(d, MsgBoxDlg::kButton1, true); });
  EXPECT_EQ(MsgBox::Show(nullptr, L"ServerView::_DoBan", L"Ban?", L"", Platform::MB_YESNO),
            Platform::IDYES);
  EXPECT_EQ(Stored(L"ServerView::_DoBan"), 6u);
  bool shown = false;
  // This handler is meant not to fire. If a box did show, it would be closed with 99, which cannot
  // be mistaken for the remembered 6.
  QPointer<QTimer> watcher =
      UiTest::OnNextModal([](QWidget* d) { static_cast<QDialog*>(d)->done(99); }, &shown);
  // Text and buttons differ from the first call, and an OK/Cancel box has no Yes, yet 6 comes
  // back: the answer is looked up by the prompt's name alone.
  EXPECT_EQ(MsgBox::Show(nullptr, L"ServerView::_DoBan", L"other text", L"",
                         Platform::MB_OKCANCEL), 6);
  // Show runs its dialog modally, so once it returned a dialog it made would have been found
  // by the watcher (and closed with 99) or would still stand: neither happened.
  EXPECT_FALSE(shown) << "a remembered answer shows nothing";
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_FALSE(dynamic_cast<MsgBoxDlg*>(widget)) << "no message box was made";
  // The unused watcher must go before the next Show, or it could close that box with 99 ahead of
  // the handler armed below. Deleting through the QPointer is harmless if the timer has already
  // gone.
  delete watcher.data();

  EXPECT_TRUE(MsgBox::ResetRemembered());
  UiTest::OnNextModal([](QWidget* d) { Press(d, MsgBoxDlg::kButton2, false); }, &shown);
  EXPECT_EQ(MsgBox::Show(nullptr, L"ServerView::_DoBan", L"Ban?", L"", Platform::MB_YESNO),
            Platform::IDNO);
  EXPECT_TRUE(shown) << "after a reset every prompt shows again";
}

TEST_F(MsgBoxTest, EscapeCancelsOnlyWhereThereIsACancelButtonAndStoresNothing) {
  UiTest::OnNextModal([](QWidget* d) {
    // Ticked on purpose: the 0 read back later then shows that cancelling stores nothing even when
    // the user asked to be remembered.
    static_cast<Telvar::Dialog*>(d)->ItemAs<QCheckBox>(MsgBoxDlg::kDontShow)->setChecked(true);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_EQ(MsgBox::Show(nullptr, L"ChatView::QueryClose", L"Close?", L"",
                         Platform::MB_YESNOCANCEL), Platform::IDCANCEL);
  EXPECT_EQ(Stored(L"ChatView::QueryClose"), 0u);

  UiTest::OnNextModal([](QWidget* d) {
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible()) << "Escape in a Yes/No box does nothing";
    // Escape left the box open, so the handler has to press a button itself or Show would not
    // return.
    Press(d, MsgBoxDlg::kButton1, false);
  });
  EXPECT_EQ(MsgBox::Show(nullptr, L"Y", L"Sure?", L"", Platform::MB_YESNO), Platform::IDYES);
}

TEST_F(MsgBoxTest, ARememberedRefusalNeverTrapsTheUser) {
  // A prompt that guards leaving a dialog: a stored "No" must not be used, nor stored.
  {
    RegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, kStore));
    ASSERT_TRUE(key.SetDWORD(L"PushCodeDialog::OnCancel", Platform::IDNO));
  }
  bool shown = false;
  UiTest::OnNextModal([](QWidget* d) { Press(d, MsgBoxDlg::kButton2, true); }, &shown);
  EXPECT_EQ(MsgBox::Show(nullptr, L"PushCodeDialog::OnCancel", L"Discard?", L"",
                         Platform::MB_YESNO, false, false), Platform::IDNO);
  EXPECT_TRUE(shown);
  // A new handler is needed because the earlier one was used up by the first box. `shown` is still
  // true from that box and is cleared before Show runs.
  UiTest::OnNextModal([](QWidget* d) { Press(d, MsgBoxDlg::kButton1, true); }, &shown);
  shown = false;
  EXPECT_EQ(MsgBox::Show(nullptr, L"PushCodeDialog::OnCancel", L"Discard?", L"",
                         Platform::MB_YESNO, false, false), Platform::IDYES);
  EXPECT_TRUE(shown) << "the stored refusal was ignored";
  EXPECT_EQ(Stored(L"PushCodeDialog::OnCancel"), 6u) << "a ticked Yes is remembered";
}

TEST_F(MsgBoxTest, AStoreThatCannotBeOpenedStillAsks) {
  // /dev/null is not a directory, so no folder can be made below it, whatever rights the test runs
  // with.
  TestSupport::ScopedEnv broken("XDG_CONFIG_HOME", "/dev/null/no-such-folder");
  bool shown = false;
  UiTest::OnNextModal([](QWidget* d) {
    EXPECT_FALSE(static_cast<Telvar::Dialog*>(d)->Item(MsgBoxDlg::kDontShow)->isEnabled());
    Press(d, MsgBoxDlg::kButton2, false);
  }, &shown);
  EXPECT_EQ(MsgBox::Show(nullptr, L"Q", L"Question", L"", Platform::MB_YESNO), Platform::IDNO);
  EXPECT_TRUE(shown);
}

TEST_F(MsgBoxTest, LayoutDefaultButtonAndClipboardText) {
  MsgBoxDlg one(HKEY_CURRENT_USER, kStore);
  one.Prepare(L"A", L"One line.", L"Caption", Platform::MB_OK | Platform::MB_DEFBUTTON2);
  EXPECT_FALSE(one.ItemAs<QPushButton>(MsgBoxDlg::kButton1)->isDefault())
      << "a second default button with one button means none";
  const Telvar::DialogUnits du = one.Units();
  EXPECT_EQ(one.textRect().topLeft(), QPoint(du.X(10), du.Y(10)))
      << "without an icon the message starts 10 by 10 dialog units into its area";
  EXPECT_GE(one.textRect().width(), du.X(150)) << "a short message still gets a readable box";
  // Maps a control's corner into the dialog's coordinates, so that controls with different parents
  // can be compared.
  const auto frameOf = [&](int id) {
    QWidget* item = one.Item(id);
    return QRect(item->mapTo(&one, QPoint(0, 0)), item->size());
  };
  EXPECT_LT(frameOf(MsgBoxDlg::kDontShow).bottom(), frameOf(MsgBoxDlg::kButton1).top())
      << "the check box has a row of its own above the buttons";
  EXPECT_LT(one.textRect().bottom(), frameOf(MsgBoxDlg::kDontShow).top());

  MsgBoxDlg three(HKEY_CURRENT_USER, kStore);
  three.Prepare(L"B", L"Save & quit?", L"Title", Platform::MB_YESNOCANCEL | Platform::MB_DEFBUTTON3);
  EXPECT_TRUE(three.ItemAs<QPushButton>(MsgBoxDlg::kButton3)->isDefault());
  // The expected text frames title, message and button row with lines of 28 dashes. Lines end in
  // \r\n except the last, button labels are three spaces apart, and the ampersand of the message
  // stays.
  const QString line(28, QLatin1Char('-'));
  EXPECT_EQ(three.ClipboardText(),
            line + "\r\nTitle\r\n" + line + "\r\nSave & quit?\r\n" + line +
                "\r\nIDS_YES   IDS_NO   IDS_CANCEL\r\n" + line);
  three.show();
  // The key goes to the first button although the third is the default, so the shortcut cannot
  // depend on the default button.
  QTest::keyClick(three.Item(MsgBoxDlg::kButton1), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), three.ClipboardText())
      << "Ctrl+C works whichever control has the focus";
}

}  // namespace

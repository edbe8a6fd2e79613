// The push-code dialog off screen: the code it returns, closing with and without code, the
// language list and the editor's lexers, the remembered language and placement, the status pane,
// the edit commands; the input's push-code command; the window's fit.
#include "console/chat/PushCodeDialog.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <set>

#include "common/AppSettings.h"
#include "common/RegistryKey.h"
#include "common/ui/MsgBox.h"
#include "console/chat/ChatInputFrame.h"
#include "console/chat/SyntaxEditCtrl.h"
#include "console/connection/CodeLanguage.h"
#include "tests/support/FitCheck.h"

namespace {

using QN::PushCodeDialog;
using Telvar::MsgBoxDlg;

// Registered during static initialisation, because the environment must be known before the tests
// run. GoogleTest owns the object; the constant exists only to make the call happen.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);
const std::wstring kPlacementKey = L"Software\\Telvar\\TelvarDesktop\\";

// The dialog remembers its language, its placement and the answers to its questions between runs.
// The fixture resets or restores these, so that no test depends on the one before it.
class PushCodeDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first: the clipboard and every widget need a running application object.
    UiTest::EnsureApp();
    RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, FitCheck::kMsgBoxStore);
    RegistryKey key;
    // Only the placement value is removed, so other settings under this key stay. If the key does
    // not exist there is nothing to forget.
    if (key.OpenExisting(HKEY_CURRENT_USER, kPlacementKey, KEY_ALL_ACCESS))
      key.DeleteValue(PushCodeDialog::kPlacementName);
    // Choosing a language in the dialog writes the setting at once, so the old value is kept here
    // and put back in TearDown().
    storedLanguage_ = Language();
    QApplication::clipboard()->clear();
  }
  void TearDown() override { SetLanguage(storedLanguage_); }

  static int32_t Language() {
    auto& chat = *QN::GetAppSettings().chat;
    Telvar::SettingsCategoryLock lock(chat);
    return chat.PUSHCODELANG;
  }
  static void SetLanguage(int32_t id) {
    auto& chat = *QN::GetAppSettings().chat;
    Telvar::SettingsCategoryLock lock(chat);
    chat.PUSHCODELANG = id;
  }
  std::unique_ptr<PushCodeDialog> Make() {
    auto dialog = std::make_unique<PushCodeDialog>();
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(dialog->Initialize());
    return dialog;
  }
  static void Choose(PushCodeDialog& dialog, int32_t id) {
    QComboBox* combo = dialog.LanguageCombo();
    // The list is sorted by name, so a language's position says nothing about its id and has to be
    // looked up by the item data.
    combo->setCurrentIndex(combo->findData(id));
  }
  // Answers the close question with `button`; `asked` tells whether it came.
  static QPointer<QTimer> Answer(int button, bool* asked) {
    // Has to be armed before the question opens, because a modal box blocks the caller until it is
    // closed. The returned pointer lets a test remove a watcher that never fired.
    return UiTest::OnNextModal(
        [button](QWidget* modal) {
          // Other modal windows are left alone; only a message box has the button to click.
          if (auto* box = qobject_cast<MsgBoxDlg*>(modal))
            box->ItemAs<QPushButton>(button)->click();
        },
        asked);
  }

  TestSupport::IsolatedUser user;
  int32_t storedLanguage_ = 12;
};

TEST_F(PushCodeDialogTest, CodeEndsEveryRowWithCrLfWhateverTheLineEnds) {
  struct Case {
    QString text;
    std::wstring code;
  };
  // LF, CRLF and a lone CR each end a row, and the last row gets a CRLF too. "one\rtwo\n" has
  // three rows, the last one empty, so its code ends in two CRLFs. An empty editor gives no code
  // at all, not a single line end.
  const Case cases[] = {
      {QStringLiteral("int a;\nint b;\r\nreturn a + b;"), L"int a;\r\nint b;\r\nreturn a + b;\r\n"},
      {QStringLiteral("one\rtwo\n"), L"one\r\ntwo\r\n\r\n"},
      {QString(), L""},
  };
  for (const Case& c : cases) {
    auto dialog = Make();
    dialog->Editor()->setText(c.text);
    dialog->show();
    // Ctrl+Enter accepts the dialog, while plain Enter remains free for the editor.
    QTest::keyClick(dialog->Editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.text.toStdString();
    EXPECT_EQ(dialog->GetCode(), c.code) << c.text.toStdString();
  }
}

TEST_F(PushCodeDialogTest, CancelAsksOnlyWithCodeAndARememberedNoDoesNotTrapTheUser) {
  // Empty: Esc closes at once.
  {
    auto dialog = Make();
    dialog->show();
    bool asked = false;
    // Armed although no question is expected: if one came, it would be answered and reported
    // through asked instead of blocking the test.
    QPointer<QTimer> watcher = Answer(MsgBoxDlg::kButton1, &asked);
    QTest::keyClick(dialog->Editor(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(asked);
    // The unused watcher would otherwise answer the next question in this test. If it is already
    // gone, the pointer is null and the delete does nothing.
    delete watcher.data();
  }
  // With code: No keeps the dialog, Yes closes it.
  auto dialog = Make();
  dialog->Editor()->setText(QStringLiteral("SELECT 1;"));
  dialog->show();
  bool asked = false;
  // Button 2 is No and button 1 is Yes.
  Answer(MsgBoxDlg::kButton2, &asked);
  dialog->reject();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(dialog->isVisible()) << "No keeps the code";
  // A ticked No is neither stored nor used: the question comes again.
  RegistryKey store;
  ASSERT_TRUE(store.Create(HKEY_CURRENT_USER, FitCheck::kMsgBoxStore));
  // Puts a No in the store, as if the user had ticked the box to remember it. Esc must still ask,
  // and the Yes given here must close the dialog.
  ASSERT_TRUE(store.SetDWORD(PushCodeDialog::kCloseQuestionName, Platform::IDNO));
  asked = false;
  Answer(MsgBoxDlg::kButton1, &asked);
  QTest::keyClick(dialog->Editor(), Qt::Key_Escape);
  EXPECT_TRUE(asked) << "a remembered No must not leave OK as the only way out";
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  // The editor still held text, but a cancelled dialog returns none of it.
  EXPECT_TRUE(dialog->GetCode().empty());
}

TEST_F(PushCodeDialogTest, LanguagesAreSortedByNameAndPickTheirLexer) {
  auto dialog = Make();
  QComboBox* combo = dialog->LanguageCombo();
  ASSERT_EQ(combo->count(), 16);
  // A set drops duplicates, so 16 distinct ids with 1 as the smallest and 16 as the largest can
  // only be exactly 1 to 16.
  std::set<int> ids;
  for (int i = 0; i < combo->count(); ++i) {
    ids.insert(combo->itemData(i).toInt());
    if (i > 0) {
      EXPECT_LE(QString::localeAwareCompare(combo->itemText(i - 1), combo->itemText(i)), 0);
    }
  }
  EXPECT_EQ(ids.size(), 16u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 16);

  // Names all 16 ids. Several languages share a lexer, and four have none and stay uncoloured.
  const std::pair<int, const char*> lexers[] = {
      {1, "JavaScript"}, {8, "JavaScript"}, {3, "C++"},    {4, "C++"},  {9, "C++"},
      {5, "HTML"},       {6, "HTML"},       {11, "HTML"},  {7, "Pascal"}, {13, "Python"},
      {15, "SQL"},       {16, "Visual Basic"}, {2, "none"}, {10, "none"}, {12, "none"},
      {14, "none"}};
  for (const auto& [id, lexer] : lexers) {
    Choose(*dialog, id);
    EXPECT_EQ(dialog->GetLanguage(), id);
    EXPECT_EQ(dialog->Editor()->LexerName().toStdString(), lexer) << "language " << id;
    // Stored as soon as the choice changes, without waiting for OK.
    EXPECT_EQ(Language(), id) << "the choice is remembered";
  }
}

TEST_F(PushCodeDialogTest, VisualBasicIsColouredByScintillasOwnLexer) {
  auto dialog = Make();
  Choose(*dialog, 16);
  QN::SyntaxEditCtrl* editor = dialog->Editor();
  editor->setText(QStringLiteral("Dim x As Integer ' count"));
  // Styles the whole text now. Scintilla otherwise colours text when it is needed for painting,
  // and this dialog is not shown.
  editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
  const auto style = [&](int at) {
    return editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, at);
  };
  // Style numbers of Scintilla's Basic lexers: 3 is a keyword and 1 a comment. The comment begins
  // at position 17, so position 20 lies inside the word "count".
  EXPECT_EQ(style(0), 3) << "Dim is a keyword";
  EXPECT_EQ(style(20), 1) << "after ' is a comment";
}

TEST_F(PushCodeDialogTest, TheStoredLanguageIsSelectedAndAnUnknownOneFallsBackToPlainText) {
  // 0 and 17 lie just outside the valid ids 1 to 16, and -1 is negative; all three select 12,
  // plain text.
  const std::pair<int32_t, int32_t> cases[] = {{15, 15}, {1, 1}, {0, 12}, {17, 12}, {-1, 12}};
  for (const auto& [stored, selected] : cases) {
    // Must be set before Make(), because the dialog takes the stored language when it is set up.
    SetLanguage(stored);
    auto dialog = Make();
    EXPECT_EQ(dialog->GetLanguage(), selected) << "stored " << stored;
    EXPECT_EQ(dialog->LanguageCombo()->currentData().toInt(), selected) << "stored " << stored;
    // The fallback is also written back, so the unknown id does not stay in the settings.
    EXPECT_EQ(Language(), selected) << "stored " << stored;
  }
}

TEST_F(PushCodeDialogTest, PlacementIsRestoredAndNeverUnderTheMinimum) {
  {
    auto dialog = Make();
    EXPECT_EQ(dialog->size(), QSize(640, 480)) << "the first start";
    dialog->show();
    dialog->setGeometry(40, 50, 820, 610);
    // Closing stores the placement, with Cancel as well. The editor is empty, so no question gets
    // in the way.
    dialog->reject();
  }
  auto dialog = Make();
  EXPECT_EQ(dialog->geometry(), QRect(40, 50, 820, 610));
  dialog->show();
  // Asks for less than the minimum; the dialog must stay at 640 by 480 or more.
  dialog->resize(300, 200);
  EXPECT_GE(dialog->width(), 640);
  EXPECT_GE(dialog->height(), 480);
  // The layout: the editor above the buttons, Cancel at the bottom right, OK left of it.
  const QRect cancel = dialog->Item(PushCodeDialog::kCancel)->geometry();
  const QRect ok = dialog->Item(PushCodeDialog::kOk)->geometry();
  const QRect editor = dialog->Editor()->geometry();
  // QRect::right() is the last pixel inside the rectangle, so 11 here means a margin of 10 pixels.
  // The same goes for the gap between the two buttons.
  EXPECT_EQ(cancel.right(), dialog->width() - 11);
  EXPECT_EQ(ok.right(), cancel.left() - 11);
  EXPECT_LT(editor.bottom(), ok.top());
  EXPECT_LT(cancel.bottom(), dialog->StatusBar()->geometry().top());
}

TEST_F(PushCodeDialogTest, StatusPaneShowsRowColumnAndRowCount) {
  auto dialog = Make();
  dialog->show();
  EXPECT_EQ(dialog->StatusText(), QStringLiteral("Line 1, column 1 (lines: 1)"));
  dialog->Editor()->setText(QStringLiteral("ab\ncde\nf"));
  dialog->Editor()->setCursorPosition(1, 2);
  // The editor reports the caret when it next updates its view.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return dialog->StatusText() == QStringLiteral("Line 2, column 3 (lines: 3)"); }, 5000))
      << dialog->StatusText().toStdString();
}

TEST_F(PushCodeDialogTest, EditCommandsFollowSelectionAndClipboardInKeysAndMenu) {
  auto dialog = Make();
  dialog->show();
  QN::SyntaxEditCtrl* editor = dialog->Editor();
  editor->setText(QStringLiteral("alpha beta"));
  // A caret without a selection: Cut and Copy have nothing to work on. Paste is off because
  // SetUp() cleared the clipboard.
  editor->setCursorPosition(0, 3);
  QAction* cut = dialog->CommandAction(PushCodeDialog::kCut);
  QAction* copy = dialog->CommandAction(PushCodeDialog::kCopy);
  QAction* paste = dialog->CommandAction(PushCodeDialog::kPaste);
  QAction* all = dialog->CommandAction(PushCodeDialog::kSelectAll);
  EXPECT_FALSE(cut->isEnabled());
  EXPECT_FALSE(copy->isEnabled());
  EXPECT_FALSE(paste->isEnabled()) << "an empty clipboard";
  EXPECT_TRUE(all->isEnabled());

  // The menu: the four commands with their states; the right button leaves the caret.
  std::unique_ptr<QMenu> menu(editor->CreateContextMenu());
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 5);
  // The menu holds the dialog's own actions, not copies, so a command's state is the same in the
  // menu and for its key.
  EXPECT_EQ(items[0], cut);
  EXPECT_EQ(items[1], copy);
  EXPECT_EQ(items[2], paste);
  EXPECT_TRUE(items[3]->isSeparator());
  EXPECT_EQ(items[4], all);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Cut"));
  // The point lies well to the right of the caret, so a click that moved it would change the
  // index.
  QTest::mouseClick(editor->viewport(), Qt::RightButton, {}, QPoint(150, 5));
  int line = -1, index = -1;
  editor->getCursorPosition(&line, &index);
  EXPECT_EQ(index, 3) << "a right click does not move the caret";

  // Ctrl+A selects, Ctrl+C copies, Ctrl+V pastes.
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(editor->selectedText(), QStringLiteral("alpha beta"));
  EXPECT_TRUE(cut->isEnabled());
  EXPECT_TRUE(copy->isEnabled());
  QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alpha beta"));
  // Copying filled the clipboard, which alone switches Paste on.
  EXPECT_TRUE(paste->isEnabled());
  QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(editor->text().isEmpty());
  EXPECT_FALSE(cut->isEnabled());
  // Pasted twice to show that the first paste leaves the clipboard as it was; the second one lands
  // behind the text just inserted.
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(editor->text(), QStringLiteral("alpha betaalpha beta"));
}

// The input's push-code command, with a recording chat.
struct RecordingChat : QN::IChatInputEventHandler {
  struct Message {
    std::wstring text;
    int32_t type;
    std::wstring language;
  };
  void SetTyping(bool) override {}
  // Records the three values as they arrive, so a test can check the text, the message type and
  // the language name separately.
  void SendChatMessage(const std::wstring& text, int32_t type, const std::wstring& language) override {
    messages.push_back({text, type, language});
  }
  void ShowWarning(const std::wstring&) override {}
  void HandleActionEvent(int32_t, const std::wstring&) override {}
  std::vector<Message> messages;
};

TEST_F(PushCodeDialogTest, PushCodeSendsTheCodeWithItsLanguageNameOnlyOnOkWithCode) {
  RecordingChat chat;
  QN::ChatInputFrame input(&chat, 1024);
  // The callback supplies no spelling support and returns false, so the input runs without it.
  input.CreateFrame(nullptr, [](std::unique_ptr<TSpell::ISpellEdit>&, QPlainTextEdit*) {
    return false;
  });
  input.EnableInput(true);
  QAction* button = input.GetAction(QN::ChatInputFrame::kPushCode);
  ASSERT_TRUE(button->isEnabled());

  struct Case {
    QString code;
    int32_t language;
    bool ok;
    size_t sent;
  };
  const Case cases[] = {
      {QStringLiteral("class A {}"), 3, true, 1},
      {QString(), 13, true, 0},
      {QStringLiteral("print(1)"), 13, false, 0},
  };
  for (const Case& c : cases) {
    chat.messages.clear();
    // Registered before the trigger, because the command opens the dialog modally and returns only
    // after it has closed. The handler plays the user inside that call.
    UiTest::OnNextModal([&c](QWidget* modal) {
      auto* dialog = qobject_cast<PushCodeDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->Editor()->setText(c.code);
      Choose(*dialog, c.language);
      if (c.ok) {
        dialog->accept();
      } else {
        // A second modal opens within reject(), so its answer has to be armed first.
        Answer(MsgBoxDlg::kButton1, nullptr);  // yes, drop the code
        dialog->reject();
      }
    });
    button->trigger();
    ASSERT_EQ(chat.messages.size(), c.sent) << c.code.toStdString();
    // Only the first case sends anything, which is why its text and language are written out
    // below.
    if (c.sent == 0) continue;
    EXPECT_EQ(chat.messages[0].text, L"class A {}\r\n");
    EXPECT_EQ(chat.messages[0].type, QN::kChatMessagePushCode);
    EXPECT_EQ(chat.messages[0].language, QN::GetCodeLanguageName(3));
  }
}

// The window as the user first sees it, with coloured code.
TELVAR_FIT_CHECK(PushCodeDialog, [] {
  // Built off screen with the C++ language chosen, so that the check sees highlighted text and a
  // filled status pane.
  auto dialog = std::make_unique<PushCodeDialog>();
  dialog->Initialize();
  dialog->LanguageCombo()->setCurrentIndex(dialog->LanguageCombo()->findData(4));
  dialog->Editor()->setText(QStringLiteral(
      "// Counts the words of a line.\n"
      "#include <sstream>\n"
      "int CountWords(const std::string& line) {\n"
      "  std::istringstream words(line);\n"
      "  int count = 0;\n"
      "  for (std::string word; words >> word;) ++count;\n"
      "  return count;  // \"hello world\" gives 2\n"
      "}\n"));
  // Places the caret inside the word "count" of the fifth row, so the pane has a position other
  // than its starting one to show.
  dialog->Editor()->setCursorPosition(4, 7);
  return dialog;
})

}  // namespace

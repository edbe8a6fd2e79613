// A chat's input off screen with a recording input handler: keys, typing, sending, the commands'
// states, the pushed-URL box and its history; and the address and file checks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <fstream>
#include <memory>

#include "common/RegistryKey.h"
#include "console/chat/ChatInputFrame.h"
#include "console/chat/ChatMessageView.h"
#include "common/ui/PersistentQueueComboBox.h"
#include "common/ui/SpellEdit.h"
#include "console/chat/PushDialogs.h"
#include "common/ui/SpellingErrorDlg.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::ChatInputFrame;

struct RecordingInput : QN::IChatInputEventHandler {
  struct Message {
    std::wstring text;
    int32_t type;
    std::wstring language;
  };
  void SetTyping(bool typing) override { calls.push_back(typing ? L"typing 1" : L"typing 0"); }
  void SendChatMessage(const std::wstring& text, int32_t type, const std::wstring& language) override {
    calls.push_back(L"send " + std::to_wstring(type));
    messages.push_back({text, type, language});
  }
  void ShowWarning(const std::wstring& html) override {
    calls.push_back(L"warning");
    warnings.push_back(html);
  }
  void HandleActionEvent(int32_t action, const std::wstring&) override {
    calls.push_back(L"action " + std::to_wstring(action));
  }
  size_t Count(const std::wstring& call) const {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
  }
  std::vector<std::wstring> calls, warnings;
  std::vector<Message> messages;
};

const std::wstring kHistoryKey = L"Software\\Telvar\\TelvarDesktop\\ChatFramePushURL";

class ChatInputFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, kHistoryKey);
    frame = MakeFrame(spellAvailable);
  }

  std::unique_ptr<ChatInputFrame> MakeFrame(bool speller) {
    auto made = std::make_unique<ChatInputFrame>(&input, 1024);
    made->CreateFrame(nullptr, [speller](std::unique_ptr<TSpell::ISpellEdit>&, QPlainTextEdit*) {
      return speller;
    });
    made->GetEditBox()->SetTypingDelay(kTypingDelayMs);
    made->resize(700, 120);
    made->show();
    return made;
  }
  QN::ChatEdit& edit() { return *frame->GetEditBox(); }
  bool Enabled(int id) { return frame->GetAction(id)->isEnabled(); }
  std::wstring Text() { return edit().toPlainText().toStdWString(); }
  void Go(const QString& url) {
    frame->GetUrlCombo()->setEditText(url);
    frame->OnGo();
  }

  static constexpr int kTypingDelayMs = 400;
  TestSupport::IsolatedUser user;
  RecordingInput input;
  bool spellAvailable = true;
  std::unique_ptr<ChatInputFrame> frame;
};

TEST_F(ChatInputFrameTest, TypingIsReportedOnceAndStopsOnceAfterTheLastKey) {
  frame->EnableInput(true);
  QTest::keyClicks(&edit(), QStringLiteral("hel"));
  EXPECT_EQ(input.calls, std::vector<std::wstring>{L"typing 1"});
  QTest::keyClicks(&edit(), QStringLiteral("lo"));
  EXPECT_EQ(input.calls, std::vector<std::wstring>{L"typing 1"}) << "further keys report nothing";
  ASSERT_TRUE(QTest::qWaitFor([&] { return input.Count(L"typing 0") == 1; }, 5000));
  EXPECT_FALSE(edit().IsTyping());

  // The Enter that sends is a key too: typing, then the message; the stop follows later.
  input.calls.clear();
  QTest::keyClick(&edit(), Qt::Key_Return);
  EXPECT_EQ(input.calls, (std::vector<std::wstring>{L"typing 1", L"send 1"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return input.Count(L"typing 0") == 1; }, 5000));
  EXPECT_EQ(input.Count(L"typing 1"), 1u);
}

TEST_F(ChatInputFrameTest, SendRules) {
  frame->EnableInput(true);
  struct Case {
    const char* name;
    std::function<void(QN::ChatEdit&)> type;
    bool viaButton;
    std::optional<std::wstring> sent;  // none: nothing sent
  } cases[] = {
      {"a message", [](QN::ChatEdit& e) { QTest::keyClicks(&e, "Hello there"); }, false,
       L"Hello there"},
      {"blanks and line breaks only",
       [](QN::ChatEdit& e) { e.setPlainText(QStringLiteral("  \n\t \n ")); }, false, std::nullopt},
      {"an empty box", [](QN::ChatEdit&) {}, false, std::nullopt},
      {"Shift+Enter breaks the line; the line end goes out as CR LF",
       [](QN::ChatEdit& e) {
         QTest::keyClicks(&e, "one");
         QTest::keyClick(&e, Qt::Key_Return, Qt::ShiftModifier);
         QTest::keyClicks(&e, "two");
         QTest::keyClick(&e, Qt::Key_Enter, Qt::ShiftModifier);
         QTest::keyClicks(&e, "three");
       },
       false, L"one\r\ntwo\r\nthree"},
      {"pasted line ends", [](QN::ChatEdit& e) { e.setPlainText(QStringLiteral("a\nb")); }, false,
       L"a\r\nb"},
      {"the Send button", [](QN::ChatEdit& e) { QTest::keyClicks(&e, "by button"); }, true,
       L"by button"},
      {"blank by the Send button", [](QN::ChatEdit& e) { e.setPlainText(QStringLiteral("   ")); },
       true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input.messages.clear();
    c.type(edit());
    if (c.viaButton) {
      frame->GetSendButton()->click();
    } else {
      QTest::keyClick(&edit(), Qt::Key_Return);
    }
    if (c.sent) {
      ASSERT_EQ(input.messages.size(), 1u);
      EXPECT_EQ(input.messages[0].text, *c.sent);
      EXPECT_EQ(input.messages[0].type, QN::kChatMessageText);
      EXPECT_EQ(input.messages[0].language, L"");
    } else {
      EXPECT_TRUE(input.messages.empty());
    }
    EXPECT_EQ(Text(), L"") << "the box is cleared";
  }
}

TEST_F(ChatInputFrameTest, CtrlASelectsTheWholeText) {
  frame->EnableInput(true);
  edit().setPlainText(QStringLiteral("first line\nsecond line"));
  QTextCursor cursor = edit().textCursor();
  cursor.setPosition(3);
  edit().setTextCursor(cursor);
  QTest::keyClick(&edit(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(edit().textCursor().selectedText().toStdWString(),
            std::wstring(L"first line") + L'\u2029' + L"second line");
  EXPECT_EQ(Text(), L"first line\nsecond line") << "no character typed";
  EXPECT_TRUE(input.calls.empty()) << "selecting is not typing";
}

TEST_F(ChatInputFrameTest, CommandStatesFollowInputSelectionClipboardAndSpeller) {
  const int all[] = {ChatInputFrame::kCut,      ChatInputFrame::kCopy,     ChatInputFrame::kPaste,
                     ChatInputFrame::kSpellCheck, ChatInputFrame::kPushImage,
                     ChatInputFrame::kPushCode, ChatInputFrame::kPushFile, ChatInputFrame::kUrlCombo,
                     ChatInputFrame::kGo};
  QApplication::clipboard()->setText(QStringLiteral("on the clipboard"));
  edit().setPlainText(QStringLiteral("some text"));
  edit().selectAll();
  // A new frame starts disabled: every command reports disabled.
  EXPECT_TRUE(frame->IsInputDisabled());
  for (int id : all) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(edit().isEnabled());
  EXPECT_FALSE(frame->GetSendButton()->isEnabled());
  EXPECT_FALSE(frame->GetUrlCombo()->isEnabled());

  frame->EnableInput(true);
  EXPECT_TRUE(edit().isEnabled());
  EXPECT_TRUE(frame->GetSendButton()->isEnabled());
  EXPECT_TRUE(Enabled(ChatInputFrame::kCut));
  EXPECT_TRUE(Enabled(ChatInputFrame::kCopy));
  EXPECT_TRUE(Enabled(ChatInputFrame::kPaste));
  EXPECT_TRUE(Enabled(ChatInputFrame::kSpellCheck));
  EXPECT_TRUE(Enabled(ChatInputFrame::kUrlCombo));
  EXPECT_TRUE(Enabled(ChatInputFrame::kGo));
  EXPECT_TRUE(Enabled(ChatInputFrame::kPushCode));
  EXPECT_TRUE(Enabled(ChatInputFrame::kPushImage));
  EXPECT_TRUE(Enabled(ChatInputFrame::kPushFile));

  // Cut and copy need a selection.
  edit().moveCursor(QTextCursor::End);
  EXPECT_FALSE(Enabled(ChatInputFrame::kCut));
  EXPECT_FALSE(Enabled(ChatInputFrame::kCopy));
  edit().selectAll();
  EXPECT_TRUE(Enabled(ChatInputFrame::kCopy));
  frame->GetAction(ChatInputFrame::kCopy)->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("some text"));
  frame->GetAction(ChatInputFrame::kCut)->trigger();
  EXPECT_EQ(Text(), L"");

  // Paste follows the clipboard's changes.
  QApplication::clipboard()->clear();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Enabled(ChatInputFrame::kPaste); }, 2000));
  QApplication::clipboard()->setText(QStringLiteral("pasted"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Enabled(ChatInputFrame::kPaste); }, 2000));
  frame->GetAction(ChatInputFrame::kPaste)->trigger();
  EXPECT_EQ(Text(), L"pasted");

  // Off again: everything off, whatever the selection and the clipboard.
  edit().selectAll();
  frame->EnableInput(false);
  for (int id : all) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(edit().isEnabled());

  // Without a speller the spell check stays off.
  auto plain = MakeFrame(false);
  plain->EnableInput(true);
  EXPECT_FALSE(plain->IsSpellCheckAvailable());
  EXPECT_FALSE(plain->GetAction(ChatInputFrame::kSpellCheck)->isEnabled());
  EXPECT_TRUE(plain->GetAction(ChatInputFrame::kGo)->isEnabled());
}

TEST_F(ChatInputFrameTest, TheFrameIsLaidOutAsItsBarsBoxAndButton) {
  EXPECT_EQ(frame->GetUrlCombo()->width(), ChatInputFrame::kUrlComboWidth);
  EXPECT_EQ(frame->GetSendButton()->width(), ChatInputFrame::kSendButtonWidth);
  EXPECT_LT(frame->GetPushBar()->x(), frame->GetEditBar()->x()) << "the push bar comes first";
  EXPECT_EQ(frame->GetSendButton()->geometry().right(), frame->width() - 1);
  EXPECT_EQ(frame->GetSendButton()->height(), edit().height()) << "over the box's full height";
  EXPECT_GE(edit().y(), frame->GetPushBar()->geometry().bottom()) << "below the bars";
  EXPECT_EQ(edit().x(), 0);
  EXPECT_EQ(frame->GetSendButton()->text().toStdWString(), LangString(L"IDS_CF_SEND"));
  EXPECT_EQ(frame->GetAction(ChatInputFrame::kGo)->toolTip().toStdWString(),
            LangString(L"IDS_CF_TB_GO_TT"));
  EXPECT_EQ(frame->GetUrlCombo()->toolTip().toStdWString(), LangString(L"IDS_CF_TB_URL_TT"));
}

TEST_F(ChatInputFrameTest, GoPushesAValidAddressAndWarnsOfAnInvalidOne) {
  frame->EnableInput(true);
  // Refused: an escaped warning, nothing sent, the text kept selected for correction.
  const QString bad = QStringLiteral("http:/<b>shop</b>.example");
  Go(bad);
  ASSERT_EQ(input.warnings.size(), 1u);
  EXPECT_EQ(input.warnings[0],
            LangFormat(L"IDS_CF_INVALIDURLMSG", L"http:/&lt;b&gt;shop&lt;/b&gt;.example"));
  EXPECT_EQ(input.warnings[0].find(L"<b>"), std::wstring::npos);
  EXPECT_TRUE(input.messages.empty());
  EXPECT_EQ(frame->GetUrlCombo()->currentText(), bad);
  EXPECT_EQ(frame->GetUrlCombo()->lineEdit()->selectedText(), bad);
  EXPECT_EQ(frame->GetUrlCombo()->count(), 0);

  // Enter in the box runs Go: pushed as a URL, first in the history, the box cleared.
  frame->GetUrlCombo()->setEditText(QStringLiteral("https://shop.example/offer?id=7"));
  QTest::keyClick(frame->GetUrlCombo()->lineEdit(), Qt::Key_Return);
  ASSERT_EQ(input.messages.size(), 1u);
  EXPECT_EQ(input.messages[0].text, L"https://shop.example/offer?id=7");
  EXPECT_EQ(input.messages[0].type, QN::kChatMessagePushURL);
  EXPECT_EQ(frame->GetUrlCombo()->currentText(), QString());
  EXPECT_EQ(frame->GetUrlCombo()->itemText(0), QStringLiteral("https://shop.example/offer?id=7"));

  // An empty box does nothing.
  input.calls.clear();
  Go(QString());
  EXPECT_TRUE(input.calls.empty());
}

TEST_F(ChatInputFrameTest, TheUrlHistoryKeepsTheLatestTwentyAndOutlivesTheFrame) {
  frame->EnableInput(true);
  for (int i = 1; i <= 21; ++i) Go(QStringLiteral("http://site%1.example/").arg(i));
  auto* combo = frame->GetUrlCombo();
  ASSERT_EQ(combo->count(), 20);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("http://site21.example/"));
  EXPECT_EQ(combo->itemText(19), QStringLiteral("http://site2.example/")) << "the oldest dropped";
  // A repeat moves up and is not kept twice.
  Go(QStringLiteral("http://site5.example/"));
  EXPECT_EQ(combo->count(), 20);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("http://site5.example/"));
  EXPECT_EQ(combo->findText(QStringLiteral("http://site5.example/")), 0);

  std::vector<QString> kept;
  for (int i = 0; i < combo->count(); ++i) kept.push_back(combo->itemText(i));
  frame.reset();  // saved as the frame goes
  auto next = MakeFrame(true);
  ASSERT_EQ(next->GetUrlCombo()->count(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(next->GetUrlCombo()->itemText(i), kept[i]) << i;
  EXPECT_EQ(next->GetUrlCombo()->currentText(), QString()) << "the box starts empty";
}

// The spell check corrects through the spelling dialog; attaching again follows the settings,
// and a speller that cannot be attached leaves the command off.
TEST_F(ChatInputFrameTest, SpellCheckCorrectsThroughTheDialogAndFollowsTheSpeller) {
  int attached = 0;
  bool usable = true;
  auto speller = std::make_unique<ChatInputFrame>(&input, 0);
  speller->CreateFrame(nullptr, [&](std::unique_ptr<TSpell::ISpellEdit>& holder, QPlainTextEdit* box) {
    ++attached;
    TSpell::CreateSpellEdit(holder);
    holder->Attach(box);
    std::wstring error;
    return usable && holder->Init(Platform::ProgramFolder() + L"/dict", L"en_US", error);
  });
  speller->show();
  speller->EnableInput(true);
  EXPECT_EQ(attached, 1);
  EXPECT_TRUE(speller->IsSpellCheckAvailable());
  speller->GetEditBox()->setPlainText(QStringLiteral("helo world"));

  std::wstring asked;
  bool shown = false;
  QPointer<QTimer> watcher = UiTest::OnNextModal(
      [&](QWidget* dialog) {
        auto* box = static_cast<Telvar::SpellingErrorDlg*>(dialog);
        asked = box->ItemAs<QLineEdit>(Telvar::SpellingErrorDlg::kWord)->text().toStdWString();
        box->ItemAs<QLineEdit>(Telvar::SpellingErrorDlg::kWord)->setText(QStringLiteral("hello"));
        box->ItemAs<QAbstractButton>(Telvar::SpellingErrorDlg::kCorrect)->click();
      },
      &shown);
  speller->GetAction(ChatInputFrame::kSpellCheck)->trigger();
  delete watcher.data();
  EXPECT_TRUE(shown);
  EXPECT_EQ(asked, L"helo");
  EXPECT_EQ(speller->GetEditBox()->toPlainText(), QStringLiteral("hello world"));

  // The settings changed: attached again; this time no speller can be had.
  usable = false;
  speller->ReattachSpellChecker();
  EXPECT_EQ(attached, 2);
  EXPECT_FALSE(speller->IsSpellCheckAvailable());
  EXPECT_FALSE(speller->GetAction(ChatInputFrame::kSpellCheck)->isEnabled());
  usable = true;
  speller->ReattachSpellChecker();
  EXPECT_TRUE(speller->GetAction(ChatInputFrame::kSpellCheck)->isEnabled());
}

TEST_F(ChatInputFrameTest, PushesHandTheDialogsChoiceToTheChat) {
  TestSupport::TempDir dir;
  const std::wstring image = dir.File(L"Ansicht.png");
  std::ofstream(Platform::WideToUtf8(image)) << "png";
  frame->EnableInput(true);
  const auto run = [&](int command, std::function<void(QWidget*)> fill) {
    bool shown = false;
    QPointer<QTimer> watcher = UiTest::OnNextModal(std::move(fill), &shown);
    frame->GetAction(command)->trigger();
    delete watcher.data();
    EXPECT_TRUE(shown) << command;
  };
  const auto choose = [](int source, std::wstring text) {
    return [source, text](QWidget* shown) {
      auto* dialog = qobject_cast<QN::PushImageDialog*>(shown);
      ASSERT_NE(dialog, nullptr);
      const bool local = source == QN::PushImageDialog::kSourceLocal;
      dialog->ItemAs<QRadioButton>(local ? QN::PushImageDialog::kLocalRadio
                                         : QN::PushImageDialog::kRemoteRadio)
          ->setChecked(true);
      dialog->ItemAs<QLineEdit>(local ? QN::PushImageDialog::kPath : QN::PushImageDialog::kUrl)
          ->setText(QString::fromStdWString(text));
      dialog->ItemAs<QPushButton>(QN::PushImageDialog::kOk)->click();
    };
  };
  // A local image is uploaded; the chat announces it once it is on the server.
  run(ChatInputFrame::kPushImage, choose(QN::PushImageDialog::kSourceLocal, image));
  EXPECT_EQ(input.calls, std::vector<std::wstring>{L"action 1"});
  run(ChatInputFrame::kPushImage, choose(QN::PushImageDialog::kSourceRemote, L"https://a.example/b.gif"));
  ASSERT_EQ(input.messages.size(), 1u);
  EXPECT_EQ(input.messages[0].text, L"https://a.example/b.gif");
  EXPECT_EQ(input.messages[0].type, QN::kChatMessagePushImage);
  run(ChatInputFrame::kPushFile, [&](QWidget* shown) {
    auto* dialog = qobject_cast<QN::PushFileDialog*>(shown);
    ASSERT_NE(dialog, nullptr);
    dialog->ItemAs<QLineEdit>(QN::PushFileDialog::kPath)->setText(QString::fromStdWString(image));
    dialog->ItemAs<QPushButton>(QN::PushFileDialog::kOk)->click();
  });
  run(ChatInputFrame::kPushFile, [](QWidget* shown) { static_cast<QDialog*>(shown)->reject(); });
  EXPECT_EQ(input.calls, (std::vector<std::wstring>{L"action 1", L"send 2", L"action 2"}));
}

// ---- the checks of addresses and files -------------------------------------------------------

TEST(ChatInputChecks, IsValidURL) {
  struct Case {
    const wchar_t* text;
    bool valid;
  } cases[] = {
      {L"http://example.com", true},
      {L"https://www.example.co.uk/path?q=1#top", true},
      {L"ftp://files.example.org/pub", true},
      {L"HTTP://EXAMPLE.COM", true},
      {L"HtTpS://Example.Com:8443/x", true},
      {L"http://user:secret@example.com/", true},
      {L"http://my-host_1.example.info:80", true},
      {L"http://example.com and more text", true},  // anchored at the start only
      {L"http://a.com", true},
      {L"http://example.c", false},     // 2 to 6 characters after the last dot
      {L"http://localhost/", false},    // a host with a dot
      {L"http:/example.com", false},    // the double slash is missing
      {L"http//example.com", false},
      {L"mailto:someone@example.com", false},
      {L"file:///etc/passwd", false},
      {L"javascript:alert(1)//example.com", false},
      {L"www.example.com", false},
      {L" http://example.com", false},  // the address must begin the text
      {L"foo\nhttp://a.com", false},    // nor begin a later line
      {L"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QN::IsValidURL(c.text), c.valid) << Platform::WideToUtf8(c.text);
}

TEST(ChatInputChecks, FileExists) {
  TestSupport::TempDir dir;
  const std::wstring plain = dir.File(L"notes.txt");
  const std::wstring accented = dir.File(L"Übersicht – ünïcødé.png");
  for (const std::wstring& path : {plain, accented})
    std::ofstream(Platform::WideToUtf8(path)) << "x";
  struct Case {
    std::wstring path;
    bool exists;
  } cases[] = {
      {plain, true},
      {accented, true},
      {dir.File(L"missing.txt"), false},
      {dir.wpath(), false},  // a folder
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(QN::FileExists(c.path), c.exists) << Platform::WideToUtf8(c.path);
}

}  // namespace

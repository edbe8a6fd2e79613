// The transcript-mail dialog off screen: the address check, what OK refuses and asks, what it
// hands on, and the layout as the window grows.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "common/RegistryKey.h"
#include "common/ui/MsgBox.h"
#include "console/chat/EmailChatDialog.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::EmailChatDialog;
using Strings = std::vector<std::wstring>;

// SetStore, the wipe before each row and the planted answer all use this one key; if they
// differed, the planted answer would not be found by the box.
const std::wstring kMsgBoxKey = L"Software\\Telvar\\TelvarDesktop\\MsgBox";

// Works on the free function alone, so it needs neither the dialog nor an application.
TEST(SplitEmailAddresses, SortsEachPieceIntoValidOrInvalid) {
  // Both lists keep the order of the input. In the row on last labels, "co" (2), "museum" (6) and
  // "123" (3) are within the range, while "c" (1) and "abcdefg" (7) fall outside it.
  struct Case {
    const wchar_t* text;
    Strings valid, invalid;
  } cases[] = {
      {L"", {}, {}},
      {L"ann@example.com; bob@example.org", {L"ann@example.com", L"bob@example.org"}, {}},
      {L"ANN.SMITH@EXAMPLE.COM", {L"ANN.SMITH@EXAMPLE.COM"}, {}},
      {L"o'brien+desk@mail.example.ie", {L"o'brien+desk@mail.example.ie"}, {}},
      // The last label: 2 to 6 letters or digits.
      {L"a@b.co;a@b.museum;a@b.c;a@b.abcdefg;a@b.123",
       {L"a@b.co", L"a@b.museum", L"a@b.123"},
       {L"a@b.c", L"a@b.abcdefg"}},
      // No "@", two of them, a blank inside, no dot in the domain.
      {L"ann.example.com;ann@@example.com;ann@ex ample.com;ann@localhost",
       {},
       {L"ann.example.com", L"ann@@example.com", L"ann@ex ample.com", L"ann@localhost"}},
      // Runs of ";" make no entries; blanks around a piece go.
      {L";;;  ann@example.com  ;;;", {L"ann@example.com"}, {}},
      // A piece of blanks only is an empty invalid entry, and the cutting goes on after it.
      {L"ann@example.com;   ;bob@example.org", {L"ann@example.com", L"bob@example.org"}, {L""}},
      // Anchors hold at the ends of the whole piece, not at a line inside it.
      {L"junk\nann@example.com", {}, {L"junk\nann@example.com"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.text));
    // Both lists start with a stale entry, so the comparison holds only if the function empties
    // them first. For the empty text this is the whole check: both must come back empty.
    Strings valid{L"left over"}, invalid{L"left over"};
    QN::SplitEmailAddresses(c.text, valid, invalid);
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(invalid, c.invalid);
  }
}

// Splits the dialog's two kinds of boxes: plain alerts land in a recorder and return at once,
// while the question about invalid addresses really opens and has to be answered by the test.
class EmailChatDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UiTest::StartWithQtUi());
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, kMsgBoxKey);
    // Alerts go to a recorder; the question is the real remembering box.
    replaced_ = std::make_unique<TestSupport::ReplacedUi>(Platform::UiServices{.messageBox = &alerts});
  }
  // Puts the former UI services back while the recorder they were replaced with still exists.
  void TearDown() override { replaced_.reset(); }

  TestSupport::IsolatedUser user;
  // The replaced services hold a pointer to this recorder, so it is declared before replaced_ and
  // destroyed after it.
  TestSupport::RecordingMessageBox alerts;

 private:
  std::unique_ptr<TestSupport::ReplacedUi> replaced_;
};

TEST_F(EmailChatDialogTest, OkChecksTheAddressesAndAsksAboutInvalidOnes) {
  enum Remembered { kNone, kYes };
  struct Case {
    const wchar_t* addresses;
    Remembered remembered;
    int button;                // the question's answer when it is asked; 0: not asked
    const wchar_t* alert;      // the alert shown; null: none
    const wchar_t* invalid;    // the question's lines of invalid addresses; null: not asked
    bool selected;             // refused with the field's text selected
    const wchar_t* sentTo;     // the list handed on; null: the dialog stays open
  } cases[] = {
      {L"", kNone, 0, L"IDS_ECCD_NOADDRESSESMSG", nullptr, false, nullptr},
      {L"ann; bob@", kNone, 0, L"IDS_ECCD_NOVALIDADDRESSESMSG", nullptr, true, nullptr},
      {L"ann@example.com;bob@example.org", kNone, 0, nullptr, nullptr, false,
       L"ann@example.com; bob@example.org"},
      {L"ann@example.com; <b>x</b>;  ; bob@example.org", kNone, Telvar::MsgBoxDlg::kButton2,
       nullptr, L"\t- '<b>x</b>'\n\t- ''\n", true, nullptr},
      {L"ann@example.com; <b>x</b>;  ; bob@example.org", kNone, Telvar::MsgBoxDlg::kButton1,
       nullptr, L"\t- '<b>x</b>'\n\t- ''\n", false, L"ann@example.com; bob@example.org"},
      {L"ann@example.com; nobody", kYes, 0, nullptr, nullptr, false, L"ann@example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.addresses));
    // The box can remember an answer, so each row starts with none; otherwise one row's answer
    // could decide the next without a question.
    RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, kMsgBoxKey);
    // A stored Yes under the question's name stands in for the user's click: OK goes through with
    // the valid address and no box opens.
    if (c.remembered == kYes) {
      RegistryKey key;
      ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, kMsgBoxKey));
      key.SetDWORD(EmailChatDialog::kInvalidQuestionName, Platform::IDYES);
    }
    // The recorder is shared by all rows, and the size check below expects this row's alert alone.
    alerts.shown.clear();
    EmailChatDialog dialog;
    dialog.show();
    auto* edit = dialog.ItemAs<QLineEdit>(EmailChatDialog::kAddresses);
    edit->setText(QString::fromStdWString(c.addresses));
    // Gives each row a known start: nothing selected and the focus in the subject field. Focus and
    // selection found in the addresses afterwards can then only come from the refused OK.
    edit->setCursorPosition(0);
    dialog.ItemAs<QLineEdit>(EmailChatDialog::kSubject)->setText(QStringLiteral("Your chat"));
    dialog.Item(EmailChatDialog::kSubject)->setFocus();

    bool asked = false;
    QString question;
    // Set before the click, because a modal box runs its own event loop inside click() and the
    // test goes on only once the box is answered.
    QPointer<QTimer> watcher = UiTest::OnNextModal(
        [&](QWidget* box) {
          auto* msgBox = static_cast<Telvar::MsgBoxDlg*>(box);
          // Read before the button is pressed, while the box still exists.
          question = msgBox->ClipboardText();
          // Rows that expect no question fall back to button 2, so an unexpected box ends in a
          // failed check and not in a test that hangs.
          msgBox->ItemAs<QPushButton>(c.button ? c.button : Telvar::MsgBoxDlg::kButton2)->click();
        },
        &asked);
    dialog.ItemAs<QPushButton>(EmailChatDialog::kOk)->click();
    // If no box came, the timer is still waiting and would answer a later row's box through
    // references to this row's variables. If it has already deleted itself, the QPointer is null
    // and the delete does nothing.
    delete watcher.data();

    if (c.alert) {
      ASSERT_EQ(alerts.shown.size(), 1u);
      EXPECT_EQ(alerts.shown[0].text, LangString(c.alert));
      EXPECT_EQ(alerts.shown[0].caption, LangString(L"IDS_MSG_ALERT_CAP"));
      EXPECT_EQ(alerts.shown[0].style, Platform::MB_OK | Platform::MB_ICONWARNING);
    } else {
      EXPECT_TRUE(alerts.shown.empty());
    }
    // The two must agree in both directions: a row with expected lines needs the question, and a
    // row without them must not see one.
    EXPECT_EQ(asked, c.invalid != nullptr);
    if (c.invalid) {
      // The expected lines already end in a line break, so the extra one leaves an empty line
      // before the footer. The text is searched for and not compared whole, since the box's
      // clipboard text also holds its title.
      const std::wstring expected = LangString(L"IDS_ECCD_INVALIDEMAILMSGHEADER") + L"\n\n" +
                                    c.invalid + L"\n" +
                                    LangString(L"IDS_ECCD_INVALIDEMAILMSGFOOTER");
      EXPECT_NE(question.toStdWString().find(expected), std::wstring::npos) << question.toStdString();
      EXPECT_NE(question.toStdWString().find(LangString(L"IDS_ECCD_INVALIDEMAILMSGTITLE")),
                std::wstring::npos);
    }
    // The results are read after the dialog has closed, as a caller would do. The address list
    // holds the valid entries only, also when invalid ones were typed.
    if (c.sentTo) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(dialog.GetAddressList(), c.sentTo);
      EXPECT_EQ(dialog.GetSubject(), L"Your chat");
    } else {
      EXPECT_TRUE(dialog.isVisible()) << "a refused OK keeps the dialog and its input";
      EXPECT_EQ(edit->text().toStdWString(), c.addresses);
      EXPECT_EQ(dialog.focusWidget(), edit) << "the addresses get the focus";
      // Counts as selected only when the whole text is. In the row with the empty field nothing
      // can be selected, hence false there.
      EXPECT_EQ(edit->hasSelectedText() && edit->selectedText() == edit->text(), c.selected);
    }
  }
}

// In a dialog, Enter normally presses the default button. The message field has to take the key
// itself, or the first line would already send the mail.
TEST_F(EmailChatDialogTest, EnterInTheMessageStartsALine) {
  EmailChatDialog dialog;
  dialog.show();
  dialog.ItemAs<QLineEdit>(EmailChatDialog::kAddresses)->setText(QStringLiteral("ann@example.com"));
  auto* message = dialog.ItemAs<QPlainTextEdit>(EmailChatDialog::kMessage);
  message->setFocus();
  QTest::keyClicks(message, QStringLiteral("Hello"));
  QTest::keyClick(message, Qt::Key_Return);
  QTest::keyClicks(message, QStringLiteral("Ann"));
  EXPECT_TRUE(dialog.isVisible()) << "Enter in the message is no OK";
  dialog.ItemAs<QPushButton>(EmailChatDialog::kOk)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The body uses a plain "\n" between lines. The subject was left empty, and OK accepts that
  // without an alert.
  EXPECT_EQ(dialog.GetBody(), L"Hello\nAnn");
  EXPECT_EQ(dialog.GetSubject(), L"");

  // Cancel checks nothing and hands nothing on.
  EmailChatDialog cancelled;
  // Its address field is empty, which OK would refuse with an alert; Cancel closes it without one.
  // The recorder covers both dialogs of this test.
  cancelled.show();
  cancelled.ItemAs<QPushButton>(EmailChatDialog::kCancel)->click();
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
  EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(EmailChatDialogTest, ControlsFollowTheSizeAndTheStartSizeIsTheLeast) {
  EmailChatDialog dialog;
  EXPECT_EQ(dialog.windowTitle().toStdWString(), LangString(L"IDS_ECCD_TITLE"));
  EXPECT_FALSE(dialog.windowIcon().isNull()) << "icon 319";
  dialog.show();
  const QSize start = dialog.size();
  // The size on first showing becomes the minimum, so the user can enlarge the window but not
  // shrink it below that.
  EXPECT_EQ(dialog.minimumSize(), start);
  // The second size is 50 less each way than allowed. Qt holds it at the minimum, which is why the
  // checks below ask for at least the start size and not for the size requested.
  for (const QSize size : {start + QSize(180, 140), start - QSize(50, 50)}) {
    dialog.resize(size);
    // Lets pending resize and layout work finish before any geometry is read.
    QCoreApplication::processEvents();
    const int w = dialog.width();
    // The status bar takes the bottom strip, so the buttons keep their distance from its top edge
    // and not from the window's.
    const int h = dialog.height() - dialog.StatusBar()->height();
    EXPECT_GE(dialog.width(), start.width());
    EXPECT_GE(dialog.height(), start.height());
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height. That
    // explains the "- 1" here and the "+ 1" in the checks on right and bottom edges below.
    EXPECT_EQ(dialog.StatusBar()->geometry().bottom(), dialog.height() - 1);
    // The three fields keep a margin of 10 on both sides, so their width is w - 20: in a window
    // 400 wide they run from 10 to 390.
    for (int id : {EmailChatDialog::kAddresses, EmailChatDialog::kSubject, EmailChatDialog::kMessage}) {
      EXPECT_EQ(dialog.Item(id)->x(), 10) << id;
      EXPECT_EQ(dialog.Item(id)->width(), w - 20) << id;
    }
    // The separator is inset by 20 on each side, twice the margin of the fields.
    EXPECT_EQ(dialog.Item(EmailChatDialog::kSeparator)->x(), 20);
    EXPECT_EQ(dialog.Item(EmailChatDialog::kSeparator)->width(), w - 40);
    const QRect ok = dialog.Item(EmailChatDialog::kOk)->geometry();
    const QRect cancel = dialog.Item(EmailChatDialog::kCancel)->geometry();
    // Cancel sits in the corner, 10 from either edge. With w = 400 its right() is 389, and 389 + 1
    // = 390 = w - 10.
    EXPECT_EQ(cancel.right() + 1, w - 10);
    EXPECT_EQ(cancel.bottom() + 1, h - 10);
    EXPECT_EQ(ok.bottom(), cancel.bottom());
    // OK stands to the left of Cancel with a gap of 10, so both buttons move together as the width
    // changes.
    EXPECT_EQ(ok.right() + 1 + 10, cancel.left());
    // The message ends 20 above the buttons. As these are tied to the bottom, the message is the
    // part that takes up any added height.
    EXPECT_EQ(dialog.Item(EmailChatDialog::kMessage)->geometry().bottom() + 1 + 20, ok.top());
  }
  // Comes after all checks, so the sample texts and the resize cannot affect them.
  if (const char* dir = getenv("TELVAR_FIT_SHOTS")) {
    dialog.resize(start);
    dialog.ItemAs<QLineEdit>(EmailChatDialog::kAddresses)
        ->setText(QStringLiteral("ann@example.com; bob@example.org"));
    dialog.ItemAs<QLineEdit>(EmailChatDialog::kSubject)->setText(QStringLiteral("Our chat today"));
    dialog.ItemAs<QPlainTextEdit>(EmailChatDialog::kMessage)
        ->setPlainText(QStringLiteral("Hello Ann,\nhere is the transcript of our chat."));
    dialog.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/email-chat-dialog.png"));
  }
}

}  // namespace

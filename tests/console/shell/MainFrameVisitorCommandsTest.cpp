// The visitor commands end to end: a real main window with the account's server tab and grid,
// the helpdesk test server recording what the console sent, and the server's confirmations
// coming back to the status bar.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/ui/MsgBox.h"
#include "common/ui/TextEntryDialogs.h"
#include "console/shell/CommandRegistry.h"
#include "console/visitors/VisitorCommands.h"
#include "tests/console/shell/MainFrameEventsFixture.h"

namespace {

using namespace QN::VisitorCmd;

// Each case starts from the same state: two visitors in the server's model, put there before the
// log-in so that the account's tab can show them, and the account made the current one, which is
// where the ribbon commands look for their target. Cases select a visitor, give a command and then
// read back what the server recorded.
class MainFrameVisitorCommandsTest : public MainFrameEventsTest {
 protected:
  void SetUp() override {
    MainFrameEventsTest::SetUp();
    // The answers to message boxes are kept under a key of this test's own and cleared at both
    // ends of a case. A remembered answer would let the ban go ahead without its question, and
    // ConfirmBan waits for that question.
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, L"Software\\Telvar\\VisitorCommandsTest\\MsgBox");
    Telvar::MsgBox::ResetRemembered();
    server.WithModel([](TestSupport::HelpdeskModel& model) {
      for (const char* id : {"v1", "v2"}) {
        TestSupport::Visitor visitor;
        visitor.sessionId = id;
        visitor.chatterId = id == std::string("v1") ? "Ann" : "Bob";
        visitor.ipAddress = id == std::string("v1") ? "10.20.30.40" : "192.0.2.9";
        model.visitors.push_back(visitor);
      }
    });
    MakeFrame();
    connection = AddAccount(kGuidA, L"Support desk");
    LogIn(connection);
    manager().SetCurrentConnection(connection);
  }
  void TearDown() override {
    Telvar::MsgBox::ResetRemembered();
    connection.reset();  // the base checks that no connection outlives the case
    MainFrameEventsTest::TearDown();
  }

  QN::ServerView& View() { return frame->GetServerTab(connection)->GetView(); }
  // Selects the visitor in the tab (the grid's row follows).
  void Select(const wchar_t* sessionId) {
    // The ASSERTs below end only this helper when they fail; the case that called it runs on.
    View().SelectVisitor(View().GetVisitor(sessionId), QN::kListenerMap);
    ASSERT_TRUE(View().GetMonitorCtrl()->GetSelectedVisitor());
    ASSERT_EQ(View().GetMonitorCtrl()->GetSelectedVisitor()->sessionId, sessionId);
  }
  void FromMenu(int command) {
    // The chooser stands in for the user's pick and ignores the items it is given, so a case says
    // nothing about which items the menu offers.
    View().SetMenuChooser([command](const std::vector<QN::VisitorMenuItem>&) { return command; });
    View().ShowContextMenu();
  }
  // Answers the next ban question with Yes and keeps its text.
  void ConfirmBan(QString* text) {
    // Must be called before the command, since the question is modal and is answered from inside
    // it. The string behind the pointer has to live until then.
    UiTest::OnNextModal([text](QWidget* dialog) {
      auto* box = static_cast<Telvar::MsgBoxDlg*>(dialog);
      *text = box->ClipboardText();
      // The click answers and ends the box, so its text is read first.
      box->ItemAs<QPushButton>(Telvar::MsgBoxDlg::kButton1)->click();
    });
  }
  // Waits until the server holds at least this many events of the element, then returns the whole
  // list since the start of the case. The count is therefore a running total, and callers compare
  // the size as well to notice one event too many.
  std::vector<TestSupport::ClientEvent> Sent(const char* element, size_t count) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return server.WithModel([&](auto& model) { return model.ClientEventsOf(element).size(); }) >=
                 count;
        },
        10000))
        << element;
    return server.WithModel([&](auto& model) { return model.ClientEventsOf(element); });
  }

  std::shared_ptr<QN::Connection> connection;
};

TEST_F(MainFrameVisitorCommandsTest, BanInvitationAndNoteFromTheMenuReachTheServer) {
  Select(L"v1");
  QString question;
  ConfirmBan(&question);
  FromMenu(kBanClassC);
  EXPECT_TRUE(question.contains(
      Platform::ToQString(LangFormat(L"IDS_SVR_CM_BAN_C", std::wstring(L"10.20.30.*")))))
      << question.toStdString();
  auto bans = Sent("ban", 1);
  ASSERT_EQ(bans.size(), 1u);
  EXPECT_EQ(bans[0].visitorSessionId, "v1");
  EXPECT_EQ(bans[0].type, "classc");
  // The server's confirmation comes back as the main window's status text.
  const std::wstring banned =
      LangFormat(L"IDS_MSG_BAN_CLASSC", std::wstring(L"Support desk"), std::wstring(L"10.20.30.*"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return StatusText() == banned; }, 10000))
      << Platform::WideToUtf8(StatusText());

  FromMenu(kEngageInline);
  auto engages = Sent("engage", 1);
  ASSERT_EQ(engages.size(), 1u);
  EXPECT_EQ(engages[0].visitorSessionId, "v1");
  EXPECT_EQ(engages[0].type, "inline");

  // The angle brackets and the ampersand would be damaged by missing or doubled escaping on the
  // way, so the decoded text must equal what was typed.
  const QString note = QStringLiteral("Calls back on Monday <about the refund> & more");
  UiTest::OnNextModal([&](QWidget* modal) {
    auto* entry = qobject_cast<CMultiLineTextEntry*>(modal);
    ASSERT_TRUE(entry);
    entry->ItemAs<QPlainTextEdit>(CMultiLineTextEntry::kEdit)->setPlainText(note);
    entry->ItemAs<QPushButton>(CMultiLineTextEntry::kOk)->click();
  });
  FromMenu(kAddNote);
  auto notes = Sent("note", 1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].visitorSessionId, "v1");
  EXPECT_EQ(notes[0].decodedText, note.toStdString());
  // The confirmation names the visitor by the chatter id, Ann, and not by the session id v1 that
  // the request carried.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return StatusText() ==
               LangFormat(L"IDS_MSG_ADDNOTE", std::wstring(L"Support desk"), std::wstring(L"Ann"));
      },
      10000))
      << Platform::WideToUtf8(StatusText());
}

TEST_F(MainFrameVisitorCommandsTest, RibbonCommandsActOnTheCurrentAccountsSelectedVisitor) {
  QN::CommandRegistry& commands = frame->GetCommands();
  Select(L"v2");
  // Besides the plain commands the table holds the two split buttons, whose own click acts as a
  // ban by address and as an alert invitation.
  struct Case {
    int command;
    const char* element;
    const char* type;
    bool asks;
  } cases[] = {
      {QN::kCommandBanSplit, "ban", "ip", true},   {kBanClassA, "ban", "classa", true},
      {kBanClassB, "ban", "classb", true},         {kBanClassC, "ban", "classc", true},
      {QN::kCommandEngageSplit, "engage", "alert", false},
      {kEngageInline, "engage", "inline", false},  {kEngageAlert, "engage", "alert", false},
  };
  // Running totals for Sent, whose list grows over the whole loop: the third ban row expects three
  // bans, with its own as the last.
  size_t bans = 0, engages = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    QString question;
    if (c.asks) ConfirmBan(&question);
    ASSERT_TRUE(commands.Dispatch(c.command));
    const size_t count = std::string(c.element) == "ban" ? ++bans : ++engages;
    const auto sent = Sent(c.element, count);
    ASSERT_EQ(sent.size(), count);
    EXPECT_EQ(sent.back().visitorSessionId, "v2");
    EXPECT_EQ(sent.back().type, c.type);
    EXPECT_EQ(c.asks, !question.isEmpty());
  }

  // Without a current account nothing is queued.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->HasChatTraffic(); }, 10000));
  // The traffic of the loop has drained by now, so traffic seen after the next command could only
  // come from that command.
  manager().SetCurrentConnection(nullptr);
  // The command still counts as handled without an account; it just has nobody to act on.
  ASSERT_TRUE(commands.Dispatch(QN::kCommandEngageSplit));
  EXPECT_FALSE(connection->HasChatTraffic());
  EXPECT_EQ(Sent("engage", engages).size(), engages);
}

}  // namespace

// Canned responses over an account logged into the helpdesk test server, whose login answer
// carries the canned tree: a chat tab sends a response action by action, and the main window's
// hotkey dialog and account switches change its shortcut table.
#include <gtest/gtest.h>

#include <QTest>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "common/AppSettings.h"
#include "common/StringUtil.h"
#include "common/ui/MsgBox.h"
#include "console/chat/CannedEditDlg.h"
#include "console/chat/CannedHotkeyDlg.h"
#include "console/chat/CannedHotkeys.h"
#include "console/chat/ChatTab.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/KeyboardShortcuts.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using QN::CannedHotkeyMap;
using TestSupport::WaitUntil;

// Runs canned responses against a test server: an account logs in, gets its canned tree with the
// login answer, and a chat tab or a main frame then uses it. The first test reads what the tab
// sent or warned of from a recording subclass. The others work on the main frame, switching the
// current account or opening the hotkey dialog by its command, and then look keys up in the
// shortcut table. In that table a response has the command 33234 + its id, so response 1 is 33235.
// The program-wide hotkey store is cleared before and after each test, since the tests share it.
constexpr wchar_t kSalesGuid[] = L"CCCC0000000000000000000000000001";
constexpr wchar_t kSupportGuid[] = L"DDDD0000000000000000000000000002";
constexpr uint32_t kCtrlS = 0x20053, kCtrlF5 = 0x20074, kCtrlF6 = 0x20075;

// Response 2 lists its message first; the reader still puts it after the URL and the code.
constexpr char kCannedXml[] =
    "<category id=\"0\" title=\"Root\">"
    "<response id=\"1\" title=\"Welcome\"><message>Hello, how can I help?</message></response>"
    "<category id=\"5\" title=\"Sales\"><response id=\"2\" title=\"Prices\">"
    "<message>Our prices are listed above.</message><code>price = 10</code>"
    "<url>https://shop.example/prices</url></response></category>"
    "<response id=\"3\" title=\"Nothing\" />"
    "</category>";

// A chat tab that records what it sends and warns of, in place of its transcript and queue.
class RecordingChatTab : public QN::ChatTab {
 public:
  using ChatTab::ChatTab;
  // Puts type, text and language into one string, so that the order and the number of messages are
  // compared along with their content: a message of type 1 without a language reads "1:text[],".
  void SendChatMessage(const std::wstring& text, int32_t type,
                       const std::wstring& language) override {
    sent += std::to_wstring(type) + L":" + text + L"[" + language + L"],";
  }
  void ShowWarning(const std::wstring& text) override { warnings.push_back(text); }
  std::wstring sent;
  std::vector<std::wstring> warnings;
};

class ChatCannedTest : public ::testing::Test {
 protected:
  // The order matters. The canned tree must be in the server's model before the login that fetches
  // it, and the manager gets its file paths in the isolated folder before Initialize. The tests
  // need the tree, so SetUp waits until the account is logged in.
  void SetUp() override {
    ASSERT_TRUE(UiTest::StartWithQtUi());
    ASSERT_TRUE(CreateAppDataFolder(L"Telvar Desktop"));
    server.WithModel([](TestSupport::HelpdeskModel& m) { m.login.cannedXml = kCannedXml; });
    ASSERT_TRUE(server.Start());
    manager().SetAccountFilePath(user.root().File(L"connections.xml"));
    manager().SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
    manager().Initialize();
    sales = AddAccount(kSalesGuid, L"Sales");
    sales->Login(QN::kStatusOnline);
    ASSERT_TRUE(WaitUntil([&] { return sales->IsLoggedIn(); }));
    QN::GetCannedHotkeys().Clear();
  }
  // The frame goes first, while the accounts it works with still exist. Objects given to
  // deleteLater wait for an event loop, and none is running at this point, so their deletion is
  // carried out by hand before the accounts are logged out and removed.
  void TearDown() override {
    frame.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    manager().LogoutAll(true);
    manager().RemoveAllConnections();
    QN::GetCannedHotkeys().Clear();
  }

  QN::ConnectionManager& manager() { return app.GetConnectionManager(); }

  // Adds the account without logging it in; SetUp does that for Sales.
  std::shared_ptr<QN::Connection> AddAccount(const std::wstring& guid, const std::wstring& name) {
    auto connection = QN::Connection::Create<TestSupport::ProbeConnection>(
        &manager(), guid, TestSupport::TestAccount(server, name));
    connection->SetRetryDelay(0);
    EXPECT_TRUE(manager().AddConnection(connection));
    return connection;
  }

  // Keeps the frame in the fixture, so that Shortcut can read it and TearDown can destroy it ahead
  // of the accounts.
  QN::MainFrame& MakeFrame() {
    frame = std::make_unique<QN::MainFrame>(app, QN::MainFrameParts::Placeholders());
    EXPECT_TRUE(frame->Create());
    return *frame;
  }

  // Needs a frame from MakeFrame first. A key without a command gives nullopt.
  std::optional<int> Shortcut(uint32_t hotkey) const {
    return frame->GetShortcuts()->GetTable().Find(hotkey);
  }

  TestSupport::IsolatedUser user;
  TestSupport::SettingsGuard settings;
  TestSupport::HelpdeskTestServer server;
  // Stands before app, which is built with it, and is therefore destroyed after app.
  QN::AppServices services;
  QN::CQuenloApp app{services};
  std::shared_ptr<QN::Connection> sales;
  std::unique_ptr<QN::MainFrame> frame;
};

TEST_F(ChatCannedTest, AResponseIsSentActionByActionAndTheEditorCanStopIt) {
  enum Editor { kNone, kEdit, kCancel };
  // Responses 1 and 3 are in kCannedXml. No response there has the id 4, which gives the internal
  // error, while 3 exists but lists no actions and gets a warning of its own. The editor's text
  // has a single \n between its lines and the sent text has \r\n, as in "1:Edited\r\nlines[],".
  struct Case {
    const char* name;
    int32_t response;
    Editor editor;
    std::wstring sent;
    std::wstring warning;
  } cases[] = {
      {"a message alone, with the line ends of a typed one", 1, kEdit, L"1:Edited\r\nlines[],",
       L""},
      {"cancelling the only message sends nothing", 1, kCancel, L"", L""},
      {"an id the account does not have", 4, kNone, L"", LangString(L"IDS_CF_CANNED_INTERNERR")},
      {"a response without actions", 3, kNone, L"", LangString(L"IDS_CF_CANNED_NOACTIONS")},
  };
  for (const Case& c : cases) {
    auto tab = std::make_shared<RecordingChatTab>(sales, false);
    bool edited = false;
    // Turns null should the timer be deleted elsewhere, so the delete at the end of the row is
    // right in both cases. A watcher that is still there has to go then, because its callback
    // refers to locals of this row.
    QPointer<QTimer> watcher;
    if (c.editor != kNone) {
      watcher = UiTest::OnNextModal(
          [&](QWidget* modal) {
            auto* editor = qobject_cast<CannedEditDlg*>(modal);
            ASSERT_NE(editor, nullptr);
            // The editor opens with the response's text as the server sent it. The text is changed
            // in both rows, so after Cancel neither the old nor the new one may be sent.
            EXPECT_EQ(editor->GetText(), L"Hello, how can I help?");
            editor->Editor()->setPlainText("Edited\nlines");
            if (c.editor == kEdit) editor->accept(); else editor->reject();
          },
          &edited);
    }
    tab->UseCannedResponse(c.response);
    EXPECT_EQ(edited, c.editor != kNone) << c.name;
    EXPECT_EQ(tab->sent, c.sent) << c.name;
    EXPECT_EQ(tab->warnings.size(), c.warning.empty() ? 0u : 1u) << c.name;
    if (!c.warning.empty() && !tab->warnings.empty()) {
      EXPECT_EQ(tab->warnings[0], c.warning);
    }
    delete watcher.data();
  }
}

// OK in the hotkey dialog keeps the account's keys (in the file at once) and the shortcuts
// follow; Cancel keeps nothing, but the shortcuts are built again all the same.
TEST_F(ChatCannedTest, TheHotkeyDialogOfTheCurrentAccount) {
  QN::MainFrame& f = MakeFrame();
  f.SetCurrentConnection(sales);
  // The passes build on each other. After OK the table maps Ctrl+F5 to 33236, response 2. The
  // second pass replaces the account's whole map with Ctrl+F6 for response 1, so after Cancel a
  // rebuilt table has Ctrl+F6 at 33235 and no Ctrl+F5, while a table left as it was would still
  // have Ctrl+F5.
  for (const bool ok : {true, false}) {
    if (!ok) {
      // Changed behind the table's back: only a rebuild shows it.
      QN::GetCannedHotkeys().SetConnectionHotkeys(kSalesGuid, {{1, {1, kCtrlF6}}});
    }
    bool seen = false;
    UiTest::OnNextModal(
        [&](QWidget* modal) {
          auto* dialog = qobject_cast<QN::CannedHotkeyDlg*>(modal);
          ASSERT_NE(dialog, nullptr);
          ASSERT_NE(dialog->FindResponseItem(2), nullptr) << "the account's tree is shown";
          dialog->GetTree()->setCurrentItem(dialog->FindResponseItem(2));
          dialog->AssignSelected(kCtrlF5);
          if (ok) dialog->accept(); else dialog->reject();
        },
        &seen);
    // Dispatch opens the dialog modally and returns after the callback has closed it, so the store
    // and the table can be read right away.
    EXPECT_TRUE(f.GetCommands().Dispatch(40142));
    EXPECT_TRUE(seen);
    const CannedHotkeyMap keys = QN::GetCannedHotkeys().GetConnectionHotkeys(kSalesGuid);
    if (ok) {
      ASSERT_EQ(keys.count(2), 1u);
      EXPECT_EQ(keys.at(2).hotkey, kCtrlF5);
      EXPECT_EQ(Shortcut(kCtrlF5), 33234 + 2);
      // A second store reads the file, so the keys compared below come from disk and not from
      // memory; text serves the failure message.
      QN::CannedHotkeys saved;
      ASSERT_TRUE(saved.Load(QN::CannedHotkeys::DefaultPath(), {}));
      std::wstring text;
      ReadTextFile(QN::CannedHotkeys::DefaultPath(), text);
      EXPECT_EQ(saved.GetConnectionHotkeys(kSalesGuid), keys) << "written at once" << Platform::WideToUtf8(text);
    } else {
      EXPECT_EQ(keys.count(2), 0u);
      EXPECT_EQ(Shortcut(kCtrlF5), std::nullopt);
      EXPECT_EQ(Shortcut(kCtrlF6), 33234 + 1);
    }
  }
}

// Taking a program command's key in the dialog takes it from the program's list on OK.
TEST_F(ChatCannedTest, TheDialogCanTakeAProgramCommandsKey) {
  QN::MainFrame& f = MakeFrame();
  f.SetCurrentConnection(sales);
  // Hides the fixture's member of the same name, the SettingsGuard.
  QN::AppSettings& settings = QN::GetAppSettings();
  std::vector<HotkeyEntry> saved;
  {
    // The lock covers the copy alone and is given back before the command below runs the dialog.
    Telvar::SettingsCategoryLock lock(settings.hotkeys.get());
    saved = settings.hotkeys->hotkeys;
  }
  TestSupport::RecordingMessageBox boxes;
  // Ctrl+S belongs to the save command, so the assignment asks once, and Yes gives the key to
  // response 1.
  boxes.answers = {Platform::IDYES};
  auto replaced = std::make_unique<TestSupport::ReplacedUi>(Platform::UiServices{.messageBox = &boxes});
  UiTest::OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QN::CannedHotkeyDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->GetTree()->setCurrentItem(dialog->FindResponseItem(1));
    dialog->AssignSelected(kCtrlS);
    dialog->accept();
  });
  f.GetCommands().Dispatch(40142);
  // Ends the replacement before the checks. The replaced services point to boxes, which therefore
  // has to live at least until here.
  replaced.reset();
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(Shortcut(kCtrlS), 33234 + 1);
  Telvar::SettingsCategoryLock lock(settings.hotkeys.get());
  for (const HotkeyEntry& entry : settings.hotkeys->hotkeys)
    if (entry.command == 32790) EXPECT_EQ(entry.hotkey, 0) << "the save command lost Ctrl+S";
  // Puts the list back while the lock is still held.
  settings.hotkeys->hotkeys = saved;
}

// The canned keys are the current account's: Ctrl+S given to a response of one account saves
// the transcript again in the other's tab.
TEST_F(ChatCannedTest, SwitchingAccountsSwitchesTheCannedKeys) {
  auto support = AddAccount(kSupportGuid, L"Support");
  // This goes into the canned store and not into the program's list, so Ctrl+S changes hands with
  // the account: 32790 with none, 33235 with Sales, and 32790 again with Support, which has no
  // canned keys.
  QN::GetCannedHotkeys().SetConnectionHotkeys(kSalesGuid, {{1, {1, kCtrlS}}});
  QN::MainFrame& f = MakeFrame();
  f.SetCurrentConnection(nullptr);
  EXPECT_EQ(Shortcut(kCtrlS), 32790) << "no account";
  f.SetCurrentConnection(sales);
  EXPECT_EQ(Shortcut(kCtrlS), 33234 + 1);
  f.SetCurrentConnection(support);
  EXPECT_EQ(Shortcut(kCtrlS), 32790);
  EXPECT_EQ(Shortcut(0x70070), 5073) << "the protocol-spy key is always there";
}

}  // namespace

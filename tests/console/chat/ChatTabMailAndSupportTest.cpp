// The transcript-mail and remote-support commands in the real main window, over a connection
// logged into the helpdesk test server: what the dialogs hand on reaches the server, the mail
// offer comes before the leave as a tab closes, and a session code travels from the request to
// its dialog. The viewer is a stand-in that records its starts.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QRadioButton>
#include <future>
#include <regex>
#include <thread>

#include "common/SettingsStore.h"
#include "common/TextForms.h"
#include "console/chat/EmailChatDialog.h"
#include "console/chat/FarolySession.h"
#include "console/shell/CommandRegistry.h"
#include "platform/core/Files.h"
#include "tests/console/chat/ChatTabFixture.h"
#include "tests/console/chat/StandInViewer.h"
#include "tests/support/FakeUi.h"

namespace {

constexpr int kCmdEmailTranscript = 32792, kCmdRemoteSupport = 33201, kCmdStartSession = 367;

// Plain message boxes answered by the case, which may look around while one shows.
class HookedMessageBox : public Platform::IMessageBoxUi {
 public:
  int ShowMessageBox(Platform::WindowId, const std::wstring& text, const std::wstring&,
                     unsigned) override {
    texts.push_back(text);
    return hook ? hook(text) : Platform::IDOK;
  }
  std::function<int(const std::wstring&)> hook;
  std::vector<std::wstring> texts;
};

// Fills the transcript-mail dialog and presses OK.
void SendMail(QWidget* dialog) {
  auto* mail = qobject_cast<QN::EmailChatDialog*>(dialog);
  ASSERT_NE(mail, nullptr);
  mail->ItemAs<QLineEdit>(QN::EmailChatDialog::kAddresses)
      ->setText(QStringLiteral("ann@example.com;  bob@example.org"));
  mail->ItemAs<QLineEdit>(QN::EmailChatDialog::kSubject)->setText(QStringLiteral("Our chat"));
  mail->ItemAs<QPlainTextEdit>(QN::EmailChatDialog::kMessage)
      ->setPlainText(QStringLiteral("Hello Ann,\nthe transcript."));
  mail->ItemAs<QPushButton>(QN::EmailChatDialog::kOk)->click();
}

// The chat-tab fixture with remote support offered by the server, the remote-support code dialog
// in the window and message boxes answered by the case; the Sales account logged in.
class ChatTabMailAndSupportTest : public ChatTabTest {
 protected:
  void SetUp() override {
    server.WithModel([](TestSupport::HelpdeskModel& m) {
      m.login.farolyVersion = "2";  // remote support available
      m.farolyCode = "42";
    });
    ChatTabTest::SetUp();
    if (HasFatalFailure()) return;
    replaced_ = std::make_unique<TestSupport::ReplacedUi>(Platform::UiServices{.messageBox = &boxes});
    MakeFrame([](QN::MainFrameParts& parts) {
      parts.eventServices = QN::WithFarolyCodeDialog(std::move(parts.eventServices));
    });
    LogIn();
  }
  void TearDown() override {
    ChatTabTest::TearDown();
    replaced_.reset();
  }

  // A running chat with a visitor on Windows, its tab active.
  std::shared_ptr<ChatTab> RunningChat() {
    AddPendingVisitorChat(kChatId, "vs-w",
                          [](TestSupport::Visitor& v, TestSupport::PendingChat& chat) {
                            v.operatingSystem = "Windows";
                            chat.userFullName = "Wanda Visitor";
                          });
    auto tab = AcceptAll();
    Exchange();
    EXPECT_TRUE(WaitUntil([&] { return tab && tab->CanUseChatCommand(false, false); }));
    EXPECT_TRUE(WaitUntil([&] { return frame->GetActiveChatView() == tab; }));
    EXPECT_TRUE(WaitUntil([&] { return tab->GetVisitor() != nullptr; }));
    return tab;
  }

  std::vector<TestSupport::ClientEvent> EventsOf(const std::string& element) {
    std::vector<TestSupport::ClientEvent> events;
    server.WithModel([&](TestSupport::HelpdeskModel& m) { events = m.ClientEventsOf(element); });
    return events;
  }
  // Where the console's last event of that element (and type) stands among all it sent; -1:
  // not sent.
  int SentIndex(const std::string& element, const std::string& type = {}) {
    int index = -1;
    server.WithModel([&](TestSupport::HelpdeskModel& m) {
      for (size_t i = 0; i < m.clientEvents.size(); ++i)
        if (m.clientEvents[i].element == element && (type.empty() || m.clientEvents[i].type == type))
          index = static_cast<int>(i);
    });
    return index;
  }

  HookedMessageBox boxes;
  TestSupport::StandInViewer viewer;

 private:
  std::unique_ptr<TestSupport::ReplacedUi> replaced_;
};

TEST_F(ChatTabMailAndSupportTest, TheMailCommandSendsTheCheckedAddressesSubjectAndMessage) {
  auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  bool shown = false;
  QPointer<QTimer> watcher = UiTest::OnNextModal(SendMail, &shown);
  ASSERT_TRUE(frame->GetCommands().Dispatch(kCmdEmailTranscript));
  delete watcher.data();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(WaitUntil([&] { return !EventsOf("email").empty(); }));
  const TestSupport::ClientEvent mail = EventsOf("email").back();
  EXPECT_EQ(mail.chatObjectId, kChatId);
  EXPECT_EQ(Base64Decode(mail.Attribute("addresses")), "ann@example.com; bob@example.org");
  EXPECT_EQ(Base64Decode(mail.Attribute("subject")), "Our chat");
  EXPECT_EQ(mail.text, "Hello Ann,\nthe transcript.");

  // Cancel sends nothing.
  const size_t sent = EventsOf("email").size();
  watcher = UiTest::OnNextModal([](QWidget* dialog) {
    static_cast<QN::EmailChatDialog*>(dialog)->ItemAs<QPushButton>(QN::EmailChatDialog::kCancel)->click();
  });
  frame->GetCommands().Dispatch(kCmdEmailTranscript);
  delete watcher.data();
  Exchange();
  EXPECT_EQ(EventsOf("email").size(), sent);
}

TEST_F(ChatTabMailAndSupportTest, ClosingWithTheMailOfferAsksBeforeTheLeaveWithTheSettingsFree) {
  auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  {
    QN::AppSettings& all = QN::GetAppSettings();
    Telvar::SettingsCategoryLock lock(all.chat.get());
    all.chat->PROMPTTOEMAIL = 1;
  }
  bool offered = false, settingsFree = false, leftBefore = true;
  boxes.hook = [&](const std::wstring& text) {
    if (text != LangString(L"IDS_CF_EMAILPROMPT")) return Platform::IDOK;
    offered = true;
    leftBefore = SentIndex("chataction", "leave") >= 0;
    // Another thread can take the chat settings while the question shows.
    auto taken = std::async(std::launch::async, [] {
      QN::AppSettings& all = QN::GetAppSettings();
      Telvar::SettingsCategoryLock lock(all.chat.get());
      return all.chat->PROMPTTOEMAIL;
    });
    settingsFree = taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    taken.wait();
    UiTest::OnNextModal(SendMail);
    return Platform::IDYES;
  };
  // The closing question first (Yes), then the offer, the mail and the leave.
  QPointer<QTimer> watcher = UiTest::OnNextModal([](QWidget* dialog) {
    static_cast<Telvar::MsgBoxDlg*>(dialog)->ItemAs<QPushButton>(Telvar::MsgBoxDlg::kButton1)->click();
  });
  ASSERT_TRUE(frame->GetTabbedView()->CloseTab(tab->GetTabItem()));
  delete watcher.data();
  EXPECT_TRUE(offered);
  EXPECT_TRUE(settingsFree);
  EXPECT_FALSE(leftBefore);
  // The leave goes with the account's next request.
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return SentIndex("chataction", "leave") >= 0 && SentIndex("email") >= 0; }));
  EXPECT_LT(SentIndex("email"), SentIndex("chataction", "leave"));

  // An account without its session offers nothing: no mail could go out (the window closing
  // down after the logouts).
  auto offline = QN::Connection::Create<TestSupport::ProbeConnection>(
      &manager(), L"FFFF0000000000000000000000000002", TestSupport::TestAccount(server, L"Archive"));
  auto idle = std::make_shared<ChatTab>(offline, false);
  auto info = std::make_shared<QN::ChatInfo>();
  info->chatObjectId = 5;
  info->chatStatus = QN::kChatStatusInProgress;
  idle->SetChatInfo(info);
  offered = false;
  idle->PromptEmailOnClose();
  EXPECT_FALSE(offered);
}

TEST_F(ChatTabMailAndSupportTest, ASessionWithTheChatsVisitorStartsTheViewerThenTellsTheChat) {
  auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  bool chosen = false;
  QPointer<QTimer> watcher = UiTest::OnNextModal([&](QWidget* dialog) {
    auto* choice = qobject_cast<QN::FarolySessionDlg*>(dialog);
    ASSERT_NE(choice, nullptr);
    chosen = choice->ItemAs<QRadioButton>(QN::FarolySessionDlg::kStart)->isChecked();
    choice->ItemAs<QPushButton>(QN::FarolySessionDlg::kOk)->click();
  });
  frame->GetCommands().Dispatch(kCmdRemoteSupport);
  delete watcher.data();
  EXPECT_TRUE(chosen) << "a running chat's visitor is the default";
  ASSERT_EQ(viewer.Arguments("-faroly_config"),
            (std::vector<std::wstring>{L"-faroly_config", QN::GetFarolyViewerIniPath()}));
  ASSERT_TRUE(WaitUntil([&] { return !EventsOf("faroly").empty(); }));
  const TestSupport::ClientEvent notice = EventsOf("faroly").back();
  EXPECT_EQ(notice.chatObjectId, kChatId);
  EXPECT_EQ(notice.Attribute("config_id"), "1");
  const std::string ini = Platform::ReadWholeFile(QN::GetFarolyViewerIniPath()).value_or("");
  EXPECT_NE(ini.find("PeerJID=" + notice.Attribute("customer_jid") + "\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("LocalJID=" + notice.Attribute("staff_jid") + "\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("CustomerName=Wanda Visitor\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("XmppHost=xmpp.test\n"), std::string::npos) << ini;

  // Without a viewer, the split button's start item tells the staff member and the chat hears
  // nothing.
  TestSupport::TempDir empty;
  QN::SetFarolyViewerFolder(empty.wpath());
  watcher = UiTest::OnNextModal([](QWidget* dialog) {
    static_cast<QN::FarolySessionDlg*>(dialog)->ItemAs<QPushButton>(QN::FarolySessionDlg::kOk)->click();
  });
  frame->GetCommands().Dispatch(kCmdStartSession);
  delete watcher.data();
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_EQ(boxes.texts.back(), LangString(L"IDS_FAROLY_NO_VIEWER"));
  Exchange();
  EXPECT_EQ(EventsOf("faroly").size(), 1u);
}

TEST_F(ChatTabMailAndSupportTest, ACodeRequestedWithoutAChatReachesItsDialogAndStartsTheViewer) {
  ASSERT_TRUE(WaitUntil([&] { return manager().GetCurrentConnection() == sales; }));
  ASSERT_EQ(frame->GetActiveChatView(), nullptr);
  // The choice without a chat offers the code only; then the code comes.
  bool startOffered = true;
  QString code;
  QPointer<QTimer> watcher = UiTest::OnNextModal([&](QWidget* dialog) {
    auto* choice = qobject_cast<QN::FarolySessionDlg*>(dialog);
    ASSERT_NE(choice, nullptr);
    startOffered = choice->ItemAs<QRadioButton>(QN::FarolySessionDlg::kStart)->isEnabled();
    choice->ItemAs<QPushButton>(QN::FarolySessionDlg::kOk)->click();
  });
  frame->GetCommands().Dispatch(kCmdRemoteSupport);
  delete watcher.data();
  // The answer reaches the window through its event loop, which runs from here on.
  watcher = UiTest::OnNextModal([&](QWidget* shown) {
    auto* codeDialog = qobject_cast<faroly::RequestCodeDlg*>(shown);
    ASSERT_NE(codeDialog, nullptr);
    code = codeDialog->ItemAs<QLabel>(faroly::RequestCodeDlg::kCode)->text();
    codeDialog->ItemAs<QPushButton>(faroly::RequestCodeDlg::kStart)->click();
  });
  EXPECT_FALSE(startOffered);
  ASSERT_TRUE(server.WaitForRequests(Route::kFarolyCode, 1));
  const auto request = server.Requests(Route::kFarolyCode).front();
  const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  EXPECT_EQ(request.Field("config_id"), "1");
  EXPECT_TRUE(std::regex_match(request.Field("staff_jid"), guid)) << request.Field("staff_jid");
  EXPECT_TRUE(std::regex_match(request.Field("customer_jid"), guid)) << request.Field("customer_jid");
  EXPECT_NE(request.Field("staff_jid"), request.Field("customer_jid"));

  ASSERT_TRUE(WaitUntil([&] { return !code.isEmpty(); })) << "the code's dialog showed";
  EXPECT_EQ(code, QStringLiteral("0042"));
  EXPECT_EQ(viewer.Arguments("-remote_faroly_config"),
            (std::vector<std::wstring>{
                L"-remote_faroly_config",
                Platform::Utf8ToWide(server.Url()) + L"faroly/index.php?/Faroly/Session/Code/0042"}));
  delete watcher.data();
}

}  // namespace

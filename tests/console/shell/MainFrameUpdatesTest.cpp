// The main window's update check against a local update service: the start-up check speaks only
// of news, the check-for-updates command also when the program is current, only web addresses of
// an offer are opened, and without a service address nothing is asked and the command is off.
#include <gtest/gtest.h>

#include <QAction>
#include <atomic>
#include <chrono>
#include <future>

#include "common/AppSettings.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/http/HttpTestSuite.h"
#include "tests/support/http/TestHttpServer.h"

namespace {

// The same id reaches the command two ways below: as a QAction through Action and directly through
// Dispatch.
constexpr int kCheckForUpdates = 5002;

// Each case calls MakeFrame, then Settle, and only then reads what the fake message box, the fake
// opener and the server have recorded. The members are destroyed in reverse order of declaration,
// so the window goes before the app and the app before its services.
class MainFrameUpdatesTest : public TestSupport::HttpTestSuite {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    // MakeFrame is given only the folder, such as "/current/"; the check itself asks for
    // getupdates.php inside it, so the handlers are registered under the full path.
    Offer("/current/getupdates.php", "<telvarupdater/>");
    Offer("/https/getupdates.php", OfferOf("https://updates.example/td-9.1.tar.xz"));
    Offer("/ftp/getupdates.php", OfferOf("ftp://updates.example/td-9.1.tar.xz"));
    Offer("/file/getupdates.php", OfferOf("file:///tmp/td-9.1.tar.xz"));
    // This service answers only once the case lets it.
    server.PostForm("/slow/getupdates.php", [this](const auto&, httplib::Response& res) {
      // Set before the wait, so a case can tell that the request is in progress. The wait is
      // bounded, so a case that never releases it cannot hold the handler for good.
      slowArrived_ = true;
      released_.wait_for(std::chrono::seconds(10));
      res.status = 200;
      res.set_content(OfferOf("https://updates.example/late"), "text/xml");
    });
    ASSERT_TRUE(server.Start());
    QN::ConnectionManager& manager = app.GetConnectionManager();
    // Both paths are set before Initialize, to keep the connection files in this case's own
    // folder.
    manager.SetAccountFilePath(user.root().File(L"connections.xml"));
    manager.SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
    manager.Initialize();
    QN::AppSettings& settings = QN::GetAppSettings();
    // These settings outlive the fixture, so the old values are kept for TearDown to put back.
    serviceUrl_ = settings.misc->UPDATESERVICEURL;
    autoCheck_ = settings.general->AUTOUPDATECHECK;
  }
  void TearDown() override {
    frame.reset();
    // A slow handler that is still waiting returns now instead of after its ten seconds.
    Release();
    QN::AppSettings& settings = QN::GetAppSettings();
    settings.misc->UPDATESERVICEURL = serviceUrl_;
    settings.general->AUTOUPDATECHECK = autoCheck_;
  }
  static std::string OfferOf(const std::string& url) {
    return "<telvarupdater><product version=\"9.1.0\" description=\"Faster chats\" url=\"" + url +
           "\"/></telvarupdater>";
  }
  void Offer(const std::string& path, const std::string& body) {
    // The body is captured by value because the handler runs long after Offer has returned.
    server.PostForm(path, [body](const auto&, httplib::Response& res) {
      res.status = 200;
      res.set_content(body, "text/xml");
    });
  }
  // A main window whose update service is at `path` of the server ("" for none).
  void MakeFrame(const std::string& path, bool checkAtStart) {
    QN::AppSettings& settings = QN::GetAppSettings();
    // Both settings are written before the window is created, because the start-up check depends
    // on them. An empty path must give an empty address, not the server's root.
    settings.misc->UPDATESERVICEURL = path.empty() ? L"" : Platform::Utf8ToWide(server.Url(path));
    settings.general->AUTOUPDATECHECK = checkAtStart ? 1 : 0;
    frame = std::make_unique<QN::MainFrame>(app, QN::MainFrameParts::Placeholders());
    ASSERT_TRUE(frame->Create());
  }
  // Lets every started check end and its answer reach the window.
  void Settle() {
    // The order matters: the wait lets the checks finish and queue their answers, and RunPending
    // then delivers them on this thread. The other way round, an answer could still be in the
    // queue when the case looks.
    ASSERT_TRUE(AutoUpdate::WaitForChecks(10000));
    ui.uiThread.RunPending();
  }
  size_t Requests() const { return server.Requests().size(); }
  void Release() {
    // A second set_value on a promise throws, and both a case and TearDown may call this.
    if (!releasedSet_) release_.set_value();
    releasedSet_ = true;
  }

  TestSupport::IsolatedUser user;
  TestSupport::FakeUi ui;
  TestSupport::TestHttpServer server;
  QN::AppServices services;
  QN::CQuenloApp app{services};
  std::unique_ptr<QN::MainFrame> frame;
  // Written on a server thread and read by the test's thread, hence atomic.
  std::atomic<bool> slowArrived_{false};

 private:
  std::wstring serviceUrl_;
  int32_t autoCheck_ = 1;
  std::promise<void> release_;
  // Initialised from release_, so it must stay declared after it.
  std::shared_future<void> released_ = release_.get_future().share();
  bool releasedSet_ = false;
};

TEST_F(MainFrameUpdatesTest, TheStartUpCheckIsSilentWhenCurrentAndTheCommandSaysSo) {
  MakeFrame("/current/", true);
  Settle();
  EXPECT_EQ(Requests(), 1u) << "the start-up check ran";
  EXPECT_TRUE(ui.messageBox.shown.empty()) << "nothing to say at start-up";

  QAction* command = frame->GetCommands().Action(kCheckForUpdates);
  ASSERT_TRUE(command->isEnabled());
  command->trigger();
  Settle();
  // The count is cumulative: one request from start-up and one from the command.
  EXPECT_EQ(Requests(), 2u);
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_MSG_AUTOUPDATE_NOUPDATES_TXT"));
  EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_AUTOUPDATE_NOUPDATES_CAP"));
  EXPECT_EQ(ui.messageBox.shown[0].owner, frame->GetWindowId());
}

TEST_F(MainFrameUpdatesTest, AnOfferOpensOnlyAWebAddressAndOnlyOnYes) {
  struct Case {
    std::string service;
    int answer;
    std::vector<std::wstring> opened;
  };
  // The ftp and file rows answer yes and still expect nothing opened, so the address is what stops
  // them, not the answer.
  const Case cases[] = {
      {"/https/", Platform::IDYES, {L"https://updates.example/td-9.1.tar.xz"}},
      {"/https/", Platform::IDNO, {}},
      {"/ftp/", Platform::IDYES, {}},
      {"/file/", Platform::IDYES, {}},
  };
  for (const Case& c : cases) {
    // The fakes live through the whole loop; without clearing, the second round would count two
    // boxes.
    ui.messageBox.shown.clear();
    ui.shellOpener.opened.clear();
    ui.messageBox.answers = {c.answer};
    MakeFrame(c.service, true);
    Settle();
    ASSERT_EQ(ui.messageBox.shown.size(), 1u) << c.service << " offers at start-up too";
    const auto& box = ui.messageBox.shown[0];
    EXPECT_EQ(box.text, LangFormat(L"IDS_MSG_AUTOUPDATE_TXT", std::wstring(L"9.1.0"),
                                   std::wstring(L"Faster chats")));
    EXPECT_EQ(box.caption, LangString(L"IDS_MSG_AUTOUPDATE_CAP"));
    EXPECT_EQ(box.style, Platform::MB_YESNO | Platform::MB_ICONINFORMATION);
    EXPECT_EQ(ui.shellOpener.opened, c.opened) << c.service << " answer " << c.answer;
    // Ends this window before the next round, since MakeFrame builds the new one before its
    // assignment would destroy the old.
    frame.reset();
  }
}

TEST_F(MainFrameUpdatesTest, WithoutAServiceAddressNothingIsAskedAndTheCommandIsOff) {
  // The start-up check is switched on, so only the empty address can hold it back.
  MakeFrame("", true);
  Settle();
  QAction* command = frame->GetCommands().Action(kCheckForUpdates);
  EXPECT_FALSE(command->isEnabled());
  command->trigger();
  // Dispatch goes by id and not through the disabled action, so it is tried separately.
  frame->GetCommands().Dispatch(kCheckForUpdates);
  Settle();
  EXPECT_EQ(Requests(), 0u);
  EXPECT_TRUE(ui.messageBox.shown.empty());
}

TEST_F(MainFrameUpdatesTest, AWindowThatGoesWhileItsCheckRunsHearsNothing) {
  // The service answers only after the window has gone.
  MakeFrame("/slow/", true);
  // Waits until the request is in the handler, so the window goes in the middle of a check and not
  // before it began.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return slowArrived_.load(); }));
  frame.reset();
  // The late answer is a real offer, which a listening window would show even at start-up, so an
  // empty list means that it was dropped.
  Release();
  Settle();
  EXPECT_TRUE(ui.messageBox.shown.empty());
  EXPECT_TRUE(ui.shellOpener.opened.empty());
}

}  // namespace

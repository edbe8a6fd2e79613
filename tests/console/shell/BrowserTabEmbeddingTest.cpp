// Browser tabs over the real `webpane`, under an X server, against the helpdesk test server: the
// pages arrive with their POST data (which never shows on a host's command line) and are drawn
// inside the console's tabs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <fstream>
#include <optional>
#include <sstream>

#include "console/connection/UserAgent.h"
#include "console/shell/BrowserHosts.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "tests/console/connection/UserAgentRecorders.h"
#include "tests/server/HelpdeskTestServer.h"

namespace QN {
namespace {

// Takes the place of the console's tab strip: each page's widget goes into the parent's layout and
// the tabs are kept in order of arrival, so the first one opened is tabs[0].
struct TabInWidget : IBrowserTabHost {
  explicit TabInWidget(QWidget& parent) : layout(new QVBoxLayout(&parent)) {
    layout->setContentsMargins(0, 0, 0, 0);
  }
  int AddBrowserTab(const TabbedBrowserPtr& b) override {
    layout->addWidget(b->GetWindow());
    tabs.push_back(b);
    // An index of zero or more accepts the tab; a negative one would refuse it.
    return 0;
  }
  void RemoveBrowserTab(const TabbedBrowserPtr&) override { ++removed; }
  void BrowserTabChanged(const TabbedBrowserPtr&) override {}
  void SetBrowserStatus(const TabbedBrowserPtr&, const std::wstring&) override {}
  void OpenInNewTab(const std::wstring&, const std::wstring&) override {}
  bool BrowserKeyDown(uint32_t, uint32_t) override { return false; }
  void BrowserCrashed(const TabbedBrowserPtr&) override {}

  QVBoxLayout* layout;
  std::vector<TabbedBrowserPtr> tabs;
  int removed = 0;
};

// Runs this thread's Qt events between checks, because the tabs and their changes arrive through
// them and a plain sleep would hold them up. The condition is tested before the deadline, so one
// that already holds passes at once.
bool Until(const std::function<bool()>& condition, int timeoutMs = 30000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The colour of the screen at the middle of a tab's page.
QColor ColourAtCentre(QWidget& console, const TabbedBrowserPtr& tab) {
  const QPoint centre = tab->GetWindow()->mapToGlobal(tab->GetWindow()->rect().center());
  // Reads the screen itself (window 0) and not the widget: the page is drawn by another process,
  // so only the screen shows whether it really appears in the tab.
  const QImage shot = console.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
  // A failed grab gives an invalid colour, which equals no page colour, so a caller that polls
  // simply tries again.
  return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

// The kernel separates the arguments with zero bytes. The string keeps them, and a search runs
// past them to the end. For a process that is gone the result is empty.
std::string CommandLineOf(pid_t pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::stringstream command;
  command << cmdline.rdbuf();
  return command.str();
}

TEST(BrowserTabEmbedding, HelpdeskPagesShowInsideTheirTabs) {
  TestSupport::IsolatedUser user;
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  TestSupport::HelpdeskTestServer server;
  ASSERT_TRUE(server.Start());
  TestSupport::RecordingListener listener;
  UserAgent agent(&listener);
  AccountInfo account;
  account.SetName(L"Support desk");
  account.SetUrl(Platform::Utf8ToWide(server.Url()));
  account.SetUser(L"ann");
  account.SetPassword(L"secret");
  agent.SetAccount(account);
  agent.Login(kStatusOnline);
  // The session exists on the server only after the login, so the model is read after this event.
  const auto login = listener.WaitForEvent<EventLogin>(kEventLogin);
  ASSERT_TRUE(login);
  ASSERT_EQ(login->error.code, kResultSuccess);
  const std::string staffSession =
      server.WithModel([](TestSupport::HelpdeskModel& m) { return m.sessions.at(0).staffSessionId; });
  // An empty session would be found at the start of any string, and the command line checks below
  // would prove nothing.
  ASSERT_FALSE(staffSession.empty());

  // QApplication keeps references to argc and argv, so both have to outlive it.
  int argc = 1;
  char arg0[] = "shell_browser_embedding_tests";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QWidget console;
  // At the screen's top left corner, so that the 640 by 480 screenshot below shows just this
  // window.
  console.setGeometry(0, 0, 640, 480);
  TabInWidget tabs(console);
  console.show();
  BrowserHosts hosts(tabs);
  ASSERT_TRUE(hosts.Start());
  // The form goes beside the start record and not in it, since the record is what the host's
  // arguments are built from. The result is the host's process id, or nothing when it did not
  // start.
  const auto open = [&](const std::wstring& url, const std::wstring& form) {
    BrowserHostStart start;
    start.parentWindow = static_cast<uint64_t>(console.winId());
    start.url = url;
    return hosts.Open(start, form);
  };
  // Gives the newest request for the route. After a time-out it records a failure and returns
  // nothing, so callers check the result before using it.
  const auto requestOf = [&](const std::string& route) {
    std::optional<TestSupport::RecordedRequest> found;
    EXPECT_TRUE(Until([&] {
      const auto requests = server.Requests(route);
      if (!requests.empty()) found = requests.back();
      return found.has_value();
    })) << route;
    return found;
  };

  // The staff control panel: posted with the staff session, which stays off the command line.
  std::wstring url, form;
  agent.GetWebPageRequest(3, url, form);
  const auto panel = open(url, form);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(Until([&] { return tabs.tabs.size() == 1; }));
  const std::string command = CommandLineOf(*panel);
  EXPECT_EQ(command.find(staffSession), std::string::npos);
  // Finding the address proves that the command line was really read; an empty one would also lack
  // the session.
  EXPECT_NE(command.find(Platform::WideToUtf8(url)), std::string::npos);
  const auto panelRequest = requestOf("/staff/index.php?/Core/Dashboard/Index");
  ASSERT_TRUE(panelRequest);
  EXPECT_EQ(panelRequest->Field("sessionid"), staffSession);

  TabbedBrowserPtr tab = tabs.tabs[0];
  EXPECT_TRUE(Until([&] { return tab->GetTitle() == L"/staff/index.php?/Core/Dashboard/Index"; }));
  const QColor colour(TestSupport::HelpdeskTestServer::kPageColour);
  QColor seen;
  // Polled because the title can arrive before the page is painted. The last colour read stays in
  // seen for the failure message.
  EXPECT_TRUE(Until([&] { return (seen = ColourAtCentre(console, tab)) == colour; }))
      << "the tab shows " << seen.name().toStdString();
  if (const char* shotPath = std::getenv("TELVAR_SCREENSHOT")) {
    console.screen()->grabWindow(0, 0, 0, 640, 480).save(shotPath);
  }

  // The phone page: the number arrives as it was dialled.
  agent.GetPhoneCallPageRequest(L"+44 20 7946 0958", url, form);
  const auto phone = open(url, form);
  ASSERT_TRUE(phone);
  const auto phoneRequest = requestOf("/staff/index.php?/Base/User/Phone");
  ASSERT_TRUE(phoneRequest);
  // A plus sign sent unescaped in a form would arrive as a space, so this also checks the
  // escaping.
  EXPECT_EQ(phoneRequest->Field("phonenumber"), "+44 20 7946 0958");
  EXPECT_EQ(phoneRequest->Field("sessionid"), staffSession);
  EXPECT_EQ(CommandLineOf(*phone).find(staffSession), std::string::npos);

  // Closing a tab ends its host.
  ASSERT_TRUE(Until([&] { return tabs.tabs.size() == 2; }));
  for (const auto& each : tabs.tabs) each->OnClose();
  EXPECT_TRUE(Until([&] { return !hosts.Monitor().IsRunning(*panel); }));
  EXPECT_TRUE(Until([&] { return !hosts.Monitor().IsRunning(*phone); }));
}

}  // namespace
}  // namespace QN

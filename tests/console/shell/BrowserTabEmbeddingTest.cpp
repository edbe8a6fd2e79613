// A browser tab over the real `webpane`, under an X server: the page arrives with its POST data
// (which never shows on the host's command line) and is drawn inside the console's tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <fstream>
#include <mutex>
#include <sstream>

#include "console/shell/BrowserHosts.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/TestHttpServer.h"

namespace QN {
namespace {

struct TabInWidget : IBrowserTabHost {
  explicit TabInWidget(QWidget& parent) : layout(new QVBoxLayout(&parent)) {
    layout->setContentsMargins(0, 0, 0, 0);
  }
  int AddBrowserTab(const TabbedBrowserPtr& b) override {
    layout->addWidget(b->GetWindow());
    tabs.push_back(b);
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

bool Until(const std::function<bool()>& condition, int timeoutMs = 30000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

TEST(BrowserTabEmbedding, ThePagePostedToShowsInsideTheTab) {
  TestSupport::IsolatedUser user;
  TestSupport::TestHttpServer server;
  std::mutex mutex;
  std::string body;
  server.server().Post("/staff", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mutex);
      body = request.body;
    }
    response.set_content(
        "<html><head><title>Staff</title></head>"
        "<body style='margin:0;background:rgb(0,160,80)'></body></html>",
        "text/html");
  });
  ASSERT_TRUE(server.Start());

  int argc = 1;
  char arg0[] = "shell_browser_embedding_tests";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QWidget console;
  console.setGeometry(0, 0, 640, 480);
  TabInWidget tabs(console);
  console.show();

  BrowserHosts hosts(tabs);
  ASSERT_TRUE(hosts.Start());
  BrowserHostStart start;
  start.parentWindow = static_cast<uint64_t>(console.winId());
  start.url = Platform::Utf8ToWide(server.Url("/staff"));
  const std::wstring post = L"sessionid=SECRET-SID-42&x=1";
  const auto pid = hosts.Open(start, post);
  ASSERT_TRUE(pid);

  ASSERT_TRUE(Until([&] { return !tabs.tabs.empty(); }));
  // The host runs its own program by now: its command line holds the URL, not the session.
  std::ifstream cmdline("/proc/" + std::to_string(*pid) + "/cmdline");
  std::stringstream command;
  command << cmdline.rdbuf();
  EXPECT_EQ(command.str().find("SECRET-SID-42"), std::string::npos);
  EXPECT_NE(command.str().find(server.Url("/staff")), std::string::npos);
  ASSERT_TRUE(Until([&] {
    std::lock_guard lock(mutex);
    return !body.empty();
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(body, "sessionid=SECRET-SID-42&x=1");
  }
  TabbedBrowserPtr tab = tabs.tabs[0];
  EXPECT_TRUE(Until([&] { return tab->GetTitle() == L"Staff"; }));

  const QColor colour(0, 160, 80);
  const QPoint centre = tab->GetWindow()->mapToGlobal(tab->GetWindow()->rect().center());
  QColor seen;
  EXPECT_TRUE(Until([&] {
    const QImage shot = console.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
    seen = shot.isNull() ? QColor() : shot.pixelColor(0, 0);
    return seen == colour;
  })) << "the tab shows " << seen.name().toStdString();
  if (const char* shotPath = std::getenv("TELVAR_SCREENSHOT")) {
    console.screen()->grabWindow(0, 0, 0, 640, 480).save(shotPath);
  }

  // Closing the tab ends the host.
  tab->OnClose();
  EXPECT_TRUE(Until([&] { return !hosts.Monitor().IsRunning(*pid); }));
}

}  // namespace
}  // namespace QN

// The keyboard between the console and a browser tab's page, on an X server with a window
// manager (run under xvfb-run; the test starts openbox): a click into the page gives its host's
// window the keys, a shortcut typed there still reaches the console, and a click on the
// console's own field takes the keys back. The pointer rests outside both fields while typing,
// so the keys go where the focus is, not where the pointer happens to be.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "console/shell/BrowserHosts.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/TestHttpServer.h"

namespace QN {
namespace {

struct TabInWidget : IBrowserTabHost {
  explicit TabInWidget(QVBoxLayout* layout) : layout(layout) {}
  int AddBrowserTab(const TabbedBrowserPtr& b) override {
    layout->addWidget(b->GetWindow(), 1);
    tabs.push_back(b);
    return 0;
  }
  void RemoveBrowserTab(const TabbedBrowserPtr&) override {}
  void BrowserTabChanged(const TabbedBrowserPtr&) override {}
  void SetBrowserStatus(const TabbedBrowserPtr&, const std::wstring&) override {}
  void OpenInNewTab(const std::wstring&, const std::wstring&) override {}
  bool BrowserKeyDown(uint32_t key, uint32_t modifiers) override {
    keys.emplace_back(key, modifiers);
    return false;
  }
  void BrowserCrashed(const TabbedBrowserPtr&) override {}

  QVBoxLayout* layout;
  std::vector<TabbedBrowserPtr> tabs;
  std::vector<std::pair<uint32_t, uint32_t>> keys;
};

bool Until(const std::function<bool()>& condition, int timeoutMs = 30000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs xdotool with the arguments; true when it did its work.
bool XDoTool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

bool ClickAt(const QPoint& global) {
  return XDoTool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()),
                  "click", "1"});
}

bool RestPointerAt(const QPoint& global) {
  return XDoTool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

class WindowManager {
 public:
  // The manager runs its start-up command once it manages windows. It announces itself on the
  // root window before that, and a window mapped in between could stay unmanaged: never framed,
  // never shown.
  WindowManager() : ready_(folder_.File(L"managing")) {
    started_ = Platform::StartProcess(
        {L"/usr/bin/openbox", L"--sm-disable", L"--startup", L"touch " + ready_}, process_);
  }
  ~WindowManager() {
    if (!started_) return;
    kill(process_.pid, SIGTERM);
    waitpid(process_.pid, nullptr, 0);
  }
  bool Started() const { return started_; }
  bool Running() const { return Platform::FileExists(ready_); }

 private:
  TestSupport::TempDir folder_;
  const std::wstring ready_;
  Platform::StartedProcess process_;
  bool started_ = false;
};

TEST(BrowserFocus, ClicksMoveTheKeyboardBetweenTheConsoleAndThePage) {
  TestSupport::IsolatedUser user;
  TestSupport::TestHttpServer server;
  // The engine holds a new page's paint until it has something to show, and drops clicks and
  // keys (not pointer moves) while it does: the page tells it is ready only once its first
  // contentful paint is on the screen, and it has text to show, as any real page has.
  server.server().Get("/form", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<html><head><title>loading</title><script>"
        "new PerformanceObserver(function(list){"
        "if(list.getEntriesByName('first-contentful-paint').length)document.title='ready';})"
        ".observe({type:'paint',buffered:true});"
        "</script></head><body style='margin:0'"
        " onmousemove=\"if(document.title=='ready')document.title='pointed'\">"
        "<input id=f style='position:absolute;left:10px;top:10px;width:300px;height:30px'"
        " oninput=\"document.title='typed:'+this.value\">"
        "<label for=f style='position:absolute;left:10px;top:50px'>Visitor's name</label>"
        "</body></html>",
        "text/html");
  });
  ASSERT_TRUE(server.Start());

  int argc = 1;
  char arg0[] = "shell_browser_focus_tests";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  WindowManager manager;
  ASSERT_TRUE(manager.Started());
  ASSERT_TRUE(Until([&] { return manager.Running(); }));

  QWidget console;
  auto* layout = new QVBoxLayout(&console);
  auto* own = new QLineEdit;
  auto* rest = new QLabel("rest");
  rest->setFixedHeight(40);
  layout->addWidget(own);
  layout->addWidget(rest);
  TabInWidget tabs(layout);
  console.setGeometry(40, 40, 640, 480);
  console.show();
  // Asked for once the window manager has framed and mapped the window: a request made
  // before that may carry a time older than the manager's own focus change and be ignored.
  ASSERT_TRUE(Until([&] { return console.windowHandle()->isExposed(); }));
  console.activateWindow();
  ASSERT_TRUE(Until([&] { return console.isActiveWindow(); }));

  BrowserHosts hosts(tabs);
  ASSERT_TRUE(hosts.Start());
  BrowserHostStart start;
  start.parentWindow = static_cast<uint64_t>(console.winId());
  start.url = Platform::Utf8ToWide(server.Url("/form"));
  ASSERT_TRUE(hosts.Open(start, std::nullopt));
  ASSERT_TRUE(Until([&] { return !tabs.tabs.empty(); }));
  TabbedBrowserPtr tab = tabs.tabs[0];
  ASSERT_TRUE(Until([&] { return tab->GetTitle() == L"ready"; }));
  QWidget* page = tab->GetWindow();
  ASSERT_TRUE(Until([&] { return page->isVisible() && page->height() > 100; }));
  const QPoint restPoint = rest->mapToGlobal(rest->rect().center());

  // The console's own field first.
  ASSERT_TRUE(ClickAt(own->mapToGlobal(own->rect().center())));
  ASSERT_TRUE(RestPointerAt(restPoint));
  ASSERT_TRUE(XDoTool({"type", "--delay", "30", "abc"}));

  EXPECT_TRUE(Until([&] { return own->text() == "abc"; }, 10000)) << own->text().toStdString();

  // A click into the page gives its host's window the keys: typed text no longer reaches the
  // console's field, and a shortcut typed there reaches the console as the host's key record,
  // with its modifier.
  const QPoint field = page->mapToGlobal(QPoint(60, 25));
  int nudge = 0;
  // The pointer over the page as the engine sees it. Never on the click's own point: a move
  // there would not move the pointer and xdotool's --sync would wait for its own time-out.
  ASSERT_TRUE(Until([&] {
    RestPointerAt(field + QPoint(1 + ++nudge % 2, 0));
    return tab->GetTitle() == L"pointed";
  }));
  ASSERT_TRUE(ClickAt(field));
  ASSERT_TRUE(RestPointerAt(restPoint));
  tabs.keys.clear();
  ASSERT_TRUE(XDoTool({"type", "--delay", "30", "xyz"}));
  ASSERT_TRUE(XDoTool({"key", "ctrl+F5"}));
  EXPECT_TRUE(Until([&] {
    return std::find(tabs.keys.begin(), tabs.keys.end(),
                     std::make_pair(0x74u, static_cast<uint32_t>(IPC::kKeyCtrl))) != tabs.keys.end();
  }, 10000));
  EXPECT_TRUE(std::find(tabs.keys.begin(), tabs.keys.end(), std::make_pair(0x58u, 0u)) !=
              tabs.keys.end())
      << "the typed X reached the page's window";
  EXPECT_TRUE(Until([&] { return tab->GetTitle() == L"typed:xyz"; }, 10000))
      << "the page's field shows " << Platform::WideToUtf8(tab->GetTitle());
  EXPECT_EQ(own->text(), "abc") << "the console's field got none of the page's keys";

  // A click on the console's field takes the keys back.
  ASSERT_TRUE(ClickAt(own->mapToGlobal(own->rect().center())));
  ASSERT_TRUE(RestPointerAt(restPoint));
  tabs.keys.clear();
  ASSERT_TRUE(XDoTool({"type", "--delay", "30", "d"}));
  EXPECT_TRUE(Until([&] { return own->text() == "abcd"; }, 10000)) << own->text().toStdString();
  EXPECT_TRUE(tabs.keys.empty()) << "the page's window got none of the console's keys";
  EXPECT_EQ(tab->GetTitle(), L"typed:xyz");

  tab->OnClose();
}

}  // namespace
}  // namespace QN

// The host's browser shown inside a stand-in console's tab, across processes (needs an X
// server: run under xvfb-run).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "platform/core/Format.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/webpane/StandInConsole.h"

using IPC::EventId;

namespace {

// The page is green and the console red, so one pixel from the middle of the tab tells whether the
// host's window is really drawn there. The events prove only that the host loaded the page, not
// that it can be seen.
TEST(EmbeddingTest, TheHostsBrowserShowsInsideTheConsolesTab) {
  TestSupport::IsolatedUser user;
  TestSupport::TestHttpServer server;
  const QColor colour(0, 160, 80);
  server.server().Get("/green", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><body style='margin:0;background:rgb(0,160,80)'></body></html>",
                         "text/html");
  });
  ASSERT_TRUE(server.Start());

  int argc = 1;
  char arg0[] = "webpane_embedding_tests";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QWidget console;
  console.setStyleSheet("background: rgb(200, 40, 40)");
  auto* layout = new QVBoxLayout(&console);
  layout->setContentsMargins(20, 20, 20, 20);
  auto* tab = new QWidget;
  // The tab needs an X window of its own, since its id goes to the host as the parent window.
  tab->setAttribute(Qt::WA_NativeWindow);
  auto* tabLayout = new QVBoxLayout(tab);
  tabLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tab);
  console.setGeometry(0, 0, 640, 480);
  console.show();

  WebpaneTest::StandInConsole stand;
  stand.SetIdle([] { QCoreApplication::processEvents(); });
  const std::vector<std::wstring> args = {
      L"-parent-wnd", Platform::FormatWide(L"%08X", static_cast<uint32_t>(tab->winId())),
      L"-url", Platform::Utf8ToWide(server.Url("/green"))};
  ASSERT_TRUE(stand.StartHost(args));
  ASSERT_TRUE(stand.WaitConnected());
  auto created = stand.WaitFor(EventId::BrowserCreated);
  ASSERT_TRUE(created);
  const auto* record = reinterpret_cast<const IPC::BrowserCreatedEvent*>(created->Record());
  EXPECT_EQ(record->popup, 0);

  // The console embeds the window the host names.
  QWindow* foreign = QWindow::fromWinId(record->ipcWindow);
  ASSERT_NE(foreign, nullptr);
  tabLayout->addWidget(QWidget::createWindowContainer(foreign, tab));
  ASSERT_TRUE(stand.WaitFor(EventId::LoadEnd, record->browser));

  // The screen inside the tab turns the page's colour once the page is drawn there.
  const QPoint centre = tab->mapToGlobal(tab->rect().center());
  QColor seen;
  const bool shown = stand.ServeUntil([&] {
    // Window 0 means the whole screen, so the grab sees what another process has drawn. The grab
    // is repeated because LoadEnd does not promise that the pixels are there yet.
    const QImage shot = console.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
    seen = shot.isNull() ? QColor() : shot.pixelColor(0, 0);
    return seen == colour;
  });
  EXPECT_TRUE(shown) << "the tab shows " << seen.name().toStdString();

  // This is the host's only browser, so closing it must also end the process, with exit code 0.
  ASSERT_EQ(stand.Send(IPC::BrowserEvent(EventId::CloseBrowser, record->browser)), true);
  EXPECT_EQ(stand.WaitHostExit(), 0);
}

}  // namespace

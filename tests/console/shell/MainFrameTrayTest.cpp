// The main window's close button and "show" under a real X server (xvfb-run), with a tray host
// and on the bare server, which has none: the window is never lost.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include "common/ui/SystemTray.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QNTrayIcon.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/console/shell/NoSoftPhone.h"
#include "tests/support/WebViewTestProgram.h"
#include "common/ui/DHTMLDialog.h"

namespace {

class MainFrameTray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qEnvironmentVariableIsSet("DISPLAY")) << "run under xvfb-run";
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  }
  // The window shown, closed by its close button, then asked to show by another start.
  void CloseAndShow(bool expectTray) {
    QN::CQuenloApp app(services);
    TestSupport::DisableSoftPhone();
    QN::MainFrame frame(app);
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(frame.CanHideToTray(), expectTray);
    ASSERT_NE(frame.GetTray(), nullptr);
    EXPECT_EQ(frame.GetTray()->tooltip(), L"Telvar Desktop");
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    EXPECT_FALSE(frame.close()) << "the close button keeps the program running";
    if (expectTray) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }, 5000)) << "hidden to the tray";
    } else {
      EXPECT_TRUE(frame.isMinimized()) << "no tray: minimised, still on the task bar";
    }
    frame.OnShowInstance();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.isVisible() && !frame.isMinimized(); }, 5000));
    frame.Shutdown(false);
  }

  TestSupport::IsolatedUser user;
  QN::AppServices services;
};

class WithTrayHost : public MainFrameTray {
 protected:
  void SetUp() override {
    MainFrameTray::SetUp();
    host_.start(QStringLiteral("trayer"),
                {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                 QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                 QStringLiteral("24")});
    ASSERT_TRUE(host_.waitForStarted(5000)) << "Debian package trayer";
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << "the tray host took the notification area";
  }
  void TearDown() override {
    host_.kill();
    host_.waitForFinished(5000);
  }
  QProcess host_;
};

class NoTrayHost : public MainFrameTray {};

TEST_F(WithTrayHost, CloseHidesToTheTrayAndShowRestores) { CloseAndShow(true); }

TEST_F(WithTrayHost, TheIconShowsTheCountAndItsMenuAndDoubleClickRestore) {
  QN::CQuenloApp app(services);
  TestSupport::DisableSoftPhone();
  QN::MainFrame frame(app);
  ASSERT_TRUE(frame.Create());
  ASSERT_TRUE(frame.CanHideToTray());
  QN::QNTrayIcon* tray = frame.GetTrayIcon();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->GetMode(), QN::kTrayModeOffline);
  // The tray account online with 42 visitors: the badge with the count is what the host shows.
  tray->SetThreshold(500, false);
  tray->SetVisitorCount(42, false);
  tray->SetMode(QN::kTrayModeCount);
  ASSERT_TRUE(tray->icon()->isVisible());
  const QImage shown = tray->icon()->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  // Through a pixmap, as the icon holds it (alpha is kept premultiplied there).
  const auto asShown = [](const QImage& image) {
    return QPixmap::fromImage(image).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  EXPECT_EQ(tray->GetComposedImage(), QN::ComposeTrayIcon(QN::TrayIconPictures::Load(), 1, 42, 500));
  EXPECT_EQ(shown, asShown(tray->GetComposedImage()));
  // The host embeds the icon: it gets a place on the screen.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tray->icon()->geometry().isEmpty(); }, 5000));
  {
    // The tray host draws the icon again for every icon it is handed: only a change is handed.
    QSystemTrayIcon* shell = tray->icon();
    const qint64 handed = shell->icon().cacheKey();
    const QString tip = shell->toolTip();
    tray->SetVisitorCount(42, true);
    tray->SetMode(QN::kTrayModeCount);
    EXPECT_EQ(shell->icon().cacheKey(), handed) << "an unchanged count was handed again";
    EXPECT_EQ(shell->toolTip(), tip);
    tray->SetVisitorCount(43, true);
    EXPECT_NE(shell->icon().cacheKey(), handed) << "a new count is handed";
    EXPECT_EQ(asShown(shell->icon().pixmap(16, 16).toImage()), asShown(tray->GetComposedImage()));
    tray->SetVisitorCount(42, true);
  }
  if (const char* dir = getenv("TELVAR_FIT_SHOTS")) {
    // The pictures the icon showed, enlarged: offline, online, counts of 7, 42, 512 and 1500.
    const QN::TrayIconPictures pictures = QN::TrayIconPictures::Load();
    QImage sheet(6 * 16, 16, QImage::Format_ARGB32);
    sheet.fill(Qt::lightGray);
    QPainter painter(&sheet);
    const std::pair<int, int> shots[] = {{0, 0}, {2, 0}, {1, 7}, {1, 42}, {1, 512}, {1, 1500}};
    for (int i = 0; i < 6; ++i)
      painter.drawImage(i * 16, 0, QN::ComposeTrayIcon(pictures, shots[i].first, shots[i].second, 500));
    painter.end();
    sheet.scaled(sheet.size() * 8).save(QString::fromLocal8Bit(dir) + "/tray-icons.png");
  }
  // Its menu: show first and bold, the accounts item, options, settings, exit.
  QMenu* menu = frame.GetTrayMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(tray->icon()->contextMenu(), menu);
  emit menu->aboutToShow();
  QStringList captions;
  for (QAction* action : menu->actions())
    captions << (action->isSeparator() ? QString("|") : action->text());
  EXPECT_EQ(captions, (QStringList{"Show Telvar Desktop", "|", "Accounts", "Options...", "|",
                                   "Tray Icon Settings...", "Exit"}));
  EXPECT_TRUE(menu->actions()[0]->font().bold());
  EXPECT_EQ(menu->defaultAction(), menu->actions()[0]);

  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  frame.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }, 5000));
  menu->actions()[0]->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame.isVisible(); }, 5000)) << "the menu restores";
  frame.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }, 5000));
  emit tray->icon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame.isVisible(); }, 5000)) << "a double click too";
  frame.Shutdown(false);
}

TEST_F(NoTrayHost, CloseMinimisesAndShowRestores) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a bare X server has no tray";
  CloseAndShow(false);
}

}  // namespace

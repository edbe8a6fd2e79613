// The main window's close button and "show" under a real X server (xvfb-run), with a tray host
// and on the bare server, which has none: the window is never lost.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include "common/ui/SystemTray.h"
#include "console/shell/MainFrame.h"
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

TEST_F(NoTrayHost, CloseMinimisesAndShowRestores) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a bare X server has no tray";
  CloseAndShow(false);
}

}  // namespace

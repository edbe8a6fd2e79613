// Runs under its own X server (xvfb-run): cases that need a notification area start a real
// tray host; the others run on the bare server, which has none.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QProcess>

#include "common/ui/SystemTray.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using Telvar::SystemTray;

using TestSupport::WaitUntil;

// A single-colour icon, so one pixel is enough to tell which icon is set.
QIcon ColourIcon(Qt::GlobalColor colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

// The balloons Qt draws itself when the desktop has no notification service.
std::vector<QWidget*> VisibleBalloons() {
  // The balloon class is private to Qt, so it can only be recognised by its class name.
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QBalloonTip")
      out.push_back(w);
  return out;
}

// Starts a tray host process for each test and ends it afterwards, so the notification area exists
// exactly while such a test runs.
class WithTrayHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qEnvironmentVariableIsSet("DISPLAY")) << "run under xvfb-run";
    host_.start(QStringLiteral("trayer"),
                {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                 QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                 QStringLiteral("24")});
    ASSERT_TRUE(host_.waitForStarted(5000)) << "Debian package trayer";
    UiTest::EnsureApp();
    // A started process does not own the notification area yet; installing an icon before it does
    // would fail.
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "the tray host took the notification area";
  }
  void TearDown() override {
    host_.kill();
    // Waits for the process to be gone, because the tests without a tray need the area to be free
    // again.
    host_.waitForFinished(5000);
  }
  QProcess host_;
};

TEST_F(WithTrayHost, TooltipBalloonMenuAndMouseEvents) {
  QMainWindow owner;
  // The id 7 and the message 0x8000 + 12 are handed back unchanged with each event, as checked
  // below.
  SystemTray tray(&owner, 7, std::wstring(200, L'x'), ColourIcon(Qt::red), 0x8000 + 12);
  ASSERT_TRUE(tray.Install());
  EXPECT_EQ(tray.icon()->toolTip().size(), 127) << "a 200-character tooltip is cut to 127";

  std::wstring longText(300, L'b');
  // Title and text are cut to 63 and 255 characters, from 80 and 300.
  ASSERT_TRUE(tray.ShowBalloon(std::wstring(80, L'T'), longText, 5000, SystemTray::kInfoWarning));
  EXPECT_EQ(tray.balloonTitle().size(), 63u);
  EXPECT_EQ(tray.balloonText().size(), 255u);
  ASSERT_TRUE(WaitUntil([] { return !VisibleBalloons().empty(); })) << "the balloon shows";
  // Closed here so that a balloon found after the update could only be a new one.
  for (QWidget* b : VisibleBalloons()) b->close();

  tray.SetIcon(ColourIcon(Qt::blue));
  EXPECT_TRUE(tray.Update());
  // Gives a wrongly repeated balloon the chance to appear before the check.
  QCoreApplication::processEvents();
  EXPECT_TRUE(VisibleBalloons().empty()) << "an update does not repeat the balloon";
  EXPECT_EQ(tray.icon()->icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::blue));

  QMenu menu;
  menu.addAction(QStringLiteral("Open"));
  tray.SetMenu(&menu);
  EXPECT_EQ(tray.icon()->contextMenu(), &menu);
  std::vector<std::tuple<uint32_t, uint32_t, int>> events;
  tray.SetCallback([&](uint32_t id, uint32_t message, QSystemTrayIcon::ActivationReason reason) {
    events.emplace_back(id, message, int(reason));
  });
  // Emitted directly, since a real double click would depend on where the host places the icon.
  emit tray.icon()->activated(QSystemTrayIcon::DoubleClick);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::make_tuple(7u, 0x8000u + 12, int(QSystemTrayIcon::DoubleClick)));

  EXPECT_TRUE(tray.Uninstall());
  EXPECT_FALSE(tray.icon()->isVisible());
  // Once uninstalled, the icon cannot be updated and Update says so.
  EXPECT_FALSE(tray.Update());
}

TEST_F(WithTrayHost, HiddenWindowsComeBackAsTheyWere) {
  QMainWindow owner;
  owner.resize(300, 200);
  SystemTray tray(&owner, 1, L"Telvar", ColourIcon(Qt::red), 0x8001);
  ASSERT_TRUE(tray.Install());

  owner.showMaximized();
  // The window's state has to be noted before hiding, as RestoreWindow brings back that state and
  // not just the window.
  ASSERT_TRUE(tray.HideWindow());
  EXPECT_FALSE(owner.isVisible());
  ASSERT_TRUE(tray.RestoreWindow());
  EXPECT_TRUE(owner.isVisible());
  EXPECT_TRUE(owner.windowState() & Qt::WindowMaximized) << "a maximised window stays maximised";

  QMainWindow never;
  // A window other than the owner can be passed in; without a noted state it is shown at normal
  // size.
  EXPECT_TRUE(tray.RestoreWindow(&never)) << "never hidden: shown normally";
  EXPECT_TRUE(never.isVisible());
  EXPECT_FALSE(never.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));

  // The noted state is kept in this property of the window itself, so the test can plant a value
  // that RestoreWindow does not know.
  never.setProperty("st_ws", 9);
  EXPECT_FALSE(tray.RestoreWindow(&never)) << "an unknown state does nothing";
  // Without an owner there is no default window, and both calls return false.
  SystemTray noOwner(nullptr, 2, L"", QIcon(), 0);
  EXPECT_FALSE(noOwner.HideWindow());
  EXPECT_FALSE(noOwner.RestoreWindow());
}

TEST(NoTrayHost, InstallFailsAndHidingNeverLosesTheWindow) {
  UiTest::EnsureApp();
  // Holds only while no tray host is running on this display.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a bare X server has no tray";
  QMainWindow owner;
  owner.show();
  SystemTray tray(&owner, 1, L"Telvar", ColourIcon(Qt::red), 0x8001);
  EXPECT_FALSE(tray.Install()) << "no tray: installing reports failure";
  EXPECT_FALSE(tray.ShowBalloon(L"t", L"x", 1000, SystemTray::kInfoInfo));
  // False means the window was not hidden. It is minimised instead, because without a tray icon
  // the user would have no way to bring a hidden window back.
  EXPECT_FALSE(tray.HideWindow());
  EXPECT_TRUE(owner.isVisible() || owner.isMinimized()) << "still reachable from the task bar";
  EXPECT_TRUE(owner.isMinimized());
  // Restoring also works after this fallback and undoes the minimising.
  EXPECT_TRUE(tray.RestoreWindow());
  EXPECT_TRUE(owner.isVisible());
  EXPECT_FALSE(owner.isMinimized());
}

}  // namespace

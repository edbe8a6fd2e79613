// The main window's tray balloons under a real X server (xvfb-run): with a tray host the user
// clicks them or lets them expire, and each end runs the actions of its own balloon; on the bare
// server, which has no notification area, balloons are refused and only the log tells.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include "common/ui/SystemTray.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/console/shell/NoSoftPhone.h"
#include "tests/support/WebViewTestProgram.h"
#include "common/ui/DHTMLDialog.h"

namespace {

using TestSupport::WaitUntil;

// The balloon Qt draws itself when the desktop has no notification service.
QWidget* VisibleBalloon() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QBalloonTip") return w;
  return nullptr;
}

class MainFrameBalloons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qEnvironmentVariableIsSet("DISPLAY")) << "run under xvfb-run";
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  }
  QN::BalloonInfo Balloon(const std::string& name, int timeoutMs = 0) {
    QN::BalloonInfo info;
    info.title = L"Balloon " + std::wstring(name.begin(), name.end());
    info.text = L"Text";
    info.timeoutMs = timeoutMs;
    info.clickAction = [this, name] { ran.push_back(name + " clicked"); };
    info.timeoutAction = [this, name] { ran.push_back(name + " timed out"); };
    return info;
  }

  TestSupport::IsolatedUser user;
  QN::AppServices services;
  std::vector<std::string> ran;
};

class WithTrayHost : public MainFrameBalloons {
 protected:
  void SetUp() override {
    MainFrameBalloons::SetUp();
    host_.start(QStringLiteral("trayer"),
                {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                 QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                 QStringLiteral("24")});
    ASSERT_TRUE(host_.waitForStarted(5000)) << "Debian package trayer";
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "the tray host took the notification area";
  }
  void TearDown() override {
    host_.kill();
    host_.waitForFinished(5000);
  }
  QProcess host_;
};

class NoTrayHost : public MainFrameBalloons {};

TEST_F(WithTrayHost, EachBalloonEndsWithItsOwnActions) {
  QN::CQuenloApp app(services);
  TestSupport::DisableSoftPhone();
  QN::MainFrame frame(app);
  ASSERT_TRUE(frame.Create());
  ASSERT_TRUE(frame.CanHideToTray());
  const QN::BalloonQueue& queue = frame.GetBalloonQueue();

  // Clicked.
  ASSERT_TRUE(frame.ShowBalloon(Balloon("first")));
  ASSERT_TRUE(WaitUntil([] { return VisibleBalloon() != nullptr; })) << "the balloon shows";
  EXPECT_EQ(queue.size(), 1u);
  QTest::mouseClick(VisibleBalloon(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<std::string>{"first clicked"});
  EXPECT_EQ(queue.size(), 0u);

  // Left alone until its time runs out.
  ran.clear();
  ASSERT_TRUE(frame.ShowBalloon(Balloon("second", 300)));
  ASSERT_TRUE(WaitUntil([&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<std::string>{"second timed out"});
  EXPECT_EQ(queue.size(), 0u);

  // Replaced by the next one: it ends without an action, and a click on the one shown runs
  // that one's action only.
  ran.clear();
  ASSERT_TRUE(frame.ShowBalloon(Balloon("third")));
  ASSERT_TRUE(frame.ShowBalloon(Balloon("fourth")));
  EXPECT_EQ(queue.size(), 1u);
  ASSERT_TRUE(WaitUntil([] { return VisibleBalloon() != nullptr; }));
  QTest::mouseClick(VisibleBalloon(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<std::string>{"fourth clicked"});
  EXPECT_EQ(queue.size(), 0u);

  // A failure balloon without a display time of its own lasts the tray's ten seconds.
  frame.ShowUpdateFailureBalloon(L"Sales", L"The server did not answer within 30 seconds.");
  if (const char* dir = getenv("TELVAR_SCREENSHOT_DIR")) {
    ASSERT_TRUE(WaitUntil([] { return VisibleBalloon() != nullptr; }));
    VisibleBalloon()->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/failure-balloon.png"));
  }
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(frame.GetTray()->balloonTitle(),
            LangFormat(L"IDS_NETERR_UPDATEFAILED_BALLOON_TITLE", std::wstring(L"Sales")));
  frame.Shutdown(false);
}

TEST_F(NoTrayHost, BalloonsAreRefusedAndTheLogStillTells) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a bare X server has no tray";
  std::vector<std::wstring> lines;
  {
    QN::CQuenloApp app(services);
    TestSupport::DisableSoftPhone();
    QN::MainFrame frame(app);
    ASSERT_TRUE(frame.Create());
    Platform::SetLogSink([&](int, const std::wstring& text) { lines.push_back(text); });
    EXPECT_FALSE(frame.ShowBalloon(Balloon("first")));
    EXPECT_EQ(frame.GetBalloonQueue().size(), 0u);

    auto connection = QN::Connection::Create(&app.GetConnectionManager(), QN::AccountInfo{});
    auto failure = std::make_shared<QN::EventUpdateFailure>();
    failure->reason = QN::EventUpdateFailure::kReasonNotRetriable;
    failure->error = {QN::kResultSessionExpired, L"session expired"};
    lines.clear();
    frame.OnConnectionEvent(connection, failure);
    EXPECT_EQ(frame.GetBalloonQueue().size(), 0u);
    EXPECT_EQ(lines, std::vector<std::wstring>{LangFormat(L"IDS_NETERR_UPDATEFAILED_LOG", std::wstring(),
                                                          std::wstring(L"session expired"))});
    frame.Shutdown(false);
  }
  Platform::SetLogSink(nullptr);
}

}  // namespace

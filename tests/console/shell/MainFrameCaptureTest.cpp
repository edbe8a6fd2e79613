// Screenshots from the main window under a real X server (xvfb-run): each command's mode and
// delay, what each capture result does, the shortcuts off only while a capture runs, and the
// window hidden while capturing when the settings ask, over a known pattern on screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "common/AppSettings.h"
#include "common/RegistryKey.h"
#include "common/ui/MsgBox.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/KeyboardShortcuts.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/ScreenPattern.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

// Shared by SetUp and SkipDirections: an answer written anywhere but in the store the message
// boxes read would have no effect.
const std::wstring kMsgBoxStore = L"Software\\Telvar\\TelvarDesktop\\MsgBox";

// A chat that records the pictures it is given.
class RecordingChat : public QN::IScreenshotTarget {
 public:
  void UploadFile(const std::wstring& path, int type) override { uploads.emplace_back(path, type); }
  std::vector<std::pair<std::wstring, int>> uploads;
};

// What the capture was asked to do.
struct Request {
  // No command asks for -1, so a field that was not filled in cannot pass for a real mode or
  // delay.
  int mode = -1, delayMs = -1;
  // Held until the test calls it. Up to that moment the window regards the capture as still
  // running.
  ScreenCap::Callback done;
};

class MainFrameCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qEnvironmentVariableIsSet("DISPLAY")) << "run under xvfb-run";
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, kMsgBoxStore);
    QN::ConnectionManager& manager = app.GetConnectionManager();
    manager.SetAccountFilePath(user.root().File(L"connections.xml"));
    manager.SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
    manager.Initialize();
    // The user's setting is kept for TearDown and switched off before the frame is created, so a
    // test starts with a window that stays visible and an unchecked menu command.
    hideSetting_ = Misc().SCREENCAPHIDEQN;
    Misc().SCREENCAPHIDEQN = 0;
    frame = std::make_unique<QN::MainFrame>(app, QN::MainFrameParts::Placeholders());
    ASSERT_TRUE(frame->Create());
    // A fixed place at the screen's corner, large enough to cover the point (150, 120) that the
    // real capture test probes.
    frame->setGeometry(0, 0, 700, 500);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  }
  void TearDown() override {
    frame.reset();
    Misc().SCREENCAPHIDEQN = hideSetting_;
  }
  static QN::SettingsMisc& Misc() { return *QN::GetAppSettings().misc; }
  // The directions were read once and are not shown again.
  static void SkipDirections() {
    // Stores OK as the remembered answer under the name of the directions box. Without it the
    // first capture would open that modal box and the test would stand still in it.
    RegistryKey store;
    ASSERT_TRUE(store.Create(HKEY_CURRENT_USER, kMsgBoxStore));
    ASSERT_TRUE(store.SetDWORD(L"MainFrame::CaptureScreen", Platform::IDOK));
  }
  // Captures go to `requests` in place of the screen.
  void RecordCaptures() {
    // Replaces the real capture with one that returns at once and keeps the callback, so a test
    // can look at the window in the middle of a capture and then choose its result.
    frame->SetScreenCapturer([this](int mode, ScreenCap::Callback done, int delayMs) {
      requests.push_back({mode, delayMs, std::move(done)});
    });
  }
  bool ShortcutsOn() const { return frame->GetShortcuts()->IsEnabled(); }

  TestSupport::IsolatedUser user;
  QN::AppServices services;
  QN::CQuenloApp app{services};
  std::unique_ptr<QN::MainFrame> frame;
  std::vector<Request> requests;

 private:
  int32_t hideSetting_ = 0;
};

TEST_F(MainFrameCaptureTest, EachCommandCapturesInItsModeAfterItsDelay) {
  SkipDirections();
  RecordCaptures();
  struct Case {
    int command, mode, delayMs;
  };
  // Two commands capture in mode 0 without delay. The rest use mode 1: 40135 to 40139 wait one to
  // five seconds in order, and 40134 waits 3000 ms just as 40137 does.
  const Case cases[] = {{40133, 0, 0},    {33203, 0, 0},    {40134, 1, 3000}, {40135, 1, 1000},
                        {40136, 1, 2000}, {40137, 1, 3000}, {40138, 1, 4000}, {40139, 1, 5000}};
  for (const Case& c : cases) {
    requests.clear();
    ASSERT_TRUE(frame->GetCommands().Dispatch(c.command)) << c.command;
    ASSERT_EQ(requests.size(), 1u) << c.command;
    EXPECT_EQ(requests[0].mode, c.mode) << c.command;
    EXPECT_EQ(requests[0].delayMs, c.delayMs) << c.command;
    // The shortcuts are off as soon as Dispatch returns and stay off until the callback runs, even
    // when the answer is a cancelled capture.
    EXPECT_FALSE(ShortcutsOn()) << "off while capture " << c.command << " runs";
    requests[0].done(ScreenCap::kCancelled, L"");
    EXPECT_TRUE(ShortcutsOn()) << "back on after " << c.command;
  }
  // Two captures at once: the shortcuts come back with the second answer only.
  requests.clear();
  // The later capture is answered first. One answer out of two must not switch the shortcuts on,
  // whichever capture it belongs to.
  frame->GetCommands().Dispatch(40133);
  frame->GetCommands().Dispatch(40135);
  ASSERT_EQ(requests.size(), 2u);
  requests[1].done(ScreenCap::kCancelled, L"");
  EXPECT_FALSE(ShortcutsOn());
  requests[0].done(ScreenCap::kCancelled, L"");
  EXPECT_TRUE(ShortcutsOn());
}

TEST_F(MainFrameCaptureTest, HideWhileCapturingTogglesTheSettingAndItsCheck) {
  // Starts unchecked because SetUp cleared the setting before the frame was made. Each dispatch
  // then flips setting and check together, from 0 to 1 and back.
  QAction* hide = frame->GetCommands().Action(40140);
  EXPECT_FALSE(hide->isChecked());
  frame->GetCommands().Dispatch(40140);
  EXPECT_EQ(Misc().SCREENCAPHIDEQN, 1);
  EXPECT_TRUE(hide->isChecked());
  frame->GetCommands().Dispatch(40140);
  EXPECT_EQ(Misc().SCREENCAPHIDEQN, 0);
  EXPECT_FALSE(hide->isChecked());
}

TEST_F(MainFrameCaptureTest, EveryResultRestoresWindowAndShortcutsAndOnlyASavedPictureIsSent) {
  SkipDirections();
  RecordCaptures();
  Misc().SCREENCAPHIDEQN = 1;
  // Catches the message boxes, so an error is recorded with its text, caption and style instead of
  // blocking the test.
  TestSupport::FakeUi ui;
  struct Case {
    int result;
    bool withChat;
    std::wstring box;  // the error shown, if any
    bool sent;
  };
  // A saved picture without a chat is neither sent nor reported as an error, and a cancelled
  // capture is just as quiet. Only the two failures show a box, each with its own text.
  const Case cases[] = {
      {ScreenCap::kSaved, true, L"", true},
      {ScreenCap::kSaved, false, L"", false},
      {ScreenCap::kGrabFailed, true, L"IDS_MSG_SCREENCAP_ERRCAPTUREFAILED", false},
      {ScreenCap::kSaveFailed, true, L"IDS_MSG_SCREENCAP_ERRSAVEFAILED", false},
      {ScreenCap::kCancelled, true, L"", false},
  };
  // Only the path matters. No file is created, as the recording chat merely notes what it is
  // given.
  const std::wstring picture = user.root().File(L"shot.png");
  for (const Case& c : cases) {
    requests.clear();
    ui.messageBox.shown.clear();
    auto chat = std::make_shared<RecordingChat>();
    // Asks for no delay, yet with hiding on the request must carry at least 1 ms, so the window
    // has time to disappear from the screen.
    frame->CaptureScreen(0, 0, c.withChat ? chat : nullptr);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(frame->isVisible()) << "hidden while capturing";
    EXPECT_GE(requests[0].delayMs, 1) << "the screen repaints before it is grabbed";
    requests[0].done(c.result, c.result == ScreenCap::kSaved ? picture : L"");
    EXPECT_TRUE(frame->isVisible()) << "result " << c.result;
    EXPECT_TRUE(ShortcutsOn()) << "result " << c.result;
    if (c.box.empty()) {
      EXPECT_TRUE(ui.messageBox.shown.empty()) << "result " << c.result;
    } else {
      ASSERT_EQ(ui.messageBox.shown.size(), 1u) << "result " << c.result;
      EXPECT_EQ(ui.messageBox.shown[0].text, LangString(c.box));
      EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
      EXPECT_EQ(ui.messageBox.shown[0].style, Platform::MB_ICONERROR);
    }
    if (c.sent) {
      EXPECT_EQ(chat->uploads, (std::vector<std::pair<std::wstring, int>>{{picture, 2}}));
    } else {
      EXPECT_TRUE(chat->uploads.empty()) << "result " << c.result;
    }
  }
  // A window already in the tray when the capture began is shown again too.
  requests.clear();
  frame->hide();
  frame->CaptureScreen(1, 2000, nullptr);
  ASSERT_EQ(requests.size(), 1u);
  // A delay that is already long enough comes through unchanged: 2000 asked, 2000 requested.
  EXPECT_EQ(requests[0].delayMs, 2000);
  requests[0].done(ScreenCap::kCancelled, L"");
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(ShortcutsOn());
}

TEST_F(MainFrameCaptureTest, TheDirectionsShowUntilTheUserTicksThemOff) {
  RecordCaptures();
  bool shown = false;
  // Must be armed before the dispatch, because the directions box is modal and Dispatch does not
  // return until the handler has ticked and closed it.
  UiTest::OnNextModal(
      [](QWidget* modal) {
        auto* box = qobject_cast<Telvar::MsgBoxDlg*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle().toStdWString(), LangString(L"IDS_SCREENCAP_DIRECTIONS_CAP"));
        box->ItemAs<QCheckBox>(Telvar::MsgBoxDlg::kDontShow)->setChecked(true);
        box->ItemAs<QPushButton>(Telvar::MsgBoxDlg::kButton1)->click();
      },
      &shown);
  frame->GetCommands().Dispatch(40133);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(ShortcutsOn()) << "already off while the directions show";
  ASSERT_EQ(requests.size(), 1u);
  requests[0].done(ScreenCap::kCancelled, L"");

  shown = false;
  // Armed again, this time to prove that nothing opens. If a box did appear, the handler would
  // close it, so the test would fail and not hang.
  QPointer<QTimer> watcher = UiTest::OnNextModal([](QWidget* modal) { modal->close(); }, &shown);
  frame->GetCommands().Dispatch(40133);
  EXPECT_FALSE(shown) << "ticked off";
  // The list was not cleared, so the second request sits behind the first: the capture ran
  // although the directions stayed away.
  EXPECT_EQ(requests.size(), 2u);
  requests[1].done(ScreenCap::kCancelled, L"");
  // No modal came to use up the watcher, and left alive it could close one in a later test. Should
  // the timer already be gone, the QPointer is null and the delete does nothing.
  delete watcher.data();
}

TEST_F(MainFrameCaptureTest, TheRealCaptureSeesBehindTheHiddenWindowAndSendsThePicture) {
  SkipDirections();
  TestSupport::ScreenPattern pattern;
  pattern.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pattern));
  frame->raise();  // the window covers the pattern
  // The pattern is red at this point. Waiting until the screen shows another colour there proves
  // the window really covers it; otherwise the red found later would say nothing about hiding.
  ASSERT_TRUE(TestSupport::WaitUntil([&] {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return screen.pixelColor(150, 120) != QColor(255, 0, 0);
  })) << "the main window never covered the pattern";
  Misc().SCREENCAPHIDEQN = 1;

  // The capture window opens some time after CaptureScreen returns, so the top-level widgets are
  // searched for up to five seconds. The result is null if none appears, which callers check
  // before use.
  const auto openCapture = [] {
    ScreenCap::CaptureWnd* found = nullptr;
    (void)QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<ScreenCap::CaptureWnd*>(w); c && c->isVisible()) found = c;
      return found != nullptr;
    }, 5000);
    return found;
  };
  auto chat = std::make_shared<RecordingChat>();
  frame->CaptureScreen(0, 0, chat);
  ScreenCap::CaptureWnd* capture = openCapture();
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->screenImage().pixelColor(150, 120), QColor(255, 0, 0))
      << "the hidden window let the pattern show";
  // Drags from (110, 110) to (250, 200) and confirms with Return. The saved picture must then be
  // 250 - 110 = 140 wide and 200 - 110 = 90 high, and its pixel (5, 5) is the screen's (115, 115),
  // inside the red area.
  QTest::mousePress(capture, Qt::LeftButton, {}, QPoint(110, 110));
  QTest::mouseMove(capture, QPoint(250, 200));
  QTest::mouseRelease(capture, Qt::LeftButton, {}, QPoint(250, 200));
  QTest::keyClick(capture, Qt::Key_Return);
  // The picture is saved and handed over through events, so the upload is waited for. It comes
  // before the window and shortcut checks, which hold only once the capture has ended.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->uploads.empty(); }, 5000));
  EXPECT_EQ(chat->uploads[0].second, 2);
  const QImage png(QString::fromStdWString(chat->uploads[0].first));
  EXPECT_EQ(png.size(), QSize(140, 90));
  EXPECT_EQ(png.pixelColor(5, 5), QColor(255, 0, 0));
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(ShortcutsOn());

  // Esc: nothing is sent, and the window and the shortcuts come back all the same.
  auto other = std::make_shared<RecordingChat>();
  frame->CaptureScreen(1, 0, other);
  capture = openCapture();
  ASSERT_NE(capture, nullptr);
  QTest::keyClick(capture, Qt::Key_Escape);
  // With no upload to wait for, the return of both window and shortcuts marks the end of the
  // capture. Only then does an empty upload list mean that nothing was sent.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->isVisible() && ShortcutsOn(); }, 5000));
  EXPECT_TRUE(other->uploads.empty());
}

}  // namespace

// Runs under a real X server (xvfb-run): a known pattern on screen, a region captured, the PNG
// checked pixel by pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <optional>

#include "common/ui/ScreenCapture.h"
#include "tests/support/ScreenPattern.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

// What the capture callback reported. The -1 shows that no answer has come yet, and calls reveals
// a callback that fires twice.
struct Outcome {
  int result = -1;
  std::wstring path;
  int calls = 0;
};

// Looks through the top-level widgets for the visible capture window while the event loop keeps
// running. Returns null after 5 seconds without one, so callers assert on the result before using
// it.
ScreenCap::CaptureWnd* OpenCapture() {
  ScreenCap::CaptureWnd* found = nullptr;
  QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* c = qobject_cast<ScreenCap::CaptureWnd*>(w); c && c->isVisible()) found = c;
    return found != nullptr;
  }, 5000);
  return found;
}

class ScreenCaptureX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    pattern.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pattern));
    // Exposed is not yet painted: wait until the screen itself shows the red block.
    ASSERT_TRUE(TestSupport::WaitUntil([] {
      // Grabs what the X server really shows, not what the widget believes it painted; one pixel
      // in the red block and one in the blue must both be right.
      const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      return screen.pixelColor(150, 120) == QColor(255, 0, 0) &&
             screen.pixelColor(50, 50) == QColor(0, 0, 255);
    })) << "the pattern never reached the screen";
  }
  // Members are constructed before SetUp runs, and in this order, so the application member comes
  // ahead of the pattern widget and is destroyed after it.
  UiTest::AppFirst app;
  TestSupport::IsolatedUser user;
  TestSupport::ScreenPattern pattern;
};

TEST_F(ScreenCaptureX11, ADraggedRegionIsSavedAsPng) {
  Outcome out;
  ScreenCap::Capture(0, [&](int result, const std::wstring& path) {
    // The count is read from the old value before the whole struct is overwritten.
    out = {result, path, out.calls + 1};
  }, 0);
  ScreenCap::CaptureWnd* capture = OpenCapture();
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->screenImage().pixelColor(150, 120), QColor(255, 0, 0)) << "the frozen image";
  // Drag from inside the red block down-right into the blue.
  QTest::mousePress(capture, Qt::LeftButton, {}, QPoint(110, 110));
  // From (110, 110) to (250, 200) the region is 140 x 90, the size expected of the PNG below.
  QTest::mouseMove(capture, QPoint(250, 200));
  QTest::mouseRelease(capture, Qt::LeftButton, {}, QPoint(250, 200));
  QTest::keyClick(capture, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return out.calls == 1; }, 5000));
  EXPECT_EQ(out.result, ScreenCap::kSaved);
  EXPECT_EQ(out.path.substr(out.path.size() - 4), L".png");
  QImage png(QString::fromStdWString(out.path));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(140, 90));
  // Image pixel (5, 5) is screen pixel (115, 115) in the red block; (135, 85) is (245, 195),
  // already in the blue.
  EXPECT_EQ(png.pixelColor(5, 5), QColor(255, 0, 0));
  EXPECT_EQ(png.pixelColor(135, 85), QColor(0, 0, 255));
}

TEST_F(ScreenCaptureX11, EscapeCancelsOnceAndEnterWithoutSelectionTakesEverything) {
  Outcome out;
  ScreenCap::Capture(0, [&](int result, const std::wstring& path) {
    out = {result, path, out.calls + 1};
  }, 0);
  ScreenCap::CaptureWnd* capture = OpenCapture();
  ASSERT_NE(capture, nullptr);
  QTest::keyClick(capture, Qt::Key_Escape);
  // Waits for at least one call only; that there was exactly one is checked at the end, when a
  // late second answer would have had time to arrive.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return out.calls > 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(out.result, ScreenCap::kCancelled);
  EXPECT_TRUE(out.path.empty());

  Outcome whole;
  ScreenCap::Capture(0, [&](int result, const std::wstring& path) {
    whole = {result, path, whole.calls + 1};
  }, 100);
  capture = OpenCapture();
  ASSERT_NE(capture, nullptr);
  // Key_Enter is the keypad key, while the test above confirms with Key_Return, so both are
  // covered.
  QTest::keyClick(capture, Qt::Key_Enter);
  ASSERT_TRUE(QTest::qWaitFor([&] { return whole.calls == 1; }, 5000));
  // The expected size is that of the X server's screen, so the server has to be started with 1280
  // x 1024.
  EXPECT_EQ(QImage(QString::fromStdWString(whole.path)).size(), QSize(1280, 1024))
      << "no selection saves the whole screen";
  EXPECT_EQ(out.calls, 1) << "the cancelled capture answered once, however long the second took";
}

}  // namespace

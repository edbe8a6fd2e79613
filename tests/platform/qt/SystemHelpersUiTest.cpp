/*
 * Covers the small desktop helpers built on Qt: clipboard text, the wait cursor, colour shifts on
 * images, icons from files, shortened paths and tool tips. Each test calls a helper directly and
 * then reads the result back through Qt or through the helper's own object. The fixture makes sure
 * an application exists first, since the clipboard, cursors, fonts and widgets all depend on one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>

#include <vector>

#include "platform/qt/BitmapHsl.h"
#include "platform/qt/Clipboard.h"
#include "platform/qt/Cursor.h"
#include "platform/qt/DialogFonts.h"
#include "platform/qt/ImageIcon.h"
#include "platform/qt/QtUiServices.h"
#include "platform/qt/ToolTips.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

class SystemHelpersUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
  }
};

TEST_F(SystemHelpersUi, ClipboardTakesUnicodeTextUnchanged) {
  // The emoji lies above U+FFFF, so it takes two UTF-16 units inside a QString and must come back
  // as the same wide text.
  const std::wstring text = L"Caf\u00e9 \u4e2d\u6587 \U0001F600 \u20ac";
  ASSERT_TRUE(CopyTextToClipboard(0, text));
  EXPECT_EQ(Platform::FromQString(QGuiApplication::clipboard()->text()), text);
}

// Stands in for the real cursor stack and logs each call with its shape: '+' for a push, '=' for a
// change and '-' for a pop.
struct RecordingCursors : Telvar::CursorBackend {
  std::vector<std::pair<char, Qt::CursorShape>> calls;
  void Push(Qt::CursorShape s) override { calls.push_back({'+', s}); }
  void Change(Qt::CursorShape s) override { calls.push_back({'=', s}); }
  // A pop carries no shape, so the arrow merely fills the pair; the expected list below has to use
  // the same filler.
  void Pop() override { calls.push_back({'-', Qt::ArrowCursor}); }
};

TEST_F(SystemHelpersUi, CursorSwitchesOnlyWhenTheShapeChangesAndRestoresTheEarlierOne) {
  // Declared outside the block so that the log outlives the cursor, whose destructor adds the
  // final pop.
  RecordingCursors backend;
  {
    Telvar::Cursor cursor(Qt::WaitCursor, backend);
    cursor.Set(Qt::WaitCursor);  // already shown: not loaded again
    cursor.Set(Qt::CrossCursor);
    cursor.Set(Qt::CrossCursor);
    EXPECT_EQ(cursor.Shown(), Qt::CrossCursor);
    // Apply goes back to the shape given to the constructor, which is why the Set after it logs
    // nothing.
    cursor.Apply();
    EXPECT_EQ(cursor.Shown(), Qt::WaitCursor);
    cursor.Set(Qt::WaitCursor);
  }
  const std::vector<std::pair<char, Qt::CursorShape>> expected = {
      {'+', Qt::WaitCursor}, {'=', Qt::CrossCursor}, {'=', Qt::WaitCursor}, {'-', Qt::ArrowCursor}};
  EXPECT_EQ(backend.calls, expected);

  // An override already in place shows that the default backend stacks on top of it and uncovers
  // it again afterwards.
  QGuiApplication::setOverrideCursor(QCursor(Qt::IBeamCursor));
  {
    Telvar::Cursor wait(Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::IBeamCursor);
  // Takes off the test's own override, so later tests do not inherit the I-beam.
  QGuiApplication::restoreOverrideCursor();
}

TEST_F(SystemHelpersUi, HslShift) {
  const QRgb colours[] = {qRgba(255, 0, 0, 255),   qRgba(0, 128, 255, 200), qRgba(17, 34, 51, 0),
                          qRgba(250, 250, 250, 9), qRgba(0, 0, 0, 255),     qRgba(128, 128, 128, 128),
                          qRgba(201, 99, 13, 77)};
  // ARGB32 stores colours not multiplied by alpha, so even the pixel with alpha 0 keeps its red,
  // green and blue for the comparison.
  QImage image(static_cast<int>(std::size(colours)), 1, QImage::Format_ARGB32);
  for (int x = 0; x < image.width(); ++x) image.setPixel(x, 0, colours[x]);

  QImage same = image;
  ShiftBitmapHsl(same, 0, 0, 0);
  for (int x = 0; x < image.width(); ++x) {
    QRgb a = image.pixel(x, 0), b = same.pixel(x, 0);
    // The trip to HSL and back may round a channel by one step; alpha takes no part in it and has
    // to match exactly.
    EXPECT_LE(std::abs(qRed(a) - qRed(b)), 1) << x;
    EXPECT_LE(std::abs(qGreen(a) - qGreen(b)), 1) << x;
    EXPECT_LE(std::abs(qBlue(a) - qBlue(b)), 1) << x;
    EXPECT_EQ(qAlpha(a), qAlpha(b)) << x;
  }

  struct Case {
    const char* name;
    QRgb in;
    double h, s, l;
    QRgb out;
  };
  // Hue runs from 0 to 1, so red at 0 plus 0.5 lands on cyan. Green at 1/3 minus 0.5 would be
  // negative and is held at 0, which is red: the two ends of the range behave differently.
  const Case cases[] = {
      {"half a turn makes red cyan", qRgb(255, 0, 0), 0.5, 0, 0, qRgb(0, 255, 255)},
      {"hue above 1 wraps", qRgb(255, 0, 255), 0.5, 0, 0, qRgb(0, 255, 0)},  // 5/6 + 1/2 - 1
      {"hue below 0 stops at red", qRgb(0, 255, 0), -0.5, 0, 0, qRgb(255, 0, 0)},
      {"no saturation is grey", qRgb(255, 0, 0), 0, -1, 0, qRgb(128, 128, 128)},
      {"full lightness is white", qRgb(10, 200, 30), 0, 0, 2, qRgb(255, 255, 255)},
      {"no lightness is black", qRgb(10, 200, 30), 0, 0, -1, qRgb(0, 0, 0)},
  };
  for (const auto& c : cases) {
    QImage one(1, 1, QImage::Format_ARGB32);
    one.setPixel(0, 0, c.in);
    ShiftBitmapHsl(one, c.h, c.s, c.l);
    // The mask drops alpha, leaving just the colour to compare.
    EXPECT_EQ(one.pixel(0, 0) & 0xFFFFFF, c.out & 0xFFFFFF) << c.name;
  }
  QImage null;
  ShiftBitmapHsl(null, 0.1, 0, 0);
  EXPECT_TRUE(null.isNull());
}

TEST_F(SystemHelpersUi, IconsFromPictureFiles) {
  TestSupport::TempDir dir;
  QImage picture(32, 32, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  std::wstring png = dir.File(L"site.png");
  ASSERT_TRUE(picture.save(Platform::ToQString(png), "PNG"));
  QIcon icon;
  ASSERT_TRUE(LoadIconFromImageFile(png, icon, 16));
  EXPECT_EQ(icon.availableSizes().value(0), QSize(16, 16));

  // Both failing loads get this same icon, so its being null at the end shows that neither wrote
  // to it.
  QIcon untouched;
  EXPECT_FALSE(LoadIconFromImageFile(dir.File(L"missing.png"), untouched));
  QFile junk(Platform::ToQString(dir.File(L"junk.png")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  EXPECT_FALSE(LoadIconFromImageFile(dir.File(L"junk.png"), untouched));
  EXPECT_TRUE(untouched.isNull());
}

TEST_F(SystemHelpersUi, PathsAreShortenedToTheWindowKeepingTheirEnds) {
  QLabel label;
  label.resize(160, 20);
  const std::wstring full = L"/home/user/.local/share/Telvar/Telvar Desktop/captures/2026/screen-capture-0042.png";
  std::wstring path = full;
  // The label is 160 wide and the last argument reserves 10, hence the limit of 150 pixels checked
  // below.
  CompactPathToWindow(&label, path, true, 10);
  EXPECT_LT(path.size(), full.size());
  EXPECT_EQ(path.front(), L'/');
  EXPECT_EQ(path.back(), L'g');
  EXPECT_LE(QFontMetrics(GetDialogFont()).horizontalAdvance(Platform::ToQString(path)), 150);

  std::wstring fits = L"/a.png";
  CompactPathToWindow(&label, fits, false, 10);
  EXPECT_EQ(fits, L"/a.png");
  std::wstring alone = full;
  CompactPathToWindow(nullptr, alone, true, 10);
  EXPECT_EQ(alone, full);
  EXPECT_EQ(&GetDialogFont(), &GetDialogFont()) << "one font for the process";
  EXPECT_TRUE(GetDialogFontBold().bold());
}

TEST_F(SystemHelpersUi, BalloonPointsForTheNinePositions) {
  const QRect rect(10, 20, 101, 51);
  // The points go row by row. Across they are 10, 10 + 101 / 2 = 60 and 10 + 101 = 111; down they
  // are 20, 20 + 51 / 2 = 45 and 20 + 51 = 71. Halves round down.
  const QPoint expected[] = {{10, 20},  {60, 20},  {111, 20}, {10, 45}, {60, 45},
                             {111, 45}, {10, 71},  {60, 71},  {111, 71}};
  for (int position = 0; position < 9; ++position)
    EXPECT_EQ(Telvar::BalloonAnchor(rect, position), expected[position]) << position;

  QLabel window;
  window.resize(100, 40);
  Telvar::ToolTipControl tips;
  EXPECT_FALSE(Telvar::AddToolTip(tips, nullptr, 1, L"x", 0));
  ASSERT_TRUE(Telvar::AddToolTip(tips, &window, 7, L"<b>plain</b>", 0));
  EXPECT_TRUE(window.toolTip().contains("&lt;b&gt;plain")) << "tool texts are shown as written";
  EXPECT_FALSE(Telvar::ShowBalloonAt(tips, &window, 8, 4, 1, L"Title")) << "unknown tool";
  EXPECT_FALSE(Telvar::ShowBalloonAt(tips, &window, 7, 9, 1, L"Title")) << "no such position";
  ASSERT_TRUE(Telvar::ShowBalloonAt(tips, &window, 7, 8, 1, L"Title"));
  EXPECT_EQ(tips.BalloonTitle(), L"Title");
  // Position 8 is the bottom right corner, so a window of 100 by 40 gives the local point (100,
  // 40), turned into screen coordinates.
  EXPECT_EQ(tips.BalloonPoint(), window.mapToGlobal(QPoint(100, 40)));
}

}  // namespace

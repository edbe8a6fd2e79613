/*
 * Tests an event log window and a label that rates a file's size, both with fake message boxes and
 * file choosers in place of real ones. Log lines come either straight from a test or from other
 * threads, and reach the text document as one block each with a time stamp and a colour for the
 * level. Saving, clearing and closing are called as the menu would, and the tests then look at the
 * document, the written file and the recorded prompts. Results from other threads need the event
 * loop to run before they can be seen.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTextBlock>
#include <cmath>
#include <thread>

#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/ui/EventLogWnd.h"
#include "common/ui/FileSizeLabel.h"
#include "platform/core/Files.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"

namespace {

using Telvar::EventLogWnd;

// Day, month and year as numbers in the locale's order: year last, or first (ISO order).
const QString kDate = QStringLiteral("(?:\\d\\d[./-]\\d\\d[./-]\\d{4}|\\d{4}[./-]\\d\\d[./-]\\d\\d)");

class EventLog : public ::testing::Test {
 protected:
  // The window is made here and not as a plain member, because members are constructed before
  // SetUp and a widget needs the application to exist.
  void SetUp() override {
    UiTest::EnsureApp();
    window_ = std::make_unique<EventLogWnd>(
        L"Telvar Desktop", QIcon(), L"Software\\Telvar\\TelvarDesktop\\", HKEY_CURRENT_USER,
        QCoreApplication::applicationFilePath().toStdWString());
    ASSERT_TRUE(window_->Create());
  }
  QTextDocument* Document() const { return window_->logBox()->document(); }
  // Each log line is one text block, so the block number is the line number, counted from 0.
  QString Line(int i) const { return Document()->findBlockByNumber(i).text(); }
  // Reads the first fragment of the block, so the line must not be empty.
  QColor Colour(int i) const {
    return Document()->findBlockByNumber(i).begin().fragment().charFormat().foreground().color();
  }
  // Looks the text up by its id, so the tests hold whatever wording the language pack uses.
  static std::wstring Text(const wchar_t* id) { return GlobalLangManager().GetString(id); }

  // Members are destroyed in reverse order, so the window goes first, while the fake dialogs and
  // the isolated user it works with still exist.
  TestSupport::IsolatedUser user_;
  TestSupport::FakeUi ui_;
  std::unique_ptr<EventLogWnd> window_;
};

TEST_F(EventLog, LinesAreTimeStampedAndColouredByLevel) {
  EXPECT_FALSE(window_->isVisible()) << "created hidden";
  // Errors red, warnings orange, everything else blue, each readable on the log's background.
  const std::pair<int, int> cases[] = {{1, 358}, {2, 24}, {3, 229}, {0, 229}, {7, 229}};
  for (const auto& [level, hue] : cases) window_->Log(level, L"level %d", level);
  const QRegularExpression stamp(QStringLiteral("^") + kDate + QStringLiteral(" \\d\\d:\\d\\d:\\d\\d\\t"));
  const QColor base = window_->logBox()->palette().color(QPalette::Base);
  for (int i = 0; i < 5; ++i) {
    // Only the hue is compared, because the lightness may be shifted to reach the contrast with
    // the background.
    EXPECT_EQ(Colour(i).hslHue(), cases[i].second) << "level " << cases[i].first;
    EXPECT_GE(EventLogWnd::ContrastRatio(Colour(i), base), EventLogWnd::kLevelContrast)
        << "level " << cases[i].first;
    EXPECT_TRUE(stamp.match(Line(i)).hasMatch()) << Line(i).toStdString();
    EXPECT_TRUE(Line(i).endsWith(QStringLiteral("level %1").arg(cases[i].first)));
  }
  // On a dark background the same levels turn lighter, and lines shown follow a new palette.
  const QColor darkBase(0x1e, 0x1e, 0x1e);
  for (const auto& [level, hue] : cases) {
    const QColor colour = EventLogWnd::LevelColour(level, darkBase);
    EXPECT_EQ(colour.hslHue(), hue);
    EXPECT_GE(EventLogWnd::ContrastRatio(colour, darkBase), EventLogWnd::kLevelContrast)
        << "level " << level;
  }
  QPalette dark = window_->logBox()->palette();
  dark.setColor(QPalette::Base, darkBase);
  window_->logBox()->setPalette(dark);
  window_->setPalette(dark);
  EXPECT_EQ(Colour(0), EventLogWnd::LevelColour(1, darkBase)) << "recoloured for the new palette";
  const std::wstring longMessage(5000, L'x');
  window_->AppendLine(3, longMessage);
  // Five lines from the table plus this one. An empty document already has one block, so the first
  // line must use it rather than leave a blank above.
  EXPECT_EQ(Document()->blockCount(), 6);
  EXPECT_TRUE(Line(5).endsWith(QString::fromStdWString(longMessage))) << "appended whole";
  EXPECT_EQ(Line(5).count(QLatin1Char('\t')), 1) << "one time prefix";

  window_->show();
  window_->OnClose();
  EXPECT_FALSE(window_->isVisible());
  window_->show();
  EXPECT_EQ(Document()->blockCount(), 6) << "closing only hides; the log stays";
}

TEST_F(EventLog, LogFromAnyThreadReachesTheWindowOnTheUiThreadInOrder) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) Log(2, L"thread %d line %d", t, i);
    });
  // The joins come before any event is processed. A Log call that waited for the UI thread would
  // deadlock here.
  for (auto& t : threads) t.join();
  QElapsedTimer clock;
  clock.start();
  // Runs the event loop until the queued lines have arrived, but for no more than five seconds, so
  // that lost lines fail the test instead of hanging it.
  while (Document()->blockCount() < 100 && clock.elapsed() < 5000)
    QCoreApplication::processEvents();
  ASSERT_EQ(Document()->blockCount(), 100);
  // The next line number expected from each thread. Threads may interleave freely, but within one
  // thread the numbers must run from 0 to 24 without a gap.
  std::vector<int> next(4, 0);
  const QRegularExpression pattern(QStringLiteral("thread (\\d) line (\\d+)$"));
  for (int i = 0; i < 100; ++i) {
    const auto match = pattern.match(Line(i));
    ASSERT_TRUE(match.hasMatch());
    const int t = match.captured(1).toInt();
    EXPECT_EQ(match.captured(2).toInt(), next[t]++) << "each thread's lines keep their order";
  }
  // This line is still queued when the window is destroyed. The event processing at the end shows
  // that the leftover delivery does no harm.
  Log(1, L"queued while the window goes");
  window_.reset();
  Log(1, L"no window any more");  // dropped, no crash
  QCoreApplication::processEvents();
}

TEST_F(EventLog, SavingWritesTheHeaderAndTheLogOrExplainsWhyNot) {
  const std::wstring file = user_.root().File(L"events.txt");
  window_->OnLogSaveLog();
  ASSERT_EQ(ui_.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui_.messageBox.shown[0].text, Text(L"IDS_SAVELOGNOITEMSMESSAGE"));
  EXPECT_TRUE(ui_.fileChooser.asked.empty()) << "an empty log is not saved";

  window_->AppendLine(1, L"Grüße ☃");
  window_->AppendLine(3, L"second");
  ui_.fileChooser.choices = {L""};  // cancelled
  window_->OnLogSaveLog();
  ASSERT_EQ(ui_.fileChooser.asked.size(), 1u);
  EXPECT_EQ(ui_.fileChooser.asked[0].defaultExtension, L"txt");
  EXPECT_EQ(ui_.fileChooser.asked[0].title, Text(L"IDS_SAVELOGTITLE"));
  EXPECT_FALSE(Platform::FileExists(file));

  ui_.fileChooser.choices = {file};
  window_->OnLogSaveLog();
  // A missing file becomes an empty string, which fails the layout match below instead of ending
  // the test on an empty optional.
  const std::string bytes = Platform::ReadWholeFile(file).value_or("");
  // The date pattern replaces %1 in all three places. The layout is a title, the creation time, a
  // blank line and then the log lines, each ended by CR LF.
  const QRegularExpression layout(QStringLiteral(
      "^Telvar Telvar Desktop v\\d+\\.\\d+\\.\\d+\\.\\d+ Event Log\\r\\n"
      "Created: %1 \\d\\d:\\d\\d:\\d\\d\\r\\n\\r\\n"
      "%1 \\d\\d:\\d\\d:\\d\\d\\tGrüße ☃\\r\\n"
      "%1 \\d\\d:\\d\\d:\\d\\d\\tsecond\\r\\n$").arg(kDate));
  // Decoding as UTF-8 and finding the umlauts and the snowman intact shows which encoding the file
  // was written in.
  EXPECT_TRUE(layout.match(QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))).hasMatch())
      << bytes;

  // The folder does not exist, so the write fails after a valid choice. That leads to the second
  // message box of this test; the first reported the empty log.
  ui_.fileChooser.choices = {user_.root().File(L"missing/folder/events.txt")};
  window_->OnLogSaveLog();
  ASSERT_EQ(ui_.messageBox.shown.size(), 2u);
  EXPECT_EQ(ui_.messageBox.shown[1].text, Text(L"IDS_SAVELOGERRORMSG"));
  EXPECT_EQ(ui_.messageBox.shown[1].style & Platform::MB_ICONMASK, Platform::MB_ICONERROR);
}

TEST_F(EventLog, ClearingAsksFirstAndAnEmptyLogOnlyInforms) {
  window_->OnClear();
  ASSERT_EQ(ui_.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui_.messageBox.shown[0].text, Text(L"IDS_EVENTLOGNOITEMSMSG"));
  window_->AppendLine(3, L"keep me");
  // The answers are used up in order: the first clear is declined, the second confirmed.
  ui_.messageBox.answers = {Platform::IDNO, Platform::IDYES};
  window_->OnClear();
  EXPECT_EQ(ui_.messageBox.shown[1].text, Text(L"IDS_EVENTLOGCLEARMSG"));
  EXPECT_EQ(ui_.messageBox.shown[1].style & Platform::MB_TYPEMASK, Platform::MB_YESNO);
  EXPECT_FALSE(Document()->isEmpty()) << "No keeps the log";
  window_->OnClear();
  EXPECT_TRUE(Document()->isEmpty());
}

TEST(FileSizeLabel, LevelsTextsAndColours) {
  UiTest::EnsureApp();
  TestSupport::TempDir dir;
  // In the order of the label's levels, because the checks below use a level as the index. The
  // last one belongs to the level without a file.
  const QColor colours[] = {Qt::darkGreen, Qt::darkYellow, Qt::darkRed, Qt::red, Qt::gray};
  Telvar::FileSizeLabel label(colours[0], colours[1], colours[2], colours[3], colours[4], 50, 70, 99);
  label.SetOkText(L"ok");
  label.SetSemiLargeText(L"semi");
  label.SetLargeText(L"large");
  label.SetTooLargeText(L"too large");
  label.SetNoFileText(L"no file");
  // With a maximum of 100 the sizes compare directly with the thresholds 50, 70 and 99. A
  // threshold still belongs to the lower level: 50 is ok and 51 is semi-large.
  label.SetMaxSize(100);
  struct Case {
    int size;
    Telvar::FileSizeLabel::Level level;
    const wchar_t* text;
  } cases[] = {
      {50, Telvar::FileSizeLabel::kOk, L"ok"},
      {51, Telvar::FileSizeLabel::kSemiLarge, L"semi"},
      {70, Telvar::FileSizeLabel::kSemiLarge, L"semi"},
      {71, Telvar::FileSizeLabel::kLarge, L"large"},
      {99, Telvar::FileSizeLabel::kLarge, L"large"},
      {100, Telvar::FileSizeLabel::kLarge, L"large"},  // above the third threshold, not over
      {101, Telvar::FileSizeLabel::kTooLarge, L"too large"},
  };
  for (const Case& c : cases) {
    const std::wstring path = dir.File(L"f" + std::to_wstring(c.size));
    // The label looks at the file itself, so each case writes one of exactly that many bytes.
    ASSERT_TRUE(Platform::WriteFileAtomically(path, std::string(size_t(c.size), 'a')));
    label.SetFile(path);
    EXPECT_EQ(label.CurrentLevel(), c.level) << c.size;
    EXPECT_EQ(label.CurrentColour(), colours[c.level]) << c.size;
    FileSizeInfo info;
    // The expected size text comes from the shared formatting helper, so the test does not fix how
    // a size is spelled, only that the level's text follows in brackets.
    FillFileSizeInfo(uint64_t(c.size), info);
    EXPECT_EQ(label.text().toStdWString(), info.text + L" (" + c.text + L")");
    EXPECT_EQ(label.IsOverLimit(), c.size > 100);
  }
  label.SetFile(dir.File(L"missing"));
  EXPECT_EQ(label.CurrentLevel(), Telvar::FileSizeLabel::kNoFile);
  EXPECT_EQ(label.text(), QStringLiteral("no file")) << "a missing file shows the text alone";
  label.SetFile(dir.File(L"f50"));
  // The file is still there, so the missing maximum alone takes the level away.
  label.SetMaxSize(0);
  EXPECT_EQ(label.CurrentLevel(), Telvar::FileSizeLabel::kNoFile) << "no maximum: no level";
  EXPECT_EQ(label.CurrentColour(), colours[4]) << "the colour follows a later maximum";
  QWidget parent;
  EXPECT_TRUE(label.Create(&parent, QRect(0, 0, 80, 16), 1234));
  EXPECT_EQ(label.text(), QString());
  EXPECT_EQ(Platform::FindDialogItem(&parent, 1234), &label);
  // The parent was declared after the label and is destroyed first. It would delete its children,
  // and the label lives on the stack, so it has to be detached before that.
  label.setParent(nullptr);
}

}  // namespace

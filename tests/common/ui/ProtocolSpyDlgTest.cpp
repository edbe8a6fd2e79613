/*
 * Feeds recorded transactions to the protocol spy window and checks its rows, its detail panes,
 * its HTML log file and its stored options. Entries go in either directly through OnEntry or from
 * other threads through PostEntry, which needs the event loop to run before rows appear. The
 * window takes its options from the registry when it is created, so SetOptions has to come before
 * Make. It writes them back when it is destroyed, which matters wherever a test makes more than
 * one window. The log file lies below the isolated user's folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <thread>

#include "common/RegistryKey.h"
#include "common/StringUtil.h"
#include "common/ui/ProtocolSpyDlg.h"
#include "shared/LangManager.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"

namespace {

using Telvar::ProtocolSpyDlg;
using Telvar::ProtocolSpyEntry;

// Account and URL are fixed because the row test compares the cells with exactly these texts. The
// defaults give a successful entry with nothing sent and nothing received.
std::unique_ptr<ProtocolSpyEntry> Entry(int type, std::wstring request = L"",
                                        std::wstring response = L"", bool success = true) {
  auto entry = std::make_unique<ProtocolSpyEntry>();
  entry->SetAccount(L"Support");
  entry->SetURL(L"https://help.example/winapp/index.php?/LiveChat/Events");
  entry->SetType(type);
  entry->SetRequest(request);
  entry->SetResponse(response);
  entry->SetSucceeded(success);
  return entry;
}

// A window that already exists does not pick these values up; call this before Make. The ASSERT
// leaves only this helper, not the calling test.
void SetOptions(uint32_t logToFile, const std::wstring& path, uint32_t updates, uint32_t chat) {
  RegistryKey key;
  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, ProtocolSpyDlg::kRegistryKey));
  key.SetDWORD(L"LogToFile", logToFile);
  key.SetString(L"FilePath", path);
  key.SetDWORD(L"LogUpdates", updates);
  key.SetDWORD(L"LogChatUpdates", chat);
}

// "<missing>" keeps a file that is not there apart from one that is empty, a difference several
// tests rely on when they compare with "".
std::string FileText(const std::wstring& path) {
  return Platform::ReadWholeFile(path).value_or("<missing>");
}

class SpyWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    log_ = user_.root().File(L"spy.html");
  }
  // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  std::unique_ptr<ProtocolSpyDlg> Make() {
    auto spy = std::make_unique<ProtocolSpyDlg>();
    EXPECT_TRUE(spy->Create());
    return spy;
  }
  TestSupport::IsolatedUser user_;
  std::wstring log_;
};

TEST_F(SpyWindow, KeepsTheLastFiftyRowsNewestLast) {
  auto spy = Make();
  // A null entry is refused with -1 and adds no row, whereas an accepted one gives 0.
  EXPECT_EQ(spy->OnEntry(nullptr), -1);
  for (int i = 1; i <= 51; ++i)
    ASSERT_EQ(spy->OnEntry(Entry(ProtocolSpyEntry::kLogin, L"req" + std::to_wstring(i))), 0);
  ASSERT_EQ(spy->rowCount(), 50) << "the 51st entry pushes the oldest out";
  // With 51 entries and 50 rows, req1 has gone: row 0 holds req2 and row 49 holds req51.
  EXPECT_EQ(spy->entryAt(0)->GetRequest(), L"req2");
  EXPECT_EQ(spy->entryAt(49)->GetRequest(), L"req51");
  const SYSTEMTIME& t = spy->entryAt(49)->GetTime();
  // The expected text is built from the entry's own time, so the clock does not matter. The hour
  // has no leading zero: 9:05:07, not 09:05:07.
  EXPECT_EQ(spy->cellText(49, 0), QString::asprintf("%d:%02d:%02d", t.wHour, t.wMinute, t.wSecond));
  EXPECT_EQ(spy->cellText(49, 1), QStringLiteral("Support"));
  EXPECT_EQ(spy->cellText(49, 2), QStringLiteral("https://help.example/winapp/index.php?/LiveChat/Events"));

  // Types 0 and 13 have no name of their own and show as "Invalid". Only type 5 is passed as
  // successful, so the loop covers both result texts.
  const std::pair<int, const char*> types[] = {{0, "Invalid"}, {13, "Invalid"}, {5, "Chat Update"}};
  for (const auto& [type, name] : types) {
    spy->OnEntry(Entry(type, L"", L"", type == 5));
    EXPECT_EQ(spy->cellText(spy->rowCount() - 1, 3), QString::fromLatin1(name)) << type;
    EXPECT_EQ(spy->cellText(spy->rowCount() - 1, 4), type == 5 ? "Success" : "Failure");
  }
  spy->RemoveAllEntries();
  EXPECT_EQ(spy->rowCount(), 0);
  // Asking for a row that does not exist gives null instead of reading past the end.
  EXPECT_EQ(spy->entryAt(0), nullptr);
}

TEST_F(SpyWindow, TheNewestRowIsInSightWhenTheWindowOpensAndAsRowsCome) {
  auto spy = Make();
  auto* list = spy->findChild<QTableWidget*>();
  ASSERT_NE(list, nullptr);
  for (int i = 1; i <= 50; ++i) spy->OnEntry(Entry(ProtocolSpyEntry::kLogin));
  spy->resize(500, 300);
  spy->show();
  // Lets the pending layout and scrolling happen; before that the scroll bar's range would not be
  // up to date.
  QCoreApplication::processEvents();
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the rows must not all fit for this to show anything";
  EXPECT_EQ(bar->value(), bar->maximum()) << "filled while hidden";
  // Scrolls away from the end first, so that only the new row can bring the view back. The list is
  // already full, so the oldest row leaves in the same step.
  bar->setValue(0);
  spy->OnEntry(Entry(ProtocolSpyEntry::kLogin));
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum()) << "a row coming while it shows";
}

TEST_F(SpyWindow, SelectingARowShowsWhatWasSentAndReceived) {
  auto spy = Make();
  auto* sent = spy->ItemAs<QPlainTextEdit>(ProtocolSpyDlg::kSent);
  auto* received = spy->ItemAs<QPlainTextEdit>(ProtocolSpyDlg::kReceived);
  // Before a row is selected the pane shows a hint, which is a different text from the one for a
  // selected row without data.
  EXPECT_EQ(sent->toPlainText(), QStringLiteral("Select a transaction."));
  spy->OnEntry(Entry(2, L"sessionid=1", L"<a>\r\n<b/>\r\n</a>"));
  spy->OnEntry(Entry(2, L"", L""));
  auto* list = spy->ItemAs<QTableWidget>(ProtocolSpyDlg::kList);
  list->selectRow(0);
  EXPECT_EQ(sent->toPlainText(), QStringLiteral("sessionid=1"));
  // The \r\n pairs of the answer must become single line breaks; kept as they are, the \r could
  // show up as extra lines.
  EXPECT_EQ(received->toPlainText(), QStringLiteral("<a>\n<b/>\n</a>")) << "one line per line";
  list->selectRow(1);
  EXPECT_EQ(sent->toPlainText(), QStringLiteral("No data available."));
  EXPECT_EQ(received->toPlainText(), QStringLiteral("No data available."));
}

// Fifty rows of multi-megabyte update answers would hold hundreds of megabytes: a row keeps the
// start of each text, the log file the whole.
TEST_F(SpyWindow, ARowKeepsTheStartOfALargeAnswerAndTheLogFileTheWhole) {
  SetOptions(1, log_, 1, 0);
  auto spy = Make();
  auto entry = Entry(ProtocolSpyEntry::kUpdate, L"sessionid=1");
  // The closing tag sits more than 4096 characters behind the limit, so a shortened copy cannot
  // contain it.
  const std::string answer = "<visitors>" + std::string(ProtocolSpyDlg::kKeptTextLimit + 4096, 'v') + "</visitors>";
  entry->SetUtf8Response(answer);
  spy->OnEntry(std::move(entry));
  const std::wstring kept = spy->entryAt(0)->GetResponse();
  // The 64 characters of slack leave room for the note saying that more was not kept, which is
  // added behind the shortened text.
  EXPECT_LE(kept.size(), ProtocolSpyDlg::kKeptTextLimit + 64);
  EXPECT_EQ(kept.rfind(L"<visitors>vvv", 0), 0u) << "the start is kept";
  EXPECT_NE(kept.find(L"more not kept]"), std::wstring::npos);
  EXPECT_EQ(spy->entryAt(0)->GetRequest(), L"sessionid=1");
  // Looks for a full limit's worth of "v" directly followed by the escaped closing tag, which only
  // the uncut answer contains.
  const std::string whole = std::string(ProtocolSpyDlg::kKeptTextLimit, 'v') + "&lt;/visitors&gt;";
  EXPECT_NE(FileText(log_).find(whole), std::string::npos) << "the log file has the whole answer";
}

// Request threads copy only what a row keeps of an answer, unless the log file takes it whole.
TEST_F(SpyWindow, RequestThreadsAreToldHowMuchOfAnAnswerIsKept) {
  EXPECT_EQ(Telvar::ProtocolSpyKeptBytes(), 0u) << "no spy: nothing is kept";
  SetOptions(0, log_, 1, 0);
  auto spy = Make();
  EXPECT_EQ(Telvar::ProtocolSpyKeptBytes(), ProtocolSpyDlg::kKeptTextLimit);
  spy->SetLogToFile(true);
  // SIZE_MAX means no cut at all, since the file needs the whole text. Switching the option
  // changes the value at once, in both directions, without a new window.
  EXPECT_EQ(Telvar::ProtocolSpyKeptBytes(), SIZE_MAX);
  spy->SetLogToFile(false);
  EXPECT_EQ(Telvar::ProtocolSpyKeptBytes(), ProtocolSpyDlg::kKeptTextLimit);
}

TEST_F(SpyWindow, PausedEntriesAreNeitherShownNorWritten) {
  SetOptions(1, log_, 1, 1);
  auto spy = Make();
  spy->TogglePause();
  EXPECT_EQ(spy->windowTitle(), Platform::ToQString(LangString(L"IDS_PROTOCOLSPY_TITLE_PAUSED")));
  EXPECT_EQ(spy->ItemAs<QPushButton>(ProtocolSpyDlg::kPause)->text(), QStringLiteral("&Resume"));
  // A paused window reports 0 just as for an accepted entry, so the caller cannot tell that it was
  // dropped.
  EXPECT_EQ(spy->OnEntry(Entry(2, L"x")), 0);
  EXPECT_EQ(spy->rowCount(), 0);
  // The file is empty rather than "<missing>": starting with logging on has already created it.
  EXPECT_EQ(FileText(log_), "") << "nothing written while paused";
  spy->TogglePause();
  EXPECT_EQ(spy->windowTitle(), Platform::ToQString(LangString(L"IDS_PROTOCOLSPY_TITLE")));
  spy->OnEntry(Entry(2, L"x"));
  // One row and not two: the entry that came during the pause is not added later.
  EXPECT_EQ(spy->rowCount(), 1);
}

// The updates option lets type 2 through and the chat option type 5, and neither stands in for the
// other. The remaining types in the table stay out even with both options on.
TEST_F(SpyWindow, OnlyTheChosenPollsAreWrittenToTheLogFile) {
  struct Case {
    int type;
    uint32_t updates, chat;
    bool written;
  } cases[] = {
      {2, 1, 0, true},  {2, 0, 1, false}, {5, 0, 1, true}, {5, 1, 0, false},
      {1, 1, 1, false}, {3, 1, 1, false}, {4, 1, 1, false}, {6, 1, 1, false},
      {10, 1, 1, false}, {12, 1, 1, false}, {0, 1, 1, false},
  };
  for (const Case& c : cases) {
    Platform::RemoveFile(log_);
    // The window of the previous round was destroyed at the end of its loop body and wrote its
    // options back then, so these values are set afterwards, for the window made next.
    SetOptions(1, log_, c.updates, c.chat);
    auto spy = Make();
    spy->OnEntry(Entry(c.type, L"req", L"ans"));
    const std::string text = FileText(log_);
    EXPECT_EQ(text.find("<h2>Sent:</h2>req<h2>Recieved:</h2>ans") != std::string::npos, c.written)
        << "type " << c.type << " updates " << c.updates << " chat " << c.chat;
  }
}

TEST_F(SpyWindow, LogFileLayoutEscapingAndOwnerOnlyMode) {
  // The old file is planted with mode 0644, so the check for 0600 below also covers a log that
  // existed before the window did.
  ASSERT_TRUE(Platform::WriteFileAtomically(log_, "old run", 0644));
  SetOptions(1, log_, 1, 1);
  auto spy = Make();
  EXPECT_EQ(FileText(log_), "") << "starting with logging on empties the old log";
  // The request holds every character that gets replaced: & < > a tab and a line feed. In the
  // answer, the middle dot fits into one byte, 0xB7, while the snowman does not and becomes "?".
  spy->OnEntry(Entry(5, L"a=1&b=<2>\tc\nd", L"&lt; is \"<\" · ☃", false));
  spy->OnEntry(Entry(2, L"second", L"", true));
  const std::string text = FileText(log_);
  const std::string style = "<style> html { font-family: Tahoma, Verdana; font-size: 12; } </style>";
  ASSERT_EQ(text.rfind(style, 0), 0u) << "the style element once, at the start";
  // The search starts behind the first match, so it finds nothing only if the second entry did not
  // write the style element again.
  EXPECT_EQ(text.find(style, 1), std::string::npos);
  EXPECT_NE(text.find("<h1>Chat Update ["), std::string::npos);
  EXPECT_NE(text.find("] (Failure)</h1><h2>Sent:</h2>a=1&amp;b=&lt;2&gt;&nbsp;&nbsp;&nbsp;&nbsp;c<br>d"
                      "<h2>Recieved:</h2>&amp;lt; is \"&lt;\" \xB7 ?"),
            std::string::npos)
      << "ampersands first, so answers show as written; ANSI text, '?' for what it cannot hold";
  EXPECT_NE(text.find("<h1>Update ["), std::string::npos);
  EXPECT_NE(text.find("] (Success)</h1><h2>Sent:</h2>second<h2>Recieved:</h2>"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(Platform::NativePath(log_).c_str(), &info), 0);
  // The mask strips the file type bits and leaves the permissions: read and write for the owner
  // and nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the log carries session ids";

  spy->Clear();
  EXPECT_EQ(FileText(log_), "");
  EXPECT_EQ(spy->rowCount(), 0);
}

TEST_F(SpyWindow, ALogAtItsLimitMovesToDotOneAndANewOneStarts) {
  SetOptions(1, log_, 1, 1);
  auto spy = Make();
  const std::wstring old = log_ + L".1";
  // An older copy already in place shows that moving the log replaces it rather than failing or
  // making a further copy.
  ASSERT_TRUE(Platform::WriteFileAtomically(old, "the copy before", 0644));
  // This one answer is as long as the limit, so the log is full after a single entry. The entry is
  // still written whole, and the second one goes to a new file.
  spy->OnEntry(Entry(2, L"first", std::wstring(size_t(ProtocolSpyDlg::kLogFileLimit), L'x'), true));
  spy->OnEntry(Entry(2, L"second", L"", true));
  const std::string copy = FileText(old);
  EXPECT_NE(copy.find("<h2>Sent:</h2>first"), std::string::npos) << "the full log is the old copy";
  EXPECT_EQ(copy.find("the copy before"), std::string::npos) << "one old copy only";
  EXPECT_EQ(copy.find("second"), std::string::npos);
  const std::string fresh = FileText(log_);
  EXPECT_EQ(fresh.rfind("<style>", 0), 0u) << "the new log starts as a log does";
  EXPECT_NE(fresh.find("<h2>Sent:</h2>second"), std::string::npos);
  EXPECT_EQ(fresh.find("first"), std::string::npos);
  // The copy was planted with 0644, so 0600 on it shows that it took over the log's mode along
  // with its content.
  for (const std::wstring& file : {log_, old}) {
    struct stat info {};
    ASSERT_EQ(::stat(Platform::NativePath(file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "both carry session ids";
  }
  spy->OnEntry(Entry(2, L"third", L"", true));
  EXPECT_NE(FileText(log_).find("second"), std::string::npos) << "below the limit it only grows";
}

TEST_F(SpyWindow, EscapeHtml) {
  // In the first case "&lt;" has to become "&amp;lt;", so that a browser shows the entity as it
  // was sent. Quotes stay as they are, and empty input gives empty output.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"&lt;", L"&amp;lt;"}, {L"<a href='x'>", L"&lt;a href='x'&gt;"},
      {L"1\n2", L"1<br>2"},   {L"\t", L"&nbsp;&nbsp;&nbsp;&nbsp;"}, {L"", L""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(ProtocolSpyDlg::EscapeHtml(in), out);
}

TEST_F(SpyWindow, NoPathOrAnUnwritablePathWritesNothingAndSaysNothing) {
  // Stands in for the real message box before any window exists, so that a complaint from either
  // window would be recorded in `shown`.
  TestSupport::FakeUi ui;
  SetOptions(1, L"", 1, 1);
  auto spy = Make();
  EXPECT_FALSE(spy->AppendToLogFile(*Entry(2)));
  // The folders of this path do not exist and the window does not create them, so appending has to
  // fail.
  SetOptions(1, user_.root().File(L"no/such/folder/spy.html"), 1, 1);
  auto other = Make();
  EXPECT_FALSE(other->AppendToLogFile(*Entry(2)));
  EXPECT_TRUE(ui.messageBox.shown.empty());
}

TEST_F(SpyWindow, OptionsComeFromTheRegistryAndGoBackWhenTheWindowGoes) {
  TestSupport::FakeUi ui;
  {
    auto spy = Make();  // nothing stored: the defaults
    EXPECT_FALSE(spy->logToFile());
    EXPECT_EQ(spy->logUpdates(), 0u);
    EXPECT_EQ(spy->logChatUpdates(), 1u);
    EXPECT_FALSE(spy->Item(ProtocolSpyDlg::kFilePath)->isEnabled());
    spy->SetLogToFile(true);
    EXPECT_TRUE(spy->Item(ProtocolSpyDlg::kChooseFile)->isEnabled());
    // The answer must be queued before ChooseLogFile asks for it.
    ui.fileChooser.choices.push_back(log_);
    spy->ChooseLogFile();
    ASSERT_EQ(ui.fileChooser.asked.size(), 1u);
    EXPECT_TRUE(ui.fileChooser.asked[0].forSaving);
    EXPECT_EQ(ui.fileChooser.asked[0].filter, L"HTML Files|*.html||");
    EXPECT_EQ(ui.fileChooser.asked[0].defaultExtension, L"html");
    EXPECT_EQ(spy->filePath(), log_);
    // Both boxes are set against the defaults of 0 and 1, so a dialog whose values were not taken
    // over would show up in the checks.
    UiTest::OnNextModal([](QWidget* modal) {
      auto* options = static_cast<Telvar::Dialog*>(modal);
      options->ItemAs<QCheckBox>(Telvar::ProtocolSpyOptionsDlg::kUpdate)->setChecked(true);
      options->ItemAs<QCheckBox>(Telvar::ProtocolSpyOptionsDlg::kChatUpdate)->setChecked(false);
      options->ItemAs<QPushButton>(Telvar::ProtocolSpyOptionsDlg::kOk)->click();
    });
    spy->ShowOptions();
    EXPECT_EQ(spy->logUpdates(), 1u);
    EXPECT_EQ(spy->logChatUpdates(), 0u);
    // Unticks Update and then rejects, so logUpdates would fall to 0 if the dialog wrote its
    // values without OK.
    UiTest::OnNextModal([](QWidget* modal) {
      static_cast<Telvar::Dialog*>(modal)->ItemAs<QCheckBox>(Telvar::ProtocolSpyOptionsDlg::kUpdate)->setChecked(false);
      static_cast<QDialog*>(modal)->reject();
    });
    spy->ShowOptions();
    EXPECT_EQ(spy->logUpdates(), 1u) << "closing without OK changes nothing";
  }
  RegistryKey key;
  // The block above has ended and the window with it, so the key now holds what its destruction
  // wrote.
  ASSERT_TRUE(key.OpenExisting(HKEY_CURRENT_USER, ProtocolSpyDlg::kRegistryKey));
  // Starts at 9, a value that none of the options has, so one that was not read cannot pass for 0
  // or 1.
  uint32_t value = 9;
  std::wstring path;
  EXPECT_TRUE(key.GetDWORD(L"LogToFile", value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(key.GetString(L"FilePath", path));
  EXPECT_EQ(path, log_);
  EXPECT_TRUE(key.GetDWORD(L"LogUpdates", value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(key.GetDWORD(L"LogChatUpdates", value));
  EXPECT_EQ(value, 0u);
  // A second window closes the circle by reading back what the first one left.
  auto again = Make();
  EXPECT_TRUE(again->logToFile());
  EXPECT_EQ(again->filePath(), log_);
}

TEST_F(SpyWindow, RecordsFromRequestThreadsArriveOnTheUiThreadAndStopWithTheWindow) {
  auto spy = Make();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        auto entry = std::make_shared<ProtocolSpyEntry>();
        // The number carries both thread and position: 203 is record 3 of thread 2. Forty records
        // stay below the limit of 50 rows, so none is pushed out.
        entry->SetRequest(std::to_wstring(t * 100 + i));
        ProtocolSpyDlg::PostEntry(entry);
      }
    });
  // All the records are posted by now, but rows appear only as this thread processes events. The
  // loop below does that and gives up after five seconds instead of hanging.
  for (auto& t : threads) t.join();
  QElapsedTimer clock;
  clock.start();
  while (spy->rowCount() < 40 && clock.elapsed() < 5000) QCoreApplication::processEvents();
  ASSERT_EQ(spy->rowCount(), 40);
  // One slot per thread, starting at -1 so that record 0 counts as greater. Threads may mix
  // freely; only the order within each one is checked.
  std::vector<int> last(4, -1);
  for (int row = 0; row < 40; ++row) {
    const int n = std::stoi(spy->entryAt(row)->GetRequest());
    EXPECT_GT(n % 100, last[n / 100]) << "each thread's records keep their order";
    last[n / 100] = n % 100;
  }
  ProtocolSpyDlg::PostEntry(std::make_shared<ProtocolSpyEntry>());  // queued, then the window goes
  // Destroys the window while a record is still queued for it. The processEvents call at the end
  // gives anything left over the chance to run, and it must not reach the destroyed window.
  spy.reset();
  ProtocolSpyDlg::PostEntry(std::make_shared<ProtocolSpyEntry>());  // no window: dropped
  QCoreApplication::processEvents();
}

}  // namespace

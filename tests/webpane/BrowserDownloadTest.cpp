// Downloads of browsers in this process (pages drawn off screen) from pages served on
// 127.0.0.1: the question with its event 11 first, Open and Save with the bytes at the exact
// path, names the server suggests, a window opened only for a download, cancelling mid-way,
// a target that cannot be written, and programs that are not opened without asking.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <fstream>
#include <optional>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/webpane/InProcessBrowser.h"
#include "tests/webpane/StandInConsole.h"
#include "webpane/BrowserClient.h"
#include "webpane/BrowserDownloadDlg.h"
#include "webpane/BrowserDownloadFiles.h"
#include "webpane/BrowserDownloadProgressDlg.h"
#include "webpane/BrowserWindowManager.h"

using IPC::EventId;
using WebpaneTest::OnNextPopup;

namespace {

// Registered during static initialisation because googletest wants its environments before the
// tests run. It takes ownership of the object and tears it down after the last test.
const auto* const kShutdown = ::testing::AddGlobalTestEnvironment(new UiTest::WebEngineShutdown);

// Creates the one QApplication that all tests of the process share. argc and argv are static
// because Qt keeps referring to them for as long as the application lives.
void EnsureApp() {
  static int argc = 1;
  static char arg0[] = "webpane_download_tests";
  static char* argv[] = {arg0, nullptr};
  if (QApplication::instance()) return;
  // Qt reads this attribute while the application is constructed, so it must be set first; web
  // views need the shared OpenGL contexts.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  new QApplication(argc, argv);
  Platform::InstallQtUiServices();
  LangLoadPack(Platform::ProgramFolder() + L"/lang/browser-default.xml");
}

// Answers the save dialog from a list: a path, or nothing (the user cancelled).
class ScriptedChooser : public Platform::IFileChooserUi {
 public:
  bool ChooseFile(Platform::WindowId, bool forSaving, const std::wstring&, const std::wstring&,
                  const std::wstring&, std::wstring& path) override {
    // path goes in as the proposed file and comes out as the chosen one, so the proposal is
    // recorded before it is overwritten.
    proposed.push_back(path);
    saving = forSaving;
    // An empty list counts as cancelled as well, and is tested first because front() needs an
    // element. A scripted cancel is used up like any other answer.
    if (answers.empty() || !answers.front()) {
      if (!answers.empty()) answers.erase(answers.begin());
      return false;
    }
    path = *answers.front();
    answers.erase(answers.begin());
    return true;
  }
  std::vector<std::optional<std::wstring>> answers;
  std::vector<std::wstring> proposed;
  bool saving = false;
};

// Reads the text of a label or a button; an id that is neither, or is not found, gives an empty
// string.
QString ItemText(QWidget* dialog, int id) {
  QWidget* item = Platform::FindDialogItem(dialog, id);
  if (auto* label = qobject_cast<QLabel*>(item)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(item)) return button->text();
  return {};
}

// The id must belong to a button of the dialog. click() runs the connected slots before it
// returns, so a test can look at the dialog's state straight afterwards.
void Click(QWidget* dialog, int id) {
  qobject_cast<QAbstractButton*>(Platform::FindDialogItem(dialog, id))->click();
}

// Hidden dialogs are passed over, so one that is closed but not yet deleted counts as gone. The
// waits for nullptr rely on this.
BrowserDownloadProgressDlg* ProgressDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<BrowserDownloadProgressDlg*>(w); d && d->isVisible()) return d;
  return nullptr;
}

std::string Contents(const std::wstring& path) {
  // A missing file yields a marker and not an empty string, so it cannot pass for an empty
  // download.
  return Platform::ReadWholeFile(path).value_or("<missing>");
}

QStringList Entries(const std::string& folder) {
  // Hidden entries are listed too, so a partial file under a dotted name would be noticed.
  return QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

constexpr char kReport[] = "id;name\n1;Ann\n2;Bob\n";
// 4 MiB, which the slow page hands out in 64 parts of 64 KiB.
constexpr size_t kSlowSize = 4 << 20;

// Each test gets its own local server, save folder and recorders, while the application, the
// window manager and the UI services are shared by the process. SetUp therefore hooks the
// recorders into the shared objects and TearDown has to unhook them before the members are
// destroyed.
class BrowserDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    // Counts how often the manager runs empty, which is when a host would end. The lambda captures
    // this fixture, so TearDown must replace it.
    GlobalBrowserWindowManager().SetEmptyAction([this] { ++emptied_; });
    auto& s = server_.server();
    s.Get("/page", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html><head><title>Page</title></head><body>page</body></html>", "text/html");
    });
    // The new window receives only a download and so never gets a document of its own.
    s.Get("/opener", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html><body><script>window.open('/report')</script></body></html>",
                    "text/html");
    });
    s.Get("/report", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Disposition", "attachment; filename=\"report.csv\"");
      r.set_content(kReport, "application/octet-stream");  // not compressed: its length is known
    });
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Disposition", "attachment; filename=\"../../escape.txt\"");
      // Sent without a length. The offset picks the letter: 0 gives a thousand a's, 1000 the b's,
      // 2000 the c's, and at 3000 the body ends.
      r.set_chunked_content_provider("application/octet-stream",
                                     [](size_t offset, httplib::DataSink& sink) {
                                       if (offset >= 3000) {
                                         sink.done();
                                         return true;
                                       }
                                       const std::string part(1000, static_cast<char>('a' + offset / 1000));
                                       sink.write(part.data(), part.size());
                                       return true;
                                     });
    });
    s.Get("/tool.sh", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Disposition", "attachment; filename=\"tool.sh\"");
      r.set_content("#!/bin/sh\necho hi\n", "application/octet-stream");
    });
    // The server owns the gate; the fixture only keeps a pointer to open it with.
    gate_ = &server_.NewGate();
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Disposition", "attachment; filename=\"big.bin\"");
      r.set_content_provider(kSlowSize, "application/octet-stream",
                             [this](size_t offset, size_t, httplib::DataSink& sink) {
                               // A first part, then nothing until the test lets it go on.
                               if (offset > 0 && !gate_->Wait(20000)) return false;
                               const std::string part(64 * 1024, 'z');
                               // The last part must not run past the promised length, so it is
                               // limited to what remains.
                               sink.write(part.data(), std::min(part.size(), kSlowSize - offset));
                               return true;
                             });
    });
    // Each connection serves a single request, so no idle connection keeps a server thread waiting
    // for another.
    s.set_keep_alive_max_count(1);
    ASSERT_TRUE(server_.Start());

    // Starts from a copy of the installed services, so only the opener and the file chooser are
    // replaced and the rest stay the Qt ones.
    Platform::UiServices services = Platform::Ui();
    services.shellOpener = &opener_;
    services.fileChooser = &chooser_;
    Platform::InstallUiServices(services);
  }

  void TearDown() override {
    // Comes first: a handler of the slow page may still be waiting at the gate and would otherwise
    // sit out its full wait while the server shuts down.
    gate_->Open();
    for (auto& client : clients_) client->CloseBrowser();
    clients_.clear();
    while (BrowserDownloadProgressDlg* d = ProgressDialog()) d->close();
    // Objects given to deleteLater wait for the event loop, which no longer runs for this test.
    // They are deleted here, while the profiles and the server still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GlobalBrowserWindowManager().SetEmptyAction(nullptr);
    GlobalBrowserWindowManager().Clear();
    // Puts the Qt services back, since the installed ones point to opener_ and chooser_, which die
    // with the fixture.
    Platform::InstallQtUiServices();
  }

  // Starts a browser with a profile of its own and returns without waiting for the page. The
  // reference stays valid until TearDown because clients_ keeps the shared pointer.
  BrowserClient& Open(const std::string& path) {
    profiles_.push_back(std::make_unique<QWebEngineProfile>());
    // Connected before the client exists, so that a download started by its very first page is
    // handled too.
    BrowserClient::HandleDownloads(profiles_.back().get());
    auto client = std::make_shared<BrowserClient>(console_, profiles_.back().get(), 0,
                                                  Platform::Utf8ToWide(server_.Url(path)), L"",
                                                  0, false);
    EXPECT_TRUE(client->Create());
    clients_.push_back(client);
    return *client;
  }

  BrowserClient& OpenPage() {
    BrowserClient& client = Open("/page");
    // The recorder is new for each test, so one LoadEnd is enough to know that this page has
    // loaded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return console_.Count(EventId::LoadEnd) >= 1; }, 15000));
    return client;
  }

  std::wstring Url(const std::string& path) const {
    return Platform::Utf8ToWide(server_.Url(path));
  }

  // Members are destroyed in reverse order, so the isolated user and the save folder outlast the
  // server, the profiles and the clients.
  TestSupport::IsolatedUser user_;
  TestSupport::TempDir saves_;
  TestSupport::TestHttpServer server_;
  TestSupport::Gate* gate_ = nullptr;
  WebpaneTest::RecordingConsole console_;
  WebpaneTest::RecordingOpener opener_;
  ScriptedChooser chooser_;
  int emptied_ = 0;
  std::vector<std::unique_ptr<QWebEngineProfile>> profiles_;  // outlive the clients' pages
  std::vector<std::shared_ptr<BrowserClient>> clients_;
};

// Runs four downloads through one browser, one after the other. The order of the table matters:
// the numbered name of the third open depends on the file that the second one left behind.
TEST_F(BrowserDownloadTest, OpenAndSaveWriteTheBytesWhereTheyShould) {
  struct Case {
    const char* what;
    std::string url;
    bool save;
    const wchar_t* shownName;
    std::string bytes;
  };
  const std::string chunked = std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c');
  const Case cases[] = {
      {"save with a length and a name", "/report", true, L"report.csv", kReport},
      {"open, chunked, a name that climbs out", "/chunked", false, L"escape.txt", chunked},
      {"open the same name again", "/report", false, L"report.csv", kReport},
      {"open it a third time", "/report", false, L"report.csv", kReport},
  };
  const std::wstring privateFolder = PrivateDownloadFolder();
  const std::wstring saveTarget = Platform::Utf8ToWide(saves_.path()) + L"/chosen.csv";
  // The target exists beforehand, so a save has to replace it and must not evade to a numbered
  // name.
  std::ofstream(Platform::NativePath(saveTarget)) << "an older file the user agreed to replace";
  // Indexed by the number of files opened so far. The saved report.csv went to another folder, so
  // the first one opened still gets its plain name and only the next becomes "report (1).csv".
  const std::vector<std::wstring> openedPaths = {privateFolder + L"/escape.txt",
                                                 privateFolder + L"/report.csv",
                                                 privateFolder + L"/report (1).csv"};
  BrowserClient& client = OpenPage();
  size_t opens = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for every case, so that the count of cancelled loads can be compared with exactly 1.
    console_.events.clear();
    chooser_.answers = {std::nullopt, saveTarget};  // the first save dialog is cancelled
    QString title, name, size;
    size_t cancelledBefore = 0;
    bool stillAsking = false;
    // Set up before the load starts, so that the question cannot appear with nobody to answer it.
    // The values are copied out because the dialog may be gone by the time they are checked.
    OnNextPopup([&](QWidget* question) {
      cancelledBefore = console_.Count(EventId::LoadCancelled);
      title = question->windowTitle();
      name = ItemText(question, BrowserDownloadDlg::kFileName);
      size = ItemText(question, BrowserDownloadDlg::kSize);
      if (c.save) {
        Click(question, BrowserDownloadDlg::kSave);  // cancelled: back to the question
        // Cancelling the save dialog must leave the question open; the second click then takes the
        // real path from the list.
        stillAsking = question->isVisible();
        Click(question, BrowserDownloadDlg::kSave);
      } else {
        Click(question, BrowserDownloadDlg::kOpen);
      }
    });
    client.LoadURL(Url(c.url), L"");
    // Taken before opens is raised below, so it names the file of this round.
    const std::wstring path = c.save ? saveTarget : openedPaths[opens];
    if (c.save) {
      ASSERT_TRUE(QTest::qWaitFor([] { return ProgressDialog() && ProgressDialog()->IsCompleted(); }, 15000));
      BrowserDownloadProgressDlg* progress = ProgressDialog();
      EXPECT_TRUE(stillAsking);
      EXPECT_TRUE(chooser_.saving);
      EXPECT_EQ(ItemText(progress, BrowserDownloadProgressDlg::kCancel), "Close");
      EXPECT_EQ(progress->windowTitle(), "100% downloaded") << "the length became known";
      EXPECT_TRUE(Platform::FindDialogItem(progress, BrowserDownloadProgressDlg::kOpen)->isEnabled());
      EXPECT_FALSE(qobject_cast<QCheckBox*>(Platform::FindDialogItem(progress, BrowserDownloadProgressDlg::kAutoOpen))->isChecked());
      // Holds because the save case is the first in the table; the recorder is not emptied between
      // cases.
      EXPECT_TRUE(opener_.opened.empty()) << "a saved file opens only when asked";
      Click(progress, BrowserDownloadProgressDlg::kCancel);
      EXPECT_TRUE(QTest::qWaitFor([] { return ProgressDialog() == nullptr; }, 5000));
    } else {
      // The file opens by itself and its dialog closes.
      ASSERT_TRUE(QTest::qWaitFor([&] { return opener_.opened.size() == opens + 1; }, 15000));
      EXPECT_EQ(opener_.opened.back(), path);
      EXPECT_TRUE(QTest::qWaitFor([] { return ProgressDialog() == nullptr; }, 5000));
      ++opens;
    }
    EXPECT_EQ(cancelledBefore, 1u) << "event 11 reaches the console before the question";
    EXPECT_EQ(name, QString::fromStdWString(c.shownName));
    EXPECT_EQ(title, "Download " + QString::fromStdWString(c.shownName));
    // The engine tells the length only once the download goes ahead.
    EXPECT_EQ(size, "Unknown size");
    EXPECT_EQ(Contents(path), c.bytes) << "the file closed, whole, after the dialog was closed";
    struct stat st {};
    ASSERT_EQ(stat(Platform::NativePath(path).c_str(), &st), 0);
    // 0111 covers the execute bits of owner, group and others at once.
    EXPECT_EQ(st.st_mode & 0111, 0u) << "nothing downloaded is made executable";
  }
  // Neither a partial file nor a numbered copy may remain beside the chosen one.
  EXPECT_EQ(Entries(saves_.path()), QStringList({"chosen.csv"}));
  EXPECT_EQ(emptied_, 0) << "the browser held the host open throughout";
}

TEST_F(BrowserDownloadTest, AProgramIsOpenedOnlyWhenTheUserAgrees) {
  BrowserClient& client = OpenPage();
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree);
    opener_.opened.clear();
    QString asked;
    OnNextPopup([&](QWidget* question) {
      Click(question, BrowserDownloadDlg::kOpen);
      // The confirmation is a second pop-up and needs a handler of its own. It writes to asked by
      // reference, and the wait below stays in this round until that has happened.
      OnNextPopup([&](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        asked = message->text();
        message->button(agree ? QMessageBox::Yes : QMessageBox::No)->click();
      });
    });
    client.LoadURL(Url("/tool.sh"), L"");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 15000));
    // Only the start of the name is compared, so a numbered name such as "tool (1).sh" in the
    // second round passes as well.
    EXPECT_TRUE(asked.startsWith("\"tool")) << asked.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return ProgressDialog() == nullptr; }, 5000));
    EXPECT_EQ(opener_.opened.size(), agree ? 1u : 0u);
  }
}

TEST_F(BrowserDownloadTest, AWindowOpenedOnlyForADownloadClosesAndTheQuestionStays) {
  Open("/opener");
  bool asked = false;
  size_t closedWhileAsking = 0;
  size_t hostEntries = 0;
  OnNextPopup([&](QWidget* question) {
    asked = true;
    // Both counts are read while the question is up, because answering it changes what holds the
    // host open.
    closedWhileAsking = console_.Count(EventId::BrowserClosed);
    hostEntries = GlobalBrowserWindowManager().Count();
    Click(question, BrowserDownloadDlg::kCancel);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 15000));
  EXPECT_EQ(console_.Count(EventId::BrowserCreated), 2u) << "the opener and its new window";
  EXPECT_EQ(closedWhileAsking, 1u) << "the window without a document went before the question";
  EXPECT_EQ(hostEntries, 2u) << "the opener's browser and the question hold the host open";
  EXPECT_EQ(ProgressDialog(), nullptr) << "a cancelled question downloads nothing";
  EXPECT_EQ(emptied_, 0);
}

// Needs a download that is surely unfinished: the gate holds the server after its first part until
// the cancel has been clicked.
TEST_F(BrowserDownloadTest, CancellingMidWayStopsAndRemovesThePartialFile) {
  BrowserClient& client = OpenPage();
  chooser_.answers = {Platform::Utf8ToWide(saves_.path()) + L"/big.bin"};
  OnNextPopup([](QWidget* question) { Click(question, BrowserDownloadDlg::kSave); });
  client.LoadURL(Url("/slow"), L"");
  BrowserDownloadProgressDlg* progress = nullptr;
  QLabel* speed = nullptr;
  // The first 64 KiB of 4 MiB are 1.56 percent, so the bar can reach 1 and no more while the gate
  // is shut. The speed text appears later than the bytes, so both are awaited.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    progress = ProgressDialog();
    if (!progress) return false;
    speed = qobject_cast<QLabel*>(Platform::FindDialogItem(progress, BrowserDownloadProgressDlg::kSpeed));
    // The first part arrived and a tick of the timer has shown the speed.
    return qobject_cast<QProgressBar*>(Platform::FindDialogItem(progress, BrowserDownloadProgressDlg::kProgress))->value() >= 1 &&
           !speed->text().isEmpty();
  }, 15000));
  EXPECT_TRUE(progress->windowTitle().endsWith("% downloaded")) << progress->windowTitle().toStdString();
  EXPECT_TRUE(progress->windowFlags() & Qt::WindowStaysOnTopHint);
  // A picture of the live dialog is written only if this variable names a folder.
  const QString shots = qEnvironmentVariable("TELVAR_FIT_SHOTS");
  if (!shots.isEmpty()) progress->grab().save(shots + "/DownloadProgressLive.png");

  Click(progress, BrowserDownloadProgressDlg::kCancel);
  // Opened only after the cancel; any earlier and the download could run to its end with nothing
  // left to cancel.
  gate_->Open();
  // The dialog may vanish before the file does, so both are awaited together.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ProgressDialog() == nullptr && Entries(saves_.path()).isEmpty(); }, 15000))
      << Entries(saves_.path()).join(", ").toStdString();
}

TEST_F(BrowserDownloadTest, ATargetThatCannotBeWrittenEndsInTheErrorState) {
  BrowserClient& client = OpenPage();
  // A path below a plain file cannot be created by any user, whereas a write-protected folder
  // would not stop root.
  const std::wstring notAFolder = Platform::Utf8ToWide(saves_.path()) + L"/plain-file";
  std::ofstream(Platform::NativePath(notAFolder)) << "a file where a folder should be";
  chooser_.answers = {notAFolder + L"/report.csv"};
  OnNextPopup([](QWidget* question) { Click(question, BrowserDownloadDlg::kSave); });
  QString errorText;
  client.LoadURL(Url("/report"), L"");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ProgressDialog() && ProgressDialog()->HasFailed(); }, 15000));
  BrowserDownloadProgressDlg* progress = ProgressDialog();
  EXPECT_FALSE(progress->IsCompleted());
  // The message is a child of the progress dialog, so it is found there and not among the pop-ups.
  const auto boxes = progress->findChildren<QMessageBox*>();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes.front()->text(), "The file could not be downloaded.");
  // Closes the message alone; the checks that follow show that the dialog behind it remains.
  boxes.front()->close();
  EXPECT_FALSE(Platform::FindDialogItem(progress, BrowserDownloadProgressDlg::kOpen)->isEnabled());
  EXPECT_TRUE(progress->isVisible()) << "the dialog stays until the user closes it";
  EXPECT_EQ(Contents(notAFolder), "a file where a folder should be");
}

}  // namespace

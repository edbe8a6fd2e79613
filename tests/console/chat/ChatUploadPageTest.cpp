// An upload as the transcript page shows it, against the helpdesk test server: the progress
// strip while the answer is held, the page's cancel, and a failure whose file name and server
// answer hold markup. With TELVAR_FIT_SHOTS set, the strip in progress is saved as a picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QWebEngineView>
#include <fstream>

#include "common/HttpRequest.h"
#include "console/chat/ChatMessageView.h"
#include "console/chat/FileUploader.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/server/HelpdeskTestServer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::ChatMessageView;
using QN::FileUploader;
using Telvar::DHTMLDialog;
using TestSupport::HelpdeskRoute::kChatUpload;
using TestSupport::ScriptedAnswer;

// Runs during static initialisation, before main and so before any fixture calls EnsureApp. Qt
// WebEngine accepts custom URL schemes only until the application object exists, which is why this
// cannot move into SetUp.
const bool kEngineSetUp = [] {
  DHTMLDialog::RegisterScheme();
  return true;
}();
// GoogleTest takes ownership of the environment and runs its teardown once, after the last test of
// the program.
const auto* const kShutdown = ::testing::AddGlobalTestEnvironment(new UiTest::WebEngineShutdown);

// Runs the event loop until done() holds or the time is up, as page scripts and results from
// upload threads arrive through that loop. The condition is tested once more at the end, so one
// that became true in the last round still counts. It is called many times and has to bear
// repetition.
bool Spin(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return done();
}

class ChatUploadPage : public ::testing::Test {
 protected:
  // The order matters: the application exists before any widget, the server before a test asks for
  // its address, and the document is loaded before the first script call reads it.
  void SetUp() override {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    Web::HttpRequest::GlobalInit();
    ASSERT_TRUE(server_.Start());
    parent_ = std::make_unique<QWidget>();
    parent_->resize(640, 360);
    view_ = ChatMessageView::New(L"https://desk.example/ticket/");
    QWidget* widget = view_->Create(parent_.get());
    ASSERT_NE(widget, nullptr);
    widget->setGeometry(0, 0, 640, 360);
    parent_->show();
    ASSERT_TRUE(Page()->WaitForDocument());
  }
  // Uploads are cancelled and their threads have ended before the window, the view and the server
  // go, so no running upload outlives what it works with. A held answer would otherwise keep its
  // thread alive here.
  void TearDown() override {
    view_->CancelUploads();
    EXPECT_TRUE(Spin([] { return FileUploader::RunningThreads() == 0; }));
    parent_.reset();
    view_.reset();
    server_.Stop();
  }
  // The cast is unchecked and relies on the view's widget being a DHTMLDialog.
  DHTMLDialog* Page() const { return static_cast<DHTMLDialog*>(view_->Widget()); }
  // Hands the script to the page's own eval and returns its value, so the tests read the DOM the
  // page really built instead of the view's idea of it.
  QVariant Js(const QString& script) const {
    return Page()->CallScriptFunction1(L"eval", script, false);
  }
  // textContent also returns the text of hidden elements, so a match says nothing about
  // visibility; StripShown answers that. The id goes into the script unescaped and must hold no
  // quote.
  QString Shown(const char* id) const {
    return Js(QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id)))
        .toString();
  }
  // Asks for the computed style, so hiding by a style sheet counts as much as an inline style.
  bool StripShown() const {
    return Js(QStringLiteral("getComputedStyle(document.getElementById('uploader')).display!='none'"))
        .toBool();
  }
  // The path is appended without a slash, so the server's address is expected to end in one.
  std::wstring Url() const {
    return Platform::Utf8ToWide(server_.Url()) + L"winapp/index.php?/LiveChat/Chat/Upload";
  }
  // Writes 150 * 1024 = 153600 bytes, which the strip shows as a size starting with "150".
  std::wstring MakeFile(const std::wstring& name) {
    const std::wstring path = dir_.File(name);
    std::ofstream(Platform::WideToUtf8(path), std::ios::binary) << std::string(150 * 1024, 'p');
    return path;
  }

  // Declared first and so destroyed last: the files to upload stay until the server and the view
  // are gone.
  TestSupport::TempDir dir_;
  TestSupport::HelpdeskTestServer server_;
  std::unique_ptr<QWidget> parent_;
  std::shared_ptr<ChatMessageView> view_;
};

TEST_F(ChatUploadPage, TheStripShowsProgressAndThePagesCancelStopsTheUpload) {
  // Scripted before the upload starts. With the answer held, the upload cannot finish, and the
  // strip stays in progress for all checks up to the cancel.
  server_.Script(kChatUpload, ScriptedAnswer::Hold());
  view_->AppendTextMessage(L"0A1B2C3D-4E5F-4061-8A9B-ABCDEF012345", ChatMessageView::kVisitorMessage,
                           L"Wanda", L"Could you send me the quarterly report?", 0);
  const std::wstring path = MakeFile(L"Quartalsbericht März.pdf");
  ASSERT_TRUE(view_->StartUpload(Url(), L"s", L"c", path, FileUploader::kTypeFile));
  ASSERT_TRUE(Spin([&] { return Shown("uploadAuxText").startsWith(QStringLiteral("Sending")); }));
  EXPECT_TRUE(StripShown());
  EXPECT_TRUE(Shown("uploadAuxText").contains(QStringLiteral("Quartalsbericht März.pdf (150")))
      << Shown("uploadAuxText").toStdString();
  EXPECT_EQ(Shown("uploadCancel"), QStringLiteral("Cancel"));
  if (const char* folder = getenv("TELVAR_FIT_SHOTS")) {
    // The engine paints in its own time: the picture is taken once it shows the progress text,
    // that is once it differs from the strip's first text (or after a bounded wait).
    const QImage first = parent_->grab().toImage();
    QImage shot = first;
    // The condition also stores each grab, so shot keeps the latest picture even when the wait
    // runs out. The result is not checked because the picture is no part of the test.
    Spin([&] { return (shot = parent_->grab().toImage()) != first; }, 3000);
    QDir().mkpath(QString::fromLocal8Bit(folder));
    shot.save(QString::fromLocal8Bit(folder) + QStringLiteral("/ChatUploadInProgress.png"));
  }

  // Counted while the strip is showing; the same number after the cancel means that no element was
  // added to the transcript.
  const int entries = Js(QStringLiteral("document.body.querySelectorAll('*').length")).toInt();
  Js(QStringLiteral("document.getElementById('uploadCancel').click()"));
  ASSERT_TRUE(Spin([&] { return !StripShown(); }));
  EXPECT_TRUE(Spin([] { return FileUploader::RunningThreads() == 0; }));
  EXPECT_EQ(Js(QStringLiteral("document.getElementById('uploader').getAttribute('data-state')")).toString(),
            QStringLiteral("cancelled"));
  EXPECT_EQ(Js(QStringLiteral("document.body.querySelectorAll('*').length")).toInt(), entries)
      << "a cancel adds no failure entry";
}

TEST_F(ChatUploadPage, AFailureShowsTheNameAndTheServersAnswerAsText) {
  // A legal file name, since it has no slash. If the page parsed it as markup, the image would
  // fail to load and its handler would set pwned to 1; the server's answer would set 2, which
  // tells the two sources apart.
  const std::wstring name = L"<img src=x onerror=\"window.pwned=1\">.png";
  server_.Script(kChatUpload,
                 ScriptedAnswer::Payload("<b>Denied</b><img src=y onerror=\"window.pwned=2\">"));
  ASSERT_TRUE(view_->StartUpload(Url(), L"s", L"c", MakeFile(name), FileUploader::kTypeImage));
  ASSERT_TRUE(Spin([&] {
    return Js(QStringLiteral("document.getElementById('uploader').getAttribute('data-state')"))
               .toString() == QStringLiteral("failed");
  }));
  // innerText gives the text as rendered: the tags can be found in it only if they were inserted
  // as characters, as parsed tags would vanish from it.
  const QString text = Js(QStringLiteral("document.body.innerText")).toString();
  EXPECT_TRUE(text.contains(QString::fromStdWString(name))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("<b>Denied</b>"))) << text.toStdString();
  // Both checks are needed: an error handler runs some time after its element is made, so the flag
  // alone could still be unset although the markup had been parsed.
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('img[onerror]').length")).toInt(), 0);
  EXPECT_FALSE(Js(QStringLiteral("!!window.pwned")).toBool());
}

}  // namespace

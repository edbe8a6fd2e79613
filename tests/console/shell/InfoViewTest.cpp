// The docked visitor information view: its two tabs, which pane shows what, and a picture of
// both panes for a visitor read from an update answer.
#include <gtest/gtest.h>

#include <QDir>
#include <QTabBar>
#include <QWebEngineView>

#include "console/connection/UpdateReader.h"
#include "console/shell/InfoView.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "shared/XmlDocument.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using QN::InfoView;
using QN::SiteVisitor;

// The tests set a visitor on the docked view and read the text of its two web panes back by
// running a script in each page. Pages render in their own time, so text is polled for until it
// appears or the wait runs out. The visitors come from a recorded update answer sent through the
// real parser. The fixture loads the language pack once, and for each test creates the view in a
// shown parent and waits for both documents before any script runs.
QString BodyText(QN::BasicVisitorBrowserPane& pane) {
  return pane.GetView()
      ->CallScript(L"eval", Telvar::DHTML::MakeScriptArgs(QStringLiteral("document.body.innerText")))
      .toString();
}

// True as soon as the text occurs anywhere in the page body, false when the wait ends without it.
bool Shows(QN::BasicVisitorBrowserPane& pane, const QString& text) {
  return TestSupport::WaitUntil([&] { return BodyText(pane).contains(text); });
}

// The visitors of a recorded update answer, as the connection reads them.
std::vector<std::shared_ptr<const SiteVisitor>> VisitorsOf(const std::string& fixture) {
  // A file that does not load and an answer that does not parse both give an empty list, so
  // callers check for that before taking the first visitor.
  XmlDocument document;
  if (!document.LoadFile(Platform::Utf8ToWide(
          TestSupport::SourceDir() + "/tests/console/connection/fixtures/update/" + fixture)))
    return {};
  std::shared_ptr<const QN::UpdateInfo> update = QN::ParseUpdate(document, L"own-session");
  return update ? update->visitors : std::vector<std::shared_ptr<const SiteVisitor>>{};
}

class InfoViewTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before any view exists, since the tab titles and the "no information"
  // text are compared with strings from this pack.
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  }
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->resize(820, 420);
    view_ = new InfoView;
    ASSERT_TRUE(view_->Create(parent_.get()));
    view_->setGeometry(parent_->rect());
    parent_->show();
    // A script sent before the document has loaded would not find the page it is meant to read.
    ASSERT_TRUE(view_->GetInformationPane()->GetView()->WaitForDocument());
    ASSERT_TRUE(view_->GetFootprintsPane()->GetView()->WaitForDocument());
  }
  void TearDown() override {
    // The view goes before its parent: a QWidget deletes the children it still has, and view_
    // would then be deleted a second time.
    delete view_;
    parent_.reset();
  }

  std::unique_ptr<QWidget> parent_;
  InfoView* view_ = nullptr;
};

TEST_F(InfoViewTest, TwoTabsInformationFirst) {
  ASSERT_EQ(view_->GetItemCount(), 2);
  EXPECT_EQ(view_->Header()->tabText(0).toStdWString(), LangString(L"IDS_INFO_INFORMATION"));
  EXPECT_EQ(view_->Header()->tabText(1).toStdWString(), LangString(L"IDS_INFO_FOOTPRINTS"));
  EXPECT_EQ(view_->GetItemWindow(0), view_->GetInformationPane()->GetWindow());
  EXPECT_EQ(view_->GetItemWindow(1), view_->GetFootprintsPane()->GetWindow());
  EXPECT_EQ(view_->GetSelectedIndex(), 0);
  view_->ShowFootprints();
  EXPECT_EQ(view_->GetSelectedIndex(), 1);
  view_->ShowInformation();
  EXPECT_EQ(view_->GetSelectedIndex(), 0);
  // The view is its own DockingInfo. The cast matters because a base class pointer may hold a
  // different address than the object it belongs to.
  EXPECT_EQ(view_->GetDockingInfo(), static_cast<QN::DockingInfo*>(view_));
}

TEST_F(InfoViewTest, AVisitorShowsInBothPanesAndAHostNameOnlyInInformation) {
  const auto visitors = VisitorsOf("full.xml");
  ASSERT_FALSE(visitors.empty());
  // The parsed visitors are const, so a copy is changed. Its host name is emptied so that the name
  // appearing later can only come from the second visitor.
  auto visitor = std::make_shared<SiteVisitor>(*visitors[0]);
  visitor->hostName = {};
  view_->SetVisitor(visitor);
  EXPECT_TRUE(Shows(*view_->GetInformationPane(), QStringLiteral("192.0.2.17")));
  view_->ShowFootprints();  // a pane behind the other is filled when it shows
  EXPECT_TRUE(Shows(*view_->GetFootprintsPane(), QStringLiteral("Kettles")));
  view_->ShowInformation();

  // A new object rather than a change to the first one, because the panes share the pointer and
  // the checks below tell the two visitors apart by identity.
  auto named = std::make_shared<SiteVisitor>(*visitor);
  named->hostName = L"dsl-17.example.net";
  // RenderVisitor reaches the information pane only, while SetVisitor supplies both; the
  // footprints pane therefore still holds the earlier object.
  view_->RenderVisitor(named);
  EXPECT_TRUE(Shows(*view_->GetInformationPane(), QStringLiteral("dsl-17.example.net")));
  EXPECT_EQ(view_->GetInformationPane()->GetVisitor(), named);
  EXPECT_EQ(view_->GetFootprintsPane()->GetVisitor(), visitor) << "rendered once only";

  // Null is a valid visitor and replaces the old content of both panes with the "no information"
  // text.
  view_->SetVisitor(nullptr);
  const QString none = QString::fromStdWString(LangString(L"IDS_INFO_NOINFO"));
  EXPECT_TRUE(Shows(*view_->GetInformationPane(), none));
  view_->ShowFootprints();
  EXPECT_TRUE(Shows(*view_->GetFootprintsPane(), none));
}

// Saved to TELVAR_FIT_SHOTS (when set) to be looked at: both panes for a realistic visitor.
TEST_F(InfoViewTest, PictureOfBothPanes) {
  const auto visitors = VisitorsOf("full.xml");
  ASSERT_FALSE(visitors.empty());
  view_->SetVisitor(visitors[0]);
  ASSERT_TRUE(Shows(*view_->GetInformationPane(), QStringLiteral("192.0.2.17")));
  // Every picture the pane names is there (system, browser, search engine).
  QN::BasicVisitorBrowserPane& info = *view_->GetInformationPane();
  // A picture that failed to load also reports complete, but with a natural width of 0, so the
  // width of 16 is what proves it was found.
  EXPECT_TRUE(TestSupport::WaitUntil([&] {
    return info.GetView()
        ->CallScript(L"eval", Telvar::DHTML::MakeScriptArgs(QStringLiteral(
                                  "document.images.length===3&&Array.from(document.images)"
                                  ".every(function(i){return i.complete&&i.naturalWidth===16;})")))
        .toBool();
  }));
  const char* folder = getenv("TELVAR_FIT_SHOTS");
  // The checks above run either way; only saving the pictures depends on the variable, and the
  // skip leaves the test here.
  if (!folder || !*folder) GTEST_SKIP() << "TELVAR_FIT_SHOTS not set";
  QDir().mkpath(QString::fromUtf8(folder));
  for (int tab : {InfoView::kTabInformation, InfoView::kTabFootprints}) {
    // Both turns start from the information tab. The footprints turn then switches and waits for
    // its text, as that pane is filled only when it shows.
    view_->ShowInformation();
    if (tab == InfoView::kTabFootprints) {
      view_->ShowFootprints();
      ASSERT_TRUE(Shows(*view_->GetFootprintsPane(), QStringLiteral("Kettles")));
    }
    // The page is drawn by the engine's compositor: wait until a grab shows text below the
    // tab header.
    QImage image;
    TestSupport::WaitUntil([&] {
      image = view_->grab().toImage();
      // Rows 30 to 99 lie below the tab header, whose own dark text would otherwise end the wait
      // too early. One pixel with a lightness under 90 of 255 counts as drawn text. If the time
      // runs out, the last grab is the one saved.
      for (int y = 30; y < std::min(image.height(), 100); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (image.pixelColor(x, y).lightness() < 90) return true;
      return false;
    });
    const QString name = QStringLiteral("%1/infoview-%2.png")
                             .arg(QString::fromUtf8(folder))
                             .arg(tab == InfoView::kTabFootprints ? QStringLiteral("footprints")
                                                                  : QStringLiteral("information"));
    EXPECT_TRUE(image.save(name));
  }
}

}  // namespace

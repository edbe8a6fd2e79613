// The visitor panes in a real web view with the real grid.html: what a staff member sees, what
// a click on a link does, and that text from visitors stays text.
#include <gtest/gtest.h>

#include <QTest>
#include <QWebEngineView>
#include <string>
#include <vector>

#include "common/StringUtil.h"
#include "console/visitors/VisitorPanes.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using QN::BasicVisitorBrowserPane;
using QN::PaneFootprints;
using QN::PaneInformation;
using QN::SiteVisitor;
using Telvar::DHTMLDialog;

// The script's value comes back as a QVariant, so callers write an expression and convert the
// result with toString, toInt or toList.
QVariant Js(BasicVisitorBrowserPane& pane, const QString& script) {
  return pane.GetView()->CallScript(L"eval", Telvar::DHTML::MakeScriptArgs(script));
}

// The text of the body, once it shows `expected` (bounded wait); what it shows otherwise.
QString WaitForText(BasicVisitorBrowserPane& pane, const QString& expected) {
  // Declared outside the lambda so the last text read outlives a timeout. Callers check the
  // returned text themselves, and a failure can then show what the page really held.
  QString text;
  TestSupport::WaitUntil([&] {
    text = Js(pane, QStringLiteral("document.body.innerText")).toString();
    return text.contains(expected);
  });
  return text;
}

// Waits until what was posted to the UI thread so far has run.
bool Settle() {
  bool ran = false;
  // The marker is queued behind whatever was posted earlier, and Qt delivers posted events of
  // equal priority in order. Once it has run, the earlier ones have run too.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ran = true; },
                            Qt::QueuedConnection);
  return TestSupport::WaitUntil([&] { return ran; });
}

// The current page and the single footprint share one address, so the link test can expect the
// same tab from both panes.
std::shared_ptr<SiteVisitor> Visitor() {
  auto v = std::make_shared<SiteVisitor>();
  v->ipAddress = L"198.51.100.23";
  v->currentPage = L"https://shop.example/kettles";
  v->pageTitle = L"Kettles";
  v->browser = L"Firefox";
  v->operatingSystem = L"Linux";
  // By position: active, id, address, title, referrer, last activity, landing. The last activity
  // is 300 seconds after the landing.
  v->footprints = {{true, 1, L"https://shop.example/kettles", L"Kettles", L"", 1700000300,
                    1700000000}};
  return v;
}

class VisitorPaneView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must come first, as Qt widgets cannot be created without an application object.
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  }
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->resize(700, 500);
    // Records the address instead of opening anything. The opener is shared by the panes, so it is
    // set before a test creates one.
    BasicVisitorBrowserPane::SetBrowserTabOpener([this](const std::wstring& url) {
      tabs_.push_back(url);
      return true;
    });
  }
  // The opener captures this fixture, and being static it would outlive it. Clearing it here
  // leaves no dangling pointer for the next test.
  void TearDown() override { BasicVisitorBrowserPane::SetBrowserTabOpener({}); }

  // A shown pane on grid.html, loaded.
  template <typename Pane>
  std::unique_ptr<Pane> Shown() {
    auto pane = std::make_unique<Pane>();
    QWidget* window = pane->Create(BasicVisitorBrowserPane::kPage, parent_.get());
    EXPECT_NE(window, nullptr);
    // The function returns a value, so a fatal ASSERT cannot be used; the early return keeps a
    // failed Create from being dereferenced.
    if (!window) return pane;
    window->setGeometry(0, 0, 700, 500);
    window->show();
    parent_->show();
    // Callers may run scripts straight after this, because the document has finished loading.
    EXPECT_TRUE(pane->GetView()->WaitForDocument());
    return pane;
  }

  std::unique_ptr<QWidget> parent_;
  std::vector<std::wstring> tabs_;
};

TEST_F(VisitorPaneView, AFreshPaneShowsNoInformation) {
  auto pane = Shown<PaneFootprints>();
  // RenderVisitor is not called in this test, so the text has to come from the pane's own handling
  // of the page load.
  const QString none = QString::fromStdWString(LangString(L"IDS_INFO_NOINFO"));
  EXPECT_TRUE(WaitForText(*pane, none).contains(none));
}

TEST_F(VisitorPaneView, AVisitorRenderedBeforeThePageLoadedStillShows) {
  // The page may be named relative to the html folder or by its full path. Both must load the same
  // file and keep the early visitor.
  for (const bool fullPath : {false, true}) {
    SCOPED_TRACE(fullPath);
    PaneInformation pane;
    const std::wstring page =
        fullPath ? PathJoin(PathJoin(DHTMLDialog::ResourceFolder(), L"html"), L"grid.html")
                 : std::wstring(BasicVisitorBrowserPane::kPage);
    QWidget* window = pane.Create(page, parent_.get());
    ASSERT_NE(window, nullptr);
    window->show();
    parent_->show();
    pane.RenderVisitor(Visitor());  // the page is still loading
    ASSERT_TRUE(pane.GetView()->WaitForDocument());
    EXPECT_TRUE(WaitForText(pane, QStringLiteral("198.51.100.23")).contains(QStringLiteral("198.51.100.23")));
    // What the page's load posted has run too: no "no information" took the visitor's place.
    ASSERT_TRUE(Settle());
    const QString shown = Js(pane, QStringLiteral("document.body.innerText")).toString();
    EXPECT_TRUE(shown.contains(QStringLiteral("198.51.100.23"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QString::fromStdWString(LangString(L"IDS_INFO_NOINFO"))));
    EXPECT_TRUE(Js(pane, QStringLiteral("location.href")).toString().endsWith(QStringLiteral("/html/grid.html")));
  }
}

TEST_F(VisitorPaneView, RenderingWhatThePageShowsLeavesThePageAlone) {
  auto pane = Shown<PaneInformation>();
  const auto visitor = Visitor();
  pane->RenderVisitor(visitor);
  WaitForText(*pane, QStringLiteral("198.51.100.23"));
  // A mark on the rendered table: a body set again replaces it.
  const QString mark = QStringLiteral("document.body.firstElementChild.setAttribute('data-mark','1')");
  const QString marked = QStringLiteral("document.querySelectorAll('[data-mark]').length");
  Js(*pane, mark);
  // A different pointer with equal content, so comparing pointers would not be enough to skip the
  // update.
  auto same = std::make_shared<SiteVisitor>(*visitor);  // the next update's copy, unchanged
  pane->RenderVisitor(same);
  // Without this wait a pending update might not have run yet, and the surviving mark would prove
  // nothing.
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Js(*pane, marked).toInt(), 1) << "the same markup was set again";
  // The object already handed over is now changed in place, so a check on the pointer alone would
  // miss the new title.
  same->pageTitle = L"Teapots";
  pane->RenderVisitor(same);
  WaitForText(*pane, QStringLiteral("Teapots"));
  EXPECT_EQ(Js(*pane, marked).toInt(), 0);
  // A page loaded anew gets the visitor again.
  Js(*pane, QStringLiteral("location.reload()"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] {
    return Js(*pane, QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("Teapots"));
  }));
}

TEST_F(VisitorPaneView, PagesOutsideTheHtmlFolderAreRefused) {
  // An absolute path, a climb out of the folder and an empty name: Create must return null for
  // each of them.
  for (const wchar_t* page : {L"/etc/passwd", L"../lang/default.xml", L""}) {
    PaneInformation pane;
    EXPECT_EQ(pane.Create(page, parent_.get()), nullptr) << page;
    pane.RenderVisitor(Visitor());  // no window: nothing happens
    // A pane without a window does not even keep the visitor it was given.
    EXPECT_EQ(pane.GetVisitor(), nullptr);
  }
}

TEST_F(VisitorPaneView, ALinkClickOpensABrowserTabAndThePaneStays) {
  for (const bool footprints : {false, true}) {
    SCOPED_TRACE(footprints);
    // The fixture lives through both rounds, so the first pane's tab must not satisfy the wait of
    // the second.
    tabs_.clear();
    std::unique_ptr<BasicVisitorBrowserPane> pane;
    if (footprints)
      pane = Shown<PaneFootprints>();
    else
      pane = Shown<PaneInformation>();
    pane->RenderVisitor(Visitor());
    WaitForText(*pane, QStringLiteral("shop.example/kettles"));
    // A wrapped link has one box per line, and the middle of their common bounds may miss the
    // text, so the first box is used. The click lands at most 20 pixels in: a width of 200 gives
    // left + 20, a width of 30 gives left + 15.
    const QVariantList where = Js(*pane, QStringLiteral(
        "(function(){var r=document.querySelector('a').getClientRects()[0];"  // its first line
        "return [Math.round(r.left+Math.min(r.width/2,20)),Math.round(r.top+r.height/2)];})()")).toList();
    ASSERT_EQ(where.size(), 2);
    // The web view passes input to an inner widget, its focus proxy. A click sent to the view
    // itself would not reach the page.
    QWidget* input = pane->GetView()->browser()->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier,
                      QPoint(where[0].toInt(), where[1].toInt()));
    // The page handles the click asynchronously, so the tab request arrives later.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !tabs_.empty(); }));
    EXPECT_EQ(tabs_, std::vector<std::wstring>{L"https://shop.example/kettles"});
    EXPECT_TRUE(Js(*pane, QStringLiteral("location.href")).toString().endsWith(QStringLiteral("/html/grid.html")));
    EXPECT_TRUE(Js(*pane, QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("Kettles")));
  }
}

TEST_F(VisitorPaneView, HostileTextShowsLiterally) {
  auto pane = Shown<PaneInformation>();
  auto v = Visitor();
  // If this were taken as markup, the broken image would run its handler and set the document
  // title, which the last check looks at.
  v->pageTitle = L"<b id=\"bold\">Sale</b><img src=x onerror=\"document.title='ran'\">";
  v->variables = {{L"Note\"><script>document.title='ran'</script>", L"x"}};
  v->currentPage = L"javascript:document.title='ran'";
  pane->RenderVisitor(v);
  const QString shown = WaitForText(*pane, QStringLiteral("<b id=\"bold\">Sale</b>"));
  EXPECT_TRUE(shown.contains(QStringLiteral("<b id=\"bold\">Sale</b><img src=x")));
  EXPECT_TRUE(shown.contains(QStringLiteral("Note\"><script>")));
  EXPECT_TRUE(shown.contains(QStringLiteral("javascript:document.title='ran'")));
  // The image selector names src=x because the pane has pictures of its own. Finding no "a" shows
  // that the javascript: address was not made a link.
  EXPECT_EQ(Js(*pane, QStringLiteral("document.querySelectorAll('#bold, img[src=x], script, a').length")).toInt(), 0);
  EXPECT_NE(Js(*pane, QStringLiteral("document.title")).toString(), QStringLiteral("ran"));
}

TEST_F(VisitorPaneView, TheLinkMenuAppearsOnLinksOnlyAndItsOpenerRefusesScripts) {
  TestSupport::FakeUi ui;
  PaneInformation pane;
  int menus = 0;
  int command = 0;
  // Stands in for the popup: it counts the calls and returns the command of the current case, read
  // by reference.
  pane.SetLinkMenuChooser([&](const std::vector<std::pair<int, std::wstring>>&) {
    ++menus;
    return command;
  });
  EXPECT_TRUE(pane.ShowContextMenu(QUrl()));
  EXPECT_EQ(menus, 0) << "no menu off a link";
  struct Case {
    const char* link;
    // Command 3 goes to the shell opener and command 2 to a browser tab.
    int command;
    std::vector<std::wstring> opened, tabs;
  };
  const Case cases[] = {
      {"https://shop.example/a", 3, {L"https://shop.example/a"}, {}},
      {"javascript:alert(1)", 3, {}, {}},
      {"file:///etc/passwd", 3, {}, {}},
      {"https://shop.example/b", 2, {}, {L"https://shop.example/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    ui.shellOpener.opened.clear();
    tabs_.clear();
    command = c.command;
    EXPECT_TRUE(pane.ShowContextMenu(QUrl(QString::fromLatin1(c.link))))
        << "never the browser's own menu";
    EXPECT_EQ(ui.shellOpener.opened, c.opened);
    EXPECT_EQ(tabs_, c.tabs);
  }
  // The menu appeared for the two refused links as well, so the refusal comes after the choice and
  // not by hiding the menu.
  EXPECT_EQ(menus, 4);
}

}  // namespace

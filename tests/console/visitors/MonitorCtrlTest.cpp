/*
 * Checks the grid of a server's visitors inside a real ServerView, from a poll of the test server
 * to the cells, the selection and the saved layout. A test calls MakeTab, then Poll with the
 * complete list of visitors now on the site, and reads the result through the model; a visitor
 * missing from the next list has left. Unless a test asks for the grid's own timers, time passes
 * only through OnTimer, so each count of seconds is exact. The information view, the map and the
 * browser are replaced by recorders.
 */
#include "console/visitors/MonitorCtrl.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "common/ShownText.h"
#include "common/RegistryKey.h"
#include "common/TextForms.h"
#include "common/ui/Metronome.h"
#include "common/ui/ResourceFiles.h"
#include "console/connection/UpdateInfo.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/console/visitors/ServerTabFixture.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::MonitorCtrl;
using QN::VisitorGridModel;
using VisitorPtr = std::shared_ptr<const QN::SiteVisitor>;

// Takes the place of the tab's information view. footprints counts the requests to show the list
// of pages, which is what a click on the current page ends in when a visitor has several open.
class RecordingInfoView : public QN::IVisitorInfoView {
 public:
  void SetVisitor(const VisitorPtr& visitor) override { shown.push_back(visitor); }
  void RenderVisitor(const VisitorPtr&) override {}
  void ShowFootprints() override { ++footprints; }
  std::vector<VisitorPtr> shown;
  int footprints = 0;
};

// A world map stand-in that records what the grid's selections told it.
class RecordingMap : public QN::IServerViewPage {
 public:
  // Tests pass the same listener id to SelectVisitor to play a choice made on the map.
  RecordingMap() : IServerViewPage(QN::kListenerMap) {}
  void OnVisitorAdded(const VisitorPtr&) override {}
  void OnVisitorsUpdated() override {}
  void OnVisitorSelected(const VisitorPtr& visitor) override { selected.push_back(visitor); }
  QWidget* GetWidget() override { return &widget; }
  std::vector<VisitorPtr> selected;
  QWidget widget;
};

// A visitor who only looks around: one open page and no chat request. The session id is part of
// both addresses, so a test can tell from an opened address which row it came from.
TestSupport::Visitor Browsing(const std::string& sessionId) {
  TestSupport::Visitor visitor;
  visitor.sessionId = sessionId;
  visitor.ipAddress = "192.0.2.10";
  visitor.currentPage = "http://shop.test/" + sessionId;
  visitor.referrer = "http://search.test/?q=" + sessionId;
  visitor.footprints.push_back({1, true, visitor.currentPage, "Shop", "", 10, 20});
  return visitor;
}

// State 2 with incomingChat set is what the grid treats as asking for a chat: such a row goes to
// the top, blinks and counts its waiting time. waitTime is the server's count in seconds, which a
// row does not always take over.
TestSupport::Visitor Asking(const std::string& sessionId, int waitTime = 0) {
  TestSupport::Visitor visitor = Browsing(sessionId);
  visitor.incomingChat = true;
  visitor.state = 2;
  visitor.waitTime = waitTime;
  return visitor;
}

class MonitorCtrlTest : public TestSupport::ServerTabFixture {
 protected:
  MonitorCtrlTest() : ServerTabFixture(L"{00000000-0000-0000-0000-0000000000B1}") {}
  void SetUp() override {
    ServerTabFixture::SetUp();
    // A grid saves its layout as it closes, so without this a test could start with the columns,
    // sorting and grouping of the one before.
    RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, MonitorCtrl::kStateKey);
  }

  // A server tab with a real grid (and a recording map); grouping as asked.
  // grouping: 0 off, 1 on, -1 as the set-up leaves it. The grid's own timers are stopped unless
  // `ownTimers`: the tests tick them.
  void MakeTab(int grouping = 0, bool ownTimers = false) {
    QN::ServerViewSetup setup;
    setup.manager = &manager;
    setup.infoView = [this] { return &info; };
    setup.grid = [this](QN::ServerView& view) {
      // The tab owns the pages it gets from these functions; grid and map are plain pointers into
      // it and hold only as long as this tab does.
      auto page = std::make_unique<MonitorCtrl>(view);
      EXPECT_TRUE(page->Create());
      grid = page.get();
      return page;
    };
    setup.map = [this](QN::ServerView&) {
      auto page = std::make_unique<RecordingMap>();
      map = page.get();
      return page;
    };
    // Accepts each request and drops it, so no test waits for or depends on a real name look-up.
    setup.queueLookup = [](QN::HostLookupRequest) { return true; };
    setup.openBrowserTab = [this](const std::wstring& url) {
      opened.push_back(url);
      return true;
    };
    tab = std::make_unique<QN::ServerView>(connection, std::move(setup));
    ASSERT_TRUE(tab->Create(QN::kVisitorViewGrid));
    if (!ownTimers) grid->StopTimers();
    if (grouping >= 0) grid->SetGroupVisitors(grouping != 0);
    // From here on the tester checks each change the model announces and ends the program at once
    // if rows, parents or signals do not fit together.
    tester = std::make_unique<QAbstractItemModelTester>(
        &grid->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  }

  VisitorGridModel& Model() { return grid->GetModel(); }
  QN::VisitorRecord& Record(const std::wstring& sessionId) {
    QN::VisitorRecord* record = grid->FindRecord(sessionId);
    EXPECT_NE(record, nullptr) << "no row for this visitor";
    // Lets a test that failed on a missing row run on without following a null pointer.
    static QN::VisitorRecord none;
    return record ? *record : none;
  }
  QVariant Cell(const std::wstring& sessionId, int column, int role = Qt::DisplayRole) {
    // This asks the model and not the view, so it also reads a column that is hidden, such as the
    // group column.
    return Model().IndexOf(grid->FindRecord(sessionId), column).data(role);
  }
  // Session ids of the shown rows, top to bottom (flat grid).
  std::vector<std::wstring> Order() {
    // Only for a flat grid: a group's row has no visitor record, and the loop uses each one
    // without a check.
    std::vector<std::wstring> ids;
    for (int row = 0; row < Model().rowCount(); ++row)
      ids.emplace_back(Model().RecordAt(Model().index(row, 0))->visitor->sessionId);
    return ids;
  }

  RecordingInfoView info;
  MonitorCtrl* grid = nullptr;
  RecordingMap* map = nullptr;
  std::unique_ptr<QAbstractItemModelTester> tester;
  std::vector<std::wstring> opened;
};

TEST_F(MonitorCtrlTest, CellsFollowThePolledVisitor) {
  MakeTab();
  // Four visitors share the work: one with ordinary values, one with the various marks set, one
  // with values that cannot be used and one with oversized and unclean texts.
  std::vector<TestSupport::Visitor> visitors;
  {
    TestSupport::Visitor v = Browsing("plain");
    v.state = 3;
    v.department = "Sales";
    v.chatStaffName = "Ann";
    v.diff = 65;
    v.city = "Leeds";
    v.region = "Yorkshire";
    v.country = "GB";
    v.countryName = "United Kingdom";
    v.browser = "Firefox";
    v.browserCode = "MO";
    v.searchEngineCode = "Google";
    // The two colours come with and without #, with six and with three digits; FFF stands for
    // FFFFFF, so the text is white.
    v.rowBackgroundColour = "#336699";
    v.rowTextColour = "FFF";
    visitors.push_back(v);
  }
  {
    TestSupport::Visitor v = Browsing("marked");
    v.chatterId = "Vera";
    // The spider's icon takes the place of the chat state's in the state column.
    v.isSpider = true;
    v.hasCampaign = true;
    v.lastVisit = 1700000000;
    v.notes = {{"Ann", "Called before"}};
    v.history.push_back({7, "Vera", "Ann", "Sales", 1690000000});
    v.variables = {{"cart", "3 items"}};
    v.group = "VIP";
    // No row colour is given here, so the group's colour becomes the background: #FC0 doubles each
    // digit to FF, CC, 00.
    v.groupColour = "#FC0";
    v.footprints.push_back({2, true, "http://shop.test/b", "B", "", 11, 21});
    v.footprints.push_back({3, true, "http://shop.test/c", "C", "", 12, 22});
    visitors.push_back(v);
  }
  {
    TestSupport::Visitor v = Browsing("odd");
    v.country = "xx";
    v.group = "Odd colour";
    // A group colour that cannot be read leaves the cells with a white background.
    v.groupColour = "not a colour";
    visitors.push_back(v);
  }
  {
    // What a hostile visitor sends: a name of a megabyte, markup and line breaks.
    TestSupport::Visitor v = Browsing("hostile");
    // 1 << 20 is 1048576 letters. The cell shows kShownTextLimit - 1 of them and an ellipsis,
    // which together make exactly the limit.
    v.chatterId = std::string(1 << 20, 'M');
    // Carriage return and line feed each become one blank, hence two blanks before East; the tags
    // stay as plain characters.
    v.city = "<b>Leeds</b>\r\nEast";
    visitors.push_back(v);
  }
  Poll(visitors);

  // Icon numbers are cells of the icon strip, and 0 is the empty cell. Without a name the visitor
  // column shows the IP address, and 65 seconds show as 00:01:05.
  struct Case {
    const wchar_t* session;
    int column;
    int role;
    QVariant expected;
  } cases[] = {
      {L"plain", QN::kColChatterId, Qt::DisplayRole, QStringLiteral("192.0.2.10")},
      {L"plain", QN::kColStatus, Qt::DisplayRole, QStringLiteral("In a chat")},
      {L"plain", QN::kColState, QN::kIconIndexRole, 3},
      {L"plain", QN::kColDepartment, Qt::DisplayRole, QStringLiteral("Sales")},
      {L"plain", QN::kColOperator, Qt::DisplayRole, QStringLiteral("Ann")},
      {L"plain", QN::kColWaitTime, Qt::DisplayRole, QString()},
      {L"plain", QN::kColTotalTime, Qt::DisplayRole, QStringLiteral("00:01:05")},
      {L"plain", QN::kColRepeatVisitor, QN::kIconIndexRole, 0},
      {L"plain", QN::kColNotes, QN::kIconIndexRole, 0},
      {L"plain", QN::kColHistory, QN::kIconIndexRole, 0},
      {L"plain", QN::kColVariables, QN::kIconIndexRole, 0},
      {L"plain", QN::kColCampaign, QN::kIconIndexRole, 0},
      {L"plain", QN::kColBrowser, QN::kIconIndexRole, 16},
      {L"plain", QN::kColSearchEngine, QN::kIconIndexRole, 21},
      {L"plain", QN::kColCurrentPage, Qt::DisplayRole, QStringLiteral("http://shop.test/plain")},
      {L"plain", QN::kColCurrentPage, QN::kIconIndexRole, -1},
      {L"plain", QN::kColReferrer, Qt::DisplayRole,
       QStringLiteral("http://search.test/?q=plain")},
      {L"plain", QN::kColLastVisit, Qt::DisplayRole, QString()},
      {L"plain", QN::kColCity, Qt::DisplayRole, QStringLiteral("Leeds")},
      {L"plain", QN::kColRegion, Qt::DisplayRole, QStringLiteral("Yorkshire")},
      {L"plain", QN::kColCountry, Qt::DisplayRole, QStringLiteral("United Kingdom")},
      {L"plain", QN::kColCountry, QN::kIconIndexRole, 116},
      {L"plain", QN::kColGroup, Qt::DisplayRole, QStringLiteral("No group")},
      {L"plain", QN::kColCity, Qt::BackgroundRole, QBrush(QColor(0x33, 0x66, 0x99))},
      {L"plain", QN::kColChatterId, Qt::ForegroundRole, QBrush(QColor(Qt::white))},
      {L"marked", QN::kColChatterId, Qt::DisplayRole, QStringLiteral("Vera")},
      {L"marked", QN::kColState, QN::kIconIndexRole, 8},
      {L"marked", QN::kColRepeatVisitor, QN::kIconIndexRole, 9},
      {L"marked", QN::kColNotes, QN::kIconIndexRole, 10},
      {L"marked", QN::kColHistory, QN::kIconIndexRole, 11},
      {L"marked", QN::kColCampaign, QN::kIconIndexRole, 12},
      {L"marked", QN::kColVariables, QN::kIconIndexRole, 13},
      {L"marked", QN::kColCurrentPage, Qt::DisplayRole, QStringLiteral("3 pages open")},
      {L"marked", QN::kColCurrentPage, QN::kIconIndexRole, 14},
      {L"marked", QN::kColBrowser, QN::kIconIndexRole, 0},
      {L"marked", QN::kColGroup, Qt::DisplayRole, QStringLiteral("VIP")},
      {L"marked", QN::kColStatus, Qt::BackgroundRole, QBrush(QColor(0xFF, 0xCC, 0x00))},
      {L"odd", QN::kColCountry, QN::kIconIndexRole, 0},
      {L"odd", QN::kColCountry, Qt::BackgroundRole, QBrush(QColor(Qt::white))},
      // Cells show one bounded line of what the visitor sent, never markup.
      {L"hostile", QN::kColChatterId, Qt::DisplayRole,
       QString(kShownTextLimit - 1, QLatin1Char('M')) + QChar(0x2026)},
      {L"hostile", QN::kColCity, Qt::DisplayRole, QStringLiteral("<b>Leeds</b>  East")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Cell(c.session, c.column, c.role), c.expected)
        << "visitor " << QString::fromWCharArray(c.session).toStdString() << ", column "
        << c.column << ", role " << c.role;

  EXPECT_EQ(tab->GetVisitor(L"hostile")->chatterId.size(), size_t(1) << 20)
      << "the record keeps the whole name";
  const VisitorPtr marked = tab->GetVisitor(L"marked");
  ASSERT_TRUE(marked && marked->lastVisit.valid);
  // The expected text is made from the record that was read, so it fits whatever time zone the
  // test runs in.
  EXPECT_EQ(Cell(L"marked", QN::kColLastVisit).toString().toStdWString(),
            GetDateTimeFormat(marked->lastVisit.local));
  EXPECT_TRUE(Cell(L"plain", QN::kColCountry, Qt::DecorationRole).value<QIcon>().isNull() == false)
      << "the flag is drawn from the strip";
  EXPECT_EQ(Model().headerData(QN::kColNotes, Qt::Horizontal, Qt::ToolTipRole).toString(),
            QStringLiteral("Has notes"));
}

TEST(VisitorGridColours, ParseColourReadsBothFormsAndFallsBackOnAnythingElse) {
  const QColor fallback(1, 2, 3);
  // After blanks and at most one leading # are taken off, exactly three or six hex digits must
  // remain. A colour name such as red is refused as well, so the caller gets its fallback.
  struct Case {
    const wchar_t* text;
    QColor expected;
  } cases[] = {
      {L"#FFFFFF", QColor(255, 255, 255)}, {L"FFFFFF", QColor(255, 255, 255)},
      {L"#FFF", QColor(255, 255, 255)},    {L"fff", QColor(255, 255, 255)},
      {L"#1a2B3c", QColor(0x1A, 0x2B, 0x3C)}, {L" #102030 ", QColor(0x10, 0x20, 0x30)},
      {L"", fallback},                     {L"#", fallback},
      {L"#12345", fallback},               {L"#GGGGGG", fallback},
      {L"##FFFFFF", fallback},             {L"#FFFFFFF", fallback},
      {L"red", fallback},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QN::ParseColour(c.text, fallback), c.expected)
        << QString::fromWCharArray(c.text).toStdString();
}

TEST(VisitorIcons, FlagLookUpIsByTheExactKey) {
  QN::CountryFlagMap flags;
  // Keys are lower case and the look-up does not fold case, so GB finds nothing. That works for
  // the grid because the country is already lower case once the visitor has been read: NZ arrives
  // as nz.
  QN::BuildCountryFlagMap(flags);
  EXPECT_EQ(flags.size(), 247u);
  struct Case {
    const wchar_t* country;
    int index;
  } cases[] = {{L"ad", 38}, {L"gb", 116}, {L"us", 267}, {L"zw", 284}, {L"catalonia", 74},
               {L"wales", 277}, {L"GB", 0}, {L"", 0}, {L"xx", 0}, {L"g", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(QN::FindCountryFlag(flags, c.country), c.index)
        << QString::fromWCharArray(c.country).toStdString();
}

TEST(VisitorIcons, TheBuiltStripHoldsEveryCell) {
  UiTest::EnsureApp();
  const QPixmap strip = Telvar::ResourcePixmap(Telvar::IDB_VISITORICONS);
  ASSERT_FALSE(strip.isNull()) << "the build lays the strip out beside the program";
  // One row of square cells, so cell n starts at x = n * kIconSize; a changed icon count without a
  // new picture fails here.
  EXPECT_EQ(strip.width(), QN::kIconCount * QN::kIconSize);
  EXPECT_EQ(strip.height(), QN::kIconSize);
  const QN::VisitorIconStrip cut(strip);
  ASSERT_TRUE(cut.IsLoaded());
  EXPECT_TRUE(cut.Icon(0).isNull()) << "cell 0 stands for no icon";
  const QImage image = strip.toImage();
  // Every cell but the empty one has a picture.
  for (int cell = 1; cell < QN::kIconCount; ++cell) {
    // One pixel that is not fully transparent is enough; the loops stop at the first.
    bool painted = false;
    for (int y = 0; y < QN::kIconSize && !painted; ++y)
      for (int x = 0; x < QN::kIconSize && !painted; ++x)
        painted = qAlpha(image.pixel(cell * QN::kIconSize + x, y)) > 0;
    EXPECT_TRUE(painted) << "cell " << cell << " is empty";
  }
  // 100 x 16 is not the size of the strip. Cutting cells from it would reach past its end, so it
  // counts as not loaded and gives a null icon.
  EXPECT_FALSE(QN::VisitorIconStrip(QPixmap(100, 16)).IsLoaded()) << "a damaged strip is refused";
  EXPECT_TRUE(QN::VisitorIconStrip(QPixmap(100, 16)).Icon(5).isNull());
}

TEST(VisitorCodes, SearchEngineAndBrowserPictures) {
  // A known engine without a picture of its own, such as 27, gives unknown_se.png; an unknown code
  // gives no file at all.
  struct SearchCase {
    int code;
    const wchar_t* name;
    const wchar_t* file;
  } engines[] = {{21, L"Google", L"google.png"},   {27, L"msn.com", L"unknown_se.png"},
                 {29, L"Excite", L"unknown_se.png"}, {31, L"dmoz.org", L"dmoz.png"},
                 {35, L"C|Net Search", L"cnet.png"}, {37, L"Alexa", L"alexa.png"},
                 {0, L"", L""},                     {20, L"", L""}, {38, L"", L""}};
  for (const SearchCase& c : engines) {
    QN::SiteVisitor visitor;
    visitor.searchEngineCode = c.code;
    // Both start with other text to show that an unknown code, such as 20 or 38, empties them
    // rather than leaving them alone.
    std::wstring name = L"old", file = L"old";
    visitor.GetSearchEngine(name, file);
    EXPECT_EQ(name, c.name) << c.code;
    EXPECT_EQ(file, c.file) << c.code;
    // A name must lead back to its code, which can be asked only where the code has a name.
    if (*c.name) {
      EXPECT_EQ(QN::SearchEngineCodeFromText(c.name), c.code);
    }
  }
  struct BrowserCase {
    int code;
    const wchar_t* file;
  } browsers[] = {{15, L"ie.png"},    {16, L"ff.png"},        {17, L"safari.png"},
                  {18, L"opera.png"}, {19, L"konqueror.png"}, {20, L"chrome.png"},
                  {0, L"unknown.png"}, {21, L"unknown.png"}};
  for (const BrowserCase& c : browsers) {
    QN::SiteVisitor visitor;
    visitor.browserCode = c.code;
    visitor.browser = L"Some Browser";
    std::wstring name, file;
    visitor.GetBrowser(name, file);
    EXPECT_EQ(name, L"Some Browser") << "the visitor's own text, whatever the code";
    // Unlike the search engines, a browser with an unknown code still gets a file.
    EXPECT_EQ(file, c.file) << c.code;
  }
}

TEST_F(MonitorCtrlTest, ColumnFlagsMapOntoColumns) {
  MakeTab();
  for (int flag = 0; flag < 20; ++flag) {
    std::array<int32_t, 20> flags;
    flags.fill(1);
    flags[static_cast<size_t>(flag)] = 0;
    grid->ApplyColumnSettings(flags);
    // Column 2 has no flag, so from flag 2 on the column is one higher: flag 1 is column 1, flag 2
    // column 3 and flag 19 column 20.
    const int column = flag < 2 ? flag : flag + 1;
    for (int c = 0; c < QN::kMonitorColumnCount; ++c)
      EXPECT_EQ(grid->isColumnHidden(c), c == column || c == QN::kColGroup)
          << "flag " << flag << ", column " << c;
  }
  std::array<int32_t, 20> none{};
  grid->ApplyColumnSettings(none);
  EXPECT_FALSE(grid->isColumnHidden(QN::kColChatterId)) << "the visitor column always shows";
  std::array<int32_t, 20> all;
  all.fill(1);
  grid->ApplyColumnSettings(all);
  EXPECT_TRUE(grid->isColumnHidden(QN::kColGroup)) << "the group column never shows";

  // The defaults: referrer, total time, last visit, last chat, city and region start hidden.
  grid->ApplyColumnSettings(QN::SettingsDisplay::kDefaultColumns);
  for (int c : {14, 15, 16, 17, 18, 19}) EXPECT_TRUE(grid->isColumnHidden(c)) << c;
  for (int c : {0, 1, 2, 3, 11, 13, 20}) EXPECT_FALSE(grid->isColumnHidden(c)) << c;
}

TEST_F(MonitorCtrlTest, AskingVisitorsStayOnTopForEveryColumnAndDirection) {
  MakeTab();
  std::vector<TestSupport::Visitor> visitors;
  const char* names[] = {"delta", "alpha", "echo", "charlie", "bravo"};
  // Each text column gets the names in another rotation, so sorting by a wrong column shows up as
  // a wrong order. echo (i = 2) and bravo (i = 4) ask for a chat.
  for (int i = 0; i < 5; ++i) {
    TestSupport::Visitor v = (i == 2 || i == 4) ? Asking(names[i], 10 * i) : Browsing(names[i]);
    v.chatterId = names[i];
    v.department = names[(i + 2) % 5];
    v.city = names[(i + 3) % 5];
    v.countryName = names[(i + 1) % 5];
    v.diff = static_cast<int64_t>(100 * i);
    visitors.push_back(v);
  }
  Poll(visitors);
  for (int column = 0; column < QN::kMonitorColumnCount; ++column) {
    if (QN::IsIconColumn(column)) continue;
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      grid->sortByColumn(column, order);
      const std::vector<std::wstring> rows = Order();
      ASSERT_EQ(rows.size(), 5u);
      for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(Record(rows[i]).ChatState() == 2, i < 2)
            << "column " << column << (order == Qt::AscendingOrder ? " up" : " down");
      // Among themselves the rows follow the column's shown texts.
      for (size_t i = 1; i < rows.size(); ++i) {
        // Rows 1 and 2 are the last asking visitor and the first other one; between the two parts
        // the column's order does not hold.
        if (i == 2) continue;
        // Comparing texts also works for the times, as those shown here have two digits for the
        // hours.
        const int compare = Cell(rows[i - 1], column).toString().compare(
            Cell(rows[i], column).toString(), Qt::CaseInsensitive);
        EXPECT_TRUE(order == Qt::AscendingOrder ? compare <= 0 : compare >= 0)
            << "column " << column << ", rows " << i - 1 << " and " << i;
      }
    }
  }
  // An icon column does not sort: the order stays.
  grid->sortByColumn(QN::kColChatterId, Qt::AscendingOrder);
  const std::vector<std::wstring> before = Order();
  // Moves the indicator as a click on the header would; the model must keep its old sort column.
  grid->header()->setSortIndicator(QN::kColNotes, Qt::DescendingOrder);
  EXPECT_EQ(Order(), before);
  EXPECT_EQ(Model().GetSortColumn(), QN::kColChatterId);
  EXPECT_EQ(before.front(), L"bravo");
}

TEST_F(MonitorCtrlTest, AskingVisitorsBlinkFromTheFirstUpdateTheyAskIn) {
  MakeTab();
  Poll({Browsing("v")});
  EXPECT_TRUE(Model().GetBlinkList().empty());
  // Four ticks are two full blinks. Where a visitor asks, the list is sorted before it is
  // compared, so the test does not depend on the phase in which the first tick falls.
  const auto icons = [&] {
    std::vector<int> seen;
    for (int tick = 0; tick < 4; ++tick) {
      grid->OnTimer(MonitorCtrl::kTimerBlink);
      seen.push_back(Cell(L"v", QN::kColState, QN::kIconIndexRole).toInt());
    }
    return seen;
  };
  EXPECT_EQ(icons(), (std::vector<int>{1, 1, 1, 1})) << "a browsing visitor does not blink";

  Poll({Asking("v")});
  EXPECT_EQ(Record(L"v").blinking, 1);
  std::vector<int> lit = icons();
  std::sort(lit.begin(), lit.end());
  EXPECT_EQ(lit, (std::vector<int>{0, 0, 2, 2})) << "the asking icon and none in turn";

  // Taking the chat ends the blinking in the update itself, without a tick: the state icon must be
  // back even if the row was in its dark phase.
  TestSupport::Visitor chatting = Browsing("v");
  chatting.inChat = true;
  chatting.state = 3;
  Poll({chatting});
  EXPECT_EQ(Record(L"v").blinking, 0);
  EXPECT_EQ(Cell(L"v", QN::kColState, QN::kIconIndexRole).toInt(), 3)
      << "the state shows again at once";
  EXPECT_EQ(icons(), (std::vector<int>{3, 3, 3, 3}));

  Poll({Asking("v")});
  lit = icons();
  std::sort(lit.begin(), lit.end());
  EXPECT_EQ(lit, (std::vector<int>{0, 0, 2, 2})) << "asking again blinks again";
  EXPECT_EQ(Model().GetBlinkList().size(), 1u);

  Poll({});
  EXPECT_TRUE(Model().GetBlinkList().empty()) << "a departed visitor leaves the blink list";
  grid->OnTimer(MonitorCtrl::kTimerBlink);  // nothing left to touch
}

TEST_F(MonitorCtrlTest, PollsWithoutVisitorsLeaveTheEmptyGridAlone) {
  MakeTab();
  Poll({});
  // The spy starts only after the first empty update, so what that one does to build the grid is
  // not counted.
  QSignalSpy resets(&Model(), &QAbstractItemModel::modelAboutToBeReset);
  Poll({});
  Poll({});
  EXPECT_EQ(resets.count(), 0) << "an empty grid was laid out again";
  Poll({Browsing("v")});
  EXPECT_EQ(Order(), std::vector<std::wstring>{L"v"});
  Poll({});
  EXPECT_EQ(Model().rowCount(), 0);
}

TEST_F(MonitorCtrlTest, CountersSortByTheirTimeAlsoPastNinetyNineHours) {
  MakeTab();
  // 359999 and 360000 seconds, shown as 99:59:59 and 100:00:00. Compared as text the longer time
  // would come first, as 1 sorts before 9; the sort has to use the seconds.
  const uint32_t hours99 = 99 * 3600 + 59 * 60 + 59, hours100 = 100 * 3600;
  struct Case {
    const char* name;
    int column;
  };
  for (const Case& c : {Case{"time on the site", QN::kColTotalTime},
                        Case{"time waiting for a chat", QN::kColWaitTime}}) {
    SCOPED_TRACE(c.name);
    std::vector<TestSupport::Visitor> visitors;
    for (const auto& [name, seconds] : {std::pair{"long", hours100}, std::pair{"short", 5u},
                                        std::pair{"middle", hours99}}) {
      // Wait and total time get the same seconds, so one expected order serves both columns.
      TestSupport::Visitor v = Asking(name, static_cast<int>(seconds));
      v.diff = seconds;
      visitors.push_back(v);
    }
    Poll(visitors);
    EXPECT_EQ(Cell(L"long", c.column).toString(), QStringLiteral("100:00:00"));
    grid->sortByColumn(c.column, Qt::AscendingOrder);
    EXPECT_EQ(Order(), (std::vector<std::wstring>{L"short", L"middle", L"long"}));
    grid->sortByColumn(c.column, Qt::DescendingOrder);
    EXPECT_EQ(Order(), (std::vector<std::wstring>{L"long", L"middle", L"short"}));
    // Leaves the counter column, so the next case starts from another sorting.
    grid->sortByColumn(QN::kColChatterId, Qt::AscendingOrder);
  }
}

TEST_F(MonitorCtrlTest, TheTimersRunOnlyWhileRowsNeedThem) {
  MakeTab(0, true);
  struct Step {
    const char* name;
    std::vector<TestSupport::Visitor> visitors;
    bool counting, blinking;
  };
  // Each step is one poll on the grid the step before left. Counting runs while there is a row at
  // all, blinking only while one of them asks; both have to stop again, not just start.
  const Step steps[] = {
      {"no visitors", {}, false, false},
      {"one browsing", {Browsing("v")}, true, false},
      {"one asking for a chat", {Browsing("v"), Asking("w")}, true, true},
      {"the request taken", {Browsing("v"), Browsing("w")}, true, false},
      {"everybody gone", {}, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Poll(step.visitors);
    EXPECT_EQ(grid->IsCounting(), step.counting);
    EXPECT_EQ(grid->IsBlinking(), step.blinking);
  }
}

TEST_F(MonitorCtrlTest, TheBlinkAndTheCountersRepaintInTheSamePassesAsTheRestOfTheWindow) {
  MakeTab(0, true);
  Poll({Asking("asks", 3), Browsing("browses")});
  // The grid in a window beside another part that ticks at the blink's and at the counters'
  // periods (the tab strip's blink, another grid's counters).
  QWidget frame;
  auto* layout = new QVBoxLayout(&frame);
  layout->addWidget(tab.get());
  // Destroying frame would delete its child widgets, tab among them, and the fixture would then
  // delete tab again. The guard is made after frame and so runs before frame is destroyed.
  const auto release = qScopeGuard([&] { tab->setParent(nullptr); });  // the fixture owns it
  QWidget blinker, counter;
  blinker.setFixedHeight(8);
  counter.setFixedHeight(8);
  layout->addWidget(&blinker);
  layout->addWidget(&counter);
  frame.resize(700, 300);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  UiTest::UpdatePasses passes(&frame);
  passes.Watch(grid->viewport());
  passes.Watch(&blinker);
  passes.Watch(&counter);
  // Plays another part of the window that repaints on the shared metronome. If the grid ticked on
  // timers of its own, its repaints could fall into passes of their own.
  const auto other = [&](QWidget& part, int periodMs) {
    return QN::Metronome::Shared().Join(periodMs, [&part] { part.update(); });
  };
  QN::Metronome::Beat beats[] = {other(blinker, MonitorCtrl::kBlinkMs),
                                 other(counter, MonitorCtrl::kCounterMs)};
  // Passes up to here come from showing the window and say nothing about the ticks.
  const int start = passes.count;
  const auto after = [&](QWidget* part) {
    std::vector<int> later;
    for (int pass : passes.PaintedIn(part))
      if (pass > start) later.push_back(pass);
    return later;
  };
  ASSERT_TRUE(TestSupport::WaitUntil([&] {
    return after(&blinker).size() >= 3 && after(&counter).size() >= 3;
  }));
  // The local name hides the member, hence this->grid.
  const std::vector<int> grid = after(this->grid->viewport());
  for (QWidget* part : {&blinker, &counter}) {
    // Only one direction is checked: each pass that paints one of the other parts must paint the
    // grid as well, while the grid may paint in further passes.
    for (int pass : after(part)) {
      EXPECT_TRUE(std::find(grid.begin(), grid.end(), pass) != grid.end())
          << "the grid ticked in a flush of its own (pass " << pass << ")";
    }
  }
}

TEST_F(MonitorCtrlTest, CountersFollowTheChatRequest) {
  MakeTab();
  TestSupport::Visitor early = Asking("early", 40);
  early.diff = 100;
  TestSupport::Visitor late = Browsing("late");
  late.diff = 5;
  late.waitTime = 99;  // not asking: not shown
  // A new row takes its counters from the server: early starts with 40 and 100 seconds. From then
  // on each tick adds one second, and the later polls in this test do not set them back.
  Poll({early, late});
  EXPECT_EQ(Cell(L"early", QN::kColWaitTime).toString(), QStringLiteral("00:00:40"));
  EXPECT_EQ(Cell(L"late", QN::kColWaitTime).toString(), QString())
      << "the server's wait time counts only for a visitor who asks";
  grid->OnTimer(MonitorCtrl::kTimerCounters);
  EXPECT_EQ(Cell(L"early", QN::kColWaitTime).toString(), QStringLiteral("00:00:41"));
  EXPECT_EQ(Cell(L"late", QN::kColWaitTime).toString(), QString()) << "cleared while not asking";
  EXPECT_EQ(Cell(L"early", QN::kColTotalTime).toString(), QStringLiteral("00:01:41"));
  EXPECT_EQ(Cell(L"late", QN::kColTotalTime).toString(), QStringLiteral("00:00:06"));

  // Later updates keep the rows' own counters; asking that starts later counts from 0.
  TestSupport::Visitor lateAsking = Asking("late", 500);
  lateAsking.diff = 5;
  // early is sent again with 40 and 100 but goes on from its own 41 and 101. late was already
  // known as not asking, so the server's 500 is ignored: two ticks make 2.
  Poll({early, lateAsking});
  grid->OnTimer(MonitorCtrl::kTimerCounters);
  grid->OnTimer(MonitorCtrl::kTimerCounters);
  EXPECT_EQ(Cell(L"late", QN::kColWaitTime).toString(), QStringLiteral("00:00:02"));
  EXPECT_EQ(Cell(L"early", QN::kColWaitTime).toString(), QStringLiteral("00:00:43"));
  EXPECT_EQ(Cell(L"late", QN::kColTotalTime).toString(), QStringLiteral("00:00:08"));

  TestSupport::Visitor answered = Browsing("early");
  answered.inChat = true;
  Poll({answered, lateAsking});
  grid->OnTimer(MonitorCtrl::kTimerCounters);
  EXPECT_EQ(Cell(L"early", QN::kColWaitTime).toString(), QString()) << "the request ended";
  // 100 seconds from the server and four ticks make 104, which is 00:01:44.
  EXPECT_EQ(Cell(L"early", QN::kColTotalTime).toString(), QStringLiteral("00:01:44"));
}

// Between two ticks a wait can end and start again, or end with the visitor leaving.
TEST_F(MonitorCtrlTest, AWaitEndedBetweenTicksGoesOnOrGoesWithItsVisitor) {
  MakeTab();
  // again goes from 10 to 11 at the tick, stops and asks once more without a tick between, and
  // shows 12 after the next one: neither the server's 99 nor a new start at 0 counts. leaves drops
  // out while the end of its wait is still to be handled, so the second tick must not touch its
  // row.
  Poll({Asking("again", 10), Asking("leaves", 20)});
  grid->OnTimer(MonitorCtrl::kTimerCounters);
  Poll({Browsing("again"), Browsing("leaves")});
  Poll({Asking("again", 99)});
  grid->OnTimer(MonitorCtrl::kTimerCounters);
  EXPECT_EQ(Cell(L"again", QN::kColWaitTime).toString(), QStringLiteral("00:00:12"))
      << "asking again before the tick goes on from the row's own count";
  EXPECT_EQ(grid->FindRecord(L"leaves"), nullptr);
  Poll({Browsing("again")});
  grid->OnTimer(MonitorCtrl::kTimerCounters);
  EXPECT_EQ(Cell(L"again", QN::kColWaitTime).toString(), QString());
}

using CellKey = std::pair<const QN::VisitorRecord*, int>;

// The text of every visitor cell of the grid, flat or under its group.
std::map<CellKey, QString> CellTexts(const VisitorGridModel& model) {
  // Cells are keyed by record and column, not by row, so two calls can be compared even if rows
  // have moved. The records must live through both calls.
  std::map<CellKey, QString> texts;
  // A group's row has no record and is skipped itself, but the walk goes on into the rows under
  // it.
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
      const QModelIndex first = model.index(row, 0, parent);
      if (const QN::VisitorRecord* record = model.RecordAt(first)) {
        for (int column = 0; column < model.columnCount(parent); ++column)
          texts[{record, column}] = model.index(row, column, parent).data().toString();
      }
      walk(first);
    }
  };
  walk({});
  return texts;
}

TEST_F(MonitorCtrlTest, ACounterTickAnnouncesOnlyTheCellsWhoseTextChanged) {
  for (int grouping : {0, 1}) {
    SCOPED_TRACE(grouping ? "grouped" : "flat");
    MakeTab(grouping);
    Poll({Asking("asks", 3), Browsing("browses"), Asking("stops", 7), Browsing("also browses")});
    // After this tick stops has a running wait; the next poll ends it, but its text is cleared
    // only by the tick that is measured below.
    grid->OnTimer(MonitorCtrl::kTimerCounters);
    Poll({Asking("asks", 3), Browsing("browses"), Browsing("stops"), Browsing("also browses")});

    const std::map<CellKey, QString> before = CellTexts(Model());
    QSignalSpy changes(&Model(), &QAbstractItemModel::dataChanged);
    grid->OnTimer(MonitorCtrl::kTimerCounters);
    const std::map<CellKey, QString> after = CellTexts(Model());

    std::set<CellKey> changed;
    for (const auto& [cell, text] : after) {
      if (before.at(cell) != text) changed.insert(cell);
    }
    // A signal covers a rectangle from its first to its last index, both under one parent, so it
    // is spread out into single cells here.
    std::set<CellKey> announced;
    for (const QList<QVariant>& change : changes) {
      const auto first = change[0].value<QModelIndex>();
      const auto last = change[1].value<QModelIndex>();
      for (int row = first.row(); row <= last.row(); ++row) {
        for (int column = first.column(); column <= last.column(); ++column)
          announced.insert({Model().RecordAt(Model().index(row, 0, first.parent())), column});
      }
    }
    // Both directions count: a changed cell that is not announced would keep its old text on
    // screen, and an announced one that did not change would be repainted for nothing.
    EXPECT_EQ(announced, changed);
    // Every total time, the asking visitor's wait and the wait that ended.
    EXPECT_EQ(changed.size(), 4u + 2u);
    EXPECT_EQ(Cell(L"stops", QN::kColWaitTime).toString(), QString());
  }
}

TEST_F(MonitorCtrlTest, RefreshKeepsSelectionAndCollapsedGroupsAndDropsLeavers) {
  MakeTab(1);
  TestSupport::Visitor a = Browsing("a"), b = Browsing("b"), c = Browsing("c"), d = Browsing("d");
  a.group = "Gold";
  b.group = "Gold";
  c.group = "Silver";
  Poll({a, b, c, d});
  ASSERT_EQ(Model().GroupCount(), 3);
  EXPECT_EQ(Model().GroupCaption(0), QStringLiteral("Gold"));
  EXPECT_EQ(Model().GroupCaption(1), QStringLiteral("No group"));
  EXPECT_EQ(Model().rowCount(Model().GroupIndex(0)), 2);
  EXPECT_EQ(Model().GroupIndex(0).data().toString(), QStringLiteral("Gold (2)"));

  // Silver is the third group now and the second once d and its group are gone; the collapsed
  // state has to follow the group, not its row number.
  grid->collapse(Model().GroupIndex(2));  // Silver
  // Selects the whole row as a click would, so the way from the grid through the tab to the map is
  // used in full.
  grid->selectionModel()->setCurrentIndex(Model().IndexOf(grid->FindRecord(L"b")),
                                          QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
  ASSERT_TRUE(tab->GetSelectedVisitor());
  EXPECT_EQ(tab->GetSelectedVisitor()->sessionId, L"b") << "the grid's selection reaches the tab";
  ASSERT_EQ(map->selected.size(), 1u) << "and through it the map";

  TestSupport::Visitor e = Browsing("e");
  e.group = "Silver";
  Poll({a, b, c, e});
  EXPECT_EQ(grid->FindRecord(L"d"), nullptr) << "a departed visitor's row goes";
  EXPECT_EQ(Model().GroupCount(), 2) << "and with it its empty group";
  EXPECT_TRUE(grid->isExpanded(Model().GroupIndex(0)));
  EXPECT_FALSE(grid->isExpanded(Model().GroupIndex(1))) << "Silver stays collapsed";
  ASSERT_NE(grid->GetSelectedRecord(), nullptr);
  EXPECT_EQ(grid->GetSelectedRecord()->visitor->sessionId, L"b");
  EXPECT_EQ(grid->GetSelectedRecord()->visitor, tab->GetVisitor(L"b"))
      << "the row holds the tab's newest record";
  EXPECT_EQ(map->selected.size(), 1u) << "keeping the selection tells no one";

  // The selection made elsewhere (the map) is shown; an unknown visitor changes nothing.
  tab->SelectVisitor(tab->GetVisitor(L"e"), QN::kListenerMap);
  EXPECT_EQ(grid->GetSelectedRecord()->visitor->sessionId, L"e");
  tab->SelectVisitor(nullptr, QN::kListenerMap);
  EXPECT_EQ(grid->GetSelectedRecord()->visitor->sessionId, L"e");

  // Without grouping the same rows stand flat.
  grid->SetGroupVisitors(false);
  EXPECT_EQ(Model().rowCount(), 4);
  EXPECT_EQ(grid->GetSelectedRecord()->visitor->sessionId, L"e");
}

// A grid out of sight (the map is shown) keeps its records current but makes its rows when it
// shows again, with the selection made meanwhile on the map.
TEST_F(MonitorCtrlTest, AGridOutOfSightMakesItsRowsWhenItShows) {
  MakeTab(0);
  grid->sortByColumn(QN::kColChatterId, Qt::AscendingOrder);
  tab->resize(800, 300);
  tab->show();
  QApplication::processEvents();
  Poll({Browsing("b"), Browsing("a")});
  EXPECT_EQ(Order(), (std::vector<std::wstring>{L"a", L"b"}));
  // Gives the grid a selection before it is hidden; later this old one must not win over the
  // choice made on the map.
  tab->SelectVisitor(tab->GetVisitor(L"a"), QN::kListenerMap);
  ASSERT_NE(grid->GetSelectedRecord(), nullptr);

  tab->SetView(QN::kVisitorViewMap);
  QApplication::processEvents();
  ASSERT_FALSE(grid->isVisible());
  QSignalSpy resets(&Model(), &QAbstractItemModel::modelReset);
  Poll({Browsing("b"), Browsing("a"), Browsing("c")});
  EXPECT_EQ(resets.count(), 0) << "no rows made out of sight";
  EXPECT_NE(grid->FindRecord(L"c"), nullptr) << "a newcomer has its record at once";
  tab->SelectVisitor(tab->GetVisitor(L"c"), QN::kListenerMap);
  Poll({Browsing("b"), Browsing("a"), Browsing("c")});
  EXPECT_EQ(tab->GetSelectedVisitor()->sessionId, L"c")
      << "the map's choice stands over the grid's rows out of sight";
  // "a" starts asking out of sight: its row learns of it when the grid shows.
  Poll({Browsing("c"), Asking("a", 30)});
  EXPECT_EQ(grid->FindRecord(L"b"), nullptr) << "a leaver's record goes at once";
  EXPECT_TRUE(Model().GetBlinkList().empty()) << "the rows out of sight are not updated";
  EXPECT_EQ(grid->FindRecord(L"a")->visitor, tab->GetVisitor(L"a"))
      << "but hold their visitor's newest record: an old one keeps its whole update";
  // A tick out of sight does not count for a, whose row has not yet learned that it asks; the 35
  // expected below comes from the poll that follows.
  grid->OnTimer(MonitorCtrl::kTimerCounters);
  Poll({Browsing("c"), Asking("a", 35)});

  tab->SetView(QN::kVisitorViewGrid);
  QApplication::processEvents();
  EXPECT_EQ(Order(), (std::vector<std::wstring>{L"a", L"c"}));
  ASSERT_NE(grid->GetSelectedRecord(), nullptr);
  EXPECT_EQ(grid->GetSelectedRecord()->visitor->sessionId, L"c") << "chosen on the map meanwhile";
  EXPECT_EQ(Model().GetBlinkList().size(), 1u);
  // A wait that a row in sight sees begin counts from 0. Here the beginning was missed, so the row
  // starts from the server's number.
  EXPECT_EQ(Cell(L"a", QN::kColWaitTime).toString(), QStringLiteral("00:00:35"))
      << "the wait not counted out of sight comes from the server";
  grid->OnTimer(MonitorCtrl::kTimerCounters);
  EXPECT_EQ(Cell(L"a", QN::kColWaitTime).toString(), QStringLiteral("00:00:36"));
  Poll({Browsing("c"), Asking("a", 90)});
  EXPECT_EQ(Cell(L"a", QN::kColWaitTime).toString(), QStringLiteral("00:00:36"))
      << "in sight, the grid counts the wait itself";
}

TEST_F(MonitorCtrlTest, LinkClicksOpenTheClickedAddressOrTheFootprints) {
  MakeTab();
  TestSupport::Visitor one = Browsing("one");
  TestSupport::Visitor several = Browsing("several");
  // With a second open page the cell stands for several addresses, so a click shows the list of
  // pages instead of opening one.
  several.footprints.push_back({2, true, "http://shop.test/b", "B", "", 11, 21});
  TestSupport::Visitor hostile = Browsing("hostile");
  // Both texts come from the visitor. A script address and a local file must not be opened, so a
  // click on either does nothing.
  hostile.referrer = "javascript:alert(1)";
  hostile.currentPage = "file:///etc/passwd";
  TestSupport::Visitor none = Browsing("none");
  none.referrer = "";
  Poll({one, several, hostile, none});

  struct Case {
    const wchar_t* session;
    int column;
    std::vector<std::wstring> opened;
    int footprints;
  } cases[] = {
      {L"one", QN::kColCurrentPage, {L"http://shop.test/one"}, 0},
      {L"one", QN::kColReferrer, {L"http://search.test/?q=one"}, 0},
      {L"several", QN::kColCurrentPage, {}, 1},
      {L"several", QN::kColReferrer, {L"http://search.test/?q=several"}, 0},
      {L"hostile", QN::kColReferrer, {}, 0},
      {L"hostile", QN::kColCurrentPage, {}, 0},
      {L"none", QN::kColReferrer, {}, 0},
  };
  for (const Case& c : cases) {
    // Both recorders are cleared for each case, so a click that does nothing is told from one that
    // acted before.
    opened.clear();
    info.footprints = 0;
    grid->OnHyperlinkClick(grid->FindRecord(c.session), c.column);
    EXPECT_EQ(opened, c.opened) << QString::fromWCharArray(c.session).toStdString() << " "
                                << c.column;
    EXPECT_EQ(info.footprints, c.footprints);
  }
  grid->OnHyperlinkClick(nullptr, QN::kColCurrentPage);
  EXPECT_TRUE(opened.empty());

  // With the mouse: a click on the link's text opens it, a click beside the text only selects.
  std::array<int32_t, 20> columns;
  // The referrer starts hidden, so all flags are turned on. At a width of 500 the address ends
  // well before the cell does, which leaves blank space for the second click.
  columns.fill(1);
  grid->ApplyColumnSettings(columns);
  grid->header()->resizeSection(QN::kColReferrer, 500);
  tab->resize(1600, 300);
  tab->show();
  QApplication::processEvents();
  const QModelIndex link = Model().IndexOf(grid->FindRecord(L"one"), QN::kColReferrer);
  grid->scrollTo(link);
  const QRect cell = grid->visualRect(link);
  ASSERT_TRUE(cell.isValid());
  opened.clear();
  // 10 pixels from the left edge lie on the text. The same click also selects the row.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
  EXPECT_EQ(opened, std::vector<std::wstring>{L"http://search.test/?q=one"});
  EXPECT_EQ(grid->GetSelectedVisitor(), tab->GetVisitor(L"one"));
  opened.clear();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 5, cell.center().y()));
  EXPECT_TRUE(opened.empty());
}

TEST_F(MonitorCtrlTest, TheLayoutComesBackAndADamagedOneIsIgnoredWhole) {
  MakeTab(1);
  grid->header()->moveSection(grid->header()->visualIndex(QN::kColCity), 0);
  grid->header()->resizeSection(QN::kColDepartment, 140);
  grid->setColumnHidden(QN::kColOperator, true);
  grid->sortByColumn(QN::kColCountry, Qt::DescendingOrder);
  grid->SetGroupVisitors(false);
  // The state covers the order, widths and hiding of columns, the sorting and the grouping as
  // changed above; saving again after the restore must give the same bytes.
  const QByteArray saved = grid->SaveReportState();
  // grid is left pointing at a destroyed page until MakeTab sets it again.
  tab.reset();  // the grid saves as it closes

  MakeTab(-1);  // the set-up groups, then the saved layout applies
  EXPECT_EQ(grid->header()->visualIndex(QN::kColCity), 0);
  EXPECT_EQ(grid->header()->sectionSize(QN::kColDepartment), 140);
  EXPECT_TRUE(grid->isColumnHidden(QN::kColOperator));
  EXPECT_EQ(Model().GetSortColumn(), QN::kColCountry);
  EXPECT_EQ(Model().GetSortOrder(), Qt::DescendingOrder);
  EXPECT_FALSE(grid->IsGroupingVisitors());
  EXPECT_EQ(grid->SaveReportState(), saved);

  // Damaged values: nothing of them is applied.
  grid->sortByColumn(QN::kColChatterId, Qt::AscendingOrder);
  grid->SetGroupVisitors(true);
  // The grid now differs from saved in its sorting and grouping, so a damaged state that was
  // applied in part would show as a difference from before.
  const QByteArray before = grid->SaveReportState();
  QByteArray wrongVersion = saved;
  wrongVersion[7] = 9;
  QByteArray badColumns = saved;
  // The exclusive or changes the byte whatever value it had.
  badColumns[13] = static_cast<char>(badColumns[13] ^ 0x5A);
  QByteArray badSort = saved;
  badSort[badSort.size() - 6] = 7;  // an icon column
  struct Case {
    const char* name;
    QByteArray state;
  } cases[] = {{"empty", {}},
               {"truncated", saved.left(saved.size() - 1)},
               {"longer", saved + QByteArray(1, '\0')},
               {"wrong magic", QByteArray("XXXX") + saved.mid(4)},
               {"wrong version", wrongVersion},
               {"damaged columns", badColumns},
               {"icon column sorts", badSort}};
  for (const Case& c : cases) {
    // A state must be refused before its first change is made: false alone would not do if some
    // columns had already moved.
    EXPECT_FALSE(grid->RestoreReportState(c.state)) << c.name;
    EXPECT_EQ(grid->SaveReportState(), before) << c.name;
  }
  RegistryKey key;
  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, MonitorCtrl::kStateKey));
  // The same by way of the stored value: four bytes that are no layout leave the current one in
  // place.
  ASSERT_TRUE(key.SetBinary(MonitorCtrl::kStateValue, "junk", 4));
  grid->LoadState();
  EXPECT_EQ(grid->SaveReportState(), before);
}

TEST_F(MonitorCtrlTest, TheTestServerSendsEveryVisitorElementTheReaderReads) {
  MakeTab();
  // Most fields get a value of their own, so a mix-up between two elements shows. The & in the
  // group and the tags in the note must survive the way through the test server's answer.
  TestSupport::Visitor v = Browsing("full");
  v.resolution = "1920x1080";
  v.applicationVersion = "5.0";
  v.colourDepth = "24";
  v.min = 3;
  v.max = 9;
  v.diff = 6;
  v.rowBackgroundColour = "#EEE";
  v.rowTextColour = "#111";
  v.hasNotes = v.isSpider = v.hasCampaign = true;
  v.group = "Gold & Co";
  v.groupColour = "#FC0";
  v.history.push_back({7, "Vera", "Ann", "Sales", 1690000000});
  v.notes = {{"Ann", "Likes <b>tea</b>"}};
  v.variables = {{"cart", "3 items"}, {"plan", "pro"}};
  v.alerts.push_back({4, "Big cart", "Over 100"});
  v.alertTimeToLive = 30;
  v.isp = "Example ISP";
  v.organisation = "Example Org";
  v.netSpeed = "Cable";
  v.country = "NZ";
  v.countryName = "New Zealand";
  v.region = "Auckland";
  v.city = "Auckland";
  v.postalCode = "1010";
  v.latitude = "-36.85";
  v.longitude = "174.76";
  v.metroCode = "0";
  v.areaCode = "9";
  v.timeZone = "Pacific/Auckland";
  Poll({v});
  // Taken from the connection and not from the grid, so the reader is checked apart from what the
  // cells make of a value.
  const VisitorPtr read = connection->GetUpdateInfo()->FindVisitor(L"full");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->resolution, L"1920x1080");
  EXPECT_EQ(read->applicationVersion, L"5.0");
  EXPECT_EQ(read->colourDepth, L"24");
  EXPECT_EQ(read->min, 3u);
  EXPECT_EQ(read->max, 9u);
  EXPECT_EQ(read->diff, 6u);
  EXPECT_EQ(read->rowBackgroundColour, L"#EEE");
  EXPECT_EQ(read->rowTextColour, L"#111");
  EXPECT_EQ(read->hasNotes, 1);
  EXPECT_EQ(read->isSpider, 1);
  EXPECT_EQ(read->hasCampaign, 1);
  EXPECT_EQ(read->group, L"Gold & Co");
  EXPECT_EQ(read->groupColour, L"#FC0");
  ASSERT_EQ(read->history.size(), 1u);
  EXPECT_EQ(read->history[0].chatId, 7);
  EXPECT_EQ(read->history[0].fullName, L"Vera");
  EXPECT_EQ(read->history[0].staffName, L"Ann");
  EXPECT_EQ(read->history[0].department, L"Sales");
  EXPECT_EQ(read->history[0].date, 1690000000);
  ASSERT_EQ(read->notes.size(), 1u);
  EXPECT_EQ(read->notes[0].staffName, L"Ann");
  EXPECT_EQ(read->notes[0].text, L"Likes <b>tea</b>");
  ASSERT_EQ(read->variables.size(), 2u);
  EXPECT_EQ(read->variables[1].first, L"plan");
  EXPECT_EQ(read->variables[1].second, L"pro");
  ASSERT_EQ(read->alerts.size(), 1u);
  EXPECT_EQ(read->alerts[0].id, 4);
  EXPECT_EQ(read->alerts[0].title, L"Big cart");
  EXPECT_EQ(read->alerts[0].text, L"Over 100");
  EXPECT_EQ(read->alertTimeToLive, 30u);
  EXPECT_EQ(read->isp, L"Example ISP");
  EXPECT_EQ(read->organisation, L"Example Org");
  EXPECT_EQ(read->netSpeed, L"Cable");
  // Lower case although NZ was sent: the flag look-up needs the key in this form.
  EXPECT_EQ(read->country, L"nz");
  EXPECT_EQ(read->countryName, L"New Zealand");
  EXPECT_EQ(read->region, L"Auckland");
  EXPECT_EQ(read->postalCode, L"1010");
  EXPECT_EQ(read->latitude, L"-36.85");
  EXPECT_EQ(read->longitude, L"174.76");
  EXPECT_EQ(read->metroCode, L"0");
  EXPECT_EQ(read->areaCode, L"9");
  EXPECT_EQ(read->timeZone, L"Pacific/Auckland");
  // Counted from the footprints, of which Browsing gives one.
  EXPECT_EQ(read->activePages, 1);
}

// A grouped grid as a staff member sees it; with TELVAR_FIT_SHOTS set the picture is saved there.
TEST_F(MonitorCtrlTest, AGroupedGridShowsFlagsIconsAndTheBlinkingRequestOnTop) {
  MakeTab(1);
  std::array<int32_t, 20> columns;
  columns.fill(1);
  grid->ApplyColumnSettings(columns);
  struct Row {
    const char* id;
    const char* name;
    const char* country;
    const char* countryName;
    const char* city;
    const char* group;
    const char* colour;
    const char* browser;
    const char* engine;
  } rows[] = {
      {"v1", "Vera Lind", "SE", "Sweden", "Malmo", "Gold", "#FFF4C2", "MO", "Google"},
      {"v2", "", "US", "United States", "Denver", "Gold", "#FFF4C2", "CH", "Bing"},
      {"v3", "Tomas", "DE", "Germany", "Bremen", "", "", "SF", ""},
      {"v4", "", "JP", "Japan", "Osaka", "", "", "IE", "Yahoo!"},
      {"v5", "Ana", "BR", "Brazil", "Recife", "Trial", "#DDEEFF", "OP", ""},
      {"v6", "", "NZ", "New Zealand", "Nelson", "", "", "KO", "Ask"},
  };
  std::vector<TestSupport::Visitor> visitors;
  int i = 0;
  for (const Row& r : rows) {
    // Only v4 asks. Like v3 and v6 it has no group, and it must be first among them although v3
    // comes before it in the list sent.
    TestSupport::Visitor v = i == 3 ? Asking(r.id, 42) : Browsing(r.id);
    v.chatterId = r.name;
    v.ipAddress = "198.51.100." + std::to_string(20 + i);
    v.country = r.country;
    v.countryName = r.countryName;
    v.city = r.city;
    v.group = r.group;
    v.groupColour = r.colour;
    v.browserCode = r.browser;
    v.searchEngineCode = r.engine;
    v.department = i % 2 ? "Sales" : "Support";
    v.diff = 90 * (i + 1);
    v.lastVisit = i % 2 ? 1700000000 + i * 86400 : 0;
    if (i == 1) v.notes = {{"Ann", "VIP"}};
    if (i == 4) {
      v.state = 3;
      v.inChat = true;
      v.chatStaffName = "Ann Baker";
      v.history.push_back({7, "Ana", "Ann", "Sales", 1690000000});
    }
    if (i == 5) v.isSpider = true;
    if (i == 0) v.footprints.push_back({2, true, "http://shop.test/cart", "Cart", "", 11, 21});
    visitors.push_back(v);
    ++i;
  }
  Poll(visitors);
  grid->OnTimer(MonitorCtrl::kTimerCounters);
  // The phase flips with each tick. This line brings it to the same value wherever it stood, so
  // the next tick ends in the phase that shows the icon.
  if (!Model().GetBlinkPhase()) grid->OnTimer(MonitorCtrl::kTimerBlink);
  grid->OnTimer(MonitorCtrl::kTimerBlink);  // the lit phase
  EXPECT_EQ(Cell(L"v4", QN::kColState, QN::kIconIndexRole).toInt(), QN::kIconAsking);
  ASSERT_EQ(Model().GroupCount(), 3);
  // Captions sort as Gold, No group, Trial, which makes the visitors without a group the second
  // one.
  const QModelIndex noGroup = Model().GroupIndex(1);
  ASSERT_EQ(Model().rowCount(noGroup), 3);
  EXPECT_EQ(Model().RecordAt(Model().index(0, 0, noGroup))->visitor->sessionId, L"v4")
      << "the request heads its group";

  tab->resize(1280, 300);
  tab->show();
  // Showing and laying out can post further events, so a few rounds are run before the picture is
  // taken.
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  const QImage shot = tab->grab().toImage();
  EXPECT_EQ(shot.width(), 1280);
  const QString folder = qEnvironmentVariable("TELVAR_FIT_SHOTS");
  // Without the variable the picture is only drawn and measured, and no file is written.
  if (!folder.isEmpty()) {
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/visitor-grid.png")));
  }
}

TEST_F(MonitorCtrlTest, TheGridIsTheTabsGridView) {
  MakeTab();
  Poll({Browsing("x"), Asking("y")});
  EXPECT_EQ(tab->GetMonitorCtrl(), grid);
  EXPECT_EQ(Model().GetRecordCount(), 2u);
  EXPECT_EQ(Order().front(), L"y") << "the asking visitor first";
  // Double click and the context menu reach the tab only over a row.
  grid->OnVisitorSelected(tab->GetVisitor(L"x"));
  // The call above is how the tab tells the grid of a selection. Had the grid reported it back as
  // its own, the map would have been told as well.
  EXPECT_EQ(grid->GetSelectedVisitor(), tab->GetVisitor(L"x"));
  EXPECT_TRUE(map->selected.empty()) << "a selection from the tab is not echoed";
}

}  // namespace

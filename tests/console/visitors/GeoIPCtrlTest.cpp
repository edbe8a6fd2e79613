/*
 * Runs a real map control inside a server tab and checks its markers, selection, tips, zooming and
 * stored view. Visitors built by At, Asking and Chatting go in through Poll, reach the map by way
 * of the tab and become markers, which the tests find again by session id. Selection runs both
 * ways between map and tab, so many checks read it from the tab. MakeTab has to come before Poll,
 * since it creates the tab and its map at the fixed 800 x 400 on which the pixel positions rely.
 * Timers and hovering are triggered by direct calls, so those tests need not wait for the clock or
 * a resting mouse.
 */
#include "console/visitors/GeoIPCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "common/AppSettings.h"
#include "common/ShownText.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/console/visitors/ServerTabFixture.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::GeoIPCtrl;
using QN::MapMarker;
using VisitorPtr = std::shared_ptr<const QN::SiteVisitor>;

// The coordinates are text, as the polls deliver them, so a test can also pass an empty or
// unreadable place.
TestSupport::Visitor At(const std::string& sessionId, const std::string& latitude,
                        const std::string& longitude) {
  TestSupport::Visitor visitor;
  visitor.sessionId = sessionId;
  visitor.ipAddress = "192.0.2.10";
  visitor.currentPage = "http://shop.test/" + sessionId;
  visitor.latitude = latitude;
  visitor.longitude = longitude;
  return visitor;
}

// Takes a copy and returns it changed, so it can be wrapped around At or an existing visitor. The
// incoming chat together with state 2 is what makes the marker blink.
TestSupport::Visitor Asking(TestSupport::Visitor visitor) {
  visitor.incomingChat = true;
  visitor.state = 2;
  return visitor;
}

TestSupport::Visitor Chatting(TestSupport::Visitor visitor) {
  visitor.inChat = true;
  visitor.state = 3;
  return visitor;
}

class GeoIPCtrlTest : public TestSupport::ServerTabFixture {
 protected:
  GeoIPCtrlTest() : ServerTabFixture(L"{00000000-0000-0000-0000-0000000000C5}") {}

  // A server tab showing a real map at 800 x 400.
  void MakeTab() {
    QN::ServerViewSetup setup;
    setup.manager = &manager;
    // The tab receives ownership of the page, and `map` is just a plain pointer to it. It dangles
    // once the tab is reset and is set again by the next MakeTab.
    setup.map = [this](QN::ServerView& view) {
      auto page = std::make_unique<GeoIPCtrl>(view);
      EXPECT_TRUE(page->Create());
      map = page.get();
      // The selected visitor is recorded at the moment the menu is asked for, so a test can tell
      // whether the selection came first.
      map->SetContextMenuHandler([this](const QPoint& at) {
        menus.push_back({tab->GetSelectedVisitor(), at});
      });
      return page;
    };
    // Requests for host names are accepted and dropped, so the tests do not depend on a name
    // service.
    setup.queueLookup = [](QN::HostLookupRequest) { return true; };
    tab = std::make_unique<QN::ServerView>(connection, std::move(setup));
    ASSERT_TRUE(tab->Create(QN::kVisitorViewMap));
    ASSERT_TRUE(tab->HasGeoIPMap());
    tab->resize(800, 400);
    tab->show();
    // The map draws nothing while off screen, so the tests wait until the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    ASSERT_EQ(map->size(), QSize(800, 400));
  }

  // A visitor without a marker is reported as a failure and answered with an empty static marker,
  // so the caller can go on without reading outside the list. Ask again after a poll instead of
  // keeping the reference.
  const MapMarker& Marker(const std::wstring& sessionId) {
    const int index = map->Markers().IndexOf(sessionId);
    EXPECT_GE(index, 0) << "no marker for this visitor";
    static const MapMarker none;
    return index < 0 ? none : map->Markers().At(index);
  }
  // The position is in the map's own coordinates and changes with the zoom and the view, so it is
  // worked out at each use.
  QPoint Centre(const std::wstring& sessionId) {
    return Marker(sessionId).screen.center().toPoint();
  }
  // Reads the tab and not the map, so it shows whether a selection made on the map was passed on.
  std::wstring Selected() const {
    const VisitorPtr visitor = tab->GetSelectedVisitor();
    return visitor ? std::wstring(visitor->sessionId) : std::wstring();
  }
  void SaveShot(const QString& name) {
    const QString shots = qEnvironmentVariable("TELVAR_FIT_SHOTS");
    if (!shots.isEmpty()) map->grab().save(shots + QLatin1Char('/') + name + ".png");
  }

  GeoIPCtrl* map = nullptr;
  std::vector<std::pair<VisitorPtr, QPoint>> menus;
};

// London browsing, New York asking for a chat, Sydney in a chat, a spider in Tokyo, one visitor
// without a place and one whose place cannot be read.
std::vector<TestSupport::Visitor> World() {
  // The order returned below matters: london is 0, newyork 1, sydney 2, tokyo 3, nowhere 4 and
  // garbled 5. The tests replace and erase visitors by these positions, and the keys walk through
  // them in the same order.
  TestSupport::Visitor spider = At("tokyo", "35.68", "139.69");
  spider.isSpider = true;
  TestSupport::Visitor london = At("london", "51.51", "-0.13");
  london.chatterId = "Vera";
  london.city = "London";
  london.region = "England";
  london.countryName = "United Kingdom";
  return {london, Asking(At("newyork", "40.71", "-74.01")), Chatting(At("sydney", "-33.87", "151.21")),
          spider, At("nowhere", "", ""), At("garbled", "north", "east")};
}

TEST_F(GeoIPCtrlTest, MarkersFollowTheVisitorsAndChatRequestsBlink) {
  MakeTab();
  Poll(World());
  // The two visitors without a usable place have markers too; they are in the list and can be
  // selected but are not drawn.
  ASSERT_EQ(map->Markers().Count(), 6);
  struct Case {
    const wchar_t* session;
    bool positioned;
    int state;
    bool blinking;
  } cases[] = {
      {L"london", true, MapMarker::kNormal, false},  {L"newyork", true, MapMarker::kNormal, true},
      {L"sydney", true, MapMarker::kChat, false},    {L"tokyo", true, MapMarker::kSpider, false},
      {L"nowhere", false, MapMarker::kNormal, false}, {L"garbled", false, MapMarker::kNormal, false},
  };
  for (const Case& c : cases) {
    const MapMarker& marker = Marker(c.session);
    const std::string what = QString::fromWCharArray(c.session).toStdString();
    EXPECT_EQ(marker.hasPosition, c.positioned) << what;
    EXPECT_EQ(marker.state, c.state) << what;
    EXPECT_EQ(marker.blinking, c.blinking) << what;
    // A marker without a position has an empty screen rectangle, which marks it as not drawn.
    EXPECT_EQ(!marker.screen.isEmpty(), c.positioned) << what;
  }
  EXPECT_TRUE(map->Placement().warning);
  EXPECT_TRUE(map->IsBlinking());
  // A blinking marker starts in the normal picture, shows the pending one after the first tick and
  // returns to normal after the second.
  map->OnTimer(GeoIPCtrl::kTimerBlink);
  EXPECT_EQ(Marker(L"newyork").state, MapMarker::kPending);
  SaveShot(QStringLiteral("geoip-whole-map"));
  map->OnTimer(GeoIPCtrl::kTimerBlink);
  EXPECT_EQ(Marker(L"newyork").state, MapMarker::kNormal);

  // The request is taken; the timer stops with the last blinking marker.
  std::vector<TestSupport::Visitor> visitors = World();
  visitors[1] = Chatting(At("newyork", "40.71", "-74.01"));
  Poll(visitors);
  EXPECT_FALSE(Marker(L"newyork").blinking);
  EXPECT_EQ(Marker(L"newyork").state, MapMarker::kChat);
  EXPECT_FALSE(map->IsBlinking());
  // A new request blinks again; London leaves; the visitor without a place gets one.
  visitors = World();
  visitors.erase(visitors.begin());
  // With london erased the rest move up by one, so position 3 is now the visitor without a place.
  visitors[3] = At("nowhere", "-1.29", "36.82");
  Poll(visitors);
  EXPECT_TRUE(Marker(L"newyork").blinking);
  EXPECT_TRUE(map->IsBlinking());
  EXPECT_EQ(map->Markers().IndexOf(L"london"), -1);
  EXPECT_EQ(map->Markers().Count(), 5);
  EXPECT_TRUE(Marker(L"nowhere").hasPosition);
  EXPECT_TRUE(map->Placement().warning) << "the garbled place is still unknown";
}

TEST_F(GeoIPCtrlTest, APollThatChangesNoMarkerPaintsNothing) {
  MakeTab();
  std::vector<TestSupport::Visitor> visitors = World();
  visitors[1] = Chatting(At("newyork", "40.71", "-74.01"));  // nothing blinks
  Poll(visitors);
  ASSERT_FALSE(map->IsBlinking());
  UiTest::PaintCounter paints(tab.get(), {map});
  ASSERT_TRUE(paints.Fence());
  // The count is cleared after the first fence, so that paints left over from opening the tab are
  // not charged to the repeated poll.
  paints.count = 0;
  Poll(visitors);
  ASSERT_TRUE(paints.Fence());
  EXPECT_EQ(paints.count, 0) << "the same markers were drawn again";
  // A visitor whose marker changes is drawn.
  visitors[0] = Chatting(visitors[0]);
  Poll(visitors);
  ASSERT_TRUE(paints.Fence());
  EXPECT_GT(paints.count, 0);
}

TEST_F(GeoIPCtrlTest, AMapOffScreenDrawsNothingUntilItShowsAgain) {
  MakeTab();
  Poll(World());
  // This copy of the drawn layers is the reference for both checks: they must stay equal while the
  // map is hidden and differ at the new marker once it shows.
  const QImage before = map->Layers().toImage();
  map->hide();
  // Off screen: London leaves, Paris arrives, the request blinks; nothing is drawn.
  std::vector<TestSupport::Visitor> visitors = World();
  visitors.erase(visitors.begin());
  visitors.push_back(At("paris", "48.86", "2.35"));
  Poll(visitors);
  map->OnTimer(GeoIPCtrl::kTimerBlink);
  EXPECT_EQ(map->Layers().toImage(), before) << "drawn while off screen";
  EXPECT_EQ(map->Markers().IndexOf(L"london"), -1) << "the markers themselves follow the polls";

  // Shown again, it draws the visitors as they are now.
  map->show();
  const QPoint paris = Centre(L"paris");
  // An empty rectangle would put the centre near the corner, where the pixel comparison would say
  // nothing about Paris.
  ASSERT_FALSE(Marker(L"paris").screen.isEmpty());
  EXPECT_NE(map->Layers().toImage().pixel(paris), before.pixel(paris));
}

TEST_F(GeoIPCtrlTest, SelectionByMouseKeyboardAndTheTabGoesEverywhere) {
  MakeTab();
  Poll(World());
  // The walk starts at sydney, position 2. Tab, Down and Right step forward and Shift+Tab and Up
  // step back, through the visitors without a place as well.
  QTest::mouseClick(map, Qt::LeftButton, {}, Centre(L"sydney"));
  EXPECT_EQ(Selected(), L"sydney");
  EXPECT_TRUE(map->hasFocus());
  QTest::keyClick(map, Qt::Key_Tab);
  EXPECT_EQ(Selected(), L"tokyo");
  QTest::keyClick(map, Qt::Key_Down);
  EXPECT_EQ(Selected(), L"nowhere");
  QTest::keyClick(map, Qt::Key_Right);
  QTest::keyClick(map, Qt::Key_Tab);
  EXPECT_EQ(Selected(), L"london") << "wraps to the first";
  QTest::keyClick(map, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), L"garbled") << "and back to the last";
  QTest::keyClick(map, Qt::Key_Up);
  EXPECT_EQ(Selected(), L"nowhere");

  // The tab (say the grid) selects a visitor: the map follows without reporting back.
  tab->SelectVisitor(tab->GetVisitor(L"newyork"), QN::kListenerGrid);
  EXPECT_EQ(map->GetSelectedVisitor(), tab->GetVisitor(L"newyork"));
  tab->SelectVisitor(nullptr, QN::kListenerGrid);
  EXPECT_EQ(map->GetSelectedVisitor(), nullptr);

  // A departed selection moves to the marker before it and is reported to the tab; a departure
  // before the selection leaves it on its visitor.
  QTest::mouseClick(map, Qt::LeftButton, {}, Centre(L"tokyo"));
  std::vector<TestSupport::Visitor> visitors = World();
  // The later position is erased first, so that begin() still refers to london on the next line.
  visitors.erase(visitors.begin() + 3);  // tokyo
  visitors.erase(visitors.begin());      // london
  Poll(visitors);
  EXPECT_EQ(Selected(), L"sydney");
  EXPECT_EQ(map->GetSelectedVisitor(), tab->GetVisitor(L"sydney"));
  // This moves sydney from position 1 to 0. A selection held as a bare index would now stand on
  // another visitor.
  visitors.erase(visitors.begin());  // newyork, before sydney
  Poll(visitors);
  EXPECT_EQ(Selected(), L"sydney");
  EXPECT_EQ(map->GetSelectedVisitor(), tab->GetVisitor(L"sydney"));
  Poll({});
  EXPECT_EQ(map->Markers().Count(), 0);
  EXPECT_EQ(map->GetSelectedVisitor(), nullptr);
}

TEST_F(GeoIPCtrlTest, RightClickOnAMarkerSelectsItAndAsksForTheVisitorMenu) {
  MakeTab();
  Poll(World());
  QTest::mouseClick(map, Qt::RightButton, {}, QPoint(400, 390));  // open sea
  EXPECT_TRUE(menus.empty());
  QTest::mouseClick(map, Qt::RightButton, {}, Centre(L"london"));
  ASSERT_EQ(menus.size(), 1u);
  ASSERT_TRUE(menus[0].first);
  EXPECT_EQ(menus[0].first->sessionId, L"london") << "selected before the menu opens";
  // The menu position is reported in screen coordinates, while the click was made in those of the
  // map.
  EXPECT_EQ(menus[0].second, map->mapToGlobal(Centre(L"london")));
}

TEST_F(GeoIPCtrlTest, HoverShowsTheVisitorsPlaceOrTheWarning) {
  MakeTab();
  Poll(World());
  map->OnMouseHover(Centre(L"london"));
  ASSERT_TRUE(map->Tip().isVisible());
  EXPECT_EQ(map->Tip().Title(), QStringLiteral("Vera"));
  EXPECT_EQ(map->Tip().Text(), QStringLiteral("Browsing\n\nCity:\t\tLondon\nRegion:\tEngland\n"
                                              "Country:\t\tUnited Kingdom"));
  if (const QString shots = qEnvironmentVariable("TELVAR_FIT_SHOTS"); !shots.isEmpty())
    map->findChild<QN::MapTip*>()->grab().save(shots + QStringLiteral("/geoip-tip.png"));
  QTest::mouseMove(map, QPoint(300, 300));
  EXPECT_FALSE(map->Tip().isVisible()) << "the next mouse move hides it";
  // This visitor has no chatter name, so the title falls back to the address that At gives
  // everyone.
  map->OnMouseHover(Centre(L"tokyo"));
  EXPECT_EQ(map->Tip().Title(), QStringLiteral("192.0.2.10")) << "no name: the address";
  map->OnMouseHover(GeoIPCtrl::WarningBox().center());
  EXPECT_EQ(map->Tip().Title(), QString());
  EXPECT_TRUE(map->Tip().Text().contains(QStringLiteral("no known location")));
  map->SelectNext();
  EXPECT_FALSE(map->Tip().isVisible()) << "a selection hides it";

  // A hostile visitor's name of a megabyte and a city with line breaks: one bounded line each.
  std::vector<TestSupport::Visitor> world = World();
  // 1 << 20 is 1,048,576 characters. The title keeps kShownTextLimit - 1 of them and adds an
  // ellipsis, which makes exactly kShownTextLimit.
  world[0].chatterId = std::string(1 << 20, 'M');
  world[0].city = "<b>Lon</b>\r\ndon";
  Poll(world);
  map->OnMouseHover(Centre(L"london"));
  ASSERT_TRUE(map->Tip().isVisible());
  EXPECT_EQ(map->Tip().Title(), QString(kShownTextLimit - 1, QLatin1Char('M')) + QChar(0x2026));
  // The carriage return and the line feed each become a space, hence two spaces before "don". The
  // tags stay visible as plain characters.
  EXPECT_TRUE(map->Tip().Text().contains(QStringLiteral("City:\t\t<b>Lon</b>  don\n")));
}

TEST_F(GeoIPCtrlTest, ButtonsWheelAndDragMoveTheView) {
  MakeTab();
  Poll(World());
  QToolButton* zoomIn = map->Button(GeoIPCtrl::kCommandZoomIn);
  QToolButton* zoomOut = map->Button(GeoIPCtrl::kCommandZoomOut);
  QToolButton* whole = map->Button(GeoIPCtrl::kCommandWholeMap);
  // The button ends at 770 + 25 = 795, 5 pixels from the right edge of the 800 wide map. The
  // whole-map button below sits at 65, two steps of 30 further down.
  EXPECT_EQ(zoomIn->geometry(), QRect(770, 5, 25, 25));
  EXPECT_EQ(whole->geometry(), QRect(770, 65, 25, 25));
  // With the whole map fitted there is nothing further out, so zooming out and fitting are
  // disabled until the view is zoomed in.
  map->OnCommand(GeoIPCtrl::kCommandWholeMap);
  EXPECT_FALSE(zoomOut->isEnabled());
  EXPECT_FALSE(whole->isEnabled());
  EXPECT_TRUE(zoomIn->isEnabled());
  SaveShot(QStringLiteral("geoip-fitted"));

  const double fitted = map->Geometry().ZoomFactor();
  QTest::mouseClick(zoomIn, Qt::LeftButton);
  // The zoom-in button divides the factor by 0.85, which enlarges the picture by about 17.6
  // percent.
  EXPECT_NEAR(map->Geometry().ZoomFactor(), fitted / 0.85, 1e-6);
  EXPECT_TRUE(zoomOut->isEnabled());
  EXPECT_TRUE(whole->isEnabled());
  int clicks = 0;
  while (zoomIn->isEnabled()) {
    QTest::mouseClick(zoomIn, Qt::LeftButton);
    // The limit ends the test if the button were to stay enabled; otherwise the loop would not
    // finish.
    ASSERT_LT(++clicks, 30);
  }
  // Zooming in ends at 1.5, or within a tenth below it.
  const double closest = map->Geometry().ZoomFactor();
  EXPECT_LE(closest, 1.5 + 1e-9);
  EXPECT_GT(closest, 1.4);
  map->SelectMarker(map->Markers().IndexOf(L"sydney"));
  SaveShot(QStringLiteral("geoip-zoomed"));
  QTest::keyClick(map, Qt::Key_Minus, Qt::ControlModifier);
  // The keyboard and the wheel zoom out by dividing by 1.15, a different step from the zoom-in
  // button: from 1.5 the factor would go to about 1.304.
  EXPECT_NEAR(map->Geometry().ZoomFactor(), closest / 1.15, 1e-6);
  EXPECT_TRUE(zoomIn->isEnabled());

  // A fine wheel adds its small steps up to one notch.
  auto wheel = [this](int delta) {
    // The delta goes in as the angle, where one notch is 120. Three events of -40 make up that
    // notch, so the first two must leave the zoom alone and the third moves it by one step.
    QWheelEvent event(QPointF(400, 200), map->mapToGlobal(QPointF(400, 200)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &event);
  };
  const double before = map->Geometry().ZoomFactor();
  wheel(-40);
  wheel(-40);
  EXPECT_NEAR(map->Geometry().ZoomFactor(), before, 1e-9);
  wheel(-40);
  EXPECT_NEAR(map->Geometry().ZoomFactor(), before / 1.15, 1e-6);

  const QRectF view = map->Geometry().View();
  // The press is away from the markers, so it starts a drag. The mouse then goes 20 right and 10
  // down, and the visible part of the map moves left and up by contrast.
  QTest::mousePress(map, Qt::LeftButton, {}, QPoint(400, 380));
  EXPECT_EQ(map->cursor().shape(), Qt::SizeAllCursor);
  QTest::mouseMove(map, QPoint(420, 390));
  QTest::mouseRelease(map, Qt::LeftButton, {}, QPoint(420, 390));
  EXPECT_LT(map->Geometry().View().x(), view.x()) << "the picture follows the mouse";
  EXPECT_LT(map->Geometry().View().y(), view.y());
  EXPECT_NE(map->cursor().shape(), Qt::SizeAllCursor);
}

TEST_F(GeoIPCtrlTest, TheViewIsKeptAcrossRunsAndAcrossMapStyles) {
  MakeTab();
  Poll(World());
  // Two zoom steps make the view differ from the whole map, so the later comparisons can tell a
  // restored view from a default one.
  map->OnCommand(GeoIPCtrl::kCommandZoomIn);
  map->OnCommand(GeoIPCtrl::kCommandZoomIn);
  const QRectF view = map->Geometry().View();
  map->SetMapIndex(3);
  EXPECT_EQ(map->GetMapIndex(), 3);
  EXPECT_EQ(map->Geometry().View(), view);
  map->SelectMarker(map->Markers().IndexOf(L"london"));
  SaveShot(QStringLiteral("geoip-style3"));
  map->SetMapIndex(2);
  SaveShot(QStringLiteral("geoip-style2"));
  // An index with no style behind it is ignored and the current style stays.
  map->SetMapIndex(9);
  EXPECT_EQ(map->GetMapIndex(), 2) << "no such style";
  // The view is copied first because the next line destroys the map, and that is also when it is
  // written to the settings.
  const QRectF kept = map->Geometry().View();
  tab.reset();  // closing the map keeps its view

  QN::GeoIPSettings stored;
  {
    // The lock covers just the copy, so it is released again before MakeTab creates a map that
    // takes its view from these settings.
    Telvar::SettingsCategoryLock lock(QN::GetAppSettings().display.get());
    stored = QN::GetAppSettings().display->GEOIP;
  }
  EXPECT_EQ(stored.left, int(kept.left()));
  // The edges are stored as whole numbers. The right one is cut after left and width are added, so
  // adding the stored left to a truncated width could be one short.
  EXPECT_EQ(stored.right, int(kept.left() + kept.width()));
  EXPECT_EQ(stored.wholeMap, 0);
  MakeTab();
  EXPECT_NEAR(map->Geometry().View().x(), int(kept.x()), 1e-9);
  // The zoom follows from the stored edges: the 800 pixels of the map divided by the width of the
  // stored view.
  EXPECT_NEAR(map->Geometry().ZoomFactor(), 800.0 / (stored.right - stored.left), 1e-9);

  // Without the remember flag the view is not written.
  {
    Telvar::SettingsCategoryLock lock(QN::GetAppSettings().display.get());
    QN::GetAppSettings().display->GEOIP.rememberView = 0;
  }
  // Fitting the whole map changes the view before closing, so if it were written all the same,
  // wholeMap would no longer be 0.
  map->OnCommand(GeoIPCtrl::kCommandWholeMap);
  tab.reset();
  Telvar::SettingsCategoryLock lock(QN::GetAppSettings().display.get());
  EXPECT_EQ(QN::GetAppSettings().display->GEOIP.wholeMap, 0);
  EXPECT_EQ(QN::GetAppSettings().display->GEOIP.left, stored.left);
}

}  // namespace

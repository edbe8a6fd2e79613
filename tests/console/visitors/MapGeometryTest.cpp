/*
 * Checks the arithmetic behind the visitors' world map: from latitude and longitude to a pixel of
 * the picture, from there through the shown part of the map to the client, and back from a mouse
 * position to a marker. The tests call SetMapSize and then Resize before they use a MapGeometry,
 * and Add and then Place before HitTest, which needs the screen rectangles that Place works out.
 * The last test reads the real picture files beside the program and compares colours at known
 * places.
 */
#include "console/visitors/MapGeometry.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <limits>

#include "common/StringUtil.h"
#include "platform/qt/QtUiServices.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::GeoIPSettings;
using QN::MapGeometry;
using QN::MapMarker;
using QN::MapMarkers;
namespace Projection = QN::MapProjection;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Twice as wide as high, which keeps the numbers round. Zoom is client pixels per map pixel: a
// client 1000 wide that shows all 2000 map pixels has zoom 0.5, one that shows 1000 of them zoom
// 1.
const QSizeF kMap(2000, 1000);

std::shared_ptr<QN::SiteVisitor> Visitor(const wchar_t* sessionId, const wchar_t* latitude,
                                         const wchar_t* longitude) {
  auto visitor = std::make_shared<QN::SiteVisitor>();
  visitor->sessionId = visitor->Keep(sessionId);
  visitor->latitude = visitor->Keep(latitude);
  visitor->longitude = visitor->Keep(longitude);
  return visitor;
}

// A geometry of kMap in a client of `client`, sized once without a saved view (zoom 1 at the
// top left of the map).
MapGeometry Sized(QSize client) {
  MapGeometry geometry;
  geometry.SetMapSize(kMap);
  geometry.Resize(client, nullptr);
  return geometry;
}

void ExpectRect(const QRectF& actual, const QRectF& expected, const char* what) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << what;
  EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << what;
  EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << what;
  EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << what;
}

TEST(MapProjection, PlacesLatitudeAndLongitudeOnThePicture) {
  // The values fit a Mercator picture cut at about 80 degrees north and 57.7 south, which puts the
  // equator at 663 of 1000 and not in the middle. x is linear: -0.12 gives (180 - 0.12) / 360 *
  // 2000 = 999.33.
  struct Case {
    double latitude, longitude;
    double x, y;  // in pixels of kMap
  } cases[] = {
      {0, 0, 1000, 663},
      {0, -180, 0, 663},
      {0, 180, 2000, 663},
      {80, 0, 1000, 0.23},         // the top edge
      {90, 0, 1000, 0},            // beyond the picture: held to its top
      {-90, 90, 1500, 1000},       // and to its bottom
      {0, 200, 2000, 663},         // a longitude beyond the date line stays on the picture
      {51.5, -0.12, 999.33, 376.77},
  };
  for (const Case& c : cases) {
    const auto point = Projection::Project(c.latitude, c.longitude, kMap);
    ASSERT_TRUE(point) << c.latitude << ", " << c.longitude;
    EXPECT_NEAR(point->x(), c.x, 0.5) << c.latitude << ", " << c.longitude;
    EXPECT_NEAR(point->y(), c.y, 0.5) << c.latitude << ", " << c.longitude;
  }
  // A finite value off the picture is held to its edge, but one that is infinite or not a number
  // gives no point at all.
  EXPECT_FALSE(Projection::Project(kNan, 0, kMap));
  EXPECT_FALSE(Projection::Project(0, kInf, kMap));
  EXPECT_NEAR(Projection::TopLatitude(), 80.0, 0.05);
  EXPECT_NEAR(Projection::BottomLatitude(), -57.7, 0.05);
  EXPECT_NEAR(Projection::LatitudeAt(Projection::HeightFractionOf(33.3)), 33.3, 1e-9);
}

TEST(MapProjection, ReadsCoordinateTextsOrNothing) {
  // The whole text has to be one finite number, with blanks around it and a leading plus allowed.
  // A decimal comma, a trailing unit, nan, and 1e999, which is too large for a double, give
  // nothing rather than the part that could be read.
  struct Case {
    const wchar_t* text;
    std::optional<double> expected;
  } cases[] = {
      {L"51.5", 51.5}, {L" -0.125 ", -0.125}, {L"+12", 12.0}, {L"0", 0.0},
      {L"", std::nullopt}, {L"   ", std::nullopt}, {L"north", std::nullopt},
      {L"12,5", std::nullopt}, {L"12.5E", std::nullopt}, {L"1e999", std::nullopt},
      {L"nan", std::nullopt}, {L"inf", std::nullopt}, {L"4\u00b0", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Projection::ReadCoordinate(c.text), c.expected)
        << QString::fromWCharArray(c.text).toStdString();
}

TEST(MapGeometry, FitsAndCoversWideAndTallClients) {
  struct Case {
    const char* what;
    QSize client;
    QRectF whole, cover;
  } cases[] = {
      // 4:1 is wider than the 2:1 map: the whole map is letter-boxed left and right, covering
      // cuts the top and bottom.
      {"wide", QSize(800, 200), QRectF(-1000, 0, 4000, 1000), QRectF(0, 250, 2000, 500)},
      // 1:1 is taller: boxed above and below, covering cuts the sides.
      {"tall", QSize(400, 400), QRectF(0, -500, 2000, 2000), QRectF(500, 0, 1000, 1000)},
      {"same shape", QSize(1000, 500), QRectF(0, 0, 2000, 1000), QRectF(0, 0, 2000, 1000)},
  };
  for (const Case& c : cases) {
    // For the 4:1 client the whole height of 1000 needs a view 4000 wide, so it starts at (2000 -
    // 4000) / 2 = -1000. Covering takes the full width of 2000 and a height of 2000 / 4 = 500,
    // from y = 250.
    MapGeometry geometry = Sized(c.client);
    geometry.FitWholeMap();
    ExpectRect(geometry.View(), c.whole, c.what);
    EXPECT_TRUE(geometry.WholeMap()) << c.what;
    EXPECT_FALSE(geometry.CanZoomOut()) << c.what;
    geometry.CoverClient();
    ExpectRect(geometry.View(), c.cover, c.what);
    // WholeMap is a state of its own and not read off the view: for the client of the map's shape
    // both calls give the same rectangle, yet only FitWholeMap sets it.
    EXPECT_FALSE(geometry.WholeMap()) << c.what;
  }
}

TEST(MapGeometry, ClampKeepsTheViewOnThePicture) {
  struct Case {
    // Each axis is held separately. A view 500 wide at x = 1800 would end at 2300, so it moves
    // back to 2000 - 500 = 1500; one wider than the map goes to (2000 - 3000) / 2 = -500.
    QRectF view, expected;
  } cases[] = {
      {QRectF(-50, -20, 500, 250), QRectF(0, 0, 500, 250)},
      {QRectF(1800, 900, 500, 250), QRectF(1500, 750, 500, 250)},
      {QRectF(300, 200, 500, 250), QRectF(300, 200, 500, 250)},
      {QRectF(300, 200, 3000, 250), QRectF(-500, 200, 3000, 250)},  // wider: centred
  };
  for (const Case& c : cases) {
    MapGeometry geometry = Sized(QSize(500, 250));
    geometry.SetView(c.view);
    geometry.ClampView();
    ExpectRect(geometry.View(), c.expected, "clamp");
  }
}

TEST(MapGeometry, ZoomStepsStopAtOneAndAHalfAndAtTheWholeMap) {
  struct Case {
    // A step shrinks the view by that share, so the zoom becomes factor / (1 - step): 1.2 by 0.15
    // gives 1.2 / 0.85 = 1.41. 1.38 by 0.15 would reach 1.62 and is held to 1.5.
    double factor, step;
    double expected;
    bool canZoomIn;
  } cases[] = {
      {1.38, 0.15, 1.5, false},          // the last step lands on 1.5 exactly
      {1.2, 0.15, 1.2 / 0.85, false},   // 1.41 lies within 0.1 of the limit
      {1.2, -0.15, 1.2 / 1.15, true},
      {1.0, 0.15, 1.0 / 0.85, true},
      {1.45, 0.15, 1.45, false},         // close enough to 1.5 already: nothing happens
  };
  for (const Case& c : cases) {
    MapGeometry geometry = Sized(QSize(1000, 500));
    geometry.SetView(QRectF(500, 250, 1000 / c.factor, 500 / c.factor));
    geometry.ZoomAtCentre(c.step);
    EXPECT_NEAR(geometry.ZoomFactor(), c.expected, 1e-6) << c.factor << " by " << c.step;
    EXPECT_EQ(geometry.CanZoomIn(), c.canZoomIn) << c.factor << " by " << c.step;
  }

  MapGeometry geometry = Sized(QSize(1000, 500));
  // The loop ends when ZoomAtCentre gives false; the limit of 20 turns a zoom that never stops
  // into a failure instead of a hang.
  int steps = 0;
  while (geometry.ZoomAtCentre(-MapGeometry::kZoomStep)) ASSERT_LT(++steps, 20);
  EXPECT_TRUE(geometry.WholeMap());
  EXPECT_FALSE(geometry.CanZoomOut());
  EXPECT_NEAR(geometry.ZoomFactor(), 0.5, 1e-9);  // 2000 map pixels in 1000 client pixels
  EXPECT_FALSE(geometry.ZoomAtCentre(-MapGeometry::kZoomStep)) << "no zooming out any further";
  EXPECT_TRUE(geometry.ZoomAtCentre(MapGeometry::kZoomStep));
  EXPECT_FALSE(geometry.WholeMap());
}

TEST(MapGeometry, ZoomKeepsTheAnchorInPlace) {
  for (QPointF mouse : {QPointF(300, 100), QPointF(0, 0), QPointF(999, 499)}) {
    for (double step : {0.15, -0.15, 0.3}) {
      MapGeometry geometry = Sized(QSize(1000, 500));
      geometry.SetView(QRectF(600, 300, 800, 400));  // room on every side
      // The zoom is 1000 / 800 = 1.25, so the mouse at (300, 100) lies over map point (840, 380).
      // After a step of 0.15 the view is 680 wide and must start at 840 - 300 * 0.68 = 636. A step
      // of 0.3 would pass the zoom limit, so the anchor has to hold for a shortened step too.
      const QPointF before = geometry.ClientToMap(mouse);
      ASSERT_TRUE(geometry.ZoomAt(step, mouse));
      const QPointF after = geometry.ClientToMap(mouse);
      EXPECT_NEAR(after.x(), before.x(), 1e-6) << mouse.x() << " by " << step;
      EXPECT_NEAR(after.y(), before.y(), 1e-6) << mouse.y() << " by " << step;
    }
  }
}

TEST(MapGeometry, SizingKeepsTheZoomAndDraggingPans) {
  MapGeometry geometry = Sized(QSize(1000, 500));
  geometry.SetView(QRectF(500, 250, 1000 / 1.2, 500 / 1.2));
  // The zoom stays and the view shrinks with the client, to 600 / 1.2 = 500 by 250 map pixels.
  geometry.Resize(QSize(600, 300), nullptr);
  EXPECT_NEAR(geometry.ZoomFactor(), 1.2, 1e-9);
  EXPECT_NEAR(geometry.View().height(), 300 / 1.2, 1e-9);
  // A client without an area is refused, and the zoom is still there for the next real size.
  EXPECT_FALSE(geometry.Resize(QSize(0, 0), nullptr));
  EXPECT_NEAR(geometry.ZoomFactor(), 1.2, 1e-9);

  const QPointF start = geometry.View().topLeft();
  geometry.BeginDrag(QPointF(100, 100));
  // The mouse went 60 right and 30 up, so the view goes the other way, by 60 / 1.2 = 50 map pixels
  // left and 25 down.
  EXPECT_TRUE(geometry.DragTo(QPointF(160, 70)));  // the picture follows the mouse
  EXPECT_NEAR(geometry.View().x(), start.x() - 60 / 1.2, 1e-9);
  EXPECT_NEAR(geometry.View().y(), start.y() + 30 / 1.2, 1e-9);
  geometry.DragTo(QPointF(100000, 100000));
  EXPECT_NEAR(geometry.View().x(), 0, 1e-9) << "held to the picture";
  EXPECT_NEAR(geometry.View().y(), 0, 1e-9);
}

TEST(MapGeometry, TheSavedViewComesBackAndABadOneCoversTheClient) {
  // The rectangle is judged before the flag: an empty one with wholeMap 1 comes out as covered,
  // not as the whole map. The client has the map's shape, so both would give the same rectangle
  // here and only expectedWhole tells them apart.
  struct Case {
    const char* what;
    int32_t left, top, right, bottom;
    uint8_t wholeMap;
    QRectF expected;
    bool expectedWhole;
  } cases[] = {
      {"saved", 400, 200, 1400, 700, 0, QRectF(400, 200, 1000, 500), false},
      {"saved whole map", 400, 200, 1400, 700, 1, QRectF(0, 0, 2000, 1000), true},
      {"empty", 0, 0, 0, 0, 1, QRectF(0, 0, 2000, 1000), false},
      {"inverted", 1400, 700, 400, 200, 0, QRectF(0, 0, 2000, 1000), false},
      {"flat", 400, 200, 1400, 200, 0, QRectF(0, 0, 2000, 1000), false},
  };
  for (const Case& c : cases) {
    GeoIPSettings saved;
    saved.left = c.left;
    saved.top = c.top;
    saved.right = c.right;
    saved.bottom = c.bottom;
    saved.wholeMap = c.wholeMap;
    MapGeometry geometry;
    geometry.SetMapSize(kMap);
    geometry.Resize(QSize(1000, 500), &saved);
    ExpectRect(geometry.View(), c.expected, c.what);
    EXPECT_EQ(geometry.WholeMap(), c.expectedWhole) << c.what;
  }
}

TEST(MapGeometry, TheViewSurvivesTheSettingsRecord) {
  MapGeometry geometry = Sized(QSize(1000, 500));
  geometry.SetView(QRectF(612.7, 305.2, 700, 350));
  GeoIPSettings written;
  written.mapIndex = 2;
  geometry.SaveTo(written);
  const GeoIPSettings read = GeoIPSettings::FromBytes(written.ToBytes().data());
  EXPECT_EQ(read, written);
  // The record holds whole numbers and the fractions are cut: 612.7 becomes 612 and 612.7 + 700 =
  // 1312.7 becomes 1312. Both edges lose the same fraction, so the size of 700 by 350 stays.
  EXPECT_EQ(read.left, 612);
  EXPECT_EQ(read.right, 1312);
  EXPECT_EQ(read.mapIndex, 2);
  EXPECT_EQ(read.wholeMap, 0);

  MapGeometry next;
  next.SetMapSize(kMap);
  next.Resize(QSize(1000, 500), &read);
  ExpectRect(next.View(), QRectF(612, 305, 700, 350), "restored");
}

// kMap in a 1000 x 500 client showing its middle at zoom 1.
MapGeometry Middle() {
  MapGeometry geometry = Sized(QSize(1000, 500));
  geometry.SetView(QRectF(500, 250, 1000, 500));
  return geometry;
}

TEST(MapMarkers, PlacementFlagsMarkersOutsideTheViewAndVisitorsWithoutAPlace) {
  struct Case {
    const wchar_t* latitude;
    const wchar_t* longitude;
    bool up, down, left, right, warning;
  } cases[] = {
      {L"0", L"0", false, false, false, false, false},
      {L"75", L"0", true, false, false, false, false},
      {L"-50", L"0", false, true, false, false, false},
      {L"0", L"-150", false, false, true, false, false},
      {L"0", L"150", false, false, false, true, false},
      {L"75", L"150", true, false, false, true, false},
      {L"", L"10", false, false, false, false, true},
      {L"north", L"10", false, false, false, false, true},
  };
  // The view spans x 500 to 1500 and y 250 to 750. Latitude 75 lies above it and longitude 150, at
  // x = 1833, to its right, so one marker can set two flags. Without a readable position only the
  // warning is set.
  const MapGeometry geometry = Middle();
  for (const Case& c : cases) {
    MapMarkers markers;
    markers.Add(Visitor(L"v", c.latitude, c.longitude));
    const QN::MarkerPlacement placed = markers.Place(geometry, QSizeF(14, 14));
    const std::string what = QString::fromWCharArray(c.latitude).toStdString() + ", " +
                             QString::fromWCharArray(c.longitude).toStdString();
    EXPECT_EQ(placed.up, c.up) << what;
    EXPECT_EQ(placed.down, c.down) << what;
    EXPECT_EQ(placed.left, c.left) << what;
    EXPECT_EQ(placed.right, c.right) << what;
    EXPECT_EQ(placed.warning, c.warning) << what;
  }
}

TEST(MapMarkers, HitTestPrefersTheSelectionAndExcludesTheFarEdges) {
  MapMarkers markers;
  markers.Add(Visitor(L"a", L"0", L"0"));
  markers.Add(Visitor(L"b", L"0", L"0"));  // on top of "a"
  markers.Add(Visitor(L"c", L"10", L"10"));
  markers.Place(Middle(), QSizeF(14, 14));
  // (0, 0) is map point (1000, 663), client point (500, 413): the marker spans 493-506, 406-419.
  const QRectF r = markers.At(0).screen;
  EXPECT_EQ(r, QRectF(493, 406, 14, 14));
  // The left and top edges belong to a marker, the right and bottom ones do not, so markers side
  // by side never share a point. Of two on the same spot the first added is hit, until the other
  // is selected.
  struct Case {
    QPointF point;
    int hit;
  } cases[] = {
      {r.topLeft(), 0},
      {QPointF(r.right() - 0.01, r.bottom() - 0.01), 0},
      {QPointF(r.right(), r.top()), -1},
      {QPointF(r.left(), r.bottom()), -1},
      {QPointF(r.left() - 0.01, r.top()), -1},
      {markers.At(2).screen.center(), 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(markers.HitTest(c.point), c.hit) << c.point.x() << ", " << c.point.y();
  ASSERT_TRUE(markers.Select(1));
  EXPECT_EQ(markers.HitTest(r.center()), 1) << "the selected marker lies on top";
}

TEST(MapMarkers, KeyboardCyclingWrapsAtBothEnds) {
  MapMarkers markers;
  EXPECT_EQ(markers.NextIndex(), -1);
  EXPECT_EQ(markers.PreviousIndex(), -1);
  for (const wchar_t* id : {L"a", L"b", L"c"}) markers.Add(Visitor(id, L"1", L"1"));
  struct Step {
    bool next;
    int expected;
  } steps[] = {{true, 0}, {true, 1}, {true, 2}, {true, 0}, {false, 2}, {false, 1}, {false, 0},
               {false, 2}};
  for (const Step& step : steps) {
    const int index = step.next ? markers.NextIndex() : markers.PreviousIndex();
    EXPECT_EQ(index, step.expected);
    markers.Select(index);
  }
  markers.ClearSelection();
  EXPECT_EQ(markers.PreviousIndex(), 2) << "from no selection back to the last";
  EXPECT_FALSE(markers.Select(3));
  EXPECT_FALSE(markers.Select(-1));
}

TEST(MapMarkers, RemovalKeepsTheSelectedVisitor) {
  // Remove gives -2 when the selected marker was not the one removed, -1 when nothing is left, and
  // otherwise the index to select next, counted in the shortened list. It does not select that
  // marker itself.
  MapMarkers markers;
  for (const wchar_t* id : {L"a", L"b", L"c", L"d"}) markers.Add(Visitor(id, L"1", L"1"));
  markers.Select(2);  // c
  EXPECT_EQ(markers.Remove(0), -2) << "the selection was not removed";
  EXPECT_EQ(markers.SelectedId(), L"c");
  EXPECT_EQ(markers.SelectedIndex(), 1);
  EXPECT_EQ(markers.Remove(1), 0) << "the selected one goes: the one before it";  // b, c, d
  EXPECT_EQ(markers.SelectedIndex(), -1) << "until the caller selects it";
  markers.Select(0);  // b of b, d
  EXPECT_EQ(markers.Remove(0), 0) << "the first goes: the last";
  markers.Select(0);  // d
  EXPECT_EQ(markers.Remove(0), -1) << "none left";
  EXPECT_EQ(markers.SelectedIndex(), -1);
  EXPECT_EQ(markers.Remove(0), -2);
}

TEST(MapMarkers, StatesBlinkingAndALatePosition) {
  struct Case {
    // A spider keeps its own picture even with chat state 3. State 2 gives the normal one; the
    // pending picture comes from Blink.
    bool spider;
    int chatState;
    int expected;
  } cases[] = {{false, 1, MapMarker::kNormal}, {false, 2, MapMarker::kNormal},
               {false, 3, MapMarker::kChat}, {true, 3, MapMarker::kSpider}};
  for (const Case& c : cases) {
    QN::SiteVisitor visitor;
    visitor.isSpider = c.spider;
    visitor.chatState = c.chatState;
    EXPECT_EQ(QN::MarkerState(visitor), c.expected) << c.spider << " " << c.chatState;
  }

  MapMarkers markers;
  markers.Add(Visitor(L"a", L"1", L"1"));
  markers.SetBlinking(0, true);
  EXPECT_TRUE(markers.AnyBlinking());
  for (int expected : {MapMarker::kPending, MapMarker::kNormal, MapMarker::kPending}) {
    markers.Blink();
    EXPECT_EQ(markers.At(0).state, expected);
  }
  markers.SetBlinking(0, false);
  markers.SetBlinking(5, true);  // no such marker
  EXPECT_FALSE(markers.AnyBlinking());

  MapMarker& late = markers.Add(Visitor(L"late", L"", L""));
  EXPECT_FALSE(late.hasPosition);
  // A newer record of the same visitor brings the coordinates after the marker was made.
  // ReadPosition is true only for the call that finds them, which tells a caller when the marker
  // first gets a place.
  late.visitor = Visitor(L"late", L"48.85", L"2.35");
  EXPECT_TRUE(MapMarkers::ReadPosition(late));
  EXPECT_NEAR(late.latitude, 48.85, 1e-12);
  EXPECT_FALSE(MapMarkers::ReadPosition(late)) << "read once";
}

// The built picture: known places on land, open sea where it should be.
TEST(WorldMapPicture, ReprojectedPlacesLieOnLandOrSea) {
  UiTest::EnsureApp();
  const QString file = Platform::ToQString(
      PathJoin(PathJoin(PathJoin(GetProgramFolder(), L"resources"), L"images"),
               L"worldmap[1].jpg"));
  const QImage map(file);
  ASSERT_FALSE(map.isNull()) << file.toStdString();
  // The ratio belongs to the projection: the full circle of 2 * pi over a Mercator height of 3.675
  // between the two edge latitudes gives 1.709. A picture cut differently would put markers at a
  // wrong height.
  EXPECT_NEAR(double(map.width()) / map.height(), 1.709, 0.01);
  for (int index : {2, 3}) {
    const QString other = QString(file).replace(QStringLiteral("[1]"),
                                                QStringLiteral("[%1]").arg(index));
    EXPECT_EQ(QImage(other).size(), map.size()) << "style " << index << " has the same size";
  }
  struct Case {
    const char* place;
    double latitude, longitude;
    bool land;
  } cases[] = {
      {"Madrid", 40.42, -3.70, true},
      {"Kansas City", 39.10, -94.58, true},
      {"Alice Springs", -23.70, 133.88, true},
      {"Brasilia", -15.79, -47.88, true},
      {"North Atlantic", 30.0, -40.0, false},
      {"South Pacific", -30.0, -120.0, false},
      {"Indian Ocean", -20.0, 75.0, false},
  };
  for (const Case& c : cases) {
    const auto point = Projection::Project(c.latitude, c.longitude, QSizeF(map.size()));
    ASSERT_TRUE(point);
    const QColor colour = map.pixelColor(point->toPoint());
    // Water is where blue leads both other channels by more than 20: (90, 120, 150) counts, as 150
    // > 140, while a grey pixel is land. The places lie well inland or far out at sea, so a pixel
    // more or less does not decide the result.
    const bool water = colour.blue() > std::max(colour.red(), colour.green()) + 20;
    EXPECT_EQ(!water, c.land) << c.place << ": " << colour.name().toStdString();
  }
}

}  // namespace

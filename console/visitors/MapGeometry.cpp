/*
 * Turns visitors' coordinates into marker rectangles on a zoomable, draggable world map. Latitude
 * and longitude are projected to picture pixels, the view rectangle picks the part of the picture
 * that shows, and the ratio of client width to view width scales that part to the client. The view
 * keeps the client's proportions, so one factor serves both axes. Markers refer to the selection
 * by session id, which stays right when indexes shift. Screen rectangles hold for the last
 * placement, so Place has to run again after a zoom, drag or resize before HitTest is asked.
 */
#include "console/visitors/MapGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwctype>

namespace QN {

namespace MapProjection {
namespace {

// The pictures were made with exactly these: the equator's height fraction, the Mercator
// ordinate's scale, and pi as the pictures' maker wrote it.
constexpr double kEquator = 0.663;
constexpr double kScale = 7.351326801;
constexpr double kPi = 3.14159265;

}  // namespace

// Latitude 0 gives s = 0 and a logarithm of 0, hence 0.663, the equator. At the poles s reaches ±1
// and the quotient or the logarithm breaks down, so Project clamps the latitude before calling
// this.
double HeightFractionOf(double latitude) {
  const double s = std::sin(latitude * kPi / 180.0);
  return kEquator - std::log((1 + s) / (1 - s)) / kScale;
}

// Undoes HeightFractionOf: ln((1 + s) / (1 - s)) is twice the inverse hyperbolic tangent of s, so
// tanh(t / 2) gives back s. For v = 1, t is about -2.477, s about -0.845 and the latitude about
// -57.7.
double LatitudeAt(double v) {
  const double t = (kEquator - v) * kScale;  // ln((1 + s) / (1 - s))
  return std::asin(std::tanh(t / 2)) * 180.0 / kPi;
}

double TopLatitude() {
  static const double top = LatitudeAt(0.0);
  return top;
}

double BottomLatitude() {
  static const double bottom = LatitudeAt(1.0);
  return bottom;
}

std::optional<QPointF> Project(double latitude, double longitude, QSizeF mapSize) {
  // This test has to come before the clamps, because std::clamp would pass a NaN through and turn
  // an infinity into a believable edge position.
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return std::nullopt;
  latitude = std::clamp(latitude, BottomLatitude(), TopLatitude());
  longitude = std::clamp(longitude, -180.0, 180.0);
  // Longitude 0 gives u = 0.5; with latitude 0 on a picture of 1000 x 500 the point is (500,
  // 331.5).
  const double u = (longitude + 180.0) / 360.0;
  const double v = HeightFractionOf(latitude);
  if (!std::isfinite(v)) return std::nullopt;
  return QPointF(mapSize.width() * u, mapSize.height() * v);
}

std::optional<double> ReadCoordinate(std::wstring_view text) {
  while (!text.empty() && std::iswspace(static_cast<wint_t>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(static_cast<wint_t>(text.back()))) text.remove_suffix(1);
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::string narrow;
  for (wchar_t c : text) {
    // Printable ASCII alone gets past here, so the narrowing cast below loses nothing.
    if (c < 0x20 || c > 0x7e) return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  const char* begin = narrow.data();
  if (*begin == '+') ++begin;  // from_chars takes no plus sign
  double value = 0;
  // from_chars ignores the locale: the decimal separator is a point whatever the system uses.
  const auto [end, error] = std::from_chars(begin, narrow.data() + narrow.size(), value,
                                            std::chars_format::general);
  // The whole text must be a number, so "12.5N" is refused; "inf" and "nan" do parse and are
  // caught by the finite test.
  if (error != std::errc() || end != narrow.data() + narrow.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace MapProjection

double MapGeometry::ZoomFactor() const {
  return view_.width() == 0 ? 1.0 : client_.width() / view_.width();
}

// The margin of 0.1 stops zooming just short of the limit: at 1.45 no further step is offered, at
// 1.3 one is.
bool MapGeometry::CanZoomIn() const { return std::abs(ZoomFactor() - kMaxZoom) >= 0.1; }

void MapGeometry::FitWholeMap() {
  wholeMap_ = true;
  if (client_.width() <= 0 || client_.height() <= 0 || map_.isEmpty()) {
    view_ = QRectF(QPointF(0, 0), map_);
    return;
  }
  // The view takes the client's shape and encloses the picture. A 1000 x 500 picture in an 800 x
  // 800 client has m = 2 and r = 1, so the view becomes 1000 x 1000, and ClampView moves its top
  // to -250, leaving equal bands above and below.
  const double r = double(client_.width()) / client_.height();
  const double m = map_.width() / map_.height();
  if (m < r)
    view_.setSize(QSizeF(map_.height() * r, map_.height()));
  else
    view_.setSize(QSizeF(map_.width(), map_.width() / r));
  ClampView();
}

void MapGeometry::CoverClient() {
  wholeMap_ = false;
  if (client_.width() <= 0 || client_.height() <= 0 || map_.isEmpty()) {
    view_ = QRectF(QPointF(0, 0), map_);
    return;
  }
  // The opposite choice to FitWholeMap: the view lies inside the picture. With the same 1000 x 500
  // picture and square client it is 500 x 500 starting at x = 250, so both sides are cut equally.
  const double r = double(client_.width()) / client_.height();
  const double m = map_.width() / map_.height();
  if (m < r) {
    const double height = map_.width() / r;
    view_ = QRectF(0, map_.height() / 2 - height / 2, map_.width(), height);
  } else {
    const double width = map_.height() * r;
    view_ = QRectF(map_.width() / 2 - width / 2, 0, width, map_.height());
  }
}

void MapGeometry::ClampView() {
  auto clamp = [](double position, double size, double mapSize) {
    // A picture smaller than the view gets a negative origin, which centres it; otherwise the
    // origin stays between 0 and the last position that still fills the view.
    if (mapSize < size) return mapSize / 2 - size / 2;
    return std::min(std::max(position, 0.0), mapSize - size);
  };
  view_.moveTo(clamp(view_.x(), view_.width(), map_.width()),
               clamp(view_.y(), view_.height(), map_.height()));
}

bool MapGeometry::Zoom(double step, QPointF offset) {
  if (step == 0) return false;
  if (step < 0 && wholeMap_) return false;
  if (step > 0 && !CanZoomIn()) return false;
  wholeMap_ = false;
  // Anchor and old width are taken before the size changes, since both describe the view the user
  // was looking at.
  const QPointF anchor = view_.topLeft() + offset;
  const double oldWidth = view_.width();
  // A step of 0.15 shrinks a view 1000 wide to 850. When the step would reach the limit, the size
  // is set straight from the client, so the factor lands exactly on kMaxZoom.
  if (ZoomFactor() + step < kMaxZoom)
    view_.setSize(view_.size() * (1 - step));
  else
    view_.setSize(QSizeF(client_) / kMaxZoom);
  // Once the view is larger than the picture on both axes there is nothing more to show, so
  // zooming out ends in the whole-map state, which refuses further steps out.
  if (map_.width() < view_.width() && map_.height() < view_.height()) {
    FitWholeMap();
    return true;
  }
  // The anchor keeps its client position: its offset shrinks or grows with the view.
  const double ratio = oldWidth > 0 ? view_.width() / oldWidth : 1.0;
  view_.moveTopLeft(anchor - offset * ratio);
  ClampView();
  return true;
}

bool MapGeometry::ZoomAtCentre(double step) {
  return Zoom(step, QPointF(view_.width() / 2, view_.height() / 2));
}

bool MapGeometry::ZoomAt(double step, QPointF clientPoint) {
  return Zoom(step, ClientToViewUnits(clientPoint));
}

bool MapGeometry::CenterOn(QPointF mapPoint) {
  if (wholeMap_) return false;
  // A point already in view leaves the map still, so stepping through visible markers does not
  // make it jump.
  if (view_.contains(mapPoint)) return false;
  view_.moveCenter(mapPoint);
  ClampView();
  return true;
}

bool MapGeometry::Resize(QSize size, const GeoIPSettings* saved) {
  if (size.width() <= 0 || size.height() <= 0) return false;
  // A last width of 0 means that no size has been accepted yet, so the saved view is looked at
  // just once.
  const bool first = lastClientWidth_ == 0;
  const QSize oldClient = client_;
  client_ = size;
  if (first && saved) {
    if (saved->right <= saved->left || saved->bottom <= saved->top) {
      CoverClient();
    } else {
      // The saved width decides the zoom; the height follows this client's shape.
      const double width = saved->right - saved->left;
      view_ = QRectF(saved->left, saved->top, width, width * size.height() / size.width());
      wholeMap_ = saved->wholeMap != 0;
    }
  } else {
    // View units per client pixel are carried over: a view of 1000 in an 800 client gives 1.25, so
    // a 1200 client gets a view 1500 wide. A first sizing without a saved view uses 1, one picture
    // pixel per client pixel.
    const double scale = (first || oldClient.width() <= 0) ? 1.0 : view_.width() / lastClientWidth_;
    view_.setSize(QSizeF(size) * scale);
  }
  lastClientWidth_ = size.width();
  if (wholeMap_ || (map_.width() < view_.width() && map_.height() < view_.height()))
    FitWholeMap();
  ClampView();
  return true;
}

void MapGeometry::SaveTo(GeoIPSettings& settings) const {
  auto whole = [](double value) {
    // Fractions are cut off and the value is held to ±1e9 before the cast, because converting a
    // double outside the int32 range is undefined.
    return std::isfinite(value) ? static_cast<int32_t>(std::clamp(value, -1e9, 1e9)) : 0;
  };
  settings.left = whole(view_.left());
  settings.top = whole(view_.top());
  settings.right = whole(view_.left() + view_.width());
  settings.bottom = whole(view_.top() + view_.height());
  settings.wholeMap = wholeMap_ ? 1 : 0;
}

QPointF MapGeometry::MapToClient(QPointF mapPoint) const {
  return (mapPoint - view_.topLeft()) * ZoomFactor();
}

QPointF MapGeometry::ClientToViewUnits(QPointF clientPoint) const {
  return clientPoint / ZoomFactor();
}

QPointF MapGeometry::ClientToMap(QPointF clientPoint) const {
  return view_.topLeft() + ClientToViewUnits(clientPoint);
}

void MapGeometry::BeginDrag(QPointF clientPoint) {
  // Both starting points are stored, and DragTo works from them each time instead of adding up
  // moves. Rounding does not build up, and a pointer that overshot the edge must come back before
  // the map moves again.
  dragView_ = view_.topLeft();
  dragMouse_ = ClientToViewUnits(clientPoint);
}

bool MapGeometry::DragTo(QPointF clientPoint) {
  const QPointF p = ClientToViewUnits(clientPoint);
  const QPointF before = view_.topLeft();
  // An axis on which the picture is smaller than the view stays centred; clamping there would also
  // have an upper bound below the lower one.
  if (map_.width() >= view_.width())
    view_.moveLeft(std::clamp(dragView_.x() - (p.x() - dragMouse_.x()), 0.0,
                              map_.width() - view_.width()));
  if (map_.height() >= view_.height())
    view_.moveTop(std::clamp(dragView_.y() - (p.y() - dragMouse_.y()), 0.0,
                             map_.height() - view_.height()));
  return view_.topLeft() != before;
}

int MarkerState(const SiteVisitor& visitor) {
  // The order decides: a spider that is also in a chat gets the spider picture.
  if (visitor.isSpider) return MapMarker::kSpider;
  if (visitor.chatState == 3) return MapMarker::kChat;
  return MapMarker::kNormal;
}

bool RectHolds(const QRectF& rect, QPointF point) {
  // An empty rectangle holds no point under these half-open tests, so markers without a placement
  // cannot be hit.
  return point.x() >= rect.left() && point.y() >= rect.top() &&
         point.x() < rect.left() + rect.width() && point.y() < rect.top() + rect.height();
}

MapMarker& MapMarkers::Add(const std::shared_ptr<const SiteVisitor>& visitor) {
  // The returned reference points into the vector and is good until markers are next added or
  // removed.
  MapMarker& marker = markers_.emplace_back();
  marker.visitor = visitor;
  if (visitor) {
    marker.sessionId = std::wstring(visitor->sessionId);
    marker.state = MarkerState(*visitor);
    ReadPosition(marker);
  }
  return marker;
}

bool MapMarkers::ReadPosition(MapMarker& marker) {
  if (marker.hasPosition || !marker.visitor) return false;
  if (marker.visitor->latitude.empty() || marker.visitor->longitude.empty()) return false;
  const auto latitude = MapProjection::ReadCoordinate(marker.visitor->latitude);
  const auto longitude = MapProjection::ReadCoordinate(marker.visitor->longitude);
  if (!latitude || !longitude) return false;
  marker.latitude = *latitude;
  marker.longitude = *longitude;
  marker.hasPosition = true;
  return true;
}

int MapMarkers::IndexOf(std::wstring_view sessionId) const {
  for (size_t i = 0; i < markers_.size(); ++i)
    if (markers_[i].sessionId == sessionId) return static_cast<int>(i);
  return -1;
}

int MapMarkers::SelectedIndex() const { return selected_.empty() ? -1 : IndexOf(selected_); }

bool MapMarkers::Select(int index) {
  if (index < 0 || index >= Count()) return false;
  selected_ = markers_[static_cast<size_t>(index)].sessionId;
  return true;
}

int MapMarkers::NextIndex() const {
  if (markers_.empty()) return -1;
  const int selected = SelectedIndex();
  // Without a selection Tab starts at the first marker; from the last one it wraps to 0.
  return (selected < 0 || selected == Count() - 1) ? 0 : selected + 1;
}

int MapMarkers::PreviousIndex() const {
  if (markers_.empty()) return -1;
  const int selected = SelectedIndex();
  return selected <= 0 ? Count() - 1 : selected - 1;
}

int MapMarkers::Remove(int index) {
  if (index < 0 || index >= Count()) return -2;
  // Asked before the erase, because afterwards the selected id can no longer be found.
  const bool wasSelected = index == SelectedIndex();
  markers_.erase(markers_.begin() + index);
  if (!wasSelected) return -2;
  selected_.clear();
  if (markers_.empty()) return -1;
  // Count() is already the reduced number. Of four markers, removing the selected third returns 1,
  // and removing the selected first returns 2, the new last. The caller has to select that index
  // itself.
  return index == 0 ? Count() - 1 : index - 1;
}

MarkerPlacement MapMarkers::Place(const MapGeometry& geometry, QSizeF markerSize) {
  MarkerPlacement placement;
  const QSize client = geometry.Client();
  for (MapMarker& marker : markers_) {
    // Cleared first, so a marker skipped below does not keep a rectangle from an earlier view.
    marker.screen = QRectF();
    if (!marker.hasPosition) {
      placement.warning = true;
      continue;
    }
    const auto point = MapProjection::Project(marker.latitude, marker.longitude,
                                              geometry.MapSize());
    if (!point) continue;
    const QPointF at = geometry.MapToClient(*point);
    // Adding 0.5 before floor rounds to whole pixels in the same direction on both sides of zero:
    // 92.3 becomes 92 and -7.6 becomes -8.
    marker.screen = QRectF(std::floor(at.x() - markerSize.width() / 2 + 0.5),
                           std::floor(at.y() - markerSize.height() / 2 + 0.5),
                           markerSize.width(), markerSize.height());
    const QRectF& r = marker.screen;
    if (r.bottom() < 0) placement.up = true;
    if (client.height() < r.top()) placement.down = true;
    if (r.right() < 0) placement.left = true;
    if (client.width() < r.left()) placement.right = true;
  }
  return placement;
}

int MapMarkers::HitTest(QPointF clientPoint) const {
  // Markers may overlap, so the selected one is tried first and keeps the click.
  const int selected = SelectedIndex();
  if (selected >= 0 && RectHolds(At(selected).screen, clientPoint)) return selected;
  for (int i = 0; i < Count(); ++i)
    if (RectHolds(At(i).screen, clientPoint)) return i;
  return -1;
}

void MapMarkers::SetBlinking(int index, bool on) {
  if (index < 0 || index >= Count()) return;
  MapMarker& marker = At(index);
  // Setting the phase makes the next Blink show the pending picture straight away.
  if (on) marker.phase = true;
  marker.blinking = on;
}

bool MapMarkers::AnyBlinking() const {
  return std::any_of(markers_.begin(), markers_.end(),
                     [](const MapMarker& marker) { return marker.blinking; });
}

void MapMarkers::Blink() {
  for (MapMarker& marker : markers_) {
    if (!marker.blinking) continue;
    marker.state = marker.phase ? MapMarker::kPending : MapMarker::kNormal;
    marker.phase = !marker.phase;
  }
}

}  // namespace QN

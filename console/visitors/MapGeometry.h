// The world map's arithmetic, free of any window: the projection of the map pictures, the part
// of the picture the map shows (zooming, panning, fitting), and the visitors' markers with the
// selection, hit test and blinking. The map control draws what these decide.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/SettingsDisplay.h"
#include "console/connection/SiteVisitor.h"

namespace QN {

// The map pictures' projection: Mercator with the equator at 0.663 of the height, about 80° N
// at the top and 57.7° S at the bottom, longitude -180 at the left edge and +180 at the right.
namespace MapProjection {
// Where (latitude, longitude) in degrees lies on a picture of `mapSize`, in picture pixels.
// Latitudes are held to the picture's range; a value that is not a number gives nothing.
std::optional<QPointF> Project(double latitude, double longitude, QSizeF mapSize);
// The latitude of a height fraction v (0 top, 1 bottom) and its inverse, unclamped.
double LatitudeAt(double v);
double HeightFractionOf(double latitude);
// The latitudes of the picture's top and bottom edges.
double TopLatitude();
double BottomLatitude();
// Reads one coordinate text; nothing for an empty, unreadable or non-finite text.
std::optional<double> ReadCoordinate(std::wstring_view text);
}  // namespace MapProjection

// The view: the rectangle of the picture (in picture pixels) that fills the client area.
class MapGeometry {
 public:
  static constexpr double kMaxZoom = 1.5;
  static constexpr double kZoomStep = 0.15;

  void SetMapSize(QSizeF size) { map_ = size; }
  QSizeF MapSize() const { return map_; }
  QRectF View() const { return view_; }
  void SetView(QRectF view) { view_ = view; }
  QSize Client() const { return client_; }
  bool WholeMap() const { return wholeMap_; }

  // Client width / view width (1 while the view has no width).
  double ZoomFactor() const;
  bool CanZoomIn() const;
  bool CanZoomOut() const { return !wholeMap_; }  // also "show the whole map"

  // Shows the whole picture, letter-boxed, and marks it so.
  void FitWholeMap();
  // Fills the client with the picture, centred, cutting what does not fit.
  void CoverClient();
  // Keeps the view within the picture on each axis, centring it where the picture is smaller.
  void ClampView();
  // Zooms by `step` (positive in, negative out) keeping the picture point at view origin +
  // `offset` (view units) in place; false when nothing changed.
  bool Zoom(double step, QPointF offset);
  bool ZoomAtCentre(double step);
  bool ZoomAt(double step, QPointF clientPoint);
  // Centres the view on a picture point outside it; false when the point is shown already,
  // or while the whole map is shown.
  bool CenterOn(QPointF mapPoint);
  // The client area takes `size`. The first sizing restores `saved` when given (a saved view
  // that is empty or inverted counts as none: the view then covers the client); later sizings
  // keep the zoom factor. A 0 x 0 size is ignored (false).
  bool Resize(QSize size, const GeoIPSettings* saved);
  // Writes the view and the whole-map flag into `settings`.
  void SaveTo(GeoIPSettings& settings) const;

  QPointF MapToClient(QPointF mapPoint) const;
  QPointF ClientToMap(QPointF clientPoint) const;
  // A client offset in view units.
  QPointF ClientToViewUnits(QPointF clientPoint) const;

  // Panning by dragging from a client point.
  void BeginDrag(QPointF clientPoint);
  bool DragTo(QPointF clientPoint);

 private:
  QSizeF map_;
  QRectF view_;
  QSize client_;
  int lastClientWidth_ = 0;
  bool wholeMap_ = false;
  QPointF dragView_;
  QPointF dragMouse_;
};

// One visitor on the map. The record is the tab's current one, taken again at every refresh.
struct MapMarker {
  enum State { kSelected = 0, kNormal = 1, kPending = 2, kChat = 3, kSpider = 4 };

  std::wstring sessionId;
  std::shared_ptr<const SiteVisitor> visitor;
  double latitude = 0, longitude = 0;
  bool hasPosition = false;
  QRectF screen;  // client rectangle of the last placement
  int state = kNormal;
  bool blinking = false;
  bool phase = false;
};

// The marker picture for a visitor: spider 4, in a chat 3, else 1.
int MarkerState(const SiteVisitor& visitor);

// What a placement found besides the markers.
struct MarkerPlacement {
  bool up = false, down = false, left = false, right = false;  // markers outside the view
  bool warning = false;  // visitors without a position
};

// The markers in the order their visitors came, with the selection kept by visitor identity.
class MapMarkers {
 public:
  // Adds a marker for the visitor, reading its position when both texts are there.
  MapMarker& Add(const std::shared_ptr<const SiteVisitor>& visitor);
  // Reads the position of a marker that has none yet from its record; true when it got one.
  static bool ReadPosition(MapMarker& marker);

  int Count() const { return static_cast<int>(markers_.size()); }
  MapMarker& At(int index) { return markers_[static_cast<size_t>(index)]; }
  const MapMarker& At(int index) const { return markers_[static_cast<size_t>(index)]; }
  int IndexOf(std::wstring_view sessionId) const;

  int SelectedIndex() const;
  const std::wstring& SelectedId() const { return selected_; }
  // Selects the marker at `index`; an index outside the markers selects nothing (false).
  bool Select(int index);
  void ClearSelection() { selected_.clear(); }
  // The marker Tab (next) or Shift+Tab (previous) moves to, wrapping; -1 without markers.
  int NextIndex() const;
  int PreviousIndex() const;
  // Removes a marker. When it was the selected one, returns the index that should be selected
  // now (the one before it, the last for the first; -1 when none is left, and the selection is
  // then cleared); otherwise -2 and the selection stays on its visitor.
  int Remove(int index);

  // Places every positioned marker (pictures of `markerSize`) in the client area.
  MarkerPlacement Place(const MapGeometry& geometry, QSizeF markerSize);
  // The selected marker when its rectangle holds the point, else the first that does, else -1.
  int HitTest(QPointF clientPoint) const;

  // Blinking markers alternate between the pending and the normal picture.
  void SetBlinking(int index, bool on);
  bool AnyBlinking() const;
  // One blink step for every blinking marker.
  void Blink();

 private:
  std::vector<MapMarker> markers_;
  std::wstring selected_;  // session id; empty for none
};

// Whether `rect` holds `point`: left and top edges inclusive, right and bottom exclusive.
bool RectHolds(const QRectF& rect, QPointF point);

}  // namespace QN

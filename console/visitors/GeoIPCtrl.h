// The world map of a server tab: every visitor with a known place is a marker on the map,
// coloured by its state and blinking while it asks for a chat. The operator zooms and pans, picks
// a marker with the mouse or the keyboard (which selects that visitor in the whole tab), hovers a
// marker for a summary and right-clicks it for the visitor menu. The view is kept across runs in
// the Display setting GEOIP.
//
// Drawing goes into two layers: the map (redrawn on zoom, pan, size and selection) and the
// markers (also redrawn on blinks and updates); painting only composes them.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ui/Metronome.h"
#include "console/visitors/MapGeometry.h"
#include "console/visitors/ServerView.h"

class QLabel;
class QToolButton;

namespace QN {

// The map's hover tip: a title and a plain text on a light grey box.
class MapTip : public QFrame {
 public:
  explicit MapTip(QWidget* parent);
  void ShowTip(const QString& title, const QString& text, QPoint globalPos);
  QString Title() const;
  QString Text() const;

 private:
  QLabel* title_;
  QLabel* text_;
};

class GeoIPCtrl : public QWidget, public IServerViewPage {
  Q_OBJECT

 public:
  static constexpr int kCommandZoomIn = 1001;
  static constexpr int kCommandZoomOut = 1002;
  static constexpr int kCommandWholeMap = 1003;
  static constexpr int kTimerBlink = 101;
  static constexpr int kBlinkMs = 750;
  static constexpr int kHoverMs = 350;
  // Picture indices: the selection ring, the four marker states, the four edge arrows.
  enum Picture { kPicSelected, kPicNormal, kPicPending, kPicChat, kPicSpider, kPicArrowUp,
                 kPicArrowDown, kPicArrowLeft, kPicArrowRight, kPictureCount };
  // The corner box shown while some visitor has no place.
  static QRect WarningBox() { return QRect(QPoint(3, 3), QPoint(26, 26)); }

  explicit GeoIPCtrl(ServerView& tab, QWidget* parent = nullptr);
  // Keeps the view in GEOIP when asked to and leaves the tab's listeners.
  ~GeoIPCtrl() override;

  // Loads the pictures, makes the buttons and registers with the tab; false when a picture
  // cannot be loaded (the tab then has no map).
  bool Create();
  // Shows the picture of another map style (1-3); the view rectangle stays.
  void SetMapIndex(int index);
  int GetMapIndex() const { return mapIndex_; }
  // The map picture of the current index and the marker pictures; false when one is missing.
  bool LoadPictures();

  // IServerViewPage
  QWidget* GetWidget() override { return this; }
  std::shared_ptr<const SiteVisitor> GetSelectedVisitor() const override;
  void OnVisitorAdded(const std::shared_ptr<const SiteVisitor>& visitor) override;
  void OnVisitorsUpdated() override;
  void OnVisitorSelected(const std::shared_ptr<const SiteVisitor>& visitor) override;

  // 1001 zoom in, 1002 zoom out, 1003 the whole map; false for others.
  bool OnCommand(int command);
  // The blink step (timer 101); other ids do nothing.
  void OnTimer(int id);
  bool IsBlinking() const { return blinkBeat_.IsJoined(); }

  void SelectMarker(int index);
  void SelectNext();
  void SelectPrevious();
  void RemoveMarker(int index);
  void SetMarkerBlinking(int index, bool on);
  bool CenterOnMarker(int index, bool redraw);
  int HitTest(QPoint clientPoint) const { return markers_.HitTest(clientPoint); }

  // The hover at a client point: a tip for the warning box or a marker.
  void OnMouseHover(QPoint clientPoint);
  const MapTip& Tip() const { return *tip_; }

  const MapGeometry& Geometry() const { return geometry_; }
  const MapMarkers& Markers() const { return markers_; }
  const MarkerPlacement& Placement() const { return placement_; }
  QToolButton* Button(int command) const;
  // The two layers as last drawn.
  QPixmap Layers() const;

  // Where a right click on a marker asks for the visitor menu; the tab's menu by default.
  void SetContextMenuHandler(std::function<void(const QPoint& globalPos)> handler) {
    contextMenu_ = std::move(handler);
  }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateButtons();
  void UpdateButtons();
  void Render(bool mapLayer, bool markerLayer);
  void RenderMap();
  void RenderMarkers();
  // What the marker layer shows of each marker, to tell whether a poll changed the picture.
  struct DrawnMarker {
    std::wstring sessionId;
    double latitude = 0, longitude = 0;
    bool hasPosition = false;
    int state = 0;
    bool selected = false;
    bool operator==(const DrawnMarker&) const = default;
  };
  std::vector<DrawnMarker> DrawnMarkers() const;
  void HideTip();
  void UpdateBlinkTimer();
  void SaveView();

  ServerView& tab_;
  int mapIndex_ = 1;
  GeoIPSettings saved_;  // GEOIP as read at creation
  MapGeometry geometry_;
  MapMarkers markers_;
  MarkerPlacement placement_;
  std::vector<DrawnMarker> drawnMarkers_;  // as the marker layer was last drawn
  QPixmap fullMap_;
  QPixmap background_;
  std::array<QPixmap, kPictureCount> pictures_;
  QPixmap warningIcon_;
  QPixmap mapLayer_;
  QImage markerLayer_;
  Metronome::Beat blinkBeat_;  // in step with the grid and the tab strip
  QTimer hoverTimer_;
  QPoint hoverPoint_;
  MapTip* tip_ = nullptr;
  QToolButton* zoomIn_ = nullptr;
  QToolButton* zoomOut_ = nullptr;
  QToolButton* wholeMap_ = nullptr;
  std::function<void(const QPoint&)> contextMenu_;
  int wheelDelta_ = 0;  // wheel movement not yet turned into zoom steps
  bool created_ = false;
  bool sized_ = false;
  bool dragging_ = false;
  bool menuOpen_ = false;
};

}  // namespace QN

/*
 * Keeps a set of visitor markers and a view rectangle over the map picture, and draws both into
 * off-screen layers that the paint handler copies to the window. Tab callbacks, mouse, keys,
 * buttons and the blink beat change the markers or the geometry first and then ask Render for the
 * layers concerned. Create has to succeed before resizing, showing or blinking have an effect, and
 * the first accepted resize gives the geometry its client size. Marker screen rectangles come from
 * the last marker drawing, so centring on a marker depends on one having run.
 */
#include "console/visitors/GeoIPCtrl.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "common/AppSettings.h"
#include "common/ShownText.h"
#include "common/StringUtil.h"
#include "common/ui/ResourceFiles.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {
namespace {

constexpr int kButtonSize = 25;
// Qt reports wheel movement in eighths of a degree, so a usual 15-degree notch is 15 * 8 = 120.
constexpr int kWheelUnit = 120;

QString PictureFile(const std::wstring& name) {
  return Platform::ToQString(PathJoin(PathJoin(PathJoin(GetProgramFolder(), L"resources"),
                                               L"images"), name));
}

// A visitor's text for the tip: one line, bounded, whatever the visitor sent.
QString Text(std::wstring_view text) {
  const std::wstring shown = ShownText(text);
  return QString::fromWCharArray(shown.data(), static_cast<qsizetype>(shown.size()));
}

QString LangText(const wchar_t* id) { return Platform::ToQString(LangString(id)); }

}  // namespace

// The Qt::ToolTip flag makes this a window of its own although it has a parent: the parent owns
// it, but its position is in screen coordinates.
MapTip::MapTip(QWidget* parent) : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("GeoIPTip"));
  // Without this the palette's Window colour would not be painted behind the labels.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(230, 230, 230));
  colours.setColor(QPalette::WindowText, Qt::black);
  setPalette(colours);
  setFrameShape(QFrame::Box);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  title_ = new QLabel(this);
  text_ = new QLabel(this);
  for (QLabel* label : {title_, text_}) {
    label->setTextFormat(Qt::PlainText);  // visitor data is never markup
    label->setPalette(colours);
    layout->addWidget(label);
  }
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
}

// The size is adjusted after both texts and the title's visibility are set, because a hidden title
// takes no room in the layout. The box lands below and to the right of the point: a hover at (100,
// 100) puts its corner at (112, 116).
void MapTip::ShowTip(const QString& title, const QString& text, QPoint globalPos) {
  title_->setText(title);
  title_->setVisible(!title.isEmpty());
  text_->setText(text);
  adjustSize();
  move(globalPos + QPoint(12, 16));
  show();
}

QString MapTip::Title() const { return title_->text(); }
QString MapTip::Text() const { return text_->text(); }

GeoIPCtrl::GeoIPCtrl(ServerView& tab, QWidget* parent)
    : QWidget(parent), IServerViewPage(kListenerMap), tab_(tab) {
  setObjectName(QStringLiteral("GeoIPCtrl"));
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends moves only while a button is held, and the hover timer would not
  // start.
  setMouseTracking(true);
  // Qt no longer clears the background before painting, so paintEvent has to cover the exposed
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  contextMenu_ = [this](const QPoint& globalPos) { tab_.ShowContextMenu(globalPos); };
}

// Undoes what a successful Create set up. If Create failed or did not run, there is no listener to
// remove, and the stored view is left as it is.
GeoIPCtrl::~GeoIPCtrl() {
  if (!created_) return;
  SaveView();
  tab_.RemoveListener(this);
  // The beat's callback captures this object, so it must be left before the object goes.
  blinkBeat_.Leave();
}

// A repeated call after success does nothing and returns true. When a picture is missing, created_
// stays false: the map does not join the tab's listeners, and resize and show events skip their
// map work.
bool GeoIPCtrl::Create() {
  if (created_) return true;
  {
    // The lock covers just the copy; later code reads saved_ without holding it.
    Telvar::SettingsCategoryLock lock(GetAppSettings().display.get());
    saved_ = GetAppSettings().display->GEOIP;
  }
  mapIndex_ = saved_.mapIndex;
  CreateButtons();
  if (!LoadPictures()) return false;
  geometry_.FitWholeMap();
  hoverTimer_.setSingleShot(true);
  hoverTimer_.setInterval(kHoverMs);
  // The point is read when the timer fires, not when it starts, so the tip belongs to the last
  // mouse position.
  connect(&hoverTimer_, &QTimer::timeout, this, [this] { OnMouseHover(hoverPoint_); });
  tip_ = new MapTip(this);
  tip_->hide();
  created_ = true;
  tab_.AddListener(this);
  return true;
}

void GeoIPCtrl::CreateButtons() {
  // Each row holds the address of a member pointer, so one loop can create a button and store it
  // in the right member.
  struct Button {
    QToolButton** button;
    int command;
    int picture;
    const wchar_t* tip;
  };
  for (const Button& b : {Button{&zoomIn_, kCommandZoomIn, Telvar::IDB_GEOIP_ZOOMIN,
                                 L"IDS_GEOIP_ZOOMIN"},
                          Button{&zoomOut_, kCommandZoomOut, Telvar::IDB_GEOIP_ZOOMOUT,
                                 L"IDS_GEOIP_ZOOMOUT"},
                          Button{&wholeMap_, kCommandWholeMap, Telvar::IDB_GEOIP_WHOLEMAP,
                                 L"IDS_GEOIP_WHOLEMAP"}}) {
    auto* button = new QToolButton(this);
    button->setIcon(Telvar::ResourceIcon(b.picture));
    button->setIconSize(QSize(16, 16));
    // A click on a button must not take the keyboard from the map, where the arrow keys and Tab
    // walk the markers.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(LangText(b.tip));
    button->resize(kButtonSize, kButtonSize);
    // The lambda outlives the loop's temporary list, so it captures a copy of the number and not
    // the row.
    const int command = b.command;
    connect(button, &QToolButton::clicked, this, [this, command] { OnCommand(command); });
    *b.button = button;
  }
}

// Null for an unknown command, and for the three known ones until CreateButtons has run.
QToolButton* GeoIPCtrl::Button(int command) const {
  switch (command) {
    case kCommandZoomIn: return zoomIn_;
    case kCommandZoomOut: return zoomOut_;
    case kCommandWholeMap: return wholeMap_;
    default: return nullptr;
  }
}

// A missing map picture returns at once, before the geometry or fullMap_ changes. A missing marker
// picture does not stop the loop: the remaining ones still load and the result is false at the
// end.
bool GeoIPCtrl::LoadPictures() {
  background_ = QPixmap(PictureFile(L"geoip_bg.png"));  // without it the border stays plain
  QImage map(PictureFile(L"worldmap[" + std::to_wstring(mapIndex_) + L"].jpg"));
  if (map.isNull()) return false;
  geometry_.SetMapSize(QSizeF(map.size()));
  fullMap_ = QPixmap::fromImage(std::move(map));
  // The order must match the Picture enum, because the position here becomes the index into
  // pictures_.
  static const wchar_t* const kFiles[kPictureCount] = {
      L"geoip_vis_sel.png", L"geoip_vis_norm.png", L"geoip_vis_pend.png",
      L"geoip_vis_chat.png", L"geoip_vis_spid.png", L"geoip_arrow_up.png",
      L"geoip_arrow_down.png", L"geoip_arrow_left.png", L"geoip_arrow_right.png"};
  bool all = true;
  for (int i = 0; i < kPictureCount; ++i) {
    pictures_[i] = QPixmap(PictureFile(kFiles[i]));
    all = all && !pictures_[i].isNull();
  }
  warningIcon_ = Telvar::ResourcePixmap(Telvar::IDI_GEOIP_WARNING);
  return all;
}

// Indices outside 1 to 3 are ignored.
void GeoIPCtrl::SetMapIndex(int index) {
  if (index < 1 || index > 3) return;
  const int previous = mapIndex_;
  const QSizeF size = geometry_.MapSize();
  mapIndex_ = index;
  if (!LoadPictures()) {
    // Another style that cannot be shown leaves the one that can.
    mapIndex_ = previous;
    // The failed attempt may already have replaced the map or some marker pictures, so the
    // previous set is loaded again in full.
    LoadPictures();
    return;
  }
  if (geometry_.MapSize() != size) geometry_.ClampView();  // the pictures share one size
  if (created_) Render(true, true);
}

std::shared_ptr<const SiteVisitor> GeoIPCtrl::GetSelectedVisitor() const {
  const int selected = markers_.SelectedIndex();
  return selected < 0 ? nullptr : markers_.At(selected).visitor;
}

// The session id identifies a marker, so a visitor announced twice keeps its single marker.
// Nothing is drawn here; the marker appears with the next marker drawing.
void GeoIPCtrl::OnVisitorAdded(const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!visitor || markers_.IndexOf(visitor->sessionId) >= 0) return;
  markers_.Add(visitor);
}

// Works in steps: refresh the markers, remove the departed, repair the selection, then decide
// whether to draw. Both selected and gone use the indices from before any removal.
void GeoIPCtrl::OnVisitorsUpdated() {
  // Take every marker's current record; note which visitors the tab no longer knows.
  const int selected = markers_.SelectedIndex();
  std::vector<bool> gone(static_cast<size_t>(markers_.Count()));
  for (int i = 0; i < markers_.Count(); ++i) {
    MapMarker& marker = markers_.At(i);
    marker.visitor = tab_.GetVisitor(marker.sessionId);
    if (!marker.visitor) {
      gone[static_cast<size_t>(i)] = true;
      // The departed marker stays in place with a null visitor until the removal loop, so indices
      // do not shift during this pass.
      continue;
    }
    MapMarkers::ReadPosition(marker);  // a place that came with a later update
    const bool asking = marker.visitor->chatState == 2;
    if (asking && !marker.blinking) markers_.SetBlinking(i, true);
    if (!asking && marker.blinking) markers_.SetBlinking(i, false);
    // Blinking was switched just above, so a visitor that stopped asking gets its steady state in
    // this same pass.
    if (!marker.blinking) marker.state = MarkerState(*marker.visitor);
  }
  // Departed markers go; a departed selection moves to the nearest remaining marker before it
  // (the last when none is before it).
  int keptBefore = 0;
  bool selectionGone = false;
  // Going from the end keeps the lower indices, which are still to be visited, valid after each
  // removal.
  for (int i = static_cast<int>(gone.size()) - 1; i >= 0; --i) {
    if (!gone[static_cast<size_t>(i)]) continue;
    if (i == selected) selectionGone = true;
    markers_.Remove(i);
  }
  if (selectionGone) {
    // Counting the kept markers before the old selection gives its neighbour's new index. With
    // markers 0 to 4, selection 3 and markers 1 and 3 gone, 0 and 2 are kept before it, so
    // keptBefore is 2 and new index 1, the old marker 2, is selected. If 0 was selected and is the
    // only one gone of three, the last of the two left, index 1, is taken.
    for (int i = 0; i < selected; ++i)
      if (!gone[static_cast<size_t>(i)]) ++keptBefore;
    if (markers_.Count() == 0) markers_.ClearSelection();
    else SelectMarker(keptBefore > 0 ? keptBefore - 1 : markers_.Count() - 1);
  }
  UpdateBlinkTimer();
  // Each poll brings every visitor again; a map that would look the same is not drawn again.
  if (!isVisible() || (!selectionGone && DrawnMarkers() == drawnMarkers_)) return;
  // A replaced selection may have moved the view, so the map layer is drawn too; other changes
  // touch the markers alone.
  Render(selectionGone, true);
}

std::vector<GeoIPCtrl::DrawnMarker> GeoIPCtrl::DrawnMarkers() const {
  std::vector<DrawnMarker> drawn;
  drawn.reserve(static_cast<size_t>(markers_.Count()));
  const int selected = markers_.SelectedIndex();
  for (int i = 0; i < markers_.Count(); ++i) {
    const MapMarker& marker = markers_.At(i);
    // Coordinates count as zero without a position, so leftover values cannot make two equal
    // pictures compare as different.
    drawn.push_back({marker.sessionId, marker.hasPosition ? marker.latitude : 0.0,
                     marker.hasPosition ? marker.longitude : 0.0, marker.hasPosition,
                     marker.state, i == selected});
  }
  return drawn;
}

// Takes over a selection made through the tab. Unlike SelectMarker it does not report back to the
// tab, which would send the same choice round again. A null visitor leaves nothing selected.
void GeoIPCtrl::OnVisitorSelected(const std::shared_ptr<const SiteVisitor>& visitor) {
  markers_.ClearSelection();
  if (visitor) {
    const int index = markers_.IndexOf(visitor->sessionId);
    if (markers_.Select(index)) {
      // Called directly because Render returns early while the map is hidden, and centring needs
      // the marker's screen rectangle.
      RenderMarkers();  // places the marker so that it can be centred on
      CenterOnMarker(index, false);
    }
  }
  Render(true, true);
}

bool GeoIPCtrl::OnCommand(int command) {
  switch (command) {
    case kCommandZoomIn:
    case kCommandZoomOut:
      // False from the geometry means the zoom did not change, so neither buttons nor layers need
      // work.
      if (geometry_.ZoomAtCentre(command == kCommandZoomIn ? MapGeometry::kZoomStep
                                                            : -MapGeometry::kZoomStep)) {
        UpdateButtons();
        Render(true, true);
      }
      break;
    case kCommandWholeMap:
      geometry_.FitWholeMap();
      UpdateButtons();
      Render(true, true);
      break;
    default:
      return false;
  }
  setFocus();
  return true;
}

// Blinking changes markers only, so the map layer is kept as it is.
void GeoIPCtrl::OnTimer(int id) {
  if (id != kTimerBlink || !markers_.AnyBlinking()) return;
  markers_.Blink();
  Render(false, true);
}

// Has to run after any change to which markers blink, so that the beat is joined just while at
// least one does.
void GeoIPCtrl::UpdateBlinkTimer() {
  blinkBeat_.Follow(created_ && markers_.AnyBlinking(), kBlinkMs,
                    [this] { OnTimer(kTimerBlink); });
}

// The buttons do not exist before Create. The whole-map button follows the zoom-out condition, as
// there is nothing wider to go to once zooming out is impossible.
void GeoIPCtrl::UpdateButtons() {
  if (!zoomIn_) return;
  zoomIn_->setEnabled(geometry_.CanZoomIn());
  zoomOut_->setEnabled(geometry_.CanZoomOut());
  wholeMap_->setEnabled(geometry_.CanZoomOut());
}

// The map's own way to select: mark it, tell the tab with kListenerMap as the source, centre, then
// draw once. Centring gets false for redraw because the Render that follows covers it.
void GeoIPCtrl::SelectMarker(int index) {
  if (!markers_.Select(index)) return;
  HideTip();
  tab_.SelectVisitor(markers_.At(index).visitor, kListenerMap);
  CenterOnMarker(index, false);
  Render(true, true);
}

void GeoIPCtrl::SelectNext() { SelectMarker(markers_.NextIndex()); }
void GeoIPCtrl::SelectPrevious() { SelectMarker(markers_.PreviousIndex()); }

void GeoIPCtrl::RemoveMarker(int index) {
  // Blinking is ended while the index still means this marker.
  SetMarkerBlinking(index, false);
  const int next = markers_.Remove(index);
  UpdateBlinkTimer();
  // A non-negative result is the marker to select next, and selecting it draws. Otherwise the
  // markers are redrawn here, with the map layer added for -1.
  if (next >= 0) SelectMarker(next);
  else Render(next == -1, true);
}

void GeoIPCtrl::SetMarkerBlinking(int index, bool on) {
  markers_.SetBlinking(index, on);
  UpdateBlinkTimer();
}

// Returns true only if the view moved. The whole-map view and markers without a position or screen
// rectangle are refused.
bool GeoIPCtrl::CenterOnMarker(int index, bool redraw) {
  if (index < 0 || index >= markers_.Count() || geometry_.WholeMap()) return false;
  const MapMarker& marker = markers_.At(index);
  if (!marker.hasPosition || marker.screen.isEmpty()) return false;
  // The rectangle dates from the last marker placement, so converting its centre back to map
  // coordinates is right only while the view has not changed since.
  if (!geometry_.CenterOn(geometry_.ClientToMap(marker.screen.center()))) return false;
  if (redraw) Render(true, true);
  return true;
}

// A change of view must ask for both layers, because marker positions on screen are computed from
// the view.
void GeoIPCtrl::Render(bool mapLayer, bool markerLayer) {
  // A map off screen (another view of the tab, another tab) is drawn whole when it shows.
  if (!isVisible()) return;
  if (mapLayer) RenderMap();
  if (markerLayer) RenderMarkers();
  update();
}

void GeoIPCtrl::RenderMap() {
  const QSize client = geometry_.Client();
  if (client.isEmpty()) return;
  if (mapLayer_.size() != client) mapLayer_ = QPixmap(client);
  QPainter painter(&mapLayer_);
  const QRect all(QPoint(0, 0), client);
  if (!background_.isNull()) painter.fillRect(all, QBrush(background_));
  else painter.fillRect(all, QColor(38, 52, 68));
  // The part of the picture under the view, where it lands in the client.
  const QRectF source = geometry_.View() & QRectF(QPointF(0, 0), geometry_.MapSize());
  // If the view and the picture do not overlap, the border fill already drawn is the whole result.
  if (source.isEmpty()) return;
  const QRectF target(geometry_.MapToClient(source.topLeft()),
                      geometry_.MapToClient(source.bottomRight()));
  painter.setRenderHint(QPainter::SmoothPixmapTransform, geometry_.ZoomFactor() < 1.0);
  painter.drawPixmap(target, fullMap_, source);
}

void GeoIPCtrl::RenderMarkers() {
  const QSize client = geometry_.Client();
  // Placement and the snapshot are renewed even for an empty client, before the early return. The
  // normal picture's size is used for every marker whatever its state.
  placement_ = markers_.Place(geometry_, QSizeF(pictures_[kPicNormal].size()));
  drawnMarkers_ = DrawnMarkers();
  if (client.isEmpty()) return;
  if (markerLayer_.size() != client)
    markerLayer_ = QImage(client, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and a reused one still holds the previous markers.
  markerLayer_.fill(Qt::transparent);
  QPainter painter(&markerLayer_);
  const int selected = markers_.SelectedIndex();
  auto draw = [&](const MapMarker& marker) {
    // A state outside kPicNormal to kPicSpider, such as 0, is drawn as normal, so an arrow or the
    // ring cannot stand in for a marker.
    const int state = marker.state >= kPicNormal && marker.state <= kPicSpider ? marker.state
                                                                                : kPicNormal;
    painter.drawPixmap(marker.screen.topLeft(), pictures_[state]);
  };
  for (int i = 0; i < markers_.Count(); ++i) {
    const MapMarker& marker = markers_.At(i);
    if (i != selected && !marker.screen.isEmpty()) draw(marker);
  }
  // The selected marker comes last, so that overlapping neighbours cannot cover it, and the ring
  // goes on top of it.
  if (selected >= 0 && !markers_.At(selected).screen.isEmpty()) {
    draw(markers_.At(selected));
    painter.drawPixmap(markers_.At(selected).screen.topLeft(), pictures_[kPicSelected]);
  }
  // Rounds halves upwards: 100 and 17 give floor(50 - 8.5 + 0.5) = 42. The floor matters when the
  // client is smaller than the arrow: 10 and 16 give -2.5, which becomes -3, where a plain cast
  // would give -2.
  auto centred = [](int outer, int inner) { return int(std::floor(outer / 2.0 - inner / 2.0 + 0.5)); };
  const QPixmap& up = pictures_[kPicArrowUp];
  const QPixmap& down = pictures_[kPicArrowDown];
  const QPixmap& left = pictures_[kPicArrowLeft];
  const QPixmap& right = pictures_[kPicArrowRight];
  if (placement_.up) painter.drawPixmap(centred(client.width(), up.width()), 0, up);
  if (placement_.down)
    painter.drawPixmap(centred(client.width(), down.width()), client.height() - down.height(),
                       down);
  if (placement_.left) painter.drawPixmap(0, centred(client.height(), left.height()), left);
  if (placement_.right)
    painter.drawPixmap(client.width() - right.width(), centred(client.height(), right.height()),
                       right);
  if (placement_.warning) {
    const QRect box = WarningBox();
    painter.fillRect(box, QColor(250, 168, 70));
    // The smaller fill leaves one pixel of the darker colour as a frame.
    painter.fillRect(box.adjusted(1, 1, -1, -1), QColor(254, 242, 177));
    // The 26-pixel box starts at 3 and its integer centre is 15, so the icon covers 8 to 23, with
    // five pixels free on each side.
    painter.drawPixmap(QRect(box.center() - QPoint(7, 7), QSize(16, 16)), warningIcon_);
  }
}

QPixmap GeoIPCtrl::Layers() const {
  QPixmap shot(geometry_.Client());
  shot.fill(Qt::black);
  QPainter painter(&shot);
  if (!mapLayer_.isNull()) painter.drawPixmap(0, 0, mapLayer_);
  if (!markerLayer_.isNull()) painter.drawImage(0, 0, markerLayer_);
  return shot;
}

void GeoIPCtrl::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  // Until the first map drawing, the area gets the same plain colour that RenderMap uses when
  // there is no background picture.
  if (mapLayer_.isNull()) painter.fillRect(area, QColor(38, 52, 68));
  else painter.drawPixmap(area, mapLayer_, area);
  if (!markerLayer_.isNull()) painter.drawImage(area, markerLayer_, area);
}

void GeoIPCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!created_) return;
  const QSize size = event->size();
  const bool first = !sized_;
  // The saved view is offered only until a resize is accepted. Later resizes pass null, so they do
  // not throw away where the operator has zoomed or panned to.
  if (geometry_.Resize(size, first && saved_.rememberView ? &saved_ : nullptr)) {
    sized_ = true;
    UpdateButtons();
    Render(true, true);
  }
  // Buttons are 25 pixels wide, so in an 800-pixel map they span 770 to 795, five from the edge.
  // Steps of 30 downwards leave the same gap between them.
  const int x = size.width() - 30;
  zoomIn_->move(x, 5);
  zoomOut_->move(x, 35);
  wholeMap_->move(x, 65);
}

void GeoIPCtrl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (created_) Render(true, true);
}

// A tip outlives neither the map on screen nor the mouse over it.
void GeoIPCtrl::hideEvent(QHideEvent* event) {
  HideTip();
  QWidget::hideEvent(event);
}

void GeoIPCtrl::leaveEvent(QEvent* event) {
  HideTip();
  QWidget::leaveEvent(event);
}

// QWidget's own event handler uses Tab to move the focus before keyPressEvent could see it, so the
// keys have to be caught here. Combinations with Ctrl or Alt pass through.
bool GeoIPCtrl::event(QEvent* event) {
  // Tab and Shift+Tab walk the markers instead of the focus chain.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain && key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier)) {
      SelectNext();
      return true;
    }
    // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier; both are taken.
    if (plain && (key->key() == Qt::Key_Backtab ||
                  (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)))) {
      SelectPrevious();
      return true;
    }
  }
  return QWidget::event(event);
}

void GeoIPCtrl::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Right:
      SelectNext();
      return;
    case Qt::Key_Up:
    case Qt::Key_Left:
      SelectPrevious();
      return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // the plus key unshifted
      if (ctrl) {
        OnCommand(kCommandZoomIn);
        return;
      }
      break;
    case Qt::Key_Minus:
      if (ctrl) {
        OnCommand(kCommandZoomOut);
        return;
      }
      break;
    default:
      break;
  }
  // Keys not used here, including plus and minus without Ctrl, go to the base class, which lets
  // the parent have them.
  QWidget::keyPressEvent(event);
}

void GeoIPCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  const int hit = HitTest(at);
  // A press on a marker selects it and starts no drag, so moving on with the button held does not
  // pan the map.
  if (hit >= 0) {
    SelectMarker(hit);
    return;
  }
  geometry_.BeginDrag(at);  // the press holds the mouse until the release
  dragging_ = true;
  // The move cursor appears only when the view is smaller than the map and there is something to
  // pan.
  if (!geometry_.WholeMap()) setCursor(Qt::SizeAllCursor);
}

void GeoIPCtrl::mouseMoveEvent(QMouseEvent* event) {
  HideTip();
  const QPoint at = event->position().toPoint();
  if (!dragging_) {
    hoverPoint_ = at;
    // Each move restarts the countdown, so the tip comes once the mouse has rested for kHoverMs,
    // and only while the map has the focus.
    if (hasFocus()) hoverTimer_.start();
    return;
  }
  if (geometry_.DragTo(at)) Render(true, true);
}

void GeoIPCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = false;
    unsetCursor();
    return;
  }
  if (event->button() == Qt::RightButton) {
    const int hit = HitTest(event->position().toPoint());
    if (hit < 0) return;
    // Selecting first makes the tab's selected visitor the one under the mouse before the menu is
    // asked for.
    SelectMarker(hit);
    // While the handler runs, for instance in a menu's own event loop, the hover timer may still
    // fire; the flag keeps marker tips away.
    menuOpen_ = true;
    if (contextMenu_) contextMenu_(event->globalPosition().toPoint());
    menuOpen_ = false;
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void GeoIPCtrl::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();  // the right button's release opens the visitor menu
}

void GeoIPCtrl::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // Purely sideways scrolling is left to the parent.
  if (delta == 0) {
    event->ignore();
    return;
  }
  // Fine wheels and touch pads send small steps: they add up to whole notches.
  if ((wheelDelta_ > 0 && delta < 0) || (wheelDelta_ < 0 && delta > 0)) wheelDelta_ = 0;
  wheelDelta_ += delta;
  // Three steps of 50 give 0, 0 and then 150 / 120 = 1 notch, with 30 carried over. Division
  // truncates towards zero, so -150 likewise gives -1 and keeps -30.
  const int notches = wheelDelta_ / kWheelUnit;
  wheelDelta_ -= notches * kWheelUnit;
  // Zooms about the mouse position, unlike the buttons and keys, which zoom about the centre.
  if (notches != 0 &&
      geometry_.ZoomAt(notches * MapGeometry::kZoomStep, event->position())) {
    UpdateButtons();
    Render(true, true);
  }
  event->accept();
}

void GeoIPCtrl::OnMouseHover(QPoint clientPoint) {
  if (!tip_) return;
  if (WarningBox().contains(clientPoint)) {
    if (!placement_.warning) return;
    tip_->ShowTip(QString(), LangText(L"IDS_GEOIP_WARNING"), mapToGlobal(clientPoint));
    return;
  }
  const int hit = HitTest(clientPoint);
  if (hit < 0 || menuOpen_) return;
  const std::shared_ptr<const SiteVisitor>& visitor = markers_.At(hit).visitor;
  if (!visitor) return;
  const QString title = Text(visitor->chatterId.empty() ? visitor->ipAddress : visitor->chatterId);
  // All values go into one arg call, which replaces the markers in a single pass. With chained
  // calls, a city text containing "%5" would itself be filled in.
  const QString text = QStringLiteral("%1\n\n%2\t\t%3\n%4\t%5\n%6\t\t%7")
                           .arg(Platform::ToQString(visitor->GetStateText()),
                                LangText(L"IDS_GEOIP_CITY"), Text(visitor->city),
                                LangText(L"IDS_GEOIP_REGION"), Text(visitor->region),
                                LangText(L"IDS_GEOIP_COUNTRY"), Text(visitor->countryName));
  tip_->ShowTip(title, text, mapToGlobal(clientPoint));
}

// Stopping the timer matters as much as hiding: a pending hover would otherwise open the tip after
// the mouse has left.
void GeoIPCtrl::HideTip() {
  hoverTimer_.stop();
  if (tip_ && tip_->isVisible()) tip_->hide();
}

void GeoIPCtrl::SaveView() {
  Telvar::SettingsCategoryLock lock(GetAppSettings().display.get());
  GeoIPSettings& stored = GetAppSettings().display->GEOIP;
  // The current setting is asked, not the copy read at creation, so a change made during the run
  // counts. Without an accepted size there is no real view, and storing one would overwrite the
  // remembered view.
  if (!stored.rememberView || !sized_) return;
  geometry_.SaveTo(stored);
}

}  // namespace QN

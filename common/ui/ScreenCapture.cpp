/*
 * Freezes the desktop into one image, lets the user drag a rectangle over it in a frameless
 * window, and saves that part as a PNG. Capture creates the window, closes a capture still pending
 * and calls StartCapture, at once or after a delay. Mouse events then feed the selection tracker,
 * and Enter or Escape ends in Finish or Cancel. The tracker, the stored image and the magnifier
 * share window coordinates, whose origin is the top left of the combined screens. Results reach
 * the callback through Report, and the window deletes itself on closing.
 */
#include "common/ui/ScreenCapture.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "platform/qt/QtUiServices.h"

namespace ScreenCap {
namespace {

constexpr int kGrip = 5;  // how near an edge counts as on it

// The united rectangle of the screens. Its left or top can be negative when a screen lies left of
// or above the primary one, which is why callers subtract topLeft().
QRect VirtualScreen() {
  QRect all;
  for (const QScreen* screen : QGuiApplication::screens()) all |= screen->geometry();
  return all;
}

// A QPointer turns null by itself when the window is deleted, so Capture can test it for a capture
// still open.
QPointer<CaptureWnd> g_pending;

}  // namespace

void SelectionTracker::SetSelection(int left, int top, int right, int bottom) {
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
}

// The stored right and bottom are exclusive while QRect's are inclusive, hence the - 1. Corners
// 300,200 and 100,50 give left 100, top 50, width 200 and height 150.
QRect SelectionTracker::Normalized() const {
  return QRect(QPoint(std::min(left_, right_), std::min(top_, bottom_)),
               QPoint(std::max(left_, right_) - 1, std::max(top_, bottom_) - 1));
}

bool SelectionTracker::IsEmpty() const { return left_ == right_ || top_ == bottom_; }

// Adds up the edges that lie within kGrip of the point. With a selection of 100..300 by 100..200,
// the point (103, 198) is 3 from the left and 2 from the bottom, so the result is 1 + 8 = 9.
int SelectionTracker::HitTest(const QPoint& p) const {
  const QRect r = Normalized();
  const int l = r.left(), t = r.top(), rt = r.left() + r.width(), b = r.top() + r.height();
  if (p.x() < l - kGrip || p.x() > rt + kGrip || p.y() < t - kGrip || p.y() > b + kGrip)
    return kOutside;
  int hit = 0;
  const bool alongY = p.y() >= t - kGrip && p.y() <= b + kGrip;
  const bool alongX = p.x() >= l - kGrip && p.x() <= rt + kGrip;
  if (alongY && std::abs(p.x() - l) <= kGrip) hit |= kLeft;
  if (alongX && std::abs(p.y() - t) <= kGrip) hit |= kTop;
  if (alongY && std::abs(p.x() - rt) <= kGrip) hit |= kRight;
  if (alongX && std::abs(p.y() - b) <= kGrip) hit |= kBottom;
  return hit == 0 ? kInside : hit;
}

void SelectionTracker::BeginDrag(int handle, const QPoint& point) {
  handle_ = handle;
  // Measured from the ordered top left, so a move keeps the same spot of the rectangle under the
  // mouse. Edge drags do not use it.
  grabOffset_ = QPoint(point.x() - std::min(left_, right_), point.y() - std::min(top_, bottom_));
}

// Edges may cross during a drag, which leaves the selection inverted until mouseReleaseEvent puts
// the corners in order.
void SelectionTracker::DragTo(const QPoint& p) {
  const int bl = bounds_.left(), bt = bounds_.top();
  const int br = bounds_.left() + bounds_.width(), bb = bounds_.top() + bounds_.height();
  if (handle_ == kInside) {
    // The rectangle keeps its size and is pushed back inside the bounds.
    const int w = std::abs(right_ - left_), h = std::abs(bottom_ - top_);
    // std::clamp needs a lower limit no higher than the upper one, which the inner max ensures for
    // a selection wider than the bounds. With bounds 0..1920, width 400 and a grab offset of 10, a
    // mouse at 1900 asks for 1890 and gets 1520.
    int x = std::clamp(p.x() - grabOffset_.x(), bl, std::max(bl, br - w));
    int y = std::clamp(p.y() - grabOffset_.y(), bt, std::max(bt, bb - h));
    SetSelection(x, y, x + w, y + h);
    return;
  }
  if (handle_ & kLeft) left_ = std::clamp(p.x(), bl, br);
  if (handle_ & kTop) top_ = std::clamp(p.y(), bt, bb);
  if (handle_ & kRight) right_ = std::clamp(p.x(), bl, br);
  if (handle_ & kBottom) bottom_ = std::clamp(p.y(), bt, bb);
}

bool SaveRegionAsPng(const QImage& image, const QRect& region, const std::wstring& path) {
  if (image.isNull()) return false;
  const QImage part = region.isEmpty() ? image : image.copy(region);
  return !part.isNull() && part.save(Platform::ToQString(path), "PNG");
}

ZoomWnd::ZoomWnd(QWidget* parent, const QRect& primaryMonitor)
    : QWidget(parent), monitor_(primaryMonitor) {
  setGeometry(monitor_.left() + 50, monitor_.top() + 50, kSize, kSize);
  // Moves over the magnifier reach the capture window beneath, which passes them to Follow so that
  // it can jump away.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZoomWnd::Follow(const QImage& image, const QPoint& point) {
  if (geometry().contains(point)) {
    bottom_ = !bottom_;
    // The 300 is the magnifier's size of 250 plus the same margin of 50 that it has at the top.
    move(monitor_.left() + 50, bottom_ ? monitor_.top() + monitor_.height() - 300 : monitor_.top() + 50);
  }
  view_ = QImage(size(), QImage::Format_RGB32);
  view_.fill(Qt::black);
  // A square of 125 pixels around the point is stretched over 254, about twice its size.
  const QRect source(point.x() - width() / 4, point.y() - height() / 4, width() / 2, height() / 2);
  QPainter painter(&view_);
  painter.drawImage(rect().adjusted(-2, -2, 2, 2), image, source);
  painter.setPen(Qt::white);
  const QPoint c = rect().center();
  painter.drawLine(c.x() - 8, c.y(), c.x() + 8, c.y());
  painter.drawLine(c.x(), c.y() - 8, c.x(), c.y() + 8);
  update();
}

void ZoomWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, view_);
}

CaptureWnd::CaptureWnd(Callback callback)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::BypassWindowManagerHint),
      callback_(std::move(callback)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  const QRect desktop = VirtualScreen();
  setGeometry(desktop);
  tracker_.SetBounds(QRect(0, 0, desktop.width(), desktop.height()));
  QRect primary = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                   : desktop;
  // The magnifier is placed in window coordinates: with a second screen starting at -1920, the
  // primary screen's left becomes 1920.
  primary.translate(-desktop.topLeft());
  zoom_ = new ZoomWnd(this, primary);
  setCursor(Qt::CrossCursor);
}

CaptureWnd::~CaptureWnd() = default;

void CaptureWnd::Report(int result, const std::wstring& path) {
  if (callback_) callback_(result, path);
  callback_ = nullptr;  // exactly once per capture
}

void CaptureWnd::StartCapture(const QRect& preselection) {
  const QRect desktop = VirtualScreen();
  QImage image(desktop.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  bool grabbed = !QGuiApplication::screens().isEmpty();
  {
    // The inner block ends the painter before the image is handed to screen_. The window is not
    // shown yet, so it does not appear in its own picture.
    QPainter painter(&image);
    for (QScreen* screen : QGuiApplication::screens()) {
      const QPixmap shot = screen->grabWindow(0);
      if (shot.isNull()) {
        grabbed = false;
        break;
      }
      painter.drawPixmap(screen->geometry().topLeft() - desktop.topLeft(), shot);
    }
  }
  if (!grabbed) {
    Report(kGrabFailed, {});
    close();
    return;
  }
  screen_ = image;
  if (!preselection.isEmpty()) {
    const QRect r = preselection.translated(-desktop.topLeft());
    tracker_.SetSelection(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  }
  // Starting from the whole window makes the first drag repaint all of it, so the veil comes up
  // everywhere and not just near the new selection.
  lastDrawn_ = tracker_.IsEmpty() ? rect() : tracker_.Normalized();
  show();
  raise();
  activateWindow();
  setFocus();
  const QString sound = Platform::ToQString(GetProgramFolder() + L"resources/sounds/capture.wav");
  // As a child of the window the effect outlives this call and is deleted with the window.
  auto* effect = new QSoundEffect(this);
  effect->setSource(QUrl::fromLocalFile(sound));
  effect->play();
}

void CaptureWnd::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.drawImage(event->rect(), screen_, event->rect());
  // Four zeros stand for no selection, and the picture then stays unveiled.
  if (tracker_.left() || tracker_.top() || tracker_.right() || tracker_.bottom()) {
    QRegion veil(event->rect());
    veil -= tracker_.Normalized();
    painter.setClipRegion(veil);
    painter.fillRect(event->rect(), QColor(0, 0, 0, 150));
  }
}

void CaptureWnd::UpdateCursor(const QPoint& p) {
  if (tracker_.IsEmpty()) {
    setCursor(Qt::CrossCursor);
    return;
  }
  switch (tracker_.HitTest(p)) {
    case SelectionTracker::kLeft: case SelectionTracker::kRight: setCursor(Qt::SizeHorCursor); break;
    case SelectionTracker::kTop: case SelectionTracker::kBottom: setCursor(Qt::SizeVerCursor); break;
    // Corners are sums of edges: 3 is left + top, 12 is right + bottom, 6 is top + right and 9 is
    // left + bottom.
    case 3: case 12: setCursor(Qt::SizeFDiagCursor); break;
    case 6: case 9: setCursor(Qt::SizeBDiagCursor); break;
    case SelectionTracker::kInside: setCursor(Qt::SizeAllCursor); break;
    default: setCursor(Qt::CrossCursor); break;
  }
}

void CaptureWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  const int hit = tracker_.IsEmpty() ? 0 : tracker_.HitTest(p);
  if (hit != 0) {
    tracker_.BeginDrag(hit, p);
  } else {
    tracker_.SetSelection(p.x(), p.y(), p.x(), p.y());
    // A new selection starts with no size and grows by its right and bottom edges.
    tracker_.BeginDrag(SelectionTracker::kRight | SelectionTracker::kBottom, p);
  }
  dragging_ = true;
}

void CaptureWnd::mouseMoveEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  // A 0 in either coordinate of previous_ turns the halving off for this move. After 100, a mouse
  // at 110 is put back to 105, and the real cursor follows so that the next event starts from
  // there.
  if (fine_ && previous_.x() != 0 && previous_.y() != 0 && p != previous_) {
    // Fine positioning: the cursor covers half the distance the mouse moved.
    p = QPoint(previous_.x() + (p.x() - previous_.x()) / 2, previous_.y() + (p.y() - previous_.y()) / 2);
    QCursor::setPos(mapToGlobal(p));
  }
  previous_ = p;
  if (dragging_) {
    tracker_.DragTo(p);
    const QRect now = tracker_.Normalized();
    // The old and the new rectangle together cover whatever changes between veiled and clear.
    update(lastDrawn_ | now);
    lastDrawn_ = now;
  } else {
    UpdateCursor(p);
  }
  zoom_->Follow(screen_, p);
}

void CaptureWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  const QRect r = tracker_.Normalized();
  if (tracker_.IsEmpty()) {
    tracker_.Clear();
    update();
  } else {
    // Stores the corners in order, so that the left and top found by HitTest are left_ and top_
    // again in the next drag.
    tracker_.SetSelection(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  }
}

void CaptureWnd::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return: case Qt::Key_Enter: Finish(); break;
    case Qt::Key_Escape: Cancel(); break;
    case Qt::Key_Control: fine_ = true; break;
    default: QWidget::keyPressEvent(event);
  }
}

void CaptureWnd::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Control) fine_ = false;
  QWidget::keyReleaseEvent(event);
}

void CaptureWnd::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Switching to another window cancels; the zoom child or a popup of ours does not.
  if (!finished_ && isVisible() && !isActiveWindow()) Cancel();
}

void CaptureWnd::Finish() {
  if (finished_) return;
  // Set before hide(), so that a loss of focus caused by hiding cannot start Cancel.
  finished_ = true;
  hide();
  const std::wstring path = GetTempFolder() + NewGuidString(1) + L".png";
  // With no selection the empty rectangle makes SaveRegionAsPng write the whole desktop.
  const QRect region = tracker_.IsEmpty() ? QRect() : tracker_.Normalized();
  Report(SaveRegionAsPng(screen_, region, path) ? kSaved : kSaveFailed, path);
  close();
}

void CaptureWnd::Cancel() {
  if (finished_) return;
  finished_ = true;
  Report(kCancelled, {});
  close();
}

void Capture(int mode, Callback callback, int delayMs) {
  auto* window = new CaptureWnd(std::move(callback));
  if (g_pending) g_pending->close();  // one capture at a time
  g_pending = window;
  auto start = [window = QPointer<CaptureWnd>(window), mode] {
    // The window can be closed and deleted during the delay, for instance by a second Capture.
    if (!window) return;
    QRect preselection;
    // Looked up after the delay and before the capture window is shown, so it is the window active
    // at that moment.
    if (mode == 1)
      if (QWidget* active = QApplication::activeWindow()) preselection = active->frameGeometry();
    window->StartCapture(preselection);
  };
  if (delayMs <= 0)
    start();
  else
    QTimer::singleShot(delayMs, window, start);
}

}  // namespace ScreenCap

// The screen-capture tool: a frozen image of the whole desktop under a veil, a selection the
// user drags, a magnifier, and the chosen rectangle saved as a PNG in the temporary folder.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <string>

namespace ScreenCap {

// Results handed to the callback with the path.
inline constexpr int kSaved = 0;
inline constexpr int kGrabFailed = 1;
inline constexpr int kSaveFailed = 2;
inline constexpr int kCancelled = 3;

using Callback = std::function<void(int result, const std::wstring& path)>;

// Mode 1 pre-selects the program's active window; any other mode starts without a selection.
void Capture(int mode, Callback callback, int delayMs);

// The part of the selection a point is on: 0 outside, 1 left, 2 top, 4 right, 8 bottom (sums
// for corners), 16 inside.
class SelectionTracker {
 public:
  static constexpr int kOutside = 0, kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kInside = 16;

  void SetBounds(const QRect& bounds) { bounds_ = bounds; }
  // The selection as left, top, right, bottom (may be inverted while dragging).
  void SetSelection(int left, int top, int right, int bottom);
  QRect Normalized() const;
  bool IsEmpty() const;
  void Clear() { SetSelection(0, 0, 0, 0); }
  int HitTest(const QPoint& point) const;
  // Starts dragging `handle` (16 moves the whole rectangle) from `point`.
  void BeginDrag(int handle, const QPoint& point);
  void DragTo(const QPoint& point);
  int handle() const { return handle_; }
  int left() const { return left_; }
  int top() const { return top_; }
  int right() const { return right_; }
  int bottom() const { return bottom_; }

 private:
  QRect bounds_;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  QPoint grabOffset_;
  int handle_ = 0;
};

// Copies `region` (or the whole image when it is empty) of `image` to a PNG file.
bool SaveRegionAsPng(const QImage& image, const QRect& region, const std::wstring& path);

class ZoomWnd;

class CaptureWnd : public QWidget {
  Q_OBJECT

 public:
  explicit CaptureWnd(Callback callback);
  ~CaptureWnd() override;

  // Grabs the screen and shows the window; reports a failed grab and goes.
  void StartCapture(const QRect& preselection);
  void Finish();
  void Cancel();
  SelectionTracker& tracker() { return tracker_; }
  const QImage& screenImage() const { return screen_; }
  ZoomWnd* magnifier() const { return zoom_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Report(int result, const std::wstring& path);
  void UpdateCursor(const QPoint& point);

  Callback callback_;
  QImage screen_;
  SelectionTracker tracker_;
  QRect lastDrawn_;
  bool dragging_ = false;
  bool finished_ = false;
  bool fine_ = false;
  QPoint previous_;
  ZoomWnd* zoom_ = nullptr;
};

class ZoomWnd : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 250;
  ZoomWnd(QWidget* parent, const QRect& primaryMonitor);
  // Shows the 2x view around `point` of `image`; jumps away when the point is over it.
  void Follow(const QImage& image, const QPoint& point);
  bool atBottom() const { return bottom_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect monitor_;
  QImage view_;
  bool bottom_ = false;
};

}  // namespace ScreenCap

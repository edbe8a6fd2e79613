/*
 * Moves and sizes a dialog's controls whenever its size changes. InitResizing records the starting
 * rectangles in layout_, and each later resize asks layout_ for new ones and applies them; resizes
 * before that call do nothing.
 */
#include "common/ui/ResizableDialog.h"

#include <QEvent>
#include <QResizeEvent>

CResizableDialog::CResizableDialog(QWidget* parent) : Telvar::Dialog(parent) {}

Telvar::LayoutRect CResizableDialog::RectOf(int32_t id) const {
  const QWidget* w = id == kGripId ? grip_.data() : Item(id);
  if (!w) return {};
  // QRect::right() is one less than left plus width, so the edge is computed: left 10 and width 50
  // give 60, not 59.
  const QRect g = w->geometry();
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void CResizableDialog::InitResizing(bool addGrip, bool useMinimumSize, uint32_t) {
  layout_.Clear();
  minWidth_ = minHeight_ = -1;
  const int cw = width(), ch = height();
  layout_.Start(GetLayoutTable(), [this](int32_t id) { return RectOf(id); }, cw, ch);
  if (addGrip && !grip_) {
    grip_ = new QSizeGrip(this);
    Platform::SetControlId(grip_, kGripId);
    const QSize s = grip_->sizeHint();
    grip_->setGeometry(cw - s.width(), ch - s.height(), s.width(), s.height());
    grip_->show();
    // The grip joins after Start, with its rectangle already set, because that rectangle fixes its
    // distance to the corner.
    layout_.AddFirst(kGripId,
                     Telvar::kLayoutMoveX | Telvar::kLayoutMoveY | Telvar::kLayoutRepaint,
                     RectOf(kGripId));
  }
  if (useMinimumSize) {
    minWidth_ = cw;
    minHeight_ = ch;
    if (isWindow()) setMinimumSize(cw, ch);
  }
  resizing_ = true;
}

void CResizableDialog::ApplyLayout(int cx, int cy) {
  if (!resizing_) return;
  // Only a top-level window gets a real minimum size from InitResizing, so the limit is applied
  // here for a child.
  if (!isWindow() && minWidth_ >= 0) {  // a child dialog lays out as if it had its minimum size
    cx = std::max(cx, minWidth_);
    cy = std::max(cy, minHeight_);
  }
  const bool visible = isVisible();
  // Holding back updates paints the moved controls together instead of one by one.
  if (visible) setUpdatesEnabled(false);
  for (const auto& p : layout_.Layout(cx, cy, [this](int32_t id) { return RectOf(id); })) {
    QWidget* w = p.id == kGripId ? grip_.data() : Item(p.id);
    if (!w) continue;  // a table id without a control is the derived dialog's fault
    if (p.move) w->setGeometry(p.rect.left, p.rect.top, p.rect.Width(), p.rect.Height());
    if (p.repaint) w->update();
  }
  if (visible) {
    setUpdatesEnabled(true);
    update();
  }
}

void CResizableDialog::resizeEvent(QResizeEvent* event) {
  Telvar::Dialog::resizeEvent(event);
  if (!isMinimized()) ApplyLayout(event->size().width(), event->size().height());
}

void CResizableDialog::changeEvent(QEvent* event) {
  Telvar::Dialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && grip_)
    grip_->setVisible(!isMaximized());
}

/*
 * Swaps a hue slider and its preview into a dialog in place of placeholder controls and keeps the
 * two in step. TakePlace does the swap for both: the newcomer takes over parent, geometry, layout
 * slot and control id. Slider moves made before AttachPreview succeeds change only the value,
 * which AttachPreview then hands to the new preview.
 */
#include "console/shell/TabColorPicker.h"

#include <QLayout>
#include <QPainter>

#include "console/shell/ThemeColours.h"
#include "platform/qt/QtUiServices.h"

namespace QN {
namespace {

// Puts `widget` where the dialog's placeholder of that id was, in its layout when it has one.
bool TakePlace(QWidget* widget, int controlId, QWidget* dialog) {
  QWidget* placeholder = dialog ? Platform::FindDialogItem(dialog, controlId) : nullptr;
  if (!placeholder || placeholder == widget) return placeholder == widget && widget;
  QWidget* parent = placeholder->parentWidget();
  widget->setParent(parent);
  widget->setGeometry(placeholder->geometry());
  if (parent && parent->layout()) {
    // replaceWidget hands the old layout item to the caller, so it is freed here; the placeholder
    // widget itself goes separately below.
    if (QLayoutItem* old =
            parent->layout()->replaceWidget(placeholder, widget, Qt::FindChildrenRecursively)) {
      delete old;
    }
  }
  // The placeholder lives on until the event loop runs, so it gives up its id first; otherwise two
  // controls would answer to controlId.
  Platform::SetControlId(placeholder, -1);
  placeholder->hide();
  placeholder->deleteLater();
  Platform::SetControlId(widget, controlId);
  widget->show();
  return true;
}

}  // namespace

void TabColorPreview::SetColour(int hue) {
  hue_ = hue;
  image_ = TabImage(hue);
  repaint();
}

void TabColorPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeColour("Ribbon", "RibbonFace"));
  const QRect area = rect().adjusted(3, 5, -3, 0);
  image_.DrawState(painter, area, TabImage::kStateSelected);
}

TabColorPicker::TabColorPicker(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, TabImage::kHueCount - 1);
  setTickPosition(QSlider::TicksBelow);
  setTickInterval(1);
  setPageStep(1);
  setTracking(true);
  // Every move of the thumb, dragged or keyed, reaches the preview at once.
  connect(this, &QSlider::valueChanged, this, [this](int hue) {
    if (preview_) preview_->SetColour(hue);
  });
}

bool TabColorPicker::Attach(int controlId, QWidget* dialog) {
  return TakePlace(this, controlId, dialog);
}

bool TabColorPicker::AttachPreview(int controlId, QWidget* dialog) {
  auto* preview = new TabColorPreview;
  if (!TakePlace(preview, controlId, dialog)) {
    delete preview;
    return false;
  }
  preview_ = preview;
  preview_->SetColour(value());
  return true;
}

void TabColorPicker::SetHue(int hue) {
  setValue(hue);
  // setValue clamps and signals only on a change: hue 9 leaves the slider at 6, yet the preview
  // must get 9.
  if (preview_) preview_->SetColour(hue);  // a stored hue outside 0-6 shows no picture
}

}  // namespace QN

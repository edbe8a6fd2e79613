// The tab-colour slider of the account dialog with its preview of the tab picture; the preview
// follows the thumb while it is dragged.
#pragma once

#include <QSlider>
#include <QWidget>

#include "console/shell/TabImage.h"

namespace QN {

class TabColorPreview : public QWidget {
  Q_OBJECT

 public:
  explicit TabColorPreview(QWidget* parent = nullptr) : QWidget(parent) {}
  // Shows the hue's picture (none for a hue outside 0-6) and repaints at once.
  void SetColour(int hue);
  int GetColour() const { return hue_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int hue_ = 0;
  TabImage image_{0};
};

class TabColorPicker : public QSlider {
  Q_OBJECT

 public:
  explicit TabColorPicker(QWidget* parent = nullptr);
  // Takes the place of the dialog's control of that id (the slider, then the preview frame);
  // false when the dialog has none.
  bool Attach(int controlId, QWidget* dialog);
  bool AttachPreview(int controlId, QWidget* dialog);
  void SetHue(int hue);
  int GetHue() const { return value(); }
  TabColorPreview* Preview() const { return preview_; }

 private:
  TabColorPreview* preview_ = nullptr;
};

}  // namespace QN

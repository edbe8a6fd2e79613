// A dialog whose controls follow its size, as its layout table says.
#pragma once

#include <QPointer>
#include <QSizeGrip>

#include "common/ui/Dialog.h"
#include "common/ui/ResizableLayout.h"

class CResizableDialog : public Telvar::Dialog {
  Q_OBJECT

 public:
  // The size grip's control id.
  static constexpr int kGripId = 0x1234;

  explicit CResizableDialog(QWidget* parent = nullptr);

  // Call after the controls exist. `forcedStyle` is kept for callers that pass window style
  // bits; Qt dialogs are always resizable.
  void InitResizing(bool addGrip, bool useMinimumSize, uint32_t forcedStyle = 0);
  virtual const Telvar::LayoutEntry* GetLayoutTable() const = 0;

  int32_t minimumWidthSet() const { return minWidth_; }
  int32_t minimumHeightSet() const { return minHeight_; }
  QSizeGrip* grip() const { return grip_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void ApplyLayout(int cx, int cy);

 private:
  Telvar::LayoutRect RectOf(int32_t id) const;

  Telvar::ResizableLayout layout_;
  bool resizing_ = false;
  int32_t minWidth_ = -1;
  int32_t minHeight_ = -1;
  QPointer<QSizeGrip> grip_;
};

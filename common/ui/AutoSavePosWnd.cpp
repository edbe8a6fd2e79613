/*
 * Moves a window's placement between a fixed binary record in the registry and a Qt widget. The
 * widget calls translate to and from the record and leave the registry work to SavePlacement and
 * LoadPlacement, which share the key path, value name and root given at construction. When nothing
 * usable is stored, the default size centred on the primary screen is used.
 */
#include "common/ui/AutoSavePosWnd.h"

#include <QGuiApplication>
#include <QScreen>

namespace Telvar {

AutoSavePosWnd::AutoSavePosWnd(std::wstring keyPath, std::wstring valueName, int defaultWidth,
                               int defaultHeight, HKEY root)
    : keyPath_(std::move(keyPath)), valueName_(std::move(valueName)),
      defaultWidth_(defaultWidth), defaultHeight_(defaultHeight), root_(root) {}

void AutoSavePosWnd::SavePlacement(const WINDOWPLACEMENT& placement) {
  if ((placement.showCmd & 6) == 6) return;
  RegistryKey key;
  if (!key.Create(root_, keyPath_)) return;
  key.SetBinary(valueName_, &placement, sizeof placement);
}

bool AutoSavePosWnd::LoadPlacement(WINDOWPLACEMENT& placement, bool centreDefault) {
  RegistryKey key;
  WINDOWPLACEMENT stored;
  uint32_t size = sizeof stored;
  // A value of any other size is treated as absent. Reading into a local record keeps the caller's
  // placement unchanged when the read fails.
  if (key.OpenExisting(root_, keyPath_) && key.GetBinary(valueName_, &stored, size) &&
      size == sizeof stored) {
    placement = stored;
    return true;
  }
  if (centreDefault) {
    QRect desktop(0, 0, 1024, 768);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) desktop = screen->geometry();
    // On the 1024 by 768 fallback, a default of 800 by 600 gives left 112 and top 84, hence right
    // 912 and bottom 684.
    const int left = desktop.width() / 2 - defaultWidth_ / 2;
    const int top = desktop.height() / 2 - defaultHeight_ / 2;
    placement.rcNormalPosition[0] = left;
    placement.rcNormalPosition[1] = top;
    placement.rcNormalPosition[2] = left + defaultWidth_;
    placement.rcNormalPosition[3] = top + defaultHeight_;
  }
  return false;
}

void AutoSavePosWnd::SaveWidgetPlacement(const QWidget& widget) {
  WINDOWPLACEMENT p;
  p.showCmd = widget.isMinimized() ? 2 : widget.isMaximized() ? 3 : 1;
  // The normal geometry is the size to return to from a maximised state; the current one serves
  // when Qt has none.
  const QRect r = widget.normalGeometry().isValid() ? widget.normalGeometry() : widget.geometry();
  p.rcNormalPosition[0] = r.left();
  p.rcNormalPosition[1] = r.top();
  // QRect::right() is left + width - 1, so the edge is computed here; restoring then gets the
  // exact width back by subtraction.
  p.rcNormalPosition[2] = r.left() + r.width();
  p.rcNormalPosition[3] = r.top() + r.height();
  SavePlacement(p);
}

void AutoSavePosWnd::RestoreWidgetPlacement(QWidget& widget) {
  WINDOWPLACEMENT p;
  const bool stored = LoadPlacement(p, true);
  const int w = p.rcNormalPosition[2] - p.rcNormalPosition[0];
  const int h = p.rcNormalPosition[3] - p.rcNormalPosition[1];
  if (w > 0 && h > 0) widget.setGeometry(p.rcNormalPosition[0], p.rcNormalPosition[1], w, h);
  // Set after the geometry, so the window has its normal size to return to. The OR keeps the other
  // state bits.
  if (stored && p.showCmd == 3) widget.setWindowState(widget.windowState() | Qt::WindowMaximized);
}

}  // namespace Telvar

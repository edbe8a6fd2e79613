// Whether the desktop draws translucent windows: without a compositing manager a window's
// opacity has no effect, so fading makes no sense there.
#pragma once

namespace Platform {

// Wayland always composites; on X11 a compositing manager owns the screen's "_NET_WM_CM_S<n>"
// selection; other platforms (offscreen, minimal) do not. Asked anew each time.
bool HasCompositor();

}  // namespace Platform

// The X server's keyboard focus between the windows of two programs: a browser host's window
// embedded in the console's window gets the keys only once the X focus is set on it, and the
// console takes them back the same way. Without an X server (other platforms, off screen)
// these do nothing.
#pragma once

#include <cstdint>

namespace Platform {

// Gives the X keyboard focus to the native window (it reverts to the parent when the window
// goes); false when there is no X server or no such window.
bool SetKeyboardFocusWindow(uint64_t window);
// The native window that has the X keyboard focus; 0 when none or when there is no X server.
uint64_t KeyboardFocusWindow();

}  // namespace Platform

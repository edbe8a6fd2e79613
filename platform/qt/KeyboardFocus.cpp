/*
 * Sets and reads the X input focus over the xcb connection Qt already holds; when Qt runs on
 * something other than X11 there is none and both functions give up early. Each call waits for the
 * server's answer.
 */
#include "platform/qt/KeyboardFocus.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

namespace Platform {
namespace {

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

bool SetKeyboardFocusWindow(uint64_t window) {
  xcb_connection_t* connection = Connection();
  if (!connection || window == 0) return false;
  // The checked form lets xcb_request_check below collect a bad-window error here instead of
  // leaving it to the event queue.
  xcb_void_cookie_t cookie = xcb_set_input_focus_checked(
      connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window), XCB_CURRENT_TIME);
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  if (!error) return true;
  std::free(error);
  return false;
}

uint64_t KeyboardFocusWindow() {
  xcb_connection_t* connection = Connection();
  if (!connection) return 0;
  xcb_get_input_focus_reply_t* reply =
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  if (!reply) return 0;
  const xcb_window_t focus = reply->focus;
  std::free(reply);
  // PointerRoot is a focus mode, not a window id; no focus at all is already 0.
  return focus == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : focus;
}

}  // namespace Platform

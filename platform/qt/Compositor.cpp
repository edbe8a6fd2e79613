/*
 * Finds out whether windows are composited from the Qt platform name and, on X11, from the owner
 * of a selection.
 */
#include "platform/qt/Compositor.h"

#include <QGuiApplication>
#include <string>

// Xlib's macros (None, Bool, Status) clash with Qt names: included after Qt.
#include <X11/Xlib.h>

namespace Platform {

bool HasCompositor() {
  // Without a GUI application, as in a console program, there is no display to ask.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return false;
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland"))) return true;
  if (platform != QLatin1String("xcb")) return false;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return false;
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  // False lets Xlib create the atom when it does not exist yet; the selection then simply has no
  // owner.
  const Atom selection = XInternAtom(display, name.c_str(), False);
  return selection != 0 && XGetSelectionOwner(display, selection) != 0;
}

}  // namespace Platform

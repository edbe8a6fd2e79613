// Helpers for widget tests: the application object and acting on a modal dialog once it shows.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace UiTest {

inline void EnsureApp() {
  static int argc = 1;
  static char arg0[] = "test";
  static char* argv[] = {arg0, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// A fixture member placed before any widget member makes sure the application exists first.
struct AppFirst {
  AppFirst() { EnsureApp(); }
};

// Runs `action` on the next modal dialog to open (polling the event loop, bounded to 5 s).
// `seen` (optional) is set when a modal dialog was found. The returned watcher may be deleted to
// stop waiting (it deletes itself once it acted or gave up).
inline QPointer<QTimer> OnNextModal(std::function<void(QWidget*)> action, bool* seen = nullptr) {
  auto* timer = new QTimer;
  auto started = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, action, seen, started] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      if (seen) *seen = true;
      action(modal);
    } else if (++*started > 500) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
  return timer;
}

}  // namespace UiTest

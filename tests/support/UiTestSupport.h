// Helpers for widget tests: the application object and acting on a modal dialog once it shows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "platform/core/Paths.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"

namespace UiTest {

// Creates the application once; from then on TestSupport::WaitUntil runs the event loop between
// its looks when called on the application's thread.
inline void EnsureApp() {
  static int argc = 1;
  static char arg0[] = "test";
  static char* argv[] = {arg0, nullptr};
  if (QApplication::instance()) return;
  new QApplication(argc, argv);
  TestSupport::SetWaitStep([](std::chrono::milliseconds step) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                      static_cast<int>(step.count()));
    else
      QThread::msleep(static_cast<unsigned long>(step.count()));
  });
}

// The usual opening of a widget fixture: the application, the Qt forms of the UI services and the
// built-in language pack.
inline ::testing::AssertionResult StartWithQtUi() {
  EnsureApp();
  Platform::InstallQtUiServices();
  if (!LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"))
    return ::testing::AssertionFailure() << "the built-in language pack did not load";
  return ::testing::AssertionSuccess();
}

// The web engine must shut down with the application object, not in the static destructors
// after it: ::testing::AddGlobalTestEnvironment(new UiTest::WebEngineShutdown) in a web-view
// test program.
class WebEngineShutdown : public ::testing::Environment {
 public:
  void TearDown() override {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      delete app;
    }
  }
};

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

// Counts the paints of some widgets. Fence(): a small widget in `window` is asked to paint and
// has painted, so every paint owed by then (a repaint is posted in the order it was asked) has
// been made. The fence is the window's child: a window that goes first takes it along, and the
// counter then no longer fences.
class PaintCounter : public QObject {
 public:
  PaintCounter(QWidget* window, std::initializer_list<QWidget*> watched)
      : watched_(watched), fence_(new QWidget(window)) {
    fence_->setGeometry(0, 0, 2, 2);
    fence_->show();
    fence_->installEventFilter(this);
    for (QWidget* widget : watched_) widget->installEventFilter(this);
  }
  ~PaintCounter() override { delete fence_.data(); }
  void Watch(QWidget* widget) {
    watched_.push_back(widget);
    widget->installEventFilter(this);
  }
  bool Fence() {
    if (!fence_) return false;
    fenced_ = false;
    fence_->update();
    return TestSupport::WaitUntil([this] { return fenced_; });
  }
  int count = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    if (object == fence_) {
      fenced_ = true;
      return false;
    }
    for (QWidget* widget : watched_) {
      if (object != widget) continue;
      // What lies under the fence is painted with it.
      const QRect rect = static_cast<QPaintEvent*>(event)->rect();
      if (fence_ && fence_->window() == widget->window()) {
        const QRect under(widget->mapFrom(fence_->parentWidget(), fence_->geometry().topLeft()),
                          fence_->size());
        if (under.contains(rect)) continue;
      }
      ++count;
    }
    return false;
  }

 private:
  std::vector<QWidget*> watched_;
  QPointer<QWidget> fence_;
  bool fenced_ = false;
};

// Numbers a window's update passes and notes in which pass each watched widget painted: what is
// painted in one pass reaches the screen in one flush.
class UpdatePasses : public QObject {
 public:
  explicit UpdatePasses(QWidget* window) : window_(window) { window->installEventFilter(this); }
  void Watch(QWidget* widget) { widget->installEventFilter(this); }
  // The passes in which `widget` painted, in order.
  const std::vector<int>& PaintedIn(QWidget* widget) { return painted_[widget]; }
  int count = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == window_ && event->type() == QEvent::UpdateRequest) ++count;
    if (event->type() == QEvent::Paint && object != window_) {
      std::vector<int>& passes = painted_[object];
      if (passes.empty() || passes.back() != count) passes.push_back(count);
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
  std::map<QObject*, std::vector<int>> painted_;
};

}  // namespace UiTest

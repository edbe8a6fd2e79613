#include "common/IdleMonitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <mutex>

#include "common/Log.h"
#include "platform/core/Thread.h"
#include "platform/core/Ui.h"

namespace {

class X11IdleTimeSource : public IIdleTimeSource {
 public:
  explicit X11IdleTimeSource(Display* display) : display_(display) {}
  ~X11IdleTimeSource() override { XCloseDisplay(display_); }

  std::optional<uint32_t> IdleMilliseconds() override {
    // The display connection is used by one thread at a time (the monitor's lock).
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    std::optional<uint32_t> idle;
    if (XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info))
      idle = static_cast<uint32_t>(info->idle);
    XFree(info);
    return idle;
  }

 private:
  Display* display_;
};

// The one monitor of the process. The lock guards everything here; it is never held while
// the callback runs or while the timer thread is waited for.
struct Monitor {
  std::mutex mutex;
  IdleCallback callback;
  uint32_t threshold = 0;
  bool idle = false;
  std::unique_ptr<Platform::Thread> timer;
  IIdleTimeSource* injectedSource = nullptr;
  std::unique_ptr<IIdleTimeSource> systemSource;
  IIdleTimeSource* Source() { return injectedSource ? injectedSource : systemSource.get(); }
};

Monitor& TheMonitor() {
  static Monitor monitor;
  return monitor;
}

}  // namespace

std::unique_ptr<IIdleTimeSource> CreateX11IdleTimeSource() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  int eventBase = 0, errorBase = 0;
  if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11IdleTimeSource>(display);
}

void SetIdleTimeSource(IIdleTimeSource* source) {
  Monitor& monitor = TheMonitor();
  std::lock_guard lock(monitor.mutex);
  monitor.injectedSource = source;
}

void IdleMonitorTick() {
  Monitor& monitor = TheMonitor();
  IdleCallback callback;
  bool userIsBack = false;
  {
    std::lock_guard lock(monitor.mutex);
    IIdleTimeSource* source = monitor.Source();
    if (!source || !monitor.callback) return;
    // The server reports the span since the last input itself, so no tick wrap can spoil it.
    const std::optional<uint32_t> idleMs = source->IdleMilliseconds();
    if (!idleMs) return;
    const uint32_t idle = *idleMs;
    if (idle < monitor.threshold && monitor.idle) {
      monitor.idle = false;
      userIsBack = true;
    } else if (idle >= monitor.threshold && !monitor.idle) {
      monitor.idle = true;
      userIsBack = false;
    } else {
      return;
    }
    callback = monitor.callback;
  }
  Platform::RunOnUiThread([callback, userIsBack] { callback(userIsBack); });
}

bool StartIdleMonitor(IdleCallback callback, uint32_t thresholdMs, uint32_t periodMs) {
  StopIdleMonitor();
  Monitor& monitor = TheMonitor();
  std::lock_guard lock(monitor.mutex);
  if (!monitor.injectedSource && !monitor.systemSource)
    monitor.systemSource = CreateX11IdleTimeSource();
  IIdleTimeSource* source = monitor.Source();
  if (!source || !source->IdleMilliseconds()) {
    Log(Platform::kLogWarning,
        L"The idle time of this desktop is unknown (no X11 screensaver extension); automatic "
        L"away is not available.");
    return false;
  }
  monitor.callback = std::move(callback);
  monitor.threshold = thresholdMs;
  monitor.timer = std::make_unique<Platform::Thread>();
  Platform::Event& stop = monitor.timer->StopEvent();
  return monitor.timer->Start([&stop, periodMs] {
    while (!stop.Wait(periodMs)) IdleMonitorTick();
  });
}

void StopIdleMonitor() {
  Monitor& monitor = TheMonitor();
  std::unique_ptr<Platform::Thread> timer;
  {
    std::lock_guard lock(monitor.mutex);
    timer = std::move(monitor.timer);
  }
  if (timer) timer->Stop(Platform::kInfinite);
}

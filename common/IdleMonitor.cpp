#include "common/IdleMonitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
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
  uint32_t period = 1000;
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

uint32_t NextIdleCheckMs(bool idle, std::optional<uint32_t> idleMs, uint32_t thresholdMs,
                         uint32_t periodMs) {
  // Away, the return is caught within a period. Present, the threshold cannot be reached before
  // the input seen now has aged to it, so the monitor sleeps until then.
  if (idle || !idleMs || *idleMs >= thresholdMs) return periodMs;
  return std::max(periodMs, thresholdMs - *idleMs);
}

uint32_t IdleMonitorTick() {
  Monitor& monitor = TheMonitor();
  IdleCallback callback;
  bool userIsBack = false;
  uint32_t next = 0;
  {
    std::lock_guard lock(monitor.mutex);
    IIdleTimeSource* source = monitor.Source();
    if (!source || !monitor.callback) return monitor.period;
    // The server reports the span since the last input itself, so no tick wrap can spoil it.
    const std::optional<uint32_t> idleMs = source->IdleMilliseconds();
    next = NextIdleCheckMs(monitor.idle, idleMs, monitor.threshold, monitor.period);
    if (!idleMs) return next;
    const uint32_t idle = *idleMs;
    if (idle < monitor.threshold && monitor.idle) {
      monitor.idle = false;
      userIsBack = true;
    } else if (idle >= monitor.threshold && !monitor.idle) {
      monitor.idle = true;
      userIsBack = false;
    } else {
      return next;
    }
    next = NextIdleCheckMs(monitor.idle, idleMs, monitor.threshold, monitor.period);
    callback = monitor.callback;
  }
  Platform::RunOnUiThread([callback, userIsBack] { callback(userIsBack); });
  return next;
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
  monitor.period = periodMs;
  monitor.timer = std::make_unique<Platform::Thread>();
  Platform::Event& stop = monitor.timer->StopEvent();
  return monitor.timer->Start([&stop, periodMs] {
    uint32_t wait = periodMs;
    while (!stop.Wait(wait)) wait = IdleMonitorTick();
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

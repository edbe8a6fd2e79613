// Tells the console when the user stops and resumes using the computer (automatic away). A
// timer of its own polls the time of the last input; the callback runs once per change, on
// the UI thread: false when the user went idle, true when the user is back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Where the time of the user's last input comes from.
class IIdleTimeSource {
 public:
  virtual ~IIdleTimeSource() = default;
  // Milliseconds since the user's last input; nullopt when the system cannot tell.
  virtual std::optional<uint32_t> IdleMilliseconds() = 0;
};

// The X11 screensaver extension of the display in $DISPLAY; nullptr when there is no display
// or the server lacks the extension (the idle time is then unknown, never guessed).
std::unique_ptr<IIdleTimeSource> CreateX11IdleTimeSource();

using IdleCallback = std::function<void(bool userIsBack)>;

// Stores callback and threshold and starts polling: every `periodMs` while the user is away,
// and while present not before the last input could have aged to the threshold. False, with a
// log line, when the idle time is unknown here; nothing is polled then.
bool StartIdleMonitor(IdleCallback callback, uint32_t thresholdMs, uint32_t periodMs);
// Stops polling; the idle flag is kept for a later start.
void StopIdleMonitor();

// Milliseconds to the next poll: the period while away or when the idle time is unknown, else
// what the idle time lacks of the threshold, never less than the period.
uint32_t NextIdleCheckMs(bool idle, std::optional<uint32_t> idleMs, uint32_t thresholdMs,
                         uint32_t periodMs);

// Replaces where the idle time comes from (nullptr: the system's), and runs one poll at once;
// for tests. The poll gives the milliseconds to the next.
void SetIdleTimeSource(IIdleTimeSource* source);
uint32_t IdleMonitorTick();

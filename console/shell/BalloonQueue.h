// The tray balloons the main window has on show, each under the id the tray gave it, with what
// to do when the user clicks it or its time runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "common/ui/SystemTray.h"

namespace QN {

// One balloon request.
struct BalloonInfo {
  std::wstring title;
  std::wstring text;
  int timeoutMs = 0;  // 0: the tray's default display time
  int icon = Telvar::SystemTray::kInfoInfo;  // 1 information, 2 warning, 3 error
  std::function<void()> clickAction;    // may be empty
  std::function<void()> timeoutAction;  // may be empty
};

class BalloonQueue {
 public:
  // More balloons than this are never waiting for their end: the oldest goes without an action.
  static constexpr size_t kMaxBalloons = 16;

  // Keeps the balloon shown under `id`.
  void Add(uint32_t id, BalloonInfo info);
  // The balloon's end as the tray reports it: a click runs its click action, an expiry its
  // time-out action, hiding runs neither. The record goes in every case; an unknown id changes
  // nothing.
  void OnBalloonEnd(uint32_t id, Telvar::SystemTray::BalloonEnd end);
  void Clear() { balloons_.clear(); }

  size_t size() const { return balloons_.size(); }
  bool Contains(uint32_t id) const;

 private:
  std::deque<std::pair<uint32_t, BalloonInfo>> balloons_;
};

}  // namespace QN

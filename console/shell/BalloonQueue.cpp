/*
 * Keeps balloon records oldest first until the tray reports their end, then runs the action that
 * fits that end, if there is one.
 */
#include "console/shell/BalloonQueue.h"

#include <algorithm>

namespace QN {

void BalloonQueue::Add(uint32_t id, BalloonInfo info) {
  if (id == 0) return;
  // A reused id replaces its old record, whose actions are dropped unrun. This comes before the
  // size check: with 16 records including this id, the count falls to 15 and no unrelated balloon
  // is pushed out.
  std::erase_if(balloons_, [id](const auto& entry) { return entry.first == id; });
  while (balloons_.size() >= kMaxBalloons) balloons_.pop_front();
  balloons_.emplace_back(id, std::move(info));
}

void BalloonQueue::OnBalloonEnd(uint32_t id, Telvar::SystemTray::BalloonEnd end) {
  auto found = std::find_if(balloons_.begin(), balloons_.end(),
                            [id](const auto& entry) { return entry.first == id; });
  if (found == balloons_.end()) return;
  // The record leaves before its action runs: the action may show the next balloon.
  BalloonInfo info = std::move(found->second);
  balloons_.erase(found);
  using End = Telvar::SystemTray::BalloonEnd;
  if (end == End::kClicked && info.clickAction) info.clickAction();
  if (end == End::kTimedOut && info.timeoutAction) info.timeoutAction();
}

bool BalloonQueue::Contains(uint32_t id) const {
  return std::any_of(balloons_.begin(), balloons_.end(),
                     [id](const auto& entry) { return entry.first == id; });
}

}  // namespace QN

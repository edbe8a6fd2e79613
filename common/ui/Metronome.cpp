#include "common/ui/Metronome.h"

#include <QCoreApplication>
#include <algorithm>

namespace QN {

namespace {
// Beats this close to the one that woke the clock are called in the same pass: a timer wakes a
// little late, and a pass that waits for a beat a few milliseconds off would flush twice.
constexpr int64_t kSameBeatMs = 15;
}  // namespace

Metronome::Beat& Metronome::Beat::operator=(Beat&& other) noexcept {
  if (this == &other) return *this;
  Leave();
  clock_ = other.clock_;
  id_ = other.id_;
  other.clock_.clear();
  other.id_ = 0;
  return *this;
}

void Metronome::Beat::Leave() {
  Metronome* clock = clock_.data();
  clock_.clear();
  if (clock) clock->Remove(id_);
}

void Metronome::Beat::Follow(bool needed, int periodMs, std::function<void()> tick) {
  if (!needed) {
    Leave();
  } else if (!IsJoined()) {
    *this = Shared().Join(periodMs, std::move(tick));
  }
}

Metronome& Metronome::Shared() {
  // Parented to the application, so it goes before the event loop's objects do.
  static QPointer<Metronome> shared;
  if (!shared) shared = new Metronome(QCoreApplication::instance());
  return *shared;
}

Metronome::Metronome(QObject* parent) : QObject(parent) {
  origin_.start();
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer drifts off the common grid
  connect(&timer_, &QTimer::timeout, this, [this] { Fire(); });
}

Metronome::~Metronome() { timer_.stop(); }

int64_t Metronome::NextGridTime(int64_t period, int64_t after) const {
  return (after / period + 1) * period;
}

Metronome::Beat Metronome::Join(int periodMs, std::function<void()> tick) {
  auto member = std::make_shared<Member>();
  member->id = nextId_++;
  member->period = std::max(1, periodMs);
  member->due = NextGridTime(member->period, origin_.elapsed());
  member->tick = std::move(tick);
  members_.push_back(member);
  Arm();
  return Beat(this, member->id);
}

void Metronome::Remove(uint64_t id) {
  members_.erase(std::remove_if(members_.begin(), members_.end(),
                                [id](const auto& m) { return m->id == id; }),
                 members_.end());
  Arm();
}

void Metronome::Fire() {
  const int64_t now = origin_.elapsed();
  // A tick may join or leave: work on a copy, and skip members that left meanwhile.
  std::vector<std::shared_ptr<Member>> due;
  for (const auto& member : members_) {
    if (member->due <= now + kSameBeatMs) due.push_back(member);
  }
  for (const auto& member : due) {
    // Beats missed while the thread was busy are not made up for.
    member->due = NextGridTime(member->period, std::max(now, member->due));
  }
  for (const auto& member : due) {
    const bool stillHere = std::any_of(members_.begin(), members_.end(),
                                       [&](const auto& m) { return m == member; });
    if (stillHere) member->tick();
  }
  Arm();
}

void Metronome::Arm() {
  if (members_.empty()) {
    timer_.stop();
    return;
  }
  int64_t next = members_.front()->due;
  for (const auto& member : members_) next = std::min(next, member->due);
  timer_.start(static_cast<int>(std::max<int64_t>(0, next - origin_.elapsed())));
}

}  // namespace QN

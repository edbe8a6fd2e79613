// One clock for what blinks and counts on screen. Each part joins with its period and is called
// on a common grid of times (multiples of its period from one origin), so parts with the same
// period tick in the same pass of the event loop, their repaints reach the screen in one window
// flush, and parts of different periods share a flush wherever their beats meet. The clock sleeps
// while nobody has joined.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace QN {

class Metronome : public QObject {
 public:
  // What a part holds while it ticks: leaving is dropping it (or calling Leave).
  class Beat {
   public:
    Beat() = default;
    Beat(Beat&& other) noexcept { *this = std::move(other); }
    Beat& operator=(Beat&& other) noexcept;
    Beat(const Beat&) = delete;
    Beat& operator=(const Beat&) = delete;
    ~Beat() { Leave(); }

    void Leave();
    bool IsJoined() const { return !clock_.isNull(); }
    // Joins the shared clock when `needed` and not joined yet, leaves it when not needed; a
    // beat already joined keeps its tick and period.
    void Follow(bool needed, int periodMs, std::function<void()> tick);

   private:
    friend class Metronome;
    Beat(Metronome* clock, uint64_t id) : clock_(clock), id_(id) {}
    QPointer<Metronome> clock_;  // a clock that went first leaves nothing to leave
    uint64_t id_ = 0;
  };

  // The UI thread's clock, shared by every window.
  static Metronome& Shared();

  explicit Metronome(QObject* parent = nullptr);
  ~Metronome() override;

  // Calls `tick` every `periodMs` (at least 1) on the common grid until the beat is dropped. The
  // first call comes at the next grid time, so it may come sooner than a whole period.
  [[nodiscard]] Beat Join(int periodMs, std::function<void()> tick);

  // Whether the clock's timer runs (someone has joined).
  bool IsRunning() const { return timer_.isActive(); }
  int GetMemberCount() const { return static_cast<int>(members_.size()); }

 private:
  struct Member {
    uint64_t id;
    int64_t period;
    int64_t due;  // on the clock's origin
    std::function<void()> tick;
  };
  void Remove(uint64_t id);
  void Fire();
  void Arm();
  int64_t NextGridTime(int64_t period, int64_t after) const;

  QElapsedTimer origin_;
  QTimer timer_;
  std::vector<std::shared_ptr<Member>> members_;
  uint64_t nextId_ = 1;
};

}  // namespace QN

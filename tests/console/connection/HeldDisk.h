// A stand-in for a slow disk under the restore point's writer: each write waits until the test
// lets writes through, then goes to the real file. It records what it was given and whether a
// write is still under way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "console/connection/RestorePoint.h"

namespace TestSupport {

class HeldDisk {
 public:
  QN::RestorePointWriter::FileWriter Writer() {
    return [this](const QN::RestorePointList& connections, const std::wstring& path) {
      std::unique_lock lock(mutex_);
      ++entered_;
      changed_.notify_all();
      // Bounded, so that a caller that waits for the disk fails the test instead of hanging it.
      changed_.wait_for(lock, kLimit, [this] { return released_; });
      const bool written = QN::RestorePoint::Write(connections, path);
      given_.push_back(connections);
      changed_.notify_all();
      return written;
    };
  }

  // Lets the held write and every later one through.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // True once `count` writes have started.
  bool WaitEntered(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return entered_ >= count; });
  }
  // The states written so far, in order.
  std::vector<QN::RestorePointList> Given() {
    std::lock_guard lock(mutex_);
    return given_;
  }
  // Writes started and not ended.
  size_t Running() {
    std::lock_guard lock(mutex_);
    return entered_ - given_.size();
  }

 private:
  static constexpr std::chrono::seconds kLimit{10};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  size_t entered_ = 0;
  std::vector<QN::RestorePointList> given_;
};

}  // namespace TestSupport

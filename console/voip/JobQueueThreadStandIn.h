// Temporary: the connection library's job-queue thread has not landed yet. Same interface;
// removed when it arrives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Telvar {

// Runs jobs one at a time on a single worker thread, in the order they were pushed. A job runs
// outside the lock, so it may itself push, clear or ask for the size.
class JobQueueThread {
 public:
  using Job = std::function<void()>;

  JobQueueThread() = default;
  ~JobQueueThread() {
    Stop(0xFFFFFFFF);
    m_jobs.clear();
  }
  JobQueueThread(const JobQueueThread&) = delete;
  JobQueueThread& operator=(const JobQueueThread&) = delete;

  bool Start() {
    Stop(0xFFFFFFFF);
    m_thread = std::thread([this] { Loop(); });
    return true;
  }
  // The worker leaves its loop only when the queue is empty, so jobs already queued still run and
  // the join waits for them. A job must not call this, as its thread would then join itself.
  bool Stop(uint32_t) {
    if (!m_thread.joinable()) return false;
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_stop = false;
    return true;
  }
  bool Push(Job job) {
    {
      std::lock_guard lock(m_mutex);
      // The job being run has already left the queue and does not count towards the 2048.
      if (m_jobs.size() >= 2048) return false;
      m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
  }
  size_t GetSize() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
  }

 private:
  void Loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty()) return;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      if (job) job();
    }
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace Telvar

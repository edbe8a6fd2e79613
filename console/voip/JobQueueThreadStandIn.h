// Temporary: the connection library's job-queue thread has not landed yet. Same interface;
// removed when it arrives.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Telvar {

class JobQueueThread {
 public:
  using Job = std::function<void()>;

  JobQueueThread() = default;
  ~JobQueueThread() {
    Stop();
    m_jobs.clear();
  }
  JobQueueThread(const JobQueueThread&) = delete;
  JobQueueThread& operator=(const JobQueueThread&) = delete;

  bool Start() {
    Stop();
    m_thread = std::thread([this] { Loop(); });
    return true;
  }
  bool Stop() {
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
      if (static_cast<int>(m_jobs.size()) >= m_maxLength) return false;
      m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
  }
  int GetSize() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_jobs.size());
  }
  void SetMaxLength(int length) {
    std::lock_guard lock(m_mutex);
    m_maxLength = length;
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
  int m_maxLength = 2048;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace Telvar

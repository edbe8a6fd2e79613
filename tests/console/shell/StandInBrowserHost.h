// The host's side of a browser host's connection for tests, served on its own thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/IpcChannel.h"
#include "shared/IpcTransport.h"

namespace TestSupport {

// The host's side of one connection, served on its own thread: records the commands it gets
// (answering CloseBrowser with BrowserClosed, as a host does) and sends what the test asks.
class StandInBrowserHost {
 public:
  StandInBrowserHost(uint32_t endpoint, uint32_t pid) : pid_(pid) {
    channel_ = Platform::IpcChannel::Connect(endpoint, 5000);
    if (!channel_) return;
    channel_->SetRequestHandler([this](const void* data, size_t size) {
      const auto* e = static_cast<const IPC::EventBase*>(data);
      if (size < sizeof(IPC::EventBase)) return false;
      {
        std::lock_guard lock(mutex_);
        commands_.push_back(e->id);
      }
      if (e->id == static_cast<uint32_t>(IPC::EventId::CloseBrowser)) {
        IPC::BrowserClosedEvent closed(pid_, static_cast<const IPC::BrowserEvent*>(e)->browser,
                                       false);
        IPC::SendEvent(&closed, channel_.get());
      }
      return true;
    });
    thread_ = std::thread([this] {
      while (!stop_) {
        std::function<void()> job;
        {
          std::lock_guard lock(mutex_);
          if (!jobs_.empty()) {
            job = std::move(jobs_.front());
            jobs_.erase(jobs_.begin());
          }
        }
        if (job) job();
        if (!channel_->Serve(10)) break;
      }
    });
  }
  ~StandInBrowserHost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Connected() const { return channel_ != nullptr; }

  // Sends the record from the host's thread; the console's answer arrives in `answers`.
  template <typename Record>
  void Send(const Record& record) {
    std::lock_guard lock(mutex_);
    jobs_.push_back([this, record] {
      const bool answer = IPC::SendEvent(&record, channel_.get());
      std::lock_guard inner(mutex_);
      answers_.push_back(answer);
    });
  }
  size_t AnswerCount() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }
  bool LastAnswer() {
    std::lock_guard lock(mutex_);
    return answers_.back();
  }
  size_t CommandCount(IPC::EventId id) {
    std::lock_guard lock(mutex_);
    return std::count(commands_.begin(), commands_.end(), static_cast<uint32_t>(id));
  }

 private:
  uint32_t pid_;
  std::unique_ptr<Platform::IpcChannel> channel_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::function<void()>> jobs_;
  std::vector<bool> answers_;
  std::vector<uint32_t> commands_;
};

}  // namespace TestSupport

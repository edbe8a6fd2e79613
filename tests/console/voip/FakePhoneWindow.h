// A phone window for the agent's tests: records the messages and lets the test thread play
// the window's thread, dispatching one event per posted message.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "console/voip/PhoneWindow.h"
#include "console/voip/SipEvent.h"
#include "console/voip/SipUserAgent.h"

namespace SipTest {

class FakePhoneWindow : public Sip::PhoneWindow {
 public:
  void Post(unsigned message) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(message);
    changed_.notify_all();
  }
  void Send(unsigned message) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(message);
  }
  // Waits at most `timeoutMs` for a posted message and takes it.
  std::optional<unsigned> TakePost(int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return !posted_.empty(); }))
      return std::nullopt;
    unsigned message = posted_.front();
    posted_.pop_front();
    return message;
  }
  std::vector<unsigned> Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<unsigned> posted_;
  std::vector<unsigned> sent_;
};

// Kind and value of a dispatched event.
using SeenEvent = std::pair<int, int>;

class RecordingListener : public Sip::SipEventListener {
 public:
  void OnSipEvent(Sip::Event* event) override {
    auto* valued = dynamic_cast<Sip::ValueEvent*>(event);
    seen.emplace_back(event->GetKind(), valued ? valued->GetValue() : 0);
  }
  std::vector<SeenEvent> seen;
};

// Plays the phone's thread: one dispatch per posted message.
class PhoneThread {
 public:
  PhoneThread(Sip::SipUserAgent& agent, FakePhoneWindow& window) : agent_(agent), window_(window) {
    agent.AddListener(&listener);
  }
  // The next event the phone hears, or nothing within `timeoutMs`.
  std::optional<SeenEvent> Next(int timeoutMs = 15000) {
    auto message = window_.TakePost(timeoutMs);
    if (!message || *message != Sip::kMsgSipEvent) return std::nullopt;
    size_t before = listener.seen.size();
    agent_.DispatchEvent();
    if (listener.seen.size() != before + 1) return std::nullopt;
    return listener.seen.back();
  }
  // Events up to and including the first of `kind`; the last entry is that event when it came.
  std::vector<SeenEvent> Until(int kind, int timeoutMs = 15000) {
    std::vector<SeenEvent> events;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      auto event = Next(static_cast<int>(left.count()) + 1);
      if (!event) break;
      events.push_back(*event);
      if (event->first == kind) break;
    }
    return events;
  }

  RecordingListener listener;

 private:
  Sip::SipUserAgent& agent_;
  FakePhoneWindow& window_;
};

}  // namespace SipTest

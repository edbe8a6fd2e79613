#include "platform/core/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

#include "platform/core/Diagnostics.h"

namespace Platform {

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

Thread::Thread() = default;

Thread::~Thread() {
  Stop(kInfinite);
  // Only a body that destroys its own owner gets here; it must not wait for itself.
  if (thread_.joinable()) thread_.detach();
}

bool Thread::Start(std::function<void()> body) {
  if (thread_.joinable()) return false;
  stop_.Reset();
  ended_.Reset();
  Event started(true);
  try {
    thread_ = std::thread([this, &started, body = std::move(body)] {
      id_.store(CurrentThreadId());
      started.Set();
      if (body) body();
      ended_.Set();
    });
  } catch (const std::system_error&) {
    DebugTraceLine(L"Thread::Start() : the system refused a new thread");
    return false;
  }
  // ThreadId() is valid as soon as Start returns.
  started.Wait(kInfinite);
  return true;
}

bool Thread::Join(uint32_t timeoutMs) {
  if (!thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) return false;  // would wait for itself
  if (!ended_.Wait(timeoutMs)) return false;
  thread_.join();
  id_.store(0);
  return true;
}

bool Thread::Stop(uint32_t timeoutMs) {
  if (!thread_.joinable()) return true;
  stop_.Set();
  return Join(timeoutMs);
}

}  // namespace Platform

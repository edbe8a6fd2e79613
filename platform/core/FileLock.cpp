/*
 * Turns a name into a file in the runtime folder and holds an exclusive flock on it while the
 * object lives. Acquire tries without blocking until the deadline, then either hands the open
 * descriptor to the new object or closes it. The destructor closes the descriptor, which frees the
 * lock but leaves the file in place.
 */
#include "platform/core/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/core/Paths.h"

namespace Platform {

// flock has no timed wait; a try every few milliseconds keeps the wait bounded and asleep.
constexpr auto kRetryInterval = std::chrono::milliseconds(5);

FileLock::~FileLock() { close(fd_); }

std::wstring FileLock::PathOf(const std::wstring& name) {
  std::wstring file;
  // Keeps the name a single file; names that differ only in separator and underscore share one
  // lock.
  for (wchar_t c : name) file += (c == kPathSeparator) ? L'_' : c;
  return RuntimeFolder() + kPathSeparator + file + L".lock";
}

std::unique_ptr<FileLock> FileLock::Acquire(const std::wstring& name, int timeoutMs) {
  if (RuntimeFolder().empty()) return nullptr;
  int fd = open(NativePath(PathOf(name)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<FileLock>(new FileLock(fd));
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    // Checked after the try, so a time-out of 0 still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kRetryInterval);
  }
  close(fd);
  return nullptr;
}

}  // namespace Platform

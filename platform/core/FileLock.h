// A lock shared by the processes of one user: flock on a file in the runtime folder. The
// kernel frees it when its holder ends, however it ends.
#pragma once

#include <memory>
#include <string>

namespace Platform {

class FileLock {
 public:
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock called `name` (such as "Telvar::WebpaneCreation"), waiting at most
  // `timeoutMs`; null when it is still held by another process after that, or the lock file
  // cannot be opened.
  static std::unique_ptr<FileLock> Acquire(const std::wstring& name, int timeoutMs);

  // The lock file of a name.
  static std::wstring PathOf(const std::wstring& name);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace Platform

// One running instance of a program per user: the first start holds a lock in the runtime folder
// and listens on a local socket beside it; a later start finds the lock taken, hands its request
// to the first one over that socket and ends. The kernel frees the lock of an instance that was
// killed, and its socket file is replaced by the next first start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/FileLock.h"

namespace Platform {

class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the instance lock called `name` and opens its socket; null when another instance
  // holds the lock (or the runtime folder cannot be used).
  static std::unique_ptr<SingleInstance> Claim(const std::wstring& name);

  // Sends one request line to the instance holding `name`, waiting at most `timeoutMs` for it to
  // accept (it may still be starting). False when no instance took the request.
  static bool SendToRunning(const std::wstring& name, const std::string& request, int timeoutMs);

  // The socket file of a name.
  static std::wstring SocketPathOf(const std::wstring& name);

  // Readable when a request is waiting.
  int Fd() const { return fd_; }
  // The requests waiting now, one per connection of a process of the same user; a peer that
  // sends nothing within `timeoutMs` is dropped.
  std::vector<std::string> TakeRequests(int timeoutMs);

  // Longest request line.
  static constexpr size_t kMaxRequest = 256;

 private:
  SingleInstance(std::unique_ptr<FileLock> lock, int fd, std::string path);

  std::unique_ptr<FileLock> lock_;
  int fd_;
  std::string path_;
};

}  // namespace Platform

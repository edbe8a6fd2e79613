// The console's endpoint that browser hosts connect to: a listening local socket in the
// runtime folder, named by a 32-bit id that the hosts get on their command line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/IpcChannel.h"

namespace Platform {

class IpcListener {
 public:
  ~IpcListener();
  IpcListener(const IpcListener&) = delete;
  IpcListener& operator=(const IpcListener&) = delete;

  // Opens an endpoint under a fresh random id; null when none can be made.
  static std::unique_ptr<IpcListener> Create();

  uint32_t EndpointId() const { return id_; }
  // Readable when a host is waiting to be accepted.
  int Fd() const { return fd_; }
  // The next connection of a process of the same user; null when none came in time.
  std::unique_ptr<IpcChannel> Accept(int timeoutMs);

 private:
  IpcListener(int fd, uint32_t id, std::string path);
  int fd_;
  uint32_t id_;
  std::string path_;
};

}  // namespace Platform

/*
 * Opens a listening Unix socket under a random id and turns incoming connections into IpcChannel
 * objects. Create binds and listens before it hands out the listener, so its id can be connected
 * to at once. The listener owns both the descriptor and the socket file until it is destroyed.
 */
#include "platform/core/IpcListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/Paths.h"
#include "platform/core/Random.h"

namespace Platform {

IpcListener::IpcListener(int fd, uint32_t id, std::string path)
    : fd_(fd), id_(id), path_(std::move(path)) {}

IpcListener::~IpcListener() {
  close(fd_);
  // Closing a Unix socket leaves its file behind, and a later bind to that name would fail.
  unlink(path_.c_str());
}

std::unique_ptr<IpcListener> IpcListener::Create() {
  if (RuntimeFolder().empty()) return nullptr;
  // A few fresh ids in case one is taken by another console of this user.
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint32_t id = RandomUInt32();
    if (id == 0) continue;
    std::string path = NativePath(IpcEndpointPath(id));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return nullptr;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      if (listen(fd, 16) == 0) return std::unique_ptr<IpcListener>(new IpcListener(fd, id, path));
      close(fd);
      unlink(path.c_str());
      return nullptr;
    }
    // Saved first, as close may overwrite errno; only a name already taken is worth another id.
    int error = errno;
    close(fd);
    if (error != EADDRINUSE) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<IpcChannel> IpcListener::Accept(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return nullptr;
    // The listening socket is non-blocking, so a peer gone since poll gives an error here, not a
    // hang.
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return nullptr;
    // The folder is the user's own; the check also covers a folder opened up by mistake.
    if (!IsSameUserPeer(fd)) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<IpcChannel>(fd);
  }
}

}  // namespace Platform

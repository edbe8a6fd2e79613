/*
 * Lets one process per name own a Unix socket and others hand it requests of one line each. Claim
 * takes the file lock first, and that lock alone decides who the instance is; the socket only
 * carries messages. SendToRunning connects and writes a line, and TakeRequests accepts the waiting
 * connections and reads one line from each. Both sides call IsSameUserPeer before any data passes,
 * and the object holds the lock until its socket file is gone.
 */
#include "platform/core/SingleInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/IpcChannel.h"
#include "platform/core/Paths.h"

namespace Platform {

namespace {

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // The terminating zero needs room too: with the 108 bytes Linux has here, a path may be 107
  // long.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Milliseconds left until `deadline`, never negative.
int LeftUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads one line (without its line feed) from a blocking-free socket within the deadline.
bool ReadLine(int fd, std::chrono::steady_clock::time_point deadline, std::string& line) {
  line.clear();
  char buffer[64];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, LeftUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means that the deadline passed; what has been read of the line by then does not count.
    if (ready <= 0) return false;
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return !line.empty();  // the peer closed after a line without a feed
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') return true;
      if (line.size() >= SingleInstance::kMaxRequest) return false;
      line += buffer[i];
    }
  }
}

}  // namespace

SingleInstance::SingleInstance(std::unique_ptr<FileLock> lock, int fd, std::string path)
    : lock_(std::move(lock)), fd_(fd), path_(std::move(path)) {}

SingleInstance::~SingleInstance() {
  close(fd_);
  // The lock is still held: no other instance has made the socket file since.
  unlink(path_.c_str());
}

// Separators are replaced so that the name stays a single file in the runtime folder: "a/b" gives
// "a_b.socket".
std::wstring SingleInstance::SocketPathOf(const std::wstring& name) {
  std::wstring file;
  for (wchar_t c : name) file += (c == kPathSeparator) ? L'_' : c;
  return RuntimeFolder() + kPathSeparator + file + L".socket";
}

std::unique_ptr<SingleInstance> SingleInstance::Claim(const std::wstring& name) {
  auto lock = FileLock::Acquire(name, 0);
  if (!lock) return nullptr;
  const std::string path = NativePath(SocketPathOf(name));
  sockaddr_un address;
  if (!MakeAddress(path, address)) return nullptr;
  // Whatever is there was left by an instance that ended without removing it: the lock is ours.
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), fd, path));
}

bool SingleInstance::SendToRunning(const std::wstring& name, const std::string& request,
                                   int timeoutMs) {
  sockaddr_un address;
  if (!MakeAddress(NativePath(SocketPathOf(name)), address)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string line = request + "\n";
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the
      // process. True means the line was given to the socket, not that the instance has read it.
      bool sent = IsSameUserPeer(fd) &&
                  send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
      close(fd);
      return sent;
    }
    // Saved first, because close may change errno.
    const int error = errno;
    close(fd);
    // The running instance holds the lock but may not listen yet.
    if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN) return false;
    if (LeftUntil(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // bounded retry of the connect
  }
}

std::vector<std::string> SingleInstance::TakeRequests(int timeoutMs) {
  std::vector<std::string> requests;
  for (;;) {
    int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) {
      if (errno == EINTR) continue;
      // The listening socket does not block, so an empty queue makes accept4 fail and ends the
      // loop.
      break;
    }
    std::string line;
    // The time starts anew for each peer: with 200 ms, three silent peers hold the caller for
    // about 600 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (IsSameUserPeer(peer) && ReadLine(peer, deadline, line)) requests.push_back(line);
    close(peer);
  }
  return requests;
}

}  // namespace Platform

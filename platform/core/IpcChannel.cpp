/*
 * Carries records over a Unix stream socket, where a send blocks until the other side has
 * answered. Send writes a request frame and then reads until the answer with its sequence number
 * turns up; ReadAndHandle cuts the incoming bytes into frames, and HandleFrame runs requests or
 * stores answers. The re-entrant io_ lock is held throughout, so one thread at a time uses the
 * stream while a handler can itself call Send. A failure in the stream only clears open_; the
 * descriptor stays until Close.
 */
#include "platform/core/IpcChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Format.h"
#include "platform/core/Paths.h"

namespace Platform {
namespace {

// Frame on the wire: payload length, kind, sequence (32-bit little-endian each), payload.
// A request's payload is the record; an answer's is one 32-bit result.
constexpr uint32_t kRequest = 0;
constexpr uint32_t kAnswer = 1;
constexpr size_t kFrameHeader = 12;

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Never negative, because poll takes a negative timeout as no limit: a deadline 250 ms in the past
// gives 0.
int RemainingMs(int64_t deadline) {
  int64_t left = deadline - NowMs();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

bool IpcChannel::IoLock::LockFor(int timeoutMs) {
  std::unique_lock lock(mutex_);
  const auto me = std::this_thread::get_id();
  // The owning thread only goes one level deeper; waiting here would block it on itself when a
  // handler calls Send.
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  auto free = [&] { return depth_ == 0; };
  if (timeoutMs < 0)
    released_.wait(lock, free);
  else if (!released_.wait_for(lock, std::chrono::milliseconds(timeoutMs), free))
    return false;
  owner_ = me;
  depth_ = 1;
  return true;
}

void IpcChannel::IoLock::unlock() {
  std::lock_guard lock(mutex_);
  // Nested levels only count down: with a Send inside a handler inside a Send the depth is 2, and
  // the lock goes free at the outer unlock.
  if (--depth_ == 0) {
    owner_ = {};
    released_.notify_one();
  }
}

class IpcChannel::IoGuard {
 public:
  IoGuard(IoLock& lock, int timeoutMs) : lock_(lock), owns_(lock.LockFor(timeoutMs)) {}
  ~IoGuard() {
    if (owns_) lock_.unlock();
  }
  bool owns_lock() const { return owns_; }

 private:
  IoLock& lock_;
  bool owns_;
};

std::wstring IpcEndpointPath(uint32_t endpointId) {
  // Both sides build the name here and so agree on it: id 42 ends in ipc-0000002a.
  return RuntimeFolder() + kPathSeparator + FormatWide(L"ipc-%08x", endpointId);
}

bool IsSameUserPeer(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  // The kernel supplies the peer's user id, not the peer; a failed query counts as another user.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == getuid();
}

IpcChannel::IpcChannel(int fd) : fd_(fd) {
  int flags = fcntl(fd_, F_GETFL);
  // ReadAndHandle reads until EAGAIN; on a blocking socket that last recv would hang.
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

IpcChannel::~IpcChannel() { Close(); }

std::unique_ptr<IpcChannel> IpcChannel::Connect(uint32_t endpointId, int timeoutMs) {
  std::string path = NativePath(IpcEndpointPath(endpointId));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address needs room for the closing zero as well.
  if (path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  int64_t deadline = NowMs() + timeoutMs;
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (rc != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (poll(&p, 1, RemainingMs(deadline)) == 1 &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
      rc = 0;
  }
  if (rc != 0 || !IsSameUserPeer(fd)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<IpcChannel>(fd);
}

void IpcChannel::SetRequestHandler(RequestHandler handler) {
  std::lock_guard lock(io_);
  handler_ = std::move(handler);
}

bool IpcChannel::IsOpen() const { return open_ && fd_ >= 0; }

// Leaves the descriptor open, since calls further up the stack may still use it and a closed
// number could be handed to another file.
void IpcChannel::MarkClosed() { open_ = false; }

void IpcChannel::Close() {
  std::lock_guard lock(io_);
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  open_ = false;
}

std::string IpcChannel::PrepareRequestFrame(const void* data, size_t size) {
  std::string frame(kFrameHeader + size, '\0');
  PutLeU32(frame.data(), static_cast<uint32_t>(size));
  PutLeU32(frame.data() + 4, kRequest);
  PutLeU32(frame.data() + 8, 0);  // Send numbers from 1 and skips 0 when it wraps
  if (size) std::memcpy(frame.data() + kFrameHeader, data, size);
  return frame;
}

bool IpcChannel::WriteFrame(uint32_t kind, uint32_t sequence, const void* data, size_t size,
                            int64_t deadline) {
  std::string frame(kFrameHeader + size, '\0');
  PutLeU32(frame.data(), static_cast<uint32_t>(size));
  PutLeU32(frame.data() + 4, kind);
  PutLeU32(frame.data() + 8, sequence);
  if (size) std::memcpy(frame.data() + kFrameHeader, data, size);

  size_t written = 0;
  while (written < frame.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which by
    // default ends the process.
    ssize_t n = send(fd_, frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      int ready = poll(&p, 1, RemainingMs(deadline));
      if (ready > 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
      if (ready < 0 && errno == EINTR) continue;
    }
    // A frame cut half-way would leave the stream unreadable for the peer.
    MarkClosed();
    return false;
  }
  return true;
}

bool IpcChannel::ReadAndHandle(int waitMs) {
  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, waitMs);
  // A wait that was interrupted or ran out is not a lost connection, hence true.
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;

  // Reading stops once the buffer holds a largest frame's worth, and the first frame's declared
  // size is checked as soon as its header is in: a peer that keeps writing can neither hold
  // this loop nor grow the buffer past one record (and one read).
  char buffer[16384];
  while (input_.size() < kFrameHeader + kIpcMaxRecord) {
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      input_.append(buffer, static_cast<size_t>(n));
      if (input_.size() >= kFrameHeader && GetLeU32(input_.data()) > kIpcMaxRecord) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    MarkClosed();  // orderly end or error
    break;
  }

  // Handle complete frames; a handler may send and read further frames itself, so each frame
  // is taken out of the buffer before it runs.
  while (input_.size() >= kFrameHeader) {
    uint32_t size = GetLeU32(input_.data());
    if (size > kIpcMaxRecord) {
      MarkClosed();
      input_.clear();
      return false;
    }
    // An incomplete frame stays buffered for the next call: a 5-byte payload needs 17 bytes.
    if (input_.size() < kFrameHeader + size) break;
    uint32_t kind = GetLeU32(input_.data() + 4);
    uint32_t sequence = GetLeU32(input_.data() + 8);
    std::string payload = input_.substr(kFrameHeader, size);
    input_.erase(0, kFrameHeader + size);
    HandleFrame(kind, sequence, payload.data(), payload.size());
  }
  return open_;
}

void IpcChannel::HandleFrame(uint32_t kind, uint32_t sequence, const char* payload, size_t size) {
  if (kind == kAnswer) {
    // Late answers of sends that gave up are dropped.
    if (size == 4 && waiting_.count(sequence)) answers_[sequence] = GetLeU32(payload) != 0;
    return;
  }
  if (kind != kRequest) return;
  bool result = false;
  // Without a handler, or for an empty record, the answer is still sent, as false, so the sender
  // does not wait in vain.
  if (handler_ && size > 0) result = handler_(payload, size);
  char answer[4];
  PutLeU32(answer, result ? 1 : 0);
  // The answer gets its own time limit, whatever is left to the Send or Serve now running. The
  // handler may have closed the channel, so open_ is checked first.
  if (open_) WriteFrame(kAnswer, sequence, answer, sizeof answer, NowMs() + kIpcSendTimeoutMs);
}

std::optional<bool> IpcChannel::Send(const void* data, size_t size, int timeoutMs) {
  if (!data || size == 0 || size > kIpcMaxRecord) return std::nullopt;
  // Taken before the lock, so one limit covers lock, write and answer: with 10000 ms, a lock won
  // after 4000 leaves 6000.
  int64_t deadline = NowMs() + timeoutMs;
  IoGuard lock(io_, timeoutMs);
  if (!lock.owns_lock() || !IsOpen()) return std::nullopt;

  uint32_t sequence = nextSequence_++;
  if (nextSequence_ == 0) nextSequence_ = 1;
  // HandleFrame keeps an answer only for numbers listed here, and a nested Send may be the one
  // that reads it.
  waiting_.insert(sequence);
  std::optional<bool> result;
  if (WriteFrame(kRequest, sequence, data, size, deadline)) {
    for (;;) {
      // Looked up before the time check, so an answer stored by a nested Send counts even when the
      // deadline has passed.
      if (auto found = answers_.find(sequence); found != answers_.end()) {
        result = found->second;
        answers_.erase(found);
        break;
      }
      int left = RemainingMs(deadline);
      if (!IsOpen() || left == 0) break;
      if (!ReadAndHandle(left) && !IsOpen()) {
        // The answer may have come in the same read as the end of the connection.
        if (auto found = answers_.find(sequence); found != answers_.end()) result = found->second;
        break;
      }
    }
  }
  waiting_.erase(sequence);
  answers_.erase(sequence);
  return result;
}

bool IpcChannel::Serve(int timeoutMs) {
  IoGuard lock(io_, timeoutMs);
  // Another thread still has the channel, which is no sign of a lost connection.
  if (!lock.owns_lock()) return IsOpen();
  if (!IsOpen()) return false;
  ReadAndHandle(timeoutMs);
  return IsOpen();
}

}  // namespace Platform

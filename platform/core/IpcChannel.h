// One connection between the console and a browser host: a local stream socket that carries
// records with the semantics of a synchronous window-message send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace Platform {

// Longest wait of a send for the peer's answer.
inline constexpr int kIpcSendTimeoutMs = 10000;
// Largest record a peer may send; anything longer is a broken peer and ends the connection.
inline constexpr size_t kIpcMaxRecord = 64 * 1024;

// The socket path of a console's endpoint id in the runtime folder.
std::wstring IpcEndpointPath(uint32_t endpointId);

// True when the process at the other end of a connected local socket runs as this user.
bool IsSameUserPeer(int fd);

class IpcChannel {
 public:
  // Runs a received record; its result is the answer the sender gets. The record's bytes are
  // valid for the call only.
  using RequestHandler = std::function<bool(const void* data, size_t size)>;

  // Takes over a connected socket.
  explicit IpcChannel(int fd);
  ~IpcChannel();
  IpcChannel(const IpcChannel&) = delete;
  IpcChannel& operator=(const IpcChannel&) = delete;

  // Connects to a console's endpoint; null when it is not there, is not the same user's or the
  // wait runs out.
  static std::unique_ptr<IpcChannel> Connect(uint32_t endpointId, int timeoutMs);

  void SetRequestHandler(RequestHandler handler);

  // Sends one record and returns the peer's answer once its handler has run. While waiting,
  // records from the peer are served on this thread, so two sides sending to each other at
  // once both finish. nullopt when the connection is gone, the wait runs out or the record is
  // empty or too long.
  std::optional<bool> Send(const void* data, size_t size, int timeoutMs = kIpcSendTimeoutMs);

  // Serves the records that have arrived, waiting up to `timeoutMs` for the first one.
  // False once the connection is gone.
  bool Serve(int timeoutMs);

  // A whole request frame for the record, to be written to Fd() later with nothing but write():
  // a crash handler's way to send one last record. Its sequence number is one no Send uses,
  // so the answer that may follow is dropped.
  static std::string PrepareRequestFrame(const void* data, size_t size);

  // For the owner's event loop: readable means Serve(0) has work.
  int Fd() const { return fd_; }
  bool IsOpen() const;
  void Close();

 private:
  struct Frame;
  bool WriteFrame(uint32_t kind, uint32_t sequence, const void* data, size_t size,
                  int64_t deadline);
  // Reads what is there (waiting up to `waitMs`) and handles every complete frame.
  bool ReadAndHandle(int waitMs);
  void HandleFrame(uint32_t kind, uint32_t sequence, const char* payload, size_t size);
  void MarkClosed();

  // Re-entrant (a handler may send again) and taken with a time limit.
  class IoLock {
   public:
    bool LockFor(int timeoutMs);
    void lock() { LockFor(-1); }
    void unlock();

   private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
  };
  class IoGuard;

  int fd_;
  std::atomic<bool> open_{true};
  IoLock io_;  // one reader/writer at a time
  RequestHandler handler_;
  uint32_t nextSequence_ = 1;
  std::set<uint32_t> waiting_;
  std::map<uint32_t, bool> answers_;
  std::string input_;
};

}  // namespace Platform

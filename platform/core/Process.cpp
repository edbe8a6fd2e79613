/*
 * Launches programs with posix_spawn and offers two ways to collect their end: a detached thread
 * that blocks in waitpid for one child, or a watcher thread that polls a pidfd for each watched
 * child. The watcher's callers and its thread share the map of pidfds under a mutex, and a write
 * to an eventfd makes the thread rebuild its poll list after a change. A child's status can be
 * collected just once, so a pid belongs to one of the two ways, not both.
 */
#include "platform/core/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/Paths.h"

extern char** environ;

namespace Platform {
namespace {

// Folds a wait status into one number: exit(3) gives 3, an end by SIGKILL (9) gives 128 + 9 = 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int PidFdOpen(ProcessId pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

bool StartProcess(const std::vector<std::wstring>& argv, StartedProcess& started, bool withInput,
                  bool ownGroup) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<std::string> native;
  native.reserve(argv.size());
  for (const auto& a : argv) native.push_back(NativePath(a));
  // These pointers lead into the strings of `native`, which must stay unchanged until posix_spawn
  // returns.
  std::vector<char*> args;
  for (auto& a : native) args.push_back(a.data());
  args.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withInput) {
    // Close-on-exec keeps the write end out of the child, which would otherwise never see end of
    // input; the dup2 copy on standard input does not carry the flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (withInput) close(pipeFds[0]);
  if (rc != 0) {
    if (withInput) close(pipeFds[1]);
    errno = rc;
    return false;
  }
  started.pid = pid;
  started.input = withInput ? pipeFds[1] : -1;
  return true;
}

void ReapWhenDone(ProcessId pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Zero would signal the caller's own process group and -1 every process it may signal, hence the
// check.
bool KillProcess(ProcessId pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

class ProcessWatcher::Impl {
 public:
  explicit Impl(ExitCallback onExit) : onExit_(std::move(onExit)) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }

  // The flag is set before the wake-up so that the thread sees it, and the descriptors are closed
  // after the join because the thread polls them.
  ~Impl() {
    stop_ = true;
    Wake();
    thread_.join();
    for (auto& [pid, fd] : watched_) close(fd);
    close(wake_);
  }

  bool Watch(ProcessId pid) {
    int fd = PidFdOpen(pid);
    if (fd < 0) return false;
    {
      std::lock_guard lock(mutex_);
      watched_[pid] = fd;
    }
    Wake();
    return true;
  }

  size_t Count() const {
    std::lock_guard lock(mutex_);
    return watched_.size();
  }

 private:
  void Wake() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
  }

  void Run() {
    while (!stop_) {
      // Slot 0 is the eventfd; the dummy pid 0 keeps both vectors on the same index.
      std::vector<pollfd> fds{{wake_, POLLIN, 0}};
      std::vector<ProcessId> pids{0};
      {
        std::lock_guard lock(mutex_);
        for (auto& [pid, fd] : watched_) {
          fds.push_back({fd, POLLIN, 0});
          pids.push_back(pid);
        }
      }
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
      if (fds[0].revents) {
        uint64_t count;
        [[maybe_unused]] auto n = read(wake_, &count, sizeof count);
      }
      for (size_t i = 1; i < fds.size() && !stop_; ++i) {
        if (!fds[i].revents) continue;
        int status = 0;
        pid_t done = waitpid(pids[i], &status, WNOHANG);
        if (done == 0) continue;
        {
          std::lock_guard lock(mutex_);
          close(fds[i].fd);
          watched_.erase(pids[i]);
        }
        // Runs without the mutex, so the callback may call Watch. It gets -1 when the status could
        // not be collected.
        if (onExit_) onExit_(pids[i], done > 0 ? ExitCodeOf(status) : -1);
      }
    }
  }

  ExitCallback onExit_;
  mutable std::mutex mutex_;
  std::map<ProcessId, int> watched_;
  int wake_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

ProcessWatcher::ProcessWatcher(ExitCallback onExit) : impl_(std::make_unique<Impl>(std::move(onExit))) {}
ProcessWatcher::~ProcessWatcher() = default;
bool ProcessWatcher::Watch(ProcessId pid) { return impl_->Watch(pid); }
size_t ProcessWatcher::WatchedCount() const { return impl_->Count(); }

}  // namespace Platform

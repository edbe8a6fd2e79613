// Starting programs from an argument vector and learning when they end.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

using ProcessId = pid_t;

struct StartedProcess {
  ProcessId pid = 0;
  int input = -1;  // write end of the child's standard input when asked for, else -1
};

// Starts `argv[0]` (a path; no search, no shell) with the arguments and the caller's
// environment and folder. With `withInput` the child's standard input is a pipe whose write end
// is handed back (the caller closes it). With `ownGroup` the child leads a process group of its
// own, so that ending the group ends everything it started. False when the program cannot be
// started (errno tells why).
bool StartProcess(const std::vector<std::wstring>& argv, StartedProcess& started,
                  bool withInput = false, bool ownGroup = false);

// Collects the child's exit status in the background once it ends, for children nobody waits
// for.
void ReapWhenDone(ProcessId pid);

// Ends the process at once.
bool KillProcess(ProcessId pid);

// Watches child processes and reports each one's end once, on the watcher's own thread, with
// its exit code (128 + signal number when a signal ended it).
class ProcessWatcher {
 public:
  using ExitCallback = std::function<void(ProcessId pid, int exitCode)>;
  explicit ProcessWatcher(ExitCallback onExit);
  // Stops watching; children still running are no longer reported (nor collected).
  ~ProcessWatcher();
  ProcessWatcher(const ProcessWatcher&) = delete;
  ProcessWatcher& operator=(const ProcessWatcher&) = delete;

  // False when the process cannot be watched (not a child, or already collected).
  bool Watch(ProcessId pid);
  size_t WatchedCount() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Platform

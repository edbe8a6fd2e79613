#include "console/shell/RecordingUploads.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/Log.h"
#include "console/shell/BrowserTabText.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"

namespace QN {
namespace {

// Writes the bytes to the pipe and closes it. A program that ended without reading gives EPIPE
// here, never a SIGPIPE that would end the console.
void WriteAndClose(int fd, const std::string& bytes) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool broken = false;
  for (size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = errno == EPIPE;
      break;
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  if (broken) {
    const timespec none{};
    sigtimedwait(&pipeSignal, nullptr, &none);  // the pending signal of this thread
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

RecordingUploads::RecordingUploads(std::wstring program) : program_(std::move(program)) {}

RecordingUploads::~RecordingUploads() {
  // The watcher's thread may be reporting an end: it finishes before the map goes.
  std::unique_ptr<Platform::ProcessWatcher> watcher;
  {
    std::lock_guard lock(lock_);
    watcher = std::move(watcher_);
  }
  watcher.reset();
  for (const auto& [pid, file] : files_) Platform::ReapWhenDone(pid);
}

std::wstring RecordingUploads::DefaultProgram() {
  return Platform::ProgramFolder() + L"/sendlet";
}

bool RecordingUploads::Start(const std::wstring& url, const std::wstring& post,
                             const std::wstring& file, uint64_t chunkSize) {
  const std::vector<std::wstring> argv{program_,     L"-url",        url,
                                       L"-post-stdin", L"-file",     file,
                                       L"-chunk-size", std::to_wstring(chunkSize)};
  // Held until the process is in the map, so that its end is never reported before.
  std::lock_guard lock(lock_);
  if (!watcher_)
    watcher_ = std::make_unique<Platform::ProcessWatcher>(
        [this](Platform::ProcessId pid, int code) { OnExit(pid, code); });
  Platform::StartedProcess started;
  if (!Platform::StartProcess(argv, started, true)) {
    Log(Platform::kLogError, L"Failed to upload call recording; couldn't spawn upload process.");
    return false;
  }
  WriteAndClose(started.input, FramePostData(post));
  files_[started.pid] = file;
  if (!watcher_->Watch(started.pid)) {
    files_.erase(started.pid);
    Platform::ReapWhenDone(started.pid);
  }
  return true;
}

size_t RecordingUploads::Running() const {
  std::lock_guard lock(lock_);
  return files_.size();
}

void RecordingUploads::OnExit(Platform::ProcessId pid, int exitCode) {
  std::lock_guard lock(lock_);
  const auto found = files_.find(pid);
  if (found == files_.end()) return;
  if (exitCode == 0) {
    if (!Platform::RemoveFile(found->second))
      Log(Platform::kLogWarning, L"The uploaded call recording %s could not be deleted.",
          found->second);
  } else {
    Log(Platform::kLogWarning,
        L"The upload of call recording %s failed (exit code %d); the recording is kept.",
        found->second, exitCode);
  }
  files_.erase(found);
}

}  // namespace QN

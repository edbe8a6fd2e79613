#include "webpane/BrowserCrashFilter.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/IpcChannel.h"
#include "shared/IpcEvents.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Set once before the handler is installed, only read inside it.
int g_fd = -1;
char g_frame[64];
size_t g_frameSize = 0;

void BrowserCrashHandler(int signalNumber) {
  const int savedErrno = errno;
  size_t written = 0;
  while (written < g_frameSize) {
    ssize_t n = write(g_fd, g_frame + written, g_frameSize - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  errno = savedErrno;
  // The handler was reset to the default on entry; the signal ends the process once this
  // handler returns (also for a signal sent with kill, which no return would repeat).
  raise(signalNumber);
}

}  // namespace

void InstallBrowserCrashFilter(int fd, uint32_t processId) {
  const IPC::BrowserEvent crashed(IPC::EventId::BrowserCrashed, 0, processId, 0);
  const std::string frame = Platform::IpcChannel::PrepareRequestFrame(&crashed, sizeof crashed);
  if (fd < 0 || frame.size() > sizeof g_frame) return;
  std::memcpy(g_frame, frame.data(), frame.size());
  g_frameSize = frame.size();
  g_fd = fd;

  struct sigaction action {};
  action.sa_handler = BrowserCrashHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signalNumber : kFatalSignals) sigaction(signalNumber, &action, nullptr);
}

/*
 * Carries signals into the Qt event loop through a pipe: OnSignal writes the number, the notifier
 * wakes, and Drain calls the callback outside the handler, where ordinary code may run. The pipe
 * is shared by the process, so one object at a time can own the signals.
 */
#include "platform/qt/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace Platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe the handler writes the signal number to; the handler does nothing else.
int g_pipe[2] = {-1, -1};

void OnSignal(int signal) {
  // write may change errno, which the interrupted code might be about to read.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t written = write(g_pipe[1], &number, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onRequest, QObject* parent)
    : QObject(parent), onRequest_(std::move(onRequest)) {
  // Non-blocking, so the handler cannot stall on a full pipe and Drain's loop ends once the pipe
  // is empty.
  if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Drain);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  // Handlers are removed before the pipe they write to is closed.
  for (int signal : kSignals) std::signal(signal, SIG_DFL);
  delete notifier_;
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::Drain() {
  unsigned char numbers[16];
  for (;;) {
    ssize_t got = read(g_pipe[0], numbers, sizeof numbers);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i)
      if (onRequest_) onRequest_(numbers[i]);
  }
}

}  // namespace Platform

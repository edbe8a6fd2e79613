// A synchronous send and its answer between two threads over one local socket, for the
// small records and the largest one.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "shared/IpcTransport.h"

namespace {

// The calling thread sends on one end of the socket pair while a second thread serves the other,
// as a synchronous send waits for its answer.
template <typename Record>
void RoundTrip(benchmark::State& state, const Record& record) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  Platform::IpcChannel console(fds[0]), host(fds[1]);
  IPC::RegisterHandler(record.id, [](const IPC::EventBase*) { return true; });
  IPC::ServeEvents(host);
  std::atomic<bool> stop{false};
  std::thread serving([&] {
    // The flag is read only between Serve calls; a false from Serve ends the loop too.
    while (!stop && host.Serve(20)) {
    }
  });
  for (auto _ : state) {
    if (!IPC::SendEvent(&record, &console)) state.SkipWithError("send failed");
  }
  stop = true;
  // Joined before the handlers are cleared and before the channel and flag the thread uses by
  // reference go out of scope.
  serving.join();
  IPC::ClearHandlers();
  // Only the record's bytes count, not the answer's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * record.size);
}

void BM_SendBrowserEvent(benchmark::State& state) {
  RoundTrip(state, IPC::BrowserEvent(IPC::EventId::Reload, 7));
}
void BM_SendUrlPostEvent(benchmark::State& state) {
  RoundTrip(state, IPC::UrlPostEvent(IPC::EventId::NavigatePost, L"https://help.example/chat", L"a=1"));
}

BENCHMARK(BM_SendBrowserEvent);
BENCHMARK(BM_SendUrlPostEvent);

}  // namespace

#include <benchmark/benchmark.h>

#include <atomic>

#include "common/WorkQueue.h"

namespace {

// Adds a batch of empty jobs and waits until the three workers have run them all.
void EmptyJobsOverThreeWorkers(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  WorkQueue queue;
  queue.Start(3);
  std::atomic<int> left{0};
  Platform::Event done(false);
  auto job = [&](void*) {
    if (--left == 0) done.Set();
    return true;
  };
  for (auto _ : state) {
    left = batch;
    for (int i = 0; i < batch; ++i) queue.AddJob(1, job, nullptr, 0, 0, std::wstring());
    done.Wait(Platform::kInfinite);
  }
  state.SetItemsProcessed(state.iterations() * batch);
  queue.Stop(Platform::kInfinite);
}
BENCHMARK(EmptyJobsOverThreeWorkers)->Arg(1)->Arg(1000)->UseRealTime();

}  // namespace

// A server tab merging the update of a busy account: 2,000 visitors, all of them known, every
// record new (as every poll brings). Target: under 5 ms a merge.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/VisitorBenchSupport.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "console/connection/UpdateInfo.h"
#include "console/visitors/ServerView.h"

namespace {

using VisitorBench::App;
using VisitorBench::BenchConnection;

// Session ids depend on the index alone, so two generations list the same visitors; only the page
// they are on differs.
std::shared_ptr<const QN::UpdateInfo> Update(int visitors, int generation) {
  auto update = std::make_shared<QN::UpdateInfo>();
  for (int i = 0; i < visitors; ++i) {
    auto visitor = std::make_shared<QN::SiteVisitor>();
    visitor->sessionId = visitor->Keep(L"session-" + std::to_wstring(i));
    visitor->currentPage = visitor->Keep(L"/page/" + std::to_wstring(generation));
    visitor->ipAddress = visitor->Keep(L"192.0.2." + std::to_wstring(i % 250));
    update->visitors.push_back(std::move(visitor));
  }
  return update;
}

void BM_MergeKnownVisitors(benchmark::State& state) {
  App();
  const int count = static_cast<int>(state.range(0));
  QN::ConnectionManager manager;
  QN::AccountInfo account;
  account.SetName(L"Bench");
  auto connection = QN::Connection::Create<BenchConnection>(&manager, account);
  QN::ServerViewSetup setup;
  setup.manager = &manager;
  // Accepts each lookup without running it, so no name resolution enters the figures.
  setup.queueLookup = [](QN::HostLookupRequest) { return true; };
  QN::ServerView tab(connection, setup);
  tab.Create(QN::kVisitorViewGrid);
  const std::shared_ptr<const QN::UpdateInfo> updates[] = {Update(count, 0), Update(count, 1)};
  // The first update fills the tab before timing starts, so each timed merge meets visitors it
  // already lists.
  connection->ProcessUpdate(updates[0], true);
  tab.Update(connection, true);
  int next = 1;
  for (auto _ : state) {
    state.PauseTiming();
    // The tab is handed the connection, not the update, so the connection must take the new one
    // first; that step stays untimed.
    connection->ProcessUpdate(updates[next], false);
    // Flips between 1 and 0, so each merge brings the other generation's pages.
    next ^= 1;
    state.ResumeTiming();
    tab.Update(connection, false);
  }
  if (tab.GetVisitorCount() != static_cast<size_t>(count)) state.SkipWithError("visitors lost");
}
BENCHMARK(BM_MergeKnownVisitors)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

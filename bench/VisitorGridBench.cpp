// The visitor grid refreshing a busy account's update: 2,000 visitors, all of them known, every
// record new (as every poll brings), rows re-sorted and re-grouped. Target: under 16 ms a
// refresh of the model.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/VisitorBenchSupport.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "console/connection/UpdateInfo.h"
#include "console/visitors/MonitorCtrl.h"
#include "console/visitors/ServerView.h"

namespace {

using VisitorBench::App;
using VisitorBench::BenchConnection;

// Measures how the visitor grid takes in a poll at three depths: the bare model swapping records,
// its counter tick, and a whole server tab with the grid as its view. One builder supplies the
// synthetic updates, giving the same session ids in every generation, so a refresh finds each
// visitor again under a different record object. The updates are built before the timed loops, and
// the two refreshing benchmarks alternate between a pair of them. Those two also check the row
// count at the end, so a run that loses rows reports an error instead of a good time.
const wchar_t* const kGroups[] = {L"", L"Gold", L"Silver", L"Trial"};
const wchar_t* const kCountries[] = {L"gb", L"us", L"de", L"fr", L"nz", L"jp"};

// The session id depends on the index alone and `generation` shifts only the page: visitor 39 is
// on page 39 in generation 0 and on page 0 in generation 1, since (39 + 1) % 40 is 0.
std::shared_ptr<const QN::UpdateInfo> Update(int visitors, int generation) {
  auto update = std::make_shared<QN::UpdateInfo>();
  for (int i = 0; i < visitors; ++i) {
    auto visitor = std::make_shared<QN::SiteVisitor>();
    // The joined strings are temporaries that die with the statement, so they go through the
    // record's Keep; the literals further down last for the whole run and are assigned as they
    // are.
    visitor->sessionId = visitor->Keep(L"session-" + std::to_wstring(i));
    visitor->chatState = i % 50 == 0 ? 2 : 1;
    visitor->visitorState = visitor->chatState;
    visitor->currentPage =
        visitor->Keep(L"http://shop.test/page/" + std::to_wstring((i + generation) % 40));
    visitor->referrer = visitor->Keep(L"http://search.test/?q=" + std::to_wstring(i % 30));
    visitor->ipAddress = visitor->Keep(L"192.0.2." + std::to_wstring(i % 250));
    visitor->department = i % 3 ? L"Sales" : L"Support";
    visitor->city = visitor->Keep(L"City " + std::to_wstring(i % 70));
    visitor->countryName = visitor->Keep(L"Country " + std::to_wstring(i % 6));
    visitor->country = kCountries[i % 6];
    visitor->group = kGroups[i % 4];
    visitor->groupColour = L"#FFEECC";
    visitor->browserCode = 15 + i % 6;
    visitor->lastVisit.valid = i % 2 == 0;
    visitor->lastVisit.unixSeconds = 1700000000 + i;
    visitor->lastVisit.local.wYear = 2023;
    visitor->lastVisit.local.wMonth = 11;
    visitor->lastVisit.local.wDay = 14;
    update->visitors.push_back(std::move(visitor));
  }
  return update;
}

// The model alone: every row takes its visitor's new record, then the rows are re-populated.
void BM_GridModelRefresh(benchmark::State& state) {
  App();
  const int count = static_cast<int>(state.range(0));
  const bool grouping = state.range(1) != 0;
  const std::shared_ptr<const QN::UpdateInfo> updates[] = {Update(count, 0), Update(count, 1)};
  std::map<std::wstring, std::shared_ptr<const QN::SiteVisitor>, std::less<>> maps[2];
  for (int u = 0; u < 2; ++u)
    for (const auto& visitor : updates[u]->visitors)
      maps[u][std::wstring(visitor->sessionId)] = visitor;
  QN::VisitorGridModel model;
  model.SetGrouping(grouping);
  for (const auto& visitor : updates[0]->visitors) model.AddVisitor(visitor);
  model.Repopulate();
  // The model was filled from generation 0, so the first pass must use map 1; the flip at the
  // loop's end then gives 0, 1, 0 and so on, and no pass hands a row the record it already holds.
  int next = 1;
  for (auto _ : state) {
    const auto& visitors = maps[next];
    // Both generations carry the same ids, so the null branch is not taken here; it covers an id
    // that the update lacks.
    model.RefreshVisitors([&visitors](const std::wstring& id) {
      auto found = visitors.find(id);
      return found == visitors.end() ? nullptr : found->second;
    });
    model.Repopulate();
    next ^= 1;
  }
  if (model.GetRecordCount() != static_cast<size_t>(count)) state.SkipWithError("rows lost");
}
BENCHMARK(BM_GridModelRefresh)->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMillisecond);

// The once-a-second counter tick over 2,000 rows, one in fifty asking: the counters it moves and the
// cells it announces to the view.
void BM_GridCounterTick(benchmark::State& state) {
  App();
  const int count = static_cast<int>(state.range(0));
  QN::VisitorGridModel model;
  model.SetGrouping(state.range(1) != 0);
  const std::shared_ptr<const QN::UpdateInfo> update = Update(count, 0);
  for (const auto& visitor : update->visitors) model.AddVisitor(visitor);
  model.Repopulate();
  int64_t announced = 0;
  // Connected after the rows are in place, so only signals sent by the ticks are counted.
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&announced](const QModelIndex& first, const QModelIndex& last) {
                     // Both corners are inclusive, hence the + 1: rows 3 to 5 in a single column
                     // count as 3 cells.
                     announced += (last.row() - first.row() + 1) *
                                  (last.column() - first.column() + 1);
                   });
  for (auto _ : state) model.CounterTick();
  state.counters["cells_announced_per_tick"] =
      benchmark::Counter(static_cast<double>(announced) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GridCounterTick)->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMillisecond);

// The server tab's whole update with the grid as its view: merge, refresh, re-population and the
// tree view following the reset (grouped, as the grid starts).
void BM_ServerTabUpdateWithGrid(benchmark::State& state) {
  App();
  const int count = static_cast<int>(state.range(0));
  QN::ConnectionManager manager;
  QN::AccountInfo account;
  account.SetName(L"Bench");
  auto connection = QN::Connection::Create<BenchConnection>(&manager, account);
  QN::ServerViewSetup setup;
  setup.manager = &manager;
  setup.queueLookup = [](QN::HostLookupRequest) { return true; };
  QN::MonitorCtrl* grid = nullptr;
  // The returned pointer carries the ownership; `grid` only borrows the page for the final check
  // and stays null if the tab never calls this factory. The timers are stopped so that ticks don't
  // add to the measured time.
  setup.grid = [&grid](QN::ServerView& view) {
    auto page = std::make_unique<QN::MonitorCtrl>(view);
    page->Create();
    page->StopTimers();
    grid = page.get();
    return page;
  };
  QN::ServerView tab(connection, setup);
  tab.Create(QN::kVisitorViewGrid);
  tab.resize(1200, 700);
  tab.show();
  const std::shared_ptr<const QN::UpdateInfo> updates[] = {Update(count, 0), Update(count, 1)};
  connection->ProcessUpdate(updates[0], true);
  tab.Update(connection, true);
  int next = 1;
  for (auto _ : state) {
    // The connection's own processing is left out of the time; only the tab's update is measured.
    state.PauseTiming();
    connection->ProcessUpdate(updates[next], false);
    next ^= 1;
    state.ResumeTiming();
    tab.Update(connection, false);
  }
  if (!grid || grid->GetModel().GetRecordCount() != static_cast<size_t>(count))
    state.SkipWithError("rows lost");
}
BENCHMARK(BM_ServerTabUpdateWithGrid)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

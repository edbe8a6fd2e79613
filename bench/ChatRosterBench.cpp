// A chat's roster hearing of a busy account's update: every chat tab is told of each of the
// 2,000 visitors and lists one of them. Runs on the UI thread once per chat and poll. Target:
// under 1 ms a chat.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "console/chat/ChatMessageView.h"
#include "console/connection/SiteVisitor.h"

namespace {

// Page calls are counted, not run; an add is answered at once with the entry number 1.
class CountingView : public QN::ChatMessageView {
 public:
  CountingView() : ChatMessageView(L"", nullptr) {}
  size_t calls = 0;

 protected:
  void PostScriptCall(std::unique_ptr<Telvar::ScriptCallRequest> request) override {
    ++calls;
    if (request->callback) request->callback(QVariant(1), 0);
  }
};

void BM_RosterHearsAnUpdate(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::shared_ptr<const QN::SiteVisitor>> visitors;
  for (int i = 0; i < count; ++i) {
    auto visitor = std::make_shared<QN::SiteVisitor>();
    visitor->sessionId = visitor->Keep(L"session-" + std::to_wstring(i));
    visitor->chatterId = visitor->Keep(L"Visitor " + std::to_wstring(i));
    visitors.push_back(std::move(visitor));
  }
  auto view = std::make_shared<CountingView>();
  view->AddVisitorRosterEntry(visitors[static_cast<size_t>(count / 2)]);
  const size_t before = view->calls;
  for (auto _ : state)
    for (const auto& visitor : visitors) view->UpdateVisitorRosterEntry(visitor);
  if (view->calls - before != static_cast<size_t>(state.iterations()))
    state.SkipWithError("the listed visitor was not updated once a pass");
}
BENCHMARK(BM_RosterHearsAnUpdate)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

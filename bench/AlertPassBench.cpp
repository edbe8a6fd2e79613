// A connection's pass over the update of a busy account: 2,000 visitors listed in the update
// before as well, each carrying a server-defined alert, and 200 pending chats of which half are
// new. The pass looks every visitor up in the previous update; it must stay linear (target:
// under 5 ms a pass).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "console/connection/UpdateInfo.h"

namespace {

class BenchConnection : public QN::Connection {
 public:
  using Connection::Connection;
  using Connection::ProcessUpdate;
};

std::shared_ptr<const QN::UpdateInfo> Update(int visitors, int generation) {
  auto update = std::make_shared<QN::UpdateInfo>();
  for (int i = 0; i < visitors; ++i) {
    auto visitor = std::make_shared<QN::SiteVisitor>();
    visitor->sessionId = visitor->Keep(L"session-" + std::to_wstring(i));
    visitor->alerts.push_back({1, visitor->Keep(L"Alert"), visitor->Keep(L"Big basket")});
    update->visitors.push_back(std::move(visitor));
  }
  const int chats = visitors / 10;
  for (int i = 0; i < chats; ++i) {
    auto chat = std::make_shared<QN::UpdatePendingChat>();
    chat->chatObjectId = (i % 2 == 0) ? i : i + generation * 100000;
    chat->visitorSessionId = L"session-" + std::to_wstring(i * 10);
    chat->chatSessionId = L"cs-" + std::to_wstring(chat->chatObjectId);
    update->pendingChats.push_back(std::move(chat));
  }
  return update;
}

void BM_AlertPass(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  QN::ConnectionManager manager;
  QN::AccountInfo account;
  account.SetName(L"Bench");
  auto connection = QN::Connection::Create<BenchConnection>(&manager, account);
  const std::shared_ptr<const QN::UpdateInfo> updates[] = {Update(count, 1), Update(count, 2)};
  connection->ProcessUpdate(updates[0], true);
  int next = 1;
  for (auto _ : state) {
    connection->ProcessUpdate(updates[next], false);
    next ^= 1;
  }
}
BENCHMARK(BM_AlertPass)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

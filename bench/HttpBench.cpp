// A poll of the visitor update over HTTPS to the local TLS test server (the helpdesk test server
// with a certificate of the test CA): on a new connection each time (TCP and TLS handshakes
// included) against one the thread keeps open. Then a minute of one account's traffic (a chat
// events request every 3 s, a poll every 15 s, the console's default intervals) against a front
// that keeps connections open as production web servers do, counting the connections it sees.
//
//   build/bin/bench_http                                 (the minute runs last)
//   build/bin/bench_http --benchmark_filter=Poll         (the poll figures alone)
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "common/CXMLWeb.h"
#include "common/HttpRequest.h"
#include "console/connection/UserAgent.h"
#include "platform/core/Text.h"
#include "tests/console/connection/UserAgentRecorders.h"
#include "tests/server/HelpdeskTestServer.h"
#include "tests/support/http/TestCertificates.h"

namespace {

using TestSupport::HelpdeskTestServer;
using TestSupport::TestHttpServer;
namespace Route = TestSupport::HelpdeskRoute;

// As nginx keeps them by default: 1,000 requests, 75 s idle.
constexpr size_t kFrontRequestsPerConnection = 1000;
constexpr int kFrontIdleSeconds = 75;

bool TrustTestCa() {
  const auto& certs = TestSupport::TestCertificates::Get();
  if (!certs.ok) return false;
  Web::HttpRequest::SetTrustedCertificates(certs.caFile);
  return true;
}

std::string Between(const std::wstring& text, const std::wstring& open, const std::wstring& close) {
  const size_t start = text.find(open);
  if (start == std::wstring::npos) return {};
  const size_t end = text.find(close, start + open.size());
  return Platform::WideToUtf8(text.substr(start + open.size(), end - start - open.size()));
}

void PollOverHttps(benchmark::State& state, bool warm) {
  if (!TrustTestCa()) return state.SkipWithError("openssl could not make the test certificates");
  HelpdeskTestServer server(TestHttpServer::Tls::Valid);
  server.SetKeepAlive(kFrontRequestsPerConnection, kFrontIdleSeconds);
  if (!server.Start()) return state.SkipWithError("the TLS test server did not start");
  const std::wstring base = Platform::Utf8ToWide(server.Url()) + L"winapp/index.php?";
  std::wstring answer;
  CXMLWeb login;
  if (login.GetURL(base + L"/Core/Default/Login", {{L"username", L"ann"}, {L"password", L"secret"}},
                   answer) != GUR_SUCCESS)
    return state.SkipWithError("the login failed");
  const std::wstring session = Platform::Utf8ToWide(Between(answer, L"<sessionid>", L"</sessionid>"));
  const std::wstring pollUrl = base + Platform::Utf8ToWide(Route::kPoll);
  const XmlWebFormFields fields{{L"sessionid", session}, {L"status", L"1"},
                                {L"voipstatus", L"4"}, {L"randno", L"123456789"}};
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      Web::HttpRequest::CloseThreadConnections();
      state.ResumeTiming();
    }
    CXMLWeb poll;
    if (poll.GetURL(pollUrl, fields, answer) != GUR_SUCCESS)
      return state.SkipWithError("a poll failed");
    benchmark::DoNotOptimize(answer.data());
  }
  std::set<int> connections;
  for (const auto& request : server.Requests(Route::kPoll)) connections.insert(request.remotePort);
  state.counters["connections"] = static_cast<double>(connections.size());
  Web::HttpRequest::CloseThreadConnections();
}

void BM_PollOverHttpsCold(benchmark::State& state) { PollOverHttps(state, false); }
void BM_PollOverHttpsWarm(benchmark::State& state) { PollOverHttps(state, true); }
BENCHMARK(BM_PollOverHttpsCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollOverHttpsWarm)->Unit(benchmark::kMicrosecond);

// Sets the events running event as the connection does before it queues chat events.
class Client : public QN::UserAgent {
 public:
  using QN::UserAgent::UserAgent;
  void SendEvents() {
    if (IsEventsRequestRunning()) return;
    EventsRunningEvent().Set();
    QueueEvents(L"<events/>", L"");
  }
};

void BM_MinuteOfPolling(benchmark::State& state) {
  if (!TrustTestCa()) return state.SkipWithError("openssl could not make the test certificates");
  const auto duration = std::chrono::seconds(state.range(0));
  for (auto _ : state) {
    HelpdeskTestServer server(TestHttpServer::Tls::Valid);
    server.SetKeepAlive(kFrontRequestsPerConnection, kFrontIdleSeconds);
    if (!server.Start()) return state.SkipWithError("the TLS test server did not start");
    TestSupport::RecordingListener listener;
    Client client(&listener);
    QN::AccountInfo account;
    account.SetName(L"Support desk");
    account.SetUrl(Platform::Utf8ToWide(server.Url()));
    account.SetUser(L"ann");
    account.SetPassword(L"secret");
    account.SetRememberPassword(true);
    client.SetAccount(account);
    client.Login(QN::kStatusOnline);
    if (!listener.WaitFor(QN::kEventLogin) || !client.IsLoggedIn())
      return state.SkipWithError("the login failed");
    const auto start = std::chrono::steady_clock::now();
    for (int tick = 0; std::chrono::steady_clock::now() - start < duration; ++tick) {
      if (tick % 5 == 0) client.QueueUpdate();
      client.SendEvents();
      std::this_thread::sleep_until(start + std::chrono::seconds(3 * (tick + 1)));
    }
    const auto requests = server.Requests();
    std::set<int> connections;
    for (const auto& request : requests) connections.insert(request.remotePort);
    state.counters["requests"] = static_cast<double>(requests.size());
    state.counters["connections"] = static_cast<double>(connections.size());
    state.counters["requests_per_connection"] =
        static_cast<double>(requests.size()) / static_cast<double>(connections.size());
  }
}
BENCHMARK(BM_MinuteOfPolling)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

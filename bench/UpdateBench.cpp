// Reads an update answer of 2,000 visitors, each with 10 visited pages, notes, history, geo-IP
// data and a chat, plus a staff list, pending chats and a queue. Target: under 20 ms per answer.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "common/CXMLWeb.h"
#include "common/ProtocolSpyEntry.h"
#include "console/connection/ConnectionEvents.h"
#include "console/connection/UpdateReader.h"
#include "console/connection/UserAgent.h"
#include "platform/core/Text.h"
#include "shared/XmlDocument.h"
#include "tests/server/AnswerFrame.h"
#include "tests/support/http/TestHttpServer.h"

// Every allocation of the program is counted, so a benchmark can tell the bytes a result keeps
// and the most the program held while making it.
namespace {
std::atomic<int64_t> g_liveBytes{0};
std::atomic<int64_t> g_peakBytes{0};
std::atomic<int64_t> g_allocations{0};
// Blocks of 1 MB and more taken on a thread that counts them (a benchmark's own, not a
// server's): a block of that size taken and freed at every poll is soon a mapping of its own,
// faulted in page by page each time.
constexpr size_t kLargeBlock = 1024 * 1024;
thread_local bool t_countLarge = false;
thread_local int64_t t_threadAllocations = 0;
thread_local int64_t t_largeBlocks = 0;
thread_local int64_t t_largeBytes = 0;

void* CountedAllocation(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (t_countLarge) ++t_threadAllocations;
  if (t_countLarge && size >= kLargeBlock) {
    ++t_largeBlocks;
    t_largeBytes += static_cast<int64_t>(size);
  }
  const auto bytes = static_cast<int64_t>(malloc_usable_size(p));
  const int64_t live = g_liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
  while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void CountedRelease(void* p) {
  if (!p) return;
  g_liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(size_t size) { return CountedAllocation(size); }
void* operator new[](size_t size) { return CountedAllocation(size); }
void operator delete(void* p) noexcept { CountedRelease(p); }
void operator delete[](void* p) noexcept { CountedRelease(p); }
void operator delete(void* p, size_t) noexcept { CountedRelease(p); }
void operator delete[](void* p, size_t) noexcept { CountedRelease(p); }

namespace {

constexpr int kVisitors = 2000;

std::wstring Visitor(int i) {
  const std::wstring n = std::to_wstring(i);
  std::wstring v = L"<visitor><sessionid>vs-" + n + L"-8d0f2c61a7</sessionid>"
      L"<incomingchat>0</incomingchat><inchat>1</inchat><department>Sales</department>"
      L"<chatstaffname>Ben Ode</chatstaffname><waittime>42</waittime>"
      L"<lastvisit>1700000000</lastvisit><lastchat>1700003600</lastchat><state>3</state>"
      L"<currentpage>https://shop.example.org/products/kettle-" + n + L"?ref=home&amp;c=2</currentpage>"
      L"<pagetitle>Kettle " + n + L" \u2013 Example Shop</pagetitle>"
      L"<referrer>https://www.google.com/search?q=blue+kettle+" + n + L"</referrer>"
      L"<noofpages>10</noofpages><chatterid>Visitor " + n + L"</chatterid>"
      L"<ipaddress>192.0.2." + std::to_wstring(i % 250) + L"</ipaddress>"
      L"<hostname>host" + n + L".dsl.example.net</hostname><browser>Chrome</browser>"
      L"<browserversion>119.0</browserversion><browsercode>CH</browsercode>"
      L"<resolution>1920x1080</resolution><platform>Win32</platform>"
      L"<operatingsys>Windows 10</operatingsys><searchenginecode>Google</searchenginecode>"
      L"<searchstring>blue kettle</searchstring><min>5</min><max>60</max><diff>315</diff>"
      L"<rowbgcolor hex=\"#FFEECC\"/><rowfrcolor hex=\"#000000\"/><hasnotes>1</hasnotes>"
      L"<isspider>0</isspider><appversion>5.0 (Windows NT 10.0; Win64; x64)</appversion>"
      L"<colordepth>24</colordepth><chatsessionid>cs-" + n + L"</chatsessionid>"
      L"<group color=\"#3366FF\">Returning buyers</group><hascampaign>0</hascampaign>"
      L"<chat status=\"2\"><chatobjectid>" + n + L"</chatobjectid><chatsessionid>cs-" + n +
      L"</chatsessionid><fullname>Visitor " + n + L"</fullname><email>v" + n +
      L"@example.org</email><phonenumber>+49 30 1234567</phonenumber><departmentid>4"
      L"</departmentid><field title=\"Order number\">A-" + n + L"</field><departmenttitle>Sales"
      L"</departmenttitle><staffid>12</staffid><subject>Delivery time</subject><iscall>0</iscall>"
      L"<duration>95</duration></chat><footprints>";
  for (int p = 0; p < 10; ++p) {
    const std::wstring t = std::to_wstring(1700000000 + p * 30);
    v += L"<footprint isactive=\"" + std::wstring(p == 9 ? L"1" : L"0") + L"\" id=\"" +
         std::to_wstring(p) + L"\" pagetitle=\"Page " + std::to_wstring(p) +
         L"\" referrer=\"https://shop.example.org/\" lastactivity=\"" + t + L"\" dateline=\"" + t +
         L"\">https://shop.example.org/page/" + std::to_wstring(p) + L"</footprint>";
  }
  v += L"</footprints><history><historyitem chatid=\"88\" date=\"1690000000\" staffuser=\"Ben\" "
       L"department=\"Support\">Visitor " + n + L"</historyitem></history>"
       L"<notes><note staffuser=\"Ben\">Asked about bulk prices &lt;50 units&gt;</note>"
       L"<note staffuser=\"Cleo\">Prefers e-mail</note></notes>"
       L"<geoip><isp>Example Telecom</isp><organization>NULL</organization><netspeed>Cable/DSL"
       L"</netspeed><country>DE</country><countrydesc>Germany</countrydesc><region>Berlin</region>"
       L"<city>Berlin</city><postalcode>10115</postalcode><latitude>52.5200</latitude>"
       L"<longitude>13.4050</longitude><metrocode>0</metrocode><areacode>030</areacode>"
       L"<timezone>Europe/Berlin</timezone></geoip>"
       L"<variables><key title=\"cart_total\">59.90</key></variables>"
       L"<alerts ttl=\"300\"><alert id=\"7\" title=\"Big cart\">Cart above 50 EUR</alert></alerts>"
       L"</visitor>\r\n";
  return v;
}

std::wstring Answer() {
  std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<telvar_livechat>"
                      L"<status>0</status><error></error>\r\n";
  for (int i = 0; i < kVisitors; ++i) text += Visitor(i);
  text += L"<stafflist>";
  for (int g = 0; g < 5; ++g) {
    text += L"<staffgroup staffgroupid=\"" + std::to_wstring(g) + L"\" title=\"Group\">";
    for (int s = 0; s < 20; ++s)
      text += L"<staff fullname=\"Staff " + std::to_wstring(s) + L"\" username=\"s\" "
              L"statusmsg=\"\" sessionid=\"ss-" + std::to_wstring(g * 100 + s) +
              L"\" staffid=\"" + std::to_wstring(s) + L"\" onlinetime=\"60\" status=\"1\" "
              L"statusvoip=\"4\" isenabled=\"1\"/>";
    text += L"</staffgroup>";
  }
  text += L"</stafflist><pendingchats>";
  for (int c = 0; c < 50; ++c)
    text += L"<chat><chatobjectid>" + std::to_wstring(c) + L"</chatobjectid><userfullname>U"
            L"</userfullname><visitorsessionid>vs-" + std::to_wstring(c) +
            L"-8d0f2c61a7</visitorsessionid><iscall>0</iscall></chat>";
  text += L"</pendingchats><queue>";
  for (int c = 0; c < 50; ++c)
    text += L"<chat type=\"user\" status=\"0\"><chatobjectid>" + std::to_wstring(c) +
            L"</chatobjectid><waittime>12</waittime></chat>";
  text += L"</queue></telvar_livechat>";
  return text;
}

const std::wstring& AnswerText() {
  static const std::wstring text = Answer();
  return text;
}

const std::string& AnswerUtf8() {
  static const std::string text = Platform::WideToUtf8(AnswerText());
  return text;
}

// The answer as the helpdesk test server sends it: header, MD5, zlib payload.
const std::string& FramedAnswer() {
  static const std::string framed =
      TestSupport::FrameAnswer(AnswerUtf8(), TestSupport::Framing::Compressed);
  return framed;
}

// What one allocation-counted run of `work` kept (the bytes still held once it returned, minus
// what `release` frees) and the most it held above the start.
struct Footprint {
  int64_t retained = 0;
  int64_t peak = 0;
  int64_t allocations = 0;
};

template <typename Work>
Footprint Measure(Work work) {
  const int64_t before = g_liveBytes.load();
  const int64_t allocationsBefore = g_allocations.load();
  g_peakBytes.store(before);
  auto result = work();
  Footprint footprint;
  footprint.retained = g_liveBytes.load() - before;
  footprint.peak = g_peakBytes.load() - before;
  footprint.allocations = g_allocations.load() - allocationsBefore;
  benchmark::DoNotOptimize(result);
  return footprint;
}

void SetFootprint(benchmark::State& state, const Footprint& footprint) {
  state.counters["retained_MB"] = static_cast<double>(footprint.retained) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(footprint.peak) / 1e6;
  state.counters["allocs_per_visitor"] =
      static_cast<double>(footprint.allocations) / static_cast<double>(kVisitors);
}

// The client's road: the framed bytes checked, then read into the records.
std::shared_ptr<const QN::UpdateInfo> ReadFramedAnswer(CXMLWeb& web, const std::string& framed) {
  std::string text;
  if (web.CheckAnswer(framed, text) != GUR_SUCCESS) std::abort();
  QN::EventUpdate event;
  if (!QN::UserAgent::ParseUpdateAnswer(text, L"ss-0", event)) std::abort();
  return std::move(event.update);
}

// The calling thread's processor time in seconds (user and system, page faults included): on
// a loaded machine it tells the work done where the elapsed time also tells the waiting.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
  double elapsed = 0;
  double thread = 0;
};

template <typename Work>
Timing Time(Work work) {
  const auto start = std::chrono::steady_clock::now();
  const double threadStart = ThreadSeconds();
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          ThreadSeconds() - threadStart};
}

Timing PugixmlParse(const std::string& payload) {
  return Time([&] {
    pugi::xml_document doc;
    if (!doc.load_buffer(payload.data(), payload.size())) std::abort();
  });
}

void SetCounters(benchmark::State& state) {
  const auto bytes = Platform::WideToUtf8(AnswerText()).size();
  state.SetItemsProcessed(state.iterations() * kVisitors);  // shown as visitors per second
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}

// The reader alone, over an answer already parsed (what the target is about).
void BM_ParseUpdate(benchmark::State& state) {
  XmlDocument document;
  document.SetDocument(AnswerText());
  const Footprint footprint =
      Measure([&] { return QN::ParseUpdate(document, L"ss-0", 1'800'000'000); });
  SetFootprint(state, footprint);
  for (auto _ : state) {
    auto update = QN::ParseUpdate(document, L"ss-0", 1'800'000'000);
    benchmark::DoNotOptimize(update);
  }
  SetCounters(state);
}
BENCHMARK(BM_ParseUpdate)->Unit(benchmark::kMillisecond);

// The same reading, with the release of each result kept out of the measurement: in the
// console the previous update is released when the connection stores the next one, not while
// the answer is read. The figure above includes the frees of every result (about nine per
// visitor).
void BM_ParseUpdateReadOnly(benchmark::State& state) {
  XmlDocument document;
  document.SetDocument(AnswerText());
  for (auto _ : state) {
    auto update = QN::ParseUpdate(document, L"ss-0", 1'800'000'000);
    benchmark::DoNotOptimize(update);
    state.PauseTiming();
    update.reset();
    state.ResumeTiming();
  }
  SetCounters(state);
}
BENCHMARK(BM_ParseUpdateReadOnly)->Unit(benchmark::kMillisecond);

// The XML parse of the answer text plus the reader.
void BM_ParseAnswerAndUpdate(benchmark::State& state) {
  for (auto _ : state) {
    XmlDocument document;
    document.SetDocument(AnswerText());
    auto update = QN::ParseUpdate(document, L"ss-0", 1'800'000'000);
    benchmark::DoNotOptimize(update);
  }
  SetCounters(state);
}
BENCHMARK(BM_ParseAnswerAndUpdate)->Unit(benchmark::kMillisecond);

// The whole road of an update from the bytes the server sends to the shared records, and
// pugixml's parse of the same inflated payload in turn, so the ratio compares like with like.
// Target: the road within 3x of pugixml's parse.
void BM_AnswerBytesToUpdate(benchmark::State& state) {
  const std::string& framed = FramedAnswer();
  CXMLWeb web;
  const Footprint footprint = Measure([&] { return ReadFramedAnswer(web, framed); });
  Timing road, pugixml;
  for (auto _ : state) {
    const Timing once = Time([&] {
      auto update = ReadFramedAnswer(web, framed);
      benchmark::DoNotOptimize(update);
      update.reset();
    });
    road.elapsed += once.elapsed;
    road.thread += once.thread;
    const Timing theirs = PugixmlParse(AnswerUtf8());
    pugixml.elapsed += theirs.elapsed;
    pugixml.thread += theirs.thread;
    state.SetIterationTime(once.elapsed);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pugixml_ms"] = pugixml.elapsed / n * 1e3;
  state.counters["ratio"] = road.elapsed / pugixml.elapsed;
  // The same from the thread's processor time.
  state.counters["road_cpu_ms"] = road.thread / n * 1e3;
  state.counters["pugixml_cpu_ms"] = pugixml.thread / n * 1e3;
  state.counters["cpu_ratio"] = road.thread / pugixml.thread;
  state.counters["answer_MB"] = static_cast<double>(AnswerUtf8().size()) / 1e6;
  SetFootprint(state, footprint);
}
BENCHMARK(BM_AnswerBytesToUpdate)->UseManualTime()->Unit(benchmark::kMillisecond);

// One poll's answer on a request thread, as the console has it: received over HTTP from a
// local server (uncompressed, with its length, as the demo helpdesk sends it) into the buffer
// the thread keeps, checked, read into the records, and recorded for the protocol spy (a copy of
// what a spy row keeps), under the C library's own heap thresholds as in the console. Counted
// per answer: blocks of 1 MB and more and their bytes, the thread's allocations, and the page
// faults it took (each costs about 50 us on a slow virtual machine).
void BM_PollAnswerOverHttp(benchmark::State& state) {
  constexpr size_t kSpyRowBytes = 128 * 1024;
  static const std::string framed =
      TestSupport::FrameAnswer(AnswerUtf8(), TestSupport::Framing::Uncompressed);
  TestSupport::TestHttpServer http;
  http.server().Post("/poll", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(framed, "text/plain");
  });
  if (!http.Start()) std::abort();
  const std::wstring url = Platform::Utf8ToWide(http.Url("/poll"));
  std::string answer;
  auto poll = [&] {
    CXMLWeb web;
    if (web.GetURL(url, XmlWebFormFields{{L"sessionid", L"ss-0"}}, answer) != GUR_SUCCESS)
      std::abort();
    QN::EventUpdate event;
    if (!QN::UserAgent::ParseUpdateAnswer(answer, L"ss-0", event)) std::abort();
    Telvar::ProtocolSpyEntry record;
    record.SetUtf8Response(answer, kSpyRowBytes);
    benchmark::DoNotOptimize(record);
  };
  poll();  // the connection, and whatever the thread keeps between polls
  auto faults = [] {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
  };
  t_largeBlocks = t_largeBytes = t_threadAllocations = 0;
  const long faultsBefore = faults();
  t_countLarge = true;
  for (auto _ : state) poll();
  t_countLarge = false;
  const double n = static_cast<double>(state.iterations());
  state.counters["large_blocks"] = static_cast<double>(t_largeBlocks) / n;
  state.counters["large_MB"] = static_cast<double>(t_largeBytes) / n / 1e6;
  state.counters["page_faults"] = static_cast<double>(faults() - faultsBefore) / n;
  state.counters["allocs"] = static_cast<double>(t_threadAllocations) / n;
  state.counters["answer_MB"] = static_cast<double>(framed.size()) / 1e6;
}
BENCHMARK(BM_PollAnswerOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

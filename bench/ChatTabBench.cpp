// Opening a chat tab: the tab and its pages made, added to the strip and selected, then the
// event loop running until the transcript's page has loaded. Everything runs on the UI thread,
// which must never be held long: a heartbeat timer measures the longest time the loop could not
// run it. Target: no block over 100 ms.
//
// Offscreen (QT_QPA_PLATFORM=offscreen) it measures the widgets and the page; under an X server
// (`xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb bench_chat_tab`) the web
// view's GL set-up and the window's flushes come on top, as in the running console.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "common/ui/DHTMLDialog.h"
#include "console/chat/ChatTab.h"
#include "console/shell/TabbedView.h"
#include "platform/core/Paths.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr int kBeatMs = 2;
constexpr int kPageWaitMs = 20000;
constexpr int kWarmUp = 3;

// The program's settings and files go to a folder of their own.
TestSupport::IsolatedUser& User() {
  static TestSupport::IsolatedUser user;
  return user;
}

QApplication& App() {
  static QApplication* app = [] {
    User();
    Telvar::DHTMLDialog::RegisterScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char arg0[] = "bench_chat_tab";
    static char* argv[] = {arg0, nullptr};
    auto* created = new QApplication(argc, argv);
    Platform::InstallQtUiServices();
    LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml");
    return created;
  }();
  return *app;
}

// The longest time the event loop could not run a timer since the last Reset.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setInterval(kBeatMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, since_.restart() - kBeatMs);
      ++beats_;
    });
    timer_.start();
  }
  void Reset() {
    since_.start();
    longest_ = 0;
    beats_ = 0;
  }
  qint64 Longest() const { return longest_; }
  int Beats() const { return beats_; }

 private:
  QTimer timer_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
  int beats_ = 0;
};

bool PageLoaded(const std::shared_ptr<QN::ChatTab>& tab) {
  const auto view = tab->GetMessageView();
  auto* page = view ? static_cast<Telvar::DHTMLDialog*>(view->Widget()) : nullptr;
  return page && page->IsDocumentComplete();
}

// Runs the loop until `done` holds or `ms` have passed.
template <typename Done>
bool RunUntil(Done done, int ms) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

void RunFor(int ms) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Opening {
  bool ok = false;
  double openMs = 0;        // the opening call until the loop first runs again
  double worstAfterMs = 0;  // the loop's longest block after that, until the page has loaded
  double loadedMs = 0;      // the opening call until the page has loaded
};

// Opens a visitor chat in front of the strip, waits for its transcript and closes it again.
Opening OpenOne(QN::TabbedView& strip, Heartbeat& beat) {
  Opening result;
  auto tab = std::make_shared<QN::ChatTab>(nullptr, false);
  beat.Reset();
  QElapsedTimer open;
  open.start();
  const int index = tab->Create(&strip) ? strip.AddTab(nullptr, tab, L"Vera Visitor") : -1;
  if (index < 0) return result;
  strip.SelectTab(index);
  // The opening ends when the loop runs the heartbeat again.
  RunUntil([&] { return beat.Beats() > 0; }, kPageWaitMs);
  result.openMs = static_cast<double>(open.nsecsElapsed()) / 1e6;
  beat.Reset();
  if (!RunUntil([&] { return PageLoaded(tab); }, kPageWaitMs)) return result;
  result.loadedMs = static_cast<double>(open.nsecsElapsed()) / 1e6;
  RunFor(200);  // the page's first frames
  result.worstAfterMs = static_cast<double>(beat.Longest());
  if (QN::TabItem* item = tab->GetTabItem()) strip.RemoveTab(item);
  RunFor(50);
  result.ok = true;
  return result;
}

// A visitor chat opened in front of the strip of a console-sized window, which shows another
// chat already. The manual time is the opening: the call until the loop first runs again.
void BM_OpenChatTab(benchmark::State& state) {
  App();
  QWidget window;
  window.resize(1280, 1000);
  auto* layout = new QVBoxLayout(&window);
  auto* strip = new QN::TabbedView;
  strip->Create(&window);
  layout->addWidget(strip);
  window.show();
  // The window composes web views from the start, as the console's does.
  auto first = std::make_shared<QN::ChatTab>(nullptr, false);
  if (!first->Create(strip) || strip->AddTab(nullptr, first, L"First visitor") < 0) {
    state.SkipWithError("the first chat tab could not be made");
    return;
  }
  strip->SelectTab(0);
  if (!RunUntil([&] { return PageLoaded(first); }, kPageWaitMs)) {
    state.SkipWithError("the first transcript did not load");
    return;
  }
  Heartbeat beat;
  // The engine's first pages start its processes and caches: not measured.
  for (int i = 0; i < kWarmUp; ++i) OpenOne(*strip, beat);
  std::vector<double> opens, afters, loads;
  for (auto _ : state) {
    const Opening opening = OpenOne(*strip, beat);
    if (!opening.ok) {
      state.SkipWithError("the chat tab could not be made or its transcript did not load");
      break;
    }
    state.SetIterationTime(opening.openMs / 1000.0);
    opens.push_back(opening.openMs);
    afters.push_back(opening.worstAfterMs);
    loads.push_back(opening.loadedMs);
  }
  state.counters["open_median_ms"] = Median(opens);
  state.counters["open_worst_ms"] = opens.empty() ? 0 : *std::max_element(opens.begin(), opens.end());
  state.counters["block_after_median_ms"] = Median(afters);
  state.counters["block_after_worst_ms"] =
      afters.empty() ? 0 : *std::max_element(afters.begin(), afters.end());
  state.counters["loaded_median_ms"] = Median(loads);
  if (QN::TabItem* item = first->GetTabItem()) strip->RemoveTab(item);
  RunFor(50);
}
BENCHMARK(BM_OpenChatTab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace

/*
 * Feeds the idle monitor scripted idle times and checks which changes it reports. A fake source
 * supplies the milliseconds since the last input, the test calls IdleMonitorTick itself, and a
 * recorder keeps the booleans passed to the callback: false when the user goes idle, true when
 * input returns. The monitor is process-wide, so the fixture clears its idle flag before each test
 * and detaches the fake source afterwards. One test leaves the polling to the monitor's own
 * thread, and the last two query the X11 source, first without a display and then against a
 * private server.
 */
#include "common/IdleMonitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/Diagnostics.h"
#include "platform/core/Event.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr uint32_t kFiveMinutes = 5 * 60 * 1000;
constexpr uint32_t kNoTimer = 3600 * 1000;  // the test drives the ticks itself

// The fields are atomic because the monitor's own thread may query them while the test thread
// changes them.
class FakeIdleSource : public IIdleTimeSource {
 public:
  std::optional<uint32_t> IdleMilliseconds() override {
    if (++queries >= 3) thirdQuery.Set();
    if (unknown) return std::nullopt;
    return idle.load();
  }
  std::atomic<uint32_t> idle{0};
  std::atomic<bool> unknown{false};
  std::atomic<int> queries{0};
  Platform::Event thirdQuery{true};
};

class IdleMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The source goes in before the start, because starting already queries it.
    SetIdleTimeSource(&source);
    // The monitor is process-wide: begin every test with the user present.
    StartIdleMonitor([](bool) {}, kFiveMinutes, kNoTimer);
    // The idle flag outlives a stop. With an idle time of 0 this tick turns a leftover flag back,
    // and the empty callback swallows that report so it cannot reach the test's recorder.
    IdleMonitorTick();
    StopIdleMonitor();
  }
  void TearDown() override {
    // Stop first: the source is a member of the fixture and must not be queried once the fixture
    // is gone.
    StopIdleMonitor();
    SetIdleTimeSource(nullptr);
  }
  IdleCallback Recorder() {
    return [this](bool back) {
      std::lock_guard lock(mutex);
      calls.push_back(back);
      callThreads.push_back(std::this_thread::get_id());
    };
  }
  // Returns a copy, so the caller can compare it without holding the lock.
  std::vector<bool> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }

  TestSupport::FakeUi ui;
  FakeIdleSource source;
  std::mutex mutex;
  std::vector<bool> calls;
  std::vector<std::thread::id> callThreads;
};

TEST_F(IdleMonitorTest, TheCallbackRunsOncePerChange) {
  ASSERT_TRUE(StartIdleMonitor(Recorder(), kFiveMinutes, kNoTimer));
  struct Tick {
    uint32_t idleMs;
    // Cumulative, so a repeated or missing report shows up at the very tick that caused it.
    std::vector<bool> callsSoFar;
  };
  // The threshold is inclusive: 299999 ms still counts as present, 300000 ms as idle. The last row
  // is the largest value the type holds and must read as a very long absence, not as a negative
  // number.
  const Tick ticks[] = {
      {0, {}},
      {kFiveMinutes - 1, {}},
      {kFiveMinutes, {false}},       // went idle at the threshold
      {10 * 60 * 1000, {false}},     // still idle: no repeat
      {400, {false, true}},          // input: back
      {1400, {false, true}},
      {0xFFFFFFFFu, {false, true, false}},
  };
  for (const Tick& tick : ticks) {
    source.idle = tick.idleMs;
    IdleMonitorTick();
    EXPECT_EQ(Calls(), tick.callsSoFar) << "after idle " << tick.idleMs;
  }
}

// For a present user the wait is the rest of the way to the threshold, but at least one period.
// After 60000 ms of idle it is 300000 - 60000 = 240000 ms; after 299999 ms only 1 ms is left, so
// it becomes 1000.
TEST(IdleMonitorWait, APresentUserIsNotAskedForAgainBeforeTheThresholdCanBeReached) {
  constexpr uint32_t kPeriod = 1000;
  struct Case {
    const char* name;
    bool idle;
    std::optional<uint32_t> idleMs;
    uint32_t expected;
  };
  const Case cases[] = {
      {"input just now", false, 0, kFiveMinutes},
      {"input a minute ago", false, 60 * 1000, 4 * 60 * 1000},
      {"just short of the threshold", false, kFiveMinutes - 1, kPeriod},
      {"at the threshold, not yet told", false, kFiveMinutes, kPeriod},
      {"away: the return is caught soon", true, 10 * 60 * 1000, kPeriod},
      {"away with input just now", true, 0, kPeriod},
      {"unknown", false, std::nullopt, kPeriod},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextIdleCheckMs(c.idle, c.idleMs, kFiveMinutes, kPeriod), c.expected) << c.name;
}

// The wait is worked out after the tick has updated the flag. With 1000 ms of idle it is 299000
// ms, while the tick that reports idle already answers with the period of 10000 ms.
TEST_F(IdleMonitorTest, ATickTellsWhenTheNextIsDue) {
  // The monitor's own thread first waits its whole period; the ticks here are the test's.
  constexpr uint32_t kPeriod = 10000;
  ASSERT_TRUE(StartIdleMonitor(Recorder(), kFiveMinutes, kPeriod));
  const std::pair<uint32_t, uint32_t> ticks[] = {
      {1000, kFiveMinutes - 1000},
      {kFiveMinutes - 60 * 1000, 60 * 1000},
      {kFiveMinutes, kPeriod},  // gone idle: watched for the return
      {0, kFiveMinutes},        // back
  };
  for (const auto& [idle, next] : ticks) {
    source.idle = idle;
    EXPECT_EQ(IdleMonitorTick(), next) << "idle " << idle;
  }
  EXPECT_EQ(Calls(), (std::vector<bool>{false, true}));
}

TEST_F(IdleMonitorTest, StoppingAndStartingKeepsTheIdleFlag) {
  ASSERT_TRUE(StartIdleMonitor(Recorder(), kFiveMinutes, kNoTimer));
  source.idle = kFiveMinutes * 2;
  IdleMonitorTick();
  StopIdleMonitor();
  ASSERT_TRUE(StartIdleMonitor(Recorder(), kFiveMinutes, kNoTimer));
  // The source is still over the threshold, so a flag cleared by the stop or the start would
  // produce a second false here.
  IdleMonitorTick();
  EXPECT_EQ(Calls(), std::vector<bool>{false}) << "a restart must not report idle again";
  source.idle = 0;
  IdleMonitorTick();
  EXPECT_EQ(Calls(), (std::vector<bool>{false, true}));
}

TEST_F(IdleMonitorTest, ItsOwnTimerPollsAndTheCallbackRunsOnTheUiThread) {
  source.idle = kFiveMinutes;
  // The start and the tick in SetUp have already been counted; without this reset the third query
  // would be signalled too early.
  source.queries = 0;
  source.thirdQuery.Reset();
  ASSERT_TRUE(StartIdleMonitor(Recorder(), kFiveMinutes, 5));
  // The start asks once, then the ticks one after another: by the third query the first
  // tick's post has been made.
  ASSERT_TRUE(source.thirdQuery.Wait(10000));
  EXPECT_TRUE(Calls().empty()) << "the callback must wait for the UI thread";
  // Stopping ends the ticks but keeps what was already posted. Several ticks saw an idle user, yet
  // only the change was posted, so exactly one call is pending.
  StopIdleMonitor();
  EXPECT_EQ(ui.uiThread.RunPending(), 1u);
  EXPECT_EQ(Calls(), std::vector<bool>{false});
  EXPECT_EQ(callThreads.at(0), std::this_thread::get_id());
}

TEST_F(IdleMonitorTest, AnUnknownIdleTimeIsReportedNotGuessed) {
  std::vector<std::wstring> lines;
  Platform::SetLogSink([&](int, const std::wstring& text) { lines.push_back(text); });
  source.unknown = true;
  EXPECT_FALSE(StartIdleMonitor(Recorder(), kFiveMinutes, 5));
  IdleMonitorTick();
  // The sink refers to a local vector, so it has to go before the test returns.
  Platform::SetLogSink(nullptr);
  EXPECT_TRUE(Calls().empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(L"unknown"), std::wstring::npos) << lines[0];
}

TEST(X11IdleTimeSource, NoDisplayMeansUnknown) {
  TestSupport::ScopedEnv display("DISPLAY", "");
  EXPECT_EQ(CreateX11IdleTimeSource(), nullptr);
}

// A private X server (started here, stopped by its process id) answers the idle query.
TEST(X11IdleTimeSource, ReadsTheIdleTimeOfARealServer) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    close(pipeFds[0]);
    // Xvfb picks a free display itself and writes its number, followed by a newline, to the
    // descriptor named by -displayfd.
    const std::string fd = std::to_string(pipeFds[1]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr);
    // Reached only when execl fails. _exit skips the exit handlers and buffers copied from the
    // test process, and the parent then reads an empty number.
    _exit(127);
  }
  // While the parent held its own write end, the read loop would never see the end of the pipe if
  // the server died.
  close(pipeFds[1]);
  std::string number;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(pipeFds[0]);
  std::optional<uint32_t> idle;
  bool created = false;
  if (!number.empty()) {
    TestSupport::ScopedEnv display("DISPLAY", ":" + number);
    std::unique_ptr<IIdleTimeSource> source = CreateX11IdleTimeSource();
    created = source != nullptr;
    if (source) idle = source->IdleMilliseconds();
  }
  // The server is stopped and reaped before the fatal assertions, since a failing one returns at
  // once and would leave it running.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
  ASSERT_TRUE(created) << "Xvfb has the screensaver extension";
  EXPECT_TRUE(idle.has_value());
}

}  // namespace

/*
 * Tests that Log formats a message and hands it with its level to the current sink, and that
 * DebugTrace writes to standard error only when an environment variable turns it on. The fixture
 * installs a sink that collects lines under a lock and removes it after each test. The other tests
 * check that without a sink nothing is printed or saved up for a later one, and that a long trace
 * is cut.
 */
#include "common/Log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/TestEnv.h"

namespace {

struct Line {
  int level;
  std::wstring text;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::SetLogSink([this](int level, const std::wstring& text) {
      std::lock_guard lock(mutex);
      lines.push_back({level, text});
    });
  }
  // The sink captures the fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { Platform::SetLogSink(nullptr); }
  std::mutex mutex;
  std::vector<Line> lines;
};

TEST_F(LogTest, FormatsAndNormalisesLevels) {
  Log(1, L"Login to %s failed: %d", L"Support", 7);
  Log(9, L"odd level");
  // Formatting happens once: a %d that arrives inside an argument stays plain text.
  Log(2, L"%s", L"visitor text with %d in it");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, 1);
  EXPECT_EQ(lines[0].text, L"Login to Support failed: 7");
  EXPECT_EQ(lines[1].level, 3) << "unknown levels count as information";
  EXPECT_EQ(lines[2].text, L"visitor text with %d in it");
}

TEST_F(LogTest, AnyThreadMayLog) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) Log(3, L"thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  // All writers are joined, so the vector is read without the lock; 4 threads with 100 lines each
  // make 400.
  EXPECT_EQ(lines.size(), 400u);
}

TEST(LogWithoutWindow, IsANoOp) {
  Platform::SetLogSink(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Log(1, L"nobody listens");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing is shown";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing is shown";

  std::vector<std::wstring> heard;
  Platform::SetLogSink([&](int, const std::wstring& text) { heard.push_back(text); });
  Log(3, L"after the window came");
  Platform::SetLogSink(nullptr);
  EXPECT_EQ(heard, std::vector<std::wstring>{L"after the window came"})
      << "nothing was kept back for a window that comes later";
}

TEST(DebugTrace, OnlyWithTheSwitchAndCut) {
  {
    TestSupport::ScopedEnv off("TELVAR_DEBUG", "0");
    testing::internal::CaptureStderr();
    DebugTrace(L"hidden %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  TestSupport::ScopedEnv on("TELVAR_DEBUG", "1");
  testing::internal::CaptureStderr();
  DebugTrace(L"ProxyCtrl::Create() : Failed to create dialog! GLE = %d\n", 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ProxyCtrl::Create() : Failed to create dialog! GLE = 5\n");
  testing::internal::CaptureStderr();
  DebugTrace(L"%s", std::wstring(5000, L'x'));
  // The 5000 characters carry no newline, so one is added after the cut. The message above ended
  // in its own and got no second one.
  EXPECT_EQ(testing::internal::GetCapturedStderr().size(), kDebugTraceMax + 1) << "cut, plus newline";
}

}  // namespace

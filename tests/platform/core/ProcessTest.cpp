/*
 * Starts real child processes and checks how their end is reported. StartProcess fills in a pid
 * and, on request, a descriptor for the child's input; the pid then goes to a ProcessWatcher,
 * whose callback stores the exit code in Ends, where the test waits for it. Shell scripts serve as
 * children, since they can show which arguments, input and process group they were given.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "tests/support/TestEnv.h"

namespace {

// Exit codes reported by a watcher, waited for with a bound.
struct Ends {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<Platform::ProcessId, int> codes;
  // Called through the watcher's callback; the mutex guards `codes` against the test that is
  // waiting for it.
  void Record(Platform::ProcessId pid, int code) {
    std::lock_guard lock(mutex);
    codes[pid] = code;
    changed.notify_all();
  }
  std::optional<int> WaitFor(Platform::ProcessId pid) {
    std::unique_lock lock(mutex);
    // The predicate is checked before the first sleep, so a child that ended before this call is
    // still found. After ten seconds without a code the result is nullopt, which equals no
    // expected code.
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return codes.count(pid) > 0; }))
      return std::nullopt;
    return codes[pid];
  }
};

TEST(Process, StartsFromAnArgumentVectorAndReportsHowItEnded) {
  TestSupport::TempDir dir;
  Ends ends;
  Platform::ProcessWatcher watcher([&](Platform::ProcessId pid, int code) { ends.Record(pid, code); });

  struct Case {
    const char* name;
    std::vector<std::wstring> argv;
    // A child ended by a signal reports 128 plus the signal's number, so SIGKILL gives 128 + 9 =
    // 137.
    int expected;
  };
  // Arguments reach the program as they are: no shell splits or expands them.
  const Case cases[] = {
      {"exit code", {L"/bin/sh", L"-c", L"exit 3"}, 3},
      {"one argument with blanks and quotes",
       {L"/bin/sh", L"-c", L"test \"$1\" = 'a \"b\" $HOME;c'", L"sh", L"a \"b\" $HOME;c"}, 0},
      {"killed", {L"/bin/sleep", L"30"}, 128 + 9},
  };
  for (const auto& c : cases) {
    Platform::StartedProcess started;
    ASSERT_TRUE(Platform::StartProcess(c.argv, started)) << c.name;
    // No input was asked for, so there is no descriptor to close.
    EXPECT_EQ(started.input, -1);
    ASSERT_TRUE(watcher.Watch(started.pid)) << c.name;
    if (c.expected == 128 + 9) Platform::KillProcess(started.pid);
    EXPECT_EQ(ends.WaitFor(started.pid), c.expected) << c.name;
  }
  EXPECT_EQ(watcher.WatchedCount(), 0u);
}

TEST(Process, HandsItsInputToTheChild) {
  TestSupport::TempDir dir;
  std::string out = dir.path() + "/out";
  Ends ends;
  Platform::ProcessWatcher watcher([&](Platform::ProcessId pid, int code) { ends.Record(pid, code); });
  Platform::StartedProcess started;
  ASSERT_TRUE(Platform::StartProcess({L"/bin/sh", L"-c", L"cat > \"$1\"", L"sh",
                                      std::wstring(out.begin(), out.end())},
                                     started, true));
  ASSERT_GE(started.input, 0);
  ASSERT_TRUE(watcher.Watch(started.pid));
  ASSERT_EQ(write(started.input, "12\nsid=1&x=2", 12), 12);
  // `cat` ends only at the end of its input, so this end must be closed before waiting for the
  // exit code.
  close(started.input);
  EXPECT_EQ(ends.WaitFor(started.pid), 0);
  EXPECT_EQ(Platform::ReadWholeFile(std::wstring(out.begin(), out.end())), "12\nsid=1&x=2");
}

TEST(Process, AChildInItsOwnGroupTakesWhatItStartedAlong) {
  TestSupport::TempDir dir;
  const std::string out = dir.path() + "/grandchild";
  Ends ends;
  Platform::ProcessWatcher watcher([&](Platform::ProcessId pid, int code) { ends.Record(pid, code); });
  for (const bool ownGroup : {false, true}) {
    // The file of the first round would satisfy WaitForFile at once and hand the second round an
    // old pid.
    std::remove(out.c_str());
    Platform::StartedProcess started;
    // The pid is written to a temporary name and then renamed, so the awaited file is complete as
    // soon as it exists. The final `wait` keeps the shell alive until the test kills it.
    ASSERT_TRUE(Platform::StartProcess(
        {L"/bin/sh", L"-c", L"sleep 30 & echo $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait", L"sh",
         std::wstring(out.begin(), out.end())},
        started, false, ownGroup));
    ASSERT_TRUE(watcher.Watch(started.pid));
    ASSERT_TRUE(TestSupport::WaitForFile(out, 10000));
    const pid_t grandchild =
        std::stoi(Platform::ReadWholeFile(std::wstring(out.begin(), out.end())).value_or("0"));
    if (ownGroup) {
      EXPECT_EQ(getpgid(started.pid), started.pid);
      EXPECT_EQ(getpgid(grandchild), started.pid);
      // A negative pid signals the whole group, so the shell and its `sleep` go together. In the
      // other round both share the test's own group, and a group signal would hit the test as
      // well; there they are killed one by one.
      kill(-started.pid, SIGKILL);
    } else {
      EXPECT_EQ(getpgid(started.pid), getpgrp());
      kill(grandchild, SIGKILL);
      kill(started.pid, SIGKILL);
    }
    EXPECT_EQ(ends.WaitFor(started.pid), 128 + SIGKILL);
  }
}

TEST(Process, ReportsWhatCannotBeStartedOrWatched) {
  Platform::StartedProcess started;
  EXPECT_FALSE(Platform::StartProcess({}, started));
  // A program that cannot be executed is reported by StartProcess itself, not later as an exit
  // code.
  EXPECT_FALSE(Platform::StartProcess({L"/nonexistent/program"}, started));
  Platform::ProcessWatcher watcher(nullptr);
  EXPECT_FALSE(watcher.Watch(999999999)) << "no such process";
}

}  // namespace

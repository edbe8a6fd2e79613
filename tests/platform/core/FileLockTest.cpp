/*
 * Shows that a named file lock excludes a second holder, whether in another process or the same
 * one, and becomes free on release or when its holder is killed.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/FileLock.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr wchar_t kName[] = L"Telvar::WebpaneCreation";

TEST(FileLock, IsExclusiveAcrossProcessesAndFreedWhenItsHolderIsKilled) {
  TestSupport::IsolatedUser user;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    auto lock = Platform::FileLock::Acquire(kName, 5000);
    char c = lock ? 'y' : 'n';
    [[maybe_unused]] auto n = write(ready[1], &c, 1);
    // Keeps the child holding the lock and out of the parent's test code until it is killed.
    for (;;) pause();
  }
  char c = 0;
  // Blocks until the child reports its result, so the checks below can't run before the lock is
  // taken.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  EXPECT_FALSE(Platform::FileLock::Acquire(kName, 100)) << "two holders at once";
  EXPECT_TRUE(Platform::FileLock::Acquire(L"another lock", 100)) << "names are separate locks";

  kill(holder, SIGKILL);
  // Reaping the child ensures it has ended, and its descriptors are closed, before the next
  // attempt.
  waitpid(holder, nullptr, 0);
  auto lock = Platform::FileLock::Acquire(kName, 5000);
  EXPECT_TRUE(lock) << "the kernel frees the lock of a killed holder";
  close(ready[0]);
  close(ready[1]);
}

TEST(FileLock, IsFreedWhenReleasedInTheSameProcess) {
  TestSupport::IsolatedUser user;
  auto first = Platform::FileLock::Acquire(kName, 100);
  ASSERT_TRUE(first);
  EXPECT_FALSE(Platform::FileLock::Acquire(kName, 50)) << "a second open file is a second holder";
  first.reset();
  EXPECT_TRUE(Platform::FileLock::Acquire(kName, 100));
}

}  // namespace

/*
 * Checks that files are replaced whole or not at all, and that reading and setting aside keep the
 * content intact. Each test works in its own TempDir. Interrupted writes run in a forked child,
 * because the size limit and the fatal signal would otherwise hit the test process itself; the
 * parent then inspects what the child left on disk.
 */
#include "platform/core/Files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tests/support/TestEnv.h"

namespace {

using TestSupport::TempDir;

size_t CountEntries(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Runs WriteFileAtomically in a child whose file-size limit stops the write half-way, either
// as a failed write (SIGXFSZ ignored) or as a crash (SIGXFSZ kills it).
int WriteInChildWithSizeLimit(const std::wstring& path, bool crash) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, crash ? SIG_DFL : SIG_IGN);
    // The limit is 4096 bytes and the content 1,048,576, so the write can't complete. The signal's
    // handling is set beforehand, so it is in place when the limit is hit.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = Platform::WriteFileAtomically(path, std::string(1 << 20, 'n'));
    // Leaves without running the exit handlers and static destructors inherited from the test
    // process.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // This is the raw wait status; callers need the WIFEXITED and WIFSIGNALED macros to tell an exit
  // code from a death by signal.
  waitpid(pid, &status, 0);
  return status;
}

TEST(WriteFileAtomically, WritesAndReplacesWhole) {
  TempDir dir;
  const std::wstring path = dir.File(L"a.txt");
  ASSERT_TRUE(Platform::WriteFileAtomically(path, "first"));
  // The length 7 carries the embedded NUL through; without it the text would end after "se".
  ASSERT_TRUE(Platform::WriteFileAtomically(path, std::string("se\0cond", 7)));
  EXPECT_EQ(Platform::ReadWholeFile(path), std::string("se\0cond", 7));
  EXPECT_EQ(CountEntries(dir.path()), 1u) << "no temporary file may stay behind";
}

TEST(WriteFileAtomically, AFailureOrCrashMidWriteKeepsTheOldFile) {
  for (bool crash : {false, true}) {
    TempDir dir;
    const std::wstring path = dir.File(L"settings.xml");
    ASSERT_TRUE(Platform::WriteFileAtomically(path, "old content"));
    int status = WriteInChildWithSizeLimit(path, crash);
    // A killed child can't tidy up, so the entry count is checked just for the failed write. The
    // old content must survive both.
    if (crash) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "the child should have died mid-write";
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1) << "the failed write must be reported";
      EXPECT_EQ(CountEntries(dir.path()), 1u) << "a failed write removes its temporary file";
    }
    EXPECT_EQ(Platform::ReadWholeFile(path), std::string("old content")) << "crash=" << crash;
  }
}

TEST(WriteFileAtomically, AppliesTheRequestedMode) {
  TempDir dir;
  const std::wstring path = dir.File(L"secret");
  ASSERT_TRUE(Platform::WriteFileAtomically(path, "x", 0600));
  struct stat st {};
  ASSERT_EQ(stat((dir.path() + "/secret").c_str(), &st), 0);
  // The mask drops the file-type bits that stat reports along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ReadWholeFile, MissingFilesAndFolders) {
  TempDir dir;
  EXPECT_FALSE(Platform::ReadWholeFile(dir.File(L"missing")).has_value());
  EXPECT_FALSE(Platform::ReadWholeFile(dir.wpath()).has_value());
  ASSERT_TRUE(Platform::WriteFileAtomically(dir.File(L"empty"), ""));
  // An empty file yields an empty string, unlike a missing file or a folder, which yield no value.
  EXPECT_EQ(Platform::ReadWholeFile(dir.File(L"empty")), std::string());
}

TEST(KeepAside, MovesTheFileOutOfTheWay) {
  TempDir dir;
  const std::wstring path = dir.File(L"damaged.xml");
  ASSERT_TRUE(Platform::WriteFileAtomically(path, "<broken"));
  const std::wstring aside = Platform::KeepAside(path);
  ASSERT_FALSE(aside.empty());
  EXPECT_FALSE(Platform::FileExists(path));
  EXPECT_EQ(Platform::ReadWholeFile(aside), std::string("<broken"));
}

}  // namespace

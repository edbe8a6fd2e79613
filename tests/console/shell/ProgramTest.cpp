// The console program in processes of its own, each with a private home, on the offscreen
// platform. The program's debug traces (TELVAR_DEBUG) tell how far it got.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/AppSettings.h"
#include "common/RegistryKey.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/FileLock.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/SingleInstance.h"
#include "platform/core/Text.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/TestEnv.h"

// Starts the console executable as child processes and judges them by two things: the text they
// write to stderr, which goes to a log file, and their wait status. Program spawns a child, polls
// its log for trace lines and reaps it, while the fixture supplies the environment the child
// inherits and the private home it reads. The order matters: settings, registry values and
// accounts have to be stored before a Program is constructed. After that a test waits for a trace,
// sends a signal and waits for the end.
extern char** environ;

namespace {

// Upper limits, not delays: Program's waits return as soon as their condition holds.
constexpr int kStartMs = 20000;
constexpr int kEndMs = 20000;

// Owns one child from spawn to reaping. Once waitpid has returned the pid, ended_ stays true and
// the pid is not waited for again, since the system may give that number to another process.
class Program {
 public:
  Program(const TestSupport::TempDir& dir, const std::string& name,
          std::vector<std::string> args = {})
      : log_(dir.path() + "/" + name + ".stderr") {
    const std::string path = Platform::NativePath(Platform::ProgramFolder()) + "TelvarDesktop";
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    // posix_spawn takes a null-terminated array of mutable pointers. They point into the strings
    // of argv, so argv must not change before the spawn.
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The test reads this file while the child is still writing it, which is how traces are seen
    // early. Truncation makes a reused name start empty.
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The function returns an error number and leaves the pid unspecified on failure, hence the
    // reset to -1 that started() relies on.
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    // Reached with a live child when an assertion leaves the test early. SIGKILL cannot be caught,
    // so the blocking wait that follows comes to an end.
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads the whole log afresh, so the result is a snapshot that may be longer on the next call.
  std::string Output() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool HasTrace(const std::string& text) const { return Output().find(text) != std::string::npos; }
  // Waits (bounded) for a trace line; false when the program ended or time ran out first.
  bool WaitForTrace(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!HasTrace(text)) {
      // The end is noticed further down, after this check, so the log is read once more before
      // giving up. A trace written just before the exit is still found.
      if (ended_ || std::chrono::steady_clock::now() >= deadline) return false;
      // With WNOHANG the call gives 0 while the child runs. The status is kept because a child can
      // be reaped only once and WaitForEnd may ask for it later.
      if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polls the output, bounded
    }
    return true;
  }
  // Waits (bounded) for the end; the wait status, or -1 when it still runs.
  int WaitForEnd(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended_) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        ended_ = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polls the process, bounded
    }
    return status_;
  }
  void Signal(int signal) { kill(pid_, signal); }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// A negative status is WaitForEnd's timeout. Death by a signal fails WIFEXITED, so after SIGTERM
// this holds only when the program turned the signal into a normal exit.
bool EndedWithCode(int status, int code) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TELVAR_DEBUG", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override { unsetenv("TELVAR_DEBUG"); }

  static void MarkSetUpDone() {
    RegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, QN::CQuenloApp::kRegistryKey));
    ASSERT_TRUE(key.SetDWORD(QN::CQuenloApp::kFirstRunValue, 0));
  }
  // Only asks whether the value can be read; what it holds is not compared.
  static bool FirstRunRecorded() {
    RegistryKey key;
    uint32_t value = 1;
    return key.OpenExisting(HKEY_CURRENT_USER, QN::CQuenloApp::kRegistryKey) &&
           key.GetDWORD(QN::CQuenloApp::kFirstRunValue, value);
  }
  // Settings in the private home that start the main window hidden, without the soft phone
  // (whose SIP port would be shared by every program these tests start at once).
  static void StartHidden() {
    QN::AppSettings settings;
    {
      // The inner scope releases the category's lock before Save runs.
      Telvar::SettingsCategoryLock lock(settings.display.get());
      settings.display->AUTOHIDEQN = 1;
    }
    {
      Telvar::SettingsCategoryLock lock(settings.voip.get());
      settings.voip->ENABLED = 0;
    }
    ASSERT_TRUE(settings.Save(QN::AppSettings::DefaultPath()));
  }

  // Programs are locals of the test body, so they are gone before these two folders are.
  TestSupport::IsolatedUser user;
  TestSupport::TempDir logs;
};

TEST_F(ProgramTest, FirstStartShowsTheWizardAndEndingThereKeepsItForNextTime) {
  Program first(logs, "first");
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.WaitForTrace("Start-up: the set-up wizard runs", kStartMs)) << first.Output();
  first.Signal(SIGTERM);
  EXPECT_TRUE(EndedWithCode(first.WaitForEnd(kEndMs), 0)) << first.Output();
  // Checked after the end, when the log can no longer grow, so a missing trace is conclusive.
  EXPECT_FALSE(first.HasTrace("the main window is up"));
  EXPECT_TRUE(first.HasTrace("Shut-down: done"));
  EXPECT_FALSE(FirstRunRecorded());
}

TEST_F(ProgramTest, SecondStartShowsTheRunningWindowAndEnds) {
  MarkSetUpDone();
  StartHidden();
  Program first(logs, "first");
  ASSERT_TRUE(first.WaitForTrace("Start-up: the main window is up", kStartMs)) << first.Output();
  EXPECT_FALSE(first.HasTrace("set-up wizard"));

  Program second(logs, "second", {"--restore"});
  EXPECT_TRUE(EndedWithCode(second.WaitForEnd(kEndMs), 0)) << second.Output();
  EXPECT_FALSE(second.HasTrace("main window is up")) << second.Output();
  // The first process reacts in its own time, so its trace is waited for instead of read once.
  EXPECT_TRUE(first.WaitForTrace("shown at another start's request", kStartMs)) << first.Output();

  // Ending from outside runs the exit's shut-down, logouts included.
  first.Signal(SIGTERM);
  EXPECT_TRUE(EndedWithCode(first.WaitForEnd(kEndMs), 0)) << first.Output();
  const std::string out = first.Output();
  const size_t logout = out.find("Shut-down: logging every account out");
  const size_t done = out.find("Shut-down: done");
  ASSERT_NE(logout, std::string::npos) << out;
  ASSERT_NE(done, std::string::npos) << out;
  EXPECT_LT(logout, done);
  // A regular exit removes the socket file, unlike the kill in the next test.
  EXPECT_FALSE(std::filesystem::exists(Platform::NativePath(
      Platform::SingleInstance::SocketPathOf(QN::CQuenloApp::kInstanceName))));
}

TEST_F(ProgramTest, AKilledInstanceDoesNotBlockTheNextStart) {
  MarkSetUpDone();
  StartHidden();
  {
    Program killed(logs, "killed");
    ASSERT_TRUE(killed.WaitForTrace("Start-up: the main window is up", kStartMs))
        << killed.Output();
    // SIGKILL leaves the program no chance to clean up, so its lock file and socket remain for the
    // next start to cope with.
    killed.Signal(SIGKILL);
    killed.WaitForEnd(kEndMs);
  }
  // What it left behind.
  EXPECT_TRUE(Platform::FileExists(Platform::FileLock::PathOf(QN::CQuenloApp::kInstanceName)));
  EXPECT_TRUE(std::filesystem::exists(Platform::NativePath(
      Platform::SingleInstance::SocketPathOf(QN::CQuenloApp::kInstanceName))));

  Program next(logs, "next");
  ASSERT_TRUE(next.WaitForTrace("Start-up: the main window is up", kStartMs)) << next.Output();
  next.Signal(SIGTERM);
  EXPECT_TRUE(EndedWithCode(next.WaitForEnd(kEndMs), 0)) << next.Output();
}

TEST_F(ProgramTest, EndingFromOutsideLogsTheOnlineAccountOut) {
  MarkSetUpDone();
  StartHidden();
  TestSupport::HelpdeskTestServer server;
  ASSERT_TRUE(server.Start());
  {
    // An account of the private home that logs in by itself.
    QN::ConnectionManager manager;
    manager.Initialize();
    QN::AccountInfo account = TestSupport::TestAccount(server, L"Sales");
    account.SetAutoLogin(true);
    ASSERT_TRUE(manager.AddConnection(manager.CreateConnection(account)));
    // Must come before the removal below: the child can only learn of the account from what is
    // stored.
    ASSERT_TRUE(manager.SaveConnections());
    manager.RemoveAllConnections();
  }
  Program online(logs, "online");
  ASSERT_TRUE(online.WaitForTrace("Start-up: the main window is up", kStartMs)) << online.Output();
  ASSERT_TRUE(server.WaitForRequests(TestSupport::HelpdeskRoute::kLogin, 1, kStartMs));
  ASSERT_TRUE(server.WaitForRequests(TestSupport::HelpdeskRoute::kPoll, 1, kStartMs))
      << "logged in and polling";
  // Sets the baseline at zero, so the single logout counted at the end belongs to the SIGTERM.
  EXPECT_TRUE(server.Requests(TestSupport::HelpdeskRoute::kLogout).empty());

  online.Signal(SIGTERM);
  EXPECT_TRUE(EndedWithCode(online.WaitForEnd(kEndMs), 0)) << online.Output();
  EXPECT_EQ(server.Requests(TestSupport::HelpdeskRoute::kLogout).size(), 1u) << online.Output();
}

}  // namespace

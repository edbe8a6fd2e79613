// Crashes happen in forked children; the test looks at what they left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/CrashHandler.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"

namespace {

using CrashHandler::Config;

// A file that cannot be read gives an empty string, so the tests see "never written" as empty text
// instead of an error.
std::string Read(const std::string& path) {
  return Platform::ReadWholeFile(Platform::Utf8ToWide(path)).value_or("");
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

unsigned ModeOf(const std::string& path) {
  // Returns 0 for a path that does not exist, which matches neither of the modes the tests expect.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// What is left of one crashed child, gathered by Crash. Both maps use the same keys, and as
// ordered maps they list the kinds alphabetically.
struct CrashResult {
  int exitCode = -1;
  std::string stderrText;
  // "first" if no dump file existed when the callback ran, "late" if one did, and empty if the
  // callback did not run.
  std::string callbackSaw;
  std::string senderArgs;  // argument count, then one argument a line; empty when not started
  std::map<std::string, std::string> files;  // by the name's kind: dmp, ext, xml, config
  std::map<std::string, std::string> paths;
};

// Fixture that runs crashes under an isolated user's folders. Folder() is worked out in the parent
// and has to name the same place as in the child, which inherits its surroundings through fork.
class CrashHandlerDeath : public ::testing::Test {
 protected:
  void SetUp() override { root_ = user_.root().path(); }
  std::string Root() const { return root_; }
  std::string Folder() const { return Platform::NativePath(CrashHandler::CrashFolder()); }

  std::string WriteStandInSender() {
    std::string path = Root() + "/faultpost";
    // The script writes its argument count and then each argument on a line of its own, so a test
    // can tell one path from a path split at spaces.
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + Root() + "/sender-args'\n";
    EXPECT_TRUE(Platform::WriteFileAtomically(Platform::Utf8ToWide(path), script, 0755));
    return path;
  }

  // Installs the handler in a child, lets `beforeCrash` spoil things, crashes with `crash`.
  CrashResult Crash(const std::string& sender, std::function<void()> crash,
                    std::function<void(const Config&)> beforeCrash = nullptr) {
    std::string marker = Root() + "/callback";
    int done[2];
    EXPECT_EQ(pipe(done), 0);  // inherited by the child and its sender: EOF once both ended
    pid_t child = fork();
    if (child == 0) {
      // The child keeps the write end open and hands it on to the sender; the read end belongs to
      // the parent.
      close(done[0]);
      int err = open((Root() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      Config config;
      config.appName = L"Telvar Desktop";
      config.appPath = L"/opt/telvar/telvar-desktop";
      config.appParams = L"--restore";
      // The markup characters in the title check that texts are escaped when the configuration is
      // written.
      config.texts = {{L"Title", L"Crash & <burn>"}, {L"Description", L"It broke"}};
      config.crashCallback = [marker] {
        bool early = !Platform::FileExists(CrashHandler::CurrentConfig().dumpFile);
        Platform::WriteFileAtomically(Platform::Utf8ToWide(marker), early ? "first" : "late");
      };
      // Exit codes 77 and 78 mark a failed installation and a crash that did not happen; both
      // differ from the 1 that a handled crash gives. _exit is used because the child is a copy of
      // the test program and must not run its exit handlers.
      if (!CrashHandler::Install(config, Platform::Utf8ToWide(sender))) _exit(77);
      // Runs after Install because the hook needs the final file names from CurrentConfig to block
      // one of them.
      if (beforeCrash) beforeCrash(CrashHandler::CurrentConfig());
      crash();
      _exit(78);
    }
    // Without this the parent would hold a write end itself and the read below would not see the
    // end of the pipe.
    close(done[1]);
    CrashResult result;
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives 128 plus its number, so an unhandled segmentation fault
    // would show as 139 instead of 1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pollfd p{done[0], POLLIN, 0};
    char c;
    // waitpid covers the child alone, and the sender may still be writing its arguments. Nobody
    // writes to the pipe, so read returns 0 once the last holder has ended; poll gives up after
    // ten seconds.
    while (poll(&p, 1, 10000) == 1 && read(done[0], &c, 1) > 0) {
    }
    close(done[0]);
    result.stderrText = Read(Root() + "/stderr");
    result.callbackSaw = Read(marker);
    result.senderArgs = Read(Root() + "/sender-args");
    if (DIR* dir = opendir(Folder().c_str())) {
      while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Both dumps end in .dmp, so the extended one has to be recognised by its name before the
        // extension is looked at.
        std::string kind = Contains(name, "_Extended_") ? "ext" : name.substr(name.rfind('.') + 1);
        result.paths[kind] = Folder() + "/" + name;
        result.files[kind] = Read(Folder() + "/" + name);
      }
      closedir(dir);
    }
    return result;
  }

  static void Segfault() {
    // Volatile keeps the compiler from dropping the write to the null address or reasoning about
    // its value.
    static volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }

  TestSupport::IsolatedUser user_;
  std::string root_;
};

TEST_F(CrashHandlerDeath, ACrashWritesThePrivateReportFilesAndStartsTheSender) {
  CrashResult r = Crash(WriteStandInSender(), Segfault);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stderrText, "");
  EXPECT_EQ(r.callbackSaw, "first") << "the callback must run before any crash file is written";
  ASSERT_EQ(r.files.size(), 4u) << "dump, extended dump, information, configuration";
  EXPECT_EQ(ModeOf(Folder()), 0700u);
  for (const auto& [kind, path] : r.paths) EXPECT_EQ(ModeOf(path), 0600u) << kind;

  // One tick for all four names.
  std::string dmp = r.paths["dmp"];
  // Cuts the four characters of ".dmp". What follows the last underscore of the stem is the tick,
  // which must reappear in the extended dump's name.
  std::string stem = dmp.substr(0, dmp.size() - 4);
  EXPECT_EQ(r.paths["config"], stem + ".config");
  EXPECT_EQ(r.paths["xml"], stem + ".xml");
  EXPECT_EQ(r.paths["ext"], Folder() + "/Telvar Desktop_Extended_" + stem.substr(stem.rfind('_') + 1) + ".dmp");

  for (const char* kind : {"dmp", "ext"}) {
    EXPECT_TRUE(Contains(r.files[kind], "Signal: 11 (SIGSEGV)\nAddress: 0x0\n")) << kind;
    EXPECT_TRUE(Contains(r.files[kind], "Backtrace:\n")) << kind;
    EXPECT_TRUE(Contains(r.files[kind], "Memory map:\n")) << kind;
  }
  EXPECT_TRUE(Contains(r.files["ext"], "Status:\nName:"));
  EXPECT_TRUE(Contains(r.files["xml"], "<Root>\r\n<AppVersion>"));

  const std::string& config = r.files["config"];
  EXPECT_TRUE(Contains(config, "<AppPath>/opt/telvar/telvar-desktop</AppPath>\r\n<AppParams>--restore</AppParams>\r\n"
                               "<ReportURL/>\r\n<NoRestart>0</NoRestart>\r\n"));
  EXPECT_TRUE(Contains(config, "<String ID=\"Title\">Crash &amp; &lt;burn&gt;</String>"));
  EXPECT_TRUE(Contains(config, "<DumpFile>" + r.paths["dmp"] + "</DumpFile>\r\n<DumpFileEx>" + r.paths["ext"] + "</DumpFileEx>"));
  EXPECT_TRUE(Contains(config, "<File Name=\"Information\">" + r.paths["xml"] + "</File>"));
  EXPECT_EQ(r.senderArgs, "1\n" + r.paths["config"] + "\n") << "the configuration path, one argument";
}

TEST_F(CrashHandlerDeath, AnUncaughtExceptionEndsInTheReportToo) {
  // An exception that leaves a thread's function calls std::terminate, which aborts. The report is
  // therefore expected to name signal 6.
  CrashResult r = Crash(WriteStandInSender(), [] {
    // On a thread of its own, where nothing catches it.
    std::thread([] { throw std::runtime_error("unhandled"); }).join();
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.files["dmp"], "Signal: 6 (SIGABRT)"));
  EXPECT_FALSE(r.senderArgs.empty());
}

// Blocks one output at a time and checks the message, whether the sender started and which files
// remain.
TEST_F(CrashHandlerDeath, FailuresEndWithTheirMessageAndExitCodeOne) {
  // A directory with the file's name makes the later attempt to write that file fail.
  auto block = [](std::wstring path) { mkdir(Platform::NativePath(path).c_str(), 0700); };
  auto configOf = [](const Config& c) {
    // Replaces the last three characters, so a name ending in "_5.dmp" becomes "_5.config".
    return c.dumpFile.substr(0, c.dumpFile.size() - 3) + L"config";
  };
  struct Case {
    const char* name;
    bool withSender;
    std::function<void(const Config&)> spoil;
    std::string message;
    bool senderStarted;
    std::vector<std::string> kinds;  // files left behind (a blocked path counts as its kind)
  };
  // The rows show the order of work: a failed dump stops everything after it, while a failed
  // configuration leaves the other three files in place. The extended dump is optional, so its
  // failure gives no message and the sender still starts.
  const Case cases[] = {
      {"dump cannot be written", true, [&](const Config& c) { block(c.dumpFile); },
       "Failed to create crash dump file.\n", false, {"dmp"}},
      {"configuration cannot be written", true, [&](const Config& c) { block(configOf(c)); },
       "Failed to write crash reporter configuration file.\n", false, {"config", "dmp", "ext", "xml"}},
      {"sender missing", false, nullptr, "Failed to launch crash reporter.\n", false,
       {"config", "dmp", "ext", "xml"}},
      {"extended dump cannot be written", true, [&](const Config& c) { block(c.dumpFileEx); }, "",
       true, {"config", "dmp", "ext", "xml"}},
  };
  for (const auto& c : cases) {
    // A new user for each case keeps files from the previous one out of the count. root_ has to
    // follow, since the paths used by Crash are built from it.
    TestSupport::IsolatedUser fresh;
    root_ = fresh.root().path();
    CrashResult r = Crash(c.withSender ? WriteStandInSender() : Root() + "/no-such-sender", Segfault, c.spoil);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.stderrText, c.message) << c.name;
    EXPECT_EQ(!r.senderArgs.empty(), c.senderStarted) << c.name;
    std::vector<std::string> kinds;
    for (const auto& [kind, text] : r.files) kinds.push_back(kind);
    EXPECT_EQ(kinds, c.kinds) << c.name;
    if (std::string(c.name) == "extended dump cannot be written") {
      EXPECT_TRUE(Contains(r.files["config"], "<DumpFileEx/>")) << "a failed extended dump is not listed";
    }
  }
}

}  // namespace

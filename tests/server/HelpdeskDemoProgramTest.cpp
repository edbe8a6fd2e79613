// The demo helpdesk as a program: it serves a login and a lively update; scripts/run --demo
// starts it with the console in a scratch home and ends it with the console; and the real
// console, given such a home, logs in by itself and fills its visitor grid.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "console/connection/SiteVisitor.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "tests/server/DemoHelpdesk.h"
#include "tests/server/DemoHome.h"
#include "tests/server/HelpdeskTestServer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/ChildProcess.h"

namespace TestSupport {
namespace {

// A file that cannot be opened gives an empty string, not an error, so a missing file shows up
// later as a port of -1 or a failed search.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string BinFolder() { return Platform::NativePath(Platform::ProgramFolder()); }

// The payload of an uncompressed answer (five header fields, then the payload).
std::string Payload(const std::string& framed) {
  // The search steps past one semicolon per round, so "a;b;c;d;e;x;y" leaves "x;y" and semicolons
  // inside the payload survive. Fewer than five semicolons end the loop at npos.
  size_t at = 0;
  for (int i = 0; i < 5 && at != std::string::npos; ++i) {
    at = framed.find(';', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "<bad frame>" : framed.substr(at);
}

// The distinct texts of the pattern's first group, so each pattern passed in needs a capture
// group. Duplicates collapse, which makes the size a count of different values.
std::set<std::string> All(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.insert((*it)[1]);
  return found;
}

// Failures come back as marker texts, not exceptions, so an expectation that fails prints what
// went wrong. Call also treats a status other than 200 as no answer, while Get hands back the body
// whatever the status.
class DemoClient {
 public:
  explicit DemoClient(int port) : client_("127.0.0.1", port) {}
  std::string Call(const std::string& route, const httplib::MultipartFormDataItems& fields) {
    auto result = client_.Post("/winapp/index.php?" + route, fields);
    return result && result->status == 200 ? Payload(result->body) : "<no answer>";
  }
  std::string Get(const std::string& path) {
    auto result = client_.Get(path);
    return result ? result->body : "<no answer>";
  }

 private:
  httplib::Client client_;
};

int PortOf(const std::string& url) {
  std::smatch match;
  return std::regex_search(url, match, std::regex(R"(127\.0\.0\.1:(\d+)/)")) ? std::stoi(match[1])
                                                                             : -1;
}

TEST(HelpdeskDemoProgram, ServesALoginAndALivelyUpdate) {
  TempDir dir;
  const std::string ready = dir.path() + "/ready";
  ChildProcess demo;
  ASSERT_TRUE(demo.Start({BinFolder() + "telvar_helpdesk_demo", "--seed", "4", "--visitors", "20",
                          "--chat-every", "5", "--tick-ms", "20", "--ready-file", ready},
                         dir.path() + "/demo.log"));
  // The ready file doubles as the signal that the program is up and as the source of its address,
  // so nothing may connect before it exists.
  ASSERT_TRUE(WaitForFile(ready, 20000)) << ReadFile(dir.path() + "/demo.log");
  const int port = PortOf(ReadFile(ready));
  ASSERT_GT(port, 0) << ReadFile(ready);
  DemoClient client(port);

  EXPECT_EQ(client.Call(HelpdeskRoute::kLogin,
                        {{"username", kDemoUser, "", ""}, {"password", "wrong", "", ""}}),
            "-2");
  const std::string login =
      client.Call(HelpdeskRoute::kLogin,
                  {{"username", kDemoUser, "", ""}, {"password", kDemoPassword, "", ""}});
  // Later polls are made under this id, so the test stops here unless the login holds exactly one.
  const auto sessions = All(login, "<sessionid>([^<]+)</sessionid>");
  ASSERT_EQ(sessions.size(), 1u) << login;
  const std::string session = *sessions.begin();
  auto poll = [&] { return client.Call(HelpdeskRoute::kPoll, {{"sessionid", session, "", ""}}); };
  const std::string first = poll();
  const auto firstVisitors = All(first, "<visitor><sessionid>([^<]+)</sessionid>");
  // The site's clock runs from the start: some may have come or gone already.
  EXPECT_GE(firstVisitors.size(), 10u) << first.substr(0, 400);
  EXPECT_LE(firstVisitors.size(), 40u);
  EXPECT_GE(All(first, "<country>([^<]+)</country>").size(), 5u);
  // Search engines go by the names the console knows, so the grid shows their pictures.
  for (const std::string& engine : All(first, "<searchenginecode>([^<]+)</searchenginecode>"))
    EXPECT_NE(QN::SearchEngineCodeFromText(Platform::Utf8ToWide(engine)), 0) << engine;

  // Visitors come and go, and one asks for a chat.
  std::set<std::string> arrived, pending;
  // What is seen adds up over the polls: an arrival, a departure and a chat may each show in a
  // different update, and none is forgotten when a later one lacks it.
  bool someLeft = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string update = poll();
        const auto now = All(update, "<visitor><sessionid>([^<]+)</sessionid>");
        for (const std::string& id : now)
          if (!firstVisitors.count(id)) arrived.insert(id);
        for (const std::string& id : firstVisitors) someLeft = someLeft || !now.count(id);
        // The pattern is tied to the opening of the list, so each poll yields at most its first
        // waiting chat, which is enough to prove that one came.
        for (const std::string& id : All(update, "<pendingchats><chat><chatobjectid>(\\d+)<"))
          pending.insert(id);
        return !arrived.empty() && someLeft && !pending.empty();
      },
      std::chrono::seconds(30)))
      << arrived.size() << " arrived, left: " << someLeft << ", chats: " << pending.size();

  EXPECT_NE(client.Get("/staff/index.php?/Tickets/Manage").find("<title>Tickets"),
            std::string::npos);
}

TEST(HelpdeskDemoProgram, ScriptedRunStartsBothInAScratchHomeAndEndsTheHelpdeskWithTheConsole) {
  TempDir out;
  // A console stand-in: it tells what it found, then ends as a console may, with a status.
  const std::string standIn = out.path() + "/console";
  {
    // The inner block closes the stream, so the script is completely written before it is made
    // executable and run.
    std::ofstream script(standIn);
    script << "#!/bin/sh\n"
              "home=$(dirname \"$XDG_CONFIG_HOME\")\n"
              "cp \"$home/ready\" \"$DEMO_OUT/url\"\n"
              "echo \"$home\" > \"$DEMO_OUT/home\"\n"
              "[ -f \"$XDG_DATA_HOME/Telvar/Telvar Desktop/connections.xml\" ] && "
              "touch \"$DEMO_OUT/account\"\n"
              "[ \"$1\" = --restore ] && touch \"$DEMO_OUT/argument\"\n"
              "exit 3\n";
  }
  std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
  ScopedEnv skip("TELVAR_RUN_SKIP_BUILD", "1"), console("TELVAR_RUN_CONSOLE", standIn),
      bin("TELVAR_RUN_BIN", BinFolder()), where("DEMO_OUT", out.path());
  const int status =
      RunProgram({"bash", SourceDir() + "/scripts/run", "--demo", "--seed", "2", "--", "--restore"},
                 out.path() + "/run.log");
  EXPECT_EQ(status, 3) << ReadFile(out.path() + "/run.log");
  EXPECT_TRUE(std::filesystem::exists(out.path() + "/account"));
  EXPECT_TRUE(std::filesystem::exists(out.path() + "/argument"));
  const int port = PortOf(ReadFile(out.path() + "/url"));
  ASSERT_GT(port, 0);
  // A wait of 0 asks about this moment only: the run script has returned, so the port must already
  // be closed.
  EXPECT_FALSE(WaitForListener(port, 0)) << "the helpdesk ended with the console";
  std::string home = ReadFile(out.path() + "/home");
  while (!home.empty() && home.back() == '\n') home.pop_back();
  // An empty path would count as not existing, and so would one with the newline that echo adds.
  // Both are ruled out first, or the check for the removed home would pass without proving
  // anything.
  ASSERT_FALSE(home.empty());
  EXPECT_FALSE(std::filesystem::exists(home)) << "the scratch home is removed";
}

// The console program, started as scripts/run --demo starts it, against the demo model played
// in this process so the server's recorder can be read.
TEST(HelpdeskDemoProgram, TheConsoleLogsInByItselfAndItsGridShowsTheVisitors) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  IsolatedUser user;
  TempDir logs;
  HelpdeskTestServer server;
  server.SetFailOnMalformedXml(false);
  DemoHelpdesk demo({.seed = 9, .visitors = 25, .chatEverySeconds = 5});
  // The model is filled before the server starts, so the first answer the console gets already has
  // the visitors.
  server.WithModel([&](HelpdeskModel& m) { demo.Populate(m); });
  ASSERT_TRUE(server.Start());
  // The account needs the server's address, so it can be added only after Start, and it must be
  // there before the console is launched.
  ASSERT_TRUE(AddDemoAccount("Demo helpdesk", server.Url(), true));

  // The helpdesk's clock: a demo second every 100 ms until the test ends.
  std::mutex lock;
  std::condition_variable stop;
  bool stopping = false;
  // The wait returns false when 100 ms pass without a stop, which runs one step, and true once
  // stopping is set, which ends the loop. The mutex is held during a step, so a stop waits for
  // that step to finish.
  std::thread clock([&] {
    std::unique_lock guard(lock);
    while (!stop.wait_for(guard, std::chrono::milliseconds(100), [&] { return stopping; }))
      server.WithModel([&](HelpdeskModel& m) { demo.Step(m); });
  });
  // A failed ASSERT returns from the middle of the test, and destroying a thread that was not
  // joined would terminate the program. This guard joins on each way out. It is declared after the
  // mutex, the condition and the thread, so it is destroyed before them, and the model and server
  // outlive the clock too.
  struct StopClock {
    std::function<void()> stop;
    ~StopClock() { stop(); }
  } stopClock{[&] {
    {
      // The flag changes under the mutex, so the clock cannot miss the change between testing it
      // and going to sleep.
      std::lock_guard guard(lock);
      stopping = true;
    }
    stop.notify_all();
    clock.join();
  }};

  // Set before the console starts, since a child takes its environment at launch.
  ScopedEnv traces("TELVAR_DEBUG", "1");
  const std::string log = logs.path() + "/console.log";
  ChildProcess console;
  ASSERT_TRUE(console.Start({BinFolder() + "TelvarDesktop"}, log));
  ASSERT_TRUE(server.WaitForRequests(HelpdeskRoute::kLogin, 1, 30000)) << ReadFile(log);
  ASSERT_TRUE(server.WaitForRequests(HelpdeskRoute::kPoll, 1, 30000)) << ReadFile(log);
  EXPECT_EQ(ReadFile(log).find("set-up wizard"), std::string::npos);
  int shown = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        // The log is read afresh each time and the largest count kept, so an early grid of 0
        // visitors does not end the wait.
        for (const std::string& n : All(ReadFile(log), "Visitor grid: (\\d+) visitors"))
          shown = std::max(shown, std::stoi(n));
        return shown > 0;
      },
      std::chrono::seconds(30)))
      << ReadFile(log);
  // The console is ended before the log is read again, as its last line is written only while it
  // shuts down.
  console.Stop();
  EXPECT_NE(ReadFile(log).find("Shut-down: done"), std::string::npos) << ReadFile(log);
}

}  // namespace
}  // namespace TestSupport

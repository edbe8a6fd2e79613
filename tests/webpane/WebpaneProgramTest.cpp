// The real browser host against a stand-in console and pages served on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Process.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/webpane/StandInConsole.h"

using IPC::EventId;
using WebpaneTest::Received;
using WebpaneTest::StandInConsole;

namespace {

constexpr uint32_t Id(EventId id) { return static_cast<uint32_t>(id); }

std::string Page(const std::string& title, const std::string& body = "") {
  return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// The engine's renderer processes below `host`: the children its zygote forks (they keep the
// zygote's command line); none while none runs.
std::vector<pid_t> RendererProcesses(pid_t host) {
  // Takes a snapshot of all processes first and searches it afterwards, because the way from a
  // renderer up to the host needs parents that may be listed later.
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> commands;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the entries of /proc with purely numeric names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and the reading; it is then left out.
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold blanks, so read after its last ")".
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    parents[pid] = parent;
    std::ifstream cmdline(entry.path() / "cmdline");
    // The arguments are separated by zero bytes. They stay in the string, and find looks past
    // them.
    commands[pid].assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
  }
  std::vector<pid_t> renderers;
  const auto isZygote = [&](pid_t pid) {
    return commands[pid].find("--type=zygote") != std::string::npos;
  };
  for (const auto& [pid, command] : commands) {
    // Looking up a parent that is not listed, such as 0, adds an empty entry. That does not
    // disturb the loop over the map, and an empty command is not taken for a zygote.
    if (!isZygote(parents[pid])) continue;
    // Climbs from the zygote to its ancestors, so the renderers of other hosts do not count. With
    // renderer 30 under zygote 20 under host 10, the second step meets the host. The climb ends at
    // process 1 or at an unknown parent, which reads as 0.
    for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
      if (up == host) {
        renderers.push_back(pid);
        break;
      }
    }
  }
  return renderers;
}

// Serves the pages and starts hosts on them. console_ is the last member and so the first
// destroyed: a host that a failed test left running is killed before the server and the user's
// folders go.
class WebpaneProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.server();
    s.Get("/one", [](const httplib::Request&, httplib::Response& r) {
      // The frame loads and then moves itself to /frame2, which makes two sub-frame loads that
      // must not show up among the tab's events.
      r.set_content(Page("First page", "<iframe src=\"/frame\"></iframe>"), "text/html");
    });
    s.Get("/frame", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(Page("Frame", "<script>location.href='/frame2'</script>"), "text/html");
    });
    s.Get("/frame2", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(Page("Frame 2"), "text/html");
    });
    s.Get("/two", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(Page("Second page"), "text/html");
    });
    s.Get(R"(/long/.*)", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(Page("Long"), "text/html");
    });
    s.Post("/form", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(Page("Posted"), "text/html");
    });
    s.Get("/opener", [](const httplib::Request&, httplib::Response& r) {
      // One pop-up is opened without a size and then one with a size, in this order; the test
      // tells them apart by the order of their creation.
      r.set_content(Page("Opener", "<script>window.open('/two');"
                                   "window.open('/sized', '', 'width=300,height=200');</script>"),
                    "text/html");
    });
    s.Get("/sized", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(Page("Sized pop-up"), "text/html");
    });
    ASSERT_TRUE(server_.Start());
  }

  std::wstring Url(const std::string& path) const {
    return Platform::Utf8ToWide(server_.Url(path));
  }

  // Starts a host on `path` and waits for its first browser; its window key.
  uint32_t StartOn(const std::string& path, std::vector<std::wstring> more = {},
                   const std::optional<std::string>& post = {}) {
    return StartOn(console_, path, std::move(more), post);
  }
  // Takes the console as an argument for tests that run several hosts one after another. Problems
  // are noted with EXPECT, and 0 is returned when no browser was reported, so callers check for
  // it.
  uint32_t StartOn(StandInConsole& console, const std::string& path,
                   std::vector<std::wstring> more = {},
                   const std::optional<std::string>& post = {}) {
    std::vector<std::wstring> args = {L"-lang", WebpaneTest::LangPackPath(), L"-url", Url(path)};
    args.insert(args.end(), more.begin(), more.end());
    EXPECT_TRUE(console.StartHost(args, post));
    EXPECT_TRUE(console.WaitConnected());
    auto created = console.WaitFor(EventId::BrowserCreated);
    EXPECT_TRUE(created);
    if (!created) return 0;
    return reinterpret_cast<const IPC::BrowserCreatedEvent*>(created->Record())->browser;
  }

  size_t RequestsFor(const std::string& path) const {
    auto all = server_.Requests();
    // Compares the whole path, so "/frame" does not count requests for "/frame2".
    return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; });
  }

  TestSupport::IsolatedUser user_;
  TestSupport::TestHttpServer server_;
  StandInConsole console_;
};

TEST_F(WebpaneProgramTest, NoArgumentsEndsAtOnceWithoutConnecting) {
  Platform::StartedProcess started;
  // Started directly, because StandInConsole::StartHost would add the "-ipc-wnd" argument.
  ASSERT_TRUE(Platform::StartProcess({WebpaneTest::WebpanePath()}, started));
  int status = 0;
  ASSERT_EQ(waitpid(started.pid, &status, 0), started.pid);
  // The host has to end by itself with an error code; a crash would also end it but fails here.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
}

TEST_F(WebpaneProgramTest, ReportsCreationAndTheLoadInOrderAndObeysNavigation) {
  // 305419896 is 0x12345678 in decimal. Its four bytes all differ, so a swapped or cut value would
  // be noticed below.
  const uint32_t browser = StartOn("/one", {L"-user-data", L"305419896"});
  ASSERT_NE(browser, 0u);
  // Taking the very first event also checks that the creation is reported before anything else.
  const auto& created = console_.Events().front();
  const auto* record = reinterpret_cast<const IPC::BrowserCreatedEvent*>(created.Record());
  EXPECT_EQ(created.ProcessId(), static_cast<uint32_t>(console_.HostPid()));
  EXPECT_EQ(record->userData, 0x12345678u) << "user data comes back untouched";
  EXPECT_EQ(record->popup, 0);
  EXPECT_NE(record->ipcWindow, 0u) << "the window to embed";

  ASSERT_TRUE(console_.WaitFor(EventId::LoadEnd, browser));
  // The counts below mean something only once the frame has moved on; taken earlier, they could be
  // 1 simply because the frame's navigation had not happened yet.
  ASSERT_TRUE(console_.ServeUntil([&] { return RequestsFor("/frame2") == 1; }));
  // The sub-frame's own load and its navigation are not the tab's.
  auto ids = console_.IdsFor(browser);
  // An id that is missing gives the position past the end. LoadEnd is known to have arrived, so
  // each event in this chain must exist for its comparison to hold.
  auto first = [&](EventId id) { return std::find(ids.begin(), ids.end(), Id(id)) - ids.begin(); };
  EXPECT_LT(first(EventId::BeforeBrowse), first(EventId::LoadStart));
  EXPECT_LT(first(EventId::LoadStart), first(EventId::AddressChange));
  EXPECT_LT(first(EventId::AddressChange), first(EventId::LoadEnd));
  EXPECT_LT(first(EventId::TitleChange), first(EventId::LoadEnd));
  EXPECT_EQ(console_.Count(EventId::BeforeBrowse, browser), 1u);
  EXPECT_EQ(console_.Count(EventId::LoadStart, browser), 1u);
  EXPECT_EQ(console_.Count(EventId::AddressChange, browser), 1u);
  EXPECT_EQ(console_.WaitFor(EventId::AddressChange, browser)->Text(), Url("/one"));
  std::vector<std::wstring> titles;
  // Other titles may come before; only the last one has to be the page's own.
  for (const Received& event : console_.Events())
    if (event.Id() == Id(EventId::TitleChange)) titles.push_back(event.Text());
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), L"First page") << "the sub-frame's title is not the tab's";

  // Navigate, then back, forward, reload and reload bypassing the cache.
  ASSERT_EQ(console_.Send(IPC::UrlEvent(EventId::Navigate, Url("/two"), browser)), true);
  // The first LoadEnd, from "/one", is still in the record and would match at once, so the second
  // one is asked for.
  ASSERT_TRUE(console_.WaitFor(EventId::LoadEnd, browser, 2));
  EXPECT_EQ(console_.WaitFor(EventId::AddressChange, browser, 2)->Text(), Url("/two"));
  auto nav = console_.WaitFor(EventId::NavState, browser, 2);
  ASSERT_TRUE(nav);
  EXPECT_EQ(IPC::BrowserEvent::GetFlag(nav->Record()), 1) << "can go back after a navigation";

  struct Step { EventId command; std::string expectedPath; };
  const Step steps[] = {{EventId::GoBack, "/one"}, {EventId::GoForward, "/two"}};
  // "/one" and "/two" have each reported an address, so going back must bring the third and going
  // forward the fourth.
  size_t addresses = 2;
  for (const Step& step : steps) {
    ASSERT_EQ(console_.Send(IPC::BrowserEvent(step.command, browser)), true);
    auto address = console_.WaitFor(EventId::AddressChange, browser, ++addresses);
    ASSERT_TRUE(address) << static_cast<int>(step.command);
    EXPECT_EQ(address->Text(), Url(step.expectedPath));
  }
  for (EventId reload : {EventId::Reload, EventId::ReloadIgnoreCache}) {
    // A reload leaves the address as it is, so the server's count is what shows it. The count is
    // taken anew for each command because the earlier steps may have added requests.
    const size_t before = RequestsFor("/two");
    ASSERT_EQ(console_.Send(IPC::BrowserEvent(reload, browser)), true);
    EXPECT_TRUE(console_.ServeUntil([&] { return RequestsFor("/two") > before; }))
        << "reload " << static_cast<int>(reload) << " asks the server again";
  }
  // Checks only that the host accepts the command for a window it knows.
  EXPECT_EQ(console_.Send(IPC::BrowserEvent(EventId::Stop, browser)), true);

  // A URL of 2048 characters loads whole; an unknown window is left alone.
  std::wstring longUrl = Url("/long/");
  // Fills up to exactly 2048 characters, whatever the length of the server's address: a start of
  // 30 characters gets 2018 more.
  longUrl.append(2048 - longUrl.size(), L'a');
  ASSERT_EQ(console_.Send(IPC::UrlEvent(EventId::Navigate, longUrl, browser)), true);
  EXPECT_TRUE(console_.ServeUntil([&] {
    for (const auto& r : server_.Requests())
      if (Platform::Utf8ToWide(server_.Url(r.path)) == longUrl) return true;
    return false;
  }));
  // The host has one browser, so the next number is a key it does not know. It must answer false;
  // an empty result would mean that no answer came.
  EXPECT_EQ(console_.Send(IPC::BrowserEvent(EventId::GoBack, browser + 1)), false);

  // Closing the only browser ends the host.
  ASSERT_EQ(console_.Send(IPC::BrowserEvent(EventId::CloseBrowser, browser)), true);
  auto closed = console_.WaitFor(EventId::BrowserClosed, browser);
  ASSERT_TRUE(closed);
  EXPECT_EQ(IPC::BrowserEvent::GetFlag(closed->Record()), 0);
  EXPECT_EQ(console_.WaitHostExit(), 0);
}

// The console may send a command while the host waits on its answer to one of the page's
// events. The host takes it then but carries it out only once the page's event is over: the
// engine is still inside its navigation there, and closing the page under it crashed the host.
TEST_F(WebpaneProgramTest, CommandsArrivingWhileTheHostWaitsOnAPagesEventRunAfterIt) {
  for (EventId trigger : {EventId::LoadStart, EventId::StatusMessage, EventId::AddressChange,
                          EventId::TitleChange, EventId::NavState, EventId::LoadEnd}) {
    SCOPED_TRACE(static_cast<int>(trigger));
    // Each trigger needs a host of its own, since the close command ends it.
    StandInConsole console;
    const uint32_t browser = StartOn(console, "/one");
    ASSERT_NE(browser, 0u);
    // The first load sends the same kinds of events. The hook is set only after it, so that the
    // trigger belongs to the navigation to "/two".
    ASSERT_TRUE(console.WaitFor(EventId::LoadEnd, browser));
    std::optional<bool> closeAnswer;
    console.SetOnEvent([&](const Received& event) {
      // Once there is an answer, later events with the same id are passed over, as the browser has
      // already been told to close.
      if (closeAnswer || event.Id() != Id(trigger) || event.Key() != browser) return;
      closeAnswer = console.Send(IPC::BrowserEvent(EventId::CloseBrowser, browser));
    });
    ASSERT_EQ(console.Send(IPC::UrlEvent(EventId::Navigate, Url("/two"), browser)), true);
    ASSERT_TRUE(console.WaitFor(EventId::BrowserClosed, browser));
    // The answer says only that the command was taken. BrowserClosed and the exit code below show
    // that it was also carried out, without a crash.
    EXPECT_EQ(closeAnswer, true);
    EXPECT_EQ(console.WaitHostExit(), 0);
  }
}

TEST_F(WebpaneProgramTest, PostDataFromStandardInputAndOverIpcArriveAsUtf8Forms) {
  // The two escaped bytes are one letter in UTF-8, so the body has 27 bytes but 26 characters. A
  // length counted in characters would cut off the last byte.
  const std::string body = "name=J\xC3\xB6rg&sessionid=s3cr3t";
  const uint32_t browser = StartOn("/form", {}, body);
  ASSERT_NE(browser, 0u);
  ASSERT_TRUE(console_.ServeUntil([&] { return RequestsFor("/form") == 1; }));
  ASSERT_TRUE(console_.WaitFor(EventId::LoadEnd, browser));
  // Over IPC the body travels as wide text, so the host has to turn it back into UTF-8. The loop
  // below expects the same bytes from both ways.
  ASSERT_EQ(console_.Send(IPC::UrlPostEvent(EventId::NavigatePost, Url("/form"),
                                            Platform::Utf8ToWide(body), browser)),
            true);
  ASSERT_TRUE(console_.ServeUntil([&] { return RequestsFor("/form") == 2; }));
  for (const auto& request : server_.Requests()) {
    if (request.path != "/form") continue;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  }
}

TEST_F(WebpaneProgramTest, PopUpsBecomeTabsOrWindowsAndHoldTheHostOpen) {
  const uint32_t opener = StartOn("/opener");
  ASSERT_NE(opener, 0u);
  // The opener is the first creation, so the pop-ups are the second and the third, in the order of
  // the page's script.
  auto tab = console_.WaitFor(EventId::BrowserCreated, 0, 2);
  auto window = console_.WaitFor(EventId::BrowserCreated, 0, 3);
  ASSERT_TRUE(tab && window);
  const auto* tabRecord = reinterpret_cast<const IPC::BrowserCreatedEvent*>(tab->Record());
  const auto* windowRecord = reinterpret_cast<const IPC::BrowserCreatedEvent*>(window->Record());
  EXPECT_EQ(tabRecord->popup, 0) << "a pop-up without a size is a tab of its own";
  EXPECT_EQ(windowRecord->popup, 1) << "a sized pop-up is a window of its own";
  EXPECT_EQ(tab->ProcessId(), static_cast<uint32_t>(console_.HostPid()));
  // Counted without further waiting: both events must have arrived by the time the third creation
  // is found.
  EXPECT_EQ(console_.Count(EventId::LoadCancelled, opener), 2u)
      << "the opener's tab is told twice to leave its loading state";

  ASSERT_TRUE(console_.WaitFor(EventId::LoadEnd, tabRecord->browser));
  EXPECT_EQ(console_.WaitFor(EventId::AddressChange, tabRecord->browser)->Text(), Url("/two"));
  // A sized pop-up sends no load events, so its request at the server is what shows that it
  // loaded.
  ASSERT_TRUE(console_.ServeUntil([&] { return RequestsFor("/sized") == 1; }));

  // The opener's tab closes; the pop-ups keep the host running until the last one goes.
  const uint32_t order[] = {opener, tabRecord->browser, windowRecord->browser};
  for (uint32_t browser : order) {
    // Looks once, without waiting, before each close: the host must still run with three, two and
    // one browsers left.
    EXPECT_FALSE(console_.WaitHostExit(0)) << "the host ended while a browser was left";
    ASSERT_EQ(console_.Send(IPC::BrowserEvent(EventId::CloseBrowser, browser)), true);
    ASSERT_TRUE(console_.WaitFor(EventId::BrowserClosed, browser));
  }
  EXPECT_EQ(console_.WaitHostExit(), 0);
  const std::vector<uint32_t> quiet = {Id(EventId::BeforeBrowse), Id(EventId::LoadStart),
                                       Id(EventId::LoadEnd), Id(EventId::AddressChange),
                                       Id(EventId::TitleChange), Id(EventId::NavState)};
  // Checked after the host has ended, so the pop-up's whole life is covered, its closing included.
  for (uint32_t id : console_.IdsFor(windowRecord->browser))
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), id), 0)
        << "a sized pop-up sent event " << id;
}

TEST_F(WebpaneProgramTest, HostEndsWhenTheConsoleGoes) {
  ASSERT_NE(StartOn("/two"), 0u);
  // No CloseBrowser is sent; losing the connection alone must end the host, and with code 0.
  console_.Disconnect();
  EXPECT_EQ(console_.WaitHostExit(), 0);
}

TEST_F(WebpaneProgramTest, CrashTellsTheConsoleBeforeTheHostDies) {
  const uint32_t browser = StartOn("/two");
  ASSERT_NE(browser, 0u);
  ASSERT_TRUE(console_.WaitFor(EventId::LoadEnd, browser));
  // The signal comes from outside, but the host's handling of it runs just as for a fault of its
  // own.
  ASSERT_EQ(kill(console_.HostPid(), SIGSEGV), 0);
  auto crashed = console_.WaitFor(EventId::BrowserCrashed);
  ASSERT_TRUE(crashed);
  // A record's text starts at offset 20, so 20 bytes are the fixed part with no text. The key is 0
  // because the crash concerns the whole host and not one window.
  EXPECT_EQ(crashed->bytes.size(), 20u);
  EXPECT_EQ(crashed->ProcessId(), static_cast<uint32_t>(console_.HostPid()));
  EXPECT_EQ(crashed->Key(), 0u);
  // After its report the host must still die from the signal, which gives 128 + 11 = 139, and not
  // exit as if it had ended normally.
  EXPECT_EQ(console_.WaitHostExit(), 128 + SIGSEGV);
}

TEST_F(WebpaneProgramTest, APagesDeadRendererIsReportedAsACrashAndTheHostEnds) {
  const uint32_t browser = StartOn("/two");
  ASSERT_NE(browser, 0u);
  ASSERT_TRUE(console_.WaitFor(EventId::LoadEnd, browser));
  std::vector<pid_t> renderers;
  // Searched again in each round, as a process may not show in /proc at the first look. Serving
  // goes on meanwhile, so the host is not held up.
  ASSERT_TRUE(console_.ServeUntil([&] {
    renderers = RendererProcesses(console_.HostPid());
    return !renderers.empty();
  }));
  // SIGKILL cannot be caught, so the renderer cannot announce its own end; the host has to notice
  // it and report it.
  for (pid_t renderer : renderers) ASSERT_EQ(kill(renderer, SIGKILL), 0);
  auto crashed = console_.WaitFor(EventId::BrowserCrashed);
  ASSERT_TRUE(crashed);
  EXPECT_EQ(crashed->bytes.size(), 20u) << "the same record as a crash of the host itself";
  EXPECT_EQ(crashed->ProcessId(), static_cast<uint32_t>(console_.HostPid()));
  EXPECT_EQ(crashed->Key(), 0u);
  const auto exitCode = console_.WaitHostExit();
  // Empty if the host is still running when the time is up; that has to fail here, before the code
  // is read.
  ASSERT_TRUE(exitCode);
  EXPECT_NE(*exitCode, 0) << "the host ends, and not as if all went well";
}

}  // namespace

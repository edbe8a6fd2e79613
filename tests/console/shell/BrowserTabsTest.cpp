// Browser tabs: captions, site roots, the host's arguments and the link rule as tables; the
// event handlers through the real transport, with this test playing the host on its own thread
// and small child processes standing in for host processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "console/shell/BrowserHostGroups.h"
#include "console/shell/BrowserHosts.h"
#include "console/shell/BrowserTabText.h"
#include "platform/core/IpcChannel.h"
#include "platform/core/Text.h"
#include "shared/IpcTransport.h"
#include "shared/LangManager.h"
#include "tests/console/shell/StandInBrowserHost.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/TestHttpServer.h"
#include "common/WorkQueue.h"
#include "tests/support/UiTestSupport.h"

namespace QN {
namespace {

using IPC::EventId;

// Loads the default language pack from the source tree, because the expected captions such as
// Untitled are its texts. A failed load is fatal and the test body does not run.
class LangTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LangLoadPack(
        Platform::Utf8ToWide(TestSupport::SourceDir() + "/resources/lang/default.xml")));
  }
};

// The limit counts the dots: 31 characters stay whole, while 32 become 28 and three dots, which is
// 31 again. The loading flag matters only while the title is empty; a page with a title keeps it
// during a load.
TEST_F(LangTest, CaptionsCutAtThirtyOneCharacters) {
  struct Case {
    std::wstring title;
    bool loading;
    std::wstring caption;
  } cases[] = {
      {L"", true, L"Loading..."},
      {L"", false, L"Untitled"},
      {L"Tickets", true, L"Tickets"},
      {std::wstring(31, L'a'), false, std::wstring(31, L'a')},
      {std::wstring(32, L'b'), false, std::wstring(28, L'b') + L"..."},
      {std::wstring(300, L'c'), false, std::wstring(28, L'c') + L"..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BrowserTabCaption(c.title, c.loading), c.caption) << c.title.size();
  }
}

// The root runs to the first slash after the host and keeps scheme and port, with a slash added
// when there is none. Without a double slash after the scheme no host is found, and the whole text
// gets a slash at its end, so an empty address gives a single slash.
TEST(BrowserTabText, SiteRoots) {
  struct Case {
    std::wstring url, root;
  } cases[] = {
      {L"http://help.example.org/staff/index.php?x=1", L"http://help.example.org/"},
      {L"https://a.b:8443/", L"https://a.b:8443/"},
      {L"https://a.b:8443", L"https://a.b:8443/"},
      {L"http:/odd", L"http:/odd/"},
      {L"", L"/"},
  };
  for (const auto& c : cases) EXPECT_EQ(SiteRoot(c.url), c.root) << c.url;
}

// The endpoint and the window are written as eight hexadecimal digits, so 0x1A2B becomes 00001A2B,
// but the user data is decimal: 7 * 65536 + 1 is 458753. The address holds spaces and something
// that looks like an option, and still has to be one argument. Of the post data only the flag to
// read it from standard input appears.
TEST(BrowserTabText, HostArgumentsKeepTheUrlWholeAndNoPostData) {
  BrowserHostStart start;
  start.program = L"/opt/telvar/webpane";
  start.endpointId = 0x1A2B;
  start.parentWindow = 0x400007;
  start.langPack = L"/opt/telvar/lang/browser-default.xml";
  start.url = L"http://h/a b?c=1 -user-data 65537";
  start.hasPost = true;
  start.userData = 7 * 65536 + 1;
  const std::vector<std::wstring> expected = {
      L"/opt/telvar/webpane", L"-ipc-wnd", L"00001A2B", L"-parent-wnd", L"00400007",
      L"-lang", L"/opt/telvar/lang/browser-default.xml",
      L"-url", L"http://h/a b?c=1 -user-data 65537", L"-post-stdin",
      L"-user-data", L"458753"};
  EXPECT_EQ(BuildBrowserHostArgs(start), expected);
  // The length before the line break counts UTF-8 bytes, not characters: four for sid= and two for
  // the accented letter make 6.
  EXPECT_EQ(FramePostData(L"sid=\u00e9"), "6\nsid=\xc3\xa9");
}

// The flag decides only whether tel and callto links go to the phone; mailto goes to the desktop
// even when it is set. Schemes match in any letter case, an empty address opens a tab, and script,
// file and schemeless links are refused.
TEST(BrowserTabText, LinkSchemes) {
  struct Case {
    std::wstring url;
    bool phone;
    LinkTarget target;
  } cases[] = {
      {L"", false, LinkTarget::BrowserTab},
      {L"http://a/", false, LinkTarget::BrowserTab},
      {L"HTTPS://a/", false, LinkTarget::BrowserTab},
      {L"mailto:x@y", true, LinkTarget::DesktopOpener},
      {L"ftp://f/", false, LinkTarget::DesktopOpener},
      {L"tel:+4420", true, LinkTarget::Phone},
      {L"sip:a@b", false, LinkTarget::DesktopOpener},
      {L"callto:x", true, LinkTarget::Phone},
      {L"javascript:alert(1)", true, LinkTarget::Refused},
      {L"file:///etc/passwd", true, LinkTarget::Refused},
      {L"no scheme", true, LinkTarget::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyLink(c.url, c.phone), c.target) << c.url;
}

// A pack named browser- plus the configured file name, in the program's lang folder, wins if it
// exists; otherwise the configured pack itself is used. A bare name is looked up in that lang
// folder, and an empty one means default.xml.
TEST(BrowserTabText, LangPackFollowsTheConfiguredPackAndFallsBackToIt) {
  TestSupport::TempDir dir;
  const std::wstring folder = dir.wpath();
  const std::wstring configured = folder + L"/lang/deutsch.xml";
  EXPECT_EQ(BrowserLangPack(folder, configured), configured) << "no browser pack yet";
  EXPECT_EQ(BrowserLangPack(folder, L"default.xml"), folder + L"/lang/default.xml");
  EXPECT_EQ(BrowserLangPack(folder, L""), folder + L"/lang/default.xml");

  std::filesystem::create_directories(dir.path() + "/lang");
  std::ofstream(dir.path() + "/lang/browser-deutsch.xml") << "<x/>";
  EXPECT_EQ(BrowserLangPack(folder, configured), folder + L"/lang/browser-deutsch.xml");
  // Only the file name of the configured pack counts in the search, so a pack from another folder
  // finds the same browser pack. The default pack has no browser pack here and keeps its own path.
  EXPECT_EQ(BrowserLangPack(folder, L"/elsewhere/deutsch.xml"), folder + L"/lang/browser-deutsch.xml");
  EXPECT_EQ(BrowserLangPack(folder, L"/elsewhere/default.xml"), L"/elsewhere/default.xml");
}

// Keys are unique only within one process: 10 and 11 both have a tab with key 1, so a lookup needs
// both numbers. Removing a tab twice gives null the second time, and removing process 10
// afterwards returns just the one tab it has left.
TEST(BrowserWindowManagerTest, FindsByProcessAndKey) {
  UiTest::EnsureApp();
  BrowserWindowManager manager;
  manager.Add(std::make_shared<TabbedBrowser>(10, 1, nullptr));
  manager.Add(std::make_shared<TabbedBrowser>(10, 2, nullptr));
  manager.Add(std::make_shared<TabbedBrowser>(11, 1, nullptr));
  EXPECT_EQ(manager.Find(11, 1)->GetProcessId(), 11);
  EXPECT_EQ(manager.Find(12, 1), nullptr);
  EXPECT_NE(manager.Remove(10, 2), nullptr);
  EXPECT_EQ(manager.Remove(10, 2), nullptr);
  EXPECT_EQ(manager.RemoveProcess(10).size(), 1u);
  EXPECT_EQ(manager.Count(), 1u);
}

// --- Handlers through the real transport ---

struct RecordingTabHost : IBrowserTabHost {
  // A refused tab is recorded as well, so a test can still reach it; -1 is the refusal, anything
  // else the tab's index.
  int AddBrowserTab(const TabbedBrowserPtr& b) override {
    added.push_back(b);
    return refuse ? -1 : static_cast<int>(added.size() - 1);
  }
  void RemoveBrowserTab(const TabbedBrowserPtr& b) override { removed.push_back(b); }
  void BrowserTabChanged(const TabbedBrowserPtr&) override { ++changes; }
  void SetBrowserStatus(const TabbedBrowserPtr&, const std::wstring& t) override { status = t; }
  void OpenInNewTab(const std::wstring& url, const std::wstring& post) override {
    opened.emplace_back(url, post);
  }
  bool BrowserKeyDown(uint32_t vk, uint32_t mods) override {
    keys.emplace_back(vk, mods);
    return true;
  }
  void BrowserCrashed(const TabbedBrowserPtr&) override { ++crashes; }

  bool refuse = false;
  std::vector<TabbedBrowserPtr> added, removed;
  int changes = 0, crashes = 0;
  std::wstring status;
  std::vector<std::pair<std::wstring, std::wstring>> opened;
  std::vector<std::pair<uint32_t, uint32_t>> keys;
};

using StandInHost = TestSupport::StandInBrowserHost;

class BrowserHostsTest : public LangTest {
 protected:
  void SetUp() override {
    LangTest::SetUp();
    UiTest::EnsureApp();
    ASSERT_TRUE(hosts_.Start());
  }
  // Sends and waits for the console's answer.
  template <typename Record>
  bool SendAndWait(StandInHost& host, const Record& record) {
    // Counted before sending: the answer may come so fast that a later count would already include
    // it, and the wait would then never end well.
    const size_t before = host.AnswerCount();
    host.Send(record);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return host.AnswerCount() > before; }));
    // False stands for a refused record. A missing answer is false too, but the check above has
    // then already failed the test, so a caller that expects false cannot pass on silence.
    return host.AnswerCount() > before && host.LastAnswer();
  }
  // A child process that stands for a host until it is ended.
  pid_t StartSleeper() {
    // A real process, because the monitor has to see a real one end. The thirty seconds bound its
    // life should nothing end it.
    auto pid = hosts_.Monitor().StartHost({L"/bin/sleep", L"30"}, std::nullopt);
    EXPECT_TRUE(pid);
    // Zero stands for a failed start. Callers must stop on it before they use the number as a
    // process id.
    return pid.value_or(0);
  }

  // Declared before the hosts, which refer to it, so it is also destroyed after them.
  RecordingTabHost tabs_;
  BrowserHosts hosts_{tabs_};
};

// Walks one tab through a page load in the order a host reports it. The animation follows the
// records: waiting after the load starts, loading once the address is known, and -1, for none,
// after the end.
TEST_F(BrowserHostsTest, EventsReachTheTabOfTheirHostAndKey) {
  // This process plays the host, so its own id goes into the connection and the records.
  const uint32_t pid = static_cast<uint32_t>(getpid());
  StandInHost host(hosts_.EndpointId(), pid);
  ASSERT_TRUE(host.Connected());
  ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(pid, 0, 77, 0, false)));
  ASSERT_EQ(tabs_.added.size(), 1u);
  auto tab = tabs_.added[0];
  EXPECT_EQ(tab->GetKey(), 77u);

  EXPECT_TRUE(SendAndWait(host, IPC::BrowserEvent(EventId::LoadStart, 77, pid, 77)));
  EXPECT_TRUE(tab->IsLoading());
  EXPECT_EQ(tab->GetAnimationList(), TabbedBrowser::kWaitingAnimation);
  EXPECT_EQ(tab->GetCaption(), L"Loading...");
  EXPECT_TRUE(SendAndWait(host, IPC::TitleEvent(pid, 77, std::wstring(40, L't'))));
  // The title of 40 characters is cut for the caption to 28 and three dots, while the tooltip
  // keeps it whole.
  EXPECT_EQ(tab->GetCaption(), std::wstring(28, L't') + L"...");
  EXPECT_EQ(tab->GetToolTip(), std::wstring(40, L't'));
  EXPECT_TRUE(SendAndWait(host, IPC::UrlEvent(EventId::AddressChange, L"http://h/x", 0, pid, 77)));
  EXPECT_EQ(tab->GetAddress(), L"http://h/x");
  EXPECT_EQ(tab->GetAnimationList(), TabbedBrowser::kLoadingAnimation);
  EXPECT_TRUE(SendAndWait(host, IPC::NavStateEvent(pid, 77, true, false)));
  EXPECT_TRUE(tab->CanGoBack());
  EXPECT_FALSE(tab->CanGoForward());
  EXPECT_TRUE(SendAndWait(host, IPC::BrowserEvent(EventId::LoadEnd, 77, pid, 77)));
  EXPECT_FALSE(tab->IsLoading());
  EXPECT_EQ(tab->GetAnimationList(), -1);
  EXPECT_TRUE(SendAndWait(host, IPC::StatusTextEvent(pid, 77, L"Done")));
  EXPECT_EQ(tabs_.status, L"Done");
  EXPECT_TRUE(SendAndWait(host, IPC::KeyEvent(pid, IPC::WM_KEYDOWN, 0x74, IPC::kKeyCtrl)));
  ASSERT_EQ(tabs_.keys.size(), 1u);
  EXPECT_EQ(tabs_.keys[0], std::make_pair(0x74u, IPC::kKeyCtrl));
  IPC::UrlPostEvent open(EventId::OpenInNewTab, L"http://h/new", L"a=1", 77, pid);
  // The tab's key is set apart from the constructor's arguments; the tab is found by process and
  // key.
  open.key = 77;
  EXPECT_TRUE(SendAndWait(host, open));
  EXPECT_TRUE(SendAndWait(host, IPC::BrowserEvent(EventId::BrowserCrashed, 77, pid, 77)));
  // Both wait until the host's send returned.
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return tabs_.crashes == 1 && !tabs_.opened.empty(); }));
  EXPECT_EQ(tabs_.opened[0], std::make_pair(std::wstring(L"http://h/new"), std::wstring(L"a=1")));

  // Another pid or key finds nothing.
  EXPECT_FALSE(SendAndWait(host, IPC::BrowserEvent(EventId::LoadStart, 77, pid + 1, 77)));
  EXPECT_FALSE(SendAndWait(host, IPC::BrowserEvent(EventId::LoadStart, 78, pid, 78)));
  // Commands go to the host by the tab's key.
  EXPECT_TRUE(tab->Reload());
  EXPECT_TRUE(tab->Navigate(L"http://h/y"));
  // Read without a wait: once the tab's call has returned true, the command must already have
  // reached the host.
  EXPECT_EQ(host.CommandCount(EventId::Reload), 1u);
  EXPECT_EQ(host.CommandCount(EventId::Navigate), 1u);
}

// Key 0 belongs to no tab, so this record is matched by its process alone. It is answered with yes
// only while that process has a tab, and the window hears of one crash although the host has two
// tabs.
TEST_F(BrowserHostsTest, TheHostsOwnCrashRecordNamesNoTabAndStillReachesTheWindow) {
  const uint32_t pid = static_cast<uint32_t>(getpid());
  StandInHost host(hosts_.EndpointId(), pid);
  ASSERT_TRUE(host.Connected());
  // A crash before the host has any tab is nothing the window shows.
  EXPECT_FALSE(SendAndWait(host, IPC::BrowserEvent(EventId::BrowserCrashed, 0, pid, 0)));
  ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(pid, 0, 41, 0, false)));
  ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(pid, 0, 42, 0, false)));
  // As the host's crash filter sends it: key 0, browser 0.
  EXPECT_TRUE(SendAndWait(host, IPC::BrowserEvent(EventId::BrowserCrashed, 0, pid, 0)));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return tabs_.crashes == 1; }));
  // Another process's record is not ours.
  EXPECT_FALSE(SendAndWait(host, IPC::BrowserEvent(EventId::BrowserCrashed, 0, pid + 1, 0)));
  EXPECT_EQ(tabs_.crashes, 1);
}

// The last argument of the created record marks a popup: it is answered with yes but gets no tab,
// so only key 5 is added.
TEST_F(BrowserHostsTest, ClosingATabSendsOneCloseAndTheAnswerRemovesNothing) {
  const uint32_t pid = static_cast<uint32_t>(getpid());
  StandInHost host(hosts_.EndpointId(), pid);
  ASSERT_TRUE(host.Connected());
  ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(pid, 0, 5, 0, false)));
  ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(pid, 0, 6, 0, true)));
  EXPECT_EQ(tabs_.added.size(), 1u) << "a popup gets no tab";
  auto tab = tabs_.added[0];
  tab->OnClose();
  // Closing again must do nothing, as the count of one close command below shows.
  tab->OnClose();
  EXPECT_FALSE(tab->Close());
  EXPECT_EQ(host.CommandCount(EventId::CloseBrowser), 1u);
  // The window is not told to remove a tab that was closed from its own side; that call is for
  // tabs whose host ended.
  EXPECT_TRUE(tabs_.removed.empty());
  EXPECT_EQ(hosts_.Windows().Count(), 0u);
  // A closed tab no longer reaches its host, so its commands report failure.
  EXPECT_FALSE(tab->Reload());
}

// The created record itself is answered with yes. It is the browser that has to go: the host gets
// a close command for it and the console keeps no entry, so no page is left running without a tab.
TEST_F(BrowserHostsTest, ARefusedTabClosesItsBrowser) {
  const uint32_t pid = static_cast<uint32_t>(getpid());
  tabs_.refuse = true;
  StandInHost host(hosts_.EndpointId(), pid);
  ASSERT_TRUE(host.Connected());
  ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(pid, 0, 9, 0, false)));
  EXPECT_EQ(host.CommandCount(EventId::CloseBrowser), 1u);
  EXPECT_EQ(hosts_.Windows().Count(), 0u);
}

// The host's records come from this test, but under the id of a real child, so that ending the
// child looks to the monitor like a host that died with three tabs open.
TEST_F(BrowserHostsTest, AHostThatEndsTakesAllItsTabs) {
  const pid_t child = StartSleeper();
  ASSERT_GT(child, 0);
  // At least one and not exactly one, since the count is shared by the whole process and not kept
  // by this fixture.
  EXPECT_GE(BrowserHostGroups::Count(), 1u);
  StandInHost host(hosts_.EndpointId(), static_cast<uint32_t>(child));
  ASSERT_TRUE(host.Connected());
  for (uint32_t key : {1u, 2u, 3u}) {
    ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(child, 0, key, 0, false)));
  }
  EXPECT_EQ(hosts_.Windows().CountOf(child), 3u);
  hosts_.Monitor().Kill(child);
  // Here the window is told of each tab, unlike after a close from its own side.
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return tabs_.removed.size() == 3u; }));
  EXPECT_EQ(hosts_.Windows().Count(), 0u);
  EXPECT_FALSE(hosts_.Monitor().IsRunning(child));
  for (const auto& tab : tabs_.removed) EXPECT_FALSE(tab->Reload());
}

// The sleeping child knows nothing of the close command and stays alive without a browser, as a
// hanging host would. Its end must therefore come from the idle limit, cut to 50 milliseconds to
// keep the test short.
TEST_F(BrowserHostsTest, AHostOutlivingItsLastBrowserIsEnded) {
  hosts_.SetIdleHostKillMs(50);
  const pid_t child = StartSleeper();
  ASSERT_GT(child, 0);
  StandInHost host(hosts_.EndpointId(), static_cast<uint32_t>(child));
  ASSERT_TRUE(host.Connected());
  ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(child, 0, 4, 0, false)));
  tabs_.added[0]->OnClose();
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return !hosts_.Monitor().IsRunning(child); }));
}

TEST_F(BrowserHostsTest, PostDataReachesTheHostsInputInItsFraming) {
  TestSupport::TempDir dir;
  const std::string out = dir.path() + "/post";
  // cat ends only at the end of its input, so the child's exit also proves that the console closed
  // the pipe after writing.
  auto pid = hosts_.Monitor().StartHost({L"/bin/sh", L"-c", Platform::Utf8ToWide("cat > " + out)},
                                        std::wstring(L"sid=ab&n=%2B44"));
  ASSERT_TRUE(pid);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !hosts_.Monitor().IsRunning(*pid); }));
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  // The text has 14 bytes with %2B counted as three: the escapes pass through as they are.
  EXPECT_EQ(text.str(), "14\nsid=ab&n=%2B44");
}

// The first tab visits two addresses of a site with an icon, the second a server without one,
// whose failed request has to end in the default icon and not in an empty one.
TEST_F(BrowserHostsTest, SiteIconsComeOncePerSiteAndFailuresGiveTheDefault) {
  // The queue is shared by the whole process and may already run from an earlier test.
  if (!GetWorkQueue().IsStarted()) ASSERT_TRUE(GetWorkQueue().Start(1));
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(QColor(220, 0, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(red.save(&buffer, "PNG"));
  TestSupport::TestHttpServer site, bare;
  site.server().Get("/favicon.ico", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(png.toStdString(), "image/x-icon");
  });
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(bare.Start());

  const uint32_t pid = static_cast<uint32_t>(getpid());
  StandInHost host(hosts_.EndpointId(), pid);
  ASSERT_TRUE(host.Connected());
  ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(pid, 0, 1, 0, false)));
  ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(pid, 0, 2, 0, false)));
  auto withIcon = tabs_.added[0];
  auto withoutIcon = tabs_.added[1];
  // Both addresses have the same site root, so the second must not lead to another request.
  for (const char* path : {"/a", "/b?x=1"}) {
    EXPECT_TRUE(SendAndWait(host, IPC::UrlEvent(EventId::AddressChange,
                                                Platform::Utf8ToWide(site.Url(path)), 0, pid, 1)));
  }
  EXPECT_TRUE(SendAndWait(host, IPC::UrlEvent(EventId::AddressChange,
                                              Platform::Utf8ToWide(bare.Url("/")), 0, pid, 2)));
  EXPECT_TRUE(TestSupport::WaitUntil([&] {
    return !withIcon->GetIcon().isNull() && !withoutIcon->GetIcon().isNull();
  }));
  EXPECT_EQ(withIcon->GetIcon().pixelColor(8, 8), QColor(220, 0, 0));
  // Images of different pixel formats never compare equal, so the tab's icon is converted before
  // the comparison.
  EXPECT_EQ(withoutIcon->GetIcon().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            BrowserHosts::DefaultSiteIcon());
  // Two addresses of one site asked once.
  size_t asked = 0;
  for (const auto& request : site.Requests()) asked += request.path == "/favicon.ico";
  EXPECT_EQ(asked, 1u);
}

// An icon whose answer comes after its tab moved to another site, or closed, is dropped.
TEST_F(BrowserHostsTest, ALateIconForAnOldSiteOrAClosedTabIsDropped) {
  // The tab with key 1 leaves the old site and the tab with key 2 closes, both while the old
  // site's answer is held back. Each icon must then be dropped on arrival, although its download
  // succeeded.
  if (!GetWorkQueue().IsStarted()) ASSERT_TRUE(GetWorkQueue().Start(1));
  // A site whose icon answer waits until the test lets it go.
  struct HeldSite {
    explicit HeldSite(QColor colour) {
      QImage image(16, 16, QImage::Format_ARGB32);
      image.fill(colour);
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      server.server().Get("/favicon.ico", [this](const httplib::Request&, httplib::Response& r) {
        // Counted before the wait, so the test can tell that the request has arrived while its
        // answer is still held.
        ++asked;
        released.wait();
        r.set_content(png.toStdString(), "image/x-icon");
      });
    }
    // A test that stops early must still let the handler go, or the server could not finish its
    // request and shut down.
    ~HeldSite() { Release(); }
    void Release() {
      // The exchange lets only the first call through; setting a promise twice throws.
      if (!isReleased.exchange(true)) gate.set_value();
    }
    QByteArray png;
    std::promise<void> gate;
    // Shared, because more than one request may wait on the same gate. It is made from the gate
    // and so must be declared after it.
    std::shared_future<void> released = gate.get_future().share();
    std::atomic<bool> isReleased{false};
    std::atomic<int> asked{0};
    // Declared last and so destroyed first, while the members its handler uses still exist.
    TestSupport::TestHttpServer server;
  };
  HeldSite oldSite(QColor(220, 0, 0)), newSite(QColor(0, 160, 0));
  ASSERT_TRUE(oldSite.server.Start());
  ASSERT_TRUE(newSite.server.Start());

  const uint32_t pid = static_cast<uint32_t>(getpid());
  StandInHost host(hosts_.EndpointId(), pid);
  ASSERT_TRUE(host.Connected());
  for (uint32_t key : {1u, 2u})
    ASSERT_TRUE(SendAndWait(host, IPC::BrowserCreatedEvent(pid, 0, key, 0, false)));
  auto moved = tabs_.added[0];
  auto closed = tabs_.added[1];
  const auto go = [&](uint32_t key, HeldSite& site, const char* path) {
    return SendAndWait(host, IPC::UrlEvent(EventId::AddressChange,
                                           Platform::Utf8ToWide(site.server.Url(path)), 0, pid,
                                           key));
  };
  // One worker: the held answer keeps it busy and the later jobs queue behind it in order.
  EXPECT_TRUE(go(1, oldSite, "/a"));
  // The worker is now held inside the first request, so everything sent from here on has to queue
  // behind it.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return oldSite.asked == 1; }));
  EXPECT_TRUE(go(2, oldSite, "/b"));
  EXPECT_TRUE(go(1, newSite, "/"));
  // Closed before the release, so the icon for this tab cannot arrive while it is still open.
  closed->OnClose();
  oldSite.Release();

  // Both old-site results were posted before the new site's job began.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return newSite.asked == 1; }));
  // Delivers the results already posted to this thread. Without it the icons could be empty just
  // because nothing had arrived yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(moved->GetIcon().isNull()) << "the old site's icon came after the tab left it";
  EXPECT_TRUE(closed->GetIcon().isNull());

  newSite.Release();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !moved->GetIcon().isNull(); }));
  // Green is the new site's colour: dropping the late icon did not stop the tab from taking the
  // right one.
  EXPECT_EQ(moved->GetIcon().pixelColor(8, 8), QColor(0, 160, 0));
}

}  // namespace
}  // namespace QN

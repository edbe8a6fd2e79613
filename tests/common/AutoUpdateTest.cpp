/*
 * Exercises the update check in two stages: parsing an answer, building the request address and
 * opening an offer's address are called directly, while whole checks run against a local HTTP
 * server. In a whole check the result is posted to a fake UI thread, and the app's call-backs run
 * only when the test calls RunPending. Tests therefore start a check, wait for it to end, run the
 * pending work and then read what the fake app recorded. The fixture holds the UI, server and app
 * that these steps share.
 */
#include "common/AutoUpdate.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "common/AppSettings.h"
#include "common/HttpRequest.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Text.h"
#include "tests/support/FakeUi.h"
#include "tests/support/http/ChildProcess.h"
#include "tests/support/http/HttpTestSuite.h"
#include "tests/support/http/TestHttpServer.h"

namespace {

using AutoUpdate::UpdateAnswer;
using TestSupport::Gate;
using TestSupport::TestHttpServer;

// Severity and build type are read as numbers from fixed words, compared with case: "critical"
// gives 4 but "Critical" gives 0, and the product still counts as an offer. A change log entry
// without a type gets 0 and keeps its place in the list.
TEST(ReadUpdateAnswer, ReadsTheOfferWordForWord) {
  struct AnswerCase {
    const char* body;
    UpdateAnswer kind;
    int32_t severity, buildType;
    std::vector<AutoUpdateChange> changes;
    const char* why;
  };
  const AnswerCase cases[] = {
      {"<telvarupdater/>", UpdateAnswer::ProgramCurrent, 0, 0, {}, "no product: current"},
      {"<telvarupdater><product severity=\"critical\" buildtype=\"stable\"><changelog>"
       "<entry type=\"bugfix\" description=\"one\"/><entry type=\"feature\" description=\"two\"/>"
       "<entry description=\"three\"/></changelog></product></telvarupdater>",
       UpdateAnswer::UpdateAvailable, 4, 4,
       {{1, L"one"}, {2, L"two"}, {0, L"three"}}, "a change log in answer order"},
      {"<telvarupdater><product severity=\"Critical\" buildtype=\"Beta\"/></telvarupdater>",
       UpdateAnswer::UpdateAvailable, 0, 0, {}, "words compare with case"},
      {"<telvarupdater><product severity=\"low\" buildtype=\"alpha\"/></telvarupdater>",
       UpdateAnswer::UpdateAvailable, 1, 1, {}, "no change log: an empty list"},
      {"<telvarupdater><product severity=\"elevated\" buildtype=\"unstable\">"
       "<changelog></changelog></product></telvarupdater>",
       UpdateAnswer::UpdateAvailable, 3, 3, {}, "an empty change log"},
      {"<otherroot><product/></otherroot>", UpdateAnswer::Invalid, 0, 0, {}, "another root"},
      {"<telvarupdater><product></telvarupdater", UpdateAnswer::Invalid, 0, 0, {},
       "malformed XML"},
      {"", UpdateAnswer::Invalid, 0, 0, {}, "an empty body"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.why);
    // A new object for each case, so that numbers left by an earlier answer cannot satisfy a later
    // row. The invalid answers are expected to leave these zeros and the empty list.
    AutoUpdateInfo info;
    EXPECT_EQ(AutoUpdate::ReadUpdateAnswer(c.body, info), c.kind);
    EXPECT_EQ(info.severity, c.severity);
    EXPECT_EQ(info.buildType, c.buildType);
    EXPECT_EQ(info.changeLog, c.changes);
  }
}

TEST(ReadUpdateAnswer, TakesTheAttributesAsSent) {
  AutoUpdateInfo info;
  ASSERT_EQ(AutoUpdate::ReadUpdateAnswer(
                "<telvarupdater><product description=\"Fixes &amp; more ✓\" version=\"4.1.0\" "
                "url=\"https://example.invalid/td.tar\" md5=\"ABC\"/></telvarupdater>",
                info),
            UpdateAnswer::UpdateAvailable);
  // Covers two conversions at once: the entity is decoded and the UTF-8 check mark becomes a wide
  // character.
  EXPECT_EQ(info.description, L"Fixes & more ✓");
  EXPECT_EQ(info.version, L"4.1.0");
  EXPECT_EQ(info.url, L"https://example.invalid/td.tar");
  // Three letters are no real MD5 value; the parser hands the attribute on without judging its
  // form.
  EXPECT_EQ(info.md5, L"ABC");
}

// A base address gets the page name appended, with a slash added only where it is missing, and an
// address that already ends in the page stays as it is.
TEST(UpdateRequestUrl, PointsAtTheServicePage) {
  EXPECT_EQ(AutoUpdate::UpdateRequestUrl(L"https://updates.example.com"),
            L"https://updates.example.com/getupdates.php");
  EXPECT_EQ(AutoUpdate::UpdateRequestUrl(L"https://updates.example.com/td/"),
            L"https://updates.example.com/td/getupdates.php");
  EXPECT_EQ(AutoUpdate::UpdateRequestUrl(L"http://h/x/getupdates.php"), L"http://h/x/getupdates.php");
  // The right page name is not enough: a scheme other than HTTP or HTTPS gives an empty address,
  // as does text that is no address.
  EXPECT_EQ(AutoUpdate::UpdateRequestUrl(L"file:///tmp/getupdates.php"), L"");
  EXPECT_EQ(AutoUpdate::UpdateRequestUrl(L"not a url"), L"");
}

// Records the call-backs and the thread each one ran on. The fields have no lock because the
// call-backs are expected on the test's own thread, which the stored ids let a test confirm.
class FakeApp : public AutoUpdate::IAutoUpdateApp {
 public:
  void GetProxySettings(ProxySettings& proxy) override { proxy = ProxySettings(); }
  void OnUpdateAvailable(const AutoUpdateInfo& info) override {
    offers.push_back(info);
    threads.push_back(std::this_thread::get_id());
  }
  void OnProgramCurrent() override {
    ++current;
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<AutoUpdateInfo> offers;
  int current = 0;
  std::vector<std::thread::id> threads;
};

class AutoUpdateTest : public TestSupport::HttpTestSuite {
 protected:
  void SetUp() override {
    const std::string offer =
        "<telvarupdater><product version=\"9.0\" severity=\"moderate\" "
        "url=\"https://example.invalid/get\"/></telvarupdater>";
    // The handler runs after this lambda has returned, so it holds its own copies of status and
    // body; a captured reference to the body would dangle.
    auto serve = [this](const std::string& path, int status, const std::string& body) {
      server.PostForm(path, [status, body](const auto&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "text/xml");
      });
    };
    serve("/current/getupdates.php", 200, "<telvarupdater/>");
    serve("/offer/getupdates.php", 200, offer);
    // Sends the same valid offer as the route above, so only the status 500 can be the reason that
    // it is not reported.
    serve("/error/getupdates.php", 500, offer);
    serve("/malformed/getupdates.php", 200, "<telvarupdater><product");
    serve("/other/getupdates.php", 200, "<html><product/></html>");
    ASSERT_TRUE(server.Start());
  }
  // The address is written under the settings category's lock, which is held until the function
  // returns.
  static void SetServiceUrl(const std::wstring& url) {
    QN::SettingsMisc& misc = *QN::GetAppSettings().misc;
    Telvar::SettingsCategoryLock lock(misc);
    misc.UPDATESERVICEURL = url;
  }
  // Runs a check to its end and delivers what it posted to the UI thread.
  void Check(const std::string& url, bool notify) {
    SetServiceUrl(Platform::Utf8ToWide(url));
    ASSERT_TRUE(AutoUpdate::CheckForUpdates(AutoUpdate::kProductCode, L"4.0.1", &app, notify));
    // Waiting comes before RunPending, since a result posted later would stay in the queue. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(AutoUpdate::WaitForChecks(10000));
    ui.uiThread.RunPending();
  }

  TestSupport::FakeUi ui;
  TestHttpServer server;
  FakeApp app;
};

TEST_F(AutoUpdateTest, AnswersReachTheAppOnTheUiThread) {
  struct CheckCase {
    const char* service;
    bool notify;
    int current;
    size_t offers;
    const char* why;
  };
  const CheckCase cases[] = {
      {"/current/", true, 1, 0, "current, and the app asked to hear it"},
      {"/current/", false, 0, 0, "current, and the app did not ask"},
      {"/offer/", false, 0, 1, "an offer"},
      {"/error/", true, 0, 0, "HTTP 500: no call-back at all"},
      {"/malformed/", true, 0, 0, "malformed XML: no call-back"},
      {"/other/", true, 0, 0, "another root: no call-back"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.why);
    FakeApp fresh;
    // Swaps the contents, not the object: the checks are given &app, and that address stays the
    // same while the counts start again from zero.
    std::swap(app, fresh);
    Check(server.Url(c.service), c.notify);
    EXPECT_EQ(app.current, c.current);
    // Must be fatal, because offers[0] is read next.
    ASSERT_EQ(app.offers.size(), c.offers);
    if (c.offers) {
      EXPECT_EQ(app.offers[0].version, L"9.0");
      EXPECT_EQ(app.offers[0].severity, 2);
    }
    // The test thread is the one that calls RunPending, so a call-back made directly from a
    // checking thread would show a different id here.
    for (const auto& id : app.threads) EXPECT_EQ(id, std::this_thread::get_id());
  }
  // The server's list spans all the cases, so its first entry belongs to the first row. Product
  // comes before version in the form, and kProductCode is sent as "td".
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  ASSERT_EQ(requests[0].fields.size(), 2u);
  EXPECT_EQ(requests[0].fields[0], std::make_pair(std::string("product"), std::string("td")));
  EXPECT_EQ(requests[0].fields[1], std::make_pair(std::string("version"), std::string("4.0.1")));
  EXPECT_EQ(requests[0].path, "/current/getupdates.php");
}

// Nothing is expected to listen on the chosen port. The check must still start and come to an end,
// and the failure reaches the app only as silence.
TEST_F(AutoUpdateTest, UnreachableServiceGivesNoCallBack) {
  Check("http://127.0.0.1:" + std::to_string(TestSupport::FreeLoopbackPort()), true);
  EXPECT_EQ(app.current, 0);
  EXPECT_TRUE(app.offers.empty());
}

TEST_F(AutoUpdateTest, NoServiceAddressMeansNoCheck) {
  std::vector<std::wstring> lines;
  std::mutex mutex;
  // The sink refers to local variables, so it has to be removed before they go out of scope. The
  // mutex covers lines logged from other threads.
  Platform::SetLogSink([&](int, const std::wstring& text) {
    std::lock_guard lock(mutex);
    lines.push_back(text);
  });
  SetServiceUrl(L"");
  EXPECT_FALSE(AutoUpdate::CheckForUpdates(AutoUpdate::kProductCode, L"4.0", &app, true));
  // This overload takes the service address as an argument instead of from the settings; an FTP
  // address is refused just like the empty one.
  EXPECT_FALSE(
      AutoUpdate::CheckForUpdates(L"ftp://127.0.0.1/", AutoUpdate::kProductCode, L"4.0", &app, true));
  Platform::SetLogSink(nullptr);
  EXPECT_EQ(lines.size(), 2u) << "a skipped check leaves a log line";
  EXPECT_EQ(ui.uiThread.PendingCount(), 0u);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(AutoUpdateTest, StoppingTheChecksEndsThemWithoutCallBacks) {
  // Two gates fix the order: "entered" proves that the request has reached the handler, and
  // "release" keeps the answer back until the test has stopped the check.
  Gate& entered = server.NewGate();
  Gate& release = server.NewGate();
  server.PostForm("/slow/getupdates.php", [&](const auto&, httplib::Response& res) {
    entered.Open();
    release.Wait();
    res.set_content("<telvarupdater/>", "text/xml");
  });
  ASSERT_TRUE(AutoUpdate::CheckForUpdates(Platform::Utf8ToWide(server.Url("/slow/")),
                                          AutoUpdate::kProductCode, L"4.0", &app, true));
  ASSERT_TRUE(entered.Wait());
  AutoUpdate::StopChecks(&app);  // must return with the transfer still held by the server
  release.Open();
  // A wait of 0 leaves no time to finish, so the check must already have ended when StopChecks
  // returned.
  EXPECT_TRUE(AutoUpdate::WaitForChecks(0)) << "no check may be left running";
  ui.uiThread.RunPending();
  EXPECT_EQ(app.current, 0);

  // A result already posted to the UI thread is dropped once the app stopped its checks.
  Check(server.Url("/current/"), true);
  // Reaching 1 also shows that an app can start new checks after stopping its earlier ones.
  ASSERT_EQ(app.current, 1);
  ASSERT_TRUE(AutoUpdate::CheckForUpdates(Platform::Utf8ToWide(server.Url("/current/")),
                                          AutoUpdate::kProductCode, L"4.0", &app, true));
  ASSERT_TRUE(AutoUpdate::WaitForChecks(10000));
  // The check has ended but RunPending has not been called, so its result is still queued. After
  // StopChecks the count has to stay at 1; a delivered result would make it 2.
  ASSERT_EQ(ui.uiThread.PendingCount(), 1u);
  AutoUpdate::StopChecks(&app);
  ui.uiThread.RunPending();
  EXPECT_EQ(app.current, 1);
}

// Only HTTP and HTTPS addresses reach the shell opener, with the scheme compared without regard to
// case.
TEST(OpenUpdateUrl, OpensOnlyWebAddresses) {
  TestSupport::FakeUi ui;
  struct OpenCase {
    const wchar_t* url;
    bool opened;
  };
  const OpenCase cases[] = {
      {L"https://example.invalid/td.tar", true},
      {L"HTTP://example.invalid/td.tar", true},
      {L"file:///etc/passwd", false},
      {L"javascript:alert(1)", false},
      {L"ftp://example.invalid/td.tar", false},
      {L"smb://host/share", false},
      {L"", false},
  };
  for (const OpenCase& c : cases) {
    // Cleared for each case so that the size below counts this call alone. Checking it beside the
    // return value catches an address that is reported as refused but opened anyway.
    ui.shellOpener.opened.clear();
    EXPECT_EQ(AutoUpdate::OpenUpdateUrl(c.url), c.opened) << c.url;
    EXPECT_EQ(ui.shellOpener.opened.size(), c.opened ? 1u : 0u) << c.url;
  }
}

}  // namespace

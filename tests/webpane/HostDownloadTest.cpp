// Downloads in the real browser host on an X server (run under xvfb-run), against a stand-in
// console and pages served on 127.0.0.1. The host's question is answered through its test
// hook; the desktop's opener is a stand-in on PATH that records what it was asked to open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <fstream>
#include <optional>

#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/webpane/StandInConsole.h"

using IPC::EventId;

namespace {

// The host's test hook that answers its download question.
constexpr char kAnswer[] = "TELVAR_WEBPANE_DOWNLOAD_ANSWER";
// 1 << 20 is 1048576 bytes, which the handler below sends as sixteen parts of 65536.
constexpr size_t kSlowSize = 1 << 20;
constexpr char kReport[] = "id;name\n1;Ann\n";

// Serves an ordinary page, a finished attachment and one that a gate can hold half sent. Members
// go in reverse order, so console_ ends a host still running before the server stops and the
// temporary folders are removed.
class HostDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.server();
    // The new window gets nothing but an attachment, so it never has a document to show.
    s.Get("/opener", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html><body><script>window.open('/slow')</script></body></html>",
                    "text/html");
    });
    s.Get("/page", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html><head><title>Page</title></head><body>page</body></html>", "text/html");
    });
    s.Get("/report", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Disposition", "attachment; filename=\"report.csv\"");
      r.set_content(kReport, "application/octet-stream");
    });
    gate_ = &server_.NewGate();
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Disposition", "attachment; filename=\"big.dat\"");
      r.set_content_provider(kSlowSize, "application/octet-stream",
                             [this](size_t offset, size_t, httplib::DataSink& sink) {
                               // The part at offset 0 goes out at once. The call for offset 65536
                               // shows that it was sent, sets the flag and waits, so a test can
                               // act while the download is certainly unfinished.
                               if (offset > 0) {
                                 firstPartSent_ = true;
                                 // If the gate stays shut for 20 seconds, false breaks off the
                                 // response instead of blocking the server's thread for good.
                                 if (!gate_->Wait(20000)) return false;
                               }
                               const std::string part(64 * 1024, 'z');
                               sink.write(part.data(), std::min(part.size(), kSlowSize - offset));
                               return true;
                             });
    });
    s.set_keep_alive_max_count(1);
    ASSERT_TRUE(server_.Start());

    // The desktop's opener: a stand-in that notes its argument.
    opened_ = stubs_.path() + "/opened";
    const std::string opener = stubs_.path() + "/xdg-open";
    // The script appends, so a second opening would add a second line and the exact comparison in
    // the test would fail.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_ << "'\n";
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    path_.emplace("PATH", stubs_.path() + ":" + std::getenv("PATH"));
  }

  // A test that stops early on a failed ASSERT leaves the gate shut; opening it here frees the
  // waiting handler before the server is destroyed.
  void TearDown() override { gate_->Open(); }

  uint32_t StartOn(const std::string& path) {
    // ASSERT cannot be used in a function that returns a value, so failures are noted with EXPECT
    // and the caller gets 0, which it must check.
    EXPECT_TRUE(console_.StartHost(
        {L"-lang", WebpaneTest::LangPackPath(), L"-url", Platform::Utf8ToWide(server_.Url(path))}));
    EXPECT_TRUE(console_.WaitConnected());
    auto created = console_.WaitFor(EventId::BrowserCreated);
    EXPECT_TRUE(created);
    return created ? reinterpret_cast<const IPC::BrowserCreatedEvent*>(created->Record())->browser
                   : 0;
  }

  TestSupport::IsolatedUser user_;
  TestSupport::TempDir stubs_;
  TestSupport::TempDir saves_;
  std::string opened_;
  std::optional<TestSupport::ScopedEnv> path_;
  std::optional<TestSupport::ScopedEnv> answer_;
  TestSupport::TestHttpServer server_;
  TestSupport::Gate* gate_ = nullptr;
  // Atomic because the server's handler sets it on another thread while the test polls it.
  std::atomic<bool> firstPartSent_{false};
  WebpaneTest::StandInConsole console_;
};

TEST_F(HostDownloadTest, OpenFromAWindowOnlyForTheDownloadHoldsTheHostUntilTheDialogGoes) {
  // The hook's answer must be in the environment before StartOn starts the host.
  answer_.emplace(kAnswer, "open");
  const uint32_t opener = StartOn("/opener");
  ASSERT_NE(opener, 0u);
  // The key is not known yet, so the pop-up is found as the second creation with any key.
  auto second = console_.WaitFor(EventId::BrowserCreated, 0, 2);
  ASSERT_TRUE(second);
  const uint32_t window = reinterpret_cast<const IPC::BrowserCreatedEvent*>(second->Record())->browser;
  ASSERT_TRUE(console_.WaitFor(EventId::BrowserClosed, window));
  const auto ids = console_.IdsFor(window);
  const auto at = [&](EventId id) {
    // Gives the position of the first such event, or ids.size() when there is none. BrowserClosed
    // has arrived by now, so a missing LoadCancelled would sort after it and fail the check.
    return std::find(ids.begin(), ids.end(), static_cast<uint32_t>(id)) - ids.begin();
  };
  EXPECT_LT(at(EventId::LoadCancelled), at(EventId::BrowserClosed))
      << "event 11 first, then the window without a document closes";

  // The opener's tab closes too; the download's dialog holds the host open.
  ASSERT_TRUE(console_.ServeUntil([&] { return firstPartSent_.load(); }));
  ASSERT_EQ(console_.Send(IPC::BrowserEvent(EventId::CloseBrowser, opener)), true);
  ASSERT_TRUE(console_.WaitFor(EventId::BrowserClosed, opener));
  EXPECT_FALSE(console_.WaitHostExit(0)) << "the host ended while its download ran";

  gate_->Open();
  EXPECT_EQ(console_.WaitHostExit(), 0) << "the dialog closed itself once the file opened";
  const std::string expected =
      user_.root().path() + "/data/Telvar/Telvar Desktop/Downloads/big.dat";
  // The opener gets a file URL, so the blank in the folder's name arrives as %20, and printf adds
  // the line end. Reading waits until the host has ended.
  EXPECT_EQ(Platform::ReadWholeFile(Platform::Utf8ToWide(opened_)).value_or(""),
            "file://" + user_.root().path() + "/data/Telvar/Telvar%20Desktop/Downloads/big.dat\n")
      << "the file at its exact path went to the desktop's opener";
  EXPECT_EQ(Platform::FileSize(Platform::Utf8ToWide(expected)).value_or(0), kSlowSize);
}

TEST_F(HostDownloadTest, SaveWritesTheChosenFileAndOpensNothing) {
  // The blank in the name checks that the path after "save:" is taken whole.
  const std::string target = saves_.path() + "/saved report.csv";
  answer_.emplace(kAnswer, "save:" + target);
  const uint32_t browser = StartOn("/page");
  ASSERT_NE(browser, 0u);
  ASSERT_TRUE(console_.WaitFor(EventId::LoadEnd, browser));
  ASSERT_EQ(console_.Send(IPC::UrlEvent(EventId::Navigate,
                                        Platform::Utf8ToWide(server_.Url("/report")), browser)),
            true);
  ASSERT_TRUE(console_.WaitFor(EventId::LoadCancelled, browser));
  // The content is compared, not just the file's existence, since the file may be there before it
  // is fully written.
  EXPECT_TRUE(console_.ServeUntil([&] {
    return Platform::ReadWholeFile(Platform::Utf8ToWide(target)).value_or("") == kReport;
  }));
  EXPECT_EQ(console_.Count(EventId::BrowserClosed), 0u) << "a page with a document stays";
  console_.Disconnect();
  EXPECT_EQ(console_.WaitHostExit(), 0);
  EXPECT_FALSE(Platform::FileExists(Platform::Utf8ToWide(opened_)));
}

}  // namespace

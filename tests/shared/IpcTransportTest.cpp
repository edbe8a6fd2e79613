// The transport between two real processes: the test is the console, a forked child stands in
// for a browser host.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/core/FileLock.h"
#include "platform/core/Files.h"
#include "platform/core/IpcListener.h"
#include "shared/IpcTransport.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace IPC;

constexpr int kWaitMs = 10000;

// Runs `host` in a forked child connected to the listener; the child's exit code is what
// `host` returns (anything thrown or failed to connect gives 99).
pid_t StartStandInHost(uint32_t endpointId, std::function<int(Platform::IpcChannel&)> host) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  ClearHandlers();
  auto channel = Platform::IpcChannel::Connect(endpointId, kWaitMs);
  int code = channel ? host(*channel) : 99;
  _exit(code);
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Serves until `done` holds or the bounded wait runs out.
bool ServeUntil(Platform::IpcChannel& channel, const std::function<bool()>& done) {
  TestSupport::WaitUntil([&] { return done() || !channel.Serve(100); },
                         std::chrono::milliseconds(kWaitMs));
  return done();
}

class IpcTransport : public ::testing::Test {
 protected:
  void SetUp() override { ClearHandlers(); }
  void TearDown() override { ClearHandlers(); }
  TestSupport::IsolatedUser user_;
};

TEST_F(IpcTransport, SendReturnsAfterTheHostsHandlerRanAndServesItsCallsMeanwhile) {
  auto listener = Platform::IpcListener::Create();
  ASSERT_TRUE(listener);
  std::wstring marker = user_.root().File(L"navigated");

  pid_t host = StartStandInHost(listener->EndpointId(), [&](Platform::IpcChannel& channel) {
    bool closed = false;
    RegisterHandler(EventId::Navigate, [&](const EventBase* e) {
      // Tell the console the title while its send is still waiting for us.
      TitleEvent title(getpid(), 0x77, L"Loaded " + UrlEvent::GetText(e));
      if (!SendEvent(&title, &channel)) return false;
      return Platform::WriteFileAtomically(marker, "done");
    });
    RegisterHandler(EventId::CloseBrowser, [&](const EventBase*) { return closed = true; });
    ServeEvents(channel);
    return ServeUntil(channel, [&] { return closed; }) ? 0 : 1;
  });

  auto channel = listener->Accept(kWaitMs);
  ASSERT_TRUE(channel);
  std::wstring title;
  uint32_t titleKey = 0;
  RegisterHandler(EventId::TitleChange, [&](const EventBase* e) {
    title = UrlEvent::GetText(e);
    titleKey = e->GetKey();
    return true;
  });
  ServeEvents(*channel);

  UrlEvent navigate(EventId::Navigate, L"https://a.example/", 0x77);
  EXPECT_TRUE(SendEvent(&navigate, channel.get()));
  EXPECT_TRUE(Platform::FileExists(marker)) << "send returned before the host's handler ran";
  EXPECT_EQ(title, L"Loaded https://a.example/") << "the host's call during our send was lost";
  EXPECT_EQ(titleKey, 0x77u);

  BrowserEvent unknown(EventId::GoBack, 0x77);
  EXPECT_FALSE(SendEvent(&unknown, channel.get())) << "the host has no handler for GoBack";

  BrowserEvent close(EventId::CloseBrowser, 0x77);
  EXPECT_TRUE(SendEvent(&close, channel.get()));
  EXPECT_EQ(ExitCodeOf(host), 0);
  EXPECT_FALSE(SendEvent(&close, channel.get())) << "a send to a host that ended has no effect";
}

TEST_F(IpcTransport, SimultaneousSendsInBothDirectionsAllArrive) {
  constexpr int kCount = 300;
  auto listener = Platform::IpcListener::Create();
  ASSERT_TRUE(listener);

  // Each side sends kCount records while the other does the same, then serves until it has
  // received all of the other's.
  auto exchange = [](Platform::IpcChannel& channel, EventId outgoing, EventId incoming) {
    int received = 0;
    RegisterHandler(incoming, [&](const EventBase*) { return ++received, true; });
    ServeEvents(channel);
    int answered = 0;
    for (int i = 0; i < kCount; ++i) {
      BrowserEvent event(outgoing, static_cast<uint32_t>(i));
      answered += SendEvent(&event, &channel) ? 1 : 0;
    }
    bool all = ServeUntil(channel, [&] { return received == kCount; });
    // Stay until the peer had its answers too: it closes first or says so.
    return std::make_pair(answered, all ? received : -received);
  };

  pid_t host = StartStandInHost(listener->EndpointId(), [&](Platform::IpcChannel& channel) {
    auto [answered, received] = exchange(channel, EventId::LoadEnd, EventId::Reload);
    ServeUntil(channel, [] { return false; });  // until the console closes
    return answered == kCount && received == kCount ? 0 : 1;
  });

  auto channel = listener->Accept(kWaitMs);
  ASSERT_TRUE(channel);
  auto [answered, received] = exchange(*channel, EventId::Reload, EventId::LoadEnd);
  EXPECT_EQ(answered, kCount);
  EXPECT_EQ(received, kCount);
  channel->Close();
  EXPECT_EQ(ExitCodeOf(host), 0);
}

TEST_F(IpcTransport, BrowserCreationsWaitForTheCreationLock) {
  auto listener = Platform::IpcListener::Create();
  ASSERT_TRUE(listener);
  auto host = Platform::IpcChannel::Connect(listener->EndpointId(), kWaitMs);
  auto console = listener->Accept(kWaitMs);
  ASSERT_TRUE(host && console);
  int created = 0;
  RegisterHandler(EventId::BrowserCreated, [&](const EventBase*) { return ++created, true; });
  ServeEvents(*console);
  std::thread serving([&] { ServeUntil(*console, [&] { return created == 1; }); });

  BrowserCreatedEvent event(getpid(), 0x10, 0x20, 0, false);
  {
    auto other = Platform::FileLock::Acquire(kCreationLockName, 1000);  // another host creating
    ASSERT_TRUE(other);
    EXPECT_FALSE(SendBrowserCreated(event, host.get(), 100)) << "sent without the lock";
  }
  EXPECT_TRUE(SendBrowserCreated(event, host.get(), 1000));
  serving.join();
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(Platform::FileLock::Acquire(kCreationLockName, 100)) << "freed after the send";
}

}  // namespace

/*
 * Exercises a two-way record channel over Unix stream sockets, and the listener that hands such
 * channels out. The channel tests join both ends inside one process, usually with a request
 * handler on an end and a second thread that serves it. Send yields the peer handler's answer, or
 * nullopt when no answer came; IsOpen and Serve then tell a mere timeout from a connection that is
 * over. The frame tests write raw bytes to one end instead, to reach the receiver with headers a
 * proper Send would refuse to produce.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/IpcChannel.h"
#include "platform/core/IpcListener.h"
#include "tests/support/TestEnv.h"

namespace {

using Platform::IpcChannel;

struct Pair {
  std::unique_ptr<IpcChannel> a, b;
  Pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    a = std::make_unique<IpcChannel>(fds[0]);
    b = std::make_unique<IpcChannel>(fds[1]);
  }
};

// Serves in short turns so that `done` is looked at again between them. A false from Serve means
// the connection is over and also stops the loop, which is how callers whose `done` stays false
// get out. The final call of `done` tells a met condition from a closed channel.
bool ServeUntil(IpcChannel& channel, const std::function<bool()>& done) {
  TestSupport::WaitUntil([&] { return done() || !channel.Serve(50); });
  return done();
}

TEST(IpcChannel, CrossingSendsFromTwoThreadsBothComplete) {
  constexpr int kCount = 500;
  Pair pair;
  std::atomic<int> atA{0}, atB{0};
  pair.a->SetRequestHandler([&](const void*, size_t size) { return ++atA, size == 8; });
  pair.b->SetRequestHandler([&](const void*, size_t size) { return ++atB, size == 8; });

  // After its own sends each side goes on serving until it has received all 500 records; otherwise
  // the slower side's last sends would find nobody to answer them.
  auto run = [](IpcChannel& channel, std::atomic<int>& received, int& answered) {
    const char record[8] = "record";
    // A missing answer adds 0, so the total reaches 500 only if each send was answered with true.
    for (int i = 0; i < kCount; ++i) answered += channel.Send(record, sizeof record).value_or(false);
    ServeUntil(channel, [&] { return received.load() == kCount; });
  };
  int answeredByB = 0, answeredByA = 0;
  std::thread other([&] { run(*pair.b, atB, answeredByA); });
  run(*pair.a, atA, answeredByB);
  other.join();
  EXPECT_EQ(answeredByB, kCount);
  EXPECT_EQ(answeredByA, kCount);
  EXPECT_EQ(atA.load(), kCount);
  EXPECT_EQ(atB.load(), kCount);
}

TEST(IpcChannel, AHandlerMaySendBackWhileThePeerWaits) {
  Pair pair;
  std::string order;
  pair.a->SetRequestHandler([&](const void* data, size_t size) {
    order += std::string(static_cast<const char*>(data), size);
    return true;
  });
  // Here b sends from inside its handler while a is still waiting for the answer to "outer". That
  // works only if a runs its own handler during that wait; the inner answer then becomes the outer
  // one.
  pair.b->SetRequestHandler([&](const void*, size_t) {
    return pair.b->Send("inner", 5).value_or(false);
  });
  std::thread peer([&] { ServeUntil(*pair.b, [] { return false; }); });
  EXPECT_EQ(pair.a->Send("outer", 5), std::optional<bool>(true));
  EXPECT_EQ(order, "inner");
  // The peer's loop has no condition of its own to end it, so the channel must be closed before
  // the join.
  pair.a->Close();
  peer.join();
}

TEST(IpcChannel, EveryWaitIsBoundedAndAGonePeerIsSeen) {
  Pair pair;  // b never serves
  auto started = std::chrono::steady_clock::now();
  // A timeout alone leaves the channel open, unlike the closed peer below.
  EXPECT_EQ(pair.a->Send("x", 1, 100), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(pair.a->IsOpen());

  pair.b->Close();
  EXPECT_EQ(pair.a->Send("x", 1, 5000), std::nullopt);
  EXPECT_FALSE(pair.a->IsOpen());
  EXPECT_FALSE(pair.a->Serve(0));
}

TEST(IpcChannel, RefusesEmptyOrOversizedRecordsAndDropsAPeerThatSendsThem) {
  Pair pair;
  std::string big(Platform::kIpcMaxRecord + 1, 'x');
  EXPECT_EQ(pair.a->Send(big.data(), big.size(), 100), std::nullopt);
  EXPECT_EQ(pair.a->Send("", 0, 100), std::nullopt);

  // A raw frame announcing a 1 MiB record: the receiver ends the connection instead of
  // gathering it.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  IpcChannel receiver(fds[0]);
  // The length comes first, lowest byte first: 0x10 in the third byte is 0x10 << 16 = 1048576.
  const unsigned char frame[12] = {0, 0, 0x10, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(write(fds[1], frame, sizeof frame), 12);
  EXPECT_FALSE(receiver.Serve(1000));
  close(fds[1]);
}

TEST(IpcChannel, APeerStreamingAnOversizedFrameIsDroppedAtItsHeader) {
  // The writer never pauses, so a reader that gathers everything before looking at the
  // header never gets to look; the receiver must stop at the header and end the connection.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  IpcChannel receiver(fds[0]);
  std::thread writer([fd = fds[1]] {
    const unsigned char header[12] = {0, 0, 0, 0x40, 0, 0, 0, 0, 1, 0, 0, 0};  // 1 GiB
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; SIGPIPE would end the
    // whole test process.
    if (send(fd, header, sizeof header, MSG_NOSIGNAL) != 12) return;
    const std::string chunk(65536, 'x');
    while (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
  });
  EXPECT_FALSE(receiver.Serve(5000));
  EXPECT_FALSE(receiver.IsOpen());
  // Closing comes before the join, so that a writer blocked on a full socket buffer gets an error
  // and ends.
  receiver.Close();
  writer.join();
  close(fds[1]);
}

TEST(IpcListener, AcceptsConnectionsOfTheSameUserOnItsEndpoint) {
  TestSupport::IsolatedUser user;
  auto listener = Platform::IpcListener::Create();
  ASSERT_TRUE(listener);
  // Flipping the lowest bit gives an id that is certain to differ from the listener's.
  EXPECT_FALSE(IpcChannel::Connect(listener->EndpointId() ^ 1, 200)) << "no such endpoint";
  auto client = IpcChannel::Connect(listener->EndpointId(), 2000);
  ASSERT_TRUE(client);
  auto server = listener->Accept(2000);
  ASSERT_TRUE(server);
  server->SetRequestHandler([](const void* data, size_t size) {
    return size == 2 && std::memcmp(data, "hi", 2) == 0;
  });
  std::thread serve([&] { ServeUntil(*server, [] { return false; }); });
  EXPECT_EQ(client->Send("hi", 2), std::optional<bool>(true));
  client->Close();
  serve.join();
  EXPECT_FALSE(listener->Accept(50)) << "nobody else is connecting";
}

}  // namespace

/*
 * Tests that one process at a time holds a named instance and that later starts can pass it their
 * requests through a socket. Claim gives the holder object or nothing, SendToRunning delivers a
 * request, and the holder collects the requests with TakeRequests. Some tests open or bind the
 * socket by hand, to play a killed instance or a peer that misbehaves.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/core/Paths.h"
#include "platform/core/SingleInstance.h"
#include "tests/support/TestEnv.h"

namespace {

using Platform::SingleInstance;

const std::wstring kName = L"InstanceUnderTest";

// A connection to the instance's socket that the test writes to by hand.
int ConnectRaw() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = Platform::NativePath(SingleInstance::SocketPathOf(kName));
  // The extra byte takes the terminating NUL along.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstance, OneHolderTakesTheRequestsOfLaterStarts) {
  TestSupport::IsolatedUser user;
  auto first = SingleInstance::Claim(kName);
  ASSERT_TRUE(first);
  EXPECT_FALSE(SingleInstance::Claim(kName)) << "the lock is held";
  // Both sends succeed before the holder has called TakeRequests, so a sender does not depend on
  // that call. Equal requests are not merged: two arrive.
  EXPECT_TRUE(SingleInstance::SendToRunning(kName, "show", 2000));
  EXPECT_TRUE(SingleInstance::SendToRunning(kName, "show", 2000));
  EXPECT_EQ(first->TakeRequests(1000), (std::vector<std::string>{"show", "show"}));
  EXPECT_TRUE(first->TakeRequests(1000).empty());

  // Destroying the holder gives up both the socket and the lock, as the next two checks show.
  first.reset();
  EXPECT_FALSE(SingleInstance::SendToRunning(kName, "show", 100)) << "nobody listens";
  EXPECT_TRUE(SingleInstance::Claim(kName)) << "released with its holder";
}

TEST(SingleInstance, LeftoversOfAnEndedInstanceDoNotBlock) {
  TestSupport::IsolatedUser user;
  // A socket file nobody listens on, as a killed instance leaves it.
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = Platform::NativePath(SingleInstance::SocketPathOf(kName));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the socket file, and closing the descriptor does not remove it; Claim has to
    // cope with the path being taken.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  auto next = SingleInstance::Claim(kName);
  ASSERT_TRUE(next);
  EXPECT_TRUE(SingleInstance::SendToRunning(kName, "show", 2000));
  EXPECT_EQ(next->TakeRequests(1000), (std::vector<std::string>{"show"}));
}

TEST(SingleInstance, SilentAndOversizedPeersAreDropped) {
  TestSupport::IsolatedUser user;
  auto first = SingleInstance::Claim(kName);
  ASSERT_TRUE(first);
  // Both bad peers connect before the proper one, so the holder has to get past them to reach
  // "show".
  int silent = ConnectRaw();
  ASSERT_GE(silent, 0);
  int flood = ConnectRaw();
  ASSERT_GE(flood, 0);
  // Ten bytes over the limit; none of it may turn up among the requests.
  const std::string big(SingleInstance::kMaxRequest + 10, 'x');
  ASSERT_EQ(write(flood, big.data(), big.size()), ssize_t(big.size()));
  ASSERT_TRUE(SingleInstance::SendToRunning(kName, "show", 2000));
  EXPECT_EQ(first->TakeRequests(200), (std::vector<std::string>{"show"}));
  close(silent);
  close(flood);
}

}  // namespace

/*
 * Checks the reverse look-up that turns a visitor's IP address into a host name, first by calling
 * ResolveHostName directly, then through a WorkQueue and at last while the program ends. A request
 * carries its own target, and the answer is posted there as a request with hostName filled in.
 * FakeResolver takes the place of the system's resolver, so apart from the loopback test and the
 * stuck resolver the answers are fixed.
 */
#include "console/visitors/HostLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "common/WorkQueue.h"
#include "tests/support/TestEnv.h"

namespace {

// Collects the results posted to it, from the look-up threads.
class RecordingTarget : public QN::IHostLookupTarget {
 public:
  // The look-up thread calls this while the test thread polls Count(), hence the lock in all three
  // methods. From here on the target owns the request.
  void PostHostLookupResult(std::unique_ptr<QN::HostLookupRequest> request) override {
    std::lock_guard guard(mutex_);
    results_.push_back(std::move(request));
  }
  size_t Count() {
    std::lock_guard guard(mutex_);
    return results_.size();
  }
  // Gives a copy and leaves the entry in place, so an index stays good for the target's whole
  // life. at() throws for one that is not there yet.
  QN::HostLookupRequest Take(size_t index) {
    std::lock_guard guard(mutex_);
    return *results_.at(index);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<QN::HostLookupRequest>> results_;
};

// A resolver that answers from a fixed table and notes the address family it was given.
struct FakeResolver {
  std::string name;  // empty: no reverse record
  int family = 0;
  int calls = 0;
  std::string numeric;

  QN::NameInfoFunction Function() {
    // The function keeps a pointer to this object, so the resolver must outlive each look-up that
    // was given it.
    return [this](const sockaddr* address, socklen_t, std::string& host) {
      ++calls;
      family = address->sa_family;
      char text[INET6_ADDRSTRLEN] = {};
      if (family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
      else
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
      numeric = text;
      // host is left untouched here, so an empty hostName in the result is the work of the code
      // under test.
      if (name.empty()) return EAI_NONAME;
      host = name;
      return 0;
    };
  }
};

QN::HostLookupRequest Request(std::wstring address, std::shared_ptr<QN::IHostLookupTarget> target) {
  QN::HostLookupRequest request;
  request.sessionId = L"s-1";
  request.ipAddress = std::move(address);
  request.target = target;
  return request;
}

struct ResolveCase {
  const char* label;
  std::wstring address;
  std::string reverseName;
  int expectedFamily;  // 0: the resolver is not asked
  std::string expectedNumeric;
  std::wstring expectedHost;
};

TEST(ResolveHostName, AnswersEachKindOfAddress) {
  const ResolveCase cases[] = {
      {"name found", L"192.0.2.7", "visitor.example.net", AF_INET, "192.0.2.7",
       L"visitor.example.net"},
      {"no reverse record", L"192.0.2.8", "", AF_INET, "192.0.2.8", L""},
      {"IPv6", L"2001:db8::5", "six.example.net", AF_INET6, "2001:db8::5", L"six.example.net"},
      {"not an address", L"not an address", "unused.example", 0, "", L""},
      {"empty", L"", "unused.example", 0, "", L""},
      {"trailing garbage", L"192.0.2.7 x", "unused.example", 0, "", L""},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto target = std::make_shared<RecordingTarget>();
    FakeResolver resolver{c.reverseName};
    // A raw pointer, since ResolveHostName takes the request over and posts it as a unique_ptr;
    // deleting it here would free it twice.
    auto* request = new QN::HostLookupRequest(Request(c.address, target));
    // A left-over name must go in each case: "not an address" does not reach the resolver, yet its
    // hostName has to come back as L"".
    request->hostName = L"stale";
    EXPECT_TRUE(QN::ResolveHostName(request, resolver.Function()));
    ASSERT_EQ(target->Count(), 1u);
    const QN::HostLookupRequest result = target->Take(0);
    EXPECT_EQ(result.hostName, c.expectedHost);
    EXPECT_EQ(result.sessionId, L"s-1");
    EXPECT_EQ(result.ipAddress, c.address);
    EXPECT_EQ(resolver.calls, c.expectedFamily == 0 ? 0 : 1);
    if (c.expectedFamily != 0) {
      EXPECT_EQ(resolver.family, c.expectedFamily);
      EXPECT_EQ(resolver.numeric, c.expectedNumeric);
    }
  }
}

TEST(ResolveHostName, MissingRequestFailsAndGoneTargetDropsTheResult) {
  FakeResolver resolver{"x.example"};
  EXPECT_FALSE(QN::ResolveHostName(nullptr, resolver.Function()));

  auto target = std::make_shared<RecordingTarget>();
  auto* request = new QN::HostLookupRequest(Request(L"192.0.2.9", target));
  target.reset();  // the tab closed while the look-up waited
  // The resolver is still asked, as calls shows, and the result is true although nobody is left to
  // receive the name.
  EXPECT_TRUE(QN::ResolveHostName(request, resolver.Function()));
  EXPECT_EQ(resolver.calls, 1);
}

TEST(QueueHostLookup, RunsOnTheQueueAndRefusalFreesTheCopy) {
  WorkQueue stopped;
  auto target = std::make_shared<RecordingTarget>();
  FakeResolver resolver{"q.example"};
  EXPECT_FALSE(QN::QueueHostLookup(Request(L"192.0.2.10", target), stopped, resolver.Function()));
  EXPECT_EQ(stopped.GetJobCount(), 0u);

  // Declared after target and resolver, so it is destroyed before the objects its jobs refer to.
  WorkQueue queue;
  ASSERT_TRUE(queue.Start(1));
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(QN::QueueHostLookup(Request(L"192.0.2.10", target), queue, resolver.Function()));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return target->Count() == 3; }));
  EXPECT_EQ(target->Take(2).hostName, L"q.example");
  EXPECT_TRUE(queue.Stop(Platform::kInfinite));
}

TEST(QueueHostLookup, ResolvesTheLoopbackAddressForReal) {
  auto target = std::make_shared<RecordingTarget>();
  ASSERT_TRUE(QN::QueueHostLookup(Request(L"127.0.0.1", target)));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return target->Count() == 1; }));
  const std::wstring name = target->Take(0).hostName;
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find(L"127.0.0.1"), std::wstring::npos) << "a name, not the number";
}

// A reverse look-up can wait for the resolver's whole time-out; ending the program must not.
TEST(HostLookupQueueDeathTest, ProgramEndsWhileALookupIsStuckInTheResolver) {
  // This style starts the test program afresh for the child, as a plain fork would copy only the
  // calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child first waits until the look-up is really inside the resolver. It ends with 0 only if
  // StopHostLookups(50) gives false and a further request is refused. std::exit also runs the
  // destructors of static objects, so a queue that waited there for its stuck thread would hang
  // the test.
  EXPECT_EXIT(
      {
        std::atomic<bool> entered{false};
        auto stuck = [&entered](const sockaddr*, socklen_t, std::string&) {
          entered = true;
          for (;;) pause();  // an unanswering resolver
          return EAI_AGAIN;
        };
        auto target = std::make_shared<RecordingTarget>();
        QN::QueueHostLookup(Request(L"192.0.2.77", target), QN::GetHostLookupQueue(), stuck);
        while (!entered) std::this_thread::yield();
        const bool stopped = QN::StopHostLookups(50);
        const bool refused = !QN::QueueHostLookup(Request(L"192.0.2.78", target));
        std::exit(!stopped && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

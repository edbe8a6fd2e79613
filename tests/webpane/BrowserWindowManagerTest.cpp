/*
 * Checks the count that decides when the host ends: browsers and null keep-alive entries weigh the
 * same, and a Remove that leaves no entry runs the empty action.
 */
#include "webpane/BrowserWindowManager.h"

#include <gtest/gtest.h>

namespace {

TEST(BrowserWindowManagerTest, TheLastRemovalEndsTheHostAndKeepAliveEntriesHoldIt) {
  BrowserWindowManager manager;
  int quits = 0;
  manager.SetEmptyAction([&] { ++quits; });
  // A made-up address with a deleter that does nothing. It serves for comparing identity and must
  // not be dereferenced.
  auto client = std::shared_ptr<BrowserClient>(reinterpret_cast<BrowserClient*>(0x10), [](auto*) {});

  manager.Add(1, client);
  manager.Add(2, client);   // a pop-up of the same host
  manager.Add(50, nullptr);  // a progress dialog's keep-alive entry
  EXPECT_EQ(manager.Find(1), client);
  EXPECT_EQ(manager.Find(50), nullptr) << "a keep-alive entry is no browser";
  EXPECT_EQ(manager.Find(3), nullptr);

  manager.Remove(1);
  manager.Remove(2);
  EXPECT_EQ(quits, 0) << "the keep-alive entry holds the host open";
  manager.Remove(50);
  EXPECT_EQ(quits, 1);
  manager.Remove(7);  // the emptiness test follows every removal
  EXPECT_EQ(quits, 2);

  manager.Add(4, client);
  manager.Clear();
  EXPECT_EQ(manager.Count(), 0u);
  EXPECT_EQ(quits, 2) << "clearing at the end is no quit";
}

}  // namespace

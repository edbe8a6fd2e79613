/*
 * Runs two writers and two readers against one settings store while the test's own thread saves
 * and loads it 20 times. The writers keep two chat values equal under the category lock, and the
 * readers set a shared flag if they see them differ.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/AppSettings.h"
#include "common/StringUtil.h"
#include "tests/support/TestEnv.h"

namespace {

// Readers and writers on other threads hold the category lock while the UI thread saves and
// loads; ThreadSanitizer reports any access that escapes the lock.
TEST(SettingsLockTest, ConcurrentReadersWritersAndSaves) {
  TestSupport::IsolatedUser user;
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"settings.xml");
  QN::AppSettings settings;
  constexpr int kRounds = 200;
  std::atomic<bool> torn{false};
  settings.chat->MARKBUSYVISITORS = settings.chat->MARKAWAYMINUTES = 0;  // the pair starts equal

  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        Telvar::SettingsCategoryLock lock(settings.chat.get());
        settings.chat->MARKBUSYVISITORS = t * 1000 + i;
        settings.chat->MARKAWAYMINUTES = t * 1000 + i;
        Telvar::SettingsCategoryLock again(settings.chat.get());  // re-entrant
        // The chat lock is still held here. The reader takes the two locks in the same order, so
        // these threads cannot block each other for good.
        settings.network->Lock();
        settings.network->proxy.host = L"host" + std::to_wstring(i);
        settings.network->Unlock();
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        Telvar::SettingsCategoryLock lock(settings.chat.get());
        if (settings.chat->MARKBUSYVISITORS != settings.chat->MARKAWAYMINUTES) torn = true;
        lock.Unlock();
        lock.Lock();
        Telvar::SettingsCategoryLock proxyLock(settings.network.get());
        const std::wstring host = settings.network->proxy.host;
        (void)host;
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(settings.Save(path));
    ASSERT_TRUE(settings.Load(path));
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(torn) << "a reader saw a half-written pair of values";
}

}  // namespace

// The worker's hand-off of connection events to the main window, also under ThreadSanitizer: a
// logout waits until the window has handled it, and never for a window that has gone.
#include "tests/console/shell/MainFrameEventsFixture.h"

namespace {

TEST_F(MainFrameEventsTest, LogoutHandOffWaitsForTheWindowAndNeverForAGoneOne) {
  auto a = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  LogIn(a);

  // A handler after the window's: it runs once the window's call returned. It outlives the test
  // with the manager, so it shares what it records.
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    int after = 0;
    bool viewClearedFirst = false;
    std::thread::id workerThread;
  };
  auto seen = std::make_shared<Seen>();
  manager().AddEventHandler([seen](const QN::ConnectionPtr& connection, const QN::EventPtr& event) {
    if (event->kind != QN::kEventLogout) return;
    std::lock_guard lock(seen->mutex);
    seen->viewClearedFirst = connection->GetServerView() == nullptr;
    seen->workerThread = std::this_thread::get_id();
    ++seen->after;
    seen->changed.notify_all();
  });
  std::mutex& mutex = seen->mutex;
  std::condition_variable& changed = seen->changed;
  int& after = seen->after;
  bool& viewClearedFirst = seen->viewClearedFirst;
  std::thread::id& workerThread = seen->workerThread;
  manager().PostConnectionEvent(a, Make<QN::EventLogout>());
  ASSERT_TRUE(QTest::qWaitFor([&] {
    std::lock_guard lock(mutex);
    return after == 1;
  }, 10000));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(viewClearedFirst) << "the worker went on only once the window had cleared the view";
    EXPECT_NE(workerThread, std::this_thread::get_id());
  }
  EXPECT_EQ(f.GetServerTab(a), nullptr);

  // Posted while the window lives, the window destroyed before this thread serves it.
  manager().PostConnectionEvent(a, Make<QN::EventLogout>());
  frame.reset();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return after == 2; }))
      << "the worker does not wait for a window that is gone";
}

}  // namespace

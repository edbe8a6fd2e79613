// What a chat tab does when its connection calls it from the connection's threads: it only
// posts, keeps what it must keep at once, and its posts do nothing once the tab or its widget
// has gone. The test's thread is the UI thread of the fake UI services; no widget exists.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "console/chat/ChatTab.h"
#include "tests/support/FakeUi.h"

namespace {

using QN::ChatTab;

std::shared_ptr<QN::ChatInfo> RunningChat() {
  auto info = std::make_shared<QN::ChatInfo>();
  info->chatObjectId = 12;
  info->chatStatus = QN::kChatStatusInProgress;
  info->userFullName = L"Vera";
  return info;
}

TEST(ChatTabPosting, TheRequestThreadOnlyPostsAndClearsTheQueueOfAnEndedChat) {
  TestSupport::FakeUi ui;
  auto tab = std::make_shared<ChatTab>(nullptr, false);
  const QImage runningIcon = tab->GetIcon();
  tab->SetChatInfo(RunningChat());
  tab->AddOutgoingEvent(std::make_shared<QN::ChatEventTextMessage>());
  auto visitor = std::make_shared<QN::SiteVisitor>();
  visitor->sessionId = L"vs-1";

  std::thread request([&] {
    tab->OnStatusInProgress();
    tab->OnStatusTimeout();
    tab->SetVisitorInfo(visitor);
    tab->PostRosterRefresh();
    tab->SelectTab();
    tab->ShowTimeStamps(false);
    tab->OnStatusEnded();
  });
  request.join();

  EXPECT_FALSE(tab->HasOutgoingEvents()) << "an ended chat drops what waits for confirmation";
  EXPECT_EQ(tab->GetVisitor(), visitor) << "the visitor is kept at once for other readers";
  EXPECT_GE(ui.uiThread.PendingCount(), 6u) << "window work waits for the UI thread";
  EXPECT_FALSE(tab->HasTab());

  // No widget: the posted work finds nothing to change.
  ui.uiThread.RunPending();
  EXPECT_FALSE(tab->IsInputEnabled());
  EXPECT_EQ(tab->GetIcon(), runningIcon);
  EXPECT_EQ(ui.uiThread.PendingCount(), 0u);
}

TEST(ChatTabPosting, PostsThatArriveAfterTheLastOwnerDoNothing) {
  TestSupport::FakeUi ui;
  auto tab = std::make_shared<ChatTab>(nullptr, true);
  tab->SetChatInfo(RunningChat());
  std::weak_ptr<ChatTab> weak = tab;
  std::atomic<bool> done{false};

  // The connection's thread keeps calling and lets go last, while this thread runs the posts.
  std::thread request([held = tab, &done]() mutable {
    for (int i = 0; i < 200; ++i) {
      held->OnStatusInProgress();
      held->PostRosterRefresh();
      held->SetVisitorInfo(std::make_shared<QN::SiteVisitor>());
      held->OnStatusTimeout();
    }
    held.reset();
    done = true;
  });
  tab.reset();
  while (!done) ui.uiThread.RunPending();
  request.join();
  EXPECT_TRUE(weak.expired());
  ui.uiThread.RunPending();  // the rest find the tab gone
  EXPECT_EQ(ui.uiThread.PendingCount(), 0u);
}

}  // namespace

// The chat queue pane in the real main window over an account logged into the helpdesk test
// server: a queued chat shows in the pane, its Accept button opens the chat's tab, and once the
// server has the staff member in the chat the queue lets it go.
#include <QDockWidget>

#include "console/chat/ChatQueueCtrl.h"
#include "console/shell/MainFrameParts.h"
#include "tests/console/chat/ChatTabFixture.h"

namespace {

using QN::ChatQueueCtrl;
namespace Route = TestSupport::HelpdeskRoute;

class ChatQueueMainRoadTest : public ChatTabTest {
 protected:
  MainFrame& MakeQueueFrame() {
    QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
    parts.chatQueue = QN::MakeChatQueuePane();
    queue = dynamic_cast<ChatQueueCtrl*>(parts.chatQueue->GetWindow());
    frame = std::make_unique<MainFrame>(app, std::move(parts));
    EXPECT_TRUE(frame->Create());
    frame->resize(1000, 720);
    frame->show();
    return *frame;
  }
  QVariant Js(const QString& script) {
    return queue->CallScript(L"eval", Telvar::DHTML::MakeScriptArgs(script));
  }
  bool Shows(const QString& names) {
    return WaitUntil([&] {
      return Js(QStringLiteral("Array.from(document.querySelectorAll('.chat .name'))"
                               ".map(n => n.textContent).join('|')")) == names;
    });
  }

  ChatQueueCtrl* queue = nullptr;
};

TEST_F(ChatQueueMainRoadTest, AQueuedChatShowsAndAcceptOpensItsTab) {
  server.WithModel([](TestSupport::HelpdeskModel& m) { m.login.chatQueueType = "openqueue"; });
  MainFrame& f = MakeQueueFrame();
  ASSERT_NE(queue, nullptr);
  LogIn();
  ASSERT_TRUE(WaitUntil([&] { return manager().GetCurrentConnection() == sales; }));
  QDockWidget* pane = f.GetPane(MainFrame::kPaneQueue);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->widget(), queue);
  EXPECT_TRUE(WaitUntil([&] { return pane->isVisible(); })) << "an open queue shows its pane";

  AddPendingVisitorChat();
  sales->QueueUpdate();
  ASSERT_TRUE(Shows(QString::fromUtf8(kVisitorName)));

  Js(QStringLiteral("document.querySelector('.chat.pending button.accept').click()"));
  ASSERT_TRUE(WaitUntil([&] { return TabOf(kChatId) != nullptr; }));
  const auto tab = TabOf(kChatId);
  EXPECT_EQ(tab->GetChatInfo()->userFullName, QString::fromUtf8(kVisitorName).toStdWString());
  EXPECT_EQ(f.GetTabbedView()->GetActiveTabWindow(), tab.get()) << "the accepted chat is shown";

  // The server hears the staff member enter, and the next update takes the chat off the queue.
  Exchange();
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& request : server.Requests(Route::kEvents))
      if (request.Field("xml").find("enter") != std::string::npos) return true;
    return false;
  }));
  sales->QueueUpdate();
  EXPECT_TRUE(Shows(QString()));
}

}  // namespace

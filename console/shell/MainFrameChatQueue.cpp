// The chat queue pane of the main window: the current account's queued chats in the queue view.
#include <QPointer>

#include "console/chat/ChatQueueCtrl.h"
#include "console/shell/MainFrameParts.h"

namespace QN {
namespace {

class ChatQueuePane : public IAccountPane {
 public:
  ChatQueuePane() : view_(new ChatQueueCtrl) {
    view_->setObjectName(QStringLiteral("chatQueue"));
    view_->Create(nullptr);
  }
  ~ChatQueuePane() override {
    // The dock that shows the view owns it once it is placed.
    if (view_ && !view_->parent()) delete view_.data();
  }
  QWidget* GetWindow() override { return view_; }
  void SetConnectionManager(ConnectionManager* connections) override {
    if (view_) view_->SetConnectionManager(connections);
  }
  void Clear() override {
    if (view_) view_->ResetContent();
  }
  // The frame calls this holding the connection's lock; the update is shared read-only.
  void Update(const ConnectionPtr& connection, bool reset) override {
    if (!view_ || !connection) return;
    if (reset) view_->ResetContent();
    if (const auto update = connection->GetUpdateInfo()) view_->SetChats(update->chatQueue);
  }

 private:
  QPointer<ChatQueueCtrl> view_;
};

}  // namespace

std::unique_ptr<IAccountPane> MakeChatQueuePane() { return std::make_unique<ChatQueuePane>(); }

}  // namespace QN

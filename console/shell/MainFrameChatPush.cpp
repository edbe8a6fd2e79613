// The pushes into the active chat from the ribbon: a web address, an image, a file. Without an
// active chat a command does nothing.
#include "console/chat/ChatTab.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"

namespace QN {

namespace {
inline constexpr int kPushURL = 33213, kPushImage = 33214, kPushFile = 45004;
}  // namespace

void MainFrame::RegisterChatPushCommands() {
  const auto onChat = [this](int id, void (ChatTab::*run)()) {
    commands_->On(id, [this, run](int, const QVariant&) {
      if (const std::shared_ptr<ChatTab> chat = GetActiveChatView()) ((*chat).*run)();
    });
  };
  onChat(kPushURL, &ChatTab::OnPushURL);
  onChat(kPushImage, &ChatTab::OnPushImage);
  onChat(kPushFile, &ChatTab::OnPushFile);
}

}  // namespace QN

// The commands on the active chat: the chat of the selected tab, when that tab is a chat. Without
// one a command does nothing.
#include <QAction>
#include <functional>
#include <optional>

#include "console/chat/ChatTab.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/TabStripModel.h"
#include "console/shell/TabbedView.h"

namespace QN {

namespace {

namespace ChatCmd {
inline constexpr int kPrint = 32789, kSave = 32790, kLeave = 32791, kRequestCall = 33202,
                     kToggleRoster = 33233, kNewTicket = 45007;
inline constexpr int kPushCode = 33215;
}  // namespace ChatCmd

}  // namespace

std::shared_ptr<ChatTab> MainFrame::GetActiveChatView() const {
  const TabbedView* strip = GetTabbedView();
  TabbedWindow* active = strip ? strip->Model().GetActiveTabWindow() : nullptr;
  if (!active || active->GetTabKind() != kTabKindChat) return nullptr;
  auto* chat = dynamic_cast<ChatTab*>(active);
  return chat ? chat->GetSharedPointer() : nullptr;
}

void MainFrame::RegisterChatCommands() {
  // `allow` holds the arguments of the chat's own check, where the command has one.
  struct Allow {
    bool whenObserving, inStaffChat;
  };
  const auto onChat = [this](int id, std::optional<Allow> allow,
                             std::function<void(ChatTab&)> run) {
    commands_->On(id, [this, allow, run](int, const QVariant&) {
      const std::shared_ptr<ChatTab> chat = GetActiveChatView();
      if (!chat) return;
      if (allow && !chat->CanUseChatCommand(allow->whenObserving, allow->inStaffChat)) return;
      run(*chat);
    });
  };
  onChat(ChatCmd::kPrint, std::nullopt, [](ChatTab& chat) { chat.OnPrint(); });
  onChat(ChatCmd::kSave, std::nullopt, [](ChatTab& chat) { chat.SaveTranscript(); });
  onChat(ChatCmd::kLeave, Allow{true, true}, [](ChatTab& chat) { chat.LeaveChat(); });
  onChat(ChatCmd::kRequestCall, Allow{false, false}, [](ChatTab& chat) { chat.RequestCall(); });
  onChat(ChatCmd::kToggleRoster, Allow{true, true}, [this](ChatTab& chat) {
    chat.OnToggleRoster();
    QAction* action = commands_->Action(ChatCmd::kToggleRoster);
    action->setCheckable(true);
    action->setChecked(chat.IsRosterShown());
  });
  onChat(ChatCmd::kNewTicket, std::nullopt, [](ChatTab& chat) { chat.CreateTicketFromChat(); });
  onChat(ChatCmd::kPushCode, std::nullopt, [](ChatTab& chat) { chat.OnPushCode(); });
}

}  // namespace QN

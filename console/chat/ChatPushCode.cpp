// Push code: the code dialog from the input's button and from the chat command; its code
// pushed into the chat on OK.
#include <QAction>
#include <cerrno>

#include "console/chat/ChatInputFrame.h"
#include "console/chat/ChatTab.h"
#include "console/chat/PushCodeDialog.h"
#include "console/connection/CodeLanguage.h"
#include "platform/core/Ui.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

void ChatInputFrame::OnPushCode() {
  PushCodeDialog dialog(window());
  const int result = dialog.Run();
  if (result == -1) {
    Platform::ShowMessageBox(Platform::WindowIdOf(this), LangFormat(L"IDS_CF_DIALOG_ERROR", EINVAL),
                             LangString(L"IDS_MSG_ERROR_CAP"), Platform::MB_ICONERROR);
    return;
  }
  if (result != QDialog::Accepted || dialog.GetCode().empty()) return;
  if (handler_)
    handler_->SendChatMessage(dialog.GetCode(), kChatMessagePushCode,
                              GetCodeLanguageName(dialog.GetLanguage()));
}

void ChatTab::OnPushCode() {
  // As the input's own button: nothing while the input is disabled.
  ChatInputFrame* input = GetInputFrame();
  QAction* action = input ? input->GetAction(ChatInputFrame::kPushCode) : nullptr;
  if (action && action->isEnabled()) action->trigger();
}

}  // namespace QN

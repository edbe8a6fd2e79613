// The input's pushes of images and files: the dialog, then the chat's upload or message.
#include "console/chat/ChatInputFrame.h"
#include "console/chat/PushDialogs.h"

namespace QN {

void ChatInputFrame::OnPushImage() {
  if (inputDisabled_) return;
  PushImageDialog dialog(window(), maxPushFileSize_);
  if (dialog.exec() != QDialog::Accepted || !handler_) return;
  switch (dialog.GetSource()) {
    case PushImageDialog::kSourceLocal: handler_->HandleActionEvent(1, dialog.GetResult()); break;
    case PushImageDialog::kSourceRemote:
      handler_->SendChatMessage(dialog.GetResult(), kChatMessagePushImage, L"");
      break;
    default: break;
  }
}

void ChatInputFrame::OnPushFile() {
  if (inputDisabled_) return;
  PushFileDialog dialog(maxPushFileSize_, window());
  if (dialog.exec() != QDialog::Accepted || !handler_) return;
  handler_->HandleActionEvent(2, dialog.GetPath());
}

}  // namespace QN

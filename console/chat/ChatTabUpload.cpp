// Files handed into a chat: uploads to the helpdesk with their progress in the transcript, and
// the pushes of the main window and the input that start them. UI thread.
#include "common/Log.h"
#include "common/StringUtil.h"
#include "console/chat/ChatTab.h"
#include "console/chat/FileUploader.h"
#include "console/chat/PushDialogs.h"
#include "platform/core/Ui.h"

namespace QN {

namespace {
constexpr wchar_t kUploadPage[] = L"%swinapp/index.php?/LiveChat/Chat/Upload";
}  // namespace

void ChatTab::HandleActionEvent(int32_t action, const std::wstring& path) {
  switch (action) {
    case 1: UploadFile(path, FileUploader::kTypeImage); break;
    case 2: UploadFile(path, FileUploader::kTypeFile); break;
    default:
      DebugTrace(L"Invalid input frame action type in %S!\n",
                 std::string("ChatTab::HandleActionEvent"));
      break;
  }
}

void ChatTab::UploadFile(const std::wstring& path, int32_t type) {
  const std::shared_ptr<ChatMessageView> view = GetMessageView();
  if (!view) return;
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  const std::wstring url = connection_ ? connection_->MakeServerURL(kUploadPage) : std::wstring();
  const std::wstring sessionId = connection_ ? connection_->GetLoginInfo().sessionId : L"";

  std::function<void(int32_t)> finished;
  if (type == FileUploader::kTypeImage) {
    // A pushed image is announced once it is on the server, by its name alone: the visitor
    // cannot load the local path, and the staff member's folders are nobody else's business.
    finished = [weak = weak_from_this(), name = GetFileNamePart(path)](int32_t state) {
      if (state != FileUploader::kStateDone) return;
      Platform::IUiThread* ui = Platform::Ui().uiThread;
      if (!ui) return;
      ui->Post([weak, name] {
        if (const std::shared_ptr<ChatTab> tab = weak.lock())
          tab->SendChatMessage(name, kChatMessagePushImage, L"");
      });
    };
  }
  view->StartUpload(url, sessionId, info ? info->chatSessionId : std::wstring(), path, type,
                    std::move(finished));
}

void ChatTab::OnPushURL() {
  PushURLDialog dialog(Widget() ? Widget()->window() : nullptr);
  if (dialog.exec() != QDialog::Accepted) return;
  SendChatMessage(dialog.GetURL(), kChatMessagePushURL, L"");
}

void ChatTab::OnPushImage() {
  if (ChatInputFrame* input = GetInputFrame()) input->OnPushImage();
}

void ChatTab::OnPushFile() {
  if (ChatInputFrame* input = GetInputFrame()) input->OnPushFile();
}

}  // namespace QN

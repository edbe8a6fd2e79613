// A chat tab's transcript by e-mail: the command, and the offer as the tab closes.
#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "console/chat/ChatTab.h"
#include "console/chat/EmailChatDialog.h"
#include "shared/LangManager.h"

namespace QN {

void ChatTab::EmailTranscript() {
  const std::shared_ptr<ChatInfo> info = GetChatInfo();
  if (!info || !connection_) return;
  // Owned by the main window, which outlives a tab that might go while the dialog shows.
  EmailChatDialog dialog(Widget() ? Widget()->window() : nullptr);
  if (dialog.exec() != QDialog::Accepted) return;
  // The request travels in the chat's one-shot queue, so it goes even if the tab closes now.
  connection_->EmailChatTranscript(info->chatObjectId, dialog.GetAddressList(),
                                   dialog.GetSubject(), dialog.GetBody());
}

void ChatTab::PromptEmailOnClose() {
  // A request could not go out without the account's session: nothing to offer then (the
  // window closing down after the logouts, for one).
  if (!connection_ || !connection_->IsLoggedIn() || !GetChatInfo()) return;
  int prompt = 0;
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.chat.get());
    prompt = settings.chat->PROMPTTOEMAIL;
  }
  if (prompt == 0) return;
  if (LangMessageBox(Platform::WindowIdOf(Widget()), L"IDS_CF_EMAILPROMPT", L"IDS_MSG_QUESTION_CAP",
                     Platform::MB_YESNO | Platform::MB_ICONQUESTION) == Platform::IDYES)
    EmailTranscript();
}

}  // namespace QN

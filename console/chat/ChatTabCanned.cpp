// A chat tab's use of the account's canned responses.
#include "common/Log.h"
#include "console/chat/CannedEditDlg.h"
#include "console/chat/ChatInputFrame.h"
#include "console/chat/ChatTab.h"
#include "console/connection/CannedCategory.h"
#include "console/connection/CodeLanguage.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// Code the server sends without a language goes as plain text, which the transcript shows.
constexpr int32_t kCodeLanguagePlain = 12;

}  // namespace

void ChatTab::UseCannedResponse(int32_t responseId) {
  // A copy: the tree may be replaced by a new login while the editor is open.
  const LoginInfo login = connection_ ? connection_->GetLoginInfo() : LoginInfo();
  const CannedResponse* found = login.cannedResponses.FindResponse(responseId);
  if (!found) {
    ShowWarning(LangString(L"IDS_CF_CANNED_INTERNERR"));
    return;
  }
  if (found->actions.empty()) {
    ShowWarning(LangString(L"IDS_CF_CANNED_NOACTIONS"));
    return;
  }
  const CannedResponse response = *found;
  for (const CannedAction& action : response.actions) {
    switch (action.type) {
      case kCannedActionURL:
        SendChatMessage(action.text, kChatMessagePushURL, action.language);
        break;
      case kCannedActionImage:
        SendChatMessage(action.text, kChatMessagePushImage, action.language);
        break;
      case kCannedActionCode:
        SendChatMessage(action.text, kChatMessagePushCode,
                        action.language.empty() ? GetCodeLanguageName(kCodeLanguagePlain)
                                                : action.language);
        break;
      case kCannedActionMessage: {
        std::wstring edited;
        CannedEditDlg editor(Widget());
        if (!editor.EditText(action.text, edited)) return;
        // With the line ends of a typed message.
        SendChatMessage(WithCrLf(edited), kChatMessageText, action.language);
        break;
      }
      default:
        DebugTrace(L"Invalid canned action type!\n");
        return;
    }
  }
}

}  // namespace QN

// The main window's remote-support and transcript-mail commands: the session choice, the
// request for a session code and the dialog that shows the code the helpdesk handed out.
#include <QApplication>
#include <cerrno>

#include "common/Log.h"
#include "console/chat/ChatTab.h"
#include "console/chat/FarolySession.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr int kCmdEmailTranscript = 32792, kCmdRemoteSupport = 33201, kCmdStartSession = 367,
              kCmdRequestCode = 297;
constexpr int32_t kFarolyConfigId = 1;

// The main window the code dialog belongs to: the visible one, else any.
QWidget* DialogParent() {
  // The first main window found is kept as a fallback while the loop goes on looking for a visible
  // one. QApplication::activeWindow() answers when no main window exists, and it may be null,
  // which leaves the dialog without a parent.
  MainFrame* any = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* frame = qobject_cast<MainFrame*>(widget)) {
      if (frame->isVisible()) return frame;
      if (!any) any = frame;
    }
  }
  return any ? any : QApplication::activeWindow();
}

// The neighbours' event services, with the code dialog shown here.
class CodeDialogServices : public IConnectionEventServices {
 public:
  // Takes ownership of the wrapped services. They may be null, so the forwarding methods test them
  // before each call.
  explicit CodeDialogServices(std::unique_ptr<IConnectionEventServices> others)
      : others_(std::move(others)) {}

  void UpdateTrayIcon(const ConnectionPtr& connection, bool recomputeMode) override {
    if (others_) others_->UpdateTrayIcon(connection, recomputeMode);
  }
  // This call is not forwarded: the wrapped services don't hear of the code, or two dialogs could
  // follow one event.
  void ShowFarolyCodeDialog(int code, const std::wstring& pageUrl,
                            const std::wstring& codePageUrl) override {
    RunFarolyCodeDialog(DialogParent(), code, pageUrl, codePageUrl);
  }
  void SetPhoneStatus(int status) override {
    if (others_) others_->SetPhoneStatus(status);
  }
  void SetRecordCalls(bool record) override {
    if (others_) others_->SetRecordCalls(record);
  }

 private:
  std::unique_ptr<IConnectionEventServices> others_;
};

}  // namespace

std::unique_ptr<IConnectionEventServices> WithFarolyCodeDialog(
    std::unique_ptr<IConnectionEventServices> others) {
  return std::make_unique<CodeDialogServices>(std::move(others));
}

void RunFarolyCodeDialog(QWidget* parent, int code, const std::wstring& pageUrl,
                         const std::wstring& codePageUrl) {
  faroly::RequestCodeDlg dialog(parent, pageUrl, codePageUrl, code);
  // exec() blocks in its own event loop until the dialog closes. QDialog::Rejected is 0 and
  // Accepted is 1, so closing it either way passes this test and a negative result alone is
  // reported.
  if (dialog.exec() < 0) {
    Log(Platform::kLogError, L"Unable to create dialog! Error: %d", errno);
    LangMessageBox(Platform::WindowIdOf(parent), L"IDS_MSG_DIALOG_CREATE_FAIL",
                   L"IDS_MSG_ERROR_CAP", Platform::MB_OK | Platform::MB_ICONERROR);
  }
}

// commands_ is dereferenced at once, so the registry has to exist before this runs.
void MainFrame::RegisterRemoteSupportCommands() {
  CommandRegistry& commands = *commands_;
  commands.On(kCmdEmailTranscript, [this](int, const QVariant&) {
    if (const std::shared_ptr<ChatTab> chat = GetActiveChatView()) chat->EmailTranscript();
  });
  commands.On(kCmdRequestCode, [this](int, const QVariant&) {
    const ConnectionPtr connection = app_.GetConnectionManager().GetCurrentConnection();
    if (!connection || !connection->IsLoggedIn() || !connection->IsFarolyAvailable()) return;
    // Both ids are made anew for each request, so two requests in a row don't share a session
    // identity.
    const std::string staffId = CreateGuidString();
    const std::string customerId = CreateGuidString();
    connection->QueueFarolyCodeRequest(kFarolyConfigId, Platform::Utf8ToWide(staffId),
                                       Platform::Utf8ToWide(customerId));
  });
  // One handler serves two commands and tells them apart by the id it is called with. The start
  // item needs a usable chat; the general command needs a logged-in current account and can go on
  // without a chat.
  const auto session = [this](int id, const QVariant&) {
    const std::shared_ptr<ChatTab> chat = GetActiveChatView();
    const bool chatPresent = chat && chat->CanUseChatCommand(false, false);
    if (id == kCmdStartSession) {
      // The split button's start item: a session in the active chat only.
      if (!chatPresent || !chat->IsFarolyAvailable()) return;
    } else {
      const ConnectionPtr connection = app_.GetConnectionManager().GetCurrentConnection();
      if (!connection || !connection->IsLoggedIn() || !connection->IsFarolyAvailable()) return;
    }
    // Stays empty without a chat or its info. A chat that can't take commands still gives its
    // name, as chat is tested here and not chatPresent.
    std::wstring visitorName;
    if (chat)
      if (const std::shared_ptr<ChatInfo> info = chat->GetChatInfo()) visitorName = info->userFullName;
    FarolySessionDlg dialog(chatPresent, visitorName, this);
    if (dialog.exec() != QDialog::Accepted) return;
    if (dialog.GetChoice() == FarolySessionDlg::kChoiceStart) {
      // The general command may get here without a chat, hence the second test. The shared pointer
      // has kept the tab object alive while the modal dialog ran.
      if (chat) chat->StartFarolySession();
    } else {
      // Going through the registry repeats the login and availability checks of the request
      // command, since the account may have changed while the dialog was open.
      commands_->Dispatch(kCmdRequestCode);
    }
  };
  commands.On(kCmdRemoteSupport, session);
  commands.On(kCmdStartSession, session);
}

}  // namespace QN

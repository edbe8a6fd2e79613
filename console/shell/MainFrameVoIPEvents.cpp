// The phone's events in the main window: the phone knows nothing of accounts, so the window
// links it to the VoIP account. Every call is reported to that account's helpdesk, recorded
// calls are uploaded, the account turns busy during a call when set, and the phone's
// availability shows on the ribbon and reaches the helpdesk with the next poll.
#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/SettingsStore.h"
#include "console/connection/Connection.h"
#include "console/connection/PhoneEventData.h"
#include "console/connection/TonvelInfo.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/RecordingUploads.h"
#include "console/voip/SipCredentials.h"

namespace QN {
namespace {

// The ribbon's availability menu: command 33205 + n - 1 asks for availability n.
constexpr int kCmdVoIPStatusFirst = 33205, kCmdVoIPStatusLast = 33208;

// The command whose icon shows the availability.
int StatusIconCommand(int status) {
  return status >= 1 && status <= 3 ? kCmdVoIPStatusFirst + status - 1 : kCmdVoIPStatusLast;
}

}  // namespace

int MainFrame::OnHostedVoIPAccount(SipCredentials* credentials) {
  if (!credentials) return -1;
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.voip.get());
  const ConnectionPtr connection =
      app_.GetConnectionManager().FindConnection(settings.voip->ACCOUNTID);
  const std::shared_ptr<TonvelInfo> hosted = connection ? connection->GetTonvelInfo() : nullptr;
  // A login answer without a hosted account leaves the record empty.
  if (!hosted || hosted->accountId.empty()) return -1;
  credentials->Name = hosted->accountId;
  credentials->Pass = hosted->password;
  return 0;
}

int MainFrame::OnPhoneCallEvent(const PhoneEventData* event) {
  if (!event) return 0;
  AppSettings& settings = GetAppSettings();
  // Held across the handler, the chat lock inside it (order: VoIP, then chat).
  Telvar::SettingsCategoryLock voipLock(settings.voip.get());
  const ConnectionPtr connection =
      app_.GetConnectionManager().FindConnection(settings.voip->ACCOUNTID);
  if (!connection) {
    Log(Platform::kLogWarning, L"Call %s was not reported: the phone's account does not exist.",
        event->callGuid);
    return 0;
  }
  if (connection->IsLoggedIn()) {
    connection->QueueCallEvent(*event);
    if (event->state == PhoneEventData::kStateEnded) {
      const LoginInfo login = connection->GetLoginInfo();
      if (login.recordPhoneCalls && !event->recordingFile.empty()) {
        std::wstring url, post;
        connection->GetCallRecordingUploadRequest(*event, url, post);
        if (!uploads_) uploads_ = std::make_shared<RecordingUploads>(
              uploadProgram_.empty() ? RecordingUploads::DefaultProgram() : uploadProgram_);
        uploads_->Start(url, post, event->recordingFile, login.maxUploadSize);
      }
    }
  } else {
    Log(Platform::kLogWarning, L"Call %s was not reported: the phone's account %s is not logged in.",
        event->callGuid, connection->GetAccountName());
  }
  Telvar::SettingsCategoryLock chatLock(settings.chat.get());
  if (settings.chat->MARKBUSYPHONE &&
      (event->state == PhoneEventData::kStateConnected || event->state == PhoneEventData::kStateEnded)) {
    const bool inCall = parts_.phone && parts_.phone->HasActiveCall();
    connection->UpdateAutoBusy(nullptr, &inCall);
  }
  return 0;
}

void MainFrame::OnVoIPStatusChanged(int status) {
  voipAvailability_->store(status);
  if (commands_) commands_->RequestUpdate();
  if (parts_.ribbon)
    parts_.ribbon->SetControlLook(kControlVoIPStatus, GetVoIPStatusText(status),
                                  StatusIconCommand(status));
  AppSettings& settings = GetAppSettings();
  bool streaming;
  {
    Telvar::SettingsCategoryLock general(settings.general.get());
    streaming = settings.general->STREAMINGUPDATE != 0;
  }
  Telvar::SettingsCategoryLock lock(settings.voip.get());
  const ConnectionPtr connection =
      app_.GetConnectionManager().FindConnection(settings.voip->ACCOUNTID);
  if (!connection || !connection->IsLoggedIn()) return;
  // The server learns the availability with every update request: the next one goes at once.
  if (streaming) {
    connection->StopStreamingUpdate(false);
    connection->QueueStreamingUpdate();
  } else {
    connection->StopPollingUpdate(false);
    connection->QueueUpdate();
  }
}

void MainFrame::LinkVoIPAvailability() {
  // Request threads read the copy, never the phone.
  app_.GetConnectionManager().SetVoIPStatusSource(
      [availability = voipAvailability_] { return availability->load(); });
}

void MainFrame::RegisterPhoneStatusCommands() {
  for (int id = kCmdVoIPStatusFirst; id <= kCmdVoIPStatusLast; ++id) {
    // The ribbon changes only when the phone reports the new availability back.
    commands_->On(id, [this, status = id - kCmdVoIPStatusFirst + 1](int, const QVariant&) {
      if (parts_.phone) parts_.phone->SetStatus(status);
    });
  }
}

void MainFrame::SetRecordingUploadProgram(const std::wstring& program) {
  uploadProgram_ = program;
  uploads_.reset();
}

size_t MainFrame::RunningRecordingUploads() const { return uploads_ ? uploads_->Running() : 0; }

}  // namespace QN

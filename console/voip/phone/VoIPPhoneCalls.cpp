// The phone's calls: placing, answering, ending and transferring them, what each event of the
// agent changes on the page, missed calls, the history, the call reports to the main window,
// the calls' tabs and the incoming-call alert. Everything runs on the UI thread; the page calls
// made here are posted, in order, and never wait for the page.
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWebEngineView>
#include <ctime>
#include <utility>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/SettingsStore.h"
#include "console/connection/ConnectionHost.h"
#include "console/connection/DialableNumber.h"
#include "console/connection/PopupAlerts.h"
#include "console/voip/DataStore.h"
#include "console/voip/SipStatus.h"
#include "console/voip/SipUri.h"
#include "console/voip/SipUserAgent.h"
#include "console/voip/history/VoIPHistoryDlg.h"
#include "console/voip/history/VoIPTransCallDlg.h"
#include "console/voip/phone/VoIPPhone.h"
#include "shared/LangManager.h"

namespace QN {
namespace {

// Page calls take their arguments as JSON, so wide strings pass through QString on the way.
QJsonValue Text(const std::wstring& text) { return QString::fromStdWString(text); }

struct CallTabSettings {
  bool incoming = false, outgoing = false, clickToCall = false;
};

// The settings are copied under their lock; nothing else runs while it is held.
CallTabSettings ReadCallTabSettings() {
  // Incoming tabs open for a stored value other than 0, the other two only for exactly 1. A stored
  // 2 therefore turns on incoming tabs but neither outgoing nor click-to-call tabs.
  SettingsVoIP& voip = *GetAppSettings().voip;
  Telvar::SettingsCategoryLock lock(voip);
  return {voip.TABINCOMING != 0, voip.TABOUTGOING == 1, voip.TABCLICKTOCALL == 1};
}

// Plain ranges rather than a locale test, so an accented letter does not count and CleanDialText
// drops it from a number.
bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

// ---- Placing calls -------------------------------------------------------------------------

std::wstring VoIPPhone::CleanDialText(const std::wstring& text) {
  // One letter, @, : or < marks the whole text as an address, which must keep its punctuation.
  // Without one it is a telephone number, and its formatting can go.
  bool address = false;
  for (wchar_t c : text)
    if (IsAsciiLetter(c) || c == L'@' || c == L':' || c == L'<') address = true;
  if (address) {
    // Only the blanks around it go.
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    // The last index minus the first plus one is the length: two blanks, "bob" and one blank give
    // first 2, last 4 and length 3.
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
  }
  // "+1 (555) 010-2000" becomes "+15550102000". Text with no dialable character gives an empty
  // string, which is left to MakeSipUri to accept or refuse.
  std::wstring cleaned;
  for (wchar_t c : text)
    if ((c >= L'0' && c <= L'9') || c == L'#' || c == L'*' || c == L'+' || c == L'.')
      cleaned += c;
  return cleaned;
}

bool VoIPPhone::IsChatDialableNumber(const std::wstring& text) {
  return QN::IsChatDialableNumber(text);
}

// Returns false without a message when the phone is not registered or the text makes no URI; only
// a failure of the agent's MakeCall is shown to the user. The domain of the credentials goes into
// the URI with the cleaned text.
bool VoIPPhone::Dial(const std::wstring& text) {
  if (!IsRegistered()) return false;
  std::wstring uri;
  if (!MakeSipUri(CleanDialText(text), credentials_.Domain, uri)) return false;
  std::shared_ptr<Sip::Call> call;
  const int status = agent_->MakeCall(uri, &call);
  if (status != Sip::kStatusSuccess || !call) {
    ShowDialFailure(status, L"IDS_VOIP_MSG_OPT_DISMISS");
    return false;
  }
  // A copy, so the steps that follow work on the call as it was when placed, whatever happens to
  // the agent's shared object.
  const Sip::Call placed = *call;
  ShowOutgoingCall(placed, ReadCallTabSettings().outgoing);
  return true;
}

// Differs from Dial in three ways: the number must pass the chat check first, a failed call
// returns false without a message on the page, and the call is tied to a chat and a given name.
bool VoIPPhone::DialForChat(const std::wstring& number, const std::wstring& nameToShow,
                            int32_t chatObjectId) {
  if (!IsRegistered()) return false;
  // A visitor's text must not choose what the staff member's phone calls.
  if (!IsChatDialableNumber(number)) {
    Log(2, L"A chat asked the phone to call something that is not a telephone number.");
    return false;
  }
  std::wstring uri;
  if (!MakeSipUri(CleanDialText(number), credentials_.Domain, uri)) return false;
  std::shared_ptr<Sip::Call> call;
  if (agent_->MakeCall(uri, &call) != Sip::kStatusSuccess || !call) return false;
  Sip::Call placed = *call;
  // The name is set twice because placed is a copy: the agent's call needs it for later events,
  // and the copy needs it for ShowCall below.
  agent_->SetCallDisplayName(placed.callId, nameToShow);
  placed.displayName = nameToShow;
  // Creates the call's entry in the map. It is filled before the call is shown, so that
  // GetChatObjectId already finds the chat for a tab or a report.
  callMap_[placed.callId].chatObjectId = chatObjectId;
  ShowOutgoingCall(placed, ReadCallTabSettings().clickToCall);
  return true;
}

void VoIPPhone::ShowDialFailure(int status, const wchar_t* optionId) {
  DisplayMessage(LangString(L"IDS_VOIP_MSG_ERROR_CAP"),
                 LangFormat(L"IDS_VOIP_MSG_DIAL_FAILURE", GetErrorText(status)),
                 {{LangString(optionId), L"", true}}, L"", true);
}

// The call is made the active one first, then its row is put on the page, and only then is the
// status set, because the status call names a row that ShowCall inserts.
void VoIPPhone::ShowOutgoingCall(const Sip::Call& call, bool openTab) {
  agent_->SwitchToCall(call.callId);
  ShowCall(call);
  CallPage(L"SetCallStatusText",
           QJsonArray{call.callId, Text(LangString(L"IDS_VOIP_STATUS_DIALING"))}, true);
  if (openTab) OpenCallTab(call.callId);
  if (mainWindow_) mainWindow_->ShowVoIPPane();
}

void VoIPPhone::ShowCall(const Sip::Call& call) {
  CallPage(L"InsertCall", QJsonArray{call.callId}, true);
  // The call's own display name wins here, unlike in GetCallerName, where a name from the data
  // store comes first. That lets a name given by DialForChat stand.
  std::wstring contact = call.displayName;
  std::wstring number = SipUriUserPart(call.remoteText);
  if (contact.empty()) {
    std::wstring found;
    if (!number.empty() && GlobalDataStore().LookupNumberName(number, found) && !found.empty()) {
      contact = found;
    } else {
      // With no name known, the number moves to the contact line and the number line is emptied,
      // so the same digits are not shown twice. The full remote text stands in when it has no user
      // part.
      contact = number.empty() ? call.remoteText : number;
      number.clear();
    }
  }
  CallPage(L"SetCallContactText", QJsonArray{call.callId, Text(contact)}, true);
  CallPage(L"SetCallNumberText", QJsonArray{call.callId, Text(number)}, true);
}

void VoIPPhone::OpenCallTab(int callId) {
  std::shared_ptr<Sip::Call> call = agent_->FindCall(callId);
  if (call && mainWindow_) mainWindow_->OpenPhoneCallTab(call, callId);
}

// ---- Operations on calls -------------------------------------------------------------------

void VoIPPhone::HangUpCall(int callId) {
  std::shared_ptr<Sip::Call> found = agent_->FindCall(callId);
  if (!found) return;
  // Copied before the agent is told to end the call, so the state tested and the data reported
  // come from the same moment.
  const Sip::Call call = *found;
  int result = 0;
  // An incoming call not yet answered is declined and reported as such; other calls, including an
  // outgoing one still ringing, are hung up. The ended report comes later, from the disconnected
  // state in OnCallState.
  if (call.type == Sip::kCallIncoming &&
      (call.state == Sip::kCallStateIncoming || call.state == Sip::kCallStateEarly)) {
    ReportCallEvent(call, kReportDeclined);
    result = agent_->Decline(callId);
  } else {
    result = agent_->HangUp(callId);
  }
  CallPage(L"SetCallStatusText",
           QJsonArray{callId, Text(LangString(L"IDS_VOIP_STATUS_HANGINGUP"))}, true);
  // When the agent refuses, the buttons stay, so the user can try again.
  if (result == Sip::kStatusSuccess) CallPage(L"HideCallControlButtons", QJsonArray{callId}, true);
}

void VoIPPhone::SendDtmfDigits(const std::wstring& digits) {
  if (digits.empty()) return;
  std::shared_ptr<Sip::Call> active = agent_->GetActiveCall();
  if (!active || !agent_->FindCall(active->callId)) return;
  // Once: as telephone events where the call negotiated them, else the library puts the tones
  // into the call's sound itself. Sending them a second way would double every digit.
  agent_->SendDtmf(active->callId, digits);
}

int VoIPPhone::AnswerRingingCall() {
  // -1 means that no call is ringing. OnIncomingCall stores the id, so with two incoming calls the
  // later one is answered.
  if (ringingCall_ < 0) return -1;
  const int callId = ringingCall_;
  agent_->SwitchToCall(callId);
  return agent_->Answer(callId);
}

bool VoIPPhone::HasActiveCall() const {
  if (!agent_->IsStarted()) return false;
  std::shared_ptr<Sip::Call> call;
  // The null pointer starts the walk, and each found call is handed back to get the next. Only the
  // call's state counts, not whether its media is on hold.
  while (agent_->GetNextCall(call))
    if (call->state == Sip::kCallStateConfirmed) return true;
  return false;
}

// Picks the stored contact name, then the call's display name, then the number. The result is true
// only for a stored contact, which is how the alert and the history tell a contact from a name
// sent by the caller.
bool VoIPPhone::GetCallerName(const Sip::Call& call, std::wstring& name) {
  const std::wstring number = SipUriUserPart(call.remoteText);
  std::wstring contact;
  if (!number.empty() && GlobalDataStore().LookupNumberName(number, contact) && !contact.empty()) {
    name = contact;
    return true;
  }
  name = !call.displayName.empty() ? call.displayName : number;
  return false;
}

void VoIPPhone::SetCallTab(int callId, std::weak_ptr<IPhoneCallTab> tab) {
  // An expired pointer detaches the tab. It uses find, not the index operator, so detaching after
  // the call has ended does not bring back an entry that OnCallState erased.
  if (tab.expired()) {
    auto it = callMap_.find(callId);
    if (it == callMap_.end()) return;
    it->second.tab.reset();
    return;
  }
  callMap_[callId].tab = std::move(tab);
}

// 2 stands for a call that is unknown or not yet confirmed, 1 for a confirmed call on hold and 0
// for a confirmed call not on hold.
int VoIPPhone::GetCallTabPart(int callId) const {
  auto it = callMap_.find(callId);
  if (it == callMap_.end() || !it->second.confirmed) return 2;
  return it->second.held ? 1 : 0;
}

int32_t VoIPPhone::GetChatObjectId(int callId) const {
  auto it = callMap_.find(callId);
  return it == callMap_.end() ? 0 : it->second.chatObjectId;
}

void VoIPPhone::RedrawCallTab(int callId) {
  auto it = callMap_.find(callId);
  if (it == callMap_.end()) return;
  // The map holds tabs weakly, so the lock keeps the tab alive during the redraw and skips one
  // that is already gone.
  if (std::shared_ptr<IPhoneCallTab> tab = it->second.tab.lock()) tab->RedrawTab();
}

void VoIPPhone::ReportCallEvent(const Sip::Call& call, int state) {
  if (!mainWindow_) return;
  // The chat id comes from the call map, so a report must go out before the call's entry is
  // erased. Type is 0 for outgoing calls and 1 for the rest, missed ones included.
  PhoneEventData data;
  data.callGuid = call.guid;
  data.chatObjectId = GetChatObjectId(call.callId);
  data.remoteNumber = SipUriUserPart(call.remoteText);
  data.remoteUri = call.remoteText;
  data.eventText = call.transferTarget;
  data.state = state;
  data.type = call.type != Sip::kCallOutgoing ? 1 : 0;
  data.eventNumber = call.connectedSeconds;
  data.recordingFile = call.recordingFile;
  mainWindow_->SendPhoneEvent(data);
}

// ---- Conference and transfer ---------------------------------------------------------------

void VoIPPhone::ToggleConference() {
  if (conference_) {
    agent_->EndConference();  // every call but the active one is held
    conference_ = false;
  } else if (agent_->StartConference()) {
    conference_ = true;
  } else {
    // Not mixed: the calls stay as they were, one at a time.
    agent_->EndConference();
    Log(2, L"The phone's calls could not be joined in a conference.");
    return;
  }
  CallPage(L"SetConfActive", QJsonArray{conference_}, true);
}

// Each other call gets the next command number, and attendedTargets_ maps it back to a call id.
// With calls 3, 5 and 8 and a transfer of 5, the first command means 3 and the second means 8; the
// skipped call uses up no number.
void VoIPPhone::ShowTransferMenu(int callId, int x, int y) {
  transferCall_ = callId;
  attendedTargets_.clear();
  QMenu menu(this);
  QMenu* staff = menu.addMenu(QString::fromStdWString(LangString(L"IDS_VOIP_XFERMENU_STAFF")));
  staff->menuAction()->setEnabled(false);
  QMenu* attended =
      menu.addMenu(QString::fromStdWString(LangString(L"IDS_VOIP_XFERMENU_ATTENDED")));
  int command = kCmdAttendedFirst;
  std::shared_ptr<Sip::Call> other;
  while (command <= kCmdAttendedLast && agent_->GetNextCall(other)) {
    if (other->callId == callId) continue;
    std::wstring name;
    GetCallerName(*other, name);
    QAction* item = attended->addAction(QString::fromStdWString(name));
    item->setData(command);
    attendedTargets_[command++] = other->callId;
  }
  attended->menuAction()->setEnabled(!attendedTargets_.empty());
  menu.addAction(QString::fromStdWString(LangString(L"IDS_VOIP_XFERMENU_BLIND")))
      ->setData(kCmdBlindTransfer);
  const QPoint global =
      browser() ? browser()->mapToGlobal(QPoint(x, y)) : mapToGlobal(QPoint(x, y));
  OnTransferCommand(TrackMenu(menu, global));
}

void VoIPPhone::OnTransferCommand(int command) {
  // Taken into a local, so the id used here does not depend on the member while the destination
  // prompt is open. A command that matches neither branch transfers nothing and only clears the
  // menu's state.
  const int callId = transferCall_;
  if (command == kCmdBlindTransfer) {
    BlindTransfer(callId);
  } else if (auto target = attendedTargets_.find(command); target != attendedTargets_.end()) {
    CallPage(L"SetCallStatusText",
             QJsonArray{callId, Text(LangString(L"IDS_VOIP_STATUS_TRANSFERRING"))}, true);
    CallPage(L"HideCallControlButtons", QJsonArray{callId}, true);
    agent_->TransferToCall(callId, target->second);
  }
  transferCall_ = -1;
  attendedTargets_.clear();
}

std::wstring VoIPPhone::AskTransferDestination() {
  std::wstring target;
  if (!VoIPTransCallDlg::Prompt(target, this)) return {};
  return target;
}

// A cancelled prompt or a destination that makes no URI returns before the page is touched, so the
// call keeps its status and buttons.
void VoIPPhone::BlindTransfer(int callId) {
  const std::wstring destination = AskTransferDestination();
  std::wstring uri;
  if (destination.empty() || !MakeSipUri(CleanDialText(destination), credentials_.Domain, uri))
    return;
  CallPage(L"SetCallStatusText",
           QJsonArray{callId, Text(LangString(L"IDS_VOIP_STATUS_TRANSFERRING"))}, true);
  CallPage(L"HideCallControlButtons", QJsonArray{callId}, true);
  agent_->Transfer(callId, uri);
}

// ---- Events --------------------------------------------------------------------------------

void VoIPPhone::OnCallState(const Sip::Call& call) {
  if (!IsStarted()) return;
  const int id = call.callId;
  std::wstring text;
  bool setText = true;
  switch (call.state) {
    case Sip::kCallStateCalling:
      text = LangString(L"IDS_VOIP_STATUS_CALLING");
      // The exchange returns the old flag while setting it, so a repeated calling state reports
      // the call once. The index operator creates the entry if it is not there yet.
      if (!std::exchange(callMap_[id].callingReported, true)) ReportCallEvent(call, kReportCalling);
      break;
    case Sip::kCallStateEarly:
      if (call.type == Sip::kCallOutgoing) text = LangString(L"IDS_VOIP_STATUS_RINGING");
      break;
    case Sip::kCallStateConnecting:
      text = LangString(L"IDS_VOIP_STATUS_CONNECTING");
      if (call.type != Sip::kCallOutgoing) agent_->Ring(false);
      break;
    case Sip::kCallStateConfirmed:
      text = LangString(L"IDS_VOIP_STATUS_IN_USE");
      callMap_[id].confirmed = true;
      if (call.type == Sip::kCallOutgoing) {
        // Outside a conference only the active call may talk. If a second call is placed before
        // the first is answered, the first is no longer active and goes on hold when its answer
        // comes.
        if (!conference_ && !agent_->IsActiveCall(id)) agent_->Hold(id);
      } else {
        CallPage(L"SetCallIncoming", QJsonArray{id, false}, true);
      }
      ReportCallEvent(call, kReportConfirmed);
      CallPage(L"StartCallTimer", QJsonArray{id}, true);
      break;
    case Sip::kCallStateDisconnected:
      if (call.lastStatusCode == Sip::kTransferredStatusCode) {
        // For a transferred call, OnCallTransferred sets the status, stops the timer, removes the
        // row and sends the report; repeating that here would overwrite its text and report an
        // extra end.
        setText = false;
      } else {
        const int code = call.lastStatusCode;
        // In SIP, 200 is a normal end, 487 a cancelled request and 603 a decline, so these bring
        // no error message. A busy line, 486, does.
        if (code != 200 && code != 487 && code != 603) ShowDialFailure(code, L"IDS_VOIP_MSG_OPT_OK");
        text = LangString(L"IDS_VOIP_STATUS_DISCONNECTED");
        if (!call.confirmed && call.type != Sip::kCallOutgoing) agent_->Ring(false);
        ReportCallEvent(call, kReportEnded);
        CallPage(L"EndCallTimer", QJsonArray{id}, true);
        CallPage(L"RemoveCall", QJsonArray{id, kRemoveDelayMs}, true);
      }
      // Compared by id, so the end of another call does not forget the one still ringing.
      if (ringingCall_ == id) ringingCall_ = -1;
      // A call the user declined ends with 603 and is not counted as missed.
      if (call.type == Sip::kCallMissed && call.lastStatusCode != 603) OnMissedCall();
      AddToHistory(call);
      RedrawCallTab(id);
      // Last, because the report reads the chat id and the redraw finds the tab through this
      // entry.
      callMap_.erase(id);
      break;
    default:
      break;
  }
  if (setText) CallPage(L"SetCallStatusText", QJsonArray{id, Text(text)}, true);
}

void VoIPPhone::OnIncomingCall(const Sip::Call& call) {
  ShowIncomingCallAlert(call);
  ringingCall_ = call.callId;
  ShowCall(call);
  CallPage(L"SetCallStatusText",
           QJsonArray{call.callId, Text(LangString(L"IDS_VOIP_STATUS_INCOMING"))}, true);
  CallPage(L"SetCallIncoming", QJsonArray{call.callId, true}, true);
  agent_->Ring(true);
  if (ReadCallTabSettings().incoming) OpenCallTab(call.callId);
  ReportCallEvent(call, kReportIncoming);
}

void VoIPPhone::OnMediaState(const Sip::Call& call) {
  // Leaves the transferring text in place when the hold is only part of a transfer.
  if (call.heldForTransfer) return;
  const int media = agent_->GetMediaStatus(call.callId);
  const bool held = media == Sip::kMediaLocalHold || media == Sip::kMediaRemoteHold;
  CallPage(L"SetCallStatusText",
           QJsonArray{call.callId, Text(LangString(held ? L"IDS_VOIP_STATUS_ON_HOLD"
                                                        : L"IDS_VOIP_STATUS_IN_USE"))},
           true);
  CallPage(L"SetCallActive", QJsonArray{call.callId, !held}, true);
  // Stored before the redraw, since GetCallTabPart reads this flag. Media events for a call with
  // no entry do not create one.
  if (auto it = callMap_.find(call.callId); it != callMap_.end()) it->second.held = held;
  RedrawCallTab(call.callId);
}

void VoIPPhone::OnCallTransferred(const Sip::Call& call) {
  CallPage(L"SetCallStatusText",
           QJsonArray{call.callId, Text(LangString(L"IDS_VOIP_STATUS_TRANSFERRED"))}, true);
  CallPage(L"EndCallTimer", QJsonArray{call.callId}, true);
  CallPage(L"RemoveCall", QJsonArray{call.callId, kRemoveTransferredDelayMs}, true);
  ReportCallEvent(call, kReportTransferred);
}

void VoIPPhone::OnMissedCall() {
  // The old notice is replaced, not added to: after a third missed call one notice remains, with
  // the count 3. ShowMissedCalls sets the count back to 0.
  KillMessage(kMsgMissedCalls, true);
  ++missedCalls_;
  const std::wstring text = missedCalls_ == 1
                                ? LangFormat(L"IDS_VOIP_MSG_MISSEDCALL", missedCalls_)
                                : LangFormat(L"IDS_VOIP_MSG_MISSEDCALLS", missedCalls_);
  DisplayMessage(LangString(L"IDS_VOIP_MSG_ALERT_CAP"), text,
                 {{LangString(L"IDS_VOIP_MSG_OPT_DISMISS"), L"external.ResetMissedCalls();", true},
                  {LangString(L"IDS_VOIP_MSG_OPT_VIEW"), L"external.ShowMissedCalls();", true}},
                 kMsgMissedCalls, true);
}

void VoIPPhone::AddToHistory(const Sip::Call& call) {
  VoIPCallRecord record;
  // The time is that of the call's end, when OnCallState adds the record, not of its start.
  record.time = static_cast<int64_t>(std::time(nullptr));
  record.foundContact = GetCallerName(call, record.callerId);
  record.uri = SipUriUserPart(call.remoteText);
  record.duration = call.connectedSeconds;
  record.xconnectCode = call.lastStatusCode;
  record.type = call.type;
  if (!GlobalDataStore().AddCallHistory(record))
    Log(2, L"A call could not be added to the call history.");
  else if (historyDialog_ && historyDialog_->IsOpen())
    historyDialog_->AddCall(record);
  // The page gets the item even when storing failed, so the call still shows there.
  InsertHistoryItem(record, true);
}

// ---- The incoming-call alert ---------------------------------------------------------------

void VoIPPhone::ShowIncomingCallAlert(const Sip::Call& call) {
  if (!alertWindow_) return;
  auto alert = std::make_unique<IncomingCallAlertMarshalData>();
  std::wstring name;
  if (GetCallerName(call, name)) alert->callerName = name;  // a contact's name only
  if (mainWindow_) mainWindow_->GetVoIPAccount(alert->accountName, alert->guid);
  alert->callId = call.callId;
  alert->callerNumber = SipUriUserPart(call.remoteText);
  // The alert can outlive the phone. The guarded pointer turns null when the phone is destroyed,
  // and the buttons then return false instead of calling into it.
  QPointer<VoIPPhone> self(this);
  alert->button1 = [self](const std::shared_ptr<PopupAlertWindowBase>& window) {
    return self && self->OnAnswerAlert(window);
  };
  alert->button2 = [self](const std::shared_ptr<PopupAlertWindowBase>& window) {
    return self && self->OnDeclineAlert(window);
  };
  alertWindow_->PostPopupAlert(std::move(alert));
}

bool VoIPPhone::OnAnswerAlert(const std::shared_ptr<PopupAlertWindowBase>& alert) {
  if (!alert || alert->GetAlertType() != kAlertIncomingCall) return false;
  const int callId = alert->GetCallId();
  // The caller may have hung up before the click. The alert is closed and counted as handled
  // either way.
  if (agent_->FindCall(callId)) {
    agent_->SwitchToCall(callId);
    agent_->Answer(callId);
  }
  alert->Close();
  return true;
}

bool VoIPPhone::OnDeclineAlert(const std::shared_ptr<PopupAlertWindowBase>& alert) {
  if (!alert || alert->GetAlertType() != kAlertIncomingCall) return false;
  // Goes through HangUpCall, so the declined report and the page's status are the same as when
  // declining in the phone, and a call that is already gone is ignored.
  HangUpCall(alert->GetCallId());
  alert->Close();
  return true;
}

}  // namespace QN

// The main window's pop-up alerts: the requests the connections, server tabs and the phone
// post, unpacked by kind and handed to the alert manager; and the alerts that go when their
// account logs out or their chat is no longer pending.
#include "common/Log.h"
#include "console/connection/ConnectionEvents.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/ServerTab.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// The text id of a staff member's new status; none for busy and for codes it does not know.
const wchar_t* StaffStatusTextId(int32_t status) {
  // Codes 2 and 7 share the offline text, and 3 and 6 the away text, so a status of 7 gives
  // IDS_POPUP_STAFF_OFFLINE.
  switch (status) {
    case 1: return L"IDS_POPUP_STAFF_ONLINE";
    case 2:
    case 7: return L"IDS_POPUP_STAFF_OFFLINE";
    case 3:
    case 6: return L"IDS_POPUP_STAFF_AWAY";
    case 4: return L"IDS_POPUP_STAFF_BACKSHORTLY";
    // A code such as 5 or 0 ends here, and the null makes OnStaffAlert return without showing or
    // logging anything.
    default: return nullptr;
  }
}

}  // namespace

// May be called again: the manager is built on the first call and kept, and a later call only
// reads the time to live afresh. Until the first call alerts_ is null, and both OnPopupAlert and
// OnAlertsEvent do nothing.
void MainFrame::CreateAlerts() {
  if (!alerts_) {
    // A player supplied through parts_ is moved out, leaving that member empty, and then handed on
    // to the manager; the default one is made only when none was supplied.
    std::unique_ptr<IAlertSoundPlayer> sounds = std::move(parts_.alertSounds);
    if (!sounds) sounds = MakeAlertSoundPlayer();
    alerts_ = std::make_unique<PopupAlertManager>(app_.GetConnectionManager(), std::move(sounds));
  }
  alerts_->SetTimeToLive(PopupAlertManager::ReadTimeToLive());
}

// The single entry for posted alerts. The handlers below use alerts_ without testing it, so they
// rely on the check made here. They get a reference into the record, which must not be kept after
// they return.
void MainFrame::OnPopupAlert(std::unique_ptr<PopupAlertMarshalData> alert) {
  // The record goes when this returns, whatever its kind.
  if (!alert || !alerts_ || shuttingDown_) return;
  // A non-owning view for the casts below; alert keeps the ownership until the function ends.
  PopupAlertMarshalData* record = alert.get();
  // The tag picks the handler and dynamic_cast confirms the record's real class. A record whose
  // tag and class disagree is dropped silently instead of being read as the wrong type.
  switch (record->alertType) {
    case kAlertChat:
      if (auto* chat = dynamic_cast<ChatAlertMarshalData*>(record)) OnChatAlert(*chat);
      break;
    case kAlertVisitor:
      if (auto* visitor = dynamic_cast<VisitorAlertMarshalData*>(record)) OnVisitorAlert(*visitor);
      break;
    case kAlertStaff:
      if (auto* staff = dynamic_cast<StaffAlertMarshalData*>(record)) OnStaffAlert(*staff);
      break;
    case kAlertIncomingCall:
      if (auto* call = dynamic_cast<IncomingCallAlertMarshalData*>(record)) OnIncomingCallAlert(*call);
      break;
    case kAlertClickToCall:
      if (auto* call = dynamic_cast<ClickToCallAlertMarshalData*>(record)) OnClickToCallAlert(*call);
      break;
    case kAlertCustom:
      if (auto* custom = dynamic_cast<CustomAlertMarshalData*>(record)) OnCustomAlert(*custom);
      break;
    case kAlertStaffInvite:
      if (auto* invite = dynamic_cast<StaffInviteAlertMarshalData*>(record)) OnStaffInviteAlert(*invite);
      break;
    case kAlertMessage:
      if (auto* message = dynamic_cast<MessageAlertMarshalData*>(record)) OnMessageAlert(*message);
      break;
    // A kind without a handler is ignored and leaves no log entry.
    default:
      break;
  }
}

// Call it directly after the failed Show call, because it reads the manager's last error, which
// another call on alerts_ could replace. The localized text serves as the log format and the error
// as its argument.
void MainFrame::LogAlertFailure() {
  Log(Platform::kLogError, LangString(L"IDS_POPUP_LOG_MSG"), alerts_->GetLastError());
}

void MainFrame::OnChatAlert(const ChatAlertMarshalData& alert) {
  if (!alerts_->ShowChatAlert(alert.accountName, alert.guid, alert.chat, alert.visitor,
                              alert.isTransfer, alert.button1, alert.button2, nullptr))
    LogAlertFailure();
  // The account's tab asks for attention even when the pop-up was kept away.
  TabbedWindow* active = tabbedView_ ? tabbedView_->GetActiveTabWindow() : nullptr;
  // With no tab strip or no active tab the highlight is skipped.
  if (!active) return;
  // The alert names its account by guid only, so the connection is looked up now, and one no
  // longer found ends the work.
  const ConnectionPtr connection = app_.GetConnectionManager().FindConnection(alert.guid);
  if (!connection) return;
  const auto tab = std::dynamic_pointer_cast<ServerTab>(connection->GetServerView());
  // The tab is converted to TabbedWindow so that both pointers are compared as the same base type.
  // A tab already in front needs no highlight.
  if (!tab || static_cast<TabbedWindow*>(tab.get()) == active) return;
  // tabbedView_ needs no test here, since active can be non-null only when it is set.
  if (TabItem* item = tab->GetTabItem()) tabbedView_->HighlightTab(item, true);
}

void MainFrame::OnVisitorAlert(const VisitorAlertMarshalData& alert) {
  if (!alerts_->ShowVisitorAlert(alert.accountName, alert.guid, alert.visitor, nullptr))
    LogAlertFailure();
}

void MainFrame::OnStaffAlert(const StaffAlertMarshalData& alert) {
  const wchar_t* id = StaffStatusTextId(alert.status);
  if (!id) return;
  // The name is formatted into the localized status text here, so the manager receives a finished
  // sentence.
  if (!alerts_->ShowStaffStatusAlert(alert.accountName, alert.guid, LangFormat(id, alert.fullName),
                                     nullptr))
    LogAlertFailure();
}

void MainFrame::OnIncomingCallAlert(const IncomingCallAlertMarshalData& alert) {
  if (!alerts_->ShowIncomingCallAlert(alert.accountName, alert.guid, alert.callerName,
                                      alert.callerNumber, alert.callId, alert.button1,
                                      alert.button2, alert.button3))
    LogAlertFailure();
}

void MainFrame::OnClickToCallAlert(const ClickToCallAlertMarshalData& alert) {
  if (!alerts_->ShowClickToCallAlert(alert.accountName, alert.guid, alert.chat, alert.visitor,
                                     alert.phoneNumber, alert.button1, alert.button2,
                                     alert.button3))
    LogAlertFailure();
}

void MainFrame::OnCustomAlert(const CustomAlertMarshalData& alert) {
  if (!alerts_->ShowCustomAlert(alert.accountName, alert.guid, alert.title, alert.text,
                                alert.button3))
    LogAlertFailure();
}

void MainFrame::OnStaffInviteAlert(const StaffInviteAlertMarshalData& alert) {
  if (!alerts_->ShowStaffInviteAlert(alert.accountName, alert.guid, alert.staffChat,
                                     alert.button1, alert.button2, alert.button3))
    LogAlertFailure();
}

void MainFrame::OnMessageAlert(const MessageAlertMarshalData& alert) {
  if (!alerts_->ShowMessageAlert(alert.accountName, alert.guid, alert.title, alert.text,
                                 alert.wasForeground, alert.chatView, nullptr))
    LogAlertFailure();
}

// Both connection and event must be non-null, as they are dereferenced without a test.
void MainFrame::OnAlertsEvent(const ConnectionPtr& connection, const EventPtr& event) {
  if (!alerts_) return;
  const std::wstring guid = connection->GetGuid();
  switch (event->kind) {
    case kEventLoggingOut:
      // The guid is the same key the Show calls passed when the alerts were created.
      alerts_->RemoveAccountAlerts(guid);
      break;
    case kEventUpdate:
      // The static_cast is unchecked and relies on kEventUpdate being carried only by EventUpdate
      // objects. The tab's highlight, which OnChatAlert may have set, is cleared only when this
      // call returns true.
      if (alerts_->RemoveStaleChatAlerts(guid, static_cast<const EventUpdate&>(*event).update)) {
        if (const std::shared_ptr<ServerTab> tab = GetServerTab(connection))
          if (TabItem* item = tab->GetTabItem()) tabbedView_->HighlightTab(item, false);
      }
      break;
    default:
      break;
  }
}

}  // namespace QN

// Where the protocol meets the user: each connection event, on the UI thread, becomes the views,
// log lines, balloons and status texts the staff member sees; the timers keep visitors and chats
// polled; the idle monitor turns online accounts away and back.
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "common/AppSettings.h"
#include "common/IdleMonitor.h"
#include "common/Log.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionEvents.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/MainFrameCommands.h"
#include "console/shell/ServerTab.h"
#include "console/shell/TabGroup.h"
#include "console/shell/QuenloApp.h"
#include "console/visitors/ServerView.h"
#include "platform/core/Heap.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// Receives the connections' events and routes them by kind to a handler, which writes the log,
// shows balloons or status texts, and updates the tray icon, server tab and online count. Handlers
// for login, logging out and logout recount the online accounts from the connections. A final
// update failure leads to a question asked later from the event loop, and two sets of account
// GUIDs record which questions are open and which accounts logged in meanwhile. The timers queue
// requests on the accounts, whose answers return as events, and the idle monitor's callback sets
// or lifts the automatic away status.
constexpr int kIconInformation = Telvar::SystemTray::kInfoInfo;
constexpr int kIconWarning = Telvar::SystemTray::kInfoWarning;
constexpr int kIconError = Telvar::SystemTray::kInfoError;
// 0x31 is the exclamation icon, 0x30, combined with the OK and Cancel buttons, 0x01.
constexpr unsigned kOkCancelExclamation = 0x31;
// The remote-support version this console speaks.
constexpr wchar_t kFarolyVersion[] = L"2";
// How often the heaps give their free pages back while updates come.
constexpr qint64 kHeapReleaseMs = 60'000;

// A line of the event log whose text came from outside: it is never read as a format.
void LogText(int level, const std::wstring& text) { Log(level, L"%s", text); }

}  // namespace

// The limit counts the kept characters and not the dots: a text exactly at the limit is returned
// whole, and one character more gives a result three characters longer than the limit.
std::wstring MainFrame::Abbreviate(const std::wstring& text) {
  if (text.size() <= kAbbreviateMax) return text;
  return text.substr(0, kAbbreviateMax) + L"...";
}

// ---- balloons ---------------------------------------------------------------------------------

bool MainFrame::ShowBalloon(const BalloonInfo& info) {
  if (!tray_) return false;
  // A negative timeout becomes 0 before the cast; otherwise -1 would turn into 4294967295.
  const uint32_t id = tray_->ShowBalloonWithId(info.title, info.text,
                                               static_cast<uint32_t>(std::max(info.timeoutMs, 0)),
                                               static_cast<uint32_t>(info.icon));
  // Id 0 means that no balloon was shown. Only a shown one is recorded, under the id by which its
  // info, with the click action, can be found again.
  if (id == 0) return false;
  balloons_.Add(id, info);
  return true;
}

void MainFrame::ShowFailureBalloon(const std::wstring& title, const std::wstring& text, int icon) {
  BalloonInfo info;
  info.title = title;
  info.text = text;
  info.icon = icon;
  // A click shows the event log, as its command does.
  info.clickAction = [frame = QPointer<MainFrame>(this)] {
    // The click can come long after the balloon was made. The guarded pointer reads null once the
    // window is destroyed, and the registry is checked as well.
    if (frame && frame->commands_) frame->commands_->Dispatch(Cmd::kEventLog);
  };
  ShowBalloon(info);
}

void MainFrame::ShowUpdateFailureBalloon(const std::wstring& accountName,
                                         const std::wstring& error) {
  ShowFailureBalloon(LangFormat(L"IDS_NETERR_UPDATEFAILED_BALLOON_TITLE", accountName),
                     LangFormat(L"IDS_NETERR_UPDATEFAILED_BALLOON_TEXT", accountName,
                                Abbreviate(error)),
                     kIconInformation);
}

void MainFrame::ShowFarolyCodeDialog(int code, const std::wstring& pageUrl,
                                     const std::wstring& codePageUrl) {
  if (parts_.eventServices) parts_.eventServices->ShowFarolyCodeDialog(code, pageUrl, codePageUrl);
}

// ---- neighbours -------------------------------------------------------------------------------

void MainFrame::UpdateStaffList(const ConnectionPtr& connection) {
  // The list shows the current account alone, so an event of another account must not overwrite
  // it.
  if (!connection || connection != app_.GetConnectionManager().GetCurrentConnection()) return;
  // The exchange passes a pending reset on once: the first update after the flag was set gets
  // true, the following ones false. Without a staff list the flag is not touched and stays
  // pending.
  if (parts_.staffList) parts_.staffList->Update(connection, std::exchange(staffListReset_, false));
}

void MainFrame::UpdateChatQueue(const ConnectionPtr& connection) {
  if (!connection || connection != app_.GetConnectionManager().GetCurrentConnection()) return;
  // OnUpdateEvent calls this while it already holds the same connection's lock, so the lock has to
  // be one that a thread can take twice.
  ConnectionLock lock(connection);
  // Returning here, before the exchange below, keeps a pending queue reset for the first call that
  // has an update to show.
  if (!connection->GetUpdateInfo()) return;
  if (parts_.chatQueue) parts_.chatQueue->Update(connection, std::exchange(queueReset_, false));
}

void MainFrame::CheckVoIPAccountOffline(const ConnectionPtr& connection) {
  // Acts only once the status is offline, so callers can run it after any login or logout step
  // without checking first.
  if (!connection || connection->GetStatus() != kStatusOffline) return;
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.voip.get());
  if (connection->GetGuid() == settings.voip->ACCOUNTID && parts_.eventServices)
    parts_.eventServices->SetPhoneStatus(4);
}

void MainFrame::RecountOnline() {
  // Read from the accounts themselves, so a logging-out without its login never lets it drift.
  int online = 0;
  // An account that is logging out no longer counts, even while it is still logged in. With one
  // account online, one logging out and one offline, the count is 1.
  for (const ConnectionPtr& connection : app_.GetConnectionManager().GetConnections())
    if (connection->IsLoggedIn() && !connection->IsLoggingOut()) ++online;
  onlineCount_ = online;
  UpdateOnlineControls();
}

// ---- the dispatch -----------------------------------------------------------------------------

void MainFrame::OnConnectionEvent(const ConnectionPtr& connection, const EventPtr& event) {
  if (!connection || !event) return;
  const std::wstring account = connection->GetAccountName();
  const Telvar::ErrorInfo& error = event->error;
  // The kind alone tells the event's concrete type. The static casts below check nothing, so an
  // event must carry the kind that belongs to its class.
  switch (event->kind) {
    case kEventLogin:
      OnLoginEvent(connection, event);
      break;
    case kEventLoggingOut:
      OnLoggingOutEvent(connection);
      break;
    case kEventLogout:
      OnLogoutEvent(connection, *event);
      break;
    case kEventUpdate:
      // An update that carries an error is dropped, so the views keep showing the data they have.
      if (error.code == 0) OnUpdateEvent(connection, static_cast<const EventUpdate&>(*event));
      break;
    case kEventUpdateRetrying: {
      const int retry = static_cast<const EventUpdateRetrying&>(*event).retryCount;
      LogText(Platform::kLogError,
              LangFormat(L"IDS_NETERR_UPDATEFAILED_RETRY_LOG", account, error.text, retry));
      // A retry gives a log line and a passing status text but no balloon; balloons come with the
      // final failure.
      SetStatusText(LangFormat(L"IDS_NETERR_UPDATEFAILED_RETRY_STATUSBAR", account, retry),
                    kEventStatusSeconds);
      break;
    }
    case kEventUpdateFailure:
      OnUpdateFailureEvent(connection, static_cast<const EventUpdateFailure&>(*event));
      break;
    case kEventChatUpdate:
      if (error.code != 0)
        LogText(Platform::kLogError,
                LangFormat(L"IDS_NETERR_CHATUPDATEFAILED_LOG", account, error.text));
      break;
    case kEventStartStaffChat: {
      const auto& start = static_cast<const EventStartStaffChat&>(*event);
      // Stays empty while things go well; it is filled either from the event's error or when the
      // chat cannot be opened here.
      std::wstring failure;
      if (error.code != 0) {
        failure = error.text;
      } else {
        auto chat = std::make_shared<ChatInfo>();
        chat->chatObjectId = start.chatObjectId;
        chat->chatSessionId = start.chatSessionId;
        chat->userFullName = start.staffName;
        chat->userEmail = start.staffEmail;
        // Entered, as a staff chat, selected and asking for attention.
        if (!connection->OpenChat(chat, nullptr, true, true, true, true))
          failure = LangString(L"IDS_MSG_STARTCHATFAIL");
      }
      // Both conditions are needed: an error may come with an empty text, and OpenChat can fail
      // although the event itself had no error.
      if (error.code == 0 && failure.empty()) break;
      LogText(Platform::kLogError, LangFormat(L"IDS_NETERR_STAFFCHATFAILED_LOG", start.staffName,
                                              account, failure));
      ShowFailureBalloon(LangFormat(L"IDS_NETERR_STAFFCHATFAILED_BALLOON_TITLE", account),
                         LangFormat(L"IDS_NETERR_STAFFCHATFAILED_BALLOON_TEXT", start.staffName,
                                    Abbreviate(failure)),
                         kIconError);
      break;
    }
    case kEventFarolyRequestCode: {
      const auto& answer = static_cast<const EventFarolyRequestCode&>(*event);
      std::wstring failure;
      // Kept apart from the text, because the server's message may be empty although the request
      // failed.
      bool failed = true;
      if (error.code != 0) {
        failure = error.text;
      } else if (answer.result != 0) {
        failure = answer.message;
      } else {
        failed = false;
        std::wstring pageUrl, codePageUrl, form;
        // The two requests differ in their first argument and yield the dialog's two addresses;
        // the form output is not passed on.
        connection->GetWebPageRequest(1, pageUrl, form);
        connection->GetWebPageRequest(2, codePageUrl, form);
        ShowFarolyCodeDialog(answer.code, pageUrl, codePageUrl);
      }
      if (!failed) break;
      LogText(Platform::kLogError,
              LangFormat(L"IDS_NETERR_FAROLYREQCODEFAILED_BALLOON_LOG", account, failure));
      ShowFailureBalloon(LangFormat(L"IDS_NETERR_FAROLYREQCODEFAILED_BALLOON_TITLE", account),
                         LangFormat(L"IDS_NETERR_FAROLYREQCODEFAILED_BALLOON_TEXT",
                                    Abbreviate(failure)),
                         kIconError);
      break;
    }
    case kEventChatProtocolHook:
      OnChatProtocolHookEvent(connection, static_cast<const EventChatProtocolHook&>(*event));
      break;
    default:
      break;
  }
}

// A login ends in one of three ways. Code 0 goes straight through, an unsupported version is
// reported and then treated as a login, and any other code is reported and returns before the
// statistics, the server tab or the tray icon are touched.
void MainFrame::OnLoginEvent(const ConnectionPtr& connection, const EventPtr& loginEvent) {
  const auto& event = static_cast<const EventLogin&>(*loginEvent);
  const std::wstring account = connection->GetAccountName();
  const int32_t code = event.error.code;
  if (code == kResultUnsupportedVersion) {
    // The server is older than this console supports: said once, then used all the same.
    LogText(Platform::kLogWarning, event.error.text);
    ShowFailureBalloon(LangString(L"IDS_WARNING"), Abbreviate(event.error.text), kIconInformation);
  } else if (code != 0) {
    LogText(Platform::kLogError,
            LangFormat(L"IDS_NETERR_LOGINFAILED_LOG", account, event.error.text));
    ShowFailureBalloon(LangFormat(L"IDS_NETERR_LOGINFAILED_BALLOON_TITLE", account),
                       LangFormat(L"IDS_NETERR_LOGINFAILED_BALLOON_TEXT", account,
                                  Abbreviate(event.error.text)),
                       kIconInformation);
    CheckVoIPAccountOffline(connection);
    // Recounted on failure too, so the count and the controls that depend on it match the
    // accounts' present state.
    RecountOnline();
    return;
  }

  ConnectionManager& manager = app_.GetConnectionManager();
  manager.UpdateConnectionStats(ConnectionStatistics::kLogin, connection);
  const LoginInfo& login = event.loginInfo;
  // The session ids stay out of the log: they are the account's credentials while it is online.
  LogText(Platform::kLogInformation,
          LangFormat(L"IDS_NET_LOGIN_LOG", account, connection->GetAccount().GetUser(), std::wstring(),
                     std::wstring(), login.serverVersion.text, std::wstring()));
  // The versions are compared as whole strings, so "2.0" or an empty version does not match "2". A
  // mismatch only marks the feature as unavailable for this account; the login carries on.
  const bool farolyMatches = login.farolyVersion == kFarolyVersion;
  connection->SetFarolyAvailable(farolyMatches);
  if (!farolyMatches) {
    LogText(Platform::kLogWarning,
            LangFormat(L"IDS_NET_LOGIN_FAROLY_VERSION_LOG",
                       login.farolyVersion.empty() ? LangString(L"IDS_EMPTY") : login.farolyVersion,
                       std::wstring(kFarolyVersion)));
    ShowFailureBalloon(LangFormat(L"IDS_NET_LOGIN_FAROLY_VERSION_BALLOON_TITLE", account),
                       LangString(L"IDS_NET_LOGIN_FAROLY_VERSION_BALLOON_TEXT"), kIconWarning);
  }
  if (connection->IsVoIPAccountConnection() && parts_.eventServices)
    parts_.eventServices->SetRecordCalls(login.recordPhoneCalls);
  // A connection-lost question still open for this account has been answered by this login.
  if (auto found = lostQuestions_.find(connection->GetGuid()); found != lostQuestions_.end())
    loggedInAgain_.insert(*found);

  OnServerTabEvent(connection, loginEvent);
  CheckVoIPAccountOffline(connection);
  UpdateTrayIcon(connection, true);
  RecountOnline();
  UpdateStatusBar(connection);
}

void MainFrame::OnLoggingOutEvent(const ConnectionPtr& connection) {
  const std::wstring guid = connection->GetGuid();
  if (TabbedView* strip = tabbedView_.get()) {
    // The account's browser tabs stay open: they move to the default group.
    if (TabGroupBase* fallback = strip->FindGroup(kDefaultTabGroupKey)) {
      // Only browser tabs whose group key is this account's GUID are moved; tabs without a group
      // and those of other accounts are passed over.
      for (int i = 0; i < strip->Model().GetCount(); ++i) {
        TabbedWindow* tab = strip->GetTabWindow(i);
        if (tab && tab->GetTabKind() == kTabKindBrowser && tab->GetGroup() &&
            tab->GetGroup()->GetKey() == guid) {
          // This has to happen before RemoveGroup below, or the browser tabs would still belong to
          // the group when it is removed.
          tab->SetGroup(fallback);
          strip->RedrawTab(i);
        }
      }
    }
    // The server tab leaves without asking for another logout, then the chat tabs with the group.
    OnServerTabEvent(connection, std::make_shared<EventLoggingOut>());
    // Looked up only after the server tab has handled the event, so a group that does not exist by
    // then is left alone.
    if (strip->FindGroup(guid)) strip->RemoveGroup(guid);
  }
  CheckVoIPAccountOffline(connection);
  UpdateTrayIcon(connection, true);
  RecountOnline();
}

// A failed logout differs from a successful one only in what is reported. The clean-up after it is
// the same for both, so a server that did not answer properly cannot leave the account's chats or
// view behind.
void MainFrame::OnLogoutEvent(const ConnectionPtr& connection, const Event& event) {
  const std::wstring account = connection->GetAccountName();
  if (event.error.code != 0) {
    LogText(Platform::kLogError,
            LangFormat(L"IDS_NETERR_LOGOUTFAILED_LOG", account, event.error.text));
    ShowFailureBalloon(LangFormat(L"IDS_NETERR_LOGOUTFAILED_BALLOON_TITLE", account),
                       LangFormat(L"IDS_NETERR_LOGOUTFAILED_BALLOON_TEXT", account,
                                  Abbreviate(event.error.text)),
                       kIconInformation);
  } else {
    LogText(Platform::kLogInformation, LangFormat(L"IDS_NET_LOGOUT_LOG", account));
  }
  app_.GetConnectionManager().UpdateConnectionStats(ConnectionStatistics::kLogout, connection);
  // Only now is the account's status offline: the phone of the account follows it here.
  CheckVoIPAccountOffline(connection);
  UpdateTrayIcon(connection, true);
  connection->ClearChats();
  // The server tab gets a new event instead of the received one, so a logout error is not passed
  // on to it.
  OnServerTabEvent(connection, std::make_shared<EventLogout>());
  // Cleared after the server tab has handled the logout, so the connection still has its view
  // during that step.
  connection->SetServerView(nullptr);
  RecountOnline();
  UpdateStatusBar(connection);
}

void MainFrame::OnUpdateEvent(const ConnectionPtr& connection, const EventUpdate& event) {
  {
    // The connection's update thread cannot replace the update while the views read it.
    ConnectionLock lock(connection);
    // The statistics are brought up to date first, before the lists, the status bar and the server
    // tab are refreshed.
    app_.GetConnectionManager().UpdateConnectionStats(ConnectionStatistics::kUpdate, connection);
    UpdateStaffList(connection);
    UpdateChatQueue(connection);
    UpdateStatusBar(connection);
    UpdateTrayIcon(connection, false);
    if (std::shared_ptr<ServerTab> tab = GetServerTab(connection))
      tab->GetView().Update(connection, event.firstUpdate);
  }
  // Runs after the block above has released its lock, and only for the first update, so chats are
  // not restored again with each poll.
  if (event.firstUpdate) connection->RestoreChats();
  if (commands_) commands_->RequestUpdate();
  UpdateCommandStates();
  // Every poll frees what it took, but the busiest moments (a burst of chats, an answer larger
  // than the others) leave free pages between the blocks still in use, and the heaps would keep
  // them for good. Riding on an update, this wakes nothing of its own.
  if (!sinceHeapRelease_.isValid() || sinceHeapRelease_.elapsed() >= kHeapReleaseMs) {
    // The first update always gets here, as the clock is not valid until it has been started. With
    // updates every 25 seconds, a release at 0 is followed by the next at 75, the first update at
    // or past 60.
    Platform::ReleaseFreePages();
    sinceHeapRelease_.start();
  }
}

void MainFrame::OnUpdateFailureEvent(const ConnectionPtr& connection,
                                     const EventUpdateFailure& event) {
  const std::wstring account = connection->GetAccountName();
  const std::wstring& message = event.error.text;
  // Both named reasons end in the question below; any other reason returns without a report or a
  // question.
  switch (event.reason) {
    case EventUpdateFailure::kReasonNotRetriable:
      ShowUpdateFailureBalloon(account, message);
      LogText(Platform::kLogError, LangFormat(L"IDS_NETERR_UPDATEFAILED_LOG", account, message));
      break;
    case EventUpdateFailure::kReasonRepeated:
      ShowUpdateFailureBalloon(account, message);
      LogText(Platform::kLogError,
              LangFormat(L"IDS_NETERR_UPDATEFAILED_FINALRETRY_LOG", account, message));
      SetStatusText(LangFormat(L"IDS_NETERR_UPDATEFAILED_FINALRETRY_STATUSBAR", account),
                    kEventStatusSeconds);
      break;
    default:
      return;
  }
  // The question waits until this dispatch is over, and an account has one at a time.
  const std::wstring guid = connection->GetGuid();
  // The insert fails when the GUID is already present, meaning that a question is waiting or on
  // screen, so repeated failures do not stack up message boxes.
  if (!lostQuestions_.insert(guid).second) return;
  // Drops a mark left from before, so that only a login after this failure counts as an answer to
  // the new question.
  loggedInAgain_.erase(guid);
  // The GUID is captured instead of the connection, so the account is looked up afresh when the
  // timer fires. With this window as context, the call is dropped if the window is destroyed
  // first.
  QTimer::singleShot(0, this, [this, guid] { AskConnectionLost(guid); });
}

void MainFrame::AskConnectionLost(const std::wstring& guid) {
  ConnectionManager& manager = app_.GetConnectionManager();
  ConnectionPtr connection = manager.FindConnection(guid);
  if (!connection || shuttingDown_) {
    // The entry must go on this path too; if it stayed, later failures of this account would never
    // bring up the question.
    lostQuestions_.erase(guid);
    return;
  }
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  // The box is modal but events are still handled while it is open. A login, a removed account or
  // a shutdown can therefore happen before this call returns, which is why the state is checked
  // again below.
  const int answer = Platform::ShowMessageBox(
      GetWindowId(), LangFormat(L"IDS_MSG_CONNECTION_LOST_TXT", connection->GetAccountName()),
      LangString(L"IDS_MSG_CONNECTION_LOST_CAP"), kOkCancelExclamation);
  // Removed before the answer is looked at, so no return below can leave the account marked as
  // having an open question.
  lostQuestions_.erase(guid);
  // Reads and clears the mark in one step: erase returns 1 if OnLoginEvent set it while the
  // question was open, otherwise 0.
  const bool relogged = loggedInAgain_.erase(guid) != 0;
  if (answer != Platform::IDOK || shuttingDown_) return;
  // What happened while the question showed decides: an account removed, logging in or logged
  // in again meanwhile is left as it is.
  connection = manager.FindConnection(guid);
  if (!connection || relogged || connection->IsLoggingIn()) return;
  // A logout still under way finishes first: the login waits behind it in the account's queue.
  connection->LoginWithSavedStatus();
}

void MainFrame::OnChatProtocolHookEvent(const ConnectionPtr& connection,
                                        const EventChatProtocolHook& event) {
  if (!event.chatEvent) return;
  const std::wstring account = connection->GetAccountName();
  const bool ok = event.confirmed;
  // The fallback is for a failure without a text; a confirmed event keeps its text even when that
  // is empty.
  const std::wstring message =
      !ok && event.text.empty() ? LangString(L"IDS_UNKNOWN") : event.text;
  const BasicChatProtocolEvent& chatEvent = *event.chatEvent;
  // What the user sees of one confirmation: a status text when it worked, else a log line and
  // a balloon.
  auto report = [&](const std::wstring& status, const std::wstring& logLine,
                    const std::wstring& title, const std::wstring& text) {
    // The callers build both the success and the failure texts beforehand, and the choice between
    // them is made only here.
    if (ok) {
      SetStatusText(status, kEventStatusSeconds);
      return;
    }
    LogText(Platform::kLogError, logLine);
    ShowFailureBalloon(title, text, kIconError);
  };
  switch (chatEvent.type) {
    case kChatEventEnter: {
      // A confirmed entry is silent. A refused one takes the chat's tab away again and shows a
      // balloon, without a log line.
      if (ok) return;
      const auto& enter = static_cast<const ChatEventEnter&>(chatEvent);
      if (ChatViewPtr view = connection->FindChat(enter.enteredChatObjectId)) {
        // The view found need not be a tabbed window, and one that is may not be in the strip; in
        // both cases there is no tab to remove, but the balloon still appears.
        auto* tab = dynamic_cast<TabbedWindow*>(view.get());
        if (tab && tabbedView_ && tab->GetTabItem()) tabbedView_->RemoveTab(tab->GetTabItem());
      }
      ShowFailureBalloon(LangString(L"IDS_MSG_CHATENTERFAIL_BALLON_TITLE"), message, kIconError);
      return;
    }
    case kChatEventRefuse: {
      const std::wstring& reason = static_cast<const ChatEventRefuse&>(chatEvent).reason;
      report(LangFormat(L"IDS_MSG_CHATREFUSE", account, reason),
             LangFormat(L"IDS_MSG_CHATREFUSEFAIL_LOG", account, reason, message),
             LangString(L"IDS_MSG_CHATREFUSEFAIL_BALLOON_TITLE"),
             LangFormat(L"IDS_MSG_CHATREFUSEFAIL_BALLOON_TEXT", reason));
      return;
    }
    case kChatEventBanVisitor: {
      const auto& ban = static_cast<const ChatEventBanVisitor&>(chatEvent);
      // Both tables follow the order of the ban kinds, from a single address through class C and B
      // to class A, so a new kind has to be added at the same position in each.
      static constexpr const wchar_t* kDone[] = {L"IDS_MSG_BAN_IP", L"IDS_MSG_BAN_CLASSC",
                                                 L"IDS_MSG_BAN_CLASSB", L"IDS_MSG_BAN_CLASSA"};
      static constexpr const wchar_t* kFailed[] = {
          L"IDS_MSG_BANFAIL_LOG_IP_TEXT", L"IDS_MSG_BANFAIL_LOG_C_TEXT",
          L"IDS_MSG_BANFAIL_LOG_B_TEXT", L"IDS_MSG_BANFAIL_LOG_A_TEXT"};
      // Kinds start at 1 and the tables at 0, so kind 2 reads entry 1, the class C texts. Anything
      // outside 1 to 4 must stop here, before it is used as an index.
      if (ban.banKind < 1 || ban.banKind > 4) return;
      const std::wstring mask = ServerView::FormatBanMask(ban.banKind, ban.ipAddress);
      report(LangFormat(kDone[ban.banKind - 1], account, mask),
             LangFormat(kFailed[ban.banKind - 1], account, mask, message),
             LangString(L"IDS_MSG_BANFAIL_BALLOON_TITLE"),
             LangFormat(L"IDS_MSG_BANFAIL_BALLOON_TEXT", mask));
      return;
    }
    case kChatEventEngageVisitor: {
      // A reference into the event is enough, since the event outlives this call.
      const std::wstring& address = static_cast<const ChatEventEngageVisitor&>(chatEvent).ipAddress;
      report(LangFormat(L"IDS_MSG_PROACTIVE_CHAT", account, address),
             LangFormat(L"IDS_MSG_PROACTIVE_CHATFAIL_LOG_TEXT", account, address, message),
             LangString(L"IDS_MSG_PROACTIVE_CHATFAIL_BALLOON_TITLE"),
             LangFormat(L"IDS_MSG_PROACTIVE_CHATFAIL_BALLOON_TEXT", address));
      return;
    }
    case kChatEventAddNote: {
      const std::wstring& visitor = static_cast<const ChatEventAddNote&>(chatEvent).visitorText;
      report(LangFormat(L"IDS_MSG_ADDNOTE", account, visitor),
             LangFormat(L"IDS_MSG_NOTEFAIL_LOG_TEXT", account, visitor, message),
             LangString(L"IDS_MSG_NOTEFAIL_BALLOON_TITLE"),
             LangFormat(L"IDS_MSG_NOTEFAIL_BALLOON_TEXT", visitor));
      return;
    }
    default:
      return;  // a leave, and every other kind, reports nothing
  }
}

// ---- timers -----------------------------------------------------------------------------------

void MainFrame::OnTimer(int id) {
  switch (id) {
    // Both polling timers walk the accounts in the same way and differ only in the request they
    // send.
    case kTimerRefresh:
    case kTimerChatPoll:
      for (const ConnectionPtr& connection : app_.GetConnectionManager().GetConnections()) {
        // An account that is offline or on its way out gets no request.
        if (connection->IsLoggingOut() || connection->GetStatus() == kStatusOffline) continue;
        if (id == kTimerRefresh) {
          connection->QueueUpdate();
        } else {
          connection->SendChatUpdate(true);
        }
      }
      break;
    case kTimerStatusText:
      // Stopping the timer makes it act once for each text, after which the pane is emptied and
      // hidden until a text is set again.
      statusTextTimer_.stop();
      if (QLabel* pane = StatusLabel(kStatusTimed)) {
        pane->clear();
        pane->hide();
      }
      break;
    default:
      break;
  }
}

// Turning the timer on while it runs restarts it with the interval now in the settings, so this
// also applies a changed setting.
void MainFrame::SetRefreshTimer(bool on) {
  if (!on) {
    refreshTimer_.stop();
    return;
  }
  AppSettings& settings = GetAppSettings();
  int seconds = 0;
  {
    // The lock covers only the reading of the setting and is released before the timer is started.
    Telvar::SettingsCategoryLock lock(settings.general.get());
    seconds = settings.general->REFRESHDATAINTERVAL;
  }
  // At least one second, because a zero interval would fire continuously. A setting of 0 gives
  // 1000 ms, and 15 gives 15000 ms.
  refreshTimer_.start(std::max(seconds, 1) * 1000);
}

void MainFrame::RestartChatPollTimer() {
  chatPollTimer_.stop();
  AppSettings& settings = GetAppSettings();
  int seconds = 0;
  {
    Telvar::SettingsCategoryLock lock(settings.chat.get());
    seconds = settings.chat->POLLINTERVALSECONDS;
  }
  // The same one-second minimum as for the refresh timer keeps a zero or negative setting from
  // flooding the accounts with requests.
  chatPollTimer_.start(std::max(seconds, 1) * 1000);
}

// An unknown id counts as not running.
bool MainFrame::IsTimerRunning(int id) const {
  switch (id) {
    case kTimerRefresh: return refreshTimer_.isActive();
    case kTimerChatPoll: return chatPollTimer_.isActive();
    case kTimerStatusText: return statusTextTimer_.isActive();
    default: return false;
  }
}

// The interval is reported for a stopped timer too, so IsTimerRunning has to be asked whether it
// is active.
int MainFrame::GetTimerInterval(int id) const {
  switch (id) {
    case kTimerRefresh: return refreshTimer_.interval();
    case kTimerChatPoll: return chatPollTimer_.interval();
    case kTimerStatusText: return statusTextTimer_.interval();
    default: return 0;
  }
}

// ---- automatic away ---------------------------------------------------------------------------

void MainFrame::StartAutoAwayMonitor() {
  // Stopped first in any case, so that a restart never leaves a second monitor behind and
  // switching the setting off ends the one that is running.
  StopAutoAwayMonitor();
  AppSettings& settings = GetAppSettings();
  int enabled = 0, minutes = 0;
  {
    Telvar::SettingsCategoryLock lock(settings.chat.get());
    enabled = settings.chat->MARKAWAYENABLED;
    // Converted to milliseconds below: 10 minutes give 600000, and a negative value counts as 0.
    // The largest value that fits the 32-bit result is 71582.
    minutes = settings.chat->MARKAWAYMINUTES;
  }
  if (!enabled) return;
  // The monitor calls back on this thread; a window gone by then is not called.
  autoAwayRunning_ = StartIdleMonitor(
      [frame = QPointer<MainFrame>(this)](bool userActive) {
        if (frame) frame->OnIdleStateChanged(userActive);
      },
      static_cast<uint32_t>(std::max(minutes, 0)) * 60000u, kIdleCheckMs);
}

void MainFrame::StopAutoAwayMonitor() {
  // The flag is cleared and tested in one step, so the monitor is stopped only if it was started
  // here, and a second call does nothing.
  if (std::exchange(autoAwayRunning_, false)) StopIdleMonitor();
}

// When the user goes idle, SetAutoAway gets true, and when the user returns it gets false. An
// online account can be told false without having been away, and an away one true again, so
// SetAutoAway has to accept a repeated state.
void MainFrame::OnIdleStateChanged(bool userActive) {
  for (const ConnectionPtr& connection : app_.GetConnectionManager().GetConnections()) {
    const int32_t status = connection->GetStatus();
    // A status the user chose is never replaced.
    if (status == kStatusOnline || status == kStatusAutoAway) connection->SetAutoAway(!userActive);
  }
}

}  // namespace QN

// The console's soft phone: the page "voip.html" in the main window's phone pane, the SIP user
// agent it owns, and the phone's availability. One object for the program's life, made after the
// application object and destroyed before it; it lives on the UI thread. The agent's events come through the phone window as one queued
// call per event; the registration job runs on the work queue and reaches the phone only
// through posted calls.
#pragma once

#include <QJsonArray>
#include <QPoint>
#include <QVariant>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ui/DHTMLDialog.h"
#include "console/connection/ConnectionHost.h"
#include "console/voip/SipCredentials.h"
#include "console/voip/SipEvent.h"
#include "console/voip/SipInitInfo.h"
#include "console/voip/VoIPRecords.h"
#include "console/voip/Call.h"
#include "console/voip/phone/VoIPMainWindow.h"

class QDialog;
class QMenu;

namespace Sip {
class SipUserAgent;
}

namespace QN {

class IMainWindow;
class PopupAlertWindowBase;
class PhoneLink;
class RegistrationLink;
class VoIPContactsDlg;
class VoIPHistoryDlg;

// One choice of a page message: its text, the page script it runs (may be empty) and whether
// choosing it removes the message.
struct PhonePageOption {
  std::wstring text;
  std::wstring script;
  bool remove = true;
};

class VoIPPhone : public Telvar::DHTMLDialog, public Sip::SipEventListener, public IVoIPDialer {
  Q_OBJECT

 public:
  static constexpr const wchar_t* kPage = L"voip.html";
  // Main menu commands.
  static constexpr int kCmdCall = 1001, kCmdConference = 1002, kCmdContacts = 1003,
                       kCmdHistory = 1004, kCmdSettings = 1005;
  // Transfer menu commands: blind, and attended to one of the other calls.
  static constexpr int kCmdBlindTransfer = 1006, kCmdAttendedFirst = 1500,
                       kCmdAttendedLast = 1550;
  // How long an ended call stays on the page: after an ordinary end, after a transfer.
  static constexpr int kRemoveDelayMs = 250, kRemoveTransferredDelayMs = 2000;
  // Call report states.
  static constexpr int kReportCalling = 1, kReportIncoming = 2, kReportConfirmed = 3,
                       kReportEnded = 4, kReportDeclined = 5, kReportTransferred = 6;
  // What the phone keeps of a call beside the agent's record.
  struct CallInfo {
    std::weak_ptr<IPhoneCallTab> tab;
    int32_t chatObjectId = 0;
    bool confirmed = false;
    bool held = false;
    bool callingReported = false;  // the agent reports the calling state more than once
  };
  // What a call's tab shows: 0 in a confirmed call, 1 confirmed and on hold, 2 no such call or
  // not confirmed (yet or any more). From the events seen, so painting never asks the agent.
  int GetCallTabPart(int callId) const;
  // How long Stop(true) waits for the agent's shutdown, with the event loop running.
  static constexpr int kStopWaitMs = 15000;
  // The phone's page-message ids.
  static constexpr const wchar_t* kMsgRegFailed = L"msg_RegFailed";
  static constexpr const wchar_t* kMsgMissedCalls = L"msg_MissedCalls";

  explicit VoIPPhone(QWidget* parent = nullptr);
  ~VoIPPhone() override;

  // Loads "voip.html" into the view under `parent` (the main window's phone pane).
  bool Create(QWidget* parent);
  void SetMainWindow(IVoIPMainWindow* window) { mainWindow_ = window; }
  // Where the incoming-call alert goes.
  void SetAlertWindow(IMainWindow* window) { alertWindow_ = window; }
  IVoIPMainWindow* GetMainWindow() const { return mainWindow_; }
  // The staff member's name: the display name of the phone's calls.
  void SetStaffName(const std::wstring& name) { staffName_ = name; }

  void Start();
  // Stops the agent; with `wait`, returns once its shutdown ended (the event loop runs
  // meanwhile) or after kStopWaitMs.
  void Stop(bool wait);
  void Restart();
  // False when nothing was queued (incomplete account).
  bool Register(int requestedStatus = kVoIPStatusAvailable);
  void Unregister();
  void SetStatus(int status);
  // Any thread.
  int GetStatus() const { return status_.load(); }
  bool IsStarted() const;
  bool IsRegistered() const;
  bool IsRegistering() const { return registering_; }

  void AddStatusListener(IVoIPStatusListener* listener);
  void RemoveStatusListener(IVoIPStatusListener* listener);
  void NotifyStatusListeners();

  Sip::SipUserAgent& GetUserAgent() { return *agent_; }
  SipCredentials& GetCredentials() { return storedAccount_; }
  // The contacts window (one object for the phone's life; open or not).
  std::shared_ptr<VoIPContactsDlg> GetContactsDialog() const { return contactsDialog_; }
  // Menu command 1003: opens the contacts window, or gives it the focus.
  void ShowContacts();
  // The call history window (one object for the phone's life; open or not).
  std::shared_ptr<VoIPHistoryDlg> GetHistoryDialog() const { return historyDialog_; }
  // Menu command 1004 and the page's "ViewHistory": opens the history window with every call
  // listed, or gives it the focus.
  void ShowHistory();
  // The page's "ShowMissedCalls": the missed calls count as seen, and a window of their own
  // lists them (freed when it closes).
  void ShowMissedCalls();
  // The page empties its list of recent calls (the history was cleared).
  void ClearHistoryItems();
  Sip::SipInitInfo ReadSettings();

  // Page messages and the busy indicator; `posted` queues the page call.
  void DisplayMessage(const std::wstring& caption, const std::wstring& text,
                      const std::vector<PhonePageOption>& options, const std::wstring& id,
                      bool posted = false);
  void KillMessage(const std::wstring& id, bool posted = false);
  void KillAllMessages(bool posted = false);
  void SetBusy(bool busy, bool posted = false);

  // The text of a SIP code or library status.
  static std::wstring GetErrorText(int code);
  // The options of a page message as the page receives them: a JSON array of
  // {text, script, remove}.
  static QString OptionsJson(const std::vector<PhonePageOption>& options);

  // Reads the dial box, then shows the menu at the page point (x, y) and runs the chosen command.
  void ShowMainMenu(int x, int y);
  void ShowRegistrationError();
  void OnCommand(int command);

  void LoadHistory();
  // `posted` queues the page call after the earlier posted ones.
  void InsertHistoryItem(const VoIPCallRecord& record, bool posted = false);
  int GetMissedCalls() const { return missedCalls_; }

  // Places a call to the number or address; false when none was placed.
  bool Dial(const std::wstring& text);
  // What is dialled for a typed text: a telephone number loses everything but digits, "+",
  // "*", "#" and "."; an address (a letter, "@", ":" or "<") keeps its characters.
  static std::wstring CleanDialText(const std::wstring& text);
  // A telephone number a chat may ask the phone to call: digits with an optional leading "+",
  // "*", "#", blanks, dashes and brackets, at most 32 characters.
  static bool IsChatDialableNumber(const std::wstring& text);
  void HangUpCall(int callId);
  void SendDtmfDigits(const std::wstring& digits);
  void ShowTransferMenu(int callId, int x, int y);
  // Answers the ringing call; the agent's status, or -1 when none rings.
  int AnswerRingingCall();
  bool HasActiveCall() const;
  // The other party's name: a contact's (true), else the display name, else the number.
  bool GetCallerName(const Sip::Call& call, std::wstring& name);
  void SetCallTab(int callId, std::weak_ptr<IPhoneCallTab> tab);
  int32_t GetChatObjectId(int callId) const;
  void ReportCallEvent(const Sip::Call& call, int state);
  // The incoming-call alert and its two buttons.
  void ShowIncomingCallAlert(const Sip::Call& call);
  bool OnAnswerAlert(const std::shared_ptr<PopupAlertWindowBase>& alert);
  bool OnDeclineAlert(const std::shared_ptr<PopupAlertWindowBase>& alert);
  bool IsConferenceOn() const { return conference_; }

  // IVoIPDialer: placing calls for chats comes with call handling.
  bool DialForChat(const std::wstring& number, const std::wstring& chatReference,
                   int32_t chatObjectId) override;

  // Sip::SipEventListener
  void OnSipEvent(Sip::Event* event) override;

  // What a page's call to the dialler's suggestions answers: a JSON array text.
  static QString AutoCompleteJson(const std::vector<VoIPAutoCompleteItem>& items);

 signals:
  void shutdownFinished();

 protected:
  // The page seam: every page function the phone calls goes through here.
  virtual QVariant CallPage(const std::wstring& name, const QJsonArray& arguments, bool posted);
  // Asks the page without waiting: the call is posted after the page calls made before it, and
  // `answer` runs later on the UI thread, outside the engine's callback, while the phone exists.
  // Whatever runs from the page's own calls reads the page this way only: the engine answers no
  // page call while one of its callbacks waits.
  virtual void ReadPage(const std::wstring& name, const QJsonArray& arguments,
                        std::function<void(const QVariant&)> answer);
  // Shows the menu at the global point and answers the chosen command (0 for none).
  virtual int TrackMenu(QMenu& menu, const QPoint& globalPos);
  // The destination of a blind transfer; empty when the user cancelled.
  virtual std::wstring AskTransferDestination();
  // Hands the shutdown to the agent; false when it refused.
  virtual bool PostAgentShutdown(std::function<void()> done);

  void OnBrowserDocumentComplete(const QUrl& url) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class PhoneLink;
  friend class RegistrationLink;
  void AddExternalMethods();
  void ShowMainMenuWith(int x, int y, bool numberEmpty);
  // Calls (VoIPPhoneCalls.cpp).
  void OnCallState(const Sip::Call& call);
  void OnIncomingCall(const Sip::Call& call);
  void OnMediaState(const Sip::Call& call);
  void OnCallTransferred(const Sip::Call& call);
  void OnMissedCall();
  void AddToHistory(const Sip::Call& call);
  void ShowCall(const Sip::Call& call);
  void ShowOutgoingCall(const Sip::Call& call, bool openTab);
  void OpenCallTab(int callId);
  void RedrawCallTab(int callId);
  void ToggleConference();
  void OnTransferCommand(int command);
  void BlindTransfer(int callId);
  void ShowDialFailure(int status, const wchar_t* optionId);
  void HandleMessage(unsigned message);
  void OnStartResult(int status);
  void OnShutdownResult(int status);
  void OnRegistrationResult(int code);
  void OnUnregistrationResult(int status);
  // The registration job's reports, on the UI thread.
  void OnJobStarting();
  void OnJobIncomplete();
  // The contacts window, dialling through the phone.
  static std::shared_ptr<VoIPContactsDlg> MakeContactsDialog(VoIPPhone* phone);
  // A history window calling through the phone.
  static std::unique_ptr<VoIPHistoryDlg> MakeHistoryDialog(VoIPPhone* phone);

  std::shared_ptr<Sip::SipUserAgent> agent_;
  std::shared_ptr<PhoneLink> link_;  // the agent's phone window
  std::shared_ptr<RegistrationLink> registration_;  // held weakly by registration jobs
  SipCredentials credentials_;
  SipCredentials storedAccount_;
  std::atomic<int> status_{kVoIPStatusOffline};
  int requestedStatus_ = kVoIPStatusAvailable;
  bool registering_ = false;
  std::vector<IVoIPStatusListener*> listeners_;
  IVoIPMainWindow* mainWindow_ = nullptr;
  IMainWindow* alertWindow_ = nullptr;
  std::map<int, CallInfo> callMap_;
  std::map<int, int> attendedTargets_;  // transfer menu command -> call id
  bool conference_ = false;
  int missedCalls_ = 0;
  int ringingCall_ = -1;
  int transferCall_ = -1;
  std::wstring staffName_;
  std::shared_ptr<VoIPContactsDlg> contactsDialog_;
  std::shared_ptr<VoIPHistoryDlg> historyDialog_;
};

}  // namespace QN

/*
 * Runs the soft phone between the web page, the SIP agent and the registration job. Page buttons
 * come in through the external methods and turn into requests to the agent or the work queue.
 * Results return later as agent events, which PhoneLink queues to the UI thread, where OnSipEvent
 * hands them to the result methods; these update the status, tell the listeners and change the
 * page. When the settings ask for it, loading the page starts the agent, and a good start result
 * begins the registration.
 */
#include "console/voip/phone/VoIPPhone.h"

#include <QCursor>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPointer>
#include <QMenu>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <mutex>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/SettingsStore.h"
#include "common/WorkQueue.h"
#include "console/voip/DataStore.h"
#include "console/voip/RegisterTask.h"
#include "console/voip/SipUserAgent.h"
#include "console/voip/history/VoIPHistoryDlg.h"
#include "common/WorkQueueJob.h"
#include "shared/LangManager.h"

namespace QN {

// What other threads hold of the phone: the agent's phone window and the registration job's
// phone. Their calls reach the phone only as queued calls on its thread, and only while it
// exists. The window does not own the agent: the agent's own threads hold it for a moment, and
// must never be the ones to end the agent.
class PhoneLink : public Sip::PhoneWindow {
 public:
  explicit PhoneLink(VoIPPhone* phone) : phone_(phone) {}

  // The lock makes the destructor wait for a PostToPhone in progress, so no other thread is still
  // posting to the phone once this returns.
  void Detach() {
    std::lock_guard lock(mutex_);
    phone_ = nullptr;
  }
  // Stop, Restart, Unregister and the destructor each raise the count. A reader that kept an
  // earlier value, say 2, and now sees 3 can tell that a cancel came in between.
  void Cancel() { ++cancelCount_; }
  uint32_t GetCancelCount() const { return cancelCount_.load(); }

  // Sip::PhoneWindow: one queued dispatch per event.
  void Post(unsigned message) override {
    PostToPhone([message](VoIPPhone& phone) { phone.HandleMessage(message); });
  }
  // The start's message has nothing to register here: answered at once, on the caller's
  // thread, so the agent's start never waits for the UI thread.
  void Send(unsigned) override {}

  // Runs `call` on the phone's thread; dropped when the phone is gone by then.
  void PostToPhone(std::function<void(VoIPPhone&)> call) {
    // Held until the call is queued, since Detach may run on the UI thread at the same moment. Qt
    // discards calls still queued for an object that is destroyed, so one queued just before
    // Detach cannot reach a dead phone.
    std::lock_guard lock(mutex_);
    if (!phone_) return;
    VoIPPhone* phone = phone_;
    QMetaObject::invokeMethod(
        phone, [phone, call = std::move(call)] { call(*phone); }, Qt::QueuedConnection);
  }

 private:
  std::mutex mutex_;
  VoIPPhone* phone_;
  std::atomic<uint32_t> cancelCount_{0};
};

// The registration job's phone: keeps the agent alive while a job runs.
class RegistrationLink : public RegistrationPhone {
 public:
  RegistrationLink(std::shared_ptr<PhoneLink> link, std::shared_ptr<Sip::SipUserAgent> agent)
      : link_(std::move(link)), agent_(std::move(agent)) {}

  Sip::SipUserAgent& GetAgent() override { return *agent_; }
  void OnRegistrationStarting() override {
    link_->PostToPhone([](VoIPPhone& phone) { phone.OnJobStarting(); });
  }
  void OnRegistrationIncomplete() override {
    link_->PostToPhone([](VoIPPhone& phone) { phone.OnJobIncomplete(); });
  }
  // Asked of the link, not of the phone, so it can still be read while the phone is being
  // destroyed.
  uint32_t GetCancelCount() const override { return link_->GetCancelCount(); }

 private:
  std::shared_ptr<PhoneLink> link_;
  std::shared_ptr<Sip::SipUserAgent> agent_;
};

namespace {

QJsonValue Text(const std::wstring& text) { return QString::fromStdWString(text); }

// An index past the end gives an undefined value and so an empty text; ArgInt gives 0 in the same
// case.
std::wstring ArgText(const QJsonArray& arguments, int index) {
  return arguments.at(index).toVariant().toString().toStdWString();
}

int ArgInt(const QJsonArray& arguments, int index) {
  return arguments.at(index).toVariant().toInt();
}

// Takes a real boolean or anything that converts to a number: true, 1 and the text "5" give true,
// while 0, a missing argument and the text "true" give false, because that text converts to 0.
bool ArgBool(const QJsonArray& arguments, int index) {
  const QJsonValue value = arguments.at(index);
  if (value.isBool()) return value.toBool();
  return value.toVariant().toInt() != 0;
}

// Takes no lock itself: the places that read ENABLED and AUTOREGISTER hold a SettingsCategoryLock
// around the access.
SettingsVoIP& VoIPSettings() { return *GetAppSettings().voip; }

}  // namespace

VoIPPhone::VoIPPhone(QWidget* parent)
    : Telvar::DHTMLDialog(false, parent), agent_(std::make_shared<Sip::SipUserAgent>()) {
  // Made first, because the registration link and the agent are both handed it below.
  link_ = std::make_shared<PhoneLink>(this);
  registration_ = std::make_shared<RegistrationLink>(link_, agent_);
  agent_->AddListener(this);
  agent_->SetPhoneWindow(link_);
  storedAccount_.Load();
  // storedAccount_ can be changed through GetCredentials; credentials_ is the copy that Register
  // renews for each attempt, so the log lines name the account that was tried.
  credentials_ = storedAccount_;
  AddExternalMethods();
  contactsDialog_ = MakeContactsDialog(this);
  historyDialog_ = MakeHistoryDialog(this);
}

VoIPPhone::~VoIPPhone() {
  // Detached first, so nothing more can be queued while the members go. The cancel then reaches a
  // job that still holds the link.
  link_->Detach();
  link_->Cancel();
}

bool VoIPPhone::Create(QWidget* parent) {
  SetPage(kPage);
  // A page loaded again after its renderer ended is told again what the lost one was told;
  // what the page is asked is not.
  SetReplayRule([](const std::wstring& name) {
    const bool question = name == L"GetMaxHistoryItems" || name == L"GetPhoneNumberText" ||
                          name == L"IsPhoneNumberEmpty" || name == L"eval";
    return question ? Replay::Skip : Replay::Keep;
  });
  if (!Telvar::DHTMLDialog::Create(parent)) return false;
  if (browser()) {
    // QWebEngineView takes its keyboard input through a child widget, its focus proxy, so a filter
    // on the view alone would miss F5.
    browser()->installEventFilter(this);
    if (QWidget* proxy = browser()->focusProxy()) proxy->installEventFilter(this);
  }
  return true;
}

// Registers what the page reaches as external.Name(...). The scripts in page messages, such as
// external.Start();, come back through the same entries. Handlers that only act answer an empty
// value.
void VoIPPhone::AddExternalMethods() {
  using Args = const QJsonArray&;
  AddExternalMethod("Start", [this](Args) { Start(); return QJsonValue(); });
  AddExternalMethod("Stop", [this](Args) {
    // A page method never waits (the page's call would hold the event loop): the shutdown's
    // result comes as its event.
    Stop(false);
    return QJsonValue();
  });
  AddExternalMethod("Register", [this](Args) { Register(kVoIPStatusAvailable); return QJsonValue(); });
  AddExternalMethod("GetLangStr", [](Args a) { return Text(LangString(ArgText(a, 0))); });
  AddExternalMethod("GetAutoCompleteData", [](Args a) {
    std::vector<VoIPAutoCompleteItem> items;
    GlobalDataStore().GetAutoCompleteData(ArgText(a, 0), &items);
    return QJsonValue(AutoCompleteJson(items));
  });
  // The menu reads the page: its answer comes once the page's call has returned.
  AddExternalMethod("ShowMainMenu", [this](Args a) {
    ShowMainMenu(ArgInt(a, 0), ArgInt(a, 1));
    return QJsonValue();
  });
  AddExternalMethod("ViewHistory", [this](Args) { ShowHistory(); return QJsonValue(); });
  AddExternalMethod("ViewSettings", [this](Args) { OnCommand(kCmdSettings); return QJsonValue(); });
  AddExternalMethod("SetSpeakerVolume", [this](Args a) {
    if (IsStarted()) agent_->SetSpeakerLevel(ArgInt(a, 0));
    return QJsonValue();
  });
  AddExternalMethod("SetMute", [this](Args a) {
    // No earlier level is remembered: muting sets the microphone to 0, and unmuting sets it to 100
    // whatever it was before.
    agent_->SetMicrophoneLevel(ArgBool(a, 0) ? 0 : 100);
    return QJsonValue();
  });
  AddExternalMethod("ResetMissedCalls", [this](Args) { missedCalls_ = 0; return QJsonValue(); });
  AddExternalMethod("ShowMissedCalls", [this](Args) { ShowMissedCalls(); return QJsonValue(); });
  // Calls: handled with call handling; the page's buttons already reach the phone.
  AddExternalMethod("Dial", [this](Args a) { return QJsonValue(Dial(ArgText(a, 0))); });
  AddExternalMethod("HangUp", [this](Args a) { HangUpCall(ArgInt(a, 0)); return QJsonValue(); });
  AddExternalMethod("Hold", [this](Args a) { agent_->Hold(ArgInt(a, 0)); return QJsonValue(); });
  AddExternalMethod("Resume", [this](Args a) { agent_->Resume(ArgInt(a, 0)); return QJsonValue(); });
  // The answered call becomes the active one, so digits and hold reach the call the user talks to.
  AddExternalMethod("Answer", [this](Args a) {
    agent_->SwitchToCall(ArgInt(a, 0));
    agent_->Answer(ArgInt(a, 0));
    return QJsonValue();
  });
  AddExternalMethod("Switch", [this](Args a) { agent_->SwitchToCall(ArgInt(a, 0)); return QJsonValue(); });
  // The transfer menu may ask for a destination: it runs once the page's call returned.
  AddExternalMethod("Transfer", [this](Args a) {
    // Taken out now, since the argument array belongs to the page's call, which has returned by
    // the time the menu opens.
    const int callId = ArgInt(a, 0), x = ArgInt(a, 1), y = ArgInt(a, 2);
    QPointer<VoIPPhone> self(this);
    QMetaObject::invokeMethod(
        this, [self, callId, x, y] { if (self) self->ShowTransferMenu(callId, x, y); },
        Qt::QueuedConnection);
    return QJsonValue();
  });
  AddExternalMethod("SendDTMF", [this](Args a) { SendDtmfDigits(ArgText(a, 0)); return QJsonValue(); });
}

// ---- Life cycle ---------------------------------------------------------------------------

Sip::SipInitInfo VoIPPhone::ReadSettings() {
  // The settings give the base values; the account name, the staff name and the phone's audio
  // files are then put over them. Start and Restart both read them afresh, so each uses the
  // current settings.
  Sip::SipInitInfo info = Sip::ReadSipInitInfo(VoIPSettings(), link_);
  // Recordings hold the calls' words: they lie in a folder of the user's own.
  if (!Sip::MakeRecordingsFolder())
    Log(1, L"The folder for call recordings could not be made: %s", info.tempFolder);
  info.userName = storedAccount_.Name;
  info.displayName = staffName_;
  info.mediaPlayFile = audioInput_;
  info.mediaRecordFile = audioOutput_;
  return info;
}

void VoIPPhone::Start() {
  Sip::SipInitInfo info = ReadSettings();
  if (!agent_->PostStart(info)) Log(1, L"The VoIP service could not be asked to start.");
  // OnStartResult clears this again, unless it goes on to register; then the outcome of the
  // registration clears it.
  SetBusy(true, true);
}

void VoIPPhone::Stop(bool wait) {
  missedCalls_ = 0;
  link_->Cancel();
  // Shared by value, not a reference to a local: the callback may still run after the wait has
  // given up and Stop has returned.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<PhoneLink> link = link_;
  bool posted = PostAgentShutdown([finished, link] {
    // Set before the signal is queued. If the flag is already set, no wait is needed; if it is set
    // later, the queued signal arrives inside loop.exec and ends it.
    finished->store(true);
    if (auto strong = link.lock())
      strong->PostToPhone([](VoIPPhone& phone) { emit phone.shutdownFinished(); });
  });
  if (!posted) {
    Log(1, L"The VoIP service could not be asked to shut down.");
  } else if (wait && !finished->load()) {
    // The event loop keeps serving the agent's events meanwhile.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &VoIPPhone::shutdownFinished, &loop, &QEventLoop::quit);
    limit.start(kStopWaitMs);
    if (!finished->load()) loop.exec();
    if (!finished->load()) Log(2, L"The VoIP service did not shut down in time.");
  }
  KillAllMessages(true);
}

bool VoIPPhone::PostAgentShutdown(std::function<void()> done) {
  return agent_->PostShutdown(std::move(done));
}

// Restarts the agent with freshly read settings. Unlike in Start, the page calls are direct, not
// posted, and come before the request to the agent.
void VoIPPhone::Restart() {
  Sip::SipInitInfo info = ReadSettings();
  link_->Cancel();
  KillAllMessages();
  SetBusy(true);
  if (!agent_->PostRestart(info)) Log(1, L"The VoIP service could not be asked to restart.");
}

bool VoIPPhone::IsStarted() const { return agent_->IsStarted(); }
bool VoIPPhone::IsRegistered() const { return agent_->IsRegistered(); }

// Only queues the work: true means that a job is waiting, not that the account is registered. The
// outcome comes through OnRegistrationResult or OnJobIncomplete.
bool VoIPPhone::Register(int requestedStatus) {
  credentials_ = storedAccount_;
  // Nothing is queued without a complete account, and the busy indicator is not touched, so a
  // caller that had set it must clear it, as OnStartResult does.
  if (credentials_.IsIncomplete()) {
    DisplayMessage(LangString(L"IDS_VOIP_MSG_ERROR_CAP"), LangString(L"IDS_VOIP_MSG_NOACCOUNTS"),
                   {{LangString(L"IDS_VOIP_MSG_OPT_ADDACCOUNT"), L"external.ViewSettings();", true}},
                   L"", true);
    return false;
  }
  // Kept for OnRegistrationResult, which makes it the phone's status on success. A request for 3,
  // do not disturb, is thus reported to the listeners only once the registration has succeeded.
  requestedStatus_ = requestedStatus;
  if (!QueueJob(GetWorkQueue(), 1, std::make_unique<RegisterTask>(registration_, credentials_))) {
    Log(1, L"The registration of the VoIP phone could not be queued.");
    return false;
  }
  SetBusy(true, true);
  return true;
}

// The status stays as it is here; OnUnregistrationResult sets it to offline when the agent reports
// success.
void VoIPPhone::Unregister() {
  link_->Cancel();
  agent_->Unregister();
}

// A registered phone switches at once; otherwise the wish goes through Register and takes effect
// when that succeeds. Offline is not set here but follows the unregistration's event.
void VoIPPhone::SetStatus(int status) {
  if (!IsStarted()) return;
  switch (status) {
    case kVoIPStatusAvailable:
    case kVoIPStatusPrivate:
    case kVoIPStatusDoNotDisturb:
      if (IsRegistered()) {
        status_ = status;
        NotifyStatusListeners();
      } else {
        Register(status);
      }
      break;
    case kVoIPStatusOffline:
      if (IsRegistered()) Unregister();
      break;
    default:
      return;
  }
  // Reached for each known status, so going from 3 to 1 or 2 switches do not disturb off again.
  // Unknown values have returned before this.
  agent_->SetDoNotDisturb(status == kVoIPStatusDoNotDisturb);
}

// Listeners are plain pointers that the phone does not own, so each must be removed before it is
// destroyed. Null and a listener already in the list are ignored, so nobody is told twice.
void VoIPPhone::AddStatusListener(IVoIPStatusListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void VoIPPhone::RemoveStatusListener(IVoIPStatusListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void VoIPPhone::NotifyStatusListeners() {
  // Read once, so each listener of this round gets the same value even if one of them changes the
  // status.
  const int status = status_.load();
  auto listeners = listeners_;  // a listener may remove itself
  for (IVoIPStatusListener* listener : listeners) listener->OnVoIPStatusChanged(status);
}


// ---- Page ----------------------------------------------------------------------------------

QVariant VoIPPhone::CallPage(const std::wstring& name, const QJsonArray& arguments, bool posted) {
  // A posted call has no answer yet, hence the empty QVariant. Callers that need the page's answer
  // without waiting use ReadPage.
  if (posted) {
    auto request = std::make_unique<Telvar::ScriptCallRequest>();
    request->name = name;
    request->arguments = arguments;
    Handle()->PostScriptCall(std::move(request));
    return {};
  }
  return CallScriptFunction(name, arguments, false);
}

void VoIPPhone::ReadPage(const std::wstring& name, const QJsonArray& arguments,
                         std::function<void(const QVariant&)> answer) {
  QPointer<VoIPPhone> self(this);
  auto request = std::make_unique<Telvar::ScriptCallRequest>();
  request->name = name;
  request->arguments = arguments;
  request->callback = [self, answer = std::move(answer)](const QVariant& value, uint32_t) {
    // Out of the engine's callback first: the answer may show a menu or call the page.
    QMetaObject::invokeMethod(
        self, [self, answer, value] { if (self) answer(value); }, Qt::QueuedConnection);
  };
  Handle()->PostScriptCall(std::move(request));
}

// One option "Retry" with the script external.Start(); becomes
// [{"remove":true,"script":"external.Start();","text":"Retry"}], as QJsonObject sorts its keys. An
// empty list gives [].
QString VoIPPhone::OptionsJson(const std::vector<PhonePageOption>& options) {
  QJsonArray list;
  for (const PhonePageOption& option : options) {
    QJsonObject item;
    item["text"] = QString::fromStdWString(option.text);
    item["script"] = QString::fromStdWString(option.script);
    item["remove"] = option.remove;
    list.append(item);
  }
  return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QString VoIPPhone::AutoCompleteJson(const std::vector<VoIPAutoCompleteItem>& items) {
  QJsonArray list;
  for (const VoIPAutoCompleteItem& item : items) {
    QJsonObject data;
    data["name"] = QString::fromStdWString(item.name);
    data["number"] = QString::fromStdWString(item.number);
    data["type"] = QString::fromStdWString(item.typeText);
    QJsonObject entry;
    entry["data"] = data;
    entry["value"] = QString::fromStdWString(item.number);
    // An item "Desk" with the number 123 has the value 123 and the result Desk; without a name,
    // both are 123.
    entry["result"] = QString::fromStdWString(item.name.empty() ? item.number : item.name);
    list.append(entry);
  }
  return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// The options travel as one JSON text in the third argument, not as an array. The id is what
// KillMessage names later to take away this one message, as with kMsgRegFailed.
void VoIPPhone::DisplayMessage(const std::wstring& caption, const std::wstring& text,
                               const std::vector<PhonePageOption>& options,
                               const std::wstring& id, bool posted) {
  CallPage(L"DisplayMessage",
           QJsonArray{Text(caption), Text(text), OptionsJson(options), Text(id)}, posted);
}

void VoIPPhone::KillMessage(const std::wstring& id, bool posted) {
  CallPage(L"KillMessage", QJsonArray{Text(id)}, posted);
}

void VoIPPhone::KillAllMessages(bool posted) { CallPage(L"KillAllMessages", {}, posted); }

void VoIPPhone::SetBusy(bool busy, bool posted) {
  CallPage(L"SetBusy", QJsonArray{busy}, posted);
}

// Code 404 is looked up as IDS_VOIP_ERR_404. A code without a text of its own gets the general
// one, with the number put in.
std::wstring VoIPPhone::GetErrorText(int code) {
  bool found = false;
  std::wstring text = LangString(L"IDS_VOIP_ERR_" + std::to_wstring(code), &found);
  if (found) return text;
  return LangFormat(L"IDS_VOIP_ERR_UNKNOWN", code);
}

void VoIPPhone::OnBrowserDocumentComplete(const QUrl& url) {
  // The view's input widget may be made with the page.
  if (browser() && browser()->focusProxy()) browser()->focusProxy()->installEventFilter(this);
  // A fresh page after the renderer ended has been told everything again; the phone runs on.
  if (url.isEmpty() || IsRestoring()) return;
  CallPage(L"Enable", QJsonArray{false}, true);
  LoadHistory();
  int enabled = 0;
  {
    Telvar::SettingsCategoryLock lock(VoIPSettings());
    // Copied under the lock, which ends with the block, so Start does not run while this lock is
    // held.
    enabled = VoIPSettings().ENABLED;
  }
  if (enabled != 0) Start();
}

bool VoIPPhone::eventFilter(QObject* watched, QEvent* event) {
  // F5 never reloads the phone's page.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
    // Qt sends ShortcutOverride ahead of the key press. Accepting it keeps F5 from triggering a
    // shortcut, and returning true keeps both events from the view.
    event->accept();
    return true;
  }
  return Telvar::DHTMLDialog::eventFilter(watched, event);
}

void VoIPPhone::LoadHistory() {
  ReadPage(L"GetMaxHistoryItems", {}, [this](const QVariant& answer) {
    const int limit = answer.toInt();
    // Zero, a negative number or an answer that is no number loads nothing.
    if (limit <= 0) return;
    std::vector<VoIPCallRecord> calls;
    if (!GlobalDataStore().GetCallHistory(&calls, limit)) return;
    // Each entry goes on top: the oldest first, so the newest ends up first.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) InsertHistoryItem(*it, true);
  });
}

void VoIPPhone::InsertHistoryItem(const VoIPCallRecord& record, bool posted) {
  const wchar_t* function = L"InsertHistoryCallUnknown";
  const wchar_t* label = L"IDS_VOIP_HISTORY_UNKNOWN";
  // A record of type 1 with duration 42 becomes InsertHistoryCallOutgoing with its label, its
  // address and 42; with type 2 it becomes InsertHistoryCallMissed and ends in 0. Types other than
  // 0, 1 and 2 keep the unknown pair.
  int third = record.duration;
  switch (record.type) {
    case 0: function = L"InsertHistoryCallIncoming"; label = L"IDS_VOIP_HISTORY_INCOMING"; break;
    case 1: function = L"InsertHistoryCallOutgoing"; label = L"IDS_VOIP_HISTORY_OUTGOING"; break;
    case 2:
      function = L"InsertHistoryCallMissed";
      label = L"IDS_VOIP_HISTORY_MISSED";
      third = 0;
      break;
    default: break;
  }
  CallPage(function, QJsonArray{Text(LangFormat(label, record.callerId)), Text(record.uri), third},
           posted);
}

// ---- Menus and commands --------------------------------------------------------------------

int VoIPPhone::TrackMenu(QMenu& menu, const QPoint& globalPos) {
  // exec returns null when the menu is closed without a choice, and that becomes 0, so 0 must not
  // be used as a command number.
  QAction* chosen = menu.exec(globalPos);
  return chosen ? chosen->data().toInt() : 0;
}

void VoIPPhone::ShowMainMenu(int x, int y) {
  ReadPage(L"IsPhoneNumberEmpty", {},
           [this, x, y](const QVariant& empty) { ShowMainMenuWith(x, y, empty.toBool()); });
}

void VoIPPhone::ShowMainMenuWith(int x, int y, bool numberEmpty) {
  QMenu menu(this);
  auto add = [&menu](int command, const wchar_t* textId) {
    QAction* action = menu.addAction(QString::fromStdWString(LangString(textId)));
    action->setData(command);
    return action;
  };
  // Depends on the dial box as it was when the page answered; OnCommand reads the text again when
  // the command is chosen.
  add(kCmdCall, L"IDS_VOIP_MAINMENU_CALL")->setEnabled(!numberEmpty);
  QAction* conference = add(kCmdConference, L"IDS_VOIP_MAINMENU_CONF");
  conference->setCheckable(true);
  conference->setChecked(conference_);
  // The library mixes calls only with a registered account.
  conference->setEnabled(IsRegistered());
  menu.addSeparator();
  add(kCmdContacts, L"IDS_VOIP_MAINMENU_CONTACTS");
  add(kCmdHistory, L"IDS_VOIP_MAINMENU_HISTORY");
  menu.addSeparator();
  add(kCmdSettings, L"IDS_VOIP_MAINMENU_SETTINGS");
  // The page's point is relative to the view, so the view maps it; the dialog stands in when there
  // is no view.
  QPoint global = browser() ? browser()->mapToGlobal(QPoint(x, y)) : mapToGlobal(QPoint(x, y));
  if (int command = TrackMenu(menu, global)) OnCommand(command);
}

void VoIPPhone::OnCommand(int command) {
  switch (command) {
    case kCmdCall:
      ReadPage(L"GetPhoneNumberText", {}, [this](const QVariant& number) {
        Dial(number.toString().toStdWString());
      });
      break;
    case kCmdConference:
      ToggleConference();
      break;
    case kCmdContacts:
      ShowContacts();
      break;
    case kCmdHistory:
      ShowHistory();
      break;
    case kCmdSettings:
      if (mainWindow_) mainWindow_->PostOpenVoIPOptions();
      break;
    default:
      break;
  }
}

void VoIPPhone::ShowRegistrationError() {
  if (mainWindow_) mainWindow_->ShowVoIPRegistrationError();
}

// ---- Events --------------------------------------------------------------------------------

void VoIPPhone::HandleMessage(unsigned message) {
  // Post queues one message for each event, so one DispatchEvent per message keeps the two in
  // step.
  if (message == Sip::kMsgSipEvent) agent_->DispatchEvent();
}

void VoIPPhone::OnSipEvent(Sip::Event* event) {
  // Null for events without a value; the default branch does not use `value`. Its meaning depends
  // on the kind: 0 is success for start, shutdown and unregistration, 200 for registration, and
  // for the active call it goes to the page as it is.
  auto* valued = dynamic_cast<Sip::ValueEvent*>(event);
  const int value = valued ? valued->GetValue() : 0;
  switch (event->GetKind()) {
    case Sip::kEventStarted: OnStartResult(value); break;
    case Sip::kEventShutdown: OnShutdownResult(value); break;
    case Sip::kEventRegistration: OnRegistrationResult(value); break;
    case Sip::kEventUnregistered: OnUnregistrationResult(value); break;
    case Sip::kEventActiveCall:
      CallPage(L"SelectCall", QJsonArray{value}, true);
      break;
    default:
      if (auto* callEvent = dynamic_cast<Sip::CallEvent*>(event)) {
        const Sip::Call& call = callEvent->GetCall();
        switch (event->GetKind()) {
          case Sip::kEventCallState: OnCallState(call); break;
          case Sip::kEventIncomingCall: OnIncomingCall(call); break;
          case Sip::kEventMediaState: OnMediaState(call); break;
          case Sip::kEventCallTransferred: OnCallTransferred(call); break;
          default: break;
        }
      }
      break;
  }
}

void VoIPPhone::OnStartResult(int status) {
  if (status == 0) {
    int autoRegister = 0;
    {
      Telvar::SettingsCategoryLock lock(VoIPSettings());
      // Only the flag is read under the lock; Register and the page calls come after it is
      // released.
      autoRegister = VoIPSettings().AUTOREGISTER;
    }
    if (autoRegister != 0) {
      // Nothing queued (no usable account): the page must not stay busy.
      if (!Register(kVoIPStatusAvailable)) SetBusy(false, true);
    } else {
      DisplayMessage(LangString(L"IDS_VOIP_MSG_INITIALIZED_CAP"),
                     LangString(L"IDS_VOIP_MSG_INITIALIZED"),
                     {{LangString(L"IDS_VOIP_MSG_OPT_SIGNIN"), L"external.Register();", true}}, L"",
                     true);
      SetBusy(false, true);
    }
    Log(3, L"Successfully started VoIP service.");
    return;
  }
  const std::wstring error = GetErrorText(status);
  DisplayMessage(LangString(L"IDS_VOIP_MSG_ERROR_CAP"),
                 LangFormat(L"IDS_VOIP_MSG_INIT_FAILURE", error),
                 {{LangString(L"IDS_VOIP_MSG_OPT_RETRY"), L"external.Start();", true}}, L"", true);
  Log(1, L"Failed to start VoIP service.\n\tError: %s", error);
  SetBusy(false, true);
  if (mainWindow_) mainWindow_->ShowVoIPInitError(error);
}

void VoIPPhone::OnShutdownResult(int status) {
  if (status == 0) {
    Log(3, L"Successfully shut down VoIP service.");
    // A registration job cut short by the stop reports nothing more; the calls went with it.
    registering_ = false;
    // Cleared on success only: a failed shutdown leaves the calls, the ringing call and the
    // conference flag as they were. A ringing call of -1 means that none rings.
    callMap_.clear();
    ringingCall_ = -1;
    conference_ = false;
    NotifyStatusListeners();
    return;
  }
  const std::wstring error = GetErrorText(status);
  DisplayMessage(LangString(L"IDS_VOIP_MSG_ERROR_CAP"),
                 LangFormat(L"IDS_VOIP_MSG_UNINIT_FAILURE", error),
                 {{LangString(L"IDS_VOIP_MSG_OPT_RETRY"), L"external.Stop(false);", true}}, L"",
                 true);
  Log(1, L"Failed to shut down VoIP service.\n\tError: %s", error);
}

void VoIPPhone::OnRegistrationResult(int code) {
  registering_ = false;
  // 200 is SIP's OK and the one code taken as success here. Only this branch enables the page,
  // which was disabled when it loaded.
  if (code == 200) {
    CallPage(L"Enable", QJsonArray{true}, true);
    SetBusy(false, true);
    // Takes away the message of an earlier failed attempt, which is shown under this same id.
    KillMessage(kMsgRegFailed, true);
    Log(3, L"Successfully registered VoIP phone: %s@%s", credentials_.Name, credentials_.Domain);
    status_ = requestedStatus_;
    NotifyStatusListeners();
    return;
  }
  const std::wstring error = GetErrorText(code);
  DisplayMessage(LangString(L"IDS_VOIP_MSG_ERROR_CAP"),
                 LangFormat(L"IDS_VOIP_MSG_REGISTRATION_FAILURE", error),
                 {{LangString(L"IDS_VOIP_MSG_OPT_RETRY"), L"external.Register();", true}},
                 kMsgRegFailed, true);
  SetBusy(false, true);
  ShowRegistrationError();
  Log(1, L"Failed to register VoIPPhone. %s@%s\n\tError: %s", credentials_.Name,
      credentials_.Domain, error);
  // A failed attempt counts as offline, whatever the status was before it.
  status_ = kVoIPStatusOffline;
  NotifyStatusListeners();
}

void VoIPPhone::OnUnregistrationResult(int status) {
  // A failed unregistration changes nothing here: the page, its call items and the status stay as
  // they are.
  if (status != 0) return;
  CallPage(L"Enable", QJsonArray{false}, true);
  CallPage(L"ClearCallItems", {}, true);
  status_ = kVoIPStatusOffline;
  NotifyStatusListeners();
}

void VoIPPhone::OnJobStarting() {
  // Old messages go when the job begins, not when it is queued. registering_ then stays true until
  // a registration result, OnJobIncomplete or a successful shutdown resets it.
  KillAllMessages(true);
  registering_ = true;
}

// Ends an attempt for which the job reports no result code. It clears the busy indicator that
// Register set, and with no code to explain, it shows only the general registration balloon.
void VoIPPhone::OnJobIncomplete() {
  registering_ = false;
  status_ = kVoIPStatusOffline;
  NotifyStatusListeners();
  SetBusy(false, true);
  ShowRegistrationError();
}

}  // namespace QN

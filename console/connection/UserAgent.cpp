/*
 * Runs one account's session with the server: login, logout, and the updates that arrive either by
 * polling or over a stream. Two worker queues carry the work, requestQueue_ for login, logout and
 * relogin and updateQueue_ for polls and the stream, so that callers mostly just push a job or
 * signal an event. A job builds form fields, sends them through CXMLWeb, parses the XML answer and
 * reports the outcome to the listener and the protocol spy. The jobs share the account under
 * accountLock_, the login data and stream texts under loginInfoLock_, and a set of state flags
 * such as loggedIn_. A login has to succeed before updates do anything: polls and streams return
 * at once while loggedIn_ is false.
 */
#include "console/connection/UserAgent.h"

#include <array>
#include <chrono>
#include <utility>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/PasswordPrompt.h"
#include "common/SettingsNetwork.h"
#include "common/StringUtil.h"
#include "console/connection/CannedResponseReader.h"
#include "console/connection/UpdateReader.h"
#include "platform/core/Numbers.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "shared/XmlDocument.h"

namespace QN {

namespace {

// The placeholder is the %s alone, so the path starts at "winapp/". Nothing is put between it and
// the address, which therefore has to end with its own slash.
constexpr wchar_t kLoginPath[] = L"%swinapp/index.php?/Core/Default/Login";
constexpr wchar_t kLogoutPath[] = L"%swinapp/index.php?/Core/Default/Logout";
constexpr wchar_t kPollPath[] = L"%swinapp/index.php?/LiveChat/FetchVisitors";
constexpr wchar_t kStreamPath[] = L"%swinapp/index.php?/LiveChat/FetchVisitors/Stream";
constexpr int32_t kPhoneOffline = 4;

std::wstring Quoted(const wchar_t* lead, const std::wstring& answer) {
  return lead + std::wstring(L"'") + answer + L"'";
}

// For events that mainly carry an error. The caller fills in the remaining fields, such as the
// retry count, before handing the event to NotifyListener.
template <typename E>
std::shared_ptr<E> MakeEvent(const Telvar::ErrorInfo& error) {
  auto event = std::make_shared<E>();
  event->error = error;
  return event;
}

// Reads attributes of the child element last found, so the caller must have found the department
// first and not yet entered it. The parent id is left to the caller, since only sub-departments
// have one.
void ReadDepartment(XmlDocument& document, DepartmentInfo& department) {
  department.id = Platform::WcsToULong32(document.GetChildAttribute(L"id"));
  department.title = document.GetChildAttribute(L"title");
  department.assigned = document.GetChildAttribute(L"assigned") == L"1";
}

// A missing list leaves `out` as it was. Items are appended in document order, and duplicates are
// kept.
void ReadIdTitleList(XmlDocument& document, std::wstring_view list, std::wstring_view item,
                     std::vector<IdTitle>& out) {
  if (!document.FindChildElement(list)) return;
  document.EnterElement();
  while (document.FindChildElement(item))
    out.push_back({Platform::WcsToULong32(document.GetChildAttribute(L"id")),
                   document.GetChildText()});
  // Back on the list's own level, the caller's next search goes on with the siblings after this
  // list.
  document.LeaveElement();
}

}  // namespace

UserAgent::UserAgent(IUAEventListener* listener) : listener_(listener) {
  // Nothing runs yet: a wait for a stopped update returns at once.
  pollStopped_.Set();
  streamStopped_.Set();
  // No lock is needed here because the queue threads that draw from random_ start only afterwards.
  random_.seed(static_cast<uint32_t>(std::time(nullptr)));
  requestQueue_.Start();
  updateQueue_.Start();
}

UserAgent::~UserAgent() { StopWorkers(); }

void UserAgent::StopWorkers() {
  // Waiting jobs still run as the queues drain; closing makes the update jobs return at once
  // and ends a retry wait or a stream in progress. A second call finds both threads ended.
  closing_.Set();
  // WaitBeforeRetry watches closing_, but a transfer in progress is given only its own stop event,
  // so both of those have to be signalled as well.
  pollStop_.Set();
  streamStop_.Set();
  // The update queue has to end first: a poll that gives up calls Logout, which waits for the
  // request queue to run the job. With that queue already stopped the wait could not end.
  updateQueue_.Stop(Platform::kInfinite);
  requestQueue_.Stop(Platform::kInfinite);
}

// Takes over the account and the session, but not the queues, events, listener or failure counts.
void UserAgent::CopyStateFrom(const UserAgent& other) {
  SetAccount(other.GetAccount());
  LoginInfo info = other.GetLoginInfo();
  {
    std::lock_guard lock(loginInfoLock_);
    loginInfo_ = std::move(info);
    std::lock_guard otherLock(other.loginInfoLock_);
    sessionUrl_ = other.sessionUrl_;
  }
  // The flags follow the session data, so a job that sees loggedIn_ newly set also finds the
  // session id and address in place.
  loggedIn_ = other.loggedIn_.load();
  loggingIn_ = other.loggingIn_.load();
  loggingOut_ = other.loggingOut_.load();
}

// Signals and returns without waiting for the transfers to end; StopWorkers is what waits for the
// threads.
void UserAgent::AbandonRequests() {
  abandon_.Set();
  eventsCancel_.Set();
  pollStop_.Set();
  streamStop_.Set();
}

// Hands out a copy, so the caller can work on it, or keep it through a slow request, without
// holding the lock.
AccountInfo UserAgent::GetAccount() const {
  std::lock_guard lock(accountLock_);
  return account_;
}

void UserAgent::SetAccount(const AccountInfo& account) {
  std::lock_guard lock(accountLock_);
  account_ = account;
}

int32_t UserAgent::GetStatus() const {
  std::lock_guard lock(accountLock_);
  return account_.GetStatus();
}

// Changes the current status alone. The last status is recorded separately in ChangeStatus, which
// is what lets UpdateAutoBusy and DoRelogin go back to it.
void UserAgent::SetCurrentStatus(int32_t status) {
  std::lock_guard lock(accountLock_);
  account_.SetStatus(status);
}

LoginInfo UserAgent::GetLoginInfo() const {
  std::lock_guard lock(loginInfoLock_);
  return loginInfo_;
}

// Spares each update request a copy of the whole login info, with its departments and canned
// responses, for one string.
std::wstring UserAgent::SessionId() const {
  std::lock_guard lock(loginInfoLock_);
  return loginInfo_.sessionId;
}

// The listener runs on the calling thread: the request queue's for login and logout events, the
// update queue's for update events. The jobs here call it with none of their locks held, so it may
// use the getters.
void UserAgent::NotifyListener(const std::shared_ptr<Event>& event) {
  if (listener_) listener_->OnUserAgentEvent(event);
}

void UserAgent::SetVoIPStatusSource(std::function<int32_t()> source) {
  std::lock_guard lock(voipSourceMutex_);
  voipStatusSource_ = std::move(source);
}

// The source is called under the lock, so once SetVoIPStatusSource returns, no call made here to
// the previous source is still running. Without a phone account or a source the phone counts as
// offline.
int32_t UserAgent::VoIPStatus() const {
  if (!voipAccount_) return kPhoneOffline;
  std::lock_guard lock(voipSourceMutex_);
  return voipStatusSource_ ? voipStatusSource_() : kPhoneOffline;
}

// Several transfer results may share one code, as 1 and 2 do. Values not listed, such as 4 or 10,
// become kResultOtherError, which IsRetriable treats as worth another try.
int32_t UserAgent::MapRequestResult(GetURLResult result) {
  switch (static_cast<int32_t>(result)) {
    case 0: return kResultSuccess;
    case 3: return kResultTimeout;
    case 1:
    case 2: return kResultTransportError;
    case 13: return kResultEmptyAnswer;
    case 12: return kResultHttpStatus;
    case 5: return kResultInvalidAnswer;
    case 6: return kResultBadDigest;
    case 7: return kResultSessionExpired;
    case 8: return kResultAuthenticationFailed;
    case 9: return kResultInternalError;
    case 11: return kResultCancelled;
    default: return kResultOtherError;
  }
}

// Meant for failures only: a success code would give true as well. An expired session or a refused
// authentication would fail the same way again, and a cancelled request was ended on purpose.
bool UserAgent::IsRetriable(int32_t code) {
  return code != kResultSessionExpired && code != kResultAuthenticationFailed &&
         code != kResultCancelled;
}

// Login requests go to the account's address because DoLogin clears loggedIn_ before it asks for
// the URL. Later requests stay with the address the session was opened at, even if the account is
// edited meanwhile.
std::wstring UserAgent::MakeServerURL(std::wstring_view pathFormat) const {
  if (loggedIn_) {
    std::lock_guard lock(loginInfoLock_);
    if (!sessionUrl_.empty()) return Platform::FormatWide(pathFormat, sessionUrl_);
  }
  // The scope above has released loginInfoLock_ by now, so the account lock is not taken while
  // holding it.
  return Platform::FormatWide(pathFormat, GetAccount().GetUrl());
}

// Joins names and values as they are, so {sessionid, ab} and {status, 1} give
// "sessionid=ab&status=1". Values that may hold '&' or '=' must be encoded beforehand, as DoLogin
// does.
std::wstring UserAgent::FormText(const FormFields& fields) {
  std::wstring text;
  for (const auto& [name, value] : fields) {
    if (!text.empty()) text += L'&';
    text += name + L'=' + value;
  }
  return text;
}

// Locked because jobs on both queue threads reseed and draw from the same generator.
void UserAgent::SeedRandom() {
  std::lock_guard lock(randomMutex_);
  random_.seed(static_cast<uint32_t>(std::time(nullptr)));
}

// Appends three draws from 0 to 32767 written one after another without padding: 12, 7 and 30000
// give "12730000". The value therefore has 3 to 15 digits and is text, not a number to calculate
// with.
UserAgent::FormFields UserAgent::WithRandNo(FormFields fields) {
  std::wstring value;
  {
    std::lock_guard lock(randomMutex_);
    std::uniform_int_distribution<int32_t> part(0, 32767);
    for (int i = 0; i < 3; ++i) value += std::to_wstring(part(random_));
  }
  fields.emplace_back(L"randno", value);
  return fields;
}

// Starts an entry with what is known before sending. The caller adds the response and the outcome
// and then posts it, so an entry that is never posted leaves no trace in the spy.
std::shared_ptr<Telvar::ProtocolSpyEntry> UserAgent::NewSpyEntry(int32_t type,
                                                                  const std::wstring& url,
                                                                  const std::wstring& request) const {
  auto entry = std::make_shared<Telvar::ProtocolSpyEntry>();
  entry->SetType(type);
  entry->SetAccount(GetAccount().GetName());
  entry->SetURL(url);
  entry->SetRequest(request);
  return entry;
}

// Quotes `shown` and not `answer`, so a login's error text carries the masked copy.
std::wstring UserAgent::Exchange::InvalidResponse() const {
  return Quoted(L"Invalid response: ", shown);
}

std::wstring UserAgent::Exchange::MalformedResponse() const {
  return Quoted(L"Malformed XML response: ", shown);
}

// Loads the answer and leaves the document on its root element. An empty `root` accepts any root
// name. Malformed means the text is not XML, Other that it is XML with a different root; in both
// cases `error` is already filled in for the caller.
UserAgent::Exchange::Root UserAgent::Exchange::ReadRoot(XmlDocument& document,
                                                        std::wstring_view root) {
  if (!document.SetDocument(answer) || !document.FindElement()) {
    error = {kResultInvalidAnswer, MalformedResponse()};
    return Root::Malformed;
  }
  if (root.empty()) return Root::Found;
  // The check above has already moved onto the first element, so the search by name has to start
  // over to be able to find that same element.
  document.ResetPosition();
  if (document.FindElement(root)) return Root::Found;
  error = {kResultInvalidAnswer, InvalidResponse()};
  return Root::Other;
}

void UserAgent::Exchange::PostSpy(bool succeeded) const {
  spy->SetSucceeded(succeeded);
  Telvar::PostProtocolSpyEntry(spy);
}

// Sends one request on the calling thread and collects answer, error and spy entry. The entry is
// not posted here: the caller still has to parse the answer and calls PostSpy when it is done.
UserAgent::Exchange UserAgent::Request(int32_t spyType, const std::wstring& url,
                                       FormFields fields, const RequestOptions& options) {
  // Added before the text is built, so the spy shows the same fields that are sent.
  if (options.randNo) fields = WithRandNo(std::move(fields));
  Exchange exchange;
  const std::wstring formText = FormText(fields);
  exchange.spy = NewSpyEntry(spyType, url,
                             options.login ? Telvar::MaskFormField(formText, L"password")
                                           : formText);
  // The real fields go out; masking touched only the text made for the spy.
  exchange.error = DoRequest(url, fields, exchange.answer, options.cancel);
  // The login answer may carry the hosted phone's password: only a masked copy leaves the job.
  exchange.shown = options.login ? Telvar::MaskLoginAnswer(exchange.answer) : exchange.answer;
  if (exchange.Succeeded() || options.spyAnswerOnFailure) exchange.spy->SetResponse(exchange.shown);
  // Replaces the error's text with a quote of the answer, as the content is what explains an
  // invalid answer. With quoteEveryFailure other failures are quoted too.
  if (exchange.error.code == kResultInvalidAnswer ||
      (options.quoteEveryFailure && !exchange.Succeeded()))
    exchange.error.text = exchange.InvalidResponse();
  return exchange;
}

Telvar::ErrorInfo UserAgent::DoRequest(const std::wstring& url, const FormFields& fields,
                                       std::wstring& answer, Platform::Event* cancel) {
  std::string text;
  Telvar::ErrorInfo error = DoRequest(url, fields, text, cancel);
  // Converted after a failure as well, because Request may quote the answer in the error text.
  answer = Platform::Utf8ToWide(text);
  return error;
}

Telvar::ErrorInfo UserAgent::DoRequest(const std::wstring& url, const FormFields& fields,
                                       std::string& answer, Platform::Event* cancel) {
  CXMLWeb web;
  bool suppressExpect = false;
  {
    SettingsNetwork& network = *GetAppSettings().network;
    // Held only while the proxy and the flag are copied. The transfer can take long and must not
    // block those who change the settings.
    Telvar::SettingsCategoryLock lock(network);
    web.Proxy() = network.proxy;
    suppressExpect = network.DISABLE100CONT;
  }
  // Requests without a cancel of their own (login, logout, the other requests) end when the
  // exit gives up on them.
  if (!cancel) cancel = &abandon_;
  const GetURLResult result =
      web.GetURL(url, fields, answer, cancel, nullptr, nullptr, true, nullptr, 1, suppressExpect);
  return {MapRequestResult(result), web.GetLastError().text};
}

// Queuing

void UserAgent::Login(int32_t status) {
  // A password that is not to be remembered is asked for at each login, even if one is still in
  // the account. Without a prompt, or when the user declines, nothing is queued and the status
  // stays as it was.
  AccountInfo account = GetAccount();
  if (!account.GetRememberPassword() || account.GetPassword().empty()) {
    IPasswordPrompt* prompt = GetPasswordPrompt();
    if (!prompt) return;
    std::wstring password;
    bool remember = account.GetRememberPassword();
    if (!prompt->AskForPassword(account.GetUser(), account.GetName(), password, remember)) return;
    // Taken only after the prompt has closed. Writing just these two fields keeps other account
    // changes made while the prompt was open, which storing the earlier copy would undo.
    std::lock_guard lock(accountLock_);
    account_.SetPassword(password);
    account_.SetRememberPassword(remember);
  }
  // Set before the job runs, so a further status change in the meantime counts as a change while
  // online and does not start a second login. DoLogin sets it back to offline if the login fails.
  SetCurrentStatus(status);
  requestQueue_.Push([this] { DoLogin(); });
}

// `completion` may be null and stays the caller's; it has to live until DoLogout signals it.
void UserAgent::QueueLogout(Platform::Event* completion) {
  requestQueue_.Push([this, completion] { DoLogout(completion); });
}

void UserAgent::QueueRelogin() {
  requestQueue_.Push([this] { DoRelogin(); });
}

void UserAgent::QueueUpdate() {
  // A poll that is still waiting reads the status when it runs, so a second one behind it would
  // send nothing newer.
  if (updateQueue_.GetSize() == 0) updateQueue_.Push([this] { PollUpdate(); });
}

void UserAgent::QueueStreamingUpdate() {
  // The job holds the update thread for as long as the stream runs. One queued behind it begins
  // only when the present stream has stopped, which is what RestartUpdate builds on.
  updateQueue_.Push([this] { StreamUpdate(); });
}

// Blocks until the logout job has run, which also keeps `done` alive long enough. It must not be
// called on the request queue's own thread, where that job would have to run.
void UserAgent::Logout() {
  Platform::Event done(true);
  QueueLogout(&done);
  done.Wait(Platform::kInfinite);
}

void UserAgent::ClearQueues() {
  requestQueue_.Clear();
  updateQueue_.Clear();
}

// Ends a transfer or a retry wait in progress. PollUpdate clears the signal when the next poll
// starts.
void UserAgent::StopPollingUpdate(bool wait) {
  pollStop_.Set();
  if (wait) pollStopped_.Wait(Platform::kInfinite);
}

void UserAgent::StopStreamingUpdate(bool wait) {
  streamStop_.Set();
  // Without waiting the stop stays signalled for the running loop to see; the next loop resets
  // it when it starts.
  if (wait) {
    streamStopped_.Wait(Platform::kInfinite);
    streamStop_.Reset();
  }
}

void UserAgent::CancelEventsRequest() {
  eventsCancel_.Set();
}

// True means a stop or the closing ended the wait and the caller must give up; false means the
// delay has passed and it may try again.
bool UserAgent::WaitBeforeRetry(Platform::Event& stop) {
  const std::array<Platform::Event*, 2> events{&stop, &closing_};
  return Platform::WaitForAnyEvent(events, retryDelayMs_) != Platform::kWaitTimeout;
}

// Status

void UserAgent::RestartUpdate() {
  // The status travels as a field of the update request, so a change reaches the server by ending
  // the running request and queuing another. The job that ends does not have to be waited for,
  // since the new one runs behind it on the same thread.
  if (streaming_) {
    StopStreamingUpdate(false);
    QueueStreamingUpdate();
  } else {
    StopPollingUpdate(false);
    QueueUpdate();
  }
}

void UserAgent::ChangeStatus(int32_t status) {
  int32_t current;
  {
    std::lock_guard lock(accountLock_);
    // Offline is not recorded, so a later login with the saved status does not come back as
    // offline.
    if (status != kStatusOffline) account_.SetLastStatus(status);
    current = account_.GetStatus();
    // Only a change between two online statuses is stored here. Going online leaves it to Login,
    // and going offline to DoLogout, which sets it once the request is over.
    if (current != kStatusOffline && status != kStatusOffline) {
      account_.SetStatus(status);
      // The user's own choice overrides an automatic busy status. With the flags cleared, the next
      // report that a limit is still reached counts as a change and sets busy again.
      chatLimitBusy_ = false;
      callBusy_ = false;
    }
  }
  // The login may ask for a password: no lock is held across it.
  if (current == kStatusOffline && status != kStatusOffline) {
    Login(status);
  } else if (current != kStatusOffline && status == kStatusOffline) {
    QueueLogout();
  } else if (current != kStatusOffline) {
    RestartUpdate();
  }
}

// A null argument keeps that flag's present value, so each source reports only its own. With both
// reasons set, clearing the chat limit leaves the status busy because of the call; only when the
// call ends too does the last status return.
void UserAgent::UpdateAutoBusy(const bool* chatLimitBusy, const bool* callBusy) {
  const bool chatLimit = chatLimitBusy ? *chatLimitBusy : chatLimitBusy_.load();
  const bool call = callBusy ? *callBusy : callBusy_.load();
  {
    std::lock_guard lock(accountLock_);
    // A repeated report changes nothing and must not break off the running update. The comparison
    // and the update share one lock, so two reports cannot mix.
    if (chatLimit == chatLimitBusy_ && call == callBusy_) return;
    account_.SetStatus(chatLimit || call ? kStatusBusy : account_.GetLastStatus());
    chatLimitBusy_ = chatLimit;
    callBusy_ = call;
  }
  RestartUpdate();
}

void UserAgent::SetAutoAway(bool away) {
  // Coming back gives kStatusOnline; the last status is not consulted.
  SetCurrentStatus(away ? kStatusAutoAway : kStatusOnline);
  RestartUpdate();
}

void UserAgent::LoginWithSavedStatus() {
  const AccountInfo account = GetAccount();
  Login(account.GetUseOverrideStatus() ? account.GetOverrideStatus() : account.GetLastStatus());
}

// Login and logout

void UserAgent::DoLogin() {
  loggingIn_ = true;
  // Cleared first, so that MakeServerURL takes the account's address and polls return early while
  // the login is under way.
  loggedIn_ = false;
  firstUpdate_ = true;
  NotifyListener(std::make_shared<EventLoggingIn>());

  const AccountInfo account = GetAccount();
  std::wstring user, password;
  // FormText and its '&' separators need encoded values: a password holding '&' would otherwise
  // split into two fields. Encoding works on the UTF-8 bytes.
  FormEncode(Platform::WideToUtf8(account.GetUser()), user);
  FormEncode(Platform::WideToUtf8(account.GetPassword()), password);
  Exchange exchange = Request(Telvar::ProtocolSpyEntry::kLogin, MakeServerURL(kLoginPath),
                              {{L"username", user}, {L"password", password}}, {.login = true});

  auto event = std::make_shared<EventLogin>();
  event->error = exchange.error;
  const bool transferred = exchange.Succeeded();
  bool succeeded = false;
  if (transferred) {
    event->answerText = exchange.answer;
    XmlDocument document;
    // Any root element will do here; whether the login was accepted is decided from the status
    // child.
    if (exchange.ReadRoot(document, {}) == Exchange::Root::Found)
      ReadLoginAnswer(document, *event, succeeded);
    else
      event->error = exchange.error;
  }
  if (succeeded) {
    // The session's later requests go where it was opened, whatever the account says next.
    std::lock_guard lock(loginInfoLock_);
    sessionUrl_ = account.GetUrl();
  }
  if (!succeeded) {
    loggedIn_ = false;
    SetCurrentStatus(kStatusOffline);
  }
  // Marks whether the exchange worked, not whether the login was accepted: a refusal that arrived
  // in full is posted as succeeded.
  exchange.PostSpy(transferred);
  // Cleared before the event goes out, so a listener that looks at the state finds the login
  // finished.
  loggingIn_ = false;
  NotifyListener(event);
}

// Expects the document on its root element. On a refusal `succeeded` and the stored login info
// stay untouched and only the event's error is set.
void UserAgent::ReadLoginAnswer(XmlDocument& document, EventLogin& event, bool& succeeded) {
  LoginInfo& info = event.loginInfo;
  // Each search goes on after the last child found: the server sends them in this order.
  if (!document.FindChildElement(L"status") || document.GetChildText() != L"1") {
    // A missing status is a refusal too: nothing in the answer says the login was accepted.
    std::wstring text;
    if (document.FindChildElement(L"error")) text = document.GetChildText();
    event.error = {kResultOtherError, text};
    return;
  }
  if (document.FindChildElement(L"sessionid")) info.sessionId = document.GetChildText();
  if (document.FindChildElement(L"staffsessionid")) info.staffSessionId = document.GetChildText();
  if (document.FindChildElement(L"version"))
    ParseServerVersion(document.GetChildText(), info.serverVersion);
  if (document.FindChildElement(L"product")) info.productName = document.GetChildText();
  if (document.FindChildElement(L"companyname")) info.companyName = document.GetChildText();
  if (document.FindChildElement(L"recordphonecalls"))
    info.recordPhoneCalls = document.GetChildText() == L"1";
  // An unknown queue type leaves the default in place.
  if (document.FindChildElement(L"chatqueuetype")) {
    const std::wstring type = document.GetChildText();
    if (type == L"roundrobin") info.chatQueueType = 0;
    else if (type == L"openqueue") info.chatQueueType = 1;
  }
  // Each EnterElement needs its LeaveElement, even if nothing was found inside; otherwise the
  // searches that follow would look among the wrong children.
  if (document.FindChildElement(L"permissions")) {
    document.EnterElement();
    if (document.FindChildElement(L"can_observe"))
      info.canObserve = Platform::WToI32(document.GetChildText()) == 1;
    document.LeaveElement();
  }
  if (document.FindChildElement(L"variables")) {
    document.EnterElement();
    if (document.FindChildElement(L"max_upload_size"))
      info.maxUploadSize = Platform::WcsToUInt64(document.GetChildText());
    document.LeaveElement();
  }
  if (document.FindChildElement(L"departments")) {
    document.EnterElement();
    while (document.FindChildElement(L"department")) {
      DepartmentInfo top;
      ReadDepartment(document, top);
      document.EnterElement();
      while (document.FindChildElement(L"department")) {
        DepartmentInfo sub;
        ReadDepartment(document, sub);
        // Taken from the sub-department's own attribute, not from the id of the department that
        // encloses it.
        sub.parentId = Platform::WcsToULong32(document.GetChildAttribute(L"parentdepartmentid"));
        top.subDepartments.push_back(std::move(sub));
        top.hasChildren = true;
      }
      document.LeaveElement();
      info.departments.push_back(std::move(top));
    }
    document.LeaveElement();
  }
  ReadIdTitleList(document, L"staffgroups", L"staffgroup", info.staffGroups);
  ReadIdTitleList(document, L"chatskills", L"chatskill", info.chatSkills);
  if (document.FindChildElement(L"staff")) {
    document.EnterElement();
    if (document.FindChildElement(L"fullname")) info.staff.fullName = document.GetChildText();
    if (document.FindChildElement(L"email")) info.staff.email = document.GetChildText();
    if (document.FindChildElement(L"greeting")) info.staff.greeting = document.GetChildText();
    if (document.FindChildElement(L"mobilenumber"))
      info.staff.mobileNumber = document.GetChildText();
    document.LeaveElement();
  }
  while (document.FindChildElement(L"avatar")) {
    AvatarInfo avatar;
    avatar.staffId = Platform::WToI32(document.GetChildAttribute(L"staffid"));
    avatar.type = document.GetChildAttribute(L"type");
    avatar.data = document.GetChildText();
    event.avatars.push_back(std::move(avatar));
  }
  event.tonvel = std::make_shared<TonvelInfo>();
  // Works on the raw answer text, so it neither depends on nor moves the document's position.
  event.tonvel->ReadFromLoginReply(event.answerText);
  if (document.FindChildElement(L"canned")) {
    document.EnterElement();
    if (document.FindChildElement(L"category"))
      ReadCannedCategory(document, info.cannedResponses, true);
    document.LeaveElement();
  }
  if (document.FindChildElement(L"faroly")) {
    info.farolyVersion = document.GetChildAttribute(L"version");
    document.EnterElement();
    while (document.FindChildElement(L"server_cfg")) {
      FarolyServerConfig config;
      document.EnterElement();
      if (document.FindChildElement(L"xmpp")) {
        config.chatHost = document.GetChildAttribute(L"host");
        config.chatPort = Platform::WToI32(document.GetChildAttribute(L"port"));
      }
      // Within a server entry the children may come in any order or be missing: each search starts
      // again from the first child, unlike the searches on the level above.
      document.ResetChildPosition();
      if (document.FindChildElement(L"stun")) {
        config.stunHost = document.GetChildAttribute(L"host");
        config.stunPort = Platform::WToI32(document.GetChildAttribute(L"port"));
      }
      document.ResetChildPosition();
      if (document.FindChildElement(L"turn")) {
        config.turnHost = document.GetChildAttribute(L"host");
        config.turnUdpPort = static_cast<uint16_t>(Platform::WToI32(document.GetChildAttribute(L"udp")));
        config.turnTcpPort = static_cast<uint16_t>(Platform::WToI32(document.GetChildAttribute(L"tcp")));
      }
      document.LeaveElement();
      info.serverConfigs.push_back(std::move(config));
    }
    document.LeaveElement();
  }

  {
    // Stored before loggedIn_ is set, so a thread that sees the flag finds the new session id. The
    // event keeps its own copy for the listener.
    std::lock_guard lock(loginInfoLock_);
    loginInfo_ = info;
  }
  loggedIn_ = true;
  succeeded = true;
  // The login stands even so: the error is a warning, and the event carries it together with the
  // complete login info.
  if (!IsVersionSupported(info.serverVersion))
    event.error = {kResultUnsupportedVersion, LangString(L"IDS_INCOMPATIBLE_VERSIONS_WARNING")};
}

void UserAgent::DoLogout(Platform::Event* completion) {
  if (loggingOut_ || !loggedIn_) {
    DebugTrace(L"WARNING: Trying to perform logout action on a connection that's already logging "
               L"out or logged out.\n");
    // Signalled even though nothing was done, because Logout waits for it without a time limit.
    if (completion) completion->Set();
    return;
  }
  loggingOut_ = true;
  NotifyListener(std::make_shared<EventLoggingOut>());
  // When StreamUpdate itself asked for the logout, streaming_ is already false, so this does not
  // wait for the thread that is waiting for this job.
  if (streaming_) StopStreamingUpdate(true);
  else StopPollingUpdate(false);
  CancelEventsRequest();

  SeedRandom();
  const LoginInfo info = GetLoginInfo();
  const Exchange exchange =
      Request(Telvar::ProtocolSpyEntry::kLogout, MakeServerURL(kLogoutPath),
              {{L"staffsessionid", info.staffSessionId}, {L"sessionid", info.sessionId}}, {});
  auto event = std::make_shared<EventLogout>();
  event->error = exchange.error;

  // Cleared only after the request, since MakeServerURL uses the session's address only while
  // logged in. A failed request ends the session on this side all the same.
  loggedIn_ = false;
  loggingOut_ = false;
  SetCurrentStatus(kStatusOffline);
  exchange.PostSpy(exchange.Succeeded());
  NotifyListener(event);
  // Comes last: the waiting caller finds the state settled and may destroy the event as soon as it
  // wakes.
  if (completion) completion->Set();
}

void UserAgent::DoRelogin() {
  // Both steps run within one job, so no other request gets between them. Without a session
  // DoLogout returns at once and the login goes ahead. No password is asked for; the one in the
  // account is used.
  DoLogout(nullptr);
  {
    std::lock_guard lock(accountLock_);
    // DoLogout has left the status offline, and updates after the login would return at once if it
    // stayed so.
    account_.SetStatus(account_.GetLastStatus());
  }
  DoLogin();
}

// Update

bool UserAgent::ParseUpdateAnswer(std::string& answer, std::wstring_view ownSessionId,
                                  EventUpdate& event) {
  // Each request thread reads its account's answers into one document: its element index,
  // megabytes for a busy account, is made once and used again instead of being allocated and
  // cleared at every poll.
  thread_local XmlDocument document;
  // The text is moved in and taken back below, so a large answer is not copied and its buffer can
  // serve again.
  const bool wellFormed = document.SetUtf8Document(std::move(answer));
  if (wellFormed) {
    event.update = ParseUpdate(document, ownSessionId);
    // ParseUpdate has moved the positions, and the avatars are searched from the start.
    document.ResetPosition();
    ReadAvatars(document, event.avatars);
  }
  // Given back for malformed answers too, because the callers pass the text on to the spy.
  answer = document.TakeUtf8Document();
  return wellFormed;
}

void UserAgent::ReadAvatars(XmlDocument& document, std::vector<AvatarInfo>& avatars) {
  if (!document.FindElement()) return;
  while (document.FindChildElement(L"avatar")) {
    AvatarInfo avatar;
    avatar.staffId = Platform::WToI32(document.GetChildAttribute(L"staffid"));
    avatar.type = document.GetChildAttribute(L"type");
    avatar.data = document.GetChildText();
    avatars.push_back(std::move(avatar));
  }
}

// Fails in two ways: the text is not XML, or the server reports an error in it. A reported -1
// means an expired session, which ends polling at once; other codes become kResultServerError and
// are retried. The listener gets the update only when neither applies.
Telvar::ErrorInfo UserAgent::ReadUpdate(std::string& answer) {
  auto event = std::make_shared<EventUpdate>();
  if (!ParseUpdateAnswer(answer, SessionId(), *event))
    return {kResultInvalidAnswer, L"Failed to process XML data."};
  const Telvar::ErrorInfo& reported = event->update->result;
  if (reported.code != 0)
    return {reported.code == -1 ? kResultSessionExpired : kResultServerError, reported.text};
  // Taken back only on success, so if the first poll fails, the next good one is still marked as
  // the first update.
  event->firstUpdate = firstUpdate_.exchange(false);
  NotifyListener(event);
  return {};
}

void UserAgent::PollUpdate() {
  // Returns before the events are touched, so pollStopped_ stays signalled and nobody waits for a
  // poll that never began.
  if (loggingOut_ || GetStatus() == kStatusOffline || closing_.IsSet()) return;
  pollStop_.Reset();
  pollStopped_.Reset();
  if (!loggedIn_) {
    pollStopped_.Set();
    return;
  }
  SeedRandom();
  const FormFields fields = WithRandNo({{L"sessionid", SessionId()},
                                        {L"status", std::to_wstring(GetStatus())},
                                        {L"voipstatus", std::to_wstring(VoIPStatus())}});
  const std::wstring url = MakeServerURL(kPollPath);
  auto spy = NewSpyEntry(Telvar::ProtocolSpyEntry::kUpdate, url, FormText(fields));
  // A busy account's answers run to megabytes a poll: each request thread receives them into
  // one buffer it keeps, and the spy gets a copy of only what it keeps.
  thread_local std::string answer;
  Telvar::ErrorInfo error = DoRequest(url, fields, answer, &pollStop_);
  // A stop is not a failure: it clears the count and reports nothing.
  auto stopped = [this] {
    updateFailures_ = 0;
    pollStopped_.Set();
  };
  // Checked before the answer is read, so even a complete answer is dropped once a stop was asked
  // for. Such a poll is not posted to the spy either.
  if (pollStop_.IsSet()) return stopped();
  if (error.code == kResultSuccess) error = ReadUpdate(answer);
  spy->SetUtf8Response(answer, Telvar::ProtocolSpyKeptBytes());
  spy->SetSucceeded(error.code == kResultSuccess);
  Telvar::PostProtocolSpyEntry(std::move(spy));

  if (error.code == kResultSuccess) {
    updateFailures_ = 0;
    // A good poll queues no successor; the next one starts with another QueueUpdate.
    return pollStopped_.Set();
  }
  const bool retriable = IsRetriable(error.code);
  if (retriable) ++updateFailures_;
  // The failure that reaches the limit is no longer retried. With a limit of 3, the first two
  // announce retries 1 and 2 and the third ends in a logout.
  if (retriable && updateFailures_ < kMaxUpdateFailures) {
    auto retrying = MakeEvent<EventUpdateRetrying>(error);
    retrying->retryCount = updateFailures_;
    NotifyListener(retrying);
    // A stop or a status change during the wait queues its own poll.
    if (WaitBeforeRetry(pollStop_)) return stopped();
    pollStopped_.Set();
    return QueueUpdate();
  }
  auto failure = MakeEvent<EventUpdateFailure>(error);
  failure->reason = retriable ? EventUpdateFailure::kReasonRepeated
                              : EventUpdateFailure::kReasonNotRetriable;
  NotifyListener(failure);
  // Signalled before the logout, so that a thread waiting in StopPollingUpdate is not held up
  // until the request queue has finished.
  pollStopped_.Set();
  Logout();
  updateFailures_ = 0;
}

void UserAgent::StreamUpdate() {
  if (loggingOut_ || GetStatus() == kStatusOffline || !loggedIn_ || closing_.IsSet()) return;
  SeedRandom();
  const std::wstring url = MakeServerURL(kStreamPath);
  {
    // OnStreamDocument gets neither the address nor the form fields, so both are left here for its
    // spy entries.
    std::lock_guard lock(loginInfoLock_);
    streamURL_ = url;
  }
  streamStop_.Reset();
  streamStopped_.Reset();
  streaming_ = true;
  streamLogout_ = false;
  streamFailures_ = 0;

  bool logout = false;
  for (;;) {
    // Counts bad documents within one connection, while streamFailures_ counts failed connections
    // in a row and is cleared by a good document.
    documentFailures_ = 0;
    // Built anew for each connection, so a reconnect sends the current status and phone status.
    const FormFields fields = WithRandNo({{L"sessionid", SessionId()},
                                          {L"status", std::to_wstring(GetStatus())},
                                          {L"voipstatus", std::to_wstring(VoIPStatus())}});
    {
      std::lock_guard lock(loginInfoLock_);
      streamFormText_ = FormText(fields);
    }
    CXMLWeb web;
    {
      SettingsNetwork& network = *GetAppSettings().network;
      Telvar::SettingsCategoryLock lock(network);
      web.Proxy() = network.proxy;
    }
    std::wstring remainder;
    // Blocks for as long as the connection lasts and hands each document to OnStreamDocument
    // meanwhile.
    const GetURLResult result = web.OpenStream(
        url, fields,
        [this](GetURLResult document, std::string& text, CXMLWeb& source) {
          OnStreamDocument(document, text, &source);
        },
        remainder, 1, &streamStop_);
    // Has to come before the result is judged: a stop also ends the transfer, and its result must
    // not count as a failure.
    if (streamStop_.IsSet()) {
      logout = streamLogout_;
      break;
    }
    const Telvar::ErrorInfo error{MapRequestResult(result), web.GetLastError().text};
    auto spy = NewSpyEntry(Telvar::ProtocolSpyEntry::kEndStream, url, FormText(fields));
    spy->SetResponse(error.code == kResultSuccess ? std::wstring() : remainder);
    spy->SetSucceeded(error.code == kResultSuccess);
    Telvar::PostProtocolSpyEntry(spy);
    // The connection ended normally, so it is reopened at once, without a delay or a count.
    if (error.code == kResultSuccess) continue;

    const bool retriable = IsRetriable(error.code);
    // The count goes up only for errors worth retrying; any other goes straight to the failure
    // below.
    if (retriable && ++streamFailures_ < kMaxUpdateFailures) {
      auto retrying = MakeEvent<EventUpdateRetrying>(error);
      retrying->retryCount = streamFailures_;
      NotifyListener(retrying);
      if (WaitBeforeRetry(streamStop_)) {
        logout = streamLogout_;
        break;
      }
      continue;
    }
    auto failure = MakeEvent<EventUpdateFailure>(error);
    failure->reason = retriable ? EventUpdateFailure::kReasonRepeated
                                : EventUpdateFailure::kReasonNotRetriable;
    NotifyListener(failure);
    logout = true;
    break;
  }
  // Must precede the logout: with it still set, DoLogout would wait for the stream.
  streaming_ = false;
  {
    std::lock_guard lock(loginInfoLock_);
    streamURL_.clear();
    streamFormText_.clear();
  }
  // Signalled before the logout, which would otherwise wait for this loop to stop.
  streamStopped_.Set();
  if (logout && !closing_.IsSet()) Logout();
}

void UserAgent::OnStreamDocument(GetURLResult result, std::string& text, CXMLWeb* source) {
  Telvar::ErrorInfo error;
  if (result != GUR_SUCCESS) {
    error = {MapRequestResult(result),
             source ? source->GetLastError().text : LangString(L"IDS_UNKNOWN")};
  } else {
    error = ReadUpdate(text);
  }
  std::wstring url, form;
  {
    std::lock_guard lock(loginInfoLock_);
    url = streamURL_;
    form = streamFormText_;
  }
  auto spy = NewSpyEntry(Telvar::ProtocolSpyEntry::kStreamingUpdate, url, form);
  // The text is moved because this is its last use; ReadUpdate has put it back by now.
  spy->SetUtf8Response(std::move(text));
  spy->SetSucceeded(error.code == kResultSuccess);
  Telvar::PostProtocolSpyEntry(std::move(spy));

  if (error.code == kResultSuccess) {
    // The connection works again: earlier failed connections no longer count towards giving up.
    streamFailures_ = 0;
    return;
  }
  // Below the limit the connection stays open and the next document gets its chance, so there is
  // no wait before the retry.
  if (++documentFailures_ < kMaxUpdateFailures) {
    auto retrying = MakeEvent<EventUpdateRetrying>(error);
    retrying->retryCount = documentFailures_;
    NotifyListener(retrying);
    return;
  }
  auto failure = MakeEvent<EventUpdateFailure>(error);
  failure->reason = EventUpdateFailure::kReasonRepeated;
  NotifyListener(failure);
  // Set before the stop is signalled, so the loop finds it when it wakes. The stop must not wait,
  // because this runs inside the loop's own OpenStream call and would be waiting for itself.
  streamLogout_ = true;
  StopStreamingUpdate(false);
}

// Away and auto-away share one text. A status of 0 falls to the default and reads as online, in
// line with UpdateStaffMember::IsOnline, and so does an unknown value.
std::wstring GetStatusText(int32_t status) {
  switch (status) {
    case 2: return LangString(L"IDS_STATUS_OFFLINE");
    case 3:
    case 6: return LangString(L"IDS_STATUS_AWAY");
    case 4: return LangString(L"IDS_STATUS_BACKIN5");
    case 5: return LangString(L"IDS_STATUS_BUSY");
    case 7: return LangString(L"IDS_STATUS_INVISIBLE");
    default: return LangString(L"IDS_STATUS_ONLINE");
  }
}

}  // namespace QN

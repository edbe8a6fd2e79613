// The protocol client of one account: logs in and out, polls or streams the visitor update and
// reports every result as a connection event. Requests of the account run one after another on
// its request thread; polls or the one streaming loop run on its update thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "common/CXMLWeb.h"
#include "common/ErrorInfo.h"
#include "common/JobQueueThread.h"
#include "common/ProtocolSpyEntry.h"
#include "console/connection/AccountInfo.h"
#include "console/connection/ConnectionEvents.h"
#include "console/connection/LoginInfo.h"
#include "console/connection/PhoneEventData.h"
#include "platform/core/CriticalSection.h"
#include "platform/core/Event.h"

class XmlDocument;

namespace QN {

// Result codes of the client: the error code of every connection event.
enum ClientResult : int32_t {
  kResultSuccess = 0,
  kResultTimeout = 1,
  kResultTransportError = 2,
  kResultEmptyAnswer = 3,
  kResultHttpStatus = 4,
  kResultInvalidAnswer = 5,
  kResultBadDigest = 6,
  kResultSessionExpired = 7,
  kResultAuthenticationFailed = 8,
  kResultInternalError = 9,
  kResultCancelled = 10,
  kResultOtherError = 11,
  kResultServerError = 12,
  kResultUnsupportedVersion = 14,
};

inline constexpr int32_t kStatusOnline = 1;
inline constexpr int32_t kStatusOffline = 2;
inline constexpr int32_t kStatusAway = 3;
inline constexpr int32_t kStatusBusy = 5;
inline constexpr int32_t kStatusAutoAway = 6;

class IUAEventListener {
 public:
  virtual ~IUAEventListener() = default;
  // Called on the thread of the job that produced the event.
  virtual void OnUserAgentEvent(const std::shared_ptr<Event>& event) = 0;
};

class UserAgent {
 public:
  static constexpr int32_t kMaxUpdateFailures = 5;
  static constexpr uint32_t kDefaultRetryDelayMs = 2000;

  explicit UserAgent(IUAEventListener* listener);
  virtual ~UserAgent();
  UserAgent(const UserAgent&) = delete;
  UserAgent& operator=(const UserAgent&) = delete;

  AccountInfo GetAccount() const;
  void SetAccount(const AccountInfo& account);
  int32_t GetStatus() const;
  LoginInfo GetLoginInfo() const;
  bool IsLoggedIn() const { return loggedIn_; }
  bool IsLoggingIn() const { return loggingIn_; }
  bool IsLoggingOut() const { return loggingOut_; }
  bool IsStreaming() const { return streaming_; }
  // Whether a chat-events request waits or runs.
  bool IsEventsRequestRunning() const { return eventsRunning_.IsSet(); }
  void NotifyListener(const std::shared_ptr<Event>& event);

  // Whether this account is the soft phone's: polls then send the phone's availability.
  void SetVoIPAccount(bool on) { voipAccount_ = on; }
  bool IsVoIPAccountConnection() const { return voipAccount_; }
  // The soft phone's availability (1-4) read by polls of the VoIP account; 4 when unset.
  void SetVoIPStatusSource(std::function<int32_t()> source);
  // Wait between a failed poll or stream connection and the next try.
  void SetRetryDelay(uint32_t ms) { retryDelayMs_ = ms; }

  // Asks for a password on the calling thread when none is at hand, then queues the login.
  void Login(int32_t status);
  void QueueLogout(Platform::Event* completion = nullptr);
  void QueueRelogin();
  // One poll, unless one already waits in the update queue.
  void QueueUpdate();
  void QueueStreamingUpdate();
  // Synchronous logout for the update thread.
  void Logout();
  void ClearQueues();

  // At exit, once the wait for the logouts has run out: the requests in flight end at once,
  // and later requests of this client are cancelled as they start.
  void AbandonRequests();

  void StopPollingUpdate(bool wait);
  void StopStreamingUpdate(bool wait);
  void CancelEventsRequest();

  // The other requests, each queued on the request thread; their results arrive as events
  // (chat update, staff chat, remote-support code) or as event-log lines.
  // The caller sets the events running event first; the job resets it when it ends.
  virtual void QueueEvents(const std::wstring& events, const std::wstring& chatObjectIds);
  void QueueSetStatusMessage(const std::wstring& message);
  void QueueSetAvatar(const std::wstring& data, const std::wstring& type);
  void QueueStartStaffChat(bool invite, int32_t staffId, const std::wstring& notes,
                           int32_t chatObjectId);
  void QueueCallEvent(const PhoneEventData& data);
  void QueueFarolyCodeRequest(int32_t configId, const std::wstring& staffJid,
                              const std::wstring& customerJid);

  // Addresses the console opens in a browser tab or hands to the upload program; nothing is
  // sent. A page kind outside 1-8 leaves both outputs as they were.
  void GetWebPageRequest(int32_t kind, std::wstring& url, std::wstring& formText) const;
  void GetPhoneCallPageRequest(const std::wstring& number, std::wstring& url,
                               std::wstring& formText) const;
  void GetCallRecordingUploadRequest(const PhoneEventData& data, std::wstring& url,
                                     std::wstring& formText) const;

  void ChangeStatus(int32_t status);
  // A missing flag keeps the stored one.
  void UpdateAutoBusy(const bool* chatLimitBusy, const bool* callBusy);
  void SetAutoAway(bool away);
  void LoginWithSavedStatus();

  // The path format with the server URL in front ("%swinapp/...").
  // While logged in, the server the session was opened at: an account edited meanwhile sends
  // nothing of that session to its new address.
  std::wstring MakeServerURL(std::wstring_view pathFormat) const;

  static int32_t MapRequestResult(GetURLResult result);
  // The update answer's UTF-8 text read into `event` (the records, the avatars): false when
  // it is not well-formed. The text moves into the document while it is read and back into
  // `answer` afterwards, so it is neither copied nor held as wide characters. What a poll and a
  // stream document both go through.
  static bool ParseUpdateAnswer(std::string& answer, std::wstring_view ownSessionId,
                                EventUpdate& event);
  static bool IsRetriable(int32_t code);

 protected:
  // Ends both worker threads after their waiting jobs. A derived class calls it first thing in
  // its destructor, so that no job runs into its half-destroyed members.
  void StopWorkers();
  // The other client's account, login record and login flags (working copies of accounts).
  void CopyStateFrom(const UserAgent& other);
  // The body of the login job; the relogin runs it too.
  void DoLogin();
  void DoLogout(Platform::Event* completion);
  void DoRelogin();
  void PollUpdate();
  void StreamUpdate();

  void DoSendEvents(const std::wstring& events, const std::wstring& chatObjectIds);
  void DoSetStatusMessage(const std::wstring& message);
  void DoSetAvatar(const std::wstring& data, const std::wstring& type);
  void DoStartStaffChat(bool invite, int32_t staffId, const std::wstring& notes,
                        int32_t chatObjectId);
  void DoCallEvent(const PhoneEventData& data);
  void DoFarolyCodeRequest(int32_t configId, const std::wstring& staffJid,
                           const std::wstring& customerJid);
  // Set by the connection while an events request waits or runs.
  Platform::Event& EventsRunningEvent() { return eventsRunning_; }

 private:
  using FormFields = XmlWebFormFields;

  // What one request of the client sent and got, with its protocol-spy record (request and
  // answer in place; the caller sets the outcome and posts it).
  struct Exchange {
    enum class Root { Found, Other, Malformed };

    Telvar::ErrorInfo error;
    std::wstring answer;  // as received
    std::wstring shown;   // as the spy and the error texts show it
    std::shared_ptr<Telvar::ProtocolSpyEntry> spy;

    bool Succeeded() const { return error.code == kResultSuccess; }
    // "Invalid response: '...'" and "Malformed XML response: '...'" with the answer as shown.
    std::wstring InvalidResponse() const;
    std::wstring MalformedResponse() const;
    // Parses the answer and finds its root element by name (any root when `root` is empty).
    // Without it the error becomes an invalid answer quoting the answer.
    Root ReadRoot(XmlDocument& document, std::wstring_view root);
    // Sets the spy record's outcome and hands it to the protocol spy.
    void PostSpy(bool succeeded) const;
  };
  struct RequestOptions {
    bool randNo = true;                 // a "randno" field after the others
    Platform::Event* cancel = nullptr;  // else the exit's abandon
    bool login = false;                 // password and the answer's secrets masked for the spy
    bool quoteEveryFailure = false;     // else only an invalid answer's text quotes it
    bool spyAnswerOnFailure = true;
  };
  // The request routine of login, logout and the other requests: fields, spy record, request,
  // error mapping.
  Exchange Request(int32_t spyType, const std::wstring& url, FormFields fields,
                   const RequestOptions& options);
  Telvar::ErrorInfo DoRequest(const std::wstring& url, const FormFields& fields,
                              std::wstring& answer, Platform::Event* cancel);
  // The same with the answer's UTF-8 text.
  Telvar::ErrorInfo DoRequest(const std::wstring& url, const FormFields& fields,
                              std::string& answer, Platform::Event* cancel);
  // The form's text as the spy shows it.
  static std::wstring FormText(const FormFields& fields);
  FormFields WithRandNo(FormFields fields);
  void SeedRandom();
  int32_t VoIPStatus() const;
  // The soft phone's availability whatever the VoIP-account flag.
  int32_t PhoneStatus() const;
  std::wstring StaffSessionId() const;
  // Shared reading of the status message and avatar answers: the failure text, if any.
  static bool ReadProfileAnswer(Exchange& exchange, std::wstring& failure);
  std::wstring SessionId() const;
  std::shared_ptr<Telvar::ProtocolSpyEntry> NewSpyEntry(int32_t type, const std::wstring& url,
                                                        const std::wstring& request) const;

  void ReadLoginAnswer(XmlDocument& document, EventLogin& event, bool& succeeded);
  // Reads a poll's answer or a stream document: the update event on success, else the error.
  // The UTF-8 text is lent to the reader and given back for the protocol spy.
  Telvar::ErrorInfo ReadUpdate(std::string& answer);
  static void ReadAvatars(XmlDocument& document, std::vector<AvatarInfo>& avatars);
  void OnStreamDocument(GetURLResult result, std::string& text, CXMLWeb* source);
  // Waits the retry delay; true when the wait was ended by `stop` or by closing.
  bool WaitBeforeRetry(Platform::Event& stop);
  void RestartUpdate();
  void SetCurrentStatus(int32_t status);

  mutable Platform::CriticalSection accountLock_;
  AccountInfo account_;
  // The server address the current session was opened at (under the login record's lock).
  std::wstring sessionUrl_;
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> loggingIn_{false};
  std::atomic<bool> loggingOut_{false};
  std::atomic<bool> chatLimitBusy_{false};
  std::atomic<bool> callBusy_{false};
  std::atomic<bool> firstUpdate_{true};
  std::atomic<bool> streaming_{false};
  std::atomic<bool> streamLogout_{false};
  std::atomic<bool> voipAccount_{true};
  // Touched by the update thread only.
  int32_t updateFailures_ = 0;
  int32_t streamFailures_ = 0;
  int32_t documentFailures_ = 0;

  mutable Platform::CriticalSection loginInfoLock_;
  LoginInfo loginInfo_;
  std::wstring streamURL_;
  std::wstring streamFormText_;

  std::atomic<uint32_t> retryDelayMs_{kDefaultRetryDelayMs};
  mutable std::mutex voipSourceMutex_;
  std::function<int32_t()> voipStatusSource_;
  std::mutex randomMutex_;
  std::minstd_rand random_;

  IUAEventListener* const listener_;
  Platform::Event pollStop_{true};
  Platform::Event streamStop_{true};
  Platform::Event pollStopped_{true};
  Platform::Event streamStopped_{true};
  Platform::Event eventsCancel_{true};
  Platform::Event eventsRunning_{true};
  // Set once by the destructor: retry waits end and no new poll or stream starts.
  Platform::Event closing_{true};
  // Set once by AbandonRequests: the cancel of requests that have no other.
  Platform::Event abandon_{true};

  // Last, so that their threads end before anything above goes.
  Telvar::JobQueueThread requestQueue_;
  Telvar::JobQueueThread updateQueue_;
};

// The language text of a status code; unknown codes read as online.
std::wstring GetStatusText(int32_t status);

}  // namespace QN

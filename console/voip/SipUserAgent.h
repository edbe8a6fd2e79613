// The console's SIP user agent: one SIP thread owns the SIP library, iterates it every 20 ms
// between jobs and runs every operation as a queued job; other threads read snapshots taken
// under the agent lock. Results reach the phone window as queued events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/JobQueueThread.h"
#include "console/voip/Call.h"
#include "console/voip/PhoneWindow.h"
#include "console/voip/SipEvent.h"
#include "console/voip/SipInitInfo.h"
#include "console/voip/SipMediaSettings.h"

namespace linphone {
class Core;
class Call;
}  // namespace linphone

namespace Sip {

class SipUserAgent {
 public:
  // Jobs the SIP thread holds at most; further posts are refused.
  static constexpr int kMaxQueuedJobs = 32;
  // How long a caller waits for an operation it handed to the SIP thread.
  static constexpr int kCallTimeoutMs = 10000;
  // The library is driven this often while no job waits.
  static constexpr int kIterateIntervalMs = 20;
  // The product part of every request's User-Agent header, before "/<version>".
  static constexpr const char* kUserAgentName = "Telvar Desktop";

  SipUserAgent();
  ~SipUserAgent();
  SipUserAgent(const SipUserAgent&) = delete;
  SipUserAgent& operator=(const SipUserAgent&) = delete;

  // Each returns false when the SIP thread's queue refused the job (nothing will happen and
  // `done` is never called).
  bool PostStart(const SipInitInfo& info);
  bool PostShutdown(std::function<void()> done = {});
  bool PostRestart(const SipInitInfo& info);

  // Adds the account sip:name@domain and starts its registration with the registrar
  // sip:domain; the outcome comes as a registration event. Refused with kStatusCancelled when
  // a shutdown was posted after `stopCount` was read (a registration asked for before a stop
  // never runs after it).
  int Register(const std::wstring& domain, const std::wstring& name, const std::wstring& authName,
               const std::wstring& password);
  int Register(const std::wstring& domain, const std::wstring& name, const std::wstring& authName,
               const std::wstring& password, uint32_t stopCount);
  // Shutdowns posted so far.
  uint32_t GetStopCount() const { return stopCount_.load(); }
  int Unregister();

  bool IsStarted() const;
  // True only while the account's last registration succeeded.
  bool IsRegistered() const;
  int GetLastRegistrationCode() const;
  // The library's sound devices as its last start listed them (the names the start settings
  // choose by); false, with an empty list, before the first start.
  bool GetAudioDevices(std::vector<AudioDeviceEntry>& devices) const;

  int SetMicrophoneLevel(int percent);
  int SetSpeakerLevel(int percent);
  int GetMicrophoneLevel() const;
  int GetSpeakerLevel() const;

  // Calls (SipCalls.cpp). Call ids are the agent's own: they increase from 0, are never
  // reused within a run and stay below kMaxCallId. Operations on a call id the agent does not
  // hold answer kStatusInvalidArgument.
  static constexpr int kMaxCallId = 32767;
  // Places a call; on success the record (already in the call map) is handed out.
  int MakeCall(const std::wstring& uri, std::shared_ptr<Call>* call = nullptr);
  int Answer(int callId);
  int Decline(int callId);  // 603
  int HangUp(int callId);
  int Hold(int callId);
  int Resume(int callId);
  int GetMediaStatus(int callId);
  bool IsOnHold(int callId);
  bool IsActiveCall(int callId) const;
  // Queues an active-call event first, whatever follows; -1 for a call the map does not hold.
  int SwitchToCall(int callId);
  std::shared_ptr<Call> GetActiveCall() const;
  std::shared_ptr<Call> FindCall(int callId) const;
  // The name the call shows, set under the agent lock (the SIP thread shares the record).
  int SetCallDisplayName(int callId, const std::wstring& name);
  // Enumerates the call map: an empty pointer starts at the first call.
  bool GetNextCall(std::shared_ptr<Call>& call) const;
  int GetCallCount() const;
  // True when the calls are mixed: the library mixes only with a registered account (without
  // one, conference mode only keeps switches from holding calls).
  bool StartConference();
  void EndConference();
  bool IsConference() const;
  int Transfer(int callId, const std::wstring& destination);
  int TransferToCall(int callId, int targetCallId);
  // Digits as RFC 2833 events.
  void SendDtmf(int callId, const std::wstring& digits);
  // In-band digits; the library has no tone generator inside a call, and the digits already
  // travel as RFC 2833 events, so this only checks them (see SipCalls.cpp).
  void PlayDigits(int callId, const std::wstring& digits);
  void SetDoNotDisturb(bool on);
  void SetRecordCalls(bool on);
  bool GetRecordingFileName(int callId, std::wstring& fileName) const;
  void Ring(bool start);
  bool IsRinging() const;
  // What the last Ring(true) plays (0 nothing yet, 1 ring file, 2 call-waiting file, 3 the
  // generated ring).
  int GetRingSource() const;

  // Listeners are added while the phone is being made, before any event exists.
  void AddListener(SipEventListener* listener);
  // The window events are posted to before the first start hands its own (a shutdown of an
  // agent that never started still reports to the phone).
  void SetPhoneWindow(const std::weak_ptr<PhoneWindow>& window);
  // Queues the event and posts kMsgSipEvent to the phone window; any thread.
  void PostEvent(std::unique_ptr<Event> event);
  // Hands the oldest queued event to the listeners and deletes it; the phone's thread.
  void DispatchEvent();

 private:
  struct Engine;
  class EngineListener;
  friend class EngineListener;

  bool PushJob(std::function<void()> job);
  bool PushJobs(std::vector<std::function<void()>> jobs);
  void PushTick();
  void Tick();
  int RunOnSipThread(std::function<int()> operation, const uint32_t* stopCount = nullptr);
  bool OnSipThread() const;

  void StartJob(const std::shared_ptr<const SipInitInfo>& info);
  void FailStart(int status, bool withShutdown);
  void Shutdown(const std::function<void()>& done);
  int RegisterOnSipThread(const std::string& domain, const std::string& name,
                          const std::string& authName, const std::string& password);
  int UnregisterOnSipThread();
  int SetLevelOnSipThread(bool microphone, int percent);
  void OnRegState(bool ok, int code);

  // Calls, on the SIP thread (SipCalls.cpp).
  struct CallEngine;
  class CallListener;
  friend class CallListener;
  void StartCalls(const std::shared_ptr<linphone::Core>& core, const SipInitInfo& info);
  void StopCalls();
  void OnCallState(const std::shared_ptr<linphone::Call>& call, int libraryState);
  void OnTransferState(const std::shared_ptr<linphone::Call>& call, int libraryState);
  int HoldOnSipThread(int callId);
  int ResumeOnSipThread(int callId);
  int MediaStatusOnSipThread(int callId);
  void HoldForTransfer(int callId);
  std::wstring RecordingPath(const Call& call) const;
  int NewCallId();

  std::unique_ptr<Engine> engine_;  // touched only on the SIP thread
  std::shared_ptr<CallEngine> calls_;  // touched only on the SIP thread

  mutable std::mutex lock_;  // the agent lock: the members below up to the listener list
  std::deque<std::unique_ptr<Event>> events_;
  std::weak_ptr<PhoneWindow> window_;
  bool started_ = false;
  bool hasAccount_ = false;
  bool registered_ = false;
  int lastRegistrationCode_ = 0;
  int reportCounter_ = 0;
  int speakerLevel_ = 100;
  int microphoneLevel_ = 100;
  std::vector<SipEventListener*> listeners_;
  std::map<int, std::shared_ptr<Call>> callMap_;
  std::shared_ptr<Call> activeCall_;
  int nextCallId_ = 0;
  bool ringing_ = false;
  int ringSource_ = 0;
  bool recordCalls_ = false;
  bool conference_ = false;
  bool doNotDisturb_ = false;
  std::wstring tempFolder_;
  std::vector<AudioDeviceEntry> audioDevices_;
  bool audioDevicesKnown_ = false;

  // Orders operations against shutdowns; taken before pushLock_.
  std::mutex stopOrderLock_;
  // Guards the count of queued jobs against the limit; taken before the job queue's lock.
  std::mutex pushLock_;
  std::atomic<uint32_t> stopCount_{0};
  bool tickQueued_ = false;

  std::mutex wakeLock_;  // wakes the iterate wait when a job arrives or the agent closes
  std::condition_variable wake_;
  bool jobArrived_ = false;
  std::atomic<bool> closing_{false};

  Telvar::JobQueueThread worker_;  // last: stopped first, before the members its jobs use
};

}  // namespace Sip

// The call half of the SIP user agent. Every operation runs on the SIP thread, which owns the
// library; the call map, the active call and the flags are kept under the agent lock so that
// the phone reads them from its own thread.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <linphone++/linphone.hh>

#include "common/Log.h"
#include "common/TextForms.h"
#include "console/voip/CallRecorder.h"
#include "console/voip/SipStatus.h"
#include "console/voip/SipTones.h"
#include "console/voip/SipUserAgent.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

namespace Sip {

namespace {

using LState = linphone::Call::State;

constexpr size_t kMaxPlayedDigits = 16;

// The library reports success as 0; every other value becomes the one status kStatusUnknown.
int Status(linphone::Status status) { return status == 0 ? kStatusSuccess : kStatusUnknown; }

bool Ended(LState state) {
  return state == LState::End || state == LState::Error || state == LState::Released;
}

// The SIP code a call ended with: 200 for a call that was answered (whatever a re-INVITE on
// the way was answered, such as 491 when both ends updated at once), else the answer that
// ended it, else what the library saw. A call that ends unanswered with neither an answer nor
// a reason was cancelled by one side or the other (the canceller sees no final answer).
int EndCode(const std::shared_ptr<linphone::Call>& call) {
  // The sources are asked from the most to the least exact. A caller who gives up while it rings
  // has no code and the reason None, so the call falls through both and ends as 487 by the last
  // default.
  auto log = call->getCallLog();
  auto status = log ? log->getStatus() : linphone::Call::Status::Aborted;
  if (status == linphone::Call::Status::Success) return 200;
  auto info = call->getErrorInfo();
  if (info && info->getProtocolCode() > 0) return info->getProtocolCode();
  switch (call->getReason()) {
    case linphone::Reason::None: break;
    case linphone::Reason::Declined: return 603;
    case linphone::Reason::Busy: return 486;
    case linphone::Reason::NotFound: return 404;
    case linphone::Reason::Forbidden: return 403;
    case linphone::Reason::NotAnswered: return 487;
    case linphone::Reason::NoResponse: return 408;
    case linphone::Reason::IOError: return 503;
    default: return 500;
  }
  switch (status) {
    case linphone::Call::Status::AcceptedElsewhere: return 200;
    case linphone::Call::Status::Declined:
    case linphone::Call::Status::DeclinedElsewhere: return 603;
    default: return 487;
  }
}

// Tone digits the phone can send.
bool IsToneDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || c == L'*' || c == L'#' || (c >= L'A' && c <= L'D') ||
         (c >= L'a' && c <= L'd');
}

}  // namespace

// Plays the ring in a loop: the player starts over at its end.
class RingLoop : public linphone::PlayerListener {
 public:
  // The player stands at the end of the file here, so it must go back to the start before it can
  // play again.
  void onEofReached(const std::shared_ptr<linphone::Player>& player) override {
    player->seek(0);
    player->start();
  }
};

// Passes the library's call events on to the agent as plain integers. It keeps only a reference,
// so it must leave the core before the agent goes; StopCalls sees to that.
class SipUserAgent::CallListener : public linphone::CoreListener {
 public:
  explicit CallListener(SipUserAgent& agent) : agent_(agent) {}
  void onCallStateChanged(const std::shared_ptr<linphone::Core>&,
                          const std::shared_ptr<linphone::Call>& call, LState state,
                          const std::string&) override {
    agent_.OnCallState(call, static_cast<int>(state));
  }
  void onTransferStateChanged(const std::shared_ptr<linphone::Core>&,
                              const std::shared_ptr<linphone::Call>& call,
                              LState state) override {
    agent_.OnTransferState(call, static_cast<int>(state));
  }

 private:
  SipUserAgent& agent_;
};

// What belongs to one run of the library: made by StartCalls, dropped by StopCalls and used on the
// SIP thread without a lock. Its call map holds the library's objects, while callMap_ holds the
// phone's records under the agent lock; both use the same ids.
struct SipUserAgent::CallEngine {
  std::shared_ptr<linphone::Core> core;
  std::shared_ptr<CallListener> listener;
  std::map<int, std::shared_ptr<linphone::Call>> calls;  // the library's calls by our id
  std::set<int> transferred;  // calls a completed transfer ends
  std::shared_ptr<Call> placing;  // the record of the call MakeCall is placing
  std::shared_ptr<linphone::Conference> conference;
  std::shared_ptr<linphone::Player> ringPlayer;
  std::shared_ptr<RingLoop> ringLoop = std::make_shared<RingLoop>();
  std::wstring ringFile;
  std::wstring callWaitingFile;
  std::wstring generatedRing;

  // Searches by object, as the library knows nothing of our ids. With -1 OnCallState recognises a
  // call it has not seen before.
  int IdOf(const std::shared_ptr<linphone::Call>& call) const {
    for (const auto& [id, known] : calls)
      if (known == call) return id;
    return -1;
  }
  std::shared_ptr<linphone::Call> Find(int id) const {
    auto it = calls.find(id);
    return it == calls.end() ? nullptr : it->second;
  }
};

void SipUserAgent::StartCalls(const std::shared_ptr<linphone::Core>& core,
                              const SipInitInfo& info) {
  auto engine = std::make_shared<CallEngine>();
  engine->core = core;
  engine->listener = std::make_shared<CallListener>(*this);
  core->addListener(engine->listener);
  // Digits go as RFC 2833 events only.
  core->setUseRfc2833ForDtmf(true);
  core->setUseInfoForDtmf(false);
  // The agent rings itself when the phone asks (Ring), never the library on its own.
  core->setRing("");
  // With a play file the library works on files instead of the sound devices; the record file is
  // looked at only in that case.
  if (!info.mediaPlayFile.empty()) {
    core->setUseFiles(true);
    core->setPlayFile(Platform::NativePath(info.mediaPlayFile));
    if (!info.mediaRecordFile.empty())
      core->setRecordFile(Platform::NativePath(info.mediaRecordFile));
  }
  engine->ringFile = info.ringFile;
  engine->callWaitingFile = info.callWaitingFile;
  // The built-in ring is written anew at each start. When the writing fails, generatedRing stays
  // empty and Ring has no sound to fall back on.
  std::wstring generated = Platform::RuntimeFolder() + L"/sip/ringtone.wav";
  if (Platform::WriteFileAtomically(
          generated, SipTones::MakeWav(SipTones::RingToneCycle(), SipTones::kSampleRate, 1)))
    engine->generatedRing = generated;
  // The engine is published only when it is complete. The members set after it are also read from
  // other threads and so need the lock, which calls_ does not use.
  calls_ = engine;
  std::lock_guard lock(lock_);
  tempFolder_ = info.tempFolder;
  ringing_ = false;
}

// The listener is removed before the maps are emptied, so no late state from the library reaches
// the agent. The local pointer keeps the engine alive until the end of the method. A second call
// finds no engine and does nothing.
void SipUserAgent::StopCalls() {
  auto engine = calls_;
  if (!engine) return;
  if (engine->ringPlayer) engine->ringPlayer->close();
  engine->core->removeListener(engine->listener);
  calls_.reset();
  std::lock_guard lock(lock_);
  callMap_.clear();
  activeCall_.reset();
  ringing_ = false;
}

// Ids count up and those of ended calls are not reused here. After kMaxCallId the answer is -1:
// MakeCall then reports busy, and an incoming call is declined as busy.
int SipUserAgent::NewCallId() {
  std::lock_guard lock(lock_);
  if (nextCallId_ > kMaxCallId) return -1;
  return nextCallId_++;
}

// Takes no lock itself, because Answer, GetRecordingFileName and OnCallState call it with lock_
// already held. A folder "/tmp/rec" with or without its final slash gives "/tmp/rec/<guid>.mp3".
std::wstring SipUserAgent::RecordingPath(const Call& call) const {
  std::wstring folder = tempFolder_;
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  return folder + call.guid + L".mp3";
}

namespace {

// Expects a path with a four-character extension: "rec/a.mp3" gives "rec/a.wav". The library
// records into the WAV, and the MP3 is made from it when the call ends.
std::wstring WavPath(const std::wstring& mp3Path) {
  return mp3Path.substr(0, mp3Path.size() - 4) + L".wav";
}

// Display name and whole address of the remote party.
void ReadRemote(const std::shared_ptr<linphone::Call>& call, Call& record) {
  // Without an address the record keeps what it has, such as the text MakeCall was given. A record
  // already in callMap_ must be changed under the lock, which the caller takes.
  auto address = call->getRemoteAddress();
  if (!address) return;
  record.displayName = Platform::Utf8ToWide(address->getDisplayName());
  record.remoteText = Platform::Utf8ToWide(address->asString());
}

}  // namespace

// Checks the address before taking an id, so a bad address uses none up. The record is handed out
// through `placed` only on success; on any failure `out` is left untouched.
int SipUserAgent::MakeCall(const std::wstring& uri, std::shared_ptr<Call>* out) {
  std::string target = Platform::WideToUtf8(uri);
  std::shared_ptr<Call> placed;
  int status = RunOnSipThread([this, target, uri, &placed] {
    auto engine = calls_;
    if (!engine || !IsStarted()) return kStatusInvalidOperation;
    auto address = linphone::Factory::get()->createAddress(target);
    if (!address) return kStatusInvalidUri;
    int id = NewCallId();
    if (id < 0) return kStatusBusy;
    auto record = std::make_shared<Call>();
    record->callId = id;
    record->guid = NewGuidString(1);
    record->type = kCallOutgoing;
    record->remoteText = uri;
    auto params = engine->core->createCallParams(nullptr);
    params->enableVideo(false);
    bool recording;
    {
      std::lock_guard lock(lock_);
      recording = recordCalls_;
    }
    // The file has to be named before the call is placed: OnCallState starts the recorder only for
    // a call whose parameters carry a file.
    if (recording) params->setRecordFile(Platform::NativePath(WavPath(RecordingPath(*record))));
    // The library reports the first states from inside the invitation: they find the record.
    engine->placing = record;
    auto call = engine->core->inviteAddressWithParams(address, params);
    engine->placing.reset();
    if (!call) {
      std::lock_guard lock(lock_);
      // OnCallState may have entered the call in both maps during the invitation, so a failed one
      // has to be taken out of both.
      callMap_.erase(id);
      engine->calls.erase(id);
      return kStatusUnknown;
    }
    engine->calls[id] = call;
    std::lock_guard lock(lock_);
    // When OnCallState has entered the record already, emplace keeps that entry, which is the same
    // record.
    callMap_.emplace(id, record);
    placed = record;
    return kStatusSuccess;
  });
  if (status == kStatusSuccess && out) *out = placed;
  return status;
}

// Accepts the call and returns; the confirmed state reaches the phone later through OnCallState.
int SipUserAgent::Answer(int callId) {
  return RunOnSipThread([this, callId] {
    auto engine = calls_;
    auto call = engine ? engine->Find(callId) : nullptr;
    if (!call) return kStatusInvalidArgument;
    auto params = engine->core->createCallParams(call);
    if (!params) return kStatusUnknown;
    params->enableVideo(false);
    std::wstring wav;
    {
      std::lock_guard lock(lock_);
      auto it = callMap_.find(callId);
      // An empty path stands for no recording. The choice is made now, so a call answered while
      // recording is off stays unrecorded even if recording is switched on during it.
      if (recordCalls_ && it != callMap_.end()) wav = WavPath(RecordingPath(*it->second));
    }
    if (!wav.empty()) params->setRecordFile(Platform::NativePath(wav));
    return Status(call->acceptWithParams(params));
  });
}

int SipUserAgent::Decline(int callId) {
  return RunOnSipThread([this, callId] {
    auto call = calls_ ? calls_->Find(callId) : nullptr;
    if (!call) return kStatusInvalidArgument;
    return Status(call->decline(linphone::Reason::Declined));
  });
}

// Only asks the library to end the call. The record stays in the map until OnCallState sees the
// end, stores duration and code and posts the disconnected state.
int SipUserAgent::HangUp(int callId) {
  return RunOnSipThread([this, callId] {
    auto call = calls_ ? calls_->Find(callId) : nullptr;
    if (!call) return kStatusInvalidArgument;
    return Status(call->terminate());
  });
}

// Reads the library's call directly and so must run on the SIP thread. A hold still under way
// already counts as a local hold, and a resume under way as active; a ringing call has no media
// yet.
int SipUserAgent::MediaStatusOnSipThread(int callId) {
  auto call = calls_ ? calls_->Find(callId) : nullptr;
  if (!call) return kMediaNone;
  switch (call->getState()) {
    case LState::StreamsRunning:
    case LState::Resuming:
    case LState::Updating:
    case LState::UpdatedByRemote:
      return kMediaActive;
    case LState::Pausing:
    case LState::Paused:
      return kMediaLocalHold;
    case LState::PausedByRemote:
      return kMediaRemoteHold;
    case LState::Error:
      return kMediaError;
    default:
      return kMediaNone;
  }
}

// The id -1 stands for no call and is answered without a trip to the SIP thread.
int SipUserAgent::GetMediaStatus(int callId) {
  if (callId == -1) return kMediaNone;
  return RunOnSipThread([this, callId] { return MediaStatusOnSipThread(callId); });
}

// A hold by either end counts.
bool SipUserAgent::IsOnHold(int callId) {
  int status = GetMediaStatus(callId);
  return status == kMediaLocalHold || status == kMediaRemoteHold;
}

namespace {

// The library refuses to hold or resume a call while an earlier hold or resume is still under
// way; the phone may ask for both at once (a switch holds one call and resumes another), so the
// SIP thread lets the library finish the one before (bounded).
void Settle(linphone::Core& core, const std::shared_ptr<linphone::Call>& call) {
  // The state changes only while the core iterates, so waiting without iterate() would just use up
  // the three seconds. Iterating can run OnCallState, which takes lock_, so callers come here
  // without holding it. At the deadline the caller simply goes on with the state as it is.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    auto state = call->getState();
    if (state != LState::Pausing && state != LState::Resuming && state != LState::Updating &&
        state != LState::EarlyUpdating)
      return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    core.iterate();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// Settles first, since the media state is only reliable once an earlier change is through. A call
// held by either end answers success without another request.
int SipUserAgent::HoldOnSipThread(int callId) {
  auto call = calls_ ? calls_->Find(callId) : nullptr;
  if (!call) return kStatusInvalidArgument;
  Settle(*calls_->core, call);
  int media = MediaStatusOnSipThread(callId);
  if (media == kMediaLocalHold || media == kMediaRemoteHold) return kStatusSuccess;
  return Status(call->pause());
}

// The mirror of HoldOnSipThread: a call that is not on hold, including one still ringing, answers
// success and is left alone.
int SipUserAgent::ResumeOnSipThread(int callId) {
  auto call = calls_ ? calls_->Find(callId) : nullptr;
  if (!call) return kStatusInvalidArgument;
  Settle(*calls_->core, call);
  int media = MediaStatusOnSipThread(callId);
  if (media != kMediaLocalHold && media != kMediaRemoteHold) return kStatusSuccess;
  return Status(call->resume());
}

int SipUserAgent::Hold(int callId) {
  return RunOnSipThread([this, callId] { return HoldOnSipThread(callId); });
}

int SipUserAgent::Resume(int callId) {
  return RunOnSipThread([this, callId] { return ResumeOnSipThread(callId); });
}

// The mark is set before the hold. SwitchToCall and EndConference read it and neither resume such
// a call nor, on a switch, hold it again.
void SipUserAgent::HoldForTransfer(int callId) {
  {
    std::lock_guard lock(lock_);
    auto it = callMap_.find(callId);
    if (it != callMap_.end()) it->second->heldForTransfer = true;
  }
  HoldOnSipThread(callId);
  // The transfer request follows once the hold has gone through.
  if (auto call = calls_ ? calls_->Find(callId) : nullptr) Settle(*calls_->core, call);
}

bool SipUserAgent::IsActiveCall(int callId) const {
  std::lock_guard lock(lock_);
  return activeCall_ && activeCall_->callId == callId;
}

std::shared_ptr<Call> SipUserAgent::GetActiveCall() const {
  std::lock_guard lock(lock_);
  return activeCall_;
}

// Changes the record only. Events carry copies, so one already posted keeps the old name.
int SipUserAgent::SetCallDisplayName(int callId, const std::wstring& name) {
  std::lock_guard lock(lock_);
  auto it = callMap_.find(callId);
  if (it == callMap_.end()) return kStatusInvalidArgument;
  it->second->displayName = name;
  return kStatusSuccess;
}

// The shared pointer keeps the record alive after the call has left the map. Its fields still
// change under lock_, so OnCallState copies them under the lock before posting.
std::shared_ptr<Call> SipUserAgent::FindCall(int callId) const {
  std::lock_guard lock(lock_);
  auto it = callMap_.find(callId);
  return it == callMap_.end() ? nullptr : it->second;
}

// Walks the calls by rising id; a null call starts at the first. The search goes by id and not by
// position, so it survives calls ending on the way: with calls 3, 5 and 9, going on from 5 gives 9
// even if 5 has just ended. At the end `call` keeps its value.
bool SipUserAgent::GetNextCall(std::shared_ptr<Call>& call) const {
  std::lock_guard lock(lock_);
  auto it = call ? callMap_.upper_bound(call->callId) : callMap_.begin();
  if (it == callMap_.end()) return false;
  call = it->second;
  return true;
}

int SipUserAgent::GetCallCount() const {
  std::lock_guard lock(lock_);
  return static_cast<int>(callMap_.size());
}

// Answers 0, or -1 for an unknown call. The event is posted before the switch is tried, and so
// also when the id turns out to be unknown.
int SipUserAgent::SwitchToCall(int callId) {
  PostEvent(std::make_unique<IntEvent>(kEventActiveCall, callId));
  return RunOnSipThread([this, callId] {
    std::shared_ptr<Call> chosen, active;
    bool conference;
    {
      std::lock_guard lock(lock_);
      auto it = callMap_.find(callId);
      if (it == callMap_.end()) return -1;
      chosen = it->second;
      active = activeCall_;
      conference = conference_;
    }
    if (active == chosen) return 0;
    auto engine = calls_;
    // A call's record can remain active after the library's call has gone, so both the presence
    // and the state of the library's call are checked before holding or resuming.
    auto live = [&](int id) {
      auto call = engine ? engine->Find(id) : nullptr;
      return call && !Ended(call->getState());
    };
    // The old call is held before the new one is resumed, since only one may have the sound. In a
    // conference nobody is held and only the active call changes. A call marked for transfer keeps
    // its hold.
    if (!conference) {
      if (active && live(active->callId) && !active->heldForTransfer) HoldOnSipThread(active->callId);
      if (live(callId) && !chosen->heldForTransfer) ResumeOnSipThread(callId);
    }
    // The switch takes place whatever the hold and the resume answered.
    std::lock_guard lock(lock_);
    activeCall_ = chosen;
    return 0;
  });
}

// The answer tells whether the library mixes the calls. The conference flag is set in every case,
// so even after false IsConference is true and switching no longer holds calls.
bool SipUserAgent::StartConference() {
  return RunOnSipThread([this] {
    std::vector<int> ids;
    {
      std::lock_guard lock(lock_);
      conference_ = true;
      for (const auto& [id, call] : callMap_) ids.push_back(id);
    }
    // The library mixes calls only in a conference of its own, which takes held calls back
    // in. It crashes taking calls out of one when no account is registered: then the calls
    // stay unmixed and as they are, since the library lets only one call at a time have the
    // sound (resuming one holds the others).
    auto engine = calls_;
    if (!engine) return 0;
    // A conference that exists already is kept; a second start does not build another one.
    if (engine->conference) return 1;
    if (!IsRegistered()) {
      Log(Platform::kLogWarning, L"Conference calls stay unmixed: no registered account.");
      return 0;
    }
    auto params = engine->core->createConferenceParams();
    params->enableVideo(false);
    params->enableLocalParticipant(true);
    engine->conference = engine->core->createConferenceWithParams(params);
    if (!engine->conference) return 0;
    // Ended calls and those already in a conference are passed over. A call that gets its sound
    // later is added by OnCallState.
    for (int id : ids)
      if (auto call = engine->Find(id); call && !Ended(call->getState()) && !call->getConference())
        engine->conference->addParticipant(call);
    return 1;
  }) == 1;
}

// Clears the flag first, then takes the calls out of the library's conference, and finally leaves
// only the active call talking.
void SipUserAgent::EndConference() {
  RunOnSipThread([this] {
    std::vector<int> others;
    std::shared_ptr<Call> active;
    {
      std::lock_guard lock(lock_);
      conference_ = false;
      active = activeCall_;
      for (const auto& [id, call] : callMap_)
        if (call != activeCall_) others.push_back(id);
    }
    auto engine = calls_;
    if (!engine) return 0;
    if (auto conference = engine->conference) {
      // The member is emptied before any call is taken out, so OnCallState cannot add one back
      // meanwhile; the local pointer keeps the conference alive for the loop.
      engine->conference.reset();
      // Taking calls out of the library's conference crashes it once no account is
      // registered (the registration may have been lost since the start): the calls then stay
      // in it (mixed) until they end.
      if (!IsRegistered()) {
        Log(Platform::kLogWarning, L"Conference kept until its calls end: no registered account.");
        return 0;
      }
      for (const auto& [id, call] : engine->calls)
        if (call->getConference() == conference) {
          if (auto participant = conference->findParticipant(call->getRemoteAddress()))
            conference->removeParticipant(participant);
        }
    }
    // All but the active call are held; the active one talks.
    for (int id : others) HoldOnSipThread(id);
    if (active && !active->heldForTransfer && engine->Find(active->callId))
      ResumeOnSipThread(active->callId);
    return 0;
  });
}

bool SipUserAgent::IsConference() const {
  std::lock_guard lock(lock_);
  return conference_;
}

// The status only tells whether the request could be made. Whether the destination took the call
// arrives later in OnTransferState.
int SipUserAgent::Transfer(int callId, const std::wstring& destination) {
  std::string target = Platform::WideToUtf8(destination);
  return RunOnSipThread([this, callId, target, destination] {
    HoldForTransfer(callId);
    {
      std::lock_guard lock(lock_);
      auto it = callMap_.find(callId);
      if (it != callMap_.end()) it->second->transferTarget = destination;
    }
    auto call = calls_ ? calls_->Find(callId) : nullptr;
    if (!call) return kStatusInvalidArgument;
    auto address = linphone::Factory::get()->createAddress(target);
    if (!address) return kStatusInvalidUri;
    return Status(call->transferTo(address));
  });
}

// Connects the far end of callId with that of targetCallId. Only the first call is held and
// marked; the target's address is noted as the destination when both records exist.
int SipUserAgent::TransferToCall(int callId, int targetCallId) {
  return RunOnSipThread([this, callId, targetCallId] {
    HoldForTransfer(callId);
    {
      std::lock_guard lock(lock_);
      auto first = callMap_.find(callId);
      auto second = callMap_.find(targetCallId);
      if (first != callMap_.end() && second != callMap_.end())
        first->second->transferTarget = second->second->remoteText;
    }
    auto call = calls_ ? calls_->Find(callId) : nullptr;
    auto target = calls_ ? calls_->Find(targetCallId) : nullptr;
    if (!call || !target) return kStatusInvalidArgument;
    return Status(call->transferToAnother(target));
  });
}

// Sends the digits as RFC 2833 events, as StartCalls set up. The status is dropped, so an unknown
// call is ignored silently.
void SipUserAgent::SendDtmf(int callId, const std::wstring& digits) {
  std::string text = Platform::WideToUtf8(digits);
  RunOnSipThread([this, callId, text] {
    auto call = calls_ ? calls_->Find(callId) : nullptr;
    if (!call) return kStatusInvalidArgument;
    return Status(call->sendDtmfs(text));
  });
}

// In-band digits would need a tone generator mixed into the call, which the library does not
// offer; the phone sends every digit as an RFC 2833 event first, so the far end receives each
// digit once. What stays is the choice of digits: the first 16, and none when one of them is
// not a tone digit.
void SipUserAgent::PlayDigits(int callId, const std::wstring& digits) {
  if (!FindCall(callId)) return;
  // The cut comes before the check: a character that is no tone digit rejects the whole text
  // within the first 16 places and goes unnoticed from the 17th on.
  std::wstring played = digits.substr(0, std::min(digits.size(), kMaxPlayedDigits));
  if (!std::all_of(played.begin(), played.end(), IsToneDigit)) return;
  DebugTrace(L"In-band digits of call %d travel as RFC 2833 events.", callId);
}

// Read when a call comes in, so calls already ringing or connected are not affected.
void SipUserAgent::SetDoNotDisturb(bool on) {
  std::lock_guard lock(lock_);
  doNotDisturb_ = on;
}

// Read when a call is placed or answered, and again when its sound starts. Switching it off in
// between stops the recorder from starting; a recorder already running goes on.
void SipUserAgent::SetRecordCalls(bool on) {
  std::lock_guard lock(lock_);
  recordCalls_ = on;
}

// The name is worked out from the guid for every call in the map, so true does not mean that a
// recording exists.
bool SipUserAgent::GetRecordingFileName(int callId, std::wstring& fileName) const {
  std::lock_guard lock(lock_);
  auto it = callMap_.find(callId);
  if (it == callMap_.end()) return false;
  fileName = RecordingPath(*it->second);
  return true;
}

// Asking for the state that already holds changes nothing, so a second start neither restarts the
// sound nor chooses another file. The flag follows the request, even when no sound can be played.
void SipUserAgent::Ring(bool start) {
  RunOnSipThread([this, start] {
    auto engine = calls_;
    bool waiting;
    {
      std::lock_guard lock(lock_);
      if (start == ringing_) return 0;
      // The active call may be one that has ended, since OnCallState leaves activeCall_ set; its
      // state is therefore checked as well.
      waiting = activeCall_ && activeCall_->state != kCallStateDisconnected;
      ringing_ = start;
    }
    if (!engine) return 0;
    if (!start) {
      // The player is closed but kept for the next ring.
      if (engine->ringPlayer) {
        engine->ringPlayer->pause();
        engine->ringPlayer->seek(0);
        engine->ringPlayer->close();
      }
      return 0;
    }
    // A call-waiting ring while a call is going on, else the ring; the generated ring when
    // the file is missing.
    int source = 3;
    std::wstring file = engine->generatedRing;
    // The sources are 1 for the ring file, 2 for call waiting and 3 for the generated ring. A
    // missing call-waiting file leads to 3, not to the ring file.
    const std::wstring& wanted = waiting ? engine->callWaitingFile : engine->ringFile;
    if (!wanted.empty() && std::filesystem::exists(Platform::NativePath(wanted))) {
      source = waiting ? 2 : 1;
      file = wanted;
    }
    {
      std::lock_guard lock(lock_);
      ringSource_ = source;
    }
    // The player is made at the first ring and kept for the engine's life, so it stays on the
    // ringer device chosen at that moment.
    if (!engine->ringPlayer) {
      engine->ringPlayer = engine->core->createLocalPlayer(engine->core->getRingerDevice(), "", nullptr);
      if (engine->ringPlayer) engine->ringPlayer->addListener(engine->ringLoop);
    }
    if (engine->ringPlayer && !file.empty()) {
      engine->ringPlayer->close();
      if (engine->ringPlayer->open(Platform::NativePath(file)) == 0) engine->ringPlayer->start();
    }
    return 0;
  });
}

bool SipUserAgent::IsRinging() const {
  std::lock_guard lock(lock_);
  return ringing_;
}

// Keeps the source of the last ring after it has stopped.
int SipUserAgent::GetRingSource() const {
  std::lock_guard lock(lock_);
  return ringSource_;
}

// Turns the library's call states into the phone's records and events. It first finds the call's
// id, or enters a new outgoing or incoming call, then updates the record under the lock. Events
// are posted with a copy, after the lock is released.
void SipUserAgent::OnCallState(const std::shared_ptr<linphone::Call>& call, int libraryState) {
  auto engine = calls_;
  if (!engine) return;
  auto state = static_cast<LState>(libraryState);
  int id = engine->IdOf(call);
  // While inviteAddressWithParams is still running the call is in no map; these first two states
  // tie it to the record MakeCall has prepared.
  if (id < 0 && engine->placing &&
      (state == LState::OutgoingInit || state == LState::OutgoingProgress)) {
    id = engine->placing->callId;
    engine->calls[id] = call;
    std::lock_guard lock(lock_);
    callMap_.emplace(id, engine->placing);
  }
  if (id < 0) {
    // Besides a new incoming call, unknown calls are ignored. The Released state that follows an
    // end arrives here too, since the end has already removed the id.
    if (state != LState::IncomingReceived) return;
    id = NewCallId();
    if (id < 0) {
      call->decline(linphone::Reason::Busy);
      return;
    }
    auto record = std::make_shared<Call>();
    record->callId = id;
    record->guid = NewGuidString(1);
    record->type = kCallIncoming;
    record->state = kCallStateIncoming;
    ReadRemote(call, *record);
    engine->calls[id] = call;
    bool doNotDisturb;
    Call copy;
    {
      std::lock_guard lock(lock_);
      // The record is entered before the decline, so the end of a declined call finds it. With
      // do-not-disturb the phone gets no incoming event but still the disconnected one, with the
      // call marked as missed.
      callMap_.emplace(id, record);
      doNotDisturb = doNotDisturb_;
      copy = *record;
    }
    // The library answers 180 by itself.
    if (doNotDisturb)
      call->decline(linphone::Reason::Declined);
    else
      PostEvent(std::make_unique<CallEvent>(kEventIncomingCall, copy));
    return;
  }

  std::shared_ptr<Call> record = FindCall(id);
  if (!record) return;
  switch (state) {
    case LState::OutgoingInit:
    case LState::OutgoingProgress:
    case LState::OutgoingRinging:
    case LState::OutgoingEarlyMedia:
    case LState::IncomingEarlyMedia: {
      Call copy;
      {
        std::lock_guard lock(lock_);
        // Before the far end rings the call is calling; ringing and early media both count as
        // early.
        record->state = state == LState::OutgoingInit || state == LState::OutgoingProgress
                            ? kCallStateCalling
                            : kCallStateEarly;
        if (record->type == kCallOutgoing) ReadRemote(call, *record);
        copy = *record;
      }
      PostEvent(std::make_unique<CallEvent>(kEventCallState, copy));
      return;
    }
    case LState::Connected: {
      // The library has no state between the answer and its acknowledgement: the phone still
      // sees the connecting state before the confirmed one.
      Call connecting, confirmed;
      {
        std::lock_guard lock(lock_);
        record->state = kCallStateConnecting;
        connecting = *record;
        record->state = kCallStateConfirmed;
        // Stays set for the rest of the call and is what keeps an answered incoming call from
        // being counted as missed.
        record->confirmed = true;
        confirmed = *record;
      }
      PostEvent(std::make_unique<CallEvent>(kEventCallState, connecting));
      PostEvent(std::make_unique<CallEvent>(kEventCallState, confirmed));
      return;
    }
    case LState::StreamsRunning:
    case LState::Paused:
    case LState::PausedByRemote: {
      bool active = state == LState::StreamsRunning;
      bool conference, recordCalls, startRecorder;
      {
        std::lock_guard lock(lock_);
        conference = conference_;
        recordCalls = recordCalls_;
        // StreamsRunning comes again after every hold, so recorderId makes sure the recorder
        // starts only once. The file must have been named when the call was placed or answered.
        startRecorder = active && recordCalls && record->recorderId < 0 &&
                        !call->getParams()->getRecordFile().empty();
      }
      // A call answered or placed after the conference began joins it here, once its sound runs.
      if (active && conference && engine->conference && !call->getConference())
        engine->conference->addParticipant(call);
      if (startRecorder) {
        call->startRecording();
        std::lock_guard lock(lock_);
        // The call's own id serves as the recorder's; any value from 0 up means that the end has a
        // recording to finish.
        record->recorderId = id;
        record->recordingFile = RecordingPath(*record);
      }
      Call copy;
      {
        std::lock_guard lock(lock_);
        copy = *record;
      }
      PostEvent(std::make_unique<CallEvent>(kEventMediaState, copy));
      return;
    }
    case LState::End:
    case LState::Error: {
      // Removed from the library's map first, so Find no longer returns the ending call; `call`
      // keeps the object alive for the rest of the work.
      engine->calls.erase(id);
      bool transferred = engine->transferred.erase(id) > 0;
      int seconds = call->getDuration();
      // A transferred call would otherwise report 200 like any answered call, so the mark set by
      // OnTransferState takes precedence.
      int code = transferred ? kTransferredStatusCode : EndCode(call);
      bool recorded;
      std::wstring mp3;
      {
        std::lock_guard lock(lock_);
        recorded = record->recorderId >= 0;
        mp3 = record->recordingFile;
      }
      if (recorded) {
        // The recorder must be stopped before the encoding, which needs the complete WAV. The
        // encoding is finished before the event is posted, so the event names the file that really
        // holds the recording.
        call->stopRecording();
        std::wstring wav = WavPath(mp3);
        if (CallRecorder::EncodeToMp3(wav, mp3)) {
          // With an error code the removal does not throw; a WAV that cannot be deleted just stays
          // beside its MP3.
          std::error_code ignored;
          std::filesystem::remove(Platform::NativePath(wav), ignored);
        } else {
          // The WAV stays: the recording is not lost.
          Log(Platform::kLogWarning, L"Recording %s could not be encoded to MP3.", wav);
          mp3 = wav;
        }
      }
      Call copy;
      {
        std::lock_guard lock(lock_);
        record->state = kCallStateDisconnected;
        record->connectedSeconds = seconds;
        record->lastStatusCode = code;
        // An incoming call that ends without ever being confirmed becomes a missed one, whichever
        // side ended it.
        if (record->type == kCallIncoming && !record->confirmed) record->type = kCallMissed;
        if (recorded) record->recordingFile = mp3;
        copy = *record;
      }
      PostEvent(std::make_unique<CallEvent>(kEventCallState, copy));
      std::lock_guard lock(lock_);
      // The record leaves the map only after the event has been posted with its copy.
      callMap_.erase(id);
      return;
    }
    default:
      return;
  }
}

// Only Connected counts, the state in which the transfer has reached its destination; earlier and
// failed states are ignored and leave the call as it is.
void SipUserAgent::OnTransferState(const std::shared_ptr<linphone::Call>& call,
                                   int libraryState) {
  auto engine = calls_;
  if (!engine || static_cast<LState>(libraryState) != LState::Connected) return;
  int id = engine->IdOf(call);
  if (id < 0) return;
  // Marked before the call is ended, because the end may be reported from inside terminate() and
  // OnCallState looks for the mark there.
  engine->transferred.insert(id);
  // Reported before the call ends, as the end follows the transfer.
  if (auto record = FindCall(id)) {
    Call copy;
    {
      std::lock_guard lock(lock_);
      copy = *record;
    }
    PostEvent(std::make_unique<CallEvent>(kEventCallTransferred, copy));
  }
  // The far end may have hung up by itself already, in which case there is nothing left to end.
  if (!Ended(call->getState())) call->terminate();
}

}  // namespace Sip

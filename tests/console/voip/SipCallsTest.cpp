/*
 * Takes a SipUserAgent through whole calls, from placing and answering to holding, recording,
 * conferencing and transferring, with linphone peers and sipp scenarios at the far end. The test
 * thread plays the phone's thread: the agent posts messages to the fake window, phone.Next
 * dispatches one event per message, and CallEvents keeps the call record that came with it. Expect
 * repeats this until the wanted event arrives and passes over the ones before it, so waits must
 * follow the order of the events. EndedCalls and Seen read the kept list instead and can look
 * back.
 */
#include <gtest/gtest.h>

#include <lame/lame.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>

#include "common/FileVersion.h"
#include "console/voip/CallRecorder.h"
#include "console/voip/SipStatus.h"
#include "console/voip/SipUserAgent.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "tests/console/voip/FakePhoneWindow.h"
#include "tests/console/voip/SipPeerPhone.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/support/TestEnv.h"

namespace {

using LState = linphone::Call::State;

// Keeps the call records the call events carry.
class CallEvents : public Sip::SipEventListener {
 public:
  // Runs inside phone.Next on the test thread, so the list needs no lock. Exactly one entry is
  // added per event, with an empty record when the event carries no call, because Expect
  // recognises a dispatched event by the list having grown.
  void OnSipEvent(Sip::Event* event) override {
    if (auto* call = dynamic_cast<Sip::CallEvent*>(event))
      seen.emplace_back(event->GetKind(), call->GetCall());
    else
      seen.emplace_back(event->GetKind(), Sip::Call{});
  }
  // Records are held by value: an entry shows the call as the event reported it, even after the
  // call is gone from the agent.
  std::vector<std::pair<int, Sip::Call>> seen;
};

// Decodes an MP3 with the encoder library's own decoder: the samples, to measure them.
// The requests sipp received, from its message trace.
std::vector<std::string> ReceivedRequests(const std::string& traceFile) {
  std::ifstream in(traceFile);
  std::vector<std::string> requests;
  std::string line, message;
  // A line of dashes closes a message, "message received" marks the next one as inbound, and the
  // first empty line after that separates the trace's heading from the SIP text. inBody therefore
  // means the whole SIP message, headers included. Later empty lines are kept, since Header needs
  // the one that ends the headers.
  bool inReceived = false, inBody = false;
  auto flush = [&] {
    // A response starts with its version, as in "SIP/2.0 200 OK", and is dropped; a request starts
    // with its method, as in "BYE sip:...", and is kept.
    if (inReceived && !message.empty() && message.rfind("SIP/2.0", 0) != 0)
      requests.push_back(message);
    message.clear();
  };
  while (std::getline(in, line)) {
    // SIP lines end in CR LF. With the CR left in, the line that ends the headers would not be
    // empty and Header would read on into the body.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("-----", 0) == 0) {
      flush();
      inReceived = inBody = false;
    } else if (line.find("message received") != std::string::npos) {
      inReceived = true;
    } else if (inReceived && !inBody && line.empty()) {
      inBody = true;
    } else if (inReceived && inBody) {
      message += line + "\n";
    }
  }
  // The last message may have no line of dashes after it.
  flush();
  return requests;
}

// The value of a header of a SIP message ("" when it has none).
std::string Header(const std::string& message, const std::string& name) {
  std::istringstream in(message);
  std::string line;
  while (std::getline(in, line)) {
    // An empty line ends the headers, so text in the body is not taken for one.
    if (line.empty()) break;
    // The colon must follow the name at once, so a longer header name that merely begins with the
    // wanted one does not match. The comparison is case-sensitive and the first match wins. For
    // "From: x" the colon is at 4, the search for the value starts at 5 and the result is "x".
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ':')
      return line.substr(line.find_first_not_of(' ', name.size() + 1));
  }
  return {};
}

// Returns the left channel only; the right one is decoded because the decoder asks for a buffer
// for it, and then dropped.
std::vector<int16_t> DecodeMp3(const std::string& bytes) {
  hip_t hip = hip_decode_init();
  std::vector<int16_t> out;
  // The decoder writes every frame the input completes: small pieces, roomy buffers.
  std::vector<short> left(1152 * 64), right(1152 * 64);
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  size_t at = 0;
  while (at < data.size()) {
    // The buffers have room for 64 frames of 1152 samples, far more than a piece of 64 bytes can
    // complete.
    size_t chunk = std::min<size_t>(64, data.size() - at);
    // The result is the number of samples per channel, 0 when the decoder needs more input and -1
    // on an error, so only a positive count is copied.
    int n = hip_decode(hip, data.data() + at, chunk, left.data(), right.data());
    if (n > 0) out.insert(out.end(), left.begin(), left.begin() + n);
    at += chunk;
  }
  int n;
  // Empty input makes the decoder hand over what it still holds, until it reports 0 or an error.
  while ((n = hip_decode(hip, nullptr, 0, left.data(), right.data())) > 0)
    out.insert(out.end(), left.begin(), left.begin() + n);
  hip_decode_exit(hip);
  return out;
}

class SipCallsTest : public ::testing::Test {
 protected:
  // Two listeners hear the agent: the one inside phone, added by its constructor, notes kind and
  // value, and this one notes the call.
  SipCallsTest() : phone(agent, *window) { agent.AddListener(&events); }

  void SetUp() override {
    std::string tone = user.root().path() + "/agent-tone.wav";
    std::ofstream(tone, std::ios::binary) << SipTest::ToneWav(1000, 30);
    Sip::SipInitInfo info;
    info.phoneWindow = window;
    // Kept in the fixture because the peers dial the agent at this port.
    info.sipPort = agentPort = SipTest::FreeUdpPort();
    info.rtpPort = SipTest::FreeUdpPort();
    // Recordings are expected in this folder, named by the call's guid;
    // RecordedCallBecomesAnMp3WithBothSides builds the same path by hand.
    info.tempFolder = user.root().wpath() + L"/";
    info.mediaPlayFile = Platform::Utf8ToWide(tone);
    info.ringOnDefaultSpeaker = false;
    info.userName = kUserName;
    info.displayName = kDisplayName;
    ASSERT_TRUE(agent.PostStart(info));
    ASSERT_EQ(phone.Next(), SipTest::SeenEvent(Sip::kEventStarted, 0));
  }

  // Waits for the shutdown event before the fixture goes: events and phone, which the agent knows
  // as listeners, are declared after it and so are destroyed before it.
  void TearDown() override {
    ASSERT_TRUE(agent.PostShutdown());
    phone.Until(Sip::kEventShutdown);
  }

  // Dispatches events until one of `kind` (with the state, for call-state events) arrives.
  std::optional<Sip::Call> Expect(int kind, int state = -1, int timeoutMs = 15000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t before = events.seen.size();
      // Waits in steps of 500 ms so that the deadline is looked at in between; the whole wait can
      // overrun by about one step. An empty result is just a quiet step here and does not end the
      // wait.
      if (!phone.Next(500)) continue;
      if (events.seen.size() == before) continue;
      const auto& [k, call] = events.seen.back();
      // A negative state matches whatever state the call is in. The record is returned as a copy,
      // so later events that grow the list do not disturb it.
      if (k == kind && (state < 0 || call.state == state)) return call;
    }
    return std::nullopt;
  }

  // Waits until `count` calls have ended, counting those whose end was already dispatched
  // (a wait for another event passes over them); the end codes by call id.
  std::map<int, int> EndedCalls(size_t count, int timeoutMs = 15000) {
    // Rebuilt from the whole list on each pass, which is how ends dispatched earlier are counted.
    // Keying by call id counts a call once even if its end is reported twice.
    auto codes = [this] {
      std::map<int, int> ended;
      for (const auto& [kind, call] : events.seen)
        if (kind == Sip::kEventCallState && call.state == Sip::kCallStateDisconnected)
          ended[call.callId] = call.lastStatusCode;
      return ended;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (codes().size() < count && std::chrono::steady_clock::now() < deadline) phone.Next(500);
    // After a timeout this holds fewer than count entries, so callers have to check the size or
    // compare the whole map.
    return codes();
  }

  // Dispatches nothing: it looks only at events already heard since the list was last cleared.
  bool Seen(int kind) const {
    for (const auto& [k, call] : events.seen)
      if (k == kind) return true;
    return false;
  }

  // Places a call to the peer and lets the peer answer it; the agent's call id.
  int ConnectTo(SipTest::SipPeerPhone& peer) {
    // A fatal gtest assertion needs a void function, so failures here are EXPECTs and a missing
    // call is reported as -1. Callers must check the id before using it.
    EXPECT_TRUE(peer.Started()) << peer.Log();
    std::shared_ptr<Sip::Call> call;
    EXPECT_EQ(agent.MakeCall(peer.Uri(), &call), 0);
    if (!call) return -1;
    EXPECT_TRUE(peer.WaitForCall(LState::IncomingReceived)) << peer.Log();
    EXPECT_TRUE(peer.Answer());
    EXPECT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateConfirmed));
    // Awaited after the confirmed state because Expect passes over whatever comes earlier. Taking
    // this event here also keeps a test from mistaking it for the one that its own hold or resume
    // causes.
    EXPECT_TRUE(Expect(Sip::kEventMediaState));
    return call->callId;
  }

  static constexpr const wchar_t* kUserName = L"desk-7";
  static constexpr const wchar_t* kDisplayName = L"Front Desk";

  TestSupport::IsolatedUser user;
  int agentPort = 0;
  std::shared_ptr<SipTest::FakePhoneWindow> window = std::make_shared<SipTest::FakePhoneWindow>();
  Sip::SipUserAgent agent;
  SipTest::PhoneThread phone;
  CallEvents events;
};

TEST_F(SipCallsTest, OutgoingCallHoldResumeDigitsAndHangUp) {
  SipTest::SipPeerPhone peer("peer");
  ASSERT_TRUE(peer.Started()) << peer.Log();
  std::shared_ptr<Sip::Call> call;
  ASSERT_EQ(agent.MakeCall(peer.Uri(), &call), 0);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->type, Sip::kCallOutgoing);
  EXPECT_EQ(agent.GetCallCount(), 1);
  // The same shared record is expected, not an equal copy.
  EXPECT_EQ(agent.FindCall(call->callId), call);
  auto calling = Expect(Sip::kEventCallState, Sip::kCallStateCalling);
  ASSERT_TRUE(calling);
  EXPECT_NE(calling->remoteText.find(L"peer@127.0.0.1"), std::wstring::npos);

  ASSERT_TRUE(peer.WaitForCall(LState::IncomingReceived)) << peer.Log();
  ASSERT_TRUE(peer.Answer());
  EXPECT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateConnecting));
  auto confirmed = Expect(Sip::kEventCallState, Sip::kCallStateConfirmed);
  ASSERT_TRUE(confirmed);
  EXPECT_TRUE(confirmed->confirmed);
  ASSERT_TRUE(Expect(Sip::kEventMediaState));
  int id = call->callId;
  EXPECT_EQ(agent.GetMediaStatus(id), Sip::kMediaActive);

  EXPECT_EQ(agent.Hold(id), 0);
  // The status is read only after the media event, since a hold has to be agreed with the peer;
  // the peer's PausedByRemote then shows that it arrived there.
  EXPECT_TRUE(Expect(Sip::kEventMediaState));
  EXPECT_EQ(agent.GetMediaStatus(id), Sip::kMediaLocalHold);
  EXPECT_TRUE(peer.WaitForCall(LState::PausedByRemote));
  // A repeated hold must not raise a media event of its own, or the wait after Resume would take
  // that one for the resume's and read the status too early.
  EXPECT_EQ(agent.Hold(id), 0) << "holding a held call does nothing";
  EXPECT_EQ(agent.Resume(id), 0);
  EXPECT_TRUE(Expect(Sip::kEventMediaState));
  EXPECT_EQ(agent.GetMediaStatus(id), Sip::kMediaActive);
  EXPECT_EQ(agent.Resume(id), 0) << "resuming a running call does nothing";

  agent.SendDtmf(id, L"12#");
  EXPECT_TRUE(peer.WaitForDigits("12#")) << "digits received: " << peer.Digits();

  EXPECT_EQ(agent.HangUp(id), 0);
  auto ended = Expect(Sip::kEventCallState, Sip::kCallStateDisconnected);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->type, Sip::kCallOutgoing);
  EXPECT_EQ(ended->lastStatusCode, 200);
  EXPECT_EQ(agent.GetCallCount(), 0);
  EXPECT_FALSE(agent.FindCall(id));
  EXPECT_EQ(agent.Hold(id), Sip::kStatusInvalidArgument) << "a call that ended is unknown";
}

TEST_F(SipCallsTest, IncomingCallsAnsweredDeclinedAndAbandoned) {
  SipTest::SipPeerPhone peer("caller");
  ASSERT_TRUE(peer.Started()) << peer.Log();
  struct Case {
    const char* what;
    bool doNotDisturb;
    bool answer;
    int type;
    int code;
  };
  // One peer goes through the cases in turn. Only the answered call stays an incoming one; the
  // other two start as incoming and must end as missed, each with its own code.
  const Case cases[] = {
      {"answered", false, true, Sip::kCallIncoming, 200},
      {"abandoned by the caller", false, false, Sip::kCallMissed, 487},
      {"declined while not to be disturbed", true, false, Sip::kCallMissed, 603},
  };
  int lastId = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events.seen.clear();
    agent.SetDoNotDisturb(c.doNotDisturb);
    // The quoted display name contains angle brackets of its own, so taking the first pair of
    // brackets for the address would give One instead of the agent's URI.
    ASSERT_TRUE(peer.Call("\"Caller <One>\" <sip:agent@127.0.0.1:" + std::to_string(agentPort) +
                          ">"));
    if (!c.doNotDisturb) {
      auto ringing = Expect(Sip::kEventIncomingCall);
      ASSERT_TRUE(ringing);
      EXPECT_EQ(ringing->type, Sip::kCallIncoming);
      EXPECT_GT(ringing->callId, lastId) << "call ids increase";
      lastId = ringing->callId;
      EXPECT_NE(ringing->remoteText.find(L"caller@"), std::wstring::npos);
      if (c.answer) {
        EXPECT_EQ(agent.Answer(ringing->callId), 0);
        EXPECT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateConfirmed));
        EXPECT_TRUE(peer.WaitForCall(LState::StreamsRunning));
      }
      // The same hang-up ends the answered call with 200 and cancels the ringing one with 487.
      // With do-not-disturb on, the agent ends the call itself and the peer has nothing to hang
      // up.
      EXPECT_TRUE(peer.HangUp());
    }
    auto ended = Expect(Sip::kEventCallState, Sip::kCallStateDisconnected);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->type, c.type);
    EXPECT_EQ(ended->lastStatusCode, c.code);
    if (c.doNotDisturb) {
      // Reliable because the list was cleared when the case began and the call's end has already
      // been dispatched: a ring event would have come before it.
      EXPECT_FALSE(Seen(Sip::kEventIncomingCall)) << "a declined call rang";
    }
    // The peer is reused, so its old call has to be gone before the next case dials.
    EXPECT_TRUE(peer.WaitForCallCount(0));
  }
  agent.SetDoNotDisturb(false);
}

// Call history and the helpdesk's call report take these codes: a call that was never
// answered must not end as a connected one.
TEST_F(SipCallsTest, EveryCallEndReportsItsTrueCode) {
  SipTest::SipPeerPhone peer("peer");
  ASSERT_TRUE(peer.Started()) << peer.Log();
  // Who ends the call and how. Together with the direction and whether it was answered, this
  // decides the code.
  enum class End { AgentHangsUp, PeerHangsUp, PeerDeclines, PeerBusy, AgentDeclines };
  struct Case {
    const char* what;
    bool incoming;  // the peer calls the agent
    bool answered;
    End end;
    int code;
  };
  // An answered call gives 200 whichever side hangs up. An unanswered one gives the reason it
  // failed: 487 when the calling side gives up, 603 for a refusal by either side, 486 for busy.
  const Case cases[] = {
      {"answered, hung up by the agent", false, true, End::AgentHangsUp, 200},
      {"answered, hung up by the far end", false, true, End::PeerHangsUp, 200},
      {"answered incoming, hung up by the far end", true, true, End::PeerHangsUp, 200},
      {"declined by the far end", false, false, End::PeerDeclines, 603},
      {"busy at the far end", false, false, End::PeerBusy, 486},
      {"cancelled by the agent while ringing", false, false, End::AgentHangsUp, 487},
      {"cancelled by the far end while ringing", true, false, End::PeerHangsUp, 487},
      {"declined by the agent", true, false, End::AgentDeclines, 603},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events.seen.clear();
    int id = -1;
    if (c.incoming) {
      ASSERT_TRUE(peer.Call("sip:agent@127.0.0.1:" + std::to_string(agentPort)));
      auto ringing = Expect(Sip::kEventIncomingCall);
      ASSERT_TRUE(ringing);
      id = ringing->callId;
      if (c.answered) {
        ASSERT_EQ(agent.Answer(id), 0);
        ASSERT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateConfirmed));
      }
    } else {
      std::shared_ptr<Sip::Call> call;
      ASSERT_EQ(agent.MakeCall(peer.Uri(), &call), 0);
      id = call->callId;
      ASSERT_TRUE(peer.WaitForCall(LState::IncomingReceived)) << peer.Log();
      // A cancel needs the callee's provisional answer first.
      ASSERT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateEarly));
      if (c.answered) {
        ASSERT_TRUE(peer.Answer());
        ASSERT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateConfirmed));
      }
    }
    if (c.answered) {
      // Confirmed is the agent's view of the call. Waiting for the peer's streams as well keeps
      // the hang-up from running into the peer's call setup.
      ASSERT_TRUE(peer.WaitForCall(LState::StreamsRunning));
    }
    switch (c.end) {
      case End::AgentHangsUp: EXPECT_EQ(agent.HangUp(id), 0); break;
      case End::PeerHangsUp: EXPECT_TRUE(peer.HangUp()); break;
      case End::PeerDeclines: EXPECT_TRUE(peer.Decline()); break;
      case End::PeerBusy: EXPECT_TRUE(peer.Busy()); break;
      case End::AgentDeclines: EXPECT_EQ(agent.Decline(id), 0); break;
    }
    auto ended = Expect(Sip::kEventCallState, Sip::kCallStateDisconnected);
    ASSERT_TRUE(ended);
    // Guards against taking the end of an earlier case's call for this one.
    EXPECT_EQ(ended->callId, id);
    EXPECT_EQ(ended->lastStatusCode, c.code);
    // The confirmed flag separates a call that was talked on from one that only rang,
    // independently of the code.
    EXPECT_EQ(ended->confirmed, c.answered);
    EXPECT_TRUE(peer.WaitForCallCount(0)) << peer.Log();
  }
}

TEST_F(SipCallsTest, RecordedCallBecomesAnMp3WithBothSides) {
  // Switched before the call is placed; the second half turns it off before its own call and
  // expects no recorder and no file name.
  agent.SetRecordCalls(true);
  SipTest::SipPeerPhone peer("peer");
  int id = ConnectTo(peer);
  ASSERT_GE(id, 0);
  std::wstring name;
  ASSERT_TRUE(agent.GetRecordingFileName(id, name));
  // Held as a shared record so that its guid can be compared with the file name while the call is
  // still running.
  auto call = agent.FindCall(id);
  ASSERT_TRUE(call);
  EXPECT_EQ(name, user.root().wpath() + L"/" + call->guid + L".mp3");
  // Two seconds of the peer's tone reach the recorder.
  EXPECT_TRUE(peer.WaitForTalkTime(2));
  EXPECT_EQ(agent.HangUp(id), 0);
  auto ended = Expect(Sip::kEventCallState, Sip::kCallStateDisconnected);
  ASSERT_TRUE(ended);
  // Once the call has ended, the record in the event is where the file name is found, since the
  // agent no longer answers for that id.
  EXPECT_EQ(ended->recordingFile, name);
  EXPECT_FALSE(agent.GetRecordingFileName(id, name)) << "the call left the map";
  auto bytes = Platform::ReadWholeFile(ended->recordingFile);
  ASSERT_TRUE(bytes) << "no recording";
  auto samples = DecodeMp3(*bytes);
  // Checked before the loudness, so that a file with next to no sound in it fails as too short and
  // not as silent.
  ASSERT_GT(samples.size(), 8000u);
  Sip::CallRecorder::Pcm pcm;
  pcm.samples = samples;
  EXPECT_GT(Sip::CallRecorder::Rms(pcm), 300.0) << "the recording is silent";
  // Cutting four characters removes ".mp3", so "x.mp3" is looked for as "x.wav" next to it.
  EXPECT_FALSE(std::filesystem::exists(Platform::NativePath(
      ended->recordingFile.substr(0, ended->recordingFile.size() - 4) + L".wav")))
      << "the intermediate WAV was left behind";

  agent.SetRecordCalls(false);
  int unrecorded = ConnectTo(peer);
  ASSERT_GE(unrecorded, 0);
  EXPECT_EQ(agent.HangUp(unrecorded), 0);
  auto second = Expect(Sip::kEventCallState, Sip::kCallStateDisconnected);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->recordingFile.empty());
  EXPECT_EQ(second->recorderId, -1);
}

TEST_F(SipCallsTest, SwitchingHoldsTheOtherCallUnlessConferencingOrTransferring) {
  SipTest::SipPeerPhone first("first"), second("second");
  int a = ConnectTo(first);
  int b = ConnectTo(second);
  ASSERT_GE(a, 0);
  // Ids grow in the order the calls are placed; the walk over the calls further down relies on
  // this too.
  ASSERT_GT(b, a);

  events.seen.clear();
  // No call has this id. The switch fails with -1, yet the event is still raised and no call is
  // active afterwards.
  EXPECT_EQ(agent.SwitchToCall(9999), -1);
  EXPECT_TRUE(Expect(Sip::kEventActiveCall)) << "an unknown call still reports the switch";
  EXPECT_FALSE(agent.GetActiveCall());

  EXPECT_EQ(agent.SwitchToCall(a), 0);
  EXPECT_TRUE(agent.IsActiveCall(a));
  // Making b active has to put a on hold and leave b running, which is the state the conference
  // part below starts from.
  EXPECT_EQ(agent.SwitchToCall(b), 0);
  EXPECT_TRUE(agent.IsActiveCall(b));
  EXPECT_TRUE(agent.IsOnHold(a));
  EXPECT_FALSE(agent.IsOnHold(b));
  EXPECT_EQ(agent.SwitchToCall(b), 0) << "switching to the active call changes nothing";
  EXPECT_FALSE(agent.IsOnHold(b));

  // Without a registered account the calls stay unmixed and as they are, and in conference
  // mode a switch neither holds nor resumes; ending it holds all but the active call.
  agent.StartConference();
  EXPECT_TRUE(agent.IsConference());
  // At this point a is on hold and b is running. The switch only changes which call is active, so
  // both stay as they are; EndConference then goes by the active call and swaps them, resuming a
  // and holding b.
  EXPECT_EQ(agent.SwitchToCall(a), 0);
  EXPECT_TRUE(agent.IsOnHold(a)) << "a switch in conference mode resumed a call";
  EXPECT_FALSE(agent.IsOnHold(b)) << "a switch in conference mode held a call";
  agent.EndConference();
  EXPECT_FALSE(agent.IsConference());
  EXPECT_TRUE(agent.IsOnHold(b)) << "ending the conference left another call running";
  EXPECT_FALSE(agent.IsOnHold(a)) << "ending the conference left the active call held";

  std::vector<int> listed;
  // An empty pointer starts the walk; GetNextCall moves it on to the next call and returns false
  // after the last, giving the calls by rising id.
  std::shared_ptr<Sip::Call> it;
  while (agent.GetNextCall(it)) listed.push_back(it->callId);
  EXPECT_EQ(listed, (std::vector<int>{a, b}));
  EXPECT_EQ(agent.GetCallCount(), 2);

  EXPECT_EQ(agent.HangUp(a), 0);
  EXPECT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateDisconnected));
  EXPECT_EQ(agent.HangUp(b), 0);
  EXPECT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateDisconnected));
}

TEST_F(SipCallsTest, RingIsACallWaitingRingOnlyDuringACall) {
  // SetUp names neither a ring file nor a call-waiting file, which is why both source checks
  // expect the generated ring.
  EXPECT_FALSE(agent.IsRinging());
  agent.Ring(true);
  EXPECT_TRUE(agent.IsRinging());
  EXPECT_EQ(agent.GetRingSource(), 3) << "no ring file: the generated ring";
  agent.Ring(false);
  EXPECT_FALSE(agent.IsRinging());

  SipTest::SipPeerPhone peer("peer");
  int id = ConnectTo(peer);
  ASSERT_GE(id, 0);
  // ConnectTo does not switch to the call it sets up, so it is made the active one before the ring
  // is tried.
  ASSERT_EQ(agent.SwitchToCall(id), 0);
  agent.Ring(true);
  EXPECT_EQ(agent.GetRingSource(), 3) << "no call-waiting file: the generated ring";
  agent.Ring(false);
  EXPECT_EQ(agent.HangUp(id), 0);
  EXPECT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateDisconnected));
}

TEST_F(SipCallsTest, RefusedCallsEndWithTheCalleesAnswer) {
  // Each scenario is paired with the code its callee refuses with; the agent has to report that
  // code unchanged.
  const std::pair<const char*, int> cases[] = {
      {"call-busy.xml", 486},
      {"call-decline.xml", 603},
      {"call-not-found.xml", 404},
      {"call-unavailable.xml", 480}};
  for (const auto& [scenario, code] : cases) {
    SCOPED_TRACE(code);
    SipTest::SippServer callee(scenario);
    ASSERT_TRUE(callee.Started()) << callee.Errors();
    std::shared_ptr<Sip::Call> call;
    ASSERT_EQ(agent.MakeCall(L"sip:svc@" + callee.Domain(), &call), 0);
    auto ended = Expect(Sip::kEventCallState, Sip::kCallStateDisconnected);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->callId, call->callId);
    EXPECT_EQ(ended->lastStatusCode, code);
    EXPECT_EQ(ended->type, Sip::kCallOutgoing);
    EXPECT_FALSE(ended->confirmed);
    EXPECT_TRUE(callee.Finished(10000)) << callee.Errors();
  }
  // A malformed address is refused by the return value alone, so no event is awaited, and the
  // failed attempt must not be counted as a call.
  EXPECT_EQ(agent.MakeCall(L"not an address"), Sip::kStatusInvalidUri);
  EXPECT_EQ(agent.GetCallCount(), 0) << "a call that could not be placed left a record";
}

// The far end sees the staff member, not the library: the configured user and display name
// (or the account's address with that name) and the program's own User-Agent.
TEST_F(SipCallsTest, RequestsPresentTheStaffMemberAndTheProgram) {
  const VS_FIXEDFILEINFO& version = OwnFileVersionInfo();
  // Each version word packs two 16-bit numbers: 0x00020005 gives 2 from the upper half and 5 from
  // the lower, so the text continues as "2.5." followed by the two halves of the second word.
  const std::string userAgent =
      "Telvar Desktop/" + std::to_string(version.dwProductVersionMS >> 16) + "." +
      std::to_string(version.dwProductVersionMS & 0xFFFF) + "." +
      std::to_string(version.dwProductVersionLS >> 16) + "." +
      std::to_string(version.dwProductVersionLS & 0xFFFF);
  // A registered agent's requests pass through its registrar, which relays them.
  SipTest::Registrar registrar{300, "proxy.cfg.in"};
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  // The round without an account must come first, because the agent stays registered once it has
  // done so.
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "registered account" : "no account");
    if (registered) {
      ASSERT_EQ(agent.Register(registrar.Domain(), L"agent", L"",
                               SipTest::Registrar::kWidePassword),
                0);
      ASSERT_TRUE(Expect(Sip::kEventRegistration));
      // The event only says that the registration was answered, and CallEvents does not keep its
      // value, so success is asked of the agent.
      ASSERT_TRUE(agent.IsRegistered()) << registrar.Log();
    }
    // A new folder for each round, so the second round does not read the first one's requests.
    TestSupport::TempDir traceDir;
    const std::string trace = traceDir.path() + "/messages.log";
    SipTest::SippServer callee("call-answer.xml", 1, {"-trace_msg", "-message_file", trace});
    ASSERT_TRUE(callee.Started()) << callee.Errors();
    std::shared_ptr<Sip::Call> call;
    ASSERT_EQ(agent.MakeCall(L"sip:svc@" + callee.Domain(), &call), 0);
    ASSERT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateConfirmed))
        << callee.Errors() << registrar.Log();
    EXPECT_EQ(agent.HangUp(call->callId), 0);
    ASSERT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateDisconnected));
    // The trace is read only after sipp has finished; before that the BYE might still be missing
    // from it.
    ASSERT_TRUE(callee.Finished(10000)) << callee.Errors();

    auto requests = ReceivedRequests(trace);
    ASSERT_EQ(requests.size(), 3u) << "the INVITE, its ACK and the BYE";
    // Relies on the count checked just above; the From check below needs the INVITE to be the
    // first request.
    ASSERT_EQ(requests[0].rfind("INVITE ", 0), 0u) << requests[0];
    const std::string from = Header(requests[0], "From");
    // Without an account the address carries the user name given in SetUp, with one it carries the
    // account's. The display name is the same in both. The text is compared as a prefix, since the
    // header goes on after it.
    const std::string expected = registered ? "\"Front Desk\" <sip:agent@127.0.0.1"
                                            : "\"Front Desk\" <sip:desk-7@";
    EXPECT_EQ(from.rfind(expected, 0), 0u) << from;
    for (const auto& request : requests)
      EXPECT_EQ(Header(request, "User-Agent"), userAgent) << request;
  }
}

TEST_F(SipCallsTest, BlindTransferOutcomeFromTheNotify) {
  struct Case {
    int notified;
    bool transferred;
  };
  // Both rounds transfer in the same way and differ only in the status the callee reports back:
  // 200 must finish the transfer, 503 must leave the agent with its call.
  for (const Case c : {Case{200, true}, Case{503, false}}) {
    SCOPED_TRACE(c.notified);
    events.seen.clear();
    TestSupport::TempDir markDir;
    const std::string mark = markDir.path() + "/notify-answered";
    // The keys are handed to the scenario: the code is the status for its NOTIFY, and the mark is
    // the path of a file that shows the NOTIFY has been answered.
    SipTest::SippServer callee("call-refer.xml", 1,
                               {"-key", "code", std::to_string(c.notified), "-key", "mark", mark});
    ASSERT_TRUE(callee.Started()) << callee.Errors();
    std::shared_ptr<Sip::Call> call;
    ASSERT_EQ(agent.MakeCall(L"sip:svc@" + callee.Domain(), &call), 0);
    ASSERT_TRUE(Expect(Sip::kEventMediaState));
    // No phone is started at this address; the outcome comes from the callee's NOTIFY.
    const std::wstring target = L"sip:desk@127.0.0.1:9";
    EXPECT_EQ(agent.Transfer(call->callId, target), 0);
    if (c.transferred) {
      auto moved = Expect(Sip::kEventCallTransferred);
      ASSERT_TRUE(moved) << callee.Errors();
      EXPECT_EQ(moved->transferTarget, target);
      EXPECT_TRUE(moved->heldForTransfer);
      // The test does not hang up here: a finished transfer ends the call, and its own status code
      // tells that end from an ordinary hang-up.
      auto ended = Expect(Sip::kEventCallState, Sip::kCallStateDisconnected);
      ASSERT_TRUE(ended);
      EXPECT_EQ(ended->lastStatusCode, Sip::kTransferredStatusCode);
    } else {
      // Hang up only once the phone has answered the failed transfer's NOTIFY.
      ASSERT_TRUE(TestSupport::WaitForFile(mark, 10000)) << callee.Errors();
      // After a failed transfer the call is still there and still on hold, and switching to it
      // must not resume it, unlike a call held by an earlier switch.
      EXPECT_TRUE(agent.IsOnHold(call->callId));
      EXPECT_EQ(agent.SwitchToCall(call->callId), 0);
      EXPECT_TRUE(agent.IsOnHold(call->callId)) << "a switch resumed a call held for a transfer";
      EXPECT_EQ(agent.HangUp(call->callId), 0);
      auto ended = Expect(Sip::kEventCallState, Sip::kCallStateDisconnected);
      ASSERT_TRUE(ended);
      // Looked up after the call's end, so a transfer event raised at some earlier point in this
      // round would be in the list.
      EXPECT_FALSE(Seen(Sip::kEventCallTransferred)) << "a failed transfer was reported done";
    }
    EXPECT_TRUE(callee.Finished(10000)) << callee.Errors();
  }
}

TEST_F(SipCallsTest, RemoteHoldIsReportedAsSuch) {
  SipTest::SipPeerPhone peer("peer");
  int id = ConnectTo(peer);
  ASSERT_GE(id, 0);
  ASSERT_TRUE(peer.WaitForCall(LState::StreamsRunning));
  ASSERT_TRUE(peer.Hold());
  EXPECT_TRUE(Expect(Sip::kEventMediaState));
  // A hold by the far end has a status of its own, but IsOnHold counts it as a hold like the
  // agent's.
  EXPECT_EQ(agent.GetMediaStatus(id), Sip::kMediaRemoteHold);
  EXPECT_TRUE(agent.IsOnHold(id));
  // The agent hears of the hold before the peer is necessarily done with it; the peer resumes only
  // once its own side is paused.
  ASSERT_TRUE(peer.WaitForCall(LState::Paused));
  ASSERT_TRUE(peer.Resume());
  EXPECT_TRUE(Expect(Sip::kEventMediaState));
  EXPECT_EQ(agent.GetMediaStatus(id), Sip::kMediaActive);
  EXPECT_EQ(agent.HangUp(id), 0);
  EXPECT_TRUE(Expect(Sip::kEventCallState, Sip::kCallStateDisconnected));
}

// Calls of an agent registered at a registrar: the library handles a conference safely only
// for a registered account.
class RegisteredCallsTest : public SipCallsTest {
 protected:
  // The base starts the agent first. Both peers must be registered before the tests begin, because
  // a transfer names its target by user name and the registrar has to know where that user is.
  void SetUp() override {
    SipCallsTest::SetUp();
    ASSERT_TRUE(proxy.Started()) << proxy.Log();
    ASSERT_TRUE(first.WaitForRegistration()) << first.Log() << proxy.Log();
    ASSERT_TRUE(second.WaitForRegistration()) << second.Log() << proxy.Log();
    ASSERT_EQ(agent.Register(proxy.Domain(), L"agent", L"", SipTest::Registrar::kWidePassword), 0);
    ASSERT_TRUE(Expect(Sip::kEventRegistration));
    ASSERT_TRUE(agent.IsRegistered());
  }

  // Declared before the two phones, which take its domain as they are constructed.
  SipTest::Registrar proxy{300, "proxy.cfg.in"};
  // Registered too: the agent's transfer names its target by user name only.
  SipTest::SipPeerPhone first{"first", Platform::WideToUtf8(proxy.Domain())};
  SipTest::SipPeerPhone second{"second", Platform::WideToUtf8(proxy.Domain())};
};

TEST_F(RegisteredCallsTest, ConferenceTakesHeldCallsInAndEndsWithoutLosingCalls) {
  int a = ConnectTo(first);
  int b = ConnectTo(second);
  ASSERT_GE(a, 0);
  ASSERT_GT(b, a);
  ASSERT_EQ(agent.SwitchToCall(a), 0);
  ASSERT_EQ(agent.SwitchToCall(b), 0);
  // Waits until the peer has seen the hold, so the conference starts from a settled held call and
  // not from one still changing.
  ASSERT_TRUE(first.WaitForCall(LState::PausedByRemote)) << "switching did not hold the call";
  agent.StartConference();
  EXPECT_TRUE(agent.IsConference());
  // With a registered account the conference resumes held calls, while the unregistered agent in
  // the switching test leaves them as they are.
  EXPECT_TRUE(first.WaitForCall(LState::StreamsRunning)) << "a held call stayed out of the conference";
  EXPECT_FALSE(agent.IsOnHold(a));
  EXPECT_FALSE(agent.IsOnHold(b));
  // The second switch left b active, so ending the conference keeps b running and puts a back on
  // hold.
  agent.EndConference();
  EXPECT_FALSE(agent.IsConference());
  EXPECT_EQ(agent.GetCallCount(), 2) << "ending the conference ended calls";
  EXPECT_TRUE(agent.IsOnHold(a)) << "the call that is not active stays on hold";
  EXPECT_FALSE(agent.IsOnHold(b)) << "the active call was held";
  EXPECT_EQ(agent.HangUp(a), 0);
  EXPECT_EQ(agent.HangUp(b), 0);
  // Both calls were hung up without waiting in between and their ends may arrive in either order,
  // so they are compared as a map by call id.
  EXPECT_EQ(EndedCalls(2), (std::map<int, int>{{a, 200}, {b, 200}}));
}

TEST_F(RegisteredCallsTest, AttendedTransferJoinsTheTwoOthers) {
  int a = ConnectTo(first);
  int b = ConnectTo(second);
  ASSERT_GE(a, 0);
  ASSERT_GT(b, a);
  // Fetched before the transfer, because the target's text is compared afterwards, when this call
  // may already have left the agent.
  auto target = agent.FindCall(b);
  ASSERT_TRUE(target);
  EXPECT_EQ(agent.TransferToCall(a, b), 0);
  auto moved = Expect(Sip::kEventCallTransferred);
  ASSERT_TRUE(moved) << proxy.Log() << first.Log();
  EXPECT_EQ(moved->callId, a);
  EXPECT_EQ(moved->transferTarget, target->remoteText);
  // Both of the agent's calls end; the other two talk to each other.
  auto codes = EndedCalls(2);
  // Stops the test after a timeout: reading a missing id from the map would insert a code of 0 and
  // hide that the end never came.
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[a], Sip::kTransferredStatusCode);
  // The agent's events show only that it let go of its calls; the second phone has to confirm that
  // it is now talking to the first.
  EXPECT_TRUE(second.WaitForTalkingTo("first")) << "the transferred party did not reach the target";
}

}  // namespace

// The phone with its agent beside real SIP peers in processes of their own: a port another
// program holds, and calls with a far end.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "common/WorkQueue.h"
#include "console/connection/PopupAlerts.h"
#include "console/voip/DataStore.h"
#include "console/voip/SipUri.h"
#include "console/voip/SipUserAgent.h"
#include "platform/core/Text.h"
#include "console/voip/SipStatus.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/voip/SipPeerPhone.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using PhoneTest::RecordingPhone;
using PhoneTest::WaitUntil;

// Tone levels (amplitude in sample units; the tones are sent at 8000): heard, and not heard.
constexpr double kHeardLevel = 1000;
constexpr double kSilentLevel = 100;

void SetVoIP(int sipPort) {
  QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
  Telvar::SettingsCategoryLock lock(voip);
  voip.ENABLED = 1;
  voip.AUTOREGISTER = 0;
  voip.TCPUDPPORT = sipPort;
  voip.RTPPORT = SipTest::FreeUdpPort();
}

// The main window's alert side: the alerts posted to it.
class RecordingAlerts : public QN::IMainWindow {
 public:
  void PostPopupAlert(std::unique_ptr<QN::PopupAlertMarshalData> alert) override {
    alerts.push_back(std::move(alert));
  }
  void PostCreateChatTab(std::unique_ptr<QN::CreateChatTabMarshalData>) override {}
  bool IsForegroundWindow() const override { return false; }
  void BringToFront() override {}
  Platform::WindowId GetWindowId() const override { return {}; }

  QN::IncomingCallAlertMarshalData* Last() const {
    return alerts.empty() ? nullptr
                          : dynamic_cast<QN::IncomingCallAlertMarshalData*>(alerts.back().get());
  }
  std::vector<std::unique_ptr<QN::PopupAlertMarshalData>> alerts;
};

// A pop-up window as the alert's buttons see it.
class FakeAlertWindow : public QN::PopupAlertWindowBase {
 public:
  FakeAlertWindow(int32_t type, int32_t callId) : type_(type), callId_(callId) {}
  int32_t GetAlertType() const override { return type_; }
  std::shared_ptr<QN::ChatInfo> GetChatInfo() const override { return {}; }
  std::shared_ptr<const QN::UpdateStaffChat> GetStaffChat() const override { return {}; }
  std::shared_ptr<const QN::SiteVisitor> GetVisitor() const override { return {}; }
  std::wstring GetPhoneNumber() const override { return {}; }
  int32_t GetCallId() const override { return callId_; }
  void Close() override { ++closed; }
  int closed = 0;

 private:
  int32_t type_, callId_;
};

Sip::Call MakeCall(int id, int type, int state, const std::wstring& remote,
                   const std::wstring& displayName = L"", int code = 0) {
  Sip::Call call;
  call.callId = id;
  call.guid = L"guid-" + std::to_wstring(id);
  call.type = type;
  call.state = state;
  call.remoteText = remote;
  call.displayName = displayName;
  call.lastStatusCode = code;
  return call;
}

class VoIPPhoneCallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    ASSERT_TRUE(QN::GetWorkQueue().Start(1));
  }
  static void TearDownTestSuite() { QN::GetWorkQueue().Stop(15000); }

  void SetUp() override {
    ASSERT_TRUE(QN::GlobalDataStore().Open());
    phone = std::make_unique<RecordingPhone>();
    phone->SetMainWindow(&mainWindow);
    phone->SetAlertWindow(&alerts);
  }
  void TearDown() override {
    if (phone->IsStarted()) phone->Stop(true);
    phone.reset();
    QN::GlobalDataStore().Close();
  }
  // The agent runs (not registered), so call events count.
  void StartPhone() {
    SetVoIP(SipTest::FreeUdpPort());
    phone->Start();
    ASSERT_TRUE(WaitUntil([&] { return phone->IsStarted(); }));
    phone->calls.clear();
  }
  void Feed(int kind, const Sip::Call& call) {
    Sip::CallEvent event(kind, call);
    phone->OnSipEvent(&event);
  }
  // The status texts the page was given, in order.
  std::vector<std::wstring> StatusTexts() const {
    std::vector<std::wstring> texts;
    for (const auto& call : phone->Calls(L"SetCallStatusText"))
      texts.push_back(call.arguments[1].toString().toStdWString());
    return texts;
  }
  // The phone registered at `proxy` as "agent": its address there.
  std::string RegisterAt(const SipTest::Registrar& proxy) {
    phone->GetCredentials() =
        QN::SipCredentials{L"agent", L"", SipTest::Registrar::kWidePassword, proxy.Domain()};
    EXPECT_TRUE(phone->Register());
    EXPECT_TRUE(WaitUntil([&] { return phone->IsRegistered(); })) << proxy.Log();
    return "sip:agent@" + Platform::WideToUtf8(proxy.Domain());
  }
  // `peer` calls `uri`; the phone answers from the alert's call. The call's id, or -1.
  int AnswerCallFrom(SipTest::SipPeerPhone& peer, const std::string& uri) {
    const size_t before = alerts.alerts.size();
    if (!peer.Call(uri)) return -1;
    if (!WaitUntil([&] { return alerts.alerts.size() == before + 1; })) return -1;
    const int callId = alerts.Last()->callId;
    if (phone->AnswerRingingCall() < 0) return -1;
    if (!peer.WaitForCall(SipTest::SipPeerPhone::State::StreamsRunning)) return -1;
    // The phone has seen it confirmed.
    if (!WaitUntil([&] { return phone->GetCallTabPart(callId) != 2; })) return -1;
    return callId;
  }
  // Whether the page was last told that the call is (not) the one talking.
  bool PageShowsActive(int callId, bool active) const {
    bool shown = false, found = false;
    for (const auto& call : phone->Calls(L"SetCallActive"))
      if (call.arguments[0].toInt() == callId) {
        found = true;
        shown = call.arguments[1].toBool();
      }
    return found && shown == active;
  }
  std::vector<int> Reports() const {
    std::vector<int> states;
    for (const auto& event : mainWindow.events) states.push_back(event.state);
    return states;
  }

  TestSupport::IsolatedUser user;
  PhoneTest::RecordingMainWindow mainWindow;
  RecordingAlerts alerts;
  std::unique_ptr<RecordingPhone> phone;
};

// Two consoles on one machine with the same SIP port: the second one's phone says so and stays
// stopped, and it never shares the port with the first.
TEST_F(VoIPPhoneCallTest, APortAnotherPhoneHoldsFailsTheStartHonestly) {
  SipTest::SipPeerPhone other("other");
  ASSERT_TRUE(other.Started()) << other.Log();
  SetVoIP(other.Port());
  phone->Start();
  ASSERT_TRUE(WaitUntil([&] { return phone->Count(L"DisplayMessage") == 1; }));
  EXPECT_FALSE(phone->IsStarted());
  EXPECT_NE(phone->Calls(L"DisplayMessage")[0].arguments[1].toString().toStdWString().find(
                QN::VoIPPhone::GetErrorText(Sip::kStatusAddressInUse)),
            std::wstring::npos);
  ASSERT_EQ(mainWindow.balloons.size(), 1u);
  EXPECT_EQ(mainWindow.balloons[0].icon, QN::IVoIPMainWindow::kBalloonError);
  // The retry starts once the port is free.
  SetVoIP(SipTest::FreeUdpPort());
  phone->calls.clear();
  phone->Start();
  ASSERT_TRUE(WaitUntil([&] { return phone->IsStarted(); }));
}

// Calls through kamailio with a far end of its own: in, answered, ended; cancelled before the
// answer; declined; digits once each.
TEST_F(VoIPPhoneCallTest, CallsWithAFarEndThroughTheRegistrar) {
  using LState = SipTest::SipPeerPhone::State;
  SipTest::Registrar proxy{300, "proxy.cfg.in"};
  ASSERT_TRUE(proxy.Started()) << proxy.Log();
  SipTest::SipPeerPhone peer{"peer", Platform::WideToUtf8(proxy.Domain())};
  ASSERT_TRUE(peer.Started()) << peer.Log();
  ASSERT_TRUE(peer.WaitForRegistration()) << peer.Log();
  StartPhone();
  phone->GetCredentials() =
      QN::SipCredentials{L"agent", L"", SipTest::Registrar::kWidePassword, proxy.Domain()};
  ASSERT_TRUE(phone->Register());
  ASSERT_TRUE(WaitUntil([&] { return phone->IsRegistered(); })) << proxy.Log();
  const std::string agentUri = "sip:agent@" + Platform::WideToUtf8(proxy.Domain());
  auto history = [] {
    std::vector<QN::VoIPCallRecord> list;
    QN::GlobalDataStore().GetCallHistory(&list, 10);
    return list;
  };

  // In, answered, ended by the far end.
  mainWindow.events.clear();
  ASSERT_TRUE(peer.Call(agentUri));
  ASSERT_TRUE(WaitUntil([&] { return alerts.Last() != nullptr; })) << proxy.Log();
  EXPECT_EQ(alerts.Last()->callerNumber, L"peer");
  EXPECT_EQ(phone->GetUserAgent().GetRingSource(), 1) << "the program's ring tone plays";
  ASSERT_GE(phone->AnswerRingingCall(), 0);
  ASSERT_TRUE(peer.WaitForCall(LState::StreamsRunning)) << peer.Log();
  ASSERT_TRUE(WaitUntil([&] { return phone->HasActiveCall(); }));
  // Digits reach the far end once each.
  phone->SendDtmfDigits(L"159#");
  ASSERT_TRUE(peer.WaitForDigits("159#")) << peer.Digits();
  ASSERT_TRUE(peer.HangUp());
  ASSERT_TRUE(WaitUntil([&] { return history().size() == 1; }));
  EXPECT_EQ(peer.Digits(), "159#") << "a digit arrived twice";
  EXPECT_EQ(history()[0].type, Sip::kCallIncoming);
  EXPECT_EQ(history()[0].uri, L"peer");
  EXPECT_EQ(Reports(), (std::vector<int>{2, 3, 4}));
  EXPECT_FALSE(phone->HasActiveCall());

  // Cancelled by the caller before the answer: missed.
  mainWindow.events.clear();
  ASSERT_TRUE(peer.Call(agentUri));
  ASSERT_TRUE(WaitUntil([&] { return phone->GetUserAgent().IsRinging(); }));
  ASSERT_TRUE(peer.HangUp());
  ASSERT_TRUE(WaitUntil([&] { return history().size() == 2; }));
  EXPECT_EQ(history()[0].type, Sip::kCallMissed);
  EXPECT_EQ(history()[0].xconnectCode, 487);
  EXPECT_EQ(phone->GetMissedCalls(), 1);
  EXPECT_FALSE(phone->GetUserAgent().IsRinging());

  // Declined from the alert: 603 at the far end, reports 5 then 4, not counted as missed.
  mainWindow.events.clear();
  const size_t alertsBefore = alerts.alerts.size();
  ASSERT_TRUE(peer.Call(agentUri));
  ASSERT_TRUE(WaitUntil([&] { return alerts.alerts.size() == alertsBefore + 1; }));
  auto window = std::make_shared<FakeAlertWindow>(QN::kAlertIncomingCall, alerts.Last()->callId);
  EXPECT_TRUE(alerts.Last()->button2(window));
  ASSERT_TRUE(WaitUntil([&] { return history().size() == 3; }));
  EXPECT_EQ(history()[0].xconnectCode, 603);
  EXPECT_EQ(Reports(), (std::vector<int>{2, 5, 4}));
  EXPECT_EQ(phone->GetMissedCalls(), 1);
  EXPECT_EQ(window->closed, 1);
}

// Digits keyed in a call reach the far end once each, in order, one way only: as telephone
// events where the call negotiated them (and then no tones in the sound), else as tone pairs
// in the call's sound (the proxy strips the events from the calls of "tones").
TEST_F(VoIPPhoneCallTest, DigitsReachTheFarEndOnceAsEventsOrAsTones) {
  struct Case {
    const char* user;
    const char* events;  // digits the far end received as telephone events
    const char* tones;   // digits found as tone pairs in what it heard
  };
  const Case cases[] = {{"peer", "159#", ""}, {"tones", "", "159#"}};
  SipTest::Registrar proxy{300, "proxy.cfg.in"};
  ASSERT_TRUE(proxy.Started()) << proxy.Log();
  // The phone's microphone is a file with a low hum (no sound card here; silence would send
  // nothing), its speaker a file.
  TestSupport::TempDir sound;
  const std::string hum = sound.path() + "/hum.wav";
  std::ofstream(hum, std::ios::binary) << SipTest::ToneWav(200, 60, 300);
  phone->UseAudioFiles(Platform::Utf8ToWide(hum), Platform::Utf8ToWide(sound.path() + "/heard.wav"));
  StartPhone();
  const std::string agentUri = RegisterAt(proxy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // Its own tone is low: its recording holds what it sends too.
    SipTest::SipPeerPhone peer{c.user, Platform::WideToUtf8(proxy.Domain()), 300, 300};
    ASSERT_TRUE(peer.WaitForRegistration()) << peer.Log();
    ASSERT_GE(AnswerCallFrom(peer, agentUri), 0) << peer.Log();
    ASSERT_TRUE(peer.WaitForHeard(0, 0.2)) << "the far end records nothing";
    const size_t mark = peer.Heard().samples.size();
    phone->SendDtmfDigits(L"159#");
    if (*c.events) ASSERT_TRUE(peer.WaitForDigits(c.events)) << peer.Digits();
    // Four digits with their pauses take well under two seconds.
    ASSERT_TRUE(peer.WaitForHeard(mark, 2.5)) << peer.Log();
    SipTest::Audio heard = peer.Heard();
    heard.samples.erase(heard.samples.begin(), heard.samples.begin() + mark);
    EXPECT_EQ(SipTest::DecodeToneDigits(heard), c.tones);
    EXPECT_EQ(peer.Digits(), c.events);
    ASSERT_TRUE(peer.HangUp());
    ASSERT_TRUE(WaitUntil([&] { return phone->GetUserAgent().GetCallCount() == 0; }));
  }
}

// A blind transfer from the transfer menu of the only call, answered by sipp's REFER scenario:
// the call shows as transferred, is reported once as such and never as ended.
TEST_F(VoIPPhoneCallTest, BlindTransferFromTheMenuOfTheOnlyCall) {
  StartPhone();
  TestSupport::TempDir markDir;
  SipTest::SippServer callee("call-refer.xml", 1,
                             {"-key", "code", "200", "-key", "mark", markDir.path() + "/mark"});
  ASSERT_TRUE(callee.Started()) << callee.Errors();
  std::shared_ptr<Sip::Call> call;
  ASSERT_EQ(phone->GetUserAgent().MakeCall(L"sip:svc@" + callee.Domain(), &call), 0);
  ASSERT_TRUE(WaitUntil([&] { return !Reports().empty() && Reports().back() == 3; }))
      << callee.Errors();
  EXPECT_EQ(Reports(), (std::vector<int>{1, 3})) << "calling is reported once";
  mainWindow.events.clear();
  phone->calls.clear();
  phone->transferDestination = L"desk@127.0.0.1:9";
  phone->menuChoice = QN::VoIPPhone::kCmdBlindTransfer;
  phone->ShowTransferMenu(call->callId, 5, 5);
  ASSERT_EQ(phone->menu.size(), 3u);
  EXPECT_FALSE(phone->menu[0].enabled) << "staff";
  EXPECT_FALSE(phone->menu[1].enabled) << "no other call to transfer to";
  EXPECT_EQ(phone->menu[2].command, QN::VoIPPhone::kCmdBlindTransfer);
  EXPECT_TRUE(phone->menu[2].enabled);
  EXPECT_EQ(phone->transferQuestions, 1);
  ASSERT_TRUE(WaitUntil([&] { return phone->Count(L"InsertHistoryCallOutgoing") == 1; }))
      << callee.Errors();
  ASSERT_EQ(Reports(), std::vector<int>{6});
  EXPECT_EQ(mainWindow.events[0].eventText, L"sip:desk@127.0.0.1:9");
  EXPECT_EQ(StatusTexts().front(), LangString(L"IDS_VOIP_STATUS_TRANSFERRING"));
  EXPECT_EQ(StatusTexts().back(), LangString(L"IDS_VOIP_STATUS_TRANSFERRED"));
  EXPECT_TRUE(callee.Finished(10000)) << callee.Errors();
}

// A second caller answered while the first talks: the library holds the first, the page shows
// it on hold and digits reach only the call the user now talks to.
TEST_F(VoIPPhoneCallTest, ASecondCallAnsweredHoldsTheFirst) {
  using LState = SipTest::SipPeerPhone::State;
  SipTest::Registrar proxy{300, "proxy.cfg.in"};
  ASSERT_TRUE(proxy.Started()) << proxy.Log();
  SipTest::SipPeerPhone first{"first", Platform::WideToUtf8(proxy.Domain())};
  SipTest::SipPeerPhone second{"second", Platform::WideToUtf8(proxy.Domain())};
  ASSERT_TRUE(first.WaitForRegistration()) << first.Log();
  ASSERT_TRUE(second.WaitForRegistration()) << second.Log();
  StartPhone();
  const std::string agentUri = RegisterAt(proxy);

  const int a = AnswerCallFrom(first, agentUri);
  ASSERT_GE(a, 0) << first.Log();
  ASSERT_TRUE(WaitUntil([&] { return phone->GetCallTabPart(a) == 0; }));
  const int b = AnswerCallFrom(second, agentUri);
  ASSERT_GE(b, 0) << second.Log();
  ASSERT_NE(a, b);
  ASSERT_TRUE(first.WaitForCall(LState::PausedByRemote)) << "the first call was not held";
  ASSERT_TRUE(WaitUntil([&] { return phone->GetCallTabPart(a) == 1; })) << "the page missed the hold";
  EXPECT_TRUE(PageShowsActive(a, false));
  EXPECT_EQ(phone->GetCallTabPart(b), 0);
  EXPECT_EQ(phone->GetUserAgent().GetActiveCall()->callId, b);
  phone->SendDtmfDigits(L"7");
  ASSERT_TRUE(second.WaitForDigits("7")) << second.Digits();
  EXPECT_EQ(first.Digits(), "") << "a digit reached the held call";
  EXPECT_EQ(phone->GetUserAgent().GetCallCount(), 2);

  ASSERT_TRUE(second.HangUp());
  ASSERT_TRUE(first.HangUp());
  ASSERT_TRUE(WaitUntil([&] { return phone->GetUserAgent().GetCallCount() == 0; }));
  // The page hears of each ended call through a posted call.
  EXPECT_TRUE(WaitUntil([&] { return phone->Count(L"InsertHistoryCallIncoming") == 2u; }))
      << phone->Count(L"InsertHistoryCallIncoming");
}

// Conference from the phone's menu: greyed while the phone is not registered; registered, the
// held call joins and both run, and ending it holds every call but the one the user talks to.
TEST_F(VoIPPhoneCallTest, ConferenceFromTheMenuJoinsTwoCallsAndEndsHoldingTheOther) {
  using LState = SipTest::SipPeerPhone::State;
  // Each caller sends a tone of its own and records what it hears. The library takes the local
  // side of a conference from the sound card alone, never from files, so the phone's own
  // sound is left out of the check.
  constexpr int kFirstHz = 1000, kSecondHz = 1800;
  SipTest::Registrar proxy{300, "proxy.cfg.in"};
  ASSERT_TRUE(proxy.Started()) << proxy.Log();
  SipTest::SipPeerPhone first{"first", Platform::WideToUtf8(proxy.Domain()), kFirstHz};
  SipTest::SipPeerPhone second{"second", Platform::WideToUtf8(proxy.Domain()),
                               kSecondHz};
  ASSERT_TRUE(first.WaitForRegistration()) << first.Log();
  ASSERT_TRUE(second.WaitForRegistration()) << second.Log();
  StartPhone();
  phone->answers[L"IsPhoneNumberEmpty"] = true;
  auto conferenceItem = [&](int choice) {
    phone->menuChoice = choice;
    phone->ShowMainMenu(5, 5);
    EXPECT_EQ(phone->menu.size(), 7u);
    return phone->menu.size() > 1 ? phone->menu[1] : PhoneTest::MenuItem{};
  };
  EXPECT_FALSE(conferenceItem(0).enabled) << "the library mixes only for a registered phone";

  const std::string agentUri = RegisterAt(proxy);
  const int a = AnswerCallFrom(first, agentUri);
  ASSERT_GE(a, 0) << first.Log();
  const int b = AnswerCallFrom(second, agentUri);
  ASSERT_GE(b, 0) << second.Log();
  ASSERT_TRUE(first.WaitForCall(LState::PausedByRemote));
  ASSERT_TRUE(WaitUntil([&] { return phone->GetCallTabPart(a) == 1; })) << "the page missed the hold";

  phone->calls.clear();
  const PhoneTest::MenuItem on = conferenceItem(QN::VoIPPhone::kCmdConference);
  EXPECT_TRUE(on.enabled);
  EXPECT_FALSE(on.checked);
  ASSERT_TRUE(phone->IsConferenceOn());
  ASSERT_EQ(phone->Count(L"SetConfActive"), 1u);
  EXPECT_TRUE(phone->Calls(L"SetConfActive")[0].arguments[0].toBool());
  ASSERT_TRUE(first.WaitForCall(LState::StreamsRunning)) << "the held call stayed out";
  EXPECT_TRUE(second.WaitForCall(LState::StreamsRunning));
  ASSERT_TRUE(WaitUntil([&] { return phone->GetCallTabPart(a) == 0; })) << "the page still shows a hold";
  EXPECT_EQ(phone->GetCallTabPart(b), 0);
  EXPECT_TRUE(PageShowsActive(a, true));

  // The callers hear each other: a second of sound, once the mix has settled.
  struct Listener {
    SipTest::SipPeerPhone& peer;
    int hears;
  };
  for (const Listener& l : {Listener{first, kSecondHz}, Listener{second, kFirstHz}}) {
    SCOPED_TRACE(l.hears);
    const double mark = l.peer.Heard().Seconds() + 0.5;
    ASSERT_TRUE(WaitUntil([&] { return l.peer.Heard().Seconds() >= mark + 1; }))
        << "no sound recorded";
    const SipTest::Audio audio = l.peer.Heard();
    EXPECT_GT(SipTest::ToneLevel(audio.Slice(mark, mark + 1), audio.rate, l.hears), kHeardLevel);
  }

  phone->calls.clear();
  EXPECT_TRUE(conferenceItem(QN::VoIPPhone::kCmdConference).checked);
  EXPECT_FALSE(phone->IsConferenceOn());
  ASSERT_EQ(phone->Count(L"SetConfActive"), 1u);
  EXPECT_FALSE(phone->Calls(L"SetConfActive")[0].arguments[0].toBool());
  ASSERT_TRUE(first.WaitForCall(LState::PausedByRemote)) << "the other call kept running";
  EXPECT_TRUE(second.WaitForCall(LState::StreamsRunning)) << "the active call was held";
  ASSERT_TRUE(WaitUntil([&] { return phone->GetCallTabPart(a) == 1; })) << "the page missed the hold";
  EXPECT_EQ(phone->GetCallTabPart(b), 0);
  EXPECT_EQ(phone->GetUserAgent().GetCallCount(), 2) << "ending the conference ended calls";
  // The held caller no longer hears the other one, while the phone and that one talk on.
  {
    const size_t firstMark = first.Heard().samples.size();
    ASSERT_TRUE(second.WaitForHeard(second.Heard().samples.size(), 1.5));
    SipTest::Audio audio = first.Heard();
    audio.samples.erase(audio.samples.begin(),
                        audio.samples.begin() + std::min(firstMark, audio.samples.size()));
    EXPECT_LT(SipTest::ToneLevel(audio.Slice(0.5), audio.rate, kSecondHz), kSilentLevel);
  }

  ASSERT_TRUE(second.HangUp());
  ASSERT_TRUE(first.HangUp());
  ASSERT_TRUE(WaitUntil([&] { return phone->GetUserAgent().GetCallCount() == 0; }));
}

TEST(VoIPPhoneDial, TelephoneNumbersAreCleanedAndAddressesKept) {
  struct Case {
    const wchar_t* typed;
    const wchar_t* dialled;
    const wchar_t* uri;
  };
  const Case cases[] = {
      {L"(030) 123-45", L"03012345", L"sip:03012345@pbx.example"},
      {L"+49 30 123", L"+4930123", L"sip:+4930123@pbx.example"},
      {L"*31# 5", L"*31#5", L"sip:*31#5@pbx.example"},
      {L"Bob <sip:1@x>", L"Bob <sip:1@x>", L"sip:1@x"},
      {L"john_doe", L"john_doe", L"sip:john_doe@pbx.example"},
      {L" sip:Alice@host ", L"sip:Alice@host", L"sip:Alice@host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.typed));
    const std::wstring dialled = QN::VoIPPhone::CleanDialText(c.typed);
    EXPECT_EQ(dialled, c.dialled);
    std::wstring uri;
    ASSERT_TRUE(QN::MakeSipUri(dialled, L"pbx.example", uri));
    EXPECT_EQ(uri, c.uri);
  }
}

TEST(VoIPPhoneDial, ChatsMayOnlyAskForTelephoneNumbers) {
  struct Case {
    std::wstring text;
    bool dialable;
  };
  const Case cases[] = {
      {L"+49 (30) 123-45", true},  {L"*31#0301234", true},      {L"  +1 555 0100", true},
      {std::wstring(32, L'5'), true}, {std::wstring(33, L'5'), false}, {L"", false},
      {L"- ( )", false},           {L"49+30", false},           {L"sip:1@x", false},
      {L"Bob <sip:1@x>", false},   {L"0301234; x", false},      {L"0301234\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.text));
    EXPECT_EQ(QN::VoIPPhone::IsChatDialableNumber(c.text), c.dialable);
  }
}

TEST_F(VoIPPhoneCallTest, UnregisteredPhoneDialsNothing) {
  StartPhone();
  EXPECT_FALSE(phone->Dial(L"0301234"));
  EXPECT_FALSE(phone->DialForChat(L"0301234", L"Ann", 7));
  EXPECT_TRUE(phone->calls.empty());
  EXPECT_EQ(phone->GetUserAgent().GetCallCount(), 0);
}

// Each call state as the page and the reports see it.
TEST_F(VoIPPhoneCallTest, CallStatesChangeThePageAndReportTheCall) {
  StartPhone();
  const std::wstring remote = L"\"Ann\" <sip:0301234@pbx.example>";
  struct Case {
    const char* name;
    int type, state, code;
    const wchar_t* status;  // nullptr: no status text at all
    std::vector<int> reports;
    std::vector<std::wstring> pageCalls;  // besides the status text
    bool failureMessage;
  };
  const Case cases[] = {
      {"calling", Sip::kCallOutgoing, Sip::kCallStateCalling, 0, L"IDS_VOIP_STATUS_CALLING", {1}, {}, false},
      {"early out", Sip::kCallOutgoing, Sip::kCallStateEarly, 180, L"IDS_VOIP_STATUS_RINGING", {}, {}, false},
      {"early in", Sip::kCallIncoming, Sip::kCallStateEarly, 0, L"", {}, {}, false},
      {"connecting", Sip::kCallIncoming, Sip::kCallStateConnecting, 0, L"IDS_VOIP_STATUS_CONNECTING", {}, {}, false},
      {"confirmed in", Sip::kCallIncoming, Sip::kCallStateConfirmed, 200, L"IDS_VOIP_STATUS_IN_USE", {3},
       {L"SetCallIncoming", L"StartCallTimer"}, false},
      {"ended", Sip::kCallOutgoing, Sip::kCallStateDisconnected, 200, L"IDS_VOIP_STATUS_DISCONNECTED", {4},
       {L"EndCallTimer", L"RemoveCall", L"InsertHistoryCallOutgoing"}, false},
      {"busy", Sip::kCallOutgoing, Sip::kCallStateDisconnected, 486, L"IDS_VOIP_STATUS_DISCONNECTED", {4},
       {L"EndCallTimer", L"RemoveCall", L"InsertHistoryCallOutgoing"}, true},
      {"declined", Sip::kCallMissed, Sip::kCallStateDisconnected, 603, L"IDS_VOIP_STATUS_DISCONNECTED", {4},
       {L"EndCallTimer", L"RemoveCall", L"InsertHistoryCallMissed"}, false},
      {"transferred away", Sip::kCallOutgoing, Sip::kCallStateDisconnected, 410, nullptr, {},
       {L"InsertHistoryCallOutgoing"}, false},
  };
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phone->calls.clear();
    mainWindow.events.clear();
    Feed(Sip::kEventCallState, MakeCall(++id, c.type, c.state, remote, L"", c.code));
    if (c.status) {
      EXPECT_EQ(StatusTexts(), std::vector<std::wstring>{c.status[0] ? LangString(c.status) : L""});
    } else {
      EXPECT_TRUE(StatusTexts().empty());
    }
    EXPECT_EQ(Reports(), c.reports);
    for (const std::wstring& name : c.pageCalls)
      EXPECT_EQ(phone->Count(name), 1u) << Platform::WideToUtf8(name);
    EXPECT_EQ(phone->Count(L"DisplayMessage"), c.failureMessage ? 1u : 0u);
    for (const auto& call : phone->calls) EXPECT_TRUE(call.posted) << "an event waited for the page";
  }
  // The report of an incoming call: type 1, the number as the user part.
  mainWindow.events.clear();
  Sip::Call confirmed = MakeCall(7, Sip::kCallIncoming, Sip::kCallStateConfirmed, remote);
  confirmed.connectedSeconds = 0;
  Feed(Sip::kEventCallState, confirmed);
  ASSERT_EQ(mainWindow.events.size(), 1u);
  EXPECT_EQ(mainWindow.events[0].type, 1);
  EXPECT_EQ(mainWindow.events[0].remoteNumber, L"0301234");
  EXPECT_EQ(mainWindow.events[0].remoteUri, remote);
  EXPECT_EQ(mainWindow.events[0].callGuid, L"guid-7");
  // A transfer: its own text, a later removal, report 6 with the target.
  phone->calls.clear();
  mainWindow.events.clear();
  Sip::Call moved = MakeCall(8, Sip::kCallOutgoing, Sip::kCallStateConfirmed, remote);
  moved.transferTarget = L"sip:bob@pbx.example";
  Feed(Sip::kEventCallTransferred, moved);
  EXPECT_EQ(StatusTexts(), std::vector<std::wstring>{LangString(L"IDS_VOIP_STATUS_TRANSFERRED")});
  ASSERT_EQ(phone->Count(L"RemoveCall"), 1u);
  EXPECT_EQ(phone->Calls(L"RemoveCall")[0].arguments, (QJsonArray{8, 2000}));
  ASSERT_EQ(Reports(), std::vector<int>{6});
  EXPECT_EQ(mainWindow.events[0].eventText, L"sip:bob@pbx.example");
}

TEST_F(VoIPPhoneCallTest, CancelledCallsAreCountedAsMissedAndDeclinedOnesAreNot) {
  StartPhone();
  const std::wstring remote = L"sip:0301234@pbx.example";
  Sip::Call first = MakeCall(1, Sip::kCallMissed, Sip::kCallStateDisconnected, remote, L"", 487);
  first.connectedSeconds = 0;
  Feed(Sip::kEventCallState, first);
  ASSERT_EQ(phone->Count(L"DisplayMessage"), 1u);
  EXPECT_EQ(phone->Calls(L"DisplayMessage")[0].arguments[1].toString().toStdWString(),
            LangFormat(L"IDS_VOIP_MSG_MISSEDCALL", 1));
  EXPECT_EQ(phone->Calls(L"DisplayMessage")[0].arguments[3].toString(), "msg_MissedCalls");
  ASSERT_EQ(phone->Count(L"InsertHistoryCallMissed"), 1u);
  EXPECT_EQ(phone->Calls(L"InsertHistoryCallMissed")[0].arguments[2].toInt(), 0);
  // Declined by the user: stored, not counted.
  Feed(Sip::kEventCallState,
       MakeCall(2, Sip::kCallMissed, Sip::kCallStateDisconnected, remote, L"", 603));
  EXPECT_EQ(phone->GetMissedCalls(), 1);
  Feed(Sip::kEventCallState, MakeCall(3, Sip::kCallMissed, Sip::kCallStateDisconnected, remote, L"", 487));
  EXPECT_EQ(phone->GetMissedCalls(), 2);
  ASSERT_EQ(phone->Count(L"DisplayMessage"), 2u);
  EXPECT_EQ(phone->Calls(L"DisplayMessage")[1].arguments[1].toString().toStdWString(),
            LangFormat(L"IDS_VOIP_MSG_MISSEDCALLS", 2));
  EXPECT_EQ(phone->Count(L"KillMessage"), 2u) << "the earlier missed-call message is replaced";
  std::vector<QN::VoIPCallRecord> history;
  ASSERT_TRUE(QN::GlobalDataStore().GetCallHistory(&history, 10));
  ASSERT_EQ(history.size(), 3u);
  for (const auto& record : history) {
    EXPECT_EQ(record.type, Sip::kCallMissed);
    EXPECT_EQ(record.uri, L"0301234");
  }
}

TEST_F(VoIPPhoneCallTest, CallerNamesPreferContactsThenDisplayNamesThenNumbers) {
  QN::VoIPContact contact;
  contact.name = L"Ann Archer";
  ASSERT_TRUE(QN::GlobalDataStore().CreateDefaultGroup());
  std::vector<QN::VoIPContactGroup> groups;
  ASSERT_TRUE(QN::GlobalDataStore().GetContactGroups(&groups));
  contact.groupId = groups.at(0).id;
  contact.numbers = {{QN::kVoIPAddressWork, L"+49 30 1234"}};
  ASSERT_TRUE(QN::GlobalDataStore().AddContact(contact));
  struct Case {
    const wchar_t* remote;
    const wchar_t* display;
    const wchar_t* name;
    bool contact;
  };
  const Case cases[] = {
      {L"sip:49301234@pbx.example", L"Someone", L"Ann Archer", true},
      {L"sip:555@pbx.example", L"Front Desk", L"Front Desk", false},
      {L"sip:555@pbx.example", L"", L"555", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.remote));
    std::wstring name;
    EXPECT_EQ(phone->GetCallerName(MakeCall(1, Sip::kCallIncoming, 2, c.remote, c.display), name),
              c.contact);
    EXPECT_EQ(name, c.name);
  }
}

TEST_F(VoIPPhoneCallTest, IncomingCallRaisesTheAlertAndItsButtonsTakeOnlyCallAlerts) {
  StartPhone();
  // A display name without a contact: the alert names nobody; no VoIP account connection.
  Sip::Call ringing = MakeCall(5, Sip::kCallIncoming, Sip::kCallStateIncoming,
                               L"\"Mallory <b>\" <sip:+4930999@pbx.example>", L"Mallory <b>");
  Feed(Sip::kEventIncomingCall, ringing);
  QN::IncomingCallAlertMarshalData* alert = alerts.Last();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->alertType, QN::kAlertIncomingCall);
  EXPECT_EQ(alert->callId, 5);
  EXPECT_EQ(alert->callerName, L"");
  EXPECT_EQ(alert->callerNumber, L"4930999");
  EXPECT_EQ(alert->accountName, L"");
  EXPECT_EQ(alert->guid, L"");
  EXPECT_TRUE(phone->GetUserAgent().IsRinging());
  EXPECT_EQ(Reports(), std::vector<int>{2});
  ASSERT_EQ(phone->Count(L"SetCallContactText"), 1u);
  EXPECT_EQ(phone->Calls(L"SetCallContactText")[0].arguments[1].toString(), "Mallory <b>")
      << "names travel as data";
  // Buttons: another kind is refused; an ended call only closes the alert.
  auto other = std::make_shared<FakeAlertWindow>(QN::kAlertChat, 5);
  EXPECT_FALSE(alert->button1(other));
  EXPECT_FALSE(alert->button2(other));
  EXPECT_EQ(other->closed, 0);
  auto gone = std::make_shared<FakeAlertWindow>(QN::kAlertIncomingCall, 5);
  EXPECT_TRUE(alert->button1(gone));
  EXPECT_TRUE(alert->button2(gone));
  EXPECT_EQ(gone->closed, 2);
  EXPECT_EQ(Reports(), std::vector<int>{2}) << "a call the agent does not hold is not declined";
  // The call ends unanswered: the ringing stops.
  Feed(Sip::kEventCallState,
       MakeCall(5, Sip::kCallMissed, Sip::kCallStateDisconnected, ringing.remoteText, L"", 487));
  EXPECT_FALSE(phone->GetUserAgent().IsRinging());
  EXPECT_EQ(phone->AnswerRingingCall(), -1);
}

}  // namespace

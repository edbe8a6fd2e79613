// The phone controller with the real agent on free loopback ports and kamailio as registrar;
// the page, the menus and the main window are recorded at the phone's seams.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "common/WorkQueue.h"
#include "console/voip/DataStore.h"
#include "console/voip/SipStatus.h"
#include "console/voip/SipUserAgent.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using PhoneTest::RecordingPhone;
using PhoneTest::WaitUntil;

// Tests the phone controller from outside: settings and an account go in, and what comes out is
// read from the recorded page calls, the main window's balloons and the statuses told to two
// listeners. This helper writes the settings that a start reads, with fresh ports on each call, so
// it has to run before the phone starts. Starts, registrations and shutdowns finish
// asynchronously, so the tests wait for a recorded effect before they compare. The fixture's tests
// share one work queue with a single worker, while each test gets its own phone, user and
// registrar. The last tests check the settings and text conversions without starting an agent.
void SetVoIP(int enabled, int autoRegister) {
  QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
  Telvar::SettingsCategoryLock lock(voip);
  voip.ENABLED = enabled;
  voip.AUTOREGISTER = autoRegister;
  voip.TCPUDPPORT = SipTest::FreeUdpPort();
  voip.RTPPORT = SipTest::FreeUdpPort();
}

// Both listeners write into the same list, tagged 'a' and 'b', so a test can check who was told
// and in which order. That list is declared before them because they are built from it, and the
// phone comes last because it is given pointers to the window and the listeners.
class VoIPPhoneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    // One worker means that a single blocking job holds up everything queued behind it; the
    // cancellation test relies on this.
    ASSERT_TRUE(QN::GetWorkQueue().Start(1));
  }
  static void TearDownTestSuite() { QN::GetWorkQueue().Stop(15000); }

  void SetUp() override {
    SetVoIP(1, 0);
    phone = std::make_unique<RecordingPhone>();
    phone->SetMainWindow(&mainWindow);
    phone->AddStatusListener(&first);
    phone->AddStatusListener(&second);
  }
  void TearDown() override {
    // A test may end with the phone running, for instance after a failed assertion, so it is
    // stopped here while the listeners, the window and the isolated user still exist.
    if (phone->IsStarted()) phone->Stop(true);
    phone.reset();
  }

  // An empty domain selects the registrar's own. A test that needs an account without a domain has
  // to clear the field afterwards.
  void SetAccount(const wchar_t* password = SipTest::Registrar::kWidePassword,
                  const std::wstring& domain = L"") {
    phone->GetCredentials() =
        QN::SipCredentials{L"agent", L"", password, domain.empty() ? registrar.Domain() : domain};
  }
  // Starts the agent without registering and waits for the start's message.
  void StartPhone() {
    // Clearing the recorded calls lets tests count from zero after the start; the statuses told so
    // far stay. A failed assertion in a helper like this one leaves the helper but not the calling
    // test.
    phone->Start();
    ASSERT_TRUE(WaitUntil([&] { return phone->IsStarted() && phone->Count(L"DisplayMessage") > 0; }));
    phone->calls.clear();
  }
  // The statuses the first listener heard.
  std::vector<int> Heard() const {
    // Each change is told to both listeners, so {'a', 3}, {'b', 3} comes back as the single status
    // 3.
    std::vector<int> statuses;
    for (auto [name, status] : told)
      if (name == 'a') statuses.push_back(status);
    return statuses;
  }
  bool WaitForRegistered() {
    // Waits for the page's Enable call as well as the state, so that callers can look at the page
    // calls right away. An Enable recorded earlier satisfies the count too.
    return WaitUntil([&] { return phone->IsRegistered() && phone->Count(L"Enable") > 0; });
  }
  // A marker job on the work queue: once it ran (and its posted call arrived), every job queued
  // before it has ended and their posted calls have been handled.
  void DrainWorkQueue() {
    std::atomic<bool> ran{false};
    // The lambda captures nothing so that it can be passed as a plain function; the flag travels
    // through the data pointer. It is atomic because the worker sets it while this thread polls.
    auto marker = [](void* flag) {
      static_cast<std::atomic<bool>*>(flag)->store(true);
      return true;
    };
    ASSERT_TRUE(QN::GetWorkQueue().AddJob(0, marker, &ran, 0, 0, L""));
    ASSERT_TRUE(WaitUntil([&] { return ran.load(); }));
    // The flag can turn true while calls posted by earlier jobs still sit in the event queue, so
    // the queue is served once more.
    QCoreApplication::processEvents();
  }

  TestSupport::IsolatedUser user;
  SipTest::Registrar registrar;
  PhoneTest::RecordingMainWindow mainWindow;
  std::vector<std::pair<char, int>> told;
  PhoneTest::RecordingListener first{told, 'a'}, second{told, 'b'};
  std::unique_ptr<RecordingPhone> phone;
};

TEST_F(VoIPPhoneTest, AvailabilityBeforeStartAndWhileUnregisteredAndRegistered) {
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  SetAccount();
  // Before the start nothing happens at all.
  for (int status : {1, 2, 3, 4}) phone->SetStatus(status);
  EXPECT_TRUE(phone->calls.empty());
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(phone->GetStatus(), QN::kVoIPStatusOffline);

  StartPhone();
  // Offline while not registered: nothing to do.
  phone->SetStatus(QN::kVoIPStatusOffline);
  EXPECT_TRUE(phone->calls.empty());
  EXPECT_TRUE(told.empty());

  // Do not disturb while not registered registers, and is taken only on success.
  phone->SetStatus(QN::kVoIPStatusDoNotDisturb);
  // The wish is kept apart from the current status: it stays offline here and becomes do not
  // disturb once the registrar has accepted.
  EXPECT_EQ(phone->GetStatus(), QN::kVoIPStatusOffline);
  ASSERT_EQ(phone->Count(L"SetBusy"), 1u);
  EXPECT_EQ(phone->Calls(L"SetBusy")[0].arguments, QJsonArray{true});
  ASSERT_TRUE(WaitForRegistered()) << registrar.Log();
  EXPECT_EQ(phone->GetStatus(), QN::kVoIPStatusDoNotDisturb);
  EXPECT_FALSE(phone->IsRegistering());
  EXPECT_EQ(phone->Calls(L"Enable").back().arguments, QJsonArray{true});
  EXPECT_EQ(phone->Calls(L"KillMessage").back().arguments, QJsonArray{"msg_RegFailed"});
  EXPECT_EQ(Heard(), std::vector<int>{3});

  // Registered: 1-3 are taken at once.
  phone->calls.clear();
  for (int status : {1, 2, 3}) {
    phone->SetStatus(status);
    EXPECT_EQ(phone->GetStatus(), status);
  }
  // The first 3 comes from the registration, then 1, 2 and 3 from the loop. The list is not
  // cleared in between, so it also proves that no status was told twice.
  EXPECT_EQ(Heard(), (std::vector<int>{3, 1, 2, 3}));
  EXPECT_EQ(phone->Count(L"SetBusy"), 0u) << "registered: no new registration";

  // Offline while registered: taken when the unregistration arrives.
  phone->SetStatus(QN::kVoIPStatusOffline);
  // The page's call list is cleared when the unregistration has been handled, which makes this
  // call the signal to wait for.
  ASSERT_TRUE(WaitUntil([&] { return phone->Count(L"ClearCallItems") == 1; }));
  EXPECT_EQ(phone->GetStatus(), QN::kVoIPStatusOffline);
  EXPECT_EQ(phone->Calls(L"Enable").back().arguments, QJsonArray{false});
  EXPECT_EQ(Heard(), (std::vector<int>{3, 1, 2, 3, 4}));
  EXPECT_FALSE(phone->IsRegistered());
}

TEST_F(VoIPPhoneTest, IncompleteAccountShowsTheNoAccountMessageAndQueuesNothing) {
  StartPhone();
  // An empty domain is incomplete even with a name and a password.
  SetAccount(SipTest::Registrar::kWidePassword, L"");
  // SetAccount replaces an empty domain with the registrar's, so the field is emptied by hand.
  phone->GetCredentials().Domain.clear();
  // The refusal is known at once from the return value, while the message for the page is posted
  // and carries no message name.
  EXPECT_FALSE(phone->Register());
  ASSERT_EQ(phone->Count(L"DisplayMessage"), 1u);
  PhoneTest::PageCall message = phone->Calls(L"DisplayMessage")[0];
  EXPECT_TRUE(message.posted);
  EXPECT_EQ(message.arguments[1].toString().toStdWString(), LangString(L"IDS_VOIP_MSG_NOACCOUNTS"));
  EXPECT_EQ(message.arguments[3].toString(), QString());
  // The options argument is itself a string of JSON, so it has to be parsed a second time after
  // the call's own arguments.
  QJsonArray options = QJsonDocument::fromJson(message.arguments[2].toString().toUtf8()).array();
  ASSERT_EQ(options.size(), 1);
  EXPECT_EQ(options[0].toObject()["script"].toString(), "external.ViewSettings();");
  EXPECT_EQ(phone->Count(L"SetBusy"), 0u);
  // Gives a registration job the chance to run if one had been queued; without this the checks
  // below could pass too early.
  DrainWorkQueue();
  EXPECT_FALSE(phone->IsRegistering());
  EXPECT_TRUE(told.empty());
}

TEST_F(VoIPPhoneTest, AutomaticRegistrationWithAnIncompleteAccountClearsTheBusyIndicator) {
  // Replaces the settings from SetUp before the start. No account is set, so the automatic
  // registration has nothing to work with.
  SetVoIP(1, 1);
  phone->Start();
  // The start switches the indicator on. No registration follows whose result could switch it off,
  // so the refusal itself has to send the second call, with false.
  ASSERT_TRUE(WaitUntil([&] { return phone->Count(L"SetBusy") >= 2; }));
  EXPECT_EQ(phone->Calls(L"SetBusy")[0].arguments, QJsonArray{true});
  EXPECT_EQ(phone->Calls(L"SetBusy")[1].arguments, QJsonArray{false});
  ASSERT_EQ(phone->Count(L"DisplayMessage"), 1u);
  EXPECT_EQ(phone->Calls(L"DisplayMessage")[0].arguments[1].toString().toStdWString(),
            LangString(L"IDS_VOIP_MSG_NOACCOUNTS"));
}

TEST_F(VoIPPhoneTest, AutomaticRegistrationAfterTheStart) {
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  SetVoIP(1, 1);
  SetAccount();
  phone->Start();
  ASSERT_TRUE(WaitForRegistered()) << registrar.Log();
  EXPECT_EQ(phone->GetStatus(), QN::kVoIPStatusAvailable);
  EXPECT_EQ(phone->Count(L"DisplayMessage"), 0u);
  // Busy from the start, again for the registration, cleared by its result; the job cleared
  // the page's messages from its thread, posted.
  std::vector<QJsonArray> busy;
  for (const auto& call : phone->Calls(L"SetBusy")) busy.push_back(call.arguments);
  EXPECT_EQ(busy, (std::vector<QJsonArray>{{true}, {true}, {false}}));
  ASSERT_EQ(phone->Count(L"KillAllMessages"), 1u);
  EXPECT_TRUE(phone->Calls(L"KillAllMessages")[0].posted);
  // Each listener hears of the registration exactly once, in the order in which they were added.
  // No offline status is told on the way.
  EXPECT_EQ(told, (std::vector<std::pair<char, int>>{{'a', 1}, {'b', 1}}));
}

TEST_F(VoIPPhoneTest, WrongPasswordShowsTheFailureAndGoesOffline) {
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  SetAccount(L"wrong");
  StartPhone();
  // True means that the registration was accepted for execution, not that it succeeded; the
  // rejected password shows up later as status 401.
  ASSERT_TRUE(phone->Register());
  // Waits for both the told status and the end of the registering state, since the checks below
  // depend on each.
  ASSERT_TRUE(WaitUntil([&] { return !told.empty() && !phone->IsRegistering(); }));
  ASSERT_EQ(phone->Count(L"DisplayMessage"), 1u);
  PhoneTest::PageCall message = phone->Calls(L"DisplayMessage")[0];
  EXPECT_EQ(message.arguments[0].toString().toStdWString(), LangString(L"IDS_VOIP_MSG_ERROR_CAP"));
  EXPECT_EQ(message.arguments[1].toString().toStdWString(),
            LangFormat(L"IDS_VOIP_MSG_REGISTRATION_FAILURE", QN::VoIPPhone::GetErrorText(401)));
  EXPECT_EQ(message.arguments[3].toString(), "msg_RegFailed");
  QJsonArray options = QJsonDocument::fromJson(message.arguments[2].toString().toUtf8()).array();
  ASSERT_EQ(options.size(), 1);
  EXPECT_EQ(options[0].toObject()["script"].toString(), "external.Register();");
  EXPECT_EQ(phone->Calls(L"SetBusy").back().arguments, QJsonArray{false});
  EXPECT_EQ(phone->GetStatus(), QN::kVoIPStatusOffline);
  // The phone was offline before as well, yet the failure is told as status 4, so listeners learn
  // that the attempt is over.
  EXPECT_EQ(told, (std::vector<std::pair<char, int>>{{'a', 4}, {'b', 4}}));

  ASSERT_EQ(mainWindow.balloons.size(), 1u);
  EXPECT_EQ(mainWindow.balloons[0].icon, QN::IVoIPMainWindow::kBalloonError);
  EXPECT_EQ(mainWindow.balloons[0].title, LangString(L"IDS_VOIP_REG_ERROR_BALLOON_TITLE"));
  // Runs the balloon's click handler by hand; it has to lead to the main window's options.
  mainWindow.balloons[0].onClick();
  EXPECT_EQ(mainWindow.optionsOpened, 1);
}

TEST_F(VoIPPhoneTest, UnregistrationCancelsARegistrationQueuedBeforeIt) {
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  SetAccount();
  StartPhone();
  ASSERT_TRUE(phone->Register());
  ASSERT_TRUE(WaitForRegistered()) << registrar.Log();
  // Hold the one worker so that the next registration waits in the queue.
  struct Hold {
    std::promise<void> release;
    std::atomic<bool> holding{false};
  } hold;
  std::future<void> released = hold.release.get_future();
  // Let the worker go however the test ends.
  struct Release {
    Hold& hold;
    bool done = false;
    void Now() {
      // Setting a promise twice throws, so the flag makes the destructor harmless after the
      // explicit release.
      if (!done) hold.release.set_value();
      done = true;
    }
    // An assertion that fails returns from the test early. Without this the worker would stay
    // blocked and the suite's teardown would have to wait for it.
    ~Release() { Now(); }
  } release{hold};
  struct HoldJob {
    Hold* hold;
    std::future<void>* released;
  } job{&hold, &released};
  ASSERT_TRUE(QN::GetWorkQueue().AddJob(
      5,
      [](void* data) {
        auto* j = static_cast<HoldJob*>(data);
        // Set before the wait so that the test knows when the worker is held. Queuing the
        // registration any earlier could let it run first.
        j->hold->holding.store(true);
        j->released->wait();
        return true;
      },
      &job, 0, 0, L""));
  ASSERT_TRUE(WaitUntil([&] { return hold.holding.load(); }));
  ASSERT_TRUE(phone->Register(QN::kVoIPStatusPrivate));
  // The phone is still registered from before, so this unregisters. The wait below succeeds with
  // the worker held, which shows that the unregistration does not need the queue.
  phone->SetStatus(QN::kVoIPStatusOffline);
  ASSERT_TRUE(WaitUntil([&] { return phone->Count(L"ClearCallItems") == 1; }));
  // A registration job begins by clearing the page's messages. With the record emptied here, one
  // KillAllMessages after the release would mean that the cancelled job had run.
  phone->calls.clear();
  release.Now();
  DrainWorkQueue();
  EXPECT_EQ(phone->Count(L"KillAllMessages"), 0u) << "the cancelled job ran";
  EXPECT_FALSE(phone->IsRegistering());
  EXPECT_FALSE(phone->IsRegistered());
  EXPECT_EQ(phone->GetStatus(), QN::kVoIPStatusOffline);
}

TEST_F(VoIPPhoneTest, RestartClearsTheMessagesAndRegistersAgain) {
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  SetVoIP(1, 1);
  SetAccount();
  phone->Start();
  ASSERT_TRUE(WaitForRegistered()) << registrar.Log();
  phone->calls.clear();
  // Drops the status 1 of the first registration, so that the three statuses awaited below all
  // belong to the restart.
  told.clear();
  phone->Restart();
  // These two calls are checked without a wait because Restart makes them before it returns.
  EXPECT_EQ(phone->calls.at(0).name, L"KillAllMessages");
  EXPECT_EQ(phone->calls.at(1).name, L"SetBusy");
  EXPECT_EQ(phone->calls.at(1).arguments, QJsonArray{true});
  // The old registration ends with the shutdown; the new start registers again.
  ASSERT_TRUE(WaitUntil([&] { return Heard().size() == 3; })) << registrar.Log();
  // Two offline statuses from the shutdown come first; the closing 1 can only come from the new
  // registration.
  EXPECT_EQ(Heard(), (std::vector<int>{4, 4, 1}));
  EXPECT_EQ(phone->GetStatus(), QN::kVoIPStatusAvailable);
}

TEST_F(VoIPPhoneTest, StartFailureShowsTheMessageAndTheInitBalloon) {
  // The SIP port is taken.
  int port = SipTest::FreeUdpPort();
  int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Bound to all local addresses, so the agent's bind to this port fails whichever address it
  // picks.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  {
    // Overrides only the SIP port chosen in SetUp; the start reads it from the settings, so this
    // comes before Start.
    QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
    Telvar::SettingsCategoryLock lock(voip);
    voip.TCPUDPPORT = port;
  }
  phone->Start();
  ASSERT_TRUE(WaitUntil([&] { return phone->Count(L"DisplayMessage") == 1; }));
  EXPECT_FALSE(phone->IsStarted());
  PhoneTest::PageCall message = phone->Calls(L"DisplayMessage")[0];
  QJsonArray options = QJsonDocument::fromJson(message.arguments[2].toString().toUtf8()).array();
  ASSERT_EQ(options.size(), 1);
  EXPECT_EQ(options[0].toObject()["script"].toString(), "external.Start();");
  EXPECT_EQ(phone->Calls(L"SetBusy").back().arguments, QJsonArray{false});
  ASSERT_EQ(mainWindow.balloons.size(), 1u);
  EXPECT_EQ(mainWindow.balloons[0].title, LangString(L"IDS_VOIP_INIT_ERROR_BALLOON_TITLE"));
  EXPECT_EQ(mainWindow.balloons[0].icon, QN::IVoIPMainWindow::kBalloonError);
  // The balloon wraps the reason in a longer text, so the check looks for the error text within
  // it.
  EXPECT_NE(mainWindow.balloons[0].text.find(QN::VoIPPhone::GetErrorText(Sip::kStatusAddressInUse)),
            std::wstring::npos);
  ::close(blocker);
}

TEST_F(VoIPPhoneTest, PageReadyDisablesLoadsTheHistoryAndStartsWhenEnabled) {
  QN::DataStore& store = QN::GlobalDataStore();
  ASSERT_TRUE(store.Open());
  int64_t now = 1'800'000'000;
  // The store's clock is pinned to the value the records are counted from, so their ages stay at
  // 30, 20, 10 and 5 whenever the test runs.
  store.SetTimeSource([&] { return now; });
  QN::VoIPCallRecord records[] = {{now - 30, L"Ann", L"100", 61, 200, 0, true},
                                  {now - 20, L"Bob", L"200", 5, 200, 1, false},
                                  {now - 10, L"Cy", L"300", 9, 487, 2, false},
                                  {now - 5, L"Di", L"400", 7, 200, 7, false}};
  for (const auto& record : records) ASSERT_TRUE(store.AddCallHistory(record));
  // The page is asked how many entries it can show. With 3 of 4 records allowed, Ann, the oldest,
  // is left out and Bob, Cy and Di remain.
  phone->answers[L"GetMaxHistoryItems"] = 3;

  struct Case {
    int enabled;
    bool started;
  };
  // Both cases use the same phone and the same history; the second one stops the phone again so
  // that the test ends as it began.
  for (Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.enabled);
    SetVoIP(c.enabled, 0);
    phone->calls.clear();
    phone->OnBrowserDocumentComplete(QUrl());
    EXPECT_TRUE(phone->calls.empty()) << "no URL: nothing";
    phone->OnBrowserDocumentComplete(QUrl("telvar://app/html/voip.html"));
    // Enable, the question for the limit and three history entries make five calls; fewer would
    // put the indexes below out of range.
    ASSERT_GE(phone->calls.size(), 5u);
    EXPECT_EQ(phone->calls[0].name, L"Enable");
    EXPECT_EQ(phone->calls[0].arguments, QJsonArray{false});
    EXPECT_EQ(phone->calls[1].name, L"GetMaxHistoryItems");
    // The three newest, the oldest of them first so that the newest ends on top.
    EXPECT_EQ(phone->calls[2].name, L"InsertHistoryCallOutgoing");
    EXPECT_EQ(phone->calls[2].arguments,
              (QJsonArray{QString::fromStdWString(LangFormat(L"IDS_VOIP_HISTORY_OUTGOING", L"Bob")),
                          "200", 5}));
    EXPECT_EQ(phone->calls[3].name, L"InsertHistoryCallMissed");
    EXPECT_EQ(phone->calls[3].arguments[2].toInt(), 0) << "missed calls show no duration";
    EXPECT_EQ(phone->calls[4].name, L"InsertHistoryCallUnknown");
    EXPECT_EQ(phone->calls[4].arguments[2].toInt(), 7);
    EXPECT_EQ(phone->Count(L"SetBusy"), c.started ? 1u : 0u);
    if (c.started) {
      // The start's busy indicator goes on and off again, which makes two calls. Waiting for the
      // second keeps the stop from overlapping the start.
      ASSERT_TRUE(WaitUntil([&] { return phone->IsStarted() && phone->Count(L"SetBusy") == 2; }));
      phone->Stop(true);
      EXPECT_FALSE(phone->IsStarted());
    }
  }
  store.Close();
}

TEST_F(VoIPPhoneTest, StopWaitsWithinItsLimit) {
  // Never started: the shutdown job still answers.
  QElapsedTimer clock;
  clock.start();
  phone->Stop(true);
  // Staying below the limit shows that the shutdown was answered; running into the timeout would
  // take at least that long.
  EXPECT_LT(clock.elapsed(), QN::VoIPPhone::kStopWaitMs);
  EXPECT_EQ(phone->Count(L"KillAllMessages"), 1u);
  // Started, then stopped with the event loop serving the agent's events meanwhile.
  StartPhone();
  phone->calls.clear();
  told.clear();
  phone->Stop(true);
  EXPECT_FALSE(phone->IsStarted());
  ASSERT_TRUE(WaitUntil([&] { return !told.empty(); }));
  EXPECT_EQ(Heard(), std::vector<int>{4}) << "the shutdown's result was served during the wait";
  // A refused shutdown is not waited for.
  phone->refuseShutdown = true;
  clock.restart();
  phone->Stop(true);
  EXPECT_LT(clock.elapsed(), 1000);
  // The record was last cleared before the previous stop, so that stop and this refused one each
  // add a call: 2. The messages are cleared even when the shutdown is refused.
  EXPECT_EQ(phone->Count(L"KillAllMessages"), 2u);
}

TEST(VoIPPhoneSettings, StartSettingsCarryTheAccountAndTheStaffName) {
  UiTest::EnsureApp();
  TestSupport::IsolatedUser user;
  {
    QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
    Telvar::SettingsCategoryLock lock(voip);
    voip.TCPUDPPORT = 5070;
    voip.RTPPORT = 4100;
  }
  RecordingPhone phone;
  // The second field is left empty, so the display name checked below has to come from the staff
  // name.
  phone.GetCredentials() = QN::SipCredentials{L"agent7", L"", L"pw", L"example.test"};
  phone.SetStaffName(L"Ann Lee");
  Sip::SipInitInfo info = phone.ReadSettings();
  EXPECT_EQ(info.userName, L"agent7");
  EXPECT_EQ(info.displayName, L"Ann Lee");
  EXPECT_EQ(info.sipPort, 5070);
  EXPECT_EQ(info.rtpPort, 4100);
  // The settings hold a weak reference, so this check has to run while the phone exists.
  EXPECT_NE(info.phoneWindow.lock(), nullptr) << "events reach the phone";
}

TEST(VoIPPhoneTexts, OptionsTravelAsJsonAndParseBack) {
  using Options = std::vector<QN::PhonePageOption>;
  // Covers an empty list, which must still give a valid array, and texts with an accent, an
  // apostrophe, quotes, a backslash and a closing script tag, which break a string that is put
  // together without escaping.
  const Options cases[] = {
      {},
      {{L"Réessayer l'appel", L"external.Start();", true}},
      {{L"Say \"hi\"", L"", false}, {L"back\\slash </script>", L"external.Register();", true}},
  };
  for (const Options& options : cases) {
    QJsonParseError error;
    QJsonDocument parsed = QJsonDocument::fromJson(QN::VoIPPhone::OptionsJson(options).toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    ASSERT_TRUE(parsed.isArray());
    QJsonArray list = parsed.array();
    ASSERT_EQ(list.size(), static_cast<qsizetype>(options.size()));
    for (size_t i = 0; i < options.size(); ++i) {
      QJsonObject item = list[static_cast<qsizetype>(i)].toObject();
      EXPECT_EQ(item["text"].toString().toStdWString(), options[i].text);
      EXPECT_EQ(item["script"].toString().toStdWString(), options[i].script);
      EXPECT_EQ(item["remove"].toBool(), options[i].remove);
    }
  }
}

TEST(VoIPPhoneTexts, ErrorTextsComeFromThePackOrTheUnknownText) {
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  EXPECT_EQ(QN::VoIPPhone::GetErrorText(401), LangString(L"IDS_VOIP_ERR_401"));
  EXPECT_EQ(QN::VoIPPhone::GetErrorText(70014), LangString(L"IDS_VOIP_ERR_70014"));
  // The pack has no text for 499, so the general text is used with the number filled in; the next
  // check makes sure that the number really appears in it.
  EXPECT_EQ(QN::VoIPPhone::GetErrorText(499), LangFormat(L"IDS_VOIP_ERR_UNKNOWN", 499));
  EXPECT_NE(QN::VoIPPhone::GetErrorText(499).find(L"499"), std::wstring::npos);
}

TEST(VoIPPhoneTexts, SuggestionsAreJsonRecords) {
  std::vector<QN::VoIPAutoCompleteItem> items = {{L"Ann <b>", L"+49 30 1", L"Work"},
                                                 {L"", L"555", L"Recent call"}};
  QJsonArray list = QJsonDocument::fromJson(QN::VoIPPhone::AutoCompleteJson(items).toUtf8()).array();
  ASSERT_EQ(list.size(), 2);
  // The markup characters come back unchanged, so the conversion escapes for JSON and leaves HTML
  // to whoever shows the text.
  EXPECT_EQ(list[0].toObject()["data"].toObject()["name"].toString(), "Ann <b>");
  EXPECT_EQ(list[0].toObject()["data"].toObject()["type"].toString(), "Work");
  EXPECT_EQ(list[0].toObject()["value"].toString(), "+49 30 1");
  EXPECT_EQ(list[0].toObject()["result"].toString(), "Ann <b>");
  EXPECT_EQ(list[1].toObject()["result"].toString(), "555") << "no name: the number";
}

}  // namespace

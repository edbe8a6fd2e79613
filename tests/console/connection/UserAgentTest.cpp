/*
 * Follows the session life of QN::UserAgent: login, polling or streaming for updates, retries,
 * giving up, logout and relogin, with a local helpdesk server on the other end. The agent works on
 * background threads, so tests wait for the listener's events or the server's request counts
 * before they check state. Server behaviour is scripted ahead of the call that triggers the
 * request, and one scripted answer or stream serves one request. The plain tests at the end cover
 * update parsing, version parsing, form encoding and result codes without a server or an agent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/AppSettings.h"
#include "common/HttpRequest.h"
#include "common/PasswordPrompt.h"
#include "common/ProtocolSpyEntry.h"
#include "common/SettingsNetwork.h"
#include "console/connection/UserAgent.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/console/connection/UserAgentRecorders.h"
#include "tests/server/HelpdeskTestServer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/TestCertificates.h"
#include "tests/support/http/TinyProxy.h"

namespace {

using TestSupport::RecordingListener;
using TestSupport::RecordingSpySink;

using TestSupport::HelpdeskModel;
using TestSupport::HelpdeskTestServer;
using TestSupport::ScriptedAnswer;
using TestSupport::StreamScript;
namespace Route = TestSupport::HelpdeskRoute;


// Stands in for the password dialog. The test sets the reply fields before Login, and the agent
// calls it on the thread that called Login.
class FakePasswordPrompt : public QN::IPasswordPrompt {
 public:
  bool AskForPassword(const std::wstring& userName, const std::wstring& accountName,
                      std::wstring& password, bool& remember) override {
    ++asked;
    askedUser = userName;
    askedAccount = accountName;
    // A cancelled prompt still counts as asked and keeps the names it was given, but leaves
    // password and remember as the caller passed them.
    if (!answer) return false;
    password = entered;
    remember = rememberAnswer;
    return true;
  }
  int asked = 0;
  bool answer = true;
  std::wstring entered = L"secret";
  bool rememberAnswer = true;
  std::wstring askedUser, askedAccount;
};

// Prepares a server and an agent with a valid account but doesn't log in, because several tests
// change the account, the model or the prompt first.
class UserAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    ASSERT_TRUE(server.Start());
    Telvar::SetProtocolSpySink(&spy);
    QN::SetPasswordPrompt(&prompt);
    agent = std::make_unique<QN::UserAgent>(&listener);
    // Without a delay the retries follow each other at once, and a test that runs through all of
    // them stays short. StopEndsALongPollAndTheRetryWait sets a long delay instead.
    agent->SetRetryDelay(0);
    QN::AccountInfo account;
    account.SetName(L"Support desk");
    account.SetUrl(Platform::Utf8ToWide(server.Url()));
    account.SetUser(L"ann");
    account.SetPassword(L"secret");
    agent->SetAccount(account);
  }
  void TearDown() override {
    // Destroys the agent before the prompt and the spy are unregistered, so none of its threads
    // can still call them.
    agent.reset();
    QN::SetPasswordPrompt(nullptr);
    Telvar::SetProtocolSpySink(nullptr);
  }
  // Logs in and waits for success. A failed assertion leaves only this helper and not the calling
  // test, which then goes on without a session.
  void LogIn() {
    agent->Login(QN::kStatusOnline);
    ASSERT_TRUE(listener.WaitFor(QN::kEventLogin));
    ASSERT_EQ(listener.Events().back()->error.code, QN::kResultSuccess);
    ASSERT_TRUE(agent->IsLoggedIn());
  }
  // The update gave up: one failure event, then the logout it triggered.
  void ExpectGaveUp(int32_t code, int32_t reason, size_t retries) {
    ASSERT_TRUE(listener.WaitFor(QN::kEventLogout));
    const auto failures = listener.Of<QN::EventUpdateFailure>(QN::kEventUpdateFailure);
    ASSERT_EQ(failures.size(), 1u);
    if (code >= 0) {
      EXPECT_EQ(failures[0]->error.code, code);
    }
    EXPECT_EQ(failures[0]->reason, reason);
    const auto retrying = listener.Of<QN::EventUpdateRetrying>(QN::kEventUpdateRetrying);
    // The size is asserted before the loop so that the counts can be checked one by one. With four
    // retries they must read 1, 2, 3, 4; when the first failure is final there are none.
    ASSERT_EQ(retrying.size(), retries) << "a retriable failure is retried four times";
    for (size_t i = 0; i < retrying.size(); ++i)
      EXPECT_EQ(retrying[i]->retryCount, static_cast<int32_t>(i + 1));
    EXPECT_FALSE(agent->IsLoggedIn());
    EXPECT_EQ(agent->GetStatus(), QN::kStatusOffline);
  }

  TestSupport::IsolatedUser user;
  HelpdeskTestServer server;
  RecordingListener listener;
  RecordingSpySink spy;
  FakePasswordPrompt prompt;
  std::unique_ptr<QN::UserAgent> agent;
};

// Walks through one whole session: login, two polls, a status change that sends a poll by itself,
// and a logout caused by going offline.
TEST_F(UserAgentTest, LoginPollsStatusChangeAndLogout) {
  // The model builds the login answer from these values, so they have to be set before LogIn.
  server.WithModel([](HelpdeskModel& m) {
    m.login.hasTonvel = true;
    m.login.tonvelAccountId = "acc-7";
    m.login.tonvelPassword = "phone-secret";
    m.login.chatQueueType = "openqueue";
  });
  LogIn();
  const auto login = listener.Of<QN::EventLogin>(QN::kEventLogin).at(0);
  const QN::LoginInfo info = agent->GetLoginInfo();
  const auto session = server.WithModel([](HelpdeskModel& m) { return m.sessions.at(0); });
  EXPECT_EQ(Platform::WideToUtf8(info.sessionId), session.sessionId);
  EXPECT_EQ(Platform::WideToUtf8(info.staffSessionId), session.staffSessionId);
  EXPECT_EQ(info.serverVersion.major, 4u);
  EXPECT_EQ(info.serverVersion.minor, 50u);
  // The queue type arrives as text; "openqueue" is read as 1.
  EXPECT_EQ(info.chatQueueType, 1);
  EXPECT_FALSE(info.departments.empty());
  EXPECT_FALSE(info.staffGroups.empty());
  ASSERT_TRUE(login->tonvel);
  EXPECT_EQ(login->tonvel->password, L"phone-secret");

  // Nothing secret reaches the spy: neither the login password nor the phone's.
  const auto loginSpy = spy.Entries(Telvar::ProtocolSpyEntry::kLogin);
  ASSERT_EQ(loginSpy.size(), 1u);
  EXPECT_EQ(loginSpy[0].GetRequest().find(L"secret"), std::wstring::npos);
  EXPECT_EQ(loginSpy[0].GetResponse().find(L"phone-secret"), std::wstring::npos);
  // Finding the account id shows that the answer was recorded at all. Otherwise an empty record
  // would satisfy the check for the missing password.
  EXPECT_NE(loginSpy[0].GetResponse().find(L"acc-7"), std::wstring::npos);

  agent->QueueUpdate();
  // Each poll is waited for before the next is queued. A second QueueUpdate while one is still
  // waiting would be dropped, and the counts below would not fit.
  ASSERT_TRUE(listener.WaitFor(QN::kEventUpdate, 1));
  agent->QueueUpdate();
  ASSERT_TRUE(listener.WaitFor(QN::kEventUpdate, 2));
  const auto updates = listener.Of<QN::EventUpdate>(QN::kEventUpdate);
  EXPECT_TRUE(updates[0]->firstUpdate);
  EXPECT_FALSE(updates[1]->firstUpdate) << "only the first update after a login is marked";
  ASSERT_TRUE(updates[0]->update);
  ASSERT_TRUE(updates[0]->update->ownStaffMember);

  agent->ChangeStatus(QN::kStatusBusy);
  // No poll is queued here: the status change sends the third one itself so that the server learns
  // the new status, which arrives as "5" for busy.
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, 3));
  ASSERT_TRUE(listener.WaitFor(QN::kEventUpdate, 3));
  const auto polls = server.Requests(Route::kPoll);
  EXPECT_EQ(polls[2].Field("status"), "5");
  EXPECT_EQ(polls[2].Field("sessionid"), session.sessionId);
  // No phone status source was set on this agent, and "4" is the value sent in that case.
  EXPECT_EQ(polls[2].Field("voipstatus"), "4");
  const std::string randno = polls[2].Field("randno");
  EXPECT_TRUE(randno.size() >= 3 && randno.size() <= 15 &&
              randno.find_first_not_of("0123456789") == std::string::npos);
  EXPECT_EQ(agent->GetAccount().GetLastStatus(), QN::kStatusBusy);

  agent->ChangeStatus(QN::kStatusOffline);
  ASSERT_TRUE(listener.WaitFor(QN::kEventLogout));
  const auto logouts = server.Requests(Route::kLogout);
  ASSERT_EQ(logouts.size(), 1u);
  // Logout identifies itself by the staff session id, whereas the polls above carry the session
  // id.
  EXPECT_EQ(logouts[0].Field("staffsessionid"), session.staffSessionId);
  EXPECT_EQ(listener.Of<QN::EventLogout>(QN::kEventLogout)[0]->error.code, QN::kResultSuccess);
  EXPECT_EQ(agent->GetStatus(), QN::kStatusOffline);
  EXPECT_EQ(agent->GetAccount().GetLastStatus(), QN::kStatusBusy)
      << "going offline leaves the last status";
  EXPECT_TRUE(server.WithModel([](HelpdeskModel& m) { return m.sessions.empty(); }));
}

// One login attempt and its outcome. The password and the version shape what the model answers,
// and a script replaces that answer altogether.
struct LoginCase {
  const char* name;
  std::string password;
  std::optional<ScriptedAnswer> script;
  std::string version;
  int32_t code;
  // Kept apart from the code because they can disagree: a server that is too old reports code 14
  // although the session stays logged in.
  bool loggedIn;
  std::wstring textPart;
};

// Tests the version check, refused credentials and broken answers. "4.50" has only one dot and
// can't be parsed, so it is treated as older than the required version.
TEST_F(UserAgentTest, LoginOutcomes) {
  const std::vector<LoginCase> cases = {
      {"accepted", "secret", {}, "4.50.0", 0, true, L""},
      {"newer major version", "secret", {}, "5.0.0", 0, true, L""},
      {"older minor version", "secret", {}, "4.49.9", 14, true, L"older"},
      {"version with one dot", "secret", {}, "4.50", 14, true, L"older"},
      {"wrong password", "wrong", {}, "4.50.0", 8, false, L""},
      {"server error", "secret", ScriptedAnswer::Status(500), "4.50.0", 4, false, L""},
      {"refused", "secret",
       ScriptedAnswer::Payload(
           "<telvar_livechat><status>0</status><error>Account disabled</error></telvar_livechat>"),
       "4.50.0", 11, false, L"Account disabled"},
      {"malformed", "secret", ScriptedAnswer::Payload("<telvar_livechat><status>1</status>"),
       "4.50.0", 5, false, L"Malformed XML response"},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingListener caseListener;
    // Each case has an agent and a listener of its own, so the login event found below can only be
    // from this case. The server is shared, which is why the version is set anew each time.
    QN::UserAgent client(&caseListener);
    QN::AccountInfo account = agent->GetAccount();
    account.SetPassword(Platform::Utf8ToWide(c.password));
    client.SetAccount(account);
    server.WithModel([&](HelpdeskModel& m) { m.login.version = c.version; });
    if (c.script) server.Script(Route::kLogin, *c.script);
    client.Login(QN::kStatusAway);
    ASSERT_TRUE(caseListener.WaitFor(QN::kEventLogin));
    const auto event = caseListener.Of<QN::EventLogin>(QN::kEventLogin).at(0);
    EXPECT_EQ(event->error.code, c.code);
    // An empty textPart is found in any string, so cases without a given text accept what the
    // event says.
    EXPECT_NE(event->error.text.find(c.textPart), std::wstring::npos) << Platform::WideToUtf8(event->error.text);
    EXPECT_EQ(client.IsLoggedIn(), c.loggedIn);
    EXPECT_FALSE(client.IsLoggingIn());
    // Away was asked for at login. It becomes the agent's status only if the login holds; after a
    // failure the status must read offline again.
    EXPECT_EQ(client.GetStatus(), c.loggedIn ? QN::kStatusAway : QN::kStatusOffline);
  }
}

// Login with an empty password asks the user first. A cancel ends the attempt before anything is
// sent, and a later attempt asks again.
TEST_F(UserAgentTest, MissingPasswordIsAskedFor) {
  QN::AccountInfo account = agent->GetAccount();
  account.SetPassword(L"");
  agent->SetAccount(account);

  prompt.answer = false;
  agent->Login(QN::kStatusOnline);
  // Checked without a wait because the prompt is asked before Login returns.
  EXPECT_EQ(prompt.asked, 1);
  EXPECT_EQ(prompt.askedUser, L"ann");
  EXPECT_EQ(prompt.askedAccount, L"Support desk");
  EXPECT_EQ(agent->GetStatus(), QN::kStatusOffline) << "a cancelled prompt changes nothing";

  prompt.answer = true;
  prompt.rememberAnswer = false;
  LogIn();
  EXPECT_EQ(prompt.asked, 2);
  // The entered password is stored in the agent's account even though the user chose not to have
  // it remembered; that choice is kept as a separate flag.
  EXPECT_EQ(agent->GetAccount().GetPassword(), L"secret");
  EXPECT_FALSE(agent->GetAccount().GetRememberPassword());
  EXPECT_EQ(server.Requests(Route::kLogin).size(), 1u) << "the cancelled login sent nothing";
  EXPECT_EQ(listener.Count(QN::kEventLogin), 1u);
}

// The network settings' proxy for a test's lifetime.
class ScopedProxy {
 public:
  explicit ScopedProxy(const ProxySettings& proxy) { Set(proxy); }
  // Goes back to default settings and not to those found at construction, so a test starts and
  // ends without a proxy.
  ~ScopedProxy() { Set(ProxySettings{}); }
  static void Set(const ProxySettings& proxy) {
    QN::SettingsNetwork& network = *QN::GetAppSettings().network;
    // The settings belong to the whole process and are changed while agents are running, so the
    // write is made under the category's lock.
    Telvar::SettingsCategoryLock lock(network);
    network.proxy = proxy;
  }
};

// Counts connections by client port as the server sees it. An account should poll over one
// connection, separate from its login connection and from the other account's, and a change of
// proxy must not reuse a connection made earlier.
TEST_F(UserAgentTest, EachThreadOfAnAccountKeepsOneConnectionOfItsOwn) {
  const TestSupport::TestCertificates& certs = TestSupport::TestCertificates::Get();
  ASSERT_TRUE(certs.ok);
  // Applies to the whole process, so the fixture's certificate is accepted for all requests until
  // the list is cleared at the end.
  Web::HttpRequest::SetTrustedCertificates(certs.caFile);
  ScopedProxy noProxy{ProxySettings{}};
  // Behind the TLS fixture server, which keeps connections open as a production front does.
  HelpdeskTestServer https(TestSupport::TestHttpServer::Tls::Valid);
  https.SetKeepAlive(1000, 75);
  ASSERT_TRUE(https.Start());
  // The listener is declared before the agent and so is destroyed after it, as the agent still
  // reports to it while shutting down.
  struct Account {
    RecordingListener listener;
    std::unique_ptr<QN::UserAgent> agent;
    std::string session;
  };
  Account accounts[2];
  for (Account& a : accounts) {
    a.agent = std::make_unique<QN::UserAgent>(&a.listener);
    QN::AccountInfo account = agent->GetAccount();
    account.SetUrl(Platform::Utf8ToWide(https.Url()));
    a.agent->SetAccount(account);
    a.agent->Login(QN::kStatusOnline);
    ASSERT_TRUE(a.listener.WaitFor(QN::kEventLogin));
    ASSERT_TRUE(a.agent->IsLoggedIn());
    a.session = Platform::WideToUtf8(a.agent->GetLoginInfo().sessionId);
  }
  auto poll = [](Account& a) {
    a.agent->QueueUpdate();
    return a.listener.WaitFor(QN::kEventUpdate, a.listener.Count(QN::kEventUpdate) + 1);
  };
  // The client ports of the connections that carried the account's polls so far.
  auto pollPorts = [&https](const Account& a) {
    // Two connections open at the same time have different client ports, so the size of the set
    // tells how many connections carried this account's polls. The session id separates the
    // accounts, because both use the same server and route.
    std::set<int> ports;
    for (const auto& request : https.Requests(Route::kPoll))
      if (request.Field("sessionid") == a.session) ports.insert(request.remotePort);
    return ports;
  };
  // The accounts take turns, so a connection shared between them would show up as a common port.
  for (int round = 0; round < 3; ++round)
    for (Account& a : accounts) ASSERT_TRUE(poll(a));

  const auto logins = https.Requests(Route::kLogin);
  ASSERT_EQ(logins.size(), 2u);
  const std::set<int> first = pollPorts(accounts[0]), second = pollPorts(accounts[1]);
  ASSERT_EQ(first.size(), 1u) << "three polls of one account opened more than one connection";
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(*first.begin(), *second.begin()) << "two accounts share a connection";
  for (size_t i = 0; i < 2; ++i) {
    // Logins run on the request thread and polls on the update thread. The logins were made one
    // after the other, so entry i belongs to account i.
    EXPECT_NE(logins[i].remotePort, *pollPorts(accounts[i]).begin())
        << "the request thread and the update thread share a connection";
  }

  // Through a proxy and back: neither change goes over the connection made before it.
  TestSupport::TinyProxy proxy;
  ASSERT_TRUE(proxy.Start()) << "tinyproxy did not start";
  ProxySettings viaProxy;
  viaProxy.type = ProxySettings::kHttp;
  viaProxy.host = L"127.0.0.1";
  viaProxy.port = static_cast<uint16_t>(proxy.port());
  // With tunnelling the client asks the proxy for a CONNECT to the server, which is what the
  // proxy's log is searched for.
  viaProxy.useTunneling = true;
  ScopedProxy::Set(viaProxy);
  ASSERT_TRUE(poll(accounts[0]));
  EXPECT_NE(proxy.ReadLog().find("CONNECT"), std::string::npos) << "the poll did not use the proxy";
  ScopedProxy::Set(ProxySettings{});
  ASSERT_TRUE(poll(accounts[0]));
  // Polled twice after the proxy is gone, to show that the new connection is kept as well. The
  // ports then are the first one, the proxy's own towards the server and one for both last polls,
  // which makes three.
  ASSERT_TRUE(poll(accounts[0]));
  const std::set<int> ports = pollPorts(accounts[0]);
  EXPECT_EQ(ports.size(), 3u) << "the first connection, the proxy's and one made after the proxy";
  // Ends the agents before the certificate list is cleared, so no thread can still start a request
  // that needs it.
  for (Account& a : accounts) a.agent.reset();
  Web::HttpRequest::SetTrustedCertificates({});
}

// One kind of poll failure and how the agent should end. Reason 0 is a failure not worth
// repeating, with no retries; reason 1 is one that was repeated until the agent gave up after
// four.
struct PollFailureCase {
  const char* name;
  std::optional<ScriptedAnswer> answer;  // empty: the server is gone
  int32_t code;                           // -1: any transport code
  int32_t reason;
  size_t retries;
};

// Checks which failures are retried and that each of them ends in a single failure event followed
// by a logout. An expired session or failed authentication ends at once, whether it comes as a
// bare number or as the status in the record.
TEST_F(UserAgentTest, PollRetriesAndGivesUp) {
  const std::vector<PollFailureCase> cases = {
      {"refused connection", {}, -1, 1, 4},
      {"HTTP 500", ScriptedAnswer::Status(500), QN::kResultHttpStatus, 1, 4},
      {"closed without answer", ScriptedAnswer::Close(), QN::kResultTimeout, 1, 4},
      {"session expired", ScriptedAnswer::Payload("-1"), QN::kResultSessionExpired, 0, 0},
      {"authentication failed", ScriptedAnswer::Payload("-2"), QN::kResultAuthenticationFailed, 0,
       0},
      {"not well-formed", ScriptedAnswer::Payload("<telvar_livechat><visitor>"),
       QN::kResultInvalidAnswer, 1, 4},
      {"error in the update record",
       ScriptedAnswer::Payload(
           "<telvar_livechat><status>3</status><error>Maintenance</error></telvar_livechat>"),
       QN::kResultServerError, 1, 4},
      {"expiry in the update record",
       ScriptedAnswer::Payload("<telvar_livechat><status>-1</status></telvar_livechat>"),
       QN::kResultSessionExpired, 0, 0},
  };
  for (const PollFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own server because one of them stops it, and unused scripted answers must
    // not reach the next case.
    HelpdeskTestServer caseServer;
    ASSERT_TRUE(caseServer.Start());
    RecordingListener caseListener;
    QN::UserAgent client(&caseListener);
    client.SetRetryDelay(0);
    QN::AccountInfo account = agent->GetAccount();
    account.SetUrl(Platform::Utf8ToWide(caseServer.Url()));
    client.SetAccount(account);
    client.Login(QN::kStatusOnline);
    ASSERT_TRUE(caseListener.WaitFor(QN::kEventLogin));
    ASSERT_TRUE(client.IsLoggedIn());
    if (c.answer) {
      // Five answers cover the first poll and its four retries. Cases that are not retried use
      // only the first.
      for (int i = 0; i < 5; ++i) caseServer.Script(Route::kPoll, *c.answer);
    } else {
      // Stopped only after the login, so the login succeeds and it is the poll that finds nobody
      // listening.
      caseServer.Stop();
    }
    client.QueueUpdate();
    ASSERT_TRUE(caseListener.WaitFor(QN::kEventLogout));
    const auto failures = caseListener.Of<QN::EventUpdateFailure>(QN::kEventUpdateFailure);
    ASSERT_EQ(failures.size(), 1u);
    if (c.code >= 0) {
      EXPECT_EQ(failures[0]->error.code, c.code);
    } else {
      // Which transport error a refused connection gives may vary, so only its being retriable is
      // required.
      EXPECT_TRUE(QN::UserAgent::IsRetriable(failures[0]->error.code));
    }
    EXPECT_EQ(failures[0]->reason, c.reason);
    const auto retrying = caseListener.Of<QN::EventUpdateRetrying>(QN::kEventUpdateRetrying);
    ASSERT_EQ(retrying.size(), c.retries);
    for (size_t i = 0; i < retrying.size(); ++i)
      EXPECT_EQ(retrying[i]->retryCount, static_cast<int32_t>(i + 1));
    const std::vector<int32_t> kinds = caseListener.Kinds();
    // Needed before stepping back three places from the end, which would be invalid on a shorter
    // list.
    ASSERT_GE(kinds.size(), 3u);
    const std::vector<int32_t> tail(kinds.end() - 3, kinds.end());
    // The order matters to whoever listens: the cause comes first, then the notice that logging
    // out has begun, then its completion.
    EXPECT_EQ(tail, (std::vector<int32_t>{QN::kEventUpdateFailure, QN::kEventLoggingOut,
                                          QN::kEventLogout}));
    EXPECT_FALSE(client.IsLoggedIn());
    EXPECT_EQ(client.GetStatus(), QN::kStatusOffline);
  }
}

// Each poll's answer is received into the buffer the thread kept from the one before: a smaller
// answer after a larger one is read and recorded as it was sent, nothing of the larger left.
TEST_F(UserAgentTest, PollsOfLargerAndSmallerAnswersAreEachReadAndRecordedAsSent) {
  LogIn();
  // Builds an update answer whose visitors are numbered and carry the given prefix, so a leftover
  // from another answer can be told by its text.
  auto answer = [](const std::string& prefix, int visitors) {
    std::string text = "<telvar_livechat><status>0</status>";
    for (int i = 0; i < visitors; ++i)
      text += "<visitor><sessionid>" + prefix + std::to_string(i) + "</sessionid></visitor>";
    return text + "</telvar_livechat>";
  };
  struct PollCase {
    std::string text;
    TestSupport::Framing framing;
  };
  // The sizes go down and up again so that a small answer follows a large one, and a compressed
  // answer sits between plain ones.
  const PollCase polls[] = {
      {answer("large-", 40000), TestSupport::Framing::Uncompressed},
      {answer("small-", 3), TestSupport::Framing::Uncompressed},
      {answer("packed-", 30000), TestSupport::Framing::Compressed},
      {answer("tiny-", 1), TestSupport::Framing::Uncompressed},
      {answer("larger-", 60000), TestSupport::Framing::Uncompressed},
  };
  size_t done = 0;
  for (const PollCase& poll : polls) {
    SCOPED_TRACE(poll.text.substr(0, 80));
    server.Script(Route::kPoll, ScriptedAnswer::Payload(poll.text, poll.framing));
    agent->QueueUpdate();
    ++done;
    ASSERT_TRUE(listener.WaitFor(QN::kEventUpdate, done));
    const auto record = spy.WaitFor(Telvar::ProtocolSpyEntry::kUpdate, done);
    ASSERT_TRUE(record);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on failure, and the
    // largest holds 60000 visitors.
    EXPECT_TRUE(record->GetResponse() == Platform::Utf8ToWide(poll.text))
        << "the spy that keeps texts whole gets the whole answer";
    const auto update = listener.Of<QN::EventUpdate>(QN::kEventUpdate).at(done - 1)->update;
    ASSERT_TRUE(update);
    // Works out the visitor count from the text. The root and status elements hold four "<" and
    // each visitor four more, so an answer with 3 visitors has 16, and (16 - 4) / 4 = 3.
    const size_t visitors = static_cast<size_t>(std::count(poll.text.begin(), poll.text.end(), '<') - 4) / 4;
    ASSERT_EQ(update->visitors.size(), visitors);
    // Cuts the last session id out of the sent text; 11 is the length of "<sessionid>". The last
    // visitor is the one that would be wrong if the tail of a larger answer were still in the
    // buffer.
    EXPECT_EQ(std::wstring(update->visitors.back()->sessionId),
              Platform::Utf8ToWide(poll.text.substr(poll.text.rfind("<sessionid>") + 11,
                                                    poll.text.rfind("</sessionid>") -
                                                        poll.text.rfind("<sessionid>") - 11)));
  }
}

// The agent must not log in again by itself when the server has dropped the session, so the login
// count stays at one and the update ends without a retry.
TEST_F(UserAgentTest, ExpiredSessionEndsTheUpdateWithoutANewLogin) {
  LogIn();
  server.WithModel([](HelpdeskModel& m) { m.ExpireSessions(); });
  agent->QueueUpdate();
  ExpectGaveUp(QN::kResultSessionExpired, QN::EventUpdateFailure::kReasonNotRetriable, 0);
  EXPECT_EQ(server.Requests(Route::kLogin).size(), 1u);
}

// Both ways of waiting in the update thread have to be interruptible: a request the server holds
// open, and the pause before a retry.
TEST_F(UserAgentTest, StopEndsALongPollAndTheRetryWait) {
  LogIn();
  server.Script(Route::kPoll, ScriptedAnswer::Hold());
  agent->QueueUpdate();
  // The poll must have reached the server before it is stopped, otherwise the stop might only meet
  // a job still waiting in the queue.
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, 1));
  agent->StopPollingUpdate(true);
  EXPECT_EQ(listener.Count(QN::kEventUpdate) + listener.Count(QN::kEventUpdateFailure) +
                listener.Count(QN::kEventUpdateRetrying),
            0u)
      << "a cancelled poll reports nothing";
  EXPECT_TRUE(spy.Entries(Telvar::ProtocolSpyEntry::kUpdate).empty());
  // Stopping the poll ends that request alone; the session remains and can be used for the second
  // half of the test.
  EXPECT_TRUE(agent->IsLoggedIn());

  // A retry wait far longer than the test: the logout must end it.
  agent->SetRetryDelay(600000);
  server.Script(Route::kPoll, ScriptedAnswer::Status(500));
  agent->QueueUpdate();
  // This event means that the failed poll has been handled and the long pause is next, so going
  // offline now has something to interrupt.
  ASSERT_TRUE(listener.WaitFor(QN::kEventUpdateRetrying));
  agent->ChangeStatus(QN::kStatusOffline);
  ASSERT_TRUE(listener.WaitFor(QN::kEventLogout));
  // The update thread is free again: a new poll answers long before the old wait would end.
  agent->ChangeStatus(QN::kStatusOnline);
  ASSERT_TRUE(listener.WaitFor(QN::kEventLogin, 2));
  agent->QueueUpdate();
  ASSERT_TRUE(listener.WaitFor(QN::kEventUpdate));
  // The three are the held poll, the one answered with 500 and the one after the new login. A
  // fourth would mean that the interrupted pause still led to a retry.
  EXPECT_EQ(server.Requests(Route::kPoll).size(), 3u) << "the ended wait queued no poll";
}

// At most one poll may wait behind the running one. Of three calls the first runs, the second
// waits and the third is dropped, which gives two requests.
TEST_F(UserAgentTest, QueuedPollIsNotDoubled) {
  LogIn();
  server.Script(Route::kPoll, ScriptedAnswer::Hold());
  agent->QueueUpdate();
  // Without this wait the first poll might still be in the queue, and the second call would be
  // dropped instead of the third.
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, 1));
  agent->QueueUpdate();  // waits behind the running poll
  agent->QueueUpdate();  // one is already waiting
  server.ReleaseHeld();
  ASSERT_TRUE(listener.WaitFor(QN::kEventUpdate, 2));
  agent->ChangeStatus(QN::kStatusOffline);
  // Waiting for the logout gives a surplus poll time to appear before the requests are counted.
  ASSERT_TRUE(listener.WaitFor(QN::kEventLogout));
  EXPECT_EQ(server.Requests(Route::kPoll).size(), 2u);
}

// Follows a stream through a normal end, a status change and a logout. A stream that delivered
// something and then ended is opened again and doesn't count as a failure.
TEST_F(UserAgentTest, StreamDeliversPacketsAndReconnects) {
  LogIn();
  server.ScriptStream(StreamScript().Packets(2, 0).TwoPacketsInOneWrite().End());
  agent->QueueStreamingUpdate();
  // Two single packets and two sent in one write make four updates, so packets that arrive
  // together have to be split.
  ASSERT_TRUE(listener.WaitFor(QN::kEventUpdate, 4));
  // The ended stream is opened again at once; the new one sends the model's update.
  ASSERT_TRUE(listener.WaitFor(QN::kEventUpdate, 5));
  // The second stream has no script and stays open, so the status change below finds a running
  // stream to restart.
  ASSERT_TRUE(server.WaitForOpenStreams(1));
  EXPECT_EQ(server.Requests(Route::kStream).size(), 2u);
  EXPECT_TRUE(agent->IsStreaming());

  // A status change restarts the stream with the new status.
  agent->ChangeStatus(QN::kStatusAway);
  ASSERT_TRUE(server.WaitForRequests(Route::kStream, 3));
  // The third request is the restarted stream; away is sent as "3".
  EXPECT_EQ(server.Requests(Route::kStream)[2].Field("status"), "3");

  agent->ChangeStatus(QN::kStatusOffline);
  ASSERT_TRUE(listener.WaitFor(QN::kEventLogout));
  EXPECT_FALSE(agent->IsStreaming());
  EXPECT_EQ(listener.Count(QN::kEventUpdateRetrying), 0u);
  EXPECT_EQ(spy.Entries(Telvar::ProtocolSpyEntry::kStreamingUpdate).size(),
            listener.Count(QN::kEventUpdate))
      << "every document has its spy record";
}

// A bad document is reported but doesn't end the stream, and the count of bad ones starts again
// with a new connection.
TEST_F(UserAgentTest, BadStreamDocumentsAreCountedPerConnection) {
  LogIn();
  server.ScriptStream(StreamScript().Packet().BadPacket().Packet());
  agent->QueueStreamingUpdate();
  // One good packet stands before the bad one and one after it. The second update therefore shows
  // that reading went on after the failed document.
  ASSERT_TRUE(listener.WaitFor(QN::kEventUpdate, 2));
  const auto retrying = listener.Of<QN::EventUpdateRetrying>(QN::kEventUpdateRetrying);
  ASSERT_EQ(retrying.size(), 1u);
  EXPECT_EQ(retrying[0]->error.code, QN::kResultBadDigest);
  EXPECT_EQ(retrying[0]->retryCount, 1);
  EXPECT_TRUE(agent->IsLoggedIn()) << "a failed document is not waited for and ends nothing";

  // Five bad documents in the next connection give up and log out.
  StreamScript bad;
  for (int i = 0; i < 5; ++i) bad.BadPacket();
  // The script is put in place before the open stream is ended, because the agent reconnects at
  // once and takes whatever is scripted then.
  server.ScriptStream(bad);
  server.EndStreams();
  ASSERT_TRUE(listener.WaitFor(QN::kEventLogout));
  const auto failures = listener.Of<QN::EventUpdateFailure>(QN::kEventUpdateFailure);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0]->reason, QN::EventUpdateFailure::kReasonRepeated);
  // One from the first connection and four from the second; the fifth bad document there becomes
  // the failure event. Had the count carried over, the second connection would have given up one
  // document earlier.
  EXPECT_EQ(listener.Count(QN::kEventUpdateRetrying), 5u);
  EXPECT_FALSE(agent->IsLoggedIn());
}

// Four empty connections in a row bring the agent to its limit, where one more would log it out.
// The fifth delivers a packet, which resets the count, so four further failures are allowed.
TEST_F(UserAgentTest, StreamConnectionsThatDeliverResetTheFailureCount) {
  LogIn();
  for (int i = 0; i < 4; ++i) server.ScriptStream(StreamScript().End());
  server.ScriptStream(StreamScript().Packet().End());
  for (int i = 0; i < 4; ++i) server.ScriptStream(StreamScript().End());
  agent->QueueStreamingUpdate();
  // Nine scripted connections and a tenth served by the model, which stays open. The two updates
  // come from the fifth and the tenth.
  ASSERT_TRUE(server.WaitForRequests(Route::kStream, 10));
  ASSERT_TRUE(server.WaitForOpenStreams(1));
  ASSERT_TRUE(listener.WaitFor(QN::kEventUpdate, 2));
  std::vector<int32_t> counts;
  for (const auto& event : listener.Of<QN::EventUpdateRetrying>(QN::kEventUpdateRetrying))
    counts.push_back(event->retryCount);
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(listener.Count(QN::kEventUpdateFailure), 0u);
  EXPECT_TRUE(agent->IsLoggedIn());
  agent->ChangeStatus(QN::kStatusOffline);
  ASSERT_TRUE(listener.WaitFor(QN::kEventLogout));
}

// The limit itself: the first four empty connections are each followed by a retry event, and the
// fifth gives up. No sixth connection is opened.
TEST_F(UserAgentTest, StreamGivesUpAfterFiveFailedConnections) {
  LogIn();
  for (int i = 0; i < 5; ++i) server.ScriptStream(StreamScript().End());
  agent->QueueStreamingUpdate();
  ExpectGaveUp(QN::kResultInvalidAnswer, QN::EventUpdateFailure::kReasonRepeated, 4);
  EXPECT_EQ(server.Requests(Route::kStream).size(), 5u);
}

// The caller may be waiting on the event it passed in, so it has to be set even when there is no
// session to end. No request is sent and no event is reported.
TEST_F(UserAgentTest, LogoutWhenNotLoggedInOnlyCompletes) {
  Platform::Event done(true);
  agent->QueueLogout(&done);
  ASSERT_TRUE(done.Wait(15000));
  EXPECT_TRUE(listener.Events().empty());
  EXPECT_TRUE(server.Requests(Route::kLogout).empty());
}

// A relogin is a logout followed by a login, seen as one logout event and a second login request.
// The status comes from the last one chosen, busy, and not from the online status of the first
// login.
TEST_F(UserAgentTest, ReloginUsesTheLastStatus) {
  LogIn();
  agent->ChangeStatus(QN::kStatusBusy);
  agent->QueueRelogin();
  ASSERT_TRUE(listener.WaitFor(QN::kEventLogin, 2));
  EXPECT_EQ(listener.Count(QN::kEventLogout), 1u);
  EXPECT_TRUE(agent->IsLoggedIn());
  EXPECT_EQ(agent->GetStatus(), QN::kStatusBusy);
  EXPECT_EQ(server.Requests(Route::kLogin).size(), 2u);
}

// Update answers read one after another on one thread (a request thread reads all of its
// account's answers) each read exactly as the first answer read on a new thread.
TEST(UpdateAnswer, EachAnswerOnAThreadReadsAsIfItWereTheFirst) {
  // Like the builder in the polling test, but it can add an avatar. That lets a later answer
  // without one show whether an avatar was left over from an earlier one.
  auto answer = [](const std::string& prefix, int visitors, bool avatar) {
    std::string text = "<telvar_livechat><status>0</status>";
    for (int i = 0; i < visitors; ++i)
      text += "<visitor><sessionid>" + prefix + std::to_string(i) +
              "</sessionid><chatstate>1</chatstate><currentpage>http://site/" +
              std::to_string(i) + "</currentpage></visitor>";
    if (avatar) text += "<avatar staffid=\"7\" type=\"png\">QUJD</avatar>";
    return text + "</telvar_livechat>";
  };
  struct Read {
    bool wellFormed = false;
    std::vector<std::wstring> visitors;
    size_t avatars = 0;
    std::string givenBack;
  };
  // Takes the text by value because the parser is given a string it may change. Keeping it
  // afterwards as givenBack allows a check that the parser left it as it was.
  auto read = [](std::string text) {
    QN::EventUpdate event;
    Read result;
    result.wellFormed = QN::UserAgent::ParseUpdateAnswer(text, L"ss-own", event);
    // An answer that can't be read may leave the event without an update, so the pointer is tested
    // first.
    if (event.update)
      for (const auto& visitor : event.update->visitors)
        result.visitors.emplace_back(visitor->sessionId);
    result.avatars = event.avatars.size();
    result.givenBack = std::move(text);
    return result;
  };
  // Large, small and broken answers alternate, so each is read after one that could have left
  // something behind: visitors, an avatar or a half-finished parse.
  const std::string answers[] = {
      answer("big-", 3000, true),
      answer("small-", 2, false),
      "<telvar_livechat><visitor><sessionid>cut-0</sessionid></visitor><visitor><sess",
      "not xml \xff at all",
      answer("big-", 3000, true),
      answer("bigger-", 5000, false),
      answer("small-", 2, true),
  };
  for (const std::string& text : answers) {
    SCOPED_TRACE(text.substr(0, 60));
    Read alone;
    // A new thread has no state from earlier reads and so gives the reference result. It is joined
    // before the same text is read on the test's own thread, which has read all the answers before
    // it.
    std::thread([&] { alone = read(text); }).join();
    const Read here = read(text);
    EXPECT_EQ(here.wellFormed, alone.wellFormed);
    EXPECT_EQ(here.visitors, alone.visitors);
    EXPECT_EQ(here.avatars, alone.avatars);
    EXPECT_TRUE(here.givenBack == alone.givenBack) << "the text comes back as it went in";
  }
  // Compares with fixed names as well, since the loop only shows that two reads agree. By now this
  // thread has read answers of up to 5000 visitors.
  EXPECT_EQ(read(answers[1]).visitors, (std::vector<std::wstring>{L"small-0", L"small-1"}))
      << "nothing of a larger answer read before is left over";
}

// Parsing needs two dots; with fewer it fails and the numbers stay zero. A part without digits
// reads as 0 and letters after a number are ignored, so " 4.x.7b" gives 4.0.7, which parses but is
// below the supported 4.50.
TEST(ServerVersion, ParsedAndChecked) {
  struct Case {
    const wchar_t* text;
    bool parsed;
    uint32_t major, minor, patch;
    // The major number decides first, so 5.0.0 is supported although its minor number is below 50,
    // while 3.60.0 is not although its minor number is above it.
    bool supported;
  } cases[] = {
      {L"4.50.0", true, 4, 50, 0, true},     {L"4.99.3", true, 4, 99, 3, true},
      {L"5.0.0", true, 5, 0, 0, true},       {L"10.1.2", true, 10, 1, 2, true},
      {L"4.49.9", true, 4, 49, 9, false},    {L"3.60.0", true, 3, 60, 0, false},
      {L"4.50", false, 0, 0, 0, false},      {L"", false, 0, 0, 0, false},
      {L" 4.x.7b", true, 4, 0, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.text));
    QN::ServerVersion version;
    EXPECT_EQ(QN::ParseServerVersion(c.text, version), c.parsed);
    EXPECT_EQ(version.major, c.major);
    EXPECT_EQ(version.minor, c.minor);
    EXPECT_EQ(version.patch, c.patch);
    EXPECT_EQ(QN::IsVersionSupported(version), c.supported);
  }
}

// Works on bytes, so an accented letter of two UTF-8 bytes gives two escapes. Blank, tab, vertical
// tab and form feed become "+", while carriage return and line feed pass through unchanged.
TEST(FormEncode, EncodesBytes) {
  struct Case {
    std::string input;
    std::wstring output;
  } cases[] = {
      {"a b", L"a+b"},        {"x&y=z", L"x%26y%3Dz"}, {"\xC3\xA9", L"%C3%A9"},
      {"r\r\nn", L"r\r\nn"},  {"t\tv\vf\f", L"t+v+f+"}, {"Az09", L"Az09"},
      {"%+", L"%25%2B"},
  };
  for (const Case& c : cases) {
    // Starts with old content to show that the result replaces it and isn't appended.
    std::wstring out = L"old";
    EXPECT_TRUE(FormEncode(c.input, out));
    EXPECT_EQ(out, c.output);
  }
  std::wstring untouched = L"old";
  // Empty input is reported as false and leaves the output alone, so a caller that reuses a string
  // has to clear it or check the result.
  EXPECT_FALSE(FormEncode("", untouched));
  EXPECT_EQ(untouched, L"old");
}

// Maps the request layer's results to the codes that events carry. Two inputs are given as bare
// numbers: 1 maps to the same code as a failed transfer, and 4 to code 11.
TEST(ResultCodes, MappedAndRetriable) {
  const std::pair<GetURLResult, int32_t> map[] = {
      {GUR_SUCCESS, 0},        {GUR_TIMEOUT, 1},         {static_cast<GetURLResult>(1), 2},
      {GUR_TRANSFERFAILED, 2}, {GUR_EMPTYANSWER, 3},     {GUR_HTTPSTATUS, 4},
      {GUR_INVALIDHEADER, 5},  {GUR_BADDIGEST, 6},       {GUR_SESSIONEXPIRED, 7},
      {GUR_AUTHFAILED, 8},     {GUR_INTERNALERROR, 9},   {GUR_CANCELLED, 10},
      {static_cast<GetURLResult>(4), 11},
  };
  for (const auto& [result, code] : map) EXPECT_EQ(QN::UserAgent::MapRequestResult(result), code);
  // The codes not retried are 7, 8 and 10, which the table above gives for an expired session,
  // failed authentication and a cancelled request. The others up to 14 are retriable, including 11
  // to 14.
  for (int32_t code = 0; code <= 14; ++code)
    EXPECT_EQ(QN::UserAgent::IsRetriable(code), code != 7 && code != 8 && code != 10) << code;
}

}  // namespace

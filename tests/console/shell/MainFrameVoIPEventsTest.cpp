// The phone's events in the main window: call reports for the VoIP account's helpdesk, the
// upload of recorded calls by a stand-in upload program, the account's busy state during calls,
// the hosted SIP account, and the phone's availability on the ribbon and at the server.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QToolButton>

#include "common/SettingsChat.h"
#include "common/SettingsGeneral.h"
#include "common/SettingsVoIP.h"
#include "console/connection/PhoneEventData.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/Ribbon.h"
#include "console/shell/RecordingUploads.h"
#include "console/voip/SipCredentials.h"
#include "platform/core/Files.h"
#include "tests/console/shell/MainFrameEventsFixture.h"

namespace {

// The phone as the main window sees it: availability asked for, a connected call or not, and
// the listener the window registered.
class FakePhonePane : public QN::IPhonePane {
 public:
  QWidget* GetWindow() override { return window; }
  void AddStatusListener(QN::IVoIPStatusListener* l) override { listener = l; }
  void RemoveStatusListener(QN::IVoIPStatusListener* l) override {
    if (listener == l) listener = nullptr;
  }
  bool IsRunning() const override { return true; }
  void Stop(bool) override {}
  void SetStatus(int status) override { asked.push_back(status); }
  bool HasActiveCall() const override { return inCall; }

  QPointer<QWidget> window = new QWidget;
  QN::IVoIPStatusListener* listener = nullptr;
  std::vector<int> asked;
  bool inCall = false;
};

// What the stand-in upload program wrote: its process id, its arguments, its standard input.
struct UploadRecord {
  int pid = 0;
  std::vector<std::string> arguments;
  std::string input;
};

UploadRecord ReadUploadRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  UploadRecord record;
  std::string line;
  if (std::getline(in, line)) record.pid = std::atoi(line.c_str());
  while (std::getline(in, line) && line != "--") record.arguments.push_back(line);
  std::stringstream rest;
  rest << in.rdbuf();
  record.input = rest.str();
  return record;
}

PhoneEventData CallReport(int state, const std::wstring& recording = {}) {
  PhoneEventData event;
  event.callGuid = L"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
  event.chatObjectId = 77;
  event.remoteNumber = L"+49 30 1234";
  event.remoteUri = L"sip:+49301234@pbx.example";
  event.state = state;
  event.type = 1;
  event.eventNumber = 42;
  event.recordingFile = recording;
  return event;
}

class MainFrameVoIPEventsTest : public MainFrameEventsTest {
 protected:
  void SetUp() override {
    MainFrameEventsTest::SetUp();
    QN::AppSettings& settings = QN::GetAppSettings();
    markBusyPhone_ = settings.chat->MARKBUSYPHONE;
    refresh_ = settings.general->REFRESHDATAINTERVAL;
    // Polls come only when asked for: a poll the test sees was started by what it did.
    settings.general->REFRESHDATAINTERVAL = 3600;
    settings.voip->ACCOUNTID = kGuidA;
    ::setenv("SENDLET_RECORD", (upload.path() + "/record").c_str(), 1);
  }
  void TearDown() override {
    frame.reset();
    MainFrameEventsTest::TearDown();
    QN::AppSettings& settings = QN::GetAppSettings();
    settings.chat->MARKBUSYPHONE = markBusyPhone_;
    settings.general->REFRESHDATAINTERVAL = refresh_;
    for (const char* name : {"SENDLET_RECORD", "SENDLET_RELEASE", "SENDLET_EXIT"}) ::unsetenv(name);
  }

  // The main window with the fake phone and the real ribbon, the stand-in as upload program.
  MainFrame& MakeVoIPFrame() {
    QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
    auto phonePart = std::make_unique<FakePhonePane>();
    phone = phonePart.get();
    parts.phone = std::move(phonePart);
    parts.ribbon.reset();
    parts.makeRibbon = &QN::MakeRibbonBar;
    frame = std::make_unique<MainFrame>(app, std::move(parts));
    EXPECT_TRUE(frame->Create());
    frame->SetRecordingUploadProgram(Platform::Utf8ToWide(TELVAR_SENDLET_STAND_IN));
    return *frame;
  }
  // The VoIP account, logged in.
  std::shared_ptr<QN::Connection> LoggedInVoIPAccount() {
    auto connection = AddAccount(kGuidA, L"Phones");
    LogIn(connection);
    return connection;
  }
  // The ribbon's availability control.
  const QN::RibbonControl* StatusControl() const {
    for (const auto& control : frame->GetRibbonWidget()->Controls())
      if (control->id == MainFrame::kControlVoIPStatus) return control.get();
    return nullptr;
  }
  size_t Count(const std::string& route) const { return server.Requests(route).size(); }
  // Waits for a request of the route after the first `after` whose field has the value.
  bool WaitForField(const std::string& route, size_t after, const std::string& name,
                    const std::string& value) {
    return QTest::qWaitFor(
        [&] {
          const auto requests = server.Requests(route);
          for (size_t i = after; i < requests.size(); ++i)
            if (requests[i].Field(name) == value) return true;
          return false;
        },
        10000);
  }
  std::vector<std::wstring> Warnings() {
    std::vector<std::wstring> lines;
    for (const auto& [level, text] : LogLines())
      if (level == Platform::kLogWarning) lines.push_back(text);
    return lines;
  }

  FakePhonePane* phone = nullptr;
  TestSupport::TempDir upload;  // the stand-in's record, and the recordings

 private:
  int32_t markBusyPhone_ = 1, refresh_ = 15;
};

// A connected call is reported with every field and makes the account busy; its end is
// reported and gives the account its status back, both seen in the next poll.
TEST_F(MainFrameVoIPEventsTest, CallReportsReachTheHelpdeskAndACallMakesTheAccountBusy) {
  QN::GetAppSettings().chat->MARKBUSYPHONE = 1;
  MakeVoIPFrame();
  auto connection = LoggedInVoIPAccount();
  ClearLog();

  phone->inCall = true;
  size_t polls = Count(Route::kPoll);
  EXPECT_EQ(frame->OnPhoneCallEvent(nullptr), 0);
  PhoneEventData connected = CallReport(PhoneEventData::kStateConnected);
  EXPECT_EQ(frame->OnPhoneCallEvent(&connected), 0);
  ASSERT_TRUE(server.WaitForRequests(Route::kCallEvent, 1));
  const auto report = server.Requests(Route::kCallEvent)[0];
  EXPECT_EQ(report.Field("callguid"), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
  EXPECT_EQ(report.Field("chatobjectid"), "77");
  EXPECT_EQ(report.Field("type"), "1");
  EXPECT_EQ(report.Field("remotenumber"), "+49 30 1234");
  EXPECT_EQ(report.Field("remoteuri"), "sip:+49301234@pbx.example");
  EXPECT_EQ(report.Field("state"), "3");
  EXPECT_TRUE(WaitForField(Route::kPoll, polls, "status", std::to_string(QN::kStatusBusy)));

  phone->inCall = false;
  polls = Count(Route::kPoll);
  PhoneEventData ended = CallReport(PhoneEventData::kStateEnded);
  EXPECT_EQ(frame->OnPhoneCallEvent(&ended), 0);
  ASSERT_TRUE(server.WaitForRequests(Route::kCallEvent, 2));
  EXPECT_EQ(server.Requests(Route::kCallEvent)[1].Field("state"), "4");
  EXPECT_TRUE(WaitForField(Route::kPoll, polls, "status", std::to_string(QN::kStatusOnline)));
  EXPECT_EQ(frame->RunningRecordingUploads(), 0u) << "calls are not recorded: nothing to upload";
  EXPECT_EQ(Warnings(), std::vector<std::wstring>{});
}

// The recording of an ended call goes to the upload program: the session and the call only on
// its standard input, the chunk size whole; its success deletes the recording.
TEST_F(MainFrameVoIPEventsTest, ARecordedCallIsUploadedAndItsRecordingThenDeleted) {
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    m.login.recordPhoneCalls = true;
    m.login.maxUploadSize = (uint64_t{1} << 32) + 5;
  });
  MakeVoIPFrame();
  auto connection = LoggedInVoIPAccount();
  const std::string recording = upload.path() + "/call.mp3";
  std::ofstream(recording) << "ID3";

  PhoneEventData ended = CallReport(PhoneEventData::kStateEnded, Platform::Utf8ToWide(recording));
  EXPECT_EQ(frame->OnPhoneCallEvent(&ended), 0);
  ASSERT_TRUE(server.WaitForRequests(Route::kCallEvent, 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->RunningRecordingUploads() == 0; }, 10000));
  const UploadRecord record = ReadUploadRecord(upload.path() + "/record");
  std::wstring url, post;
  connection->GetCallRecordingUploadRequest(ended, url, post);
  EXPECT_EQ(record.arguments,
            (std::vector<std::string>{"-url", Platform::WideToUtf8(url), "-post-stdin", "-file",
                                      recording, "-chunk-size", "4294967301"}));
  const std::string fields = Platform::WideToUtf8(post);
  EXPECT_NE(fields.find("callguid=0F1E2D3C"), std::string::npos);
  EXPECT_EQ(record.input, std::to_string(fields.size()) + "\n" + fields);
  EXPECT_FALSE(Platform::FileExists(Platform::Utf8ToWide(recording)));
}

// The upload program on its own: its command line never holds the session or the call (also
// as /proc shows it while it runs); the chunk size is the whole number; a failed upload keeps
// the recording and says so; a missing program is one error.
TEST_F(MainFrameVoIPEventsTest, UploadsKeepTheSessionOffTheCommandLine) {
  struct Case {
    uint64_t chunkSize;
    const char* chunkText;
    int exitCode;
  };
  const Case cases[] = {
      {0, "0", 0},
      {(uint64_t{1} << 32) + 5, "4294967301", 1},
      {~uint64_t{0}, "18446744073709551615", 0},
  };
  const std::string release = upload.path() + "/release";
  ::setenv("SENDLET_RELEASE", release.c_str(), 1);
  const std::wstring post = L"sessionid=S3CR3T-SESSION&callguid=CALL-GUID-1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunkText);
    ClearLog();
    Platform::RemoveFile(Platform::Utf8ToWide(release));
    Platform::RemoveFile(Platform::Utf8ToWide(upload.path() + "/record"));
    ::setenv("SENDLET_EXIT", std::to_string(c.exitCode).c_str(), 1);
    const std::string recording = upload.path() + "/call.mp3";
    std::ofstream(recording) << "ID3";
    QN::RecordingUploads uploads(Platform::Utf8ToWide(TELVAR_SENDLET_STAND_IN));
    ASSERT_TRUE(uploads.Start(L"https://desk.example/upload", post,
                              Platform::Utf8ToWide(recording), c.chunkSize));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Platform::FileExists(Platform::Utf8ToWide(upload.path() + "/record")); },
        10000));
    const UploadRecord record = ReadUploadRecord(upload.path() + "/record");
    // While it runs, anyone may read its command line.
    std::ifstream cmdline("/proc/" + std::to_string(record.pid) + "/cmdline", std::ios::binary);
    const std::string shown{std::istreambuf_iterator<char>(cmdline),
                            std::istreambuf_iterator<char>()};
    ASSERT_FALSE(shown.empty());
    for (const std::string& text : {shown, [&] {
           std::string all;
           for (const auto& a : record.arguments) all += a + " ";
           return all;
         }()}) {
      EXPECT_EQ(text.find("S3CR3T"), std::string::npos) << text;
      EXPECT_EQ(text.find("CALL-GUID"), std::string::npos) << text;
    }
    EXPECT_EQ(record.arguments.back(), c.chunkText);
    EXPECT_EQ(record.input, std::to_string(Platform::WideToUtf8(post).size()) + "\n" +
                                Platform::WideToUtf8(post));
    std::ofstream(release) << "";
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploads.Running() == 0; }, 10000));
    EXPECT_EQ(Platform::FileExists(Platform::Utf8ToWide(recording)), c.exitCode != 0);
    EXPECT_EQ(Warnings().size(), c.exitCode != 0 ? 1u : 0u);
  }

  ClearLog();
  QN::RecordingUploads missing(Platform::Utf8ToWide(upload.path() + "/no-such-program"));
  EXPECT_FALSE(missing.Start(L"https://desk.example/upload", post, L"/tmp/x.mp3", 1));
  EXPECT_EQ(LogLines(), (std::vector<std::pair<int, std::wstring>>{
                            {Platform::kLogError,
                             L"Failed to upload call recording; couldn't spawn upload process."}}));
}

// Without the VoIP account logged in nothing reaches a helpdesk, and the report is not lost
// silently: one warning naming the call.
TEST_F(MainFrameVoIPEventsTest, WithoutTheVoIPAccountLoggedInNothingIsSent) {
  struct Case {
    const wchar_t* accountId;
    bool logIn;
  };
  const Case cases[] = {{L"FFFF0000000000000000000000000009", false}, {kGuidA, false}};
  MakeVoIPFrame();
  auto other = AddAccount(kGuidB, L"Chats");
  LogIn(other);
  AddAccount(kGuidA, L"Phones");
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.accountId));
    QN::GetAppSettings().voip->ACCOUNTID = c.accountId;
    ClearLog();
    PhoneEventData connected = CallReport(PhoneEventData::kStateConnected);
    EXPECT_EQ(frame->OnPhoneCallEvent(&connected), 0);
    const auto warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(L"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"), std::wstring::npos);
  }
  // A poll of the other account passes after the reports would have gone: none did.
  const size_t polls = Count(Route::kPoll);
  other->QueueUpdate();
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, polls + 1));
  EXPECT_EQ(Count(Route::kCallEvent), 0u);
}

// The hosted SIP account comes from the VoIP account's login answer.
TEST_F(MainFrameVoIPEventsTest, TheHostedSipAccountComesFromTheLoginAnswer) {
  MakeVoIPFrame();
  EXPECT_EQ(frame->OnHostedVoIPAccount(nullptr), -1);
  QN::SipCredentials credentials;
  EXPECT_EQ(frame->OnHostedVoIPAccount(&credentials), -1) << "no such account";
  auto plain = LoggedInVoIPAccount();
  EXPECT_EQ(frame->OnHostedVoIPAccount(&credentials), -1) << "no hosted account in the login";

  server.WithModel([](TestSupport::HelpdeskModel& m) {
    m.login.hasTonvel = true;
    m.login.tonvelAccountId = "4711";
    m.login.tonvelPassword = "pbx-secret";
  });
  QN::GetAppSettings().voip->ACCOUNTID = kGuidB;
  auto hosted = AddAccount(kGuidB, L"Hosted");
  LogIn(hosted);
  ASSERT_EQ(frame->OnHostedVoIPAccount(&credentials), 0);
  EXPECT_EQ(credentials.Name, L"4711");
  EXPECT_EQ(credentials.Pass, L"pbx-secret");
}

// The availability the phone reports shows on the ribbon, icon and caption, and the server
// hears it at once with the VoIP account's next update, polled or streamed.
TEST_F(MainFrameVoIPEventsTest, AvailabilityShowsOnTheRibbonAndReachesTheServerAtOnce) {
  struct Case {
    int status;
    int icon;
    const wchar_t* caption;
  };
  const Case cases[] = {{1, 33205, L"IDS_VOIP_STATUS_AVAILABLE"},
                        {2, 33206, L"IDS_VOIP_STATUS_PRIVATE"},
                        {3, 33207, L"IDS_VOIP_STATUS_DND"},
                        {4, 33208, L"IDS_VOIP_STATUS_OFFLINE"},
                        {9, 33208, L"IDS_VOIP_STATUS_OFFLINE"}};
  MakeVoIPFrame();
  ASSERT_NE(phone->listener, nullptr) << "the window listens to the phone from its start";
  auto connection = LoggedInVoIPAccount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const size_t polls = Count(Route::kPoll);
    phone->listener->OnVoIPStatusChanged(c.status);
    ASSERT_NE(StatusControl(), nullptr);
    EXPECT_EQ(StatusControl()->icon, c.icon);
    EXPECT_EQ(StatusControl()->caption, LangString(c.caption));
    EXPECT_TRUE(WaitForField(Route::kPoll, polls, "voipstatus", std::to_string(c.status)));
    // The control as the user sees it: "voip-status-<code>.png" in TELVAR_SCREENSHOT_DIR.
    if (const char* folder = std::getenv("TELVAR_SCREENSHOT_DIR"); folder && StatusControl()->button)
      StatusControl()->button->grab().save(QString("%1/voip-status-%2.png").arg(folder).arg(c.status));
  }

  // Streamed updates: the stream starts again with the new availability.
  QN::GetAppSettings().general->STREAMINGUPDATE = 1;
  connection->StopPollingUpdate(false);
  connection->QueueStreamingUpdate();
  ASSERT_TRUE(server.WaitForRequests(Route::kStream, 1));
  const size_t streams = Count(Route::kStream);
  phone->listener->OnVoIPStatusChanged(2);
  EXPECT_TRUE(WaitForField(Route::kStream, streams, "voipstatus", "2"));
}

// The availability commands ask the phone; the ribbon waits for the phone's report.
TEST_F(MainFrameVoIPEventsTest, AvailabilityCommandsAskThePhone) {
  MakeVoIPFrame();
  const std::wstring before = StatusControl()->caption;
  for (int id : {33205, 33206, 33207, 33208}) frame->GetCommands().Action(id)->trigger();
  EXPECT_EQ(phone->asked, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(StatusControl()->caption, before);
}

}  // namespace

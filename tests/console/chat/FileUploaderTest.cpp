// Chat uploads against the helpdesk test server's upload page: what reaches the server, how
// each ending is reported, cancelling, and uploads that outlive their transcript.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/AppSettings.h"
#include "common/HttpRequest.h"
#include "common/ProtocolSpyEntry.h"
#include "common/SettingsNetwork.h"
#include "console/chat/ChatMessageView.h"
#include "console/chat/FileUploader.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/server/HelpdeskTestServer.h"
#include "tests/support/TestEnv.h"

namespace {

using QN::FileUploader;
using QN::UploadJob;
using TestSupport::HelpdeskRoute::kChatUpload;
using TestSupport::ScriptedAnswer;

// Upper bound in milliseconds for the waits in these tests. A wait ends as soon as its condition
// holds, so the full 20 seconds pass only when something is wrong.
constexpr int kWaitMs = 20000;

// Keeps copies of the entries, because the sink owns each entry just until OnSpyEntry returns. The
// lock and the copying getter let a test read while uploads on other threads still report.
class SpySink : public Telvar::IProtocolSpySink {
 public:
  void OnSpyEntry(std::unique_ptr<Telvar::ProtocolSpyEntry> entry) override {
    std::lock_guard lock(mutex_);
    entries_.push_back(*entry);
  }
  std::vector<Telvar::ProtocolSpyEntry> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<Telvar::ProtocolSpyEntry> entries_;
};

// What the uploader told its callbacks, in order.
struct Told {
  // Guards both lists below. Tests read the lists without it only where the upload ran on their
  // own thread or that thread has been joined.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::wstring> calls;  // "show", "cancel:<text>", "aux:<text>"
  // State code and entry HTML of each ending. They are kept apart from the other calls so that a
  // size of 1 proves an upload ended exactly once.
  std::vector<std::pair<int32_t, std::wstring>> states;

  // The callbacks keep a pointer to this object, so a Told must outlive the uploader it is bound
  // to. The tests therefore declare it before the job.
  void Bind(FileUploader& uploader) {
    uploader.showUploader = [this] { Add(L"show"); };
    uploader.setUploadCancelText = [this](const std::wstring& t) { Add(L"cancel:" + t); };
    uploader.setUploadAuxText = [this](const std::wstring& t) { Add(L"aux:" + t); };
    uploader.setUploadState = [this](int32_t state, const std::wstring& html) {
      std::lock_guard lock(mutex);
      states.emplace_back(state, html);
      changed.notify_all();
    };
  }
  void Add(std::wstring call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    changed.notify_all();
  }
  size_t Count(const std::wstring& prefix) {
    std::lock_guard lock(mutex);
    // rfind with start position 0 can match only at the beginning, which makes this a starts-with
    // test: "aux:" counts every auxiliary text, "aux:Sending" just those that begin with that
    // word.
    return std::count_if(calls.begin(), calls.end(),
                         [&](const std::wstring& c) { return c.rfind(prefix, 0) == 0; });
  }
};

// A transcript that records its page calls in place of a page.
class RecordingView : public QN::ChatMessageView {
 public:
  RecordingView() : ChatMessageView(L"", nullptr) {}
  std::vector<std::pair<std::wstring, QJsonArray>> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool WaitForCall(const std::wstring& name) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      return std::any_of(calls_.begin(), calls_.end(), [&](const auto& c) { return c.first == name; });
    });
  }

 protected:
  // Takes the place of the delivery to a page. Name and arguments are copied out because the
  // request is destroyed on return.
  void PostScriptCall(std::unique_ptr<Telvar::ScriptCallRequest> request) override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(request->name, request->arguments);
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::wstring, QJsonArray>> calls_;
};

// The progress hook, called as the HTTP layer would.
class ProgressUploader : public FileUploader {
 public:
  using FileUploader::OnProgress;
};

// Each test gets its own running server, spy, temporary folder and user. Most tests call Run(),
// which does the whole upload on the test's thread; the last two go through StartUpload() and its
// background threads.
class Uploads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Some tests compare against texts of the language pack, such as the "Sending" prefix and the
    // failure format, so it has to be loaded first.
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    Web::HttpRequest::GlobalInit();
  }
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    Telvar::SetProtocolSpySink(&spy_);
  }
  void TearDown() override {
    // The order matters: a running upload could still report to the spy and talk to the server, so
    // the threads must be gone before either is taken away. The sink is a plain pointer to spy_
    // and is cleared before that member is destroyed.
    EXPECT_TRUE(FileUploader::WaitForNoThreads(kWaitMs));
    Telvar::SetProtocolSpySink(nullptr);
    // Also runs after a test that has already stopped the server itself, so a second Stop() has to
    // be harmless.
    server_.Stop();
  }

  std::wstring MakeFile(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = dir_.File(name);
    // Binary mode keeps the bytes free of line-end translation. The temporary stream closes at the
    // end of the statement, so the file is complete when the path is returned.
    std::ofstream(Platform::WideToUtf8(path), std::ios::binary) << bytes;
    return path;
  }
  std::wstring UploadUrl() const {
    return Platform::Utf8ToWide(server_.Url()) + L"winapp/index.php?/LiveChat/Chat/Upload";
  }
  // Builds a valid job that a test can then spoil in one respect, for example with an empty URL or
  // a cancel flag already set.
  std::unique_ptr<UploadJob> Job(const std::wstring& path, int32_t type, Told& told) {
    auto job = std::make_unique<UploadJob>();
    job->uploader = std::make_shared<FileUploader>();
    told.Bind(*job->uploader);
    job->url = UploadUrl();
    job->path = path;
    job->sessionId = L"staff-session";
    job->chatSessionId = L"chat-session";
    job->type = type;
    // Shared, so a test can keep its own pointer to the flag and set it after the job has been
    // handed over.
    job->cancel = std::make_shared<std::atomic<bool>>(false);
    return job;
  }
  // Runs the job on this thread and answers what the uploader told.
  void Run(std::unique_ptr<UploadJob> job) { FileUploader::_ThreadProc(job.release()); }

  TestSupport::IsolatedUser user_;
  TestSupport::TempDir dir_;
  TestSupport::HelpdeskTestServer server_;
  SpySink spy_;
};

TEST_F(Uploads, PartsReachTheServerInOrderWithTheFileAsItIs) {
  std::string bytes(300 * 1024, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
  // is 1 (1792 + 1 = 1793, modulo 256). A lost or swapped block would therefore show in the
  // comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  struct Case {
    int32_t type;
    const wchar_t* name;
    const char* part;
    // The name as UTF-8 bytes. In the second case \xC3\x9C is a literal of its own because the
    // "be" that follows are hex digits and would be read as part of the escape.
    const char* sentName;
  } cases[] = {
      {FileUploader::kTypeImage, L"photo.png", "imagecontainer[]", "photo.png"},
      {FileUploader::kTypeFile, L"Überweisung – März ✓.pdf", "filecontainer[]",
       "\xC3\x9C" "berweisung \xE2\x80\x93 M\xC3\xA4rz \xE2\x9C\x93.pdf"},
      {FileUploader::kTypeScreenCapture, L"capture.png", "imagecontainer[]", "capture.png"},
  };
  for (const Case& c : cases) {
    Told told;
    // Run() returns after the upload has ended, so the requests arrive in the order of the cases
    // and can be matched by index below.
    Run(Job(MakeFile(c.name, bytes), c.type, told));
    ASSERT_EQ(told.states.size(), 1u) << c.part;
    EXPECT_EQ(told.states[0].first, FileUploader::kStateDone) << told.states[0].second;
  }
  const auto requests = server_.Requests(kChatUpload);
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.method, "POST");
    // Compared as a list, so the order counts too: both session fields come before the file part.
    EXPECT_EQ(r.FieldNames(), (std::vector<std::string>{"sessionid", "chatsessionid", cases[i].part}));
    EXPECT_EQ(r.Field("sessionid"), "staff-session");
    EXPECT_EQ(r.Field("chatsessionid"), "chat-session");
    // There is one file name slot per part, and index 2 belongs to the file, the third part.
    ASSERT_EQ(r.fileNames.size(), 3u);
    EXPECT_EQ(r.fileNames[2], cases[i].sentName);
    // A plain comparison inside EXPECT_TRUE keeps 300 KiB of binary data out of the failure
    // message.
    EXPECT_TRUE(r.Field(cases[i].part) == bytes) << "the file's bytes arrive unchanged";
    EXPECT_EQ(r.Header("User-Agent"), Web::kDefaultUserAgent);
  }
  const auto entries = spy_.Entries();
  ASSERT_EQ(entries.size(), std::size(cases));
  EXPECT_EQ(entries[0].GetType(), Telvar::ProtocolSpyEntry::kFileUpload);
  EXPECT_EQ(entries[0].GetURL(), UploadUrl());
  EXPECT_EQ(entries[0].GetRequest(), dir_.File(L"photo.png") + L", imagecontainer[]");
  // No answer was scripted, so this is the server's default one, and it counts as success.
  EXPECT_EQ(entries[0].GetResponse(), L"1");
  EXPECT_TRUE(entries[0].GetSucceeded());
}

TEST_F(Uploads, EveryEndingIsToldOnceAndRecordedOnce) {
  // The name ends up in HTML shown in the transcript, so its markup must arrive escaped. The error
  // page case does the same with the server's own words.
  const std::wstring hostile = L"<img src=x onerror=alert(1)>.png";
  const std::wstring path = MakeFile(hostile, "image bytes");
  const std::wstring escapedName = L"&lt;img src=x onerror=alert(1)&gt;.png";
  struct Case {
    const char* what;
    std::optional<ScriptedAnswer> answer;  // none: the server is gone
    int32_t state;
    std::wstring reason;  // as it appears in the entry; empty: not checked
  } cases[] = {
      {"plain 1 with blanks", ScriptedAnswer::Payload(" 1\r\n"), FileUploader::kStateDone, L""},
      {"0", ScriptedAnswer::Payload("0"), FileUploader::kStateFailed, L": 0"},
      {"empty body", ScriptedAnswer::Payload(""), FileUploader::kStateFailed, L": "},
      {"an error page with markup",
       ScriptedAnswer::Payload("<html><img src=x onerror=\"alert(2)\"></html>"),
       FileUploader::kStateFailed, L"&lt;html&gt;&lt;img src=x onerror=&quot;alert(2)&quot;&gt;"},
      {"status 500", ScriptedAnswer::Status(500), FileUploader::kStateFailed, L": HTTP 500"},
      {"connection refused", std::nullopt, FileUploader::kStateFailed, L""},
  };
  // Entries pile up over the cases, so the expected total grows by one with each upload.
  size_t n = 0;
  // The refused connection has to stay the last case, because the server is not started again
  // after Stop().
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.answer)
      server_.Script(kChatUpload, *c.answer);
    else
      server_.Stop();
    Told told;
    Run(Job(path, FileUploader::kTypeImage, told));
    ASSERT_EQ(told.states.size(), 1u);
    EXPECT_EQ(told.states[0].first, c.state);
    const std::wstring& html = told.states[0].second;
    EXPECT_NE(html.find(escapedName), std::wstring::npos) << html;
    // Covers the file name and the server's answer together: neither may bring a live tag into the
    // entry.
    EXPECT_EQ(html.find(L"<img"), std::wstring::npos) << html;
    if (!c.reason.empty()) {
      EXPECT_NE(html.find(c.reason), std::wstring::npos) << html;
    }
    if (!c.answer) {  // libcurl's words
      // The wording of the reason is not fixed, so only its presence is checked: the entry must be
      // longer than the same message with an empty reason.
      EXPECT_GT(html.size(), LangFormat(L"IDS_CF_UPLOAD_FAILURE_FMT", escapedName, L"").size());
    }
    EXPECT_EQ(told.Count(L"show"), 1u);
    const auto entries = spy_.Entries();
    ASSERT_EQ(entries.size(), ++n);
    EXPECT_EQ(entries.back().GetSucceeded(), c.state == FileUploader::kStateDone);
  }
}

TEST_F(Uploads, AnswersAreReadUpTo64KiB) {
  // 200 KiB is well over the limit, and the text is not "1", so the upload also fails. With plain
  // ASCII one byte becomes one character, which lets the recorded length be compared with the byte
  // limit.
  server_.Script(kChatUpload, ScriptedAnswer::Payload(std::string(200 * 1024, 'x')));
  Told told;
  Run(Job(MakeFile(L"a.txt", "a"), FileUploader::kTypeFile, told));
  ASSERT_EQ(told.states.size(), 1u);
  EXPECT_EQ(told.states[0].first, FileUploader::kStateFailed);
  EXPECT_EQ(spy_.Entries().at(0).GetResponse().size(), FileUploader::kMaxResponseBody);
}

TEST_F(Uploads, PreconditionsAnswerFalseSilently) {
  const std::wstring file = MakeFile(L"a.txt", "a");
  // Each case breaks one condition and leaves the others valid, so a refusal can come only from
  // that condition.
  struct Case {
    const char* what;
    std::wstring url, path;
    int32_t type;
  } cases[] = {
      {"empty URL", L"", file, FileUploader::kTypeFile},
      {"missing file", UploadUrl(), dir_.File(L"gone.txt"), FileUploader::kTypeFile},
      {"a folder", UploadUrl(), dir_.wpath(), FileUploader::kTypeFile},
      {"unknown type", UploadUrl(), file, 3},
  };
  for (const Case& c : cases) {
    Told told;
    auto job = Job(c.path, c.type, told);
    job->url = c.url;
    Run(std::move(job));
    EXPECT_TRUE(told.calls.empty() && told.states.empty()) << c.what;
  }
  // Checked once after the loop, which covers all the cases: a refused job leaves neither a spy
  // entry nor a request.
  EXPECT_TRUE(spy_.Entries().empty());
  EXPECT_TRUE(server_.Requests(kChatUpload).empty());
}

TEST_F(Uploads, AFileThatVanishesBeforeTheTransferFails) {
  const std::wstring path = MakeFile(L"brief.txt", "soon gone");
  Told told;
  auto job = Job(path, FileUploader::kTypeFile, told);
  // The strip is shown after the file has been checked but before it is read, so deleting it here
  // hits the gap between the two. Once the strip is up, a missing file is a reported failure and
  // no longer a silent refusal.
  job->uploader->showUploader = [&] { std::remove(Platform::WideToUtf8(path).c_str()); };
  Run(std::move(job));
  ASSERT_EQ(told.states.size(), 1u);
  EXPECT_EQ(told.states[0].first, FileUploader::kStateFailed);
  EXPECT_NE(told.states[0].second.find(L"brief.txt"), std::wstring::npos);
  ASSERT_EQ(spy_.Entries().size(), 1u);
  EXPECT_FALSE(spy_.Entries()[0].GetSucceeded());
}

TEST_F(Uploads, CancelIsToldOnceAsCancelled) {
  const std::wstring path = MakeFile(L"a.txt", "a");
  {
    SCOPED_TRACE("cancelled before the first progress call");
    Told told;
    auto job = Job(path, FileUploader::kTypeFile, told);
    *job->cancel = true;
    Run(std::move(job));
    ASSERT_EQ(told.states.size(), 1u);
    // A cancelled upload carries no entry text, unlike a failed one.
    EXPECT_EQ(told.states[0], std::make_pair(FileUploader::kStateCancelled, std::wstring()));
    EXPECT_EQ(told.Count(L"aux:Sending"), 0u);
  }
  {
    SCOPED_TRACE("cancelled while the answer is held");
    // The server takes the request but does not answer, so only the cancel flag can end this
    // upload.
    server_.Script(kChatUpload, ScriptedAnswer::Hold());
    Told told;
    auto job = Job(path, FileUploader::kTypeFile, told);
    // Copied before the job moves into the thread; after the move, job is null here.
    const auto cancel = job->cancel;
    // Counted before the upload starts: a quick upload reaches the server before this thread
    // would count otherwise.
    const size_t before = server_.Requests(kChatUpload).size();
    std::thread upload([&, job = std::move(job)]() mutable { Run(std::move(job)); });
    // EXPECT and not ASSERT: returning early would destroy a thread that is still joinable, which
    // terminates the program. The same holds for the checks up to join().
    EXPECT_TRUE(server_.WaitForRequests(kChatUpload, before + 1, kWaitMs));
    // The proxy settings are not held while the transfer waits.
    QN::SettingsNetwork& network = *QN::GetAppSettings().network;
    // Tried from this thread while the upload's thread waits for its answer. The lock is given
    // back at once if it was free.
    const bool free = network.TryLock();
    if (free) network.Unlock();
    EXPECT_TRUE(free);
    *cancel = true;
    upload.join();
    ASSERT_EQ(told.states.size(), 1u);
    EXPECT_EQ(told.states[0].first, FileUploader::kStateCancelled);
  }
  const auto entries = spy_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].GetSucceeded());
  EXPECT_FALSE(entries[1].GetSucceeded());
}

TEST_F(Uploads, ProgressIsWrittenAtMostOncePerSecond) {
  ProgressUploader uploader;
  Told told;
  told.Bind(uploader);
  // A hand-driven clock in seconds, so the test decides when a second has passed.
  int64_t now = 1000;
  uploader.SetClock([&] { return now; });
  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  uploader.SetCancelFlag(cancel);
  // Fifty calls within second 1000 write one text. Second 1001 allows the next and second 4662 the
  // third, which makes three in all.
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(uploader.OnProgress(0, 0, 1000, i, false));
  EXPECT_EQ(told.Count(L"aux:"), 1u);
  now += 1;
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(uploader.OnProgress(0, 0, 1000, 100 + i, false));
  now += 3661;
  EXPECT_TRUE(uploader.OnProgress(0, 0, 1000, 999, false));
  EXPECT_EQ(told.Count(L"aux:"), 3u);
  // The answer is arriving: nothing is left to cancel or to count.
  *cancel = true;
  // The first two numbers describe the answer: 5 of 10 bytes are in. From then on the set cancel
  // flag is ignored and the transfer may go on.
  EXPECT_TRUE(uploader.OnProgress(10, 5, 1000, 1000, false));
  EXPECT_TRUE(told.states.empty());
  // With no answer bytes yet the flag counts: false stops the transfer and the ending is told. The
  // second call returns false again but tells nothing more.
  EXPECT_FALSE(uploader.OnProgress(0, 0, 1000, 1000, false));
  EXPECT_FALSE(uploader.OnProgress(0, 0, 1000, 1000, false));
  EXPECT_EQ(told.states.size(), 1u) << "a cancel is told once";
}

TEST_F(Uploads, TwoChatsUploadAtOnceEachToItsOwnTranscript) {
  const std::wstring path = MakeFile(L"a.txt", "a");
  auto first = std::make_shared<RecordingView>();
  auto second = std::make_shared<RecordingView>();
  // The delay keeps one upload open while the other runs. Which chat gets which answer depends on
  // whose request arrives first, so the checks below do not ask how each one ended.
  server_.Script(kChatUpload, ScriptedAnswer::Delay(300));
  server_.Script(kChatUpload, ScriptedAnswer::Payload("no"));
  // Atomic because both upload threads may count at the same moment.
  std::atomic<int> finished{0};
  auto done = [&](int32_t) { ++finished; };
  ASSERT_TRUE(first->StartUpload(UploadUrl(), L"s", L"chat-1", path, 1, done));
  ASSERT_TRUE(second->StartUpload(UploadUrl(), L"s", L"chat-2", path, 1, done));
  ASSERT_TRUE(FileUploader::WaitForNoThreads(kWaitMs));
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(spy_.Entries().size(), 2u);
  // Each transcript shows its own ending: an entry, then the strip's end.
  for (const auto& view : {first, second}) {
    const auto calls = view->Calls();
    ASSERT_FALSE(calls.empty());
    // First call, last call and a single ending together show that nothing of the other chat's
    // upload slipped in after the strip was closed.
    EXPECT_EQ(calls.front().first, L"ShowUploader");
    EXPECT_EQ(calls.back().first, L"SetUploadState");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto& c) { return c.first == L"SetUploadState"; }),
              1);
  }
  EXPECT_EQ(server_.Requests(kChatUpload).size(), 2u);
}

TEST_F(Uploads, TheStripCancelsTheUploadItShowsAndTheTranscriptsEndCancelsAll) {
  const std::wstring path = MakeFile(L"a.txt", "a");
  auto view = std::make_shared<RecordingView>();
  server_.Script(kChatUpload, ScriptedAnswer::Hold());
  server_.Script(kChatUpload, ScriptedAnswer::Hold());
  std::vector<int32_t> states;
  std::mutex statesMutex;
  // Runs for each upload when it ends, possibly while the test reads the list, hence the lock. It
  // uses locals of this test, so all threads must be gone before the test returns.
  auto done = [&](int32_t state) {
    std::lock_guard lock(statesMutex);
    states.push_back(state);
  };
  ASSERT_TRUE(view->StartUpload(UploadUrl(), L"s", L"c", path, 1, done));
  // Waiting here before starting the second upload fixes the order, so the strip surely shows the
  // later one, and both are held by the server when the cancel comes.
  ASSERT_TRUE(server_.WaitForRequests(kChatUpload, 1, kWaitMs));
  ASSERT_TRUE(view->StartUpload(UploadUrl(), L"s", L"c", path, 1, done));
  ASSERT_TRUE(server_.WaitForRequests(kChatUpload, 2, kWaitMs));
  view->OnUploadCancel();  // the strip shows the second upload
  ASSERT_TRUE(TestSupport::WaitUntil([&] {
    std::lock_guard lock(statesMutex);
    return states.size() == 1;
  }));
  EXPECT_EQ(FileUploader::RunningThreads(), 1);
  // The chat goes while the first upload waits for its answer: it stops and touches nothing.
  const size_t callsBefore = view->Calls().size();
  std::weak_ptr<RecordingView> weak = view;
  view.reset();
  // Proves that the waiting upload holds no owning reference to the transcript; otherwise closing
  // a chat would keep it alive until the transfer ended.
  EXPECT_TRUE(weak.expired());
  ASSERT_TRUE(FileUploader::WaitForNoThreads(kWaitMs));
  // Both endings are reported through the callback, the second one after the view is gone. No lock
  // is needed, as no upload thread is left.
  EXPECT_EQ(states, (std::vector<int32_t>{FileUploader::kStateCancelled,
                                          FileUploader::kStateCancelled}));
  EXPECT_GT(callsBefore, 0u);
}

}  // namespace

/*
 * Runs a chat upload from thread start to reported outcome. StartThread counts the job and hands
 * it to a detached thread, where _ThreadProc turns its fields into form arguments and calls
 * Upload. During the transfer, OnResponseData gathers the answer and OnProgress polls the cancel
 * flag, and Upload then judges the outcome from what both left in the members. The thread count,
 * its mutex and its condition variable are shared by the whole process, while the transfer state
 * belongs to one uploader and is not locked.
 */
#include "console/chat/FileUploader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/ProtocolSpyEntry.h"
#include "common/SettingsNetwork.h"
#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "shared/MarkupEscape.h"

namespace QN {
namespace {

// Never destroyed: an upload thread may still end after the program's static objects went.
std::mutex& ThreadsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::condition_variable& ThreadsChanged() {
  static auto* changed = new std::condition_variable;
  return *changed;
}
// Returns a reference, so the caller must hold ThreadsMutex for as long as it reads or changes the
// count.
int& ThreadCount() {
  static int count = 0;
  return count;
}

std::wstring Escape(std::wstring_view text) {
  return EscapeMarkupAttribute(text, Apostrophe::kNumeric);
}

// Only the ends are cut: " 1\r\n" gives first = 1 and last = 1, so one character, "1", is left.
// Text made up of blanks alone returns early, because npos must not enter the length sum.
std::string Trimmed(const std::string& text) {
  constexpr const char* kBlanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool IsFile(const std::wstring& path) {
  return !path.empty() && Platform::FileExists(path) && !Platform::IsFolder(path);
}

}  // namespace

FileUploader::FileUploader() = default;
FileUploader::~FileUploader() = default;

std::string FileUploader::PartNameFor(int32_t type) {
  switch (type) {
    case kTypeImage:
    case kTypeScreenCapture: return "imagecontainer[]";
    case kTypeFile: return "filecontainer[]";
    default: return {};
  }
}

int64_t FileUploader::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

unsigned FileUploader::_ThreadProc(UploadJob* job) {
  if (!job) return 0;
  // Owning the job here frees it on every way out. The job also holds a reference to the uploader,
  // which therefore outlives the transfer even if the starter has dropped its own.
  std::unique_ptr<UploadJob> owned(job);
  FileUploader& uploader = *owned->uploader;
  uploader.SetCancelFlag(owned->cancel);
  uploader.AddPostArgument(std::string("sessionid"), Platform::WideToUtf8(owned->sessionId));
  uploader.AddPostArgument(std::string("chatsessionid"),
                           Platform::WideToUtf8(owned->chatSessionId));
  const std::string partName = PartNameFor(owned->type);
  // An unknown type is only traced here; Upload then refuses the empty part name before it calls a
  // callback.
  if (partName.empty()) DebugTrace(L"Invalid upload type!\n");
  if (!uploader.Upload(owned->url, owned->path, partName))
    DebugTrace(L"%s: Warning, returning false from FileUploader::Upload()!\n",
               std::wstring(L"QN::FileUploader::_ThreadProc"));
  return 0;
}

bool FileUploader::StartThread(std::unique_ptr<UploadJob> job) {
  if (!job || !job->uploader) return false;
  {
    std::lock_guard lock(ThreadsMutex());
    // Counted before the thread exists, so a waiter cannot see zero between a successful start and
    // the thread's first step.
    ++ThreadCount();
  }
  try {
    std::thread([raw = job.get()] {
      // The job is already deleted when this returns, so a count of zero also means that the jobs
      // of all counted threads are gone.
      _ThreadProc(raw);
      std::lock_guard lock(ThreadsMutex());
      --ThreadCount();
      ThreadsChanged().notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(ThreadsMutex());
    --ThreadCount();
    ThreadsChanged().notify_all();
    return false;
  }
  // Released only after the start succeeded: if the thread constructor throws, job still owns the
  // object and deletes it. The thread may have finished by now, so the pointer must not be used
  // here.
  job.release();  // the thread's now
  return true;
}

int FileUploader::RunningThreads() {
  std::lock_guard lock(ThreadsMutex());
  return ThreadCount();
}

bool FileUploader::WaitForNoThreads(int timeoutMs) {
  std::unique_lock lock(ThreadsMutex());
  // The condition is tested before waiting, so a timeout of 0 simply asks whether any thread is
  // left.
  return ThreadsChanged().wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [] { return ThreadCount() == 0; });
}

bool FileUploader::Upload(const std::wstring& url, const std::wstring& path,
                          const std::string& partName) {
  const std::string url8 = Platform::WideToUtf8(url);
  const std::string path8 = Platform::WideToUtf8(path);
  if (url8.empty() || !IsFile(path) || partName.empty()) {
    DebugTrace(L"%s: Bad URL, file name or MIME part!\n", std::wstring(L"QN::FileUploader::Upload"));
    return false;
  }
  if (showUploader) showUploader();

  FileSizeInfo size;
  GetFileSizeInfo(path, size);
  fileName_ = GetFileNamePart(path);
  sizeText_ = size.text;
  if (setUploadAuxText) setUploadAuxText(LangString(L"IDS_CF_UPLOAD_FILE_STARTING"));
  if (setUploadCancelText) setUploadCancelText(LangString(L"IDS_CF_UPLOAD_FILE_CANCEL"));

  // The proxy is copied under the category's lock, which is never held during the transfer.
  ProxySettings proxy;
  {
    SettingsNetwork& network = *GetAppSettings().network;
    Telvar::SettingsCategoryLock lock(network);
    proxy = network.proxy;
  }

  startTime_ = Now();
  responseBody_.clear();
  // Reset for each transfer, since a cancellation left over from an earlier one would make
  // OnProgress stop this one at once.
  cancelReported_ = false;
  auto spy = std::make_shared<Telvar::ProtocolSpyEntry>();
  spy->SetType(Telvar::ProtocolSpyEntry::kFileUpload);
  spy->SetURL(url);
  spy->SetRequest(path + L", " + Platform::Utf8ToWide(partName));

  bool result = false;
  if (Web::FileUploader::UploadFile(url8, {{path8, partName}}, proxy)) {
    const std::string body = Trimmed(responseBody_);
    const std::wstring text = Platform::Utf8ToWide(body);
    spy->SetResponse(text);
    // A completed request is not enough: only the body "1" confirms the upload. Any other text,
    // even an empty one, becomes the failure reason.
    if (body == "1") {
      if (setUploadState)
        setUploadState(kStateDone, LangFormat(L"IDS_CF_UPLOAD_SUCCESS_FMT", Escape(fileName_)));
      result = true;
    } else {
      ReportFailure(path, text);
    }
  } else if (cancelReported_) {
    // Told once, as cancelled: the aborted transfer's own failure is not reported again.
    spy->SetResponse(Platform::Utf8ToWide(GetErrorText()));
  } else if (GetRequestState() == kSucceeded) {
    // The transfer went through but the server answered another status.
    const std::wstring reason = L"HTTP " + std::to_wstring(GetResponseCode());
    spy->SetResponse(reason + L"\n" + Platform::Utf8ToWide(Trimmed(responseBody_)));
    ReportFailure(path, reason);
  } else {
    const std::wstring reason = Platform::Utf8ToWide(GetErrorText());
    spy->SetResponse(reason);
    ReportFailure(path, reason);
  }
  spy->SetSucceeded(result);
  // Posted last, when response and result are filled in; the pointer is given away here.
  Telvar::PostProtocolSpyEntry(std::move(spy));
  return result;
}

// Takes the name from path rather than fileName_, so it does not depend on Upload having run.
void FileUploader::ReportFailure(const std::wstring& path, const std::wstring& reason) {
  if (setUploadState)
    setUploadState(kStateFailed, LangFormat(L"IDS_CF_UPLOAD_FAILURE_FMT",
                                            Escape(GetFileNamePart(path)), Escape(reason)));
}

void FileUploader::OnResponseData(const char* data, size_t length) {
  if (responseBody_.size() >= kMaxResponseBody) return;
  // Takes only what still fits: with 65,000 bytes held, a chunk of 1,000 adds 536 and reaches the
  // limit of 65,536.
  responseBody_.append(data, std::min(length, kMaxResponseBody - responseBody_.size()));
}

bool FileUploader::OnProgress(double, double downloaded, double, double uploaded, bool) {
  // The answer is arriving: the request is complete, nothing is left to cancel.
  if (downloaded != 0 && uploaded != 0) return true;
  // Keeps asking for the stop on later calls without reporting the cancellation twice.
  if (cancelReported_) return false;
  if (cancel_ && cancel_->load()) {
    // Upload reads this flag after the transfer fails, to tell a cancellation from a network
    // error.
    cancelReported_ = true;
    if (setUploadState) setUploadState(kStateCancelled, std::wstring());
    return false;
  }
  const int64_t now = Now();
  if (now <= lastProgressTime_) return true;
  lastProgressTime_ = now;
  if (setUploadAuxText) {
    const int64_t elapsed = now - startTime_;
    // A clock set back below startTime_ gives a negative elapsed time, which would turn into a
    // huge unsigned duration, so it is shown as 0.
    setUploadAuxText(LangFormat(L"IDS_CF_UPLOAD_PROGRESS_FMT", fileName_, sizeText_,
                                FormatDuration(static_cast<uint32_t>(elapsed < 0 ? 0 : elapsed))));
  }
  return true;
}

}  // namespace QN

// A file handed into a chat: one multipart POST to the helpdesk's chat-upload page on a thread of
// its own, with the chat's session fields. The uploader reports what it does through four
// callbacks (the transcript's strip and entries), can be cancelled through its own flag, and
// leaves one protocol-spy record per transfer.
//
//   auto job = std::make_unique<UploadJob>();
//   job->uploader = std::make_shared<FileUploader>();   // callbacks set on it
//   job->url = ...; job->path = ...; job->type = FileUploader::kTypeFile;
//   job->cancel = std::make_shared<std::atomic<bool>>(false);
//   FileUploader::StartThread(std::move(job));          // never waits
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/HttpRequest.h"

namespace QN {

class FileUploader;

// What one upload thread is started with; the thread owns it and deletes it at its end.
struct UploadJob {
  std::shared_ptr<FileUploader> uploader;
  std::wstring url;            // "<server>winapp/index.php?/LiveChat/Chat/Upload"
  std::wstring path;           // the local file
  std::wstring sessionId;      // the login's session id
  std::wstring chatSessionId;  // the chat's session id
  int32_t type = 0;            // kTypeImage, kTypeFile or kTypeScreenCapture
  // This upload's cancel flag, shared with whoever may cancel it (the transcript's strip, the
  // chat's end). Set: the transfer stops at its next progress call.
  std::shared_ptr<std::atomic<bool>> cancel;
};

class FileUploader : public Web::FileUploader {
 public:
  // Upload types.
  static constexpr int32_t kTypeImage = 0, kTypeFile = 1, kTypeScreenCapture = 2;
  // Outcomes given to setUploadState.
  static constexpr int32_t kStateDone = 0, kStateFailed = 1, kStateCancelled = 2;
  // The server's answer is read up to this many bytes; the rest is dropped.
  static constexpr size_t kMaxResponseBody = 64 * 1024;

  FileUploader();
  ~FileUploader() override;

  // The callbacks, each optional. They run on the upload thread and must only hand work on.
  std::function<void()> showUploader;
  std::function<void(const std::wstring& text)> setUploadCancelText;
  std::function<void(const std::wstring& text)> setUploadAuxText;
  // State kStateDone or kStateFailed with the entry's HTML (the file name and the server's
  // words escaped), kStateCancelled with an empty text.
  std::function<void(int32_t state, const std::wstring& html)> setUploadState;

  // The thread's body: fills the form from the job, uploads, deletes the job. Always 0.
  static unsigned _ThreadProc(UploadJob* job);
  // Starts a detached thread on the job; false (the job deleted) when it cannot start.
  static bool StartThread(std::unique_ptr<UploadJob> job);
  // Upload threads that have not ended yet, and a bounded wait for none (at exit, in tests).
  static int RunningThreads();
  static bool WaitForNoThreads(int timeoutMs);

  // The upload proper; true only for a confirmed upload. An empty URL or part name, or no file
  // at `path`, answers false at once with nothing reported and no spy record.
  bool Upload(const std::wstring& url, const std::wstring& path, const std::string& partName);
  // setUploadState(kStateFailed, ...) with the file's name and `reason`, both escaped.
  void ReportFailure(const std::wstring& path, const std::wstring& reason);

  void SetCancelFlag(std::shared_ptr<std::atomic<bool>> cancel) { cancel_ = std::move(cancel); }
  // Whole seconds since 1970; tests put their own clock.
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

  // The part name of an upload type; empty for an unknown type.
  static std::string PartNameFor(int32_t type);

 protected:
  // The answer's body, chunk by chunk, up to kMaxResponseBody.
  void OnData(const char* data, size_t length) override { OnResponseData(data, length); }
  void OnResponseData(const char* data, size_t length);
  // The transfer's progress: tests the cancel flag while the request is being sent and writes
  // the progress text at most once a second.
  bool OnProgress(double downloadTotal, double downloaded, double uploadTotal, double uploaded,
                  bool cancelling) override;

 private:
  int64_t Now() const;

  std::shared_ptr<std::atomic<bool>> cancel_;
  std::function<int64_t()> clock_;
  int64_t startTime_ = 0;
  int64_t lastProgressTime_ = 0;
  std::string responseBody_;
  std::wstring fileName_;
  std::wstring sizeText_;
  bool cancelReported_ = false;
};

}  // namespace QN

// Uploads of recorded calls to the helpdesk by the upload program `sendlet`, one process per
// recording. A recording goes once its upload succeeded; a failed one stays for a later try by
// hand and is logged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Process.h"

namespace QN {

class RecordingUploads {
 public:
  // `program`: the upload program's path; `sendlet` beside the console by default.
  explicit RecordingUploads(std::wstring program = DefaultProgram());
  // Stops watching: uploads still running finish on their own and keep their recordings.
  ~RecordingUploads();
  RecordingUploads(const RecordingUploads&) = delete;
  RecordingUploads& operator=(const RecordingUploads&) = delete;

  static std::wstring DefaultProgram();

  // Starts the upload of `file` to `url` with the POST fields `post`, which hold the staff
  // session and so go through the program's standard input, never its command line. False,
  // with an error in the event log, when the program cannot be started.
  bool Start(const std::wstring& url, const std::wstring& post, const std::wstring& file,
             uint64_t chunkSize);
  // Uploads whose end has not been handled yet.
  size_t Running() const;

 private:
  void OnExit(Platform::ProcessId pid, int exitCode);

  const std::wstring program_;
  mutable std::mutex lock_;
  std::map<Platform::ProcessId, std::wstring> files_;  // running uploads and their recordings
  std::unique_ptr<Platform::ProcessWatcher> watcher_;
};

}  // namespace QN

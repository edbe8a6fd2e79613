/*
 * Opens files and links, starts programs, downloads a small file, reads a sound file's header and
 * lists sound devices. Opening is gated by a check of the file or scheme, and a refusal is logged
 * by scheme alone. A download is collected in memory by a request subclass and reaches the disk
 * after the transfer has succeeded with status 200. Device names come from parsing the kernel's
 * PCM list, with the parser kept apart from the reading so that it works on any text.
 */
#include "common/SystemHelpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/HttpRequest.h"
#include "common/Log.h"
#include "platform/core/Files.h"
#include "platform/core/OpenTargets.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

namespace {

constexpr char kUserAgent[] = "Telvar Quenlo";
constexpr int32_t kConnectTimeoutSeconds = 30;
constexpr int32_t kStallSeconds = 60;  // a transfer without progress this long has failed
// Downloads are site icons: a body beyond this is refused rather than held in memory.
constexpr size_t kMaxDownloadBytes = 16u << 20;

// Keeps the body of the final answer of a download when its status is 200.
class FileDownload : public Web::HttpRequest {
 public:
  FileDownload() : HttpRequest(kMethodGet, 0) {}
  // The status of the last answer that began (a redirect's, then its target's); 0 before one.
  int32_t Status() const { return status_; }
  std::string_view Body() const { return body_; }

 protected:
  // A status line begins a new answer, so the body of the one before is dropped: after a 302 and
  // then a 200, the status is 200 and the body is the target's alone.
  void OnHeaderLine(const std::string& line) override {
    // Every answer, a redirect's included, starts with its status line: "HTTP/1.1 200 OK".
    if (line.rfind("HTTP/", 0) != 0) return;
    const size_t space = line.find(' ');
    // In "HTTP/1.1 200 OK" the space is at 8; atoi starts at 9 and stops at the next space, giving
    // 200.
    status_ = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
    body_.clear();
  }
  void OnData(const char* data, size_t length) override {
    if (status_ != 200) return;  // no file for any other answer
    // Tested before appending, so the held body cannot pass the limit, though one of exactly 16
    // MiB is accepted. Once the flag is set, OnProgress returns false.
    if (body_.size() + length > kMaxDownloadBytes) {
      tooLarge_ = true;
      return;
    }
    body_.append(data, length);
  }
  bool OnProgress(double, double, double, double, bool) override { return !tooLarge_; }

 private:
  int32_t status_ = 0;
  std::string body_;
  bool tooLarge_ = false;
};

}  // namespace

bool IsOpenableTarget(std::wstring_view target) {
  // A leading separator marks a path, which is judged as a file; anything else is judged by its
  // scheme.
  if (!target.empty() && target[0] == Platform::kPathSeparator)
    return Platform::IsOpenableFile(target);
  return Platform::IsOpenableScheme(Platform::SchemeOf(target));
}

bool ShellOpen(Platform::WindowId, const std::wstring& target) {
  if (!IsOpenableTarget(target)) {
    // The target itself may carry a session id; the scheme tells enough.
    std::wstring scheme = Platform::SchemeOf(target);
    Log(Platform::kLogWarning, L"Refused to open a target of scheme \"%s\".",
        scheme.empty() ? std::wstring(L"(none)") : scheme);
    return false;
  }
  Platform::IShellOpener* opener = Platform::Ui().shellOpener;
  return opener && opener->Open(target);
}

bool StartProgram(const std::wstring& application, const std::vector<std::wstring>& arguments,
                  Platform::ProcessId* process) {
  std::vector<std::wstring> argv{application};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Platform::StartedProcess started;
  if (!Platform::StartProcess(argv, started)) return false;
  // A caller that asks for the process id takes over waiting for the process. Otherwise it is
  // handed over for reaping here, since an ended child that nobody waits for stays as a zombie.
  if (process)
    *process = started.pid;
  else
    Platform::ReapWhenDone(started.pid);
  return true;
}

bool DownloadUrlToFile(const std::wstring& url, const std::wstring& path, int32_t* status) {
  FileDownload download;
  download.SetURL(Platform::WideToUtf8(url));
  download.SetUserAgent(kUserAgent);
  download.SetConnectTimeout(kConnectTimeoutSeconds);
  download.SetStallTimeout(kStallSeconds);
  const bool transferred = download.PerformRequest();
  // Set on failure too, so the caller can tell a 404 from no answer at all, which gives 0.
  if (status) *status = download.Status();
  // The order matters: the file is written last, so a failed transfer or another status leaves an
  // existing file at the path as it was.
  return transferred && download.Status() == 200 &&
         Platform::WriteFileAtomically(path, download.Body());
}

WavHeader ReadWavHeader(const std::wstring& path) {
  WavHeader header;
  // Zeroed first, so a file that cannot be opened gives an all-zero header and a short one has
  // zeros after its last byte. The fields are not checked here.
  std::memset(&header, 0, sizeof header);
  int fd = open(Platform::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return header;
  auto* bytes = reinterpret_cast<char*>(&header);
  size_t got = 0;
  // read may deliver less than asked, so it is repeated until the header is full, the file ends or
  // an error occurs.
  while (got < sizeof header) {
    ssize_t n = read(fd, bytes + got, sizeof header - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return header;
}

std::vector<std::wstring> ParseSoundDevices(std::string_view pcmList, bool playback) {
  // "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1"
  std::vector<std::wstring> names;
  size_t start = 0;
  while (start < pcmList.size()) {
    size_t end = pcmList.find('\n', start);
    if (end == std::string_view::npos) end = pcmList.size();
    std::string_view line = pcmList.substr(start, end - start);
    start = end + 1;
    // In the sample line ": " is at 5, so the rest starts at 7 with "ALC892 Analog", which ends at
    // the " : " 13 characters on. Lines lacking either mark are skipped.
    size_t idEnd = line.find(": ");
    if (idEnd == std::string_view::npos) continue;
    std::string_view rest = line.substr(idEnd + 2);
    size_t nameEnd = rest.find(" : ");
    std::string_view name = rest.substr(0, nameEnd);
    if (nameEnd == std::string_view::npos || name.empty()) continue;
    // The separators are part of the search, so a device with "playback" merely in its name does
    // not count as one.
    if (rest.find(playback ? " : playback " : " : capture ") == std::string_view::npos) continue;
    names.push_back(Platform::Utf8ToWide(name));
  }
  return names;
}

namespace {

bool AppendSoundDevices(std::vector<std::wstring>& names, bool playback) {
  std::string text;
  // Files under /proc report no useful size, so this one is read in blocks to its end. If it
  // cannot be opened, the text stays empty and the result is false.
  if (FILE* f = std::fopen("/proc/asound/pcm", "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  auto found = ParseSoundDevices(text, playback);
  names.insert(names.end(), found.begin(), found.end());
  return !found.empty();
}

}  // namespace

// Names are added behind those already in the vector; the result tells whether this call found a
// device.
bool GetWaveOutDeviceNames(std::vector<std::wstring>& names) { return AppendSoundDevices(names, true); }
bool GetWaveInDeviceNames(std::vector<std::wstring>& names) { return AppendSoundDevices(names, false); }

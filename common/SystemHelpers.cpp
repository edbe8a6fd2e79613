#include "common/SystemHelpers.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/Log.h"
#include "platform/core/Files.h"
#include "platform/core/OpenTargets.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

namespace {

constexpr char kUserAgent[] = "Telvar Quenlo";
constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;  // a transfer without progress this long has failed

// The download's temporary file beside the target; renamed over it only when complete.
struct PartFile {
  std::string path;
  FILE* file = nullptr;
  bool failed = false;
  ~PartFile() {
    if (file) std::fclose(file);
    if (!path.empty()) unlink(path.c_str());
  }
};

struct Transfer {
  CURL* curl;
  std::string target;
  PartFile part;
};

size_t OnBody(char* data, size_t size, size_t count, void* context) {
  auto& t = *static_cast<Transfer*>(context);
  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) return 0;  // no file for any other answer; stop reading it
  if (!t.part.file) {
    std::string pattern = t.target + ".part-XXXXXX";
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return 0;
    t.part.path = pattern;
    t.part.file = fdopen(fd, "wb");
    if (!t.part.file) {
      close(fd);
      return 0;
    }
  }
  size_t bytes = size * count;
  if (std::fwrite(data, 1, bytes, t.part.file) != bytes) {
    t.part.failed = true;
    return 0;
  }
  return bytes;
}

}  // namespace

bool IsOpenableTarget(std::wstring_view target) {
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
  if (process)
    *process = started.pid;
  else
    Platform::ReapWhenDone(started.pid);
  return true;
}

bool DownloadUrlToFile(const std::wstring& url, const std::wstring& path, int32_t* status) {
  if (status) *status = 0;
  static const bool initialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
  if (!initialised) return false;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return false;

  Transfer t{curl.get(), Platform::NativePath(path), {}};
  std::string address = Platform::WideToUtf8(url);
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  CURLcode result = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  if (status && code > 0) *status = static_cast<int32_t>(code);
  if (code != 200 || result != CURLE_OK || t.part.failed) return false;

  if (!t.part.file) {  // an empty body: still a whole answer
    std::string pattern = t.target + ".part-XXXXXX";
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return false;
    t.part.path = pattern;
    t.part.file = fdopen(fd, "wb");
    if (!t.part.file) {
      close(fd);
      return false;
    }
  }
  bool written = std::fflush(t.part.file) == 0 && fsync(fileno(t.part.file)) == 0;
  written = (std::fclose(t.part.file) == 0) && written;
  t.part.file = nullptr;
  if (!written || rename(t.part.path.c_str(), t.target.c_str()) != 0) return false;
  t.part.path.clear();
  return true;
}

WavHeader ReadWavHeader(const std::wstring& path) {
  WavHeader header;
  std::memset(&header, 0, sizeof header);
  int fd = open(Platform::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return header;
  auto* bytes = reinterpret_cast<char*>(&header);
  size_t got = 0;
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
    size_t idEnd = line.find(": ");
    if (idEnd == std::string_view::npos) continue;
    std::string_view rest = line.substr(idEnd + 2);
    size_t nameEnd = rest.find(" : ");
    std::string_view name = rest.substr(0, nameEnd);
    if (nameEnd == std::string_view::npos || name.empty()) continue;
    if (rest.find(playback ? " : playback " : " : capture ") == std::string_view::npos) continue;
    names.push_back(Platform::Utf8ToWide(name));
  }
  return names;
}

namespace {

bool AppendSoundDevices(std::vector<std::wstring>& names, bool playback) {
  std::string text;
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

bool GetWaveOutDeviceNames(std::vector<std::wstring>& names) { return AppendSoundDevices(names, true); }
bool GetWaveInDeviceNames(std::vector<std::wstring>& names) { return AppendSoundDevices(names, false); }

/*
 * Turns the argument list into option fields and reads a length-prefixed POST body from a
 * descriptor. Parse remembers the latest option name in lastOption and files each following value
 * under it. ReadPostData takes the count, then the body, through ReadSome, with one deadline
 * shared by every read, and sets its output only once the whole body has passed the checks.
 */
#include "webpane/CommandLineInfo.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/core/Numbers.h"
#include "platform/core/Text.h"

namespace {

enum class Option { None, IpcWindow, ParentWindow, Lang, Url, UserData };

Option OptionOf(const std::wstring& name) {
  if (name == L"ipc-wnd") return Option::IpcWindow;
  if (name == L"parent-wnd") return Option::ParentWindow;
  if (name == L"lang") return Option::Lang;
  if (name == L"url") return Option::Url;
  if (name == L"user-data") return Option::UserData;
  return Option::None;
}

}  // namespace

void CommandLineInfo::Parse(const std::vector<std::wstring>& args) {
  for (const std::wstring& arg : args) {
    if (!arg.empty() && (arg[0] == L'-' || arg[0] == L'/')) {
      lastOption = arg.substr(1);
      if (lastOption == L"post-stdin") postOnStdin = true;
      continue;
    }
    switch (OptionOf(lastOption)) {
      // Endpoint ids and window ids use all 32 bits: read unsigned so none saturates.
      case Option::IpcWindow:
        ipcWindow = Platform::WcsToULong32(arg, 16);
        break;
      case Option::ParentWindow:
        parentWindow = Platform::WcsToULong32(arg, 16);
        break;
      case Option::Lang: langPath = arg; break;
      case Option::Url: url = arg; break;
      case Option::UserData:
        userData = Platform::WcsToLong32(arg, 10);
        break;
      case Option::None: break;
    }
  }
}

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One byte or some bytes, waiting until the deadline; 0 at the end of input, -1 on error or
// time-out.
ssize_t ReadSome(int fd, char* buffer, size_t size, int64_t deadline) {
  for (;;) {
    // Worked out afresh on each pass, so a retry after a signal waits only for the time still
    // left.
    int64_t left = deadline - NowMs();
    if (left <= 0) return -1;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    ssize_t n = read(fd, buffer, size);
    // A non-blocking descriptor can have nothing to read even after poll reported it ready; that
    // leads back to poll instead of failing.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n;
  }
}

}  // namespace

bool ReadPostData(int fd, int timeoutMs, std::wstring& postData, std::string& error) {
  const int64_t deadline = NowMs() + timeoutMs;
  // The count: decimal digits and a newline, read a byte at a time so no body byte is taken.
  std::string digits;
  for (;;) {
    char c = 0;
    ssize_t n = ReadSome(fd, &c, 1, deadline);
    if (n <= 0) {
      error = "the POST data length did not arrive";
      return false;
    }
    if (c == '\n') break;
    // Nine digits at most keep the count within 999999999, so std::stoul cannot go out of range. A
    // count of 1048577 passes here and is refused by the size check below.
    if (c < '0' || c > '9' || digits.size() >= 9) {
      error = "the POST data length is not a decimal number";
      return false;
    }
    digits += c;
  }
  if (digits.empty()) {
    error = "the POST data length is missing";
    return false;
  }
  const size_t length = std::stoul(digits);
  if (length > kMaxPostBytes) {
    error = "the POST data are too long";
    return false;
  }
  std::string body(length, '\0');
  size_t have = 0;
  // A pipe may deliver the body in pieces: with a length of 10 and a first read of 4, the next
  // read asks for 6 bytes at offset 4. A length of 0 skips the loop and gives an empty text.
  while (have < length) {
    ssize_t n = ReadSome(fd, body.data() + have, length - have, deadline);
    if (n <= 0) {
      error = "the POST data were cut short";
      return false;
    }
    have += static_cast<size_t>(n);
  }
  // Checked on the joined body, because a multi-byte character may be split between two reads.
  if (!Platform::IsValidUtf8(body)) {
    error = "the POST data are not UTF-8 text";
    return false;
  }
  postData = Platform::Utf8ToWide(body);
  return true;
}

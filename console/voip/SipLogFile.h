// The SIP library's log, appended to the file the user chose. The file may hold SIP messages
// with authorisation headers, so it is owner-only. It is bounded: past its size limit it
// becomes "<file>.1" (replacing the older copy) and a new file is started.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Sip {

class SipLogFile {
 public:
  // The size past which the file is rotated.
  static constexpr uint64_t kDefaultMaxBytes = 4 * 1024 * 1024;

  SipLogFile();
  ~SipLogFile();
  SipLogFile(const SipLogFile&) = delete;
  SipLogFile& operator=(const SipLogFile&) = delete;

  // Starts writing the library's lines up to `level` (1 errors .. 6 everything) to `path`;
  // whole SIP messages only when `messages` is set. False when the file cannot be opened.
  bool Open(const std::wstring& path, int level, bool messages,
            uint64_t maxBytes = kDefaultMaxBytes);
  void Close();

  // The library's mask of levels for one of our levels (1..6, others clamped).
  static unsigned LevelMask(int level);
  // Whether a library line from `domain` is a dump of a whole SIP message.
  static bool IsMessageDump(const std::string& domain, const std::string& text);

  class Writer;

 private:
  std::shared_ptr<Writer> writer_;
};

}  // namespace Sip

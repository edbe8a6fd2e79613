// The SIP library's log, appended to the file the user chose. The file may hold SIP messages
// with authorisation headers, so it is owner-only.
#pragma once

#include <memory>
#include <string>

namespace Sip {

class SipLogFile {
 public:
  SipLogFile();
  ~SipLogFile();
  SipLogFile(const SipLogFile&) = delete;
  SipLogFile& operator=(const SipLogFile&) = delete;

  // Starts writing the library's lines up to `level` (1 errors .. 6 everything) to `path`;
  // whole SIP messages only when `messages` is set. False when the file cannot be opened.
  bool Open(const std::wstring& path, int level, bool messages);
  void Close();

  // The library's mask of levels for one of our levels (1..6, others clamped).
  static unsigned LevelMask(int level);
  // Whether a library line from `domain` is a dump of a whole SIP message.
  static bool IsMessageDump(const std::string& domain, const std::string& text);

 private:
  class Writer;
  std::shared_ptr<Writer> writer_;
};

}  // namespace Sip

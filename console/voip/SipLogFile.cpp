#include "console/voip/SipLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>

#include <linphone++/linphone.hh>

#include "platform/core/Paths.h"

namespace Sip {

class SipLogFile::Writer : public linphone::LoggingServiceListener {
 public:
  Writer(int fd, unsigned mask, bool messages) : fd_(fd), mask_(mask), messages_(messages) {}
  ~Writer() override { Close(); }

  void Close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService>&,
                           const std::string& domain, linphone::LogLevel level,
                           const std::string& message) override {
    bool dump = IsMessageDump(domain, message);
    if (dump ? !messages_ : (mask_ & static_cast<unsigned>(level)) == 0) return;
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    std::string line = std::string(stamp) + " " + LevelName(level) + " " +
                       (domain.empty() ? std::string("liblinphone") : domain) + ": " + message +
                       "\n";
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    const char* at = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t written = ::write(fd_, at, left);
      if (written <= 0) break;
      at += written;
      left -= static_cast<size_t>(written);
    }
  }

 private:
  static const char* LevelName(linphone::LogLevel level) {
    switch (level) {
      case linphone::LogLevel::Fatal: return "FATAL";
      case linphone::LogLevel::Error: return "ERROR";
      case linphone::LogLevel::Warning: return "WARN ";
      case linphone::LogLevel::Message: return "INFO ";
      case linphone::LogLevel::Debug: return "DEBUG";
      default: return "TRACE";
    }
  }

  std::mutex mutex_;
  int fd_;
  unsigned mask_;
  bool messages_;
};

SipLogFile::SipLogFile() = default;

SipLogFile::~SipLogFile() { Close(); }

unsigned SipLogFile::LevelMask(int level) {
  level = std::clamp(level, 1, 6);
  unsigned mask = static_cast<unsigned>(linphone::LogLevel::Fatal) |
                  static_cast<unsigned>(linphone::LogLevel::Error);
  if (level >= 2) mask |= static_cast<unsigned>(linphone::LogLevel::Warning);
  if (level >= 3) mask |= static_cast<unsigned>(linphone::LogLevel::Message);
  if (level >= 5) mask |= static_cast<unsigned>(linphone::LogLevel::Debug);
  if (level >= 6) mask |= static_cast<unsigned>(linphone::LogLevel::Trace);
  return mask;
}

bool SipLogFile::IsMessageDump(const std::string& domain, const std::string& text) {
  if (domain != "belle-sip") return false;
  return text.find("message sent to") != std::string::npos ||
         text.find("message read from") != std::string::npos;
}

bool SipLogFile::Open(const std::wstring& path, int level, bool messages) {
  Close();
  std::string native = Platform::NativePath(path);
  int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid()) ::fchmod(fd, 0600);
  unsigned mask = LevelMask(level);
  writer_ = std::make_shared<Writer>(fd, mask, messages);
  auto service = linphone::LoggingService::get();
  // SIP messages are the library's information lines: the library must produce them when
  // asked for, the writer drops the other information lines below the chosen level.
  service->setLogLevelMask(messages ? mask | static_cast<unsigned>(linphone::LogLevel::Message)
                                    : mask);
  service->addListener(writer_);
  return true;
}

void SipLogFile::Close() {
  if (!writer_) return;
  auto service = linphone::LoggingService::get();
  service->removeListener(writer_);
  service->setLogLevelMask(LevelMask(2));
  writer_->Close();
  writer_.reset();
}

}  // namespace Sip

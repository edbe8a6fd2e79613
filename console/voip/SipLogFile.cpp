#include "console/voip/SipLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include <linphone++/linphone.hh>

#include "platform/core/Paths.h"

namespace Sip {

namespace {

// Opens the log for appending, owner-only; -1 when it cannot be opened.
int OpenLog(const std::string& path, int extraFlags) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extraFlags, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid()) ::fchmod(fd, 0600);
  return fd;
}

const char* LevelName(linphone::LogLevel level) {
  switch (level) {
    case linphone::LogLevel::Fatal: return "FATAL";
    case linphone::LogLevel::Error: return "ERROR";
    case linphone::LogLevel::Warning: return "WARN ";
    case linphone::LogLevel::Message: return "INFO ";
    case linphone::LogLevel::Debug: return "DEBUG";
    default: return "TRACE";
  }
}

}  // namespace

// One open log file; its members are guarded by the sink's lock.
class SipLogFile::Writer {
 public:
  Writer(std::string path, int fd, unsigned mask, bool messages, uint64_t maxBytes)
      : path_(std::move(path)), fd_(fd), mask_(mask), messages_(messages), maxBytes_(maxBytes) {
    struct stat info {};
    if (::fstat(fd_, &info) == 0) size_ = static_cast<uint64_t>(info.st_size);
  }
  ~Writer() { Close(); }

  unsigned Mask() const { return mask_; }
  bool Messages() const { return messages_; }

  bool Wants(const std::string& domain, linphone::LogLevel level,
             const std::string& message) const {
    if (IsMessageDump(domain, message)) return messages_;
    return (mask_ & static_cast<unsigned>(level)) != 0;
  }

  void Write(const std::string& line) {
    if (fd_ < 0) return;
    const char* at = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t written = ::write(fd_, at, left);
      if (written <= 0) break;
      at += written;
      left -= static_cast<size_t>(written);
      size_ += static_cast<uint64_t>(written);
    }
    if (size_ >= maxBytes_) Rotate();
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // The full file becomes "<file>.1", replacing the older copy; a new file takes its place
  // (an empty one even when the old could not be kept: the log stays within its bound).
  void Rotate() {
    Close();
    std::string old = path_ + ".1";
    std::rename(path_.c_str(), old.c_str());
    fd_ = OpenLog(path_, O_TRUNC);
    size_ = 0;
  }

  const std::string path_;
  int fd_;
  const unsigned mask_;
  const bool messages_;
  const uint64_t maxBytes_;
  uint64_t size_ = 0;
};

namespace {

// The library calls its logging listeners from its own threads, and its C++ layer looks the
// logging service object up anew for every line: with no one holding that object, every line
// makes one and drops it, and a thread logging at the same time finds it half destroyed. So
// the object and one listener stay registered for the whole process (made before the first
// SIP core), and opening or closing a log only changes the files the listener writes to.
class LogSink : public linphone::LoggingServiceListener {
 public:
  static LogSink& Get() {
    // Never freed: the library may log until the process ends.
    static auto* sink = [] {
      auto* holder = new std::shared_ptr<LogSink>(new LogSink);
      (*holder)->service_ = linphone::LoggingService::get();
      (*holder)->service_->addListener(*holder);
      return holder->get();
    }();
    return *sink;
  }

  void Add(const std::shared_ptr<SipLogFile::Writer>& writer) {
    {
      std::lock_guard lock(lock_);
      writers_.push_back(writer);
    }
    ApplyMask();
  }

  void Remove(const std::shared_ptr<SipLogFile::Writer>& writer) {
    {
      std::lock_guard lock(lock_);
      writers_.erase(std::remove(writers_.begin(), writers_.end(), writer), writers_.end());
      writer->Close();
    }
    ApplyMask();
  }

  void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService>&,
                           const std::string& domain, linphone::LogLevel level,
                           const std::string& message) override {
    std::lock_guard lock(lock_);
    std::string line;
    for (const auto& writer : writers_) {
      if (!writer->Wants(domain, level, message)) continue;
      if (line.empty()) line = Format(domain, level, message);
      writer->Write(line);
    }
  }

 private:
  LogSink() = default;

  static std::string Format(const std::string& domain, linphone::LogLevel level,
                            const std::string& message) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(stamp) + " " + LevelName(level) + " " +
           (domain.empty() ? std::string("liblinphone") : domain) + ": " + message + "\n";
  }

  // What the library produces: what the open logs want (SIP messages are its information
  // lines, so a log of messages asks for those; the writer drops the other ones below its
  // level), else errors and warnings. Not under the sink's lock: the library may hold its own
  // while it calls the listener.
  void ApplyMask() {
    std::lock_guard order(maskLock_);
    unsigned mask = 0;
    {
      std::lock_guard lock(lock_);
      for (const auto& writer : writers_)
        mask |= writer->Mask() |
                (writer->Messages() ? static_cast<unsigned>(linphone::LogLevel::Message) : 0u);
    }
    service_->setLogLevelMask(mask != 0 ? mask : SipLogFile::LevelMask(2));
  }

  std::shared_ptr<linphone::LoggingService> service_;
  std::mutex maskLock_;  // orders the mask changes; taken before lock_
  std::mutex lock_;      // the open logs and their files
  std::vector<std::shared_ptr<SipLogFile::Writer>> writers_;
};

}  // namespace

SipLogFile::SipLogFile() { LogSink::Get(); }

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

bool SipLogFile::Open(const std::wstring& path, int level, bool messages, uint64_t maxBytes) {
  Close();
  std::string native = Platform::NativePath(path);
  int fd = OpenLog(native, 0);
  if (fd < 0) return false;
  writer_ = std::make_shared<Writer>(native, fd, LevelMask(level), messages, maxBytes);
  LogSink::Get().Add(writer_);
  return true;
}

void SipLogFile::Close() {
  if (!writer_) return;
  LogSink::Get().Remove(writer_);
  writer_.reset();
}

}  // namespace Sip

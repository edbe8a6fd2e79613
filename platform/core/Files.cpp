/*
 * Reads, writes, tests and renames files through POSIX calls on native paths. Reading takes the
 * size from the open descriptor and loops until that many bytes have arrived. Writing fills a
 * temporary file and renames it over the target. A small guard owns each descriptor and closes it
 * on early returns, and failures come back as false, nullopt or an empty name.
 */
#include "platform/core/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>

#include "platform/core/Paths.h"

namespace Platform {
namespace {

constexpr size_t kChunk = 2048;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership so the caller can check what close returns; the destructor then sees -1 and
  // does nothing.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    size_t n = std::min(kChunk, bytes.size() - done);
    // A write may take fewer bytes than offered, so only the returned count moves the position.
    // With full writes, 5000 bytes go out as 2048, 2048 and 904.
    ssize_t w = ::write(fd, bytes.data() + done, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
  Fd fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  // A folder can be opened for reading too, but only a regular file's size tells how much there is
  // to read.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<size_t>(st.st_size);
  std::string bytes(size, '\0');
  size_t done = 0;
  while (done < size) {
    ssize_t r = ::read(fd.get(), bytes.data() + done, std::min(kChunk, size - done));
    if (r < 0 && errno == EINTR) continue;
    // An end before the expected size means the file shrank after fstat; the partial bytes are
    // then refused below.
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  if (done != size) return std::nullopt;
  return bytes;
}

bool WriteFileAtomically(const std::wstring& path, std::string_view bytes, unsigned mode) {
  const std::string target = NativePath(path);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // Lies in the target's folder, so the rename stays within one file system. The process id and
  // random number keep writers apart, and O_EXCL refuses a name that exists.
  const std::string temp = target + ".tmp-" + std::to_string(getpid()) + "-" +
                           std::to_string(rng() % 1000000000ULL);
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return false;
  fchmod(fd.get(), mode);  // the umask must not widen or narrow what the caller asked for
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  bool ok = WriteAll(fd.get(), bytes) && fsync(fd.get()) == 0;
  // Close stands first in the expression so that it runs even when the write failed.
  ok = (::close(fd.release()) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  std::string folder = target.substr(0, target.rfind('/') == std::string::npos
                                            ? 0
                                            : target.rfind('/'));
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place, so a failure here does not change the result.
  if (dir.get() >= 0) fsync(dir.get());
  return true;
}

bool FileExists(const std::wstring& path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::wstring& path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<uint64_t> FileSize(const std::wstring& path) {
  struct stat st {};
  if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool RemoveFile(const std::wstring& path) { return ::unlink(NativePath(path).c_str()) == 0; }

bool RenameFile(const std::wstring& from, const std::wstring& to) {
  return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

std::wstring KeepAside(const std::wstring& path) {
  std::wstring aside = path + L".damaged-" + std::to_wstring(static_cast<long long>(::time(nullptr)));
  // A second file set aside under the same name within one second gets -1 appended, the next -2.
  for (int i = 1; FileExists(aside) && i < 100; ++i)
    aside = path + L".damaged-" + std::to_wstring(static_cast<long long>(::time(nullptr))) +
            L"-" + std::to_wstring(i);
  return RenameFile(path, aside) ? aside : std::wstring();
}

}  // namespace Platform

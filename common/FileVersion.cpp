/*
 * Stamps the program with a fixed version record and reads the same kind of record back out of a
 * program file. The build's four version numbers are packed into kOwnVersion at compile time and
 * placed in an ELF section of their own. GetFileVersionInfoFixed goes from the ELF header to the
 * section table, from there to the table of section names, and looks for that section by name. A
 * failed check or read on the way ends the search with false.
 */
#include "common/FileVersion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/core/Paths.h"

#ifndef TELVAR_VERSION_MAJOR
#define TELVAR_VERSION_MAJOR 0
#endif
#ifndef TELVAR_VERSION_MINOR
#define TELVAR_VERSION_MINOR 0
#endif
#ifndef TELVAR_VERSION_PATCH
#define TELVAR_VERSION_PATCH 0
#endif
#ifndef TELVAR_VERSION_TWEAK
#define TELVAR_VERSION_TWEAK 0
#endif

namespace {

// Each word holds two 16-bit parts, so major 2 and minor 5 give 0x00020005. A minor or tweak
// number above 65535 would run into the upper half.
constexpr uint32_t kMS = (TELVAR_VERSION_MAJOR << 16) | TELVAR_VERSION_MINOR;
constexpr uint32_t kLS = (TELVAR_VERSION_PATCH << 16) | TELVAR_VERSION_TWEAK;
constexpr char kSectionName[] = ".telvar_version";

// VOS_NT_WINDOWS32 and VFT_APP, the values a Windows build of the programs would carry.
[[gnu::section(".telvar_version"), gnu::used, gnu::aligned(4)]]
const VS_FIXEDFILEINFO kOwnVersion = {
    kFixedFileInfoSignature, 0x00010000, kMS, kLS, kMS, kLS, 0x3F, 0, 0x40004, 1, 0, 0, 0};

class File {
 public:
  explicit File(const std::wstring& path)
      : fd_(open(Platform::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  // A short read counts as failure, so a truncated file never passes for a whole structure. A file
  // that could not be opened also shows up here, as false.
  bool Read(uint64_t offset, void* out, size_t size) const {
    return fd_ >= 0 && pread(fd_, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  }

 private:
  int fd_;
};

// Copies the bytes because a field inside a byte buffer need not be aligned for its type. The
// value is taken in the host's byte order.
template <typename T>
T Field(const unsigned char* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

const VS_FIXEDFILEINFO& OwnFileVersionInfo() { return kOwnVersion; }

bool GetFileVersionInfoFixed(const std::wstring& path, VS_FIXEDFILEINFO& info) {
  File file(path);
  unsigned char header[64];
  if (!file.Read(0, header, sizeof header)) return false;
  // 64-bit little-endian ELF only: the programs are built so.
  if (std::memcmp(header, "\x7f" "ELF", 4) != 0 || header[4] != 2 || header[5] != 1) return false;
  auto sectionsAt = Field<uint64_t>(header + 0x28);
  auto entrySize = Field<uint16_t>(header + 0x3A);
  auto count = Field<uint16_t>(header + 0x3C);
  auto namesIndex = Field<uint16_t>(header + 0x3E);
  // An entry of at least 64 bytes keeps the fields read below (up to offset 0x28) inside it, and
  // namesIndex must point into the table.
  if (entrySize < 64 || count == 0 || namesIndex >= count || count > 4096) return false;

  std::vector<unsigned char> sections(static_cast<size_t>(count) * entrySize);
  if (!file.Read(sectionsAt, sections.data(), sections.size())) return false;
  auto section = [&](size_t i) { return sections.data() + i * entrySize; };
  uint64_t namesAt = Field<uint64_t>(section(namesIndex) + 0x18);
  uint64_t namesSize = Field<uint64_t>(section(namesIndex) + 0x20);
  if (namesSize == 0 || namesSize > (1u << 20)) return false;
  std::vector<char> names(namesSize);
  if (!file.Read(namesAt, names.data(), names.size())) return false;

  for (size_t i = 0; i < count; ++i) {
    uint32_t nameAt = Field<uint32_t>(section(i));
    if (nameAt >= namesSize) continue;
    // The length is bounded by the rest of the table, so a last name without a terminator ends
    // there.
    std::string_view name(names.data() + nameAt, strnlen(names.data() + nameAt, namesSize - nameAt));
    if (name != kSectionName) continue;
    if (Field<uint64_t>(section(i) + 0x20) != sizeof(VS_FIXEDFILEINFO)) return false;
    VS_FIXEDFILEINFO found;
    if (!file.Read(Field<uint64_t>(section(i) + 0x18), &found, sizeof found)) return false;
    if (found.dwSignature != kFixedFileInfoSignature) return false;
    // The caller's record is written only after the size and signature checks; on false it is
    // unchanged.
    info = found;
    return true;
  }
  return false;
}

/*
 * Collects the system's name, version, memory and processor figures by reading uname, the
 * os-release file and /proc as text and picking values out of it. ReadOsRelease supplies the text
 * that OsReleaseValue searches by key; GetWindowsVersion and GetWindowsProductName join such
 * values with uname's release. ReadFigures takes its memory values from /proc and turns to
 * sysinfo() when the total is missing. Nothing is cached, so each call reads the system again. A
 * value missing from those texts becomes zero, an empty string or a default name, not an error.
 */
#include "common/SystemInformation.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/core/Files.h"
#include "platform/core/Format.h"
#include "platform/core/Text.h"

namespace SystemInfo {
namespace {

// The capacity must be at least 1, because capacity - 1 would wrap on 0. Longer text is cut to
// leave room for the terminator, so a 128-character field holds at most 127 characters.
void CopyCut(wchar_t* array, size_t capacity, std::wstring_view text) {
  size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, array);
  array[n] = L'\0';
}

// A "kB" figure of a /proc status-style text, in bytes; 0 when missing.
uint64_t KiloBytesField(std::string_view text, std::string_view key) {
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string_view::npos) {
    // A hit counts only at the start of a line and directly before a colon, so a key inside a
    // longer field name is passed over. strtoull skips the padding blanks and stops at the unit:
    // "MemTotal:   2048 kB" gives 2097152.
    if ((at == 0 || text[at - 1] == '\n') && text.substr(at + key.size(), 1) == ":")
      return std::strtoull(std::string(text.substr(at + key.size() + 1, 32)).c_str(), nullptr, 10) * 1024;
    at += key.size();
  }
  return 0;
}

std::string ReadProcFile(const char* path) {
  // /proc files report size 0, so they are read by stream rather than by size.
  std::string text;
  if (FILE* f = std::fopen(path, "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace

std::wstring OsReleaseValue(std::string_view osRelease, std::string_view key) {
  size_t start = 0;
  while (start < osRelease.size()) {
    size_t end = osRelease.find('\n', start);
    if (end == std::string_view::npos) end = osRelease.size();
    std::string_view line = osRelease.substr(start, end - start);
    start = end + 1;
    // The key must reach exactly to the "=": "VERSION" does not match a "VERSION_ID=" line, nor
    // "NAME" a "PRETTY_NAME=" line. The first matching line wins.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
      continue;
    std::string_view raw = line.substr(key.size() + 1);
    std::string value;
    char quote = (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) ? raw[0] : 0;
    for (size_t i = quote ? 1 : 0; i < raw.size(); ++i) {
      if (quote && raw[i] == quote) break;
      // A backslash is an escape only inside double quotes; in single-quoted or bare values it
      // stays as text.
      if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    return Platform::Utf8ToWide(value);
  }
  return {};
}

std::wstring ComposeProductName(std::string_view osRelease, std::string_view kernelRelease,
                                std::string_view machine) {
  std::wstring name = OsReleaseValue(osRelease, "PRETTY_NAME");
  if (name.empty()) name = L"Linux";  // the os-release default
  name += L" (kernel " + Platform::Utf8ToWide(kernelRelease) + L")";
  std::wstring word;
  // "x86_64" and "aarch64" contain "64", while "i686" and "armv7l" meet the 32-bit tests. Other
  // machines get no width at all.
  if (machine.find("64") != std::string_view::npos)
    word = L", 64-bit";
  else if ((machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") ||
           machine.substr(0, 3) == "arm")
    word = L", 32-bit";
  return name + word;
}

std::string ReadOsRelease() {
  for (const wchar_t* path : {L"/etc/os-release", L"/usr/lib/os-release"})
    if (auto text = Platform::ReadWholeFile(path)) return *text;
  return {};
}

std::wstring ProcessorArchitectureName(std::string_view machine) {
  if (machine == "x86_64") return L"x64";
  if (machine == "ia64") return L"Intel Itanium";
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return L"x86";
  return {};
}

uint32_t MemoryLoad(uint64_t total, uint64_t available) {
  // An available figure above the total would wrap the unsigned subtraction. Otherwise the
  // percentage is rounded down: 8000 total with 2100 available gives 73.
  if (total == 0 || available > total) return 0;
  return static_cast<uint32_t>((total - available) * 100 / total);
}

Figures ReadFigures() {
  Figures figures;
  utsname uts{};
  if (uname(&uts) == 0) figures.architecture = ProcessorArchitectureName(uts.machine);
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  figures.processors = processors > 0 ? static_cast<uint32_t>(processors) : 0;
  std::string meminfo = ReadProcFile("/proc/meminfo");
  figures.totalPhysical = KiloBytesField(meminfo, "MemTotal");
  figures.availablePhysical = KiloBytesField(meminfo, "MemAvailable");
  if (figures.totalPhysical == 0) {
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
      // sysinfo counts in units of mem_unit bytes; the cast widens first, so the product is
      // computed in 64 bits.
      figures.totalPhysical = static_cast<uint64_t>(si.totalram) * si.mem_unit;
      figures.availablePhysical = static_cast<uint64_t>(si.freeram) * si.mem_unit;
    }
  }
  figures.memoryLoadPercent = MemoryLoad(figures.totalPhysical, figures.availablePhysical);
  std::string status = ReadProcFile("/proc/self/status");
  figures.workingSet = KiloBytesField(status, "VmRSS");
  figures.peakWorkingSet = KiloBytesField(status, "VmHWM");
  return figures;
}

}  // namespace SystemInfo

bool GetWindowsVersion(WindowsVersionInfo& info) {
  utsname uts{};
  if (uname(&uts) != 0) return false;
  int major = 0, minor = 0, patch = 0;
  // Scanning stops at the first mismatch, and numbers not reached stay 0: "6.1.0-18-amd64" gives
  // 6, 1 and 0.
  std::sscanf(uts.release, "%d.%d.%d", &major, &minor, &patch);
  std::string osRelease = SystemInfo::ReadOsRelease();
  std::wstring name = SystemInfo::OsReleaseValue(osRelease, "NAME");
  SystemInfo::CopyCut(info.name, std::size(info.name), name.empty() ? L"Linux" : name);
  SystemInfo::CopyCut(info.servicePack, std::size(info.servicePack),
                      SystemInfo::OsReleaseValue(osRelease, "VERSION"));
  // As the Windows figure: "major.minor" read as a decimal number.
  info.versionNumber = std::wcstod(Platform::FormatWide(L"%d.%d", major, minor).c_str(), nullptr);
  info.buildNumber = static_cast<uint32_t>(patch);
  info.isNT = false;
  info.is9x = false;
  return true;
}

int GetWindowsProductName(wchar_t* buffer) {
  utsname uts{};
  if (!buffer || uname(&uts) != 0) return 1;
  std::wstring name = SystemInfo::ComposeProductName(SystemInfo::ReadOsRelease(), uts.release, uts.machine);
  size_t used = std::wcslen(buffer);
  // The name goes behind the text already there, which must be terminated. With 250 characters in
  // use, 5 more and the terminator fit; from 255 on nothing is added.
  if (used < 255) SystemInfo::CopyCut(buffer + used, 256 - used, name);
  return 1;
}

std::wstring GetIEVersion() { return L"0.0"; }

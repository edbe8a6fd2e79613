// What the console knows of the machine it runs on: the system's name and version (from uname
// and the os-release file), memory and processor figures (sysinfo and /proc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct WindowsVersionInfo {
  wchar_t name[128] = {};         // the system's name (os-release NAME)
  wchar_t servicePack[128] = {};  // its release (os-release VERSION)
  double versionNumber = 0;       // kernel major.minor read as one decimal number
  uint32_t buildNumber = 0;       // kernel patch level
  bool isNT = false;              // the Windows families: never on Linux
  bool is9x = false;
};

// Fills the record; false (record untouched) when the kernel version cannot be read.
bool GetWindowsVersion(WindowsVersionInfo& info);

// Appends the system's full name to `buffer` (256 characters, zeroed by the caller), for example
// "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64), 64-bit". Returns 1.
int GetWindowsProductName(wchar_t* buffer);

// There is no Internet Explorer: "0.0".
std::wstring GetIEVersion();

namespace SystemInfo {

// A value of an os-release file (quotes and escapes removed); empty when missing.
std::wstring OsReleaseValue(std::string_view osRelease, std::string_view key);
// The full name from an os-release text and uname's release and machine.
std::wstring ComposeProductName(std::string_view osRelease, std::string_view kernelRelease,
                                std::string_view machine);
// The os-release text of this machine (/etc/os-release, else /usr/lib/os-release).
std::string ReadOsRelease();

// "x64", "x86", "Intel Itanium" by uname's machine; empty for others.
std::wstring ProcessorArchitectureName(std::string_view machine);

struct Figures {
  std::wstring architecture;
  uint32_t processors = 0;
  uint32_t memoryLoadPercent = 0;
  uint64_t totalPhysical = 0;
  uint64_t availablePhysical = 0;
  uint64_t workingSet = 0;      // resident set of this process
  uint64_t peakWorkingSet = 0;  // its high-water mark
};
Figures ReadFigures();
// Memory load in percent from total and available bytes, as the Windows figure counts it.
uint32_t MemoryLoad(uint64_t total, uint64_t available);

}  // namespace SystemInfo

// The crash handler: on a fatal signal it lets the application save what it can, writes the
// crash files (a dump, a system-information file, the report configuration) into a private
// per-user folder in the temporary folder and starts the report sender "faultpost" beside the
// program, then ends the process with exit code 1.
//
// Everything the signal handler writes is prepared at installation, so that at the crash it
// only opens, writes and starts a program (async-signal-safe calls only; the application's
// crash callback is the one exception and must keep to what it can do there).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/SystemInformation.h"
#include "platform/core/Format.h"

namespace CrashHandler {

struct Config {
  std::wstring appName;
  std::wstring appPath;
  std::wstring appParams;
  std::wstring reportUrl;  // empty: the sender keeps the report and uploads nothing
  std::function<void()> crashCallback;
  std::map<std::wstring, std::wstring> texts;
  bool rightToLeft = false;
  bool noRestart = false;
  std::wstring dumpFile;    // set by the handler
  std::wstring dumpFileEx;  // set by the handler
  std::vector<std::pair<std::wstring, std::wstring>> fileList;
  std::wstring appVersion;  // set by the handler
};

// What a crash reports: the signal and the faulting address (signal 0 when there is none).
struct CrashContext {
  int signal = 0;
  const void* address = nullptr;
};

// The configuration the console installs: its name, program file and "--restore", the report
// address (the "CRASHREPORTURL" setting; empty means reports stay local) and the sender's
// dialog texts, each looked up by its text id (in the loaded language pack when no lookup is
// given).
Config MakeApplicationConfig(const std::wstring& reportUrl,
                             const std::function<std::wstring(const std::wstring& id)>& text = nullptr);

// Copies the configuration, prepares the crash files' paths and contents and takes over the
// fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT). `senderPath` overrides the
// sender beside the program. False when the private folder cannot be made.
bool Install(const Config& config, const std::wstring& senderPath = {});
void SetConfig(const Config& config);
// The handler's copy (with the paths it set).
const Config& CurrentConfig();

// The crash: callback, dump, extended dump, system information, configuration, sender, exit 1.
[[noreturn]] void UnhandledExceptionFilter(const CrashContext* context);

// Writes a dump (signal, address, backtrace, memory map; the extended one adds the process
// status) to MakeTempFilePath(name, "dmp"); the path goes to `path`, empty on failure.
bool WriteMiniDump(const CrashContext* context, std::wstring& path, bool extended);
bool WriteSystemInformation(std::wstring& path);
bool WriteReportConfig(const std::wstring& path, const Config& config);

// The private crash folder (0700, "telvar-crash-<uid>" in the temporary folder), the name, "_",
// the millisecond tick, ".", the extension.
std::wstring MakeTempFilePath(const std::wstring& name, const std::wstring& extension);
std::wstring CrashFolder();

// "major.minor.patch.build" of the program file's version record; "0.0.0.0" when it has none,
// empty when the file cannot be read.
std::wstring GetProductVersion();
std::wstring ProductVersionOf(const std::wstring& programFile);

// The two XML files' contents.
std::string SystemInformationXml(const std::wstring& appVersion, const std::wstring& productName,
                                 const std::wstring& ieVersion, const SystemInfo::Figures& figures);
std::string ReportConfigXml(const Config& config);

// Formatted text of at most 511 characters.
template <typename... Args>
std::wstring FormatText(std::wstring_view format, const Args&... args) {
  std::wstring text = Platform::FormatWide(format, args...);
  if (text.size() > 511) text.resize(511);
  return text;
}

}  // namespace CrashHandler

/*
 * Gets a crash report ready while the process is healthy, then writes and hands it over when a
 * fatal signal arrives. Install builds the paths, the sender's arguments and the file contents in
 * advance and registers OnSignal. From there UnhandledExceptionFilter mostly copies prepared bytes
 * with plain system calls, starts the sender program and ends the process. Work that needs the
 * heap or string conversion belongs on the Install side, because a signal may interrupt the
 * allocator itself. WriteMiniDump and WriteSystemInformation write the same kinds of file on
 * request, from ordinary code.
 */
#include "common/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/FileVersion.h"
#include "common/StringUtil.h"
#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "shared/XmlDocument.h"

extern char** environ;

namespace CrashHandler {
namespace {

// SIGABRT covers abort(), where an uncaught C++ exception ends up by default.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;
constexpr char kDumpFailed[] = "Failed to create crash dump file.";
constexpr char kConfigFailed[] = "Failed to write crash reporter configuration file.";
constexpr char kSenderFailed[] = "Failed to launch crash reporter.";

// Everything the signal handler needs, made at installation; never freed.
struct Prepared {
  Config config;
  // Native narrow paths, so the handler can pass c_str() to system calls without converting
  // anything.
  std::string dumpPath, dumpExPath, infoPath, configPath, senderPath;
  std::string appLine;  // "<name> <version>"
  std::string infoBytes;
  std::string configBytes[4];  // by (extended dump written) * 2 + (information written)
  // Points into senderPath and configPath; when those strings change, it has to be set again.
  char* senderArgv[3] = {};
};

Prepared* g_prepared = nullptr;

uint32_t TickCount() { return Platform::GetTickCount(); }

std::wstring MakePathAt(const std::wstring& name, const std::wstring& extension, uint32_t tick) {
  return CrashFolder() + Platform::kPathSeparator + name + L"_" + std::to_wstring(tick) + L"." +
         extension;
}

// The two XML files: no declaration, every element on its own line (CR LF), UTF-8.
std::string DocumentBytes(const XmlDocument& document) {
  return Platform::WideToUtf8(document.GetDocument());
}

// --- async-signal-safe output ----------------------------------------------------------------

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // A write may take only part of the data, so the loop moves on by what was taken. An
    // interrupted call is repeated; a result of 0 counts as failure, or the loop might never end.
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteText(int fd, const char* text) { return WriteAll(fd, text, strlen(text)); }

bool WriteNumber(int fd, uint64_t value, unsigned base) {
  // Digits fill the buffer from its end: 255 in base 16 puts "f" at index 23 and then at 22, and
  // two bytes are written from index 22. A 64-bit value needs at most 20 decimal or 16 hexadecimal
  // digits, so 24 places are enough for the bases used here. The digit table ends at base 16.
  char digits[24];
  size_t n = 0;
  do {
    digits[sizeof digits - 1 - n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value && n < sizeof digits);
  return WriteAll(fd, digits + sizeof digits - n, n);
}

void CopyFileInto(int fd, const char* path) {
  int in = open(path, O_RDONLY | O_CLOEXEC);
  // Best effort: a source that cannot be opened leaves its section empty, and the dump still
  // counts as written.
  if (in < 0) return;
  char buffer[4096];
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0 && !WriteAll(fd, buffer, static_cast<size_t>(n))) break;
  close(in);
}

// A new 0600 file; the private folder is the user's own, so a file left by an earlier run is
// removed first rather than written through.
int CreateFresh(const char* path) {
  // The result is ignored, as usually there is nothing to remove. If a file is still there, O_EXCL
  // makes the open fail.
  unlink(path);
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool WritePreparedFile(const std::string& path, const std::string& bytes) {
  int fd = CreateFresh(path.c_str());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  // The close stands first so that it runs even after a failed write. Its result counts too,
  // because a write error may surface only then.
  return close(fd) == 0 && ok;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "none";
  }
}

bool WriteDumpFile(const char* path, const CrashContext* context, const char* appLine,
                   bool extended) {
  int fd = CreateFresh(path);
  if (fd < 0) return false;
  bool ok = WriteText(fd, extended ? "Crash dump (extended)\nApplication: " : "Crash dump\nApplication: ") &&
            WriteText(fd, appLine) && WriteText(fd, "\nProcess: ") &&
            WriteNumber(fd, static_cast<uint64_t>(getpid()), 10) && WriteText(fd, "\nSignal: ");
  if (ok && context) {
    ok = WriteNumber(fd, static_cast<uint64_t>(context->signal), 10) && WriteText(fd, " (") &&
         WriteText(fd, SignalName(context->signal)) && WriteText(fd, ")\nAddress: 0x") &&
         WriteNumber(fd, reinterpret_cast<uintptr_t>(context->address), 16) && WriteText(fd, "\n");
  } else if (ok) {
    ok = WriteText(fd, "none (no exception information)\n");
  }
  if (ok) {
    void* frames[128];
    int count = backtrace(frames, 128);
    ok = WriteText(fd, "Backtrace:\n");
    // Writes straight to the descriptor; backtrace_symbols would call malloc, which may hang or
    // fail when the heap is broken.
    backtrace_symbols_fd(frames, count, fd);
    ok = ok && WriteText(fd, "Memory map:\n");
    CopyFileInto(fd, "/proc/self/maps");
    // No memory contents: they would carry passwords, session ids and chat text.
    if (extended && WriteText(fd, "Status:\n")) CopyFileInto(fd, "/proc/self/status");
  }
  return close(fd) == 0 && ok;
}

void Message(const char* text) {
  WriteText(STDERR_FILENO, text);
  WriteText(STDERR_FILENO, "\n");
}

bool StartSender(Prepared& p) {
  int report[2];
  // Close-on-exec turns the pipe into the answer: a successful exec closes the child's write end
  // and the parent reads end of file, while a failed one sends an int.
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  // vfork: no fork handlers and no copy of a process whose heap may be broken; the child only
  // execs or exits.
  pid_t pid = vfork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    // The crashing signal is blocked while its handler runs, and a signal mask survives exec;
    // without this the sender would start with that signal blocked.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(p.senderPath.c_str(), p.senderArgv, environ);
    int error = errno;
    [[maybe_unused]] auto n = write(report[1], &error, sizeof error);
    // The vfork child shares the parent's memory, so exit would run the parent's atexit handlers
    // and flush its streams.
    _exit(127);
  }
  // The parent's own write end has to go before the read, which would otherwise never see end of
  // file.
  close(report[1]);
  bool started = false;
  if (pid > 0) {
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    started = (n == 0);  // the pipe closed on exec without a word
  }
  close(report[0]);
  return started;
}

void OnSignal(int signal, siginfo_t* info, void*) {
  static volatile sig_atomic_t entered = 0;
  if (entered) _exit(1);  // a fault inside the handler itself
  entered = 1;
  CrashContext context{signal, info ? info->si_addr : nullptr};
  UnhandledExceptionFilter(&context);
}

bool PrepareFolder() {
  std::string folder = Platform::NativePath(CrashFolder());
  // An existing folder makes this fail, which does not matter: the checks below decide.
  mkdir(folder.c_str(), 0700);
  struct stat st {};
  // Not a link, not someone else's: the names in it are predictable.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return false;
  return (st.st_mode & 0777) == 0700 || chmod(folder.c_str(), 0700) == 0;
}

std::wstring ProgramFile() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? Platform::Utf8ToWide(std::string(buffer, static_cast<size_t>(n))) : std::wstring();
}

std::wstring ProductName() {
  wchar_t buffer[256] = {};
  GetWindowsProductName(buffer);
  return buffer;
}

}  // namespace

// Fills in what is known without a crash; Install adds the version and the two dump paths. A given
// text function replaces the language pack as the source of the wording.
Config MakeApplicationConfig(const std::wstring& reportUrl,
                             const std::function<std::wstring(const std::wstring&)>& text) {
  static const std::pair<const wchar_t*, const wchar_t*> kTexts[] = {
      {L"Title", L"IDS_CRASHMAN_TITLE"},           {L"Description", L"IDS_CRASHMAN_DESCRIPTION"},
      {L"ReproSteps", L"IDS_CRASHMAN_REPROSTEPS"}, {L"RestartApp", L"IDS_CRASHMAN_RESTARTAPP"},
      {L"Ignore", L"IDS_CRASHMAN_IGNORE"},         {L"SendReport", L"IDS_CRASHMAN_SENDREPORT"},
      {L"SendEx", L"IDS_CRASHMAN_SENDEX"},         {L"SendExDesc", L"IDS_CRASHMAN_SENDEXDESC"},
  };
  Config config;
  config.appName = L"Telvar Desktop";
  config.appPath = ProgramFile();
  config.appParams = L"--restore";
  config.reportUrl = reportUrl;
  for (const auto& [name, id] : kTexts) config.texts[name] = text ? text(id) : LangString(id);
  return config;
}

std::wstring CrashFolder() {
  return GetTempFolder() + L"telvar-crash-" + std::to_wstring(getuid());
}

std::wstring MakeTempFilePath(const std::wstring& name, const std::wstring& extension) {
  return MakePathAt(name, extension, TickCount());
}

void SetConfig(const Config& config) {
  if (!g_prepared) g_prepared = new Prepared;
  // Replaces the settings only. The paths and bytes the handler uses are rebuilt by Install.
  g_prepared->config = config;
}

const Config& CurrentConfig() {
  static const Config kEmpty;
  return g_prepared ? g_prepared->config : kEmpty;
}

std::wstring ProductVersionOf(const std::wstring& programFile) {
  if (access(Platform::NativePath(programFile).c_str(), R_OK) != 0) return {};
  VS_FIXEDFILEINFO info;
  if (!GetFileVersionInfoFixed(programFile, info)) return L"0.0.0.0";
  return Platform::FormatWide(L"%d.%d.%d.%d", info.dwProductVersionMS >> 16,
                              info.dwProductVersionMS & 0xFFFF, info.dwProductVersionLS >> 16,
                              info.dwProductVersionLS & 0xFFFF);
}

std::wstring GetProductVersion() { return ProductVersionOf(L"/proc/self/exe"); }

std::string SystemInformationXml(const std::wstring& appVersion, const std::wstring& productName,
                                 const std::wstring& ieVersion, const SystemInfo::Figures& f) {
  const std::pair<const wchar_t*, std::wstring> items[] = {
      {L"AppVersion", appVersion},
      {L"WinVersion", productName},
      {L"IEVersion", ieVersion},
      {L"ProcessorArchitecture", f.architecture},
      {L"NumberOfProcessors", Platform::FormatWide(L"%u", f.processors)},
      {L"MemoryLoad", Platform::FormatWide(L"%u%%", f.memoryLoadPercent)},
      {L"TotalPhysMemory", Platform::FormatWide(L"%I64u bytes", f.totalPhysical)},
      {L"AvailPhysMemory", Platform::FormatWide(L"%I64u bytes", f.availablePhysical)},
      {L"ProcessMemWorkingSet", Platform::FormatWide(L"%I64u bytes", f.workingSet)},
      {L"ProcessMemPeakWorkingSet", Platform::FormatWide(L"%I64u bytes", f.peakWorkingSet)},
  };
  XmlDocument xml;
  xml.AddElement(L"Root");
  for (const auto& [name, value] : items) xml.AddChildElement(name, value);
  return DocumentBytes(xml);
}

std::string ReportConfigXml(const Config& config) {
  XmlDocument xml;
  xml.AddElement(L"Root");
  xml.EnterElement();
  xml.AddElement(L"AppName", config.appName);
  xml.AddElement(L"AppVer", config.appVersion);
  xml.AddElement(L"AppPath", config.appPath);
  xml.AddElement(L"AppParams", config.appParams);
  xml.AddElement(L"ReportURL", config.reportUrl);
  xml.AddElement(L"NoRestart", Platform::FormatWide(L"%d", config.noRestart ? 1 : 0));
  // The order of calls matters from here: attributes and child elements go to the element added
  // last, so the String entries must follow Lang and the File entries must follow FileList.
  xml.AddElement(L"Lang");
  xml.SetAttribute(L"RTL", config.rightToLeft ? L"1" : L"0");
  for (const auto& [id, text] : config.texts) {
    xml.AddChildElement(L"String", text);
    xml.SetChildAttribute(L"ID", id);
  }
  xml.AddElement(L"DumpFile", config.dumpFile);
  xml.AddElement(L"DumpFileEx", config.dumpFileEx);
  xml.AddElement(L"FileList");
  for (const auto& [name, path] : config.fileList) {
    xml.AddChildElement(L"File", path);
    xml.SetChildAttribute(L"Name", name);
  }
  return DocumentBytes(xml);
}

// A null context gives a dump without signal details, and path is empty after a failure. The file
// name starts with the configured application name, so SetConfig has to come first.
bool WriteMiniDump(const CrashContext* context, std::wstring& path, bool extended) {
  std::wstring name = CurrentConfig().appName + (extended ? L"_Extended" : L"");
  path = MakeTempFilePath(name, L"dmp");
  std::string appLine = Platform::WideToUtf8(CurrentConfig().appName + L" " + GetProductVersion());
  if (!PrepareFolder() || !WriteDumpFile(Platform::NativePath(path).c_str(), context, appLine.c_str(), extended)) {
    path.clear();
    return false;
  }
  return true;
}

bool WriteSystemInformation(std::wstring& path) {
  path = MakeTempFilePath(CurrentConfig().appName, L"xml");
  return PrepareFolder() &&
         Platform::WriteFileAtomically(path, SystemInformationXml(GetProductVersion(), ProductName(),
                                                                  GetIEVersion(), SystemInfo::ReadFigures()),
                                       0600);
}

bool WriteReportConfig(const std::wstring& path, const Config& config) {
  return Platform::WriteFileAtomically(path, ReportConfigXml(config), 0600);
}

bool Install(const Config& config, const std::wstring& senderPath) {
  SetConfig(config);
  Prepared& p = *g_prepared;
  if (!PrepareFolder()) return false;

  // One tick serves the four names, so the files of a run share a number: at 5000 they are "Telvar
  // Desktop_5000" with dmp, xml and config, and "Telvar Desktop_Extended_5000.dmp".
  uint32_t tick = TickCount();
  p.config.dumpFile = MakePathAt(config.appName, L"dmp", tick);
  p.config.dumpFileEx = MakePathAt(config.appName + L"_Extended", L"dmp", tick);
  p.config.appVersion = GetProductVersion();
  std::wstring infoPath = MakePathAt(config.appName, L"xml", tick);
  std::wstring configPath = MakePathAt(config.appName, L"config", tick);
  p.dumpPath = Platform::NativePath(p.config.dumpFile);
  p.dumpExPath = Platform::NativePath(p.config.dumpFileEx);
  p.infoPath = Platform::NativePath(infoPath);
  p.configPath = Platform::NativePath(configPath);
  p.senderPath = Platform::NativePath(senderPath.empty() ? GetProgramFolder() + L"faultpost" : senderPath);
  p.appLine = Platform::WideToUtf8(config.appName + L" " + p.config.appVersion);
  // Read now because building XML needs the heap; a crash report therefore shows the memory
  // figures at installation, not at the crash.
  p.infoBytes = SystemInformationXml(p.config.appVersion, ProductName(), GetIEVersion(),
                                     SystemInfo::ReadFigures());
  // Which files exist is known only at the crash, when XML can no longer be built, so each
  // combination is prepared. An extended dump without an information file is 1 * 2 + 0 = 2: that
  // variant keeps dumpFileEx and lists no "Information" entry. The sender is thus not pointed at a
  // file that was not written.
  for (int extended = 0; extended < 2; ++extended) {
    for (int information = 0; information < 2; ++information) {
      Config variant = p.config;
      if (!extended) variant.dumpFileEx.clear();
      if (information) variant.fileList.emplace_back(L"Information", infoPath);
      p.configBytes[extended * 2 + information] = ReportConfigXml(variant);
    }
  }
  // The sender gets the configuration file as its only argument: no shell, no quoting.
  p.senderArgv[0] = p.senderPath.data();
  p.senderArgv[1] = p.configPath.data();
  p.senderArgv[2] = nullptr;

  // backtrace loads its unwinder on first use; that must not happen inside the handler.
  void* frames[4];
  backtrace(frames, 4);

  // Static because the kernel goes on using it after Install returns. Once the thread's own stack
  // has overflowed, the handler has no room to run there.
  static std::unique_ptr<char[]> altStack(new char[kAltStackSize]);
  stack_t stack{};
  stack.ss_sp = altStack.get();
  stack.ss_size = kAltStackSize;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
  return true;
}

// Does not return: each path ends in _exit, which skips atexit handlers and static destructors
// that could touch damaged state.
void UnhandledExceptionFilter(const CrashContext* context) {
  if (!g_prepared) _exit(1);
  Prepared& p = *g_prepared;
  if (p.config.crashCallback) p.config.crashCallback();

  // This dump is required, so its failure ends the report. The extended dump and the information
  // file below may fail; they only choose the configuration variant.
  if (!WriteDumpFile(p.dumpPath.c_str(), context, p.appLine.c_str(), false)) {
    Message(kDumpFailed);
    _exit(1);
  }
  bool extended = WriteDumpFile(p.dumpExPath.c_str(), context, p.appLine.c_str(), true);
  bool information = WritePreparedFile(p.infoPath, p.infoBytes);
  // The index must follow the rule used in Install: both files written gives 2 + 1 = 3, neither
  // gives 0.
  if (!WritePreparedFile(p.configPath, p.configBytes[(extended ? 2 : 0) + (information ? 1 : 0)])) {
    Message(kConfigFailed);
    _exit(1);
  }
  if (!StartSender(p)) Message(kSenderFailed);
  _exit(1);
}

}  // namespace CrashHandler

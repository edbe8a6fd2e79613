/*
 * Works out the folders for data, settings, temporary and runtime files from the environment, with
 * fixed defaults when a variable is unset or empty. EnvFolder strips trailing separators, so the
 * callers can append their own parts. RuntimeFolder also creates its folder on each call.
 */
#include "platform/core/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/core/Text.h"

namespace Platform {
namespace {

std::wstring EnvFolder(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return {};
  // "/data//" becomes "/data", but a lone "/" is kept.
  std::wstring w = Utf8ToWide(v);
  while (w.size() > 1 && w.back() == kPathSeparator) w.pop_back();
  return w;
}

}  // namespace

std::string NativePath(const std::wstring& path) { return WideToUtf8(path); }

std::wstring HomeFolder() {
  std::wstring home = EnvFolder("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return Utf8ToWide(pw->pw_dir);
  return L"/tmp";
}

std::wstring ProgramFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  // readlink writes no closing zero, so the length has to come from its result.
  std::wstring path = Utf8ToWide(std::string(buffer.data(), static_cast<size_t>(n)));
  auto slash = path.rfind(kPathSeparator);
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring UserDataFolder() {
  std::wstring v = EnvFolder("XDG_DATA_HOME");
  return v.empty() ? HomeFolder() + L"/.local/share" : v;
}

std::wstring UserConfigFolder() {
  std::wstring v = EnvFolder("XDG_CONFIG_HOME");
  return v.empty() ? HomeFolder() + L"/.config" : v;
}

std::wstring TempFolder() {
  std::wstring v = EnvFolder("TMPDIR");
  return (v.empty() ? std::wstring(L"/tmp") : v) + kPathSeparator;
}

std::wstring RuntimeFolder() {
  std::wstring base = EnvFolder("XDG_RUNTIME_DIR");
  // TempFolder already ends in a separator. The user id keeps users who share a temp folder apart:
  // user 1000 gets a name ending in -1000.
  std::wstring folder = base.empty()
                            ? TempFolder() + L"telvar-" + std::to_wstring(getuid())
                            : base + L"/telvar";
  CreateFolders(folder, 0700);
  return folder;
}

bool CreateFolders(const std::wstring& path, unsigned mode) {
  if (path.empty()) return false;
  std::string native = NativePath(path);
  // Starts at 1 to pass over the leading slash: "/a/b" makes "/a", then "/a/b". Folders that exist
  // keep their mode.
  for (size_t i = 1; i <= native.size(); ++i) {
    if (i < native.size() && native[i] != '/') continue;
    std::string part = native.substr(0, i);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  // EEXIST also comes back for a plain file of that name, so the end result is checked.
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace Platform

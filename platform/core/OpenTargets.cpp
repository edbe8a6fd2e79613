/*
 * Decides which links and local files may be opened. Links are judged by scheme against a fixed
 * list; files must first be recorded with AllowOpeningFile, and IsOpenableFile then looks them up.
 * Both file functions resolve paths the same way, since the shared set is compared by exact text.
 */
#include "platform/core/OpenTargets.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/core/Paths.h"
#include "platform/core/Text.h"

namespace Platform {
namespace {

std::mutex allowedLock;
std::set<std::string> allowedFiles;  // resolved when recorded

// The path with every link and "." or ".." resolved; empty when it does not exist.
std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

std::wstring SchemeOf(std::wstring_view target) {
  size_t colon = target.find(L':');
  // The first colon must end a well-formed scheme: "a/b:c" has none because of the slash.
  if (colon == std::wstring_view::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    wchar_t c = target[i];
    bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
              (i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'));
    if (!ok) return {};
  }
  return ToLower(target.substr(0, colon));
}

bool IsOpenableScheme(std::wstring_view scheme) {
  const std::wstring lower = ToLower(scheme);
  for (std::wstring_view allowed : kOpenableSchemes)
    if (lower == allowed) return true;
  return false;
}

void AllowOpeningFile(const std::wstring& path) {
  // A relative path would depend on the current folder, so it is not recorded.
  if (path.empty() || path[0] != kPathSeparator) return;
  // A file still to be written (a name chosen for saving) is recorded by its folder.
  const std::string given = WideToUtf8(path);
  std::string resolved = ResolvedPath(given);
  if (resolved.empty()) {
    const size_t slash = given.rfind('/');
    // For "/new.txt" the part before the slash is empty, so the root is named outright.
    const std::string folder = ResolvedPath(slash == 0 ? std::string("/") : given.substr(0, slash));
    if (folder.empty()) return;
    // With /home/u/out linking to /data, "/home/u/out/new.txt" is recorded as "/data/new.txt". The
    // root already ends in a slash and gets no second one.
    resolved = (folder == "/" ? folder : folder + "/") + given.substr(slash + 1);
  }
  std::lock_guard lock(allowedLock);
  allowedFiles.insert(resolved);
}

bool IsOpenableFile(std::wstring_view path) {
  if (path.empty() || path[0] != kPathSeparator) return false;
  const std::string target = ResolvedPath(WideToUtf8(path));
  struct stat info {};
  // Folders, devices and pipes are refused even when recorded.
  if (target.empty() || stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::lock_guard lock(allowedLock);
  return allowedFiles.count(target) != 0;
}

}  // namespace Platform

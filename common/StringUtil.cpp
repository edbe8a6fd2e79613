/*
 * Wraps the platform layer's text conversion, path and whole-file calls in plain functions, and
 * adds path splitting, size texts and a recursive file search. The conversion functions first
 * narrow their input through one shared counting helper, then hand it to the platform. File
 * functions report failure by their return value and fill the caller's output after the read has
 * succeeded. The search works in UTF-8 inside and turns paths back to wide text when it reports
 * them.
 */
#include "common/StringUtil.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <memory>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

namespace {

// Any negative count means "up to the first NUL", or the whole view if it has none. A count beyond
// the end is clamped by substr, so it does not read past the view.
template <typename Char>
std::basic_string_view<Char> Counted(std::basic_string_view<Char> text, int count) {
  if (count < 0) {
    auto nul = text.find(Char(0));
    return nul == std::basic_string_view<Char>::npos ? text : text.substr(0, nul);
  }
  return text.substr(0, static_cast<size_t>(count));
}

constexpr wchar_t kSep = Platform::kPathSeparator;

}  // namespace

std::string WideToMultiByteEx(std::wstring_view text, int count, unsigned codePage) {
  return Platform::WideToMultiByte(Counted(text, count), codePage);
}

std::wstring MultiByteToWideEx(std::string_view text, int count, unsigned codePage) {
  return Platform::MultiByteToWide(Counted(text, count), codePage);
}

std::wstring AnsiToWide(std::string_view text, int count) {
  return Platform::AnsiToWide(Counted(text, count));
}

std::string WideToAnsi(std::wstring_view text, int count) {
  return Platform::WideToAnsi(Counted(text, count));
}

std::wstring Utf8ToWide(std::string_view text, int count) {
  return Platform::Utf8ToWide(Counted(text, count));
}

std::string WideToUtf8(std::wstring_view text, int count) {
  return Platform::WideToUtf8(Counted(text, count));
}

std::wstring EscapePercent(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    out += c;
    if (c == L'%') out += L'%';
  }
  return out;
}

// Drops at most one separator from each side, then puts one between: "a/" and "/b" give "a/b". The
// root "/" shrinks to nothing and gets its separator back, so "/" and "a" give "/a". An empty name
// leaves a trailing separator.
std::wstring PathJoin(std::wstring_view folder, std::wstring_view name) {
  if (folder.empty()) return std::wstring(name);
  if (folder.back() == kSep) folder.remove_suffix(1);
  if (!name.empty() && name.front() == kSep) name.remove_prefix(1);
  std::wstring out(folder);
  out += kSep;
  out += name;
  return out;
}

std::wstring GetFileExtension(std::wstring_view path) {
  auto dot = path.rfind(L'.');
  return dot == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(dot + 1));
}

std::wstring GetFileNamePart(std::wstring_view path) {
  // As the shell does: a trailing separator stays with the last component.
  std::wstring_view body = path;
  // For "/a/b/" the search runs over "/a/b" and finds the slash at 2, so the result is "b/". The
  // size test keeps a lone "/" intact, whose name part is then empty.
  if (body.size() > 1 && body.back() == kSep) body.remove_suffix(1);
  auto slash = body.rfind(kSep);
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

std::wstring GetFolderPart(std::wstring_view path) {
  auto slash = path.rfind(kSep);
  if (slash == std::wstring_view::npos) return {};
  if (slash == 0) return std::wstring(1, kSep);  // the root stays
  return std::wstring(path.substr(0, slash));
}

std::wstring GetProgramFolder() { return Platform::ProgramFolder(); }

std::wstring GetTempFolder() { return Platform::TempFolder(); }

std::wstring GetAppDataPath(std::wstring_view name) {
  return PathJoin(PathJoin(Platform::UserDataFolder(), L"Telvar"), name);
}

bool CreateFolderTree(const std::wstring& path) { return Platform::CreateFolders(path); }

bool CreateAppDataFolder(std::wstring_view name) {
  return CreateFolderTree(GetAppDataPath(name));
}

bool ReadFileBinary(const std::wstring& path, std::string& bytes) {
  auto data = Platform::ReadWholeFile(path);
  if (!data) return false;
  bytes = std::move(*data);
  return true;
}

// Null data writes an empty file whatever the length says, which keeps the view from pairing a
// null pointer with a size.
bool WriteFileBinary(const std::wstring& path, const void* data, size_t length) {
  return Platform::WriteFileAtomically(
      path, std::string_view(static_cast<const char*>(data), data ? length : 0));
}

bool WriteFileText(const std::wstring& path, std::wstring_view text) {
  const std::string utf8 = Platform::WideToUtf8(text);
  return WriteFileBinary(path, utf8.data(), utf8.size());
}

bool ReadTextFile(const std::wstring& path, std::wstring& text) {
  const std::optional<std::string> bytes = Platform::ReadWholeFile(path);
  if (!bytes) return false;
  text = Utf8ToWide(*bytes, -1);
  return true;
}

// Picks the first unit whose value is below 1024. 1536 bytes is 1.5 KiB and gives unit 2 with
// "1.50 KiB"; 1048576 bytes is exactly 1024 KiB, fails that test and becomes "1.00 MiB".
void FillFileSizeInfo(uint64_t size, FileSizeInfo& info) {
  static const wchar_t* const kUnits[] = {L"KiB", L"MiB", L"GiB", L"TiB"};
  info = FileSizeInfo{};
  info.size = size;
  info.KiB = static_cast<double>(size) / 1024.0;
  info.MiB = info.KiB / 1024.0;
  info.GiB = info.MiB / 1024.0;
  info.TiB = info.GiB / 1024.0;
  if (size < 1024) {
    info.unit = 1;
    info.text = Platform::FormatWide(L"%I64u %s", size, L"Bytes");
    return;
  }
  const double values[] = {info.KiB, info.MiB, info.GiB, info.TiB};
  for (int i = 0; i < 4; ++i) {
    if (values[i] < 1024.0) {
      // Index 0 is KiB, whose unit number is 2, because 0 stands for none and 1 for bytes.
      info.unit = i + 2;
      info.text = Platform::FormatWide(L"%.02f %s", values[i], kUnits[i]);
      return;
    }
  }
}

bool GetFileSizeInfo(const std::wstring& path, FileSizeInfo& info) {
  auto size = Platform::FileSize(path);
  if (!size) return false;
  FillFileSizeInfo(*size, info);
  return true;
}

namespace {

// Returns how many entries were reported in this folder and below it. A folder that cannot be
// opened adds 0 and the walk goes on with its siblings.
int FindFilesIn(const std::string& folder, const std::string& pattern, int mode,
                Telvar::FileFindCallback& callback, int depth) {
  // Every level keeps its directory open while it recurses, so the depth limit bounds both the
  // stack and the open descriptors.
  if (depth > 256) return 0;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()),
                                          closedir);
  if (!dir) return 0;
  int count = 0;
  while (dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // An empty folder is read as "." but its entries are reported by bare name, without a "./"
    // prefix.
    const std::string full =
        folder.empty() ? name : (folder.back() == '/' ? folder + name : folder + "/" + name);
    struct stat st {};
    // lstat describes a link itself, not its target, so a link to a folder is no directory here:
    // the walk cannot loop through it, and outside mode 1 it may be reported as a file. An entry
    // that vanished since readdir is skipped.
    if (lstat(full.c_str(), &st) != 0) continue;
    const bool matches = fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    if (S_ISDIR(st.st_mode)) {
      if (mode == 1 && matches) {
        callback.Found(Platform::Utf8ToWide(full), true);
        ++count;
      }
      // Descends whether or not the folder's own name matches, since the pattern is tested against
      // single names: "*.wav" must still find "ring.wav" inside "sounds". A matching folder is
      // reported before its contents.
      count += FindFilesIn(full, pattern, mode, callback, depth + 1);
    } else if (mode != 1 && matches) {
      callback.Found(Platform::Utf8ToWide(full), false);
      ++count;
    }
  }
  return count;
}

}  // namespace

int FindFiles(const std::wstring& folder, std::wstring_view pattern, int mode,
              Telvar::FileFindCallback& callback) {
  return FindFilesIn(Platform::WideToUtf8(folder), Platform::WideToUtf8(pattern), mode, callback,
                     0);
}

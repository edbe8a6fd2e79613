/*
 * Decides under which name and in which folder a download is written and whether it may be opened
 * unasked, and formats sizes. A suggested name goes through SafeDownloadName, is joined to a
 * folder with JoinPath and, where nothing may be overwritten, numbered by MakeUniqueFileName. The
 * functions share no changing state; those that look at the disk use lstat, so a link is judged as
 * a link and not by its target.
 */
#include "webpane/BrowserDownloadFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QMimeType>
#include <algorithm>
#include <array>
#include <cwctype>

#include "platform/core/Format.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"

namespace {

constexpr wchar_t kSeparator = Platform::kPathSeparator;

// The name's extension starts at its last dot, unless that dot begins the name (".profile").
size_t ExtensionDot(const std::wstring& name) {
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos || dot == 0 ? std::wstring::npos : dot;
}

bool Exists(const std::wstring& path) {
  struct stat st {};
  return lstat(Platform::NativePath(path).c_str(), &st) == 0;
}

bool IsControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

}  // namespace

// Works in whole numbers and cuts rather than rounds. For 1536: 1536 / 1024 is 1, the remainder
// 512 * 100 / 1024 is 50, so "1.50 KB". For 1048575, one byte short of a megabyte, the remainder
// 1023 gives 99: "1023.99 KB".
std::wstring FormatFileSize(int64_t size, bool withDecimals) {
  struct Unit {
    int64_t bytes;
    const wchar_t* name;
  };
  static constexpr Unit kUnits[] = {{int64_t{1} << 30, L"GB"}, {int64_t{1} << 20, L"MB"},
                                    {int64_t{1} << 10, L"KB"}};
  int64_t whole = size;
  int64_t hundredths = 0;
  const wchar_t* unit = L"Bytes";
  if (size >= 1024) {
    for (const Unit& u : kUnits) {
      if (size < u.bytes) continue;
      whole = size / u.bytes;
      // The hundredths of the remainder: the same digits as size * 100 / unit, without its
      // overflow for the largest sizes.
      hundredths = (size % u.bytes) * 100 / u.bytes;
      unit = u.name;
      break;
    }
  }
  const long long w = whole;
  const long long h = hundredths;
  return withDecimals ? Platform::FormatWide(L"%I64d.%02I64d %s", w, h, unit)
                      : Platform::FormatWide(L"%I64d %s", w, unit);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  // Without this a bare name would get a leading "/" and point into the root folder.
  if (folder.empty()) return name;
  std::wstring left = folder;
  if (!left.empty() && left.back() == kSeparator) left.pop_back();
  std::wstring_view right = name;
  if (!right.empty() && right.front() == kSeparator) right.remove_prefix(1);
  return left + kSeparator + std::wstring(right);
}

// Keeps the trailing "/" in `folder`, so the parts can simply be strung together: "/d/a.tar.gz"
// splits into "/d/", "a.tar" and ".gz" and first tries "/d/a.tar (1).gz".
std::wstring MakeUniqueFileName(const std::wstring& path) {
  if (!Exists(path)) return path;
  const size_t slash = path.rfind(kSeparator);
  const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const size_t dot = ExtensionDot(name);
  const std::wstring base = dot == std::wstring::npos ? name : name.substr(0, dot);
  const std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot);
  constexpr int kMaxTries = 10000;
  for (int n = 1; n <= kMaxTries; ++n) {
    std::wstring candidate = folder + base + L" (" + std::to_wstring(n) + L")" + extension;
    if (!Exists(candidate)) return candidate;
  }
  return {};
}

std::wstring SafeDownloadName(std::wstring_view suggested) {
  // Only the last part of a path: a server's "../x", "/a/x" or "a\x" names "x".
  const size_t cut = suggested.find_last_of(L"/\\");
  if (cut != std::wstring_view::npos) suggested.remove_prefix(cut + 1);
  std::wstring name;
  for (wchar_t c : suggested)
    if (!IsControl(c)) name.push_back(c);
  // Blanks around the name are noise of the header, never part of a name a user wants.
  const size_t first = name.find_first_not_of(L' ');
  const size_t last = name.find_last_not_of(L' ');
  name = first == std::wstring::npos ? std::wstring() : name.substr(first, last - first + 1);
  // Tested after the trimming, since a name such as " .. " becomes ".." only there.
  if (name.empty() || name == L"." || name == L"..") return kFallbackDownloadName;

  // Fit the file system's limit on one name, keeping the extension when it is short.
  if (Platform::WideToUtf8(name).size() > kMaxDownloadNameBytes) {
    const size_t dot = ExtensionDot(name);
    std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot);
    // An ending of more than 16 bytes, dot included, is taken as part of the name and may be cut.
    if (Platform::WideToUtf8(extension).size() > 16) extension.clear();
    std::wstring base = dot == std::wstring::npos || extension.empty() ? name : name.substr(0, dot);
    // Whole characters are dropped and the UTF-8 size measured anew, so no multi-byte sequence is
    // split. A name of 300 "a" and ".pdf" ends as 236 "a" and ".pdf", 240 bytes.
    while (!base.empty() &&
           Platform::WideToUtf8(base + extension).size() > kMaxDownloadNameBytes)
      base.pop_back();
    name = base + extension;
  }
  return name;
}

std::wstring PrivateDownloadFolder() {
  const std::wstring folder = Platform::UserDataFolder() + L"/Telvar/Telvar Desktop/Downloads";
  if (!Platform::CreateFolders(folder, 0700)) return {};
  const std::string native = Platform::NativePath(folder);
  struct stat st {};
  // The folder may have been there before: a link fails S_ISDIR, because lstat does not follow it,
  // and another user's folder fails the owner check.
  if (lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return {};
  // An existing folder can have a wider mode: 0755 & 077 is 055, so it is narrowed to 0700; if
  // that fails, the folder is not used.
  if ((st.st_mode & 077) != 0 && chmod(native.c_str(), 0700) != 0) return {};
  return folder;
}

// Three tests in turn, by extension, by first bytes and by MIME type; one hit is enough for false.
// The ELF mark is written as two literals because in one the E would be read as a further hex
// digit of \x7F.
bool MayOpenWithoutAsking(const std::wstring& name, std::string_view firstBytes) {
  // The array size must equal the number of entries: spare ones would be empty strings and match a
  // name that ends in a dot.
  static const std::array<std::wstring_view, 33> kProgramExtensions = {
      L"desktop", L"sh",  L"bash", L"zsh",  L"csh",  L"ksh",      L"fish", L"py",  L"pyw",
      L"pl",      L"rb",  L"php",  L"jar",  L"exe",  L"msi",      L"bat",  L"cmd", L"com",
      L"scr",     L"run", L"bin",  L"appimage", L"deb", L"rpm", L"ps1", L"vbs", L"vbe",
      L"wsf",     L"js",  L"command", L"so", L"out", L"elf"};
  const size_t dot = ExtensionDot(name);
  if (dot != std::wstring::npos) {
    const std::wstring extension = Lower(name.substr(dot + 1));
    if (std::find(kProgramExtensions.begin(), kProgramExtensions.end(), extension) !=
        kProgramExtensions.end())
      return false;
  }
  // What the content says: a script's "#!", a program's header, a desktop entry.
  if (firstBytes.starts_with("#!") || firstBytes.starts_with("\x7F" "ELF") ||
      firstBytes.starts_with("MZ") || firstBytes.find("[Desktop Entry]") != std::string_view::npos)
    return false;
  static const char* const kProgramTypes[] = {
      "application/x-executable", "application/x-sharedlib",      "application/x-shellscript",
      "application/x-desktop",    "application/x-ms-dos-executable", "application/x-msdownload",
      "application/x-pie-executable", "text/x-script"};
  QMimeDatabase types;
  const QMimeType byName =
      types.mimeTypeForFile(Platform::ToQString(name), QMimeDatabase::MatchExtension);
  const QMimeType byContent =
      types.mimeTypeForData(QByteArray(firstBytes.data(), static_cast<qsizetype>(firstBytes.size())));
  // inherits also catches types derived from these; a hit by name or by content is enough.
  for (const char* type : kProgramTypes) {
    if (byName.inherits(QString::fromLatin1(type)) || byContent.inherits(QString::fromLatin1(type)))
      return false;
  }
  return true;
}

bool IsRegularFile(const std::wstring& path) {
  struct stat st {};
  return lstat(Platform::NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/*
 * Writes or removes the desktop entry that starts a program with the user's session. SetAutostart
 * takes the path from AutostartEntryPath and the content from AutostartEntryText, whose Exec line
 * passes through QuoteExecArgument.
 */
#include "console/shell/Autostart.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstring>

#include "common/Log.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"

namespace QN {

std::wstring AutostartEntryPath() {
  return Platform::UserConfigFolder() + L"/autostart/" + kAutostartFileName;
}

std::string QuoteExecArgument(const std::wstring& argument) {
  // The quoting rule of the Exec key first.
  std::wstring quoted = L"\"";
  // For the path /a$b%c this pass gives "/a\$b%%c" with its quotes, and the second pass doubles
  // the backslash to "/a\\$b%%c". Swapping the passes would leave the backslashes added here
  // unescaped.
  for (wchar_t c : argument) {
    if (c == L'"' || c == L'`' || c == L'$' || c == L'\\') quoted += L'\\';
    if (c == L'%') quoted += L'%';
    quoted += c;
  }
  quoted += L'"';
  // Then the escapes every string value has, which a reader undoes before the quoting.
  std::wstring escaped;
  for (wchar_t c : quoted) {
    switch (c) {
      case L'\\': escaped += L"\\\\"; break;
      case L'\n': escaped += L"\\n"; break;
      case L'\t': escaped += L"\\t"; break;
      case L'\r': escaped += L"\\r"; break;
      default: escaped += c; break;
    }
  }
  return Platform::WideToUtf8(escaped);
}

std::string AutostartEntryText(const std::wstring& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Telvar Desktop\n"
         "Exec=" + QuoteExecArgument(program) + "\n";
}

bool SetAutostart(bool on, const std::wstring& program) {
  const std::wstring path = AutostartEntryPath();
  if (on) {
    const std::wstring folder = Platform::UserConfigFolder() + L"/autostart";
    // The folder may not exist yet for this user, so it is created before the write. Either step
    // failing ends in the same warning.
    if (!Platform::CreateFolders(folder, 0755) ||
        !Platform::WriteFileAtomically(path, AutostartEntryText(program), 0644)) {
      Log(Platform::kLogWarning, L"The autostart entry \"%s\" could not be written: %S",
          path, std::strerror(errno));
      return false;
    }
    return true;
  }
  // An entry that is not there is what was asked for.
  if (Platform::RemoveFile(path) || errno == ENOENT) return true;
  Log(Platform::kLogWarning, L"The autostart entry \"%s\" could not be removed: %S", path,
      std::strerror(errno));
  return false;
}

// Qt needs the application object to exist before it can answer this.
std::wstring RunningProgramPath() {
  return Platform::FromQString(QCoreApplication::applicationFilePath());
}

}  // namespace QN

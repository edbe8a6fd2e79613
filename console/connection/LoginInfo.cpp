/*
 * Empties a login's data as a whole, and turns the server's version text into numbers that the
 * minimum check then compares.
 */
#include "console/connection/LoginInfo.h"

#include "platform/core/Numbers.h"

namespace QN {

void LoginInfo::Reset() {
  *this = LoginInfo();
}

bool ParseServerVersion(std::wstring_view text, ServerVersion& version) {
  const size_t firstDot = text.find(L'.');
  if (text.empty() || firstDot == std::wstring_view::npos) return false;
  const size_t secondDot = text.find(L'.', firstDot + 1);
  if (secondDot == std::wstring_view::npos) return false;
  version.major = Platform::WcsToULong32(text.substr(0, firstDot));
  version.minor = Platform::WcsToULong32(text.substr(firstDot + 1, secondDot - firstDot - 1));
  // Takes all the text after the second dot, so "4.50.1" gives 4, 50 and 1.
  version.patch = Platform::WcsToULong32(text.substr(secondDot + 1));
  version.text = std::wstring(text);
  return true;
}

bool IsVersionSupported(const ServerVersion& version) {
  // (major, minor) compared as a pair: 5.0 is newer than 4.50, not older.
  if (version.major != 4) return version.major > 4;
  // The patch plays no part: 4.49.9 fails and 4.50.0 passes.
  return version.minor >= 50;
}

}  // namespace QN

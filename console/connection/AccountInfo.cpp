/*
 * Compares accounts by their five text fields, password included, and tests whether a URL begins
 * with "https".
 */
#include "console/connection/AccountInfo.h"

#include "platform/core/Text.h"

namespace QN {

bool AccountInfo::operator==(const AccountInfo& other) const {
  return name_ == other.name_ && url_ == other.url_ && user_ == other.user_ &&
         password_ == other.password_ && extraText_ == other.extraText_;
}

}  // namespace QN

bool IsHttpsUrl(std::wstring_view url) {
  return url.size() >= 5 && Platform::EqualsNoCase(url.substr(0, 5), L"https");
}

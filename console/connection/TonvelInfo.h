// The hosted phone account that a login answer may carry.
#pragma once

#include <string>
#include <string_view>

namespace QN {

// Held by shared pointer in the login event and in the connection. The password is a
// credential: it never goes into a log line, a trace or a clear-text file.
struct TonvelInfo {
  std::wstring accountId;
  std::wstring password;
  std::wstring extension;

  // Reads the "tonvel" element of a whole login answer into the three fields; a child that is
  // absent leaves its field as it was, and an answer without "tonvel" leaves all three. False
  // when the answer is not well-formed XML or its root is not "telvar_livechat".
  bool ReadFromLoginReply(std::wstring_view answerText);
};

}  // namespace QN

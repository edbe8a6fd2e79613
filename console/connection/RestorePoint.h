// The restore point: the open chats of every logged-in account, kept in "RestorePoint.xml" so
// that a console started again with "--restore" after an abnormal end takes them up again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QN {

struct RestoreChatRecord {
  int32_t chatId = 0;
  std::wstring chatSessionId;
  std::wstring userName;  // the other staff member of a staff chat, else the visitor
  std::wstring visitorSessionId;
  std::wstring visitorEmail;
  int32_t staffId = 0;
  bool staffChat = false;
  bool observing = false;

  bool operator==(const RestoreChatRecord&) const = default;
};

struct RestoreConnectionRecord {
  std::wstring guid;  // the account's
  std::vector<RestoreChatRecord> chats;

  bool operator==(const RestoreConnectionRecord&) const = default;
};

using RestorePointList = std::vector<RestoreConnectionRecord>;

class RestorePoint {
 public:
  static constexpr const wchar_t* kFileName = L"RestorePoint.xml";
  // The file in the console's application-data folder.
  static std::wstring DefaultPath();

  // Replaces the file atomically: on failure (a full disk) the old file stays as it was, and
  // the answer is false.
  static bool Write(const RestorePointList& connections,
                    const std::wstring& path = DefaultPath());
  // True when the file was read and names at least one account.
  static bool Read(RestorePointList& connections, const std::wstring& path = DefaultPath());
  // A missing file is no error.
  static void Delete(const std::wstring& path = DefaultPath());
};

}  // namespace QN

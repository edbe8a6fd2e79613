// The description of one chat: what the server's chat records carry, and what the console
// knows when it opens, accepts or restores a chat.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace QN {

// Chat status values of a chat record.
inline constexpr int32_t kChatStatusPending = 1;
inline constexpr int32_t kChatStatusInProgress = 2;
inline constexpr int32_t kChatStatusEnded = 3;
inline constexpr int32_t kChatStatusTimedOut = 5;

// Chat type values of a chat record.
inline constexpr int32_t kChatTypeStaff = 6;
inline constexpr int32_t kChatTypeOther = 7;

// Shared between threads by shared pointer; a new record has every text empty and every number
// and flag 0. Readers work on their own copy of the pointer, so a record is not changed once
// it has been handed on.
class ChatInfo : public std::enable_shared_from_this<ChatInfo> {
 public:
  bool IsStaffChat() const { return chatType == kChatTypeStaff; }

  int32_t chatObjectId = 0;
  std::wstring visitorSessionId;
  std::wstring chatSessionId;
  int64_t creationTime = 0;  // "dateline"
  int64_t lastPostActivity = 0;
  int64_t userPostActivity = 0;
  int64_t staffPostActivity = 0;
  int32_t userId = 0;
  std::wstring userFullName;
  std::wstring userEmail;
  std::wstring subject;
  int32_t staffId = 0;
  std::wstring staffName;
  int32_t chatStatus = 0;
  int32_t departmentId = 0;
  std::wstring departmentTitle;
  int32_t chatType = 0;
  bool isProactive = false;
  int32_t transferFromId = 0;
  int32_t transferToId = 0;
  int64_t transferTime = 0;
  int32_t transferStatus = 0;
  bool observing = false;
};

}  // namespace QN

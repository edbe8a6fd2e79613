// The chats an update answer lists for the staff: chats waiting to be accepted, chats with
// other staff members and the helpdesk's chat queue.
#pragma once

#include <cstdint>
#include <string>

namespace QN {

// A chat waiting for staff (new or transferred).
struct UpdatePendingChat {
  int32_t chatObjectId = 0;
  std::wstring userFullName;
  std::wstring userEmail;
  std::wstring phoneNumber;
  std::wstring subject;
  std::wstring departmentTitle;
  std::wstring chatSessionId;
  std::wstring visitorSessionId;
  int32_t transferStatus = 0;
  int32_t transferFromId = 0;
  int32_t transferToId = 0;
  bool isCall = false;
};

// A chat with another staff member, or an invitation to one.
struct UpdateStaffChat {
  int32_t chatObjectId = 0;
  std::wstring chatSessionId;
  int32_t staffId = 0;  // the other member
  std::wstring staffName;
  std::wstring staffEmail;
  bool isInvitation = false;
  std::wstring notes;
};

}  // namespace QN

// One chat of the queue panel; copied whole by the queue view.
struct ChatQueueItem {
  int32_t chatObjectId = 0;
  std::wstring chatSessionId;
  std::wstring visitorSessionId;
  std::wstring userFullName;
  std::wstring userEmail;
  std::wstring phoneNumber;
  std::wstring subject;
  std::wstring departmentTitle;
  bool isPending = false;
  bool isCall = false;
  bool isInvitation = false;
  bool isTransfer = false;
  int32_t waitTime = 0;  // as the server sends it
};

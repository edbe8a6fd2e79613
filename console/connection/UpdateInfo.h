// One parsed update answer: the result of the poll, the visitors, the staff list, the pending
// and staff chats and the chat queue.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "common/ErrorInfo.h"
#include "console/connection/SiteVisitor.h"
#include "console/connection/UpdateChats.h"
#include "console/connection/UpdateStaffMember.h"

namespace QN {

// Finished by the reader on the update thread and then shared read-only between threads
// (server tab, staff list, chat queue, chat windows); the next answer makes a new one. The
// records are const, so a view that wants to annotate one keeps its own copy.
struct UpdateInfo {
  Telvar::ErrorInfo result;
  std::vector<std::shared_ptr<const SiteVisitor>> visitors;  // in answer order
  std::vector<std::shared_ptr<const UpdateStaffGroup>> staffGroups;
  std::vector<std::shared_ptr<const UpdatePendingChat>> pendingChats;
  std::vector<std::shared_ptr<const UpdateStaffChat>> staffChats;
  std::vector<ChatQueueItem> chatQueue;
  std::shared_ptr<const UpdateStaffMember> ownStaffMember;  // empty when the list lacks us

  // The first visitor with exactly this session id, else empty.
  std::shared_ptr<const SiteVisitor> FindVisitor(std::wstring_view sessionId) const;
  // The first member with this staff id, groups and members in order, then the own member.
  std::shared_ptr<const UpdateStaffMember> FindStaffMember(int32_t staffId) const;
};

}  // namespace QN

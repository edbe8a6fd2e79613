// One parsed update answer: the result of the poll, the visitors, the staff list, the pending
// and staff chats and the chat queue.
#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>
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

  // The first visitor with exactly this session id, else empty. Linear: a pass that looks up
  // many visitors indexes them once (VisitorIndex).
  std::shared_ptr<const SiteVisitor> FindVisitor(std::wstring_view sessionId) const;
  // The first member with this staff id, groups and members in order, then the own member.
  std::shared_ptr<const UpdateStaffMember> FindStaffMember(int32_t staffId) const;
};

// An update's visitors by session id, made once for a pass over many of them; Find answers as
// UpdateInfo::FindVisitor does. Valid while the update lives.
class VisitorIndex {
 public:
  explicit VisitorIndex(const UpdateInfo& update);
  std::shared_ptr<const SiteVisitor> Find(std::wstring_view sessionId) const;

 private:
  const UpdateInfo& update_;
  std::unordered_map<std::wstring_view, size_t> positions_;
};

}  // namespace QN

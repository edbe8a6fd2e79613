/*
 * Looks up visitors and staff members in a parsed update, either by walking its lists or, for
 * visitors, through a hash index built once.
 */
#include "console/connection/UpdateInfo.h"

namespace QN {

std::shared_ptr<const SiteVisitor> UpdateInfo::FindVisitor(std::wstring_view sessionId) const {
  for (const auto& visitor : visitors)
    if (visitor->sessionId == sessionId) return visitor;
  return nullptr;
}

std::shared_ptr<const UpdateStaffMember> UpdateInfo::FindStaffMember(int32_t staffId) const {
  for (const auto& group : staffGroups)
    for (const auto& member : group->members)
      if (member->staffId == staffId) return member;
  // The reader takes the own member out of its group, so the loops above do not meet it.
  if (ownStaffMember && ownStaffMember->staffId == staffId) return ownStaffMember;
  return nullptr;
}

VisitorIndex::VisitorIndex(const UpdateInfo& update) : update_(update) {
  positions_.reserve(update.visitors.size());
  // The keys are views into the records' texts, so no session id is copied.
  for (size_t i = 0; i < update.visitors.size(); ++i)
    if (update.visitors[i]) positions_.emplace(update.visitors[i]->sessionId, i);  // the first stays
}

std::shared_ptr<const SiteVisitor> VisitorIndex::Find(std::wstring_view sessionId) const {
  auto found = positions_.find(sessionId);
  return found == positions_.end() ? nullptr : update_.visitors[found->second];
}

}  // namespace QN

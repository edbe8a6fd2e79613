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
  if (ownStaffMember && ownStaffMember->staffId == staffId) return ownStaffMember;
  return nullptr;
}

}  // namespace QN

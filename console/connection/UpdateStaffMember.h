// The staff list of an update answer: staff groups and their members with their statuses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QN {

struct UpdateStaffMember {
  std::wstring fullName;
  std::wstring userName;
  std::wstring statusMessage;
  std::wstring location;
  std::wstring language;
  std::wstring avatarPath;  // the views' own; not in the answer
  std::wstring viewText;    // the views' own; not in the answer
  std::wstring sessionId;
  std::wstring extension;  // phone extension
  bool isEnabled = true;
  int32_t staffId = 0;
  int32_t onlineSince = 0;  // seconds since 1970
  int32_t status = 2;       // 1 online, 2 offline, 3 away, 4 back soon, 5 busy, 6 auto-away, 7 invisible
  int32_t voipStatus = 4;   // 1 available, 2 private, 3 do not disturb, 4 offline

  // A member the server lists without a status (0) counts as online.
  bool IsOnline() const { return status != 2 && status != 7; }
};

struct UpdateStaffGroup {
  int32_t staffGroupId = 0;
  std::wstring title;
  std::vector<std::shared_ptr<const UpdateStaffMember>> members;  // never the own member
};

}  // namespace QN

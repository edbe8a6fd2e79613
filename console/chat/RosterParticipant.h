// One participant of a chat as a roster event names it.
#pragma once

#include <cstdint>
#include <string>

namespace QN {

struct RosterParticipant {
  int32_t id = 0;                // the staff id of a staff member, the user id of a visitor
  std::wstring visitorSessionId;  // empty for staff
  bool staff = false;
  bool observing = false;

  // One participant whatever its session and observing flag.
  friend bool operator==(const RosterParticipant& a, const RosterParticipant& b) {
    return a.id == b.id && a.staff == b.staff;
  }
};

}  // namespace QN

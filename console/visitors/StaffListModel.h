// What the staff pane shows, kept on the program's side: the own cell, the groups in the order
// the server lists them and their members (online first, then by name), with the texts each
// shows. Each update yields the ordered page changes (create, move, fill, remove) that bring
// the page from the last state to the new one. No window here: the pane posts the changes.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "console/connection/UpdateInfo.h"
#include "console/connection/UpdateStaffMember.h"

namespace QN {

struct StaffChange {
  enum class Kind {
    Self,            // own cell: created when missing, then filled (avatar, name, text)
    AddGroup,        // a group element appended to the body (starts with "nostaff")
    Group,           // group title and its tooltip
    PlaceStaff,      // staff cell created or moved: first of the container, or after `afterId`
    Staff,           // staff cell filled
    ContainerAttrs,  // the group's container: no members, no member online
    RemoveStaff,
    RemoveGroup,
  };
  Kind kind = Kind::Self;
  int32_t groupId = 0;
  int32_t staffId = 0;
  bool first = false;     // PlaceStaff: as the container's first child
  int32_t afterId = 0;    // PlaceStaff: after this member's cell
  bool online = false;    // Staff
  bool empty = false;     // ContainerAttrs
  bool noneOnline = false;
  std::wstring name;      // member's or own name; group title
  std::wstring avatar;    // picture path
  std::wstring away;      // away text
  std::wstring text;      // status message (or the offline text)
  std::wstring tooltip;

  bool operator==(const StaffChange&) const = default;
};

// The tooltip of an online member (name, status message, time online).
std::wstring StaffTooltip(const UpdateStaffMember& member, time_t now);
// The away text of a status code: " " when the status has none.
std::wstring StaffAwayText(int32_t status);

class StaffListModel {
 public:
  // The avatar file of a member (the account's avatar cache).
  using AvatarLookup = std::function<std::wstring(int32_t staffId)>;

  // Brings the model to `update` and returns the changes in the order the page applies them.
  // What the page already shows from an earlier update is left out: an update that changes
  // nothing returns nothing.
  std::vector<StaffChange> Update(const UpdateInfo& update, const AvatarLookup& avatars,
                                  time_t now);
  // Back to the start: the next update fills the own cell again.
  void Clear();

  // The own status message as shown (the editor starts from it); the change for the page.
  StaffChange SetOwnStatus(const std::wstring& message);
  const std::wstring& OwnStatus() const { return ownStatus_; }
  // The own picture the user chose.
  StaffChange SetOwnAvatar(const std::wstring& path);
  bool HasSelf() const { return hasSelf_; }

  // The member shown in that cell; empty when none.
  std::shared_ptr<const UpdateStaffMember> FindMember(int32_t groupId, int32_t staffId) const;
  // Flips a group's expanded flag; the new state (false: collapsed), or nothing for no group.
  bool ToggleGroup(int32_t groupId, bool* expanded);
  size_t GroupCount() const { return groups_.size(); }

 private:
  struct Cell {
    std::shared_ptr<const UpdateStaffMember> member;
    std::wstring avatar;
    uint32_t pass = 0;
  };
  struct Group {
    std::wstring title;
    uint32_t pass = 0;
    int32_t online = 0;
    bool expanded = true;
    std::map<int32_t, Cell> staff;
  };

  // Leaves out of `changes` each cell, title, place or container state the page already got.
  void DropUnchanged(std::vector<StaffChange>& changes);

  uint32_t pass_ = 0;
  bool hasSelf_ = false;
  // What the page was last told of each cell, title, place and container: (kind, group, staff).
  std::map<std::tuple<StaffChange::Kind, int32_t, int32_t>, StaffChange> shown_;
  std::wstring ownStatus_;
  std::map<int32_t, Group> groups_;
};

}  // namespace QN

/*
 * Turns each full staff update into the short list of changes a page needs to catch up. An update
 * is first written out completely, group by group, with every group and cell stamped with the
 * number of the current pass; whatever carries an older stamp afterwards has left and is removed.
 * The full list is then compared with what was sent before, and repeats are dropped. The caller
 * must therefore apply every returned list in order, and call Clear whenever the page starts
 * empty.
 */
#include "console/visitors/StaffListModel.h"

#include <algorithm>

#include "common/TextForms.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace QN {
namespace {

// Names compare by their UTF-16 code units, as the server's other clients order them: no case
// folding, no locale ("Carl" before "alice").
std::u16string Utf16Units(const std::wstring& text) {
  std::u16string units;
  units.reserve(text.size());
  for (wchar_t c : text) {
    const uint32_t code = static_cast<uint32_t>(c);
    // Characters above 0xFFFF are split into a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
    // which gives 0xD83D and 0xDE00. Such a name thus sorts before one starting with 0xFF21,
    // although its code is higher. Where wchar_t has 16 bits this branch is not taken and the
    // units pass through as they are.
    if (code >= 0x10000 && code <= 0x10FFFF) {
      units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
  }
  return units;
}

// With nobody online a different text is used, which has the title but no counts.
std::wstring GroupTooltip(const std::wstring& title, int32_t online, size_t cells) {
  if (online > 0)
    return LangFormat(L"IDS_STAFFLIST_GROUPTOOLTIP", title, online, static_cast<int>(cells));
  return LangFormat(L"IDS_STAFFLIST_GROUPTOOLTIP0", title);
}

}  // namespace

std::wstring StaffAwayText(int32_t status) {
  switch (status) {
    case 3:
    case 6:
      return LangString(L"IDS_STAFFLIST_AWAY");
    case 4:
      return LangString(L"IDS_STAFFLIST_BACKIN5");
    case 5:
      return LangString(L"IDS_STAFFLIST_BUSY");
    default:
      // A single space, not an empty string, for every status without a text of its own.
      return L" ";
  }
}

std::wstring StaffTooltip(const UpdateStaffMember& member, time_t now) {
  const time_t since = member.onlineSince;
  // A start time ahead of the local clock counts as 0 seconds; converted to unsigned, a difference
  // of -5 would become 4294967291.
  const uint32_t seconds = now > since ? static_cast<uint32_t>(now - since) : 0;
  return Platform::FormatWide(L"%s\n%s\n\n%s:\t%s", member.fullName, member.statusMessage,
                              LangString(L"IDS_STAFFLIST_ONLINETIME"), FormatDuration(seconds));
}

std::vector<StaffChange> StaffListModel::Update(const UpdateInfo& update,
                                                const AvatarLookup& avatars, time_t now) {
  std::vector<StaffChange> changes;
  // Everything seen from here on is stamped with this number, so an older stamp means absent from
  // this update.
  ++pass_;
  auto avatarOf = [&](int32_t staffId) { return avatars ? avatars(staffId) : std::wstring(); };

  // The own cell is filled once and then left alone until Clear, so later updates do not overwrite
  // a status set here in the meantime. It is sent even when the update has no own member, with the
  // name and picture empty.
  if (!hasSelf_) {
    hasSelf_ = true;
    StaffChange self;
    self.kind = StaffChange::Kind::Self;
    if (const auto& own = update.ownStaffMember) {
      self.staffId = own->staffId;
      self.name = own->fullName;
      self.avatar = avatarOf(own->staffId);
      ownStatus_ = own->statusMessage;
    }
    self.text = ownStatus_;
    changes.push_back(std::move(self));
  }

  for (const auto& staffGroup : update.staffGroups) {
    if (!staffGroup) continue;
    const int32_t groupId = staffGroup->staffGroupId;
    // An existing group is found again with its cells and its open or closed state; only a new one
    // is announced to the page.
    auto [found, added] = groups_.try_emplace(groupId);
    Group& group = found->second;
    if (added) {
      StaffChange add;
      add.kind = StaffChange::Kind::AddGroup;
      add.groupId = groupId;
      add.text = LangString(L"IDS_STAFFLIST_EMPTYGROUP");
      changes.push_back(std::move(add));
    }
    group.title = staffGroup->title;
    group.pass = pass_;

    // Our own copy of the list: online first, each part by name.
    std::vector<std::shared_ptr<const UpdateStaffMember>> members;
    for (const auto& member : staffGroup->members)
      if (member) members.push_back(member);
    // Indexes are sorted instead of the members, so each name is converted once and not in every
    // comparison.
    std::vector<size_t> order(members.size());
    std::vector<std::u16string> names(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      order[i] = i;
      names[i] = Utf16Units(members[i]->fullName);
    }
    // Name first, online second, and the second sort has to be stable to keep the names in order
    // within each part. With Bob and Ann offline and Carl online, the first gives Ann, Bob, Carl
    // and the second Carl, Ann, Bob.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return members[a]->IsOnline() && !members[b]->IsOnline();
    });

    int32_t online = 0;
    int32_t previous = 0;
    bool isFirst = true;
    for (size_t index : order) {
      const auto& member = members[index];
      if (member->IsOnline()) ++online;
      Cell& cell = group.staff[member->staffId];
      // The place comes before the content because no separate change adds a cell: for a new
      // member this is the first the page hears of it.
      StaffChange place;
      place.kind = StaffChange::Kind::PlaceStaff;
      place.groupId = groupId;
      place.staffId = member->staffId;
      place.first = isFirst;
      place.afterId = previous;
      changes.push_back(std::move(place));

      cell.member = member;
      cell.avatar = avatarOf(member->staffId);
      cell.pass = pass_;
      StaffChange fill;
      fill.kind = StaffChange::Kind::Staff;
      fill.groupId = groupId;
      fill.staffId = member->staffId;
      fill.online = member->IsOnline();
      fill.avatar = cell.avatar;
      fill.name = member->fullName;
      fill.away = StaffAwayText(member->status);
      // Offline members show a fixed text in place of their status message and have no tooltip.
      if (fill.online) {
        fill.text = member->statusMessage;
        fill.tooltip = StaffTooltip(*member, now);
      } else {
        fill.text = LangString(L"IDS_STAFFLIST_OFFLINE");
      }
      changes.push_back(std::move(fill));
      // The next cell is placed behind this one, which chains the whole group together.
      previous = member->staffId;
      isFirst = false;
    }

    group.online = online;
    // Members that left still hold their cells here; they go in the sweep below.
    size_t current = 0;
    for (const auto& [id, cell] : group.staff)
      if (cell.pass == pass_) ++current;
    StaffChange title;
    title.kind = StaffChange::Kind::Group;
    title.groupId = groupId;
    title.name = group.title;
    title.tooltip = GroupTooltip(group.title, online, current);
    changes.push_back(std::move(title));
    StaffChange attrs;
    attrs.kind = StaffChange::Kind::ContainerAttrs;
    attrs.groupId = groupId;
    // An empty group also counts as having nobody online, so both flags are then set.
    attrs.empty = members.empty();
    attrs.noneOnline = online == 0;
    changes.push_back(std::move(attrs));
  }

  for (auto group = groups_.begin(); group != groups_.end();) {
    // A group that left goes as a whole, without a removal for each of its cells.
    if (group->second.pass < pass_) {
      StaffChange remove;
      remove.kind = StaffChange::Kind::RemoveGroup;
      remove.groupId = group->first;
      changes.push_back(std::move(remove));
      // Erasing returns the next group, so the loop must not advance as well.
      group = groups_.erase(group);
      continue;
    }
    auto& staff = group->second.staff;
    for (auto cell = staff.begin(); cell != staff.end();) {
      if (cell->second.pass < pass_) {
        StaffChange remove;
        remove.kind = StaffChange::Kind::RemoveStaff;
        remove.groupId = group->first;
        remove.staffId = cell->first;
        changes.push_back(std::move(remove));
        cell = staff.erase(cell);
      } else {
        ++cell;
      }
    }
    ++group;
  }
  // Runs after the sweep, because the removals in the list also clear the records of what was
  // sent.
  DropUnchanged(changes);
  return changes;
}

// Keeps, for each kind, group and staff id, the last change that was sent, and drops a new one
// equal to it. If B leaves the order A, B, C, then A's place is unchanged and dropped, while C's
// now names A instead of B and is sent.
void StaffListModel::DropUnchanged(std::vector<StaffChange>& changes) {
  using Kind = StaffChange::Kind;
  std::vector<StaffChange> kept;
  kept.reserve(changes.size());
  for (StaffChange& change : changes) {
    switch (change.kind) {
      case Kind::Group:
      case Kind::PlaceStaff:
      case Kind::Staff:
      case Kind::ContainerAttrs: {
        // A place only holds while the one before it stays put, and each place that moved comes
        // before the places after it: a cell after the same neighbour is still there.
        auto [it, added] = shown_.try_emplace({change.kind, change.groupId, change.staffId}, change);
        if (!added) {
          if (it->second == change) continue;
          it->second = change;
        }
        break;
      }
      case Kind::RemoveStaff:
        // The records must go with the cell: if the member came back with the same place and
        // content, those changes would otherwise be dropped and the cell would stay missing.
        shown_.erase({Kind::PlaceStaff, change.groupId, change.staffId});
        shown_.erase({Kind::Staff, change.groupId, change.staffId});
        break;
      case Kind::RemoveGroup:
        // Clears the records of the group itself and of all its cells, for the same reason.
        std::erase_if(shown_, [&](const auto& entry) {
          return std::get<1>(entry.first) == change.groupId;
        });
        break;
      // Own-cell and new-group changes are always passed on; Update creates them only when they
      // are due.
      default:
        break;
    }
    kept.push_back(std::move(change));
  }
  changes = std::move(kept);
}

void StaffListModel::Clear() {
  // Restarting the count is possible only because all stamped groups and cells are discarded along
  // with it.
  pass_ = 0;
  hasSelf_ = false;
  ownStatus_.clear();
  groups_.clear();
  shown_.clear();
}

// The change goes straight to the caller, past the comparison in DropUnchanged. It leaves name and
// picture empty, which here means unchanged.
StaffChange StaffListModel::SetOwnStatus(const std::wstring& message) {
  ownStatus_ = message.empty() ? LangString(L"IDS_STAFFLIST_NOSTATUSMSG") : message;
  StaffChange change;
  change.kind = StaffChange::Kind::Self;
  change.text = ownStatus_;
  return change;
}

StaffChange StaffListModel::SetOwnAvatar(const std::wstring& path) {
  StaffChange change;
  change.kind = StaffChange::Kind::Self;
  change.avatar = path;
  // The current status goes along because the own cell's text is set by every such change; left
  // empty, it would blank the status.
  change.text = ownStatus_;
  return change;
}

// Null for an unknown group or staff id. The shared result stays valid after a later update has
// replaced or removed the cell.
std::shared_ptr<const UpdateStaffMember> StaffListModel::FindMember(int32_t groupId,
                                                                   int32_t staffId) const {
  const auto group = groups_.find(groupId);
  if (group == groups_.end()) return {};
  const auto cell = group->second.staff.find(staffId);
  return cell == group->second.staff.end() ? nullptr : cell->second.member;
}

// The state is kept with the group, so it survives updates but not the removal of the group or a
// Clear. For an unknown group the output is left untouched.
bool StaffListModel::ToggleGroup(int32_t groupId, bool* expanded) {
  const auto group = groups_.find(groupId);
  if (group == groups_.end()) return false;
  group->second.expanded = !group->second.expanded;
  if (expanded) *expanded = group->second.expanded;
  return true;
}

}  // namespace QN

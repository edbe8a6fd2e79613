// The staff pane's model: order, texts, tooltips and the changes the page gets per update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/visitors/StaffListModel.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"

namespace {

using QN::StaffChange;
using QN::StaffListModel;
using QN::UpdateInfo;
using QN::UpdateStaffGroup;
using QN::UpdateStaffMember;
using Kind = StaffChange::Kind;

// Fixed clock handed to the model in place of the real time, so the online durations in the
// tooltips can be compared as exact texts. The value fits in 32 bits, so the cast in Member loses
// nothing.
constexpr time_t kNow = 1'700'000'000;

// Loads the default language pack before each test, because expected texts such as "Offline" or
// "Busy" come from it and not from the test data. The tests need no page: they build an
// UpdateInfo, run it through the model and examine the returned list of changes.
class StaffListModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LangLoadPack(
        Platform::Utf8ToWide(TestSupport::SourceDir() + "/resources/lang/default.xml")));
  }
};

std::shared_ptr<UpdateStaffMember> Member(int32_t id, std::wstring name, int32_t status,
                                          std::wstring message = L"Hi") {
  auto member = std::make_shared<UpdateStaffMember>();
  member->staffId = id;
  member->fullName = std::move(name);
  member->status = status;
  member->statusMessage = std::move(message);
  // 3725 seconds are 1 h, 2 min and 5 s, which the tooltip shows as 01:02:05. Offline members get
  // the value too, so an empty tooltip for them follows from their status and not from a missing
  // time.
  member->onlineSince = static_cast<int32_t>(kNow - 3725);
  return member;
}

std::shared_ptr<UpdateStaffGroup> Group(int32_t id, std::wstring title,
                                        std::vector<std::shared_ptr<UpdateStaffMember>> members) {
  auto group = std::make_shared<UpdateStaffGroup>();
  group->staffGroupId = id;
  group->title = std::move(title);
  for (auto& member : members) group->members.push_back(member);
  return group;
}

UpdateInfo Update(std::vector<std::shared_ptr<UpdateStaffGroup>> groups) {
  UpdateInfo update;
  for (auto& group : groups) update.staffGroups.push_back(group);
  // The own member is part of each update built here, so the first update of a new or cleared
  // model yields a Self change even without groups. Id 99 keeps it apart from the listed members.
  update.ownStaffMember = Member(99, L"Me Myself", 1, L"At my desk");
  return update;
}

// Stands in for the avatar lookup. The id is part of the path, so a test can see that the model
// asked for the right member.
std::wstring Avatar(int32_t id) { return L"/cache/" + std::to_wstring(id) + L".png"; }

// Passes the same clock value on each call. Two equal updates then give equal tooltips, and the
// passage of time can't cause a change of its own.
std::vector<StaffChange> Apply(StaffListModel& model, const UpdateInfo& update) {
  return model.Update(update, Avatar, kNow);
}

// Returns copies in their original order, so it may be called directly on the temporary list that
// Apply returns.
std::vector<StaffChange> OfKind(const std::vector<StaffChange>& changes, Kind kind) {
  std::vector<StaffChange> found;
  for (const auto& change : changes)
    if (change.kind == kind) found.push_back(change);
  return found;
}

// The order the page's cells end up in: (staff id, first, after).
std::vector<int32_t> Placed(const std::vector<StaffChange>& changes, int32_t groupId) {
  // Follows the chain of placements and checks each link. This works only when the group's cells
  // are placed from the first one on; where a single cell is placed behind one that stays, a test
  // has to read afterId directly.
  std::vector<int32_t> ids;
  for (const auto& change : OfKind(changes, Kind::PlaceStaff)) {
    if (change.groupId != groupId) continue;
    if (ids.empty()) {
      EXPECT_TRUE(change.first);
    } else {
      EXPECT_FALSE(change.first);
      EXPECT_EQ(change.afterId, ids.back()) << "each cell goes after the one before it";
    }
    ids.push_back(change.staffId);
  }
  return ids;
}

TEST_F(StaffListModelTest, OnlineMembersComeFirstThenByNameWithoutCaseFolding) {
  StaffListModel model;
  const auto changes = Apply(model, Update({Group(1, L"Support", {Member(1, L"Bob", 2),
                                                                   Member(2, L"alice", 1),
                                                                   Member(3, L"Carl", 3),
                                                                   Member(4, L"Ann", 7)})}));
  // Status 3 counts as online, so Carl and alice form the first block. Within it 'C' (0x43) sorts
  // before 'a' (0x61); with case folding alice would lead.
  EXPECT_EQ(Placed(changes, 1), (std::vector<int32_t>{3, 2, 4, 1}))
      << "Carl, alice online; then Ann (invisible), Bob offline";
}

TEST_F(StaffListModelTest, EachStatusShowsItsTexts) {
  struct Case {
    int32_t status;
    const wchar_t* away;
    bool online;
  };
  // Statuses 2 and 7 are the offline ones. Without an away text the field holds a single space,
  // not an empty string.
  const Case cases[] = {{1, L" ", true},
                        {0, L" ", true},
                        {3, L"Away", true},
                        {4, L"Back in 5 minutes", true},
                        {5, L"Busy", true},
                        {6, L"Away", true},
                        {2, L" ", false},
                        {7, L" ", false}};
  for (const Case& c : cases) {
    // Each case needs a new model. Statuses 1 and 0 show the same texts, so a shared model would
    // send no Staff change for the second of them and the size check would fail.
    StaffListModel model;
    const auto staff = OfKind(
        Apply(model, Update({Group(1, L"G", {Member(5, L"Zed", c.status, L"Lunch")})})),
        Kind::Staff);
    ASSERT_EQ(staff.size(), 1u);
    EXPECT_EQ(staff[0].away, c.away) << c.status;
    EXPECT_EQ(staff[0].online, c.online) << c.status;
    EXPECT_EQ(staff[0].avatar, Avatar(5));
    if (c.online) {
      EXPECT_EQ(staff[0].text, L"Lunch");
      EXPECT_EQ(staff[0].tooltip, L"Zed\nLunch\n\nOnline for:\t01:02:05") << c.status;
    } else {
      // Offline members lose their own message: "Lunch" is replaced by the fixed text, and there
      // is no tooltip.
      EXPECT_EQ(staff[0].text, L"Offline");
      EXPECT_EQ(staff[0].tooltip, L"");
    }
  }
}

TEST_F(StaffListModelTest, OwnCellIsFilledOnceAfterCreationOrClear) {
  StaffListModel model;
  UpdateInfo update = Update({});
  auto self = OfKind(Apply(model, update), Kind::Self);
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0].name, L"Me Myself");
  EXPECT_EQ(self[0].text, L"At my desk");
  EXPECT_EQ(self[0].avatar, Avatar(99));

  update.ownStaffMember = Member(99, L"Renamed", 1, L"Other");
  EXPECT_TRUE(OfKind(Apply(model, update), Kind::Self).empty()) << "later updates leave it";
  // The ignored update leaves the stored text alone as well, so a message on its way from the
  // server can't overwrite the one shown.
  EXPECT_EQ(model.OwnStatus(), L"At my desk");

  // SetOwnStatus returns the change for the page itself, without an Update. An empty message is
  // shown as a placeholder text.
  EXPECT_EQ(model.SetOwnStatus(L"").text, L"No status message");
  EXPECT_EQ(model.SetOwnStatus(L"Back at 3").text, L"Back at 3");
  EXPECT_EQ(model.OwnStatus(), L"Back at 3");

  model.Clear();
  self = OfKind(Apply(model, update), Kind::Self);
  ASSERT_EQ(self.size(), 1u);
  // After Clear the cell is filled from the current update, so the name that was ignored above now
  // appears.
  EXPECT_EQ(self[0].name, L"Renamed");
}

TEST_F(StaffListModelTest, MembersAndGroupsThatLeaveAreSweptAfterPlacing) {
  StaffListModel model;
  auto first = Apply(model, Update({Group(1, L"Sales", {Member(1, L"Ann", 1), Member(2, L"Ben", 1)}),
                                    Group(2, L"Support", {Member(3, L"Cid", 1)}),
                                    Group(3, L"Night", {Member(4, L"Dee", 2)})}));
  EXPECT_EQ(OfKind(first, Kind::AddGroup).size(), 3u);
  // The notice for an empty group comes with AddGroup even when the group has members, as Sales
  // does here.
  EXPECT_EQ(OfKind(first, Kind::AddGroup)[0].text, L"No staff in this group");

  // Ben moves to Support, Night goes.
  const auto second = Apply(model, Update({Group(1, L"Sales", {Member(1, L"Ann", 1)}),
                                           Group(2, L"Support", {Member(3, L"Cid", 1),
                                                                 Member(2, L"Ben", 1)})}));
  EXPECT_TRUE(OfKind(second, Kind::AddGroup).empty());
  // Ben sorts before Cid and becomes the first cell, so Cid is placed again behind him although he
  // never left the group.
  EXPECT_EQ(Placed(second, 2), (std::vector<int32_t>{2, 3}));
  const auto removedStaff = OfKind(second, Kind::RemoveStaff);
  // Only Ben's old cell in Sales is removed singly. Dee gets no RemoveStaff, since her cell goes
  // with the Night group.
  ASSERT_EQ(removedStaff.size(), 1u);
  EXPECT_EQ(removedStaff[0].groupId, 1);
  EXPECT_EQ(removedStaff[0].staffId, 2);
  const auto removedGroups = OfKind(second, Kind::RemoveGroup);
  ASSERT_EQ(removedGroups.size(), 1u);
  EXPECT_EQ(removedGroups[0].groupId, 3);
  EXPECT_EQ(model.GroupCount(), 2u);
  // The group id comes first, then the staff id. Members are kept per group, so Ben is gone from
  // group 1 and found in group 2.
  EXPECT_EQ(model.FindMember(1, 2), nullptr);
  ASSERT_NE(model.FindMember(2, 2), nullptr);
  // Removals come after the group's placing, so the page never loses a cell it still moves.
  EXPECT_EQ(second.back().kind, Kind::RemoveGroup);

  // Group tooltips count the members that stay, not the one that just left.
  const auto titles = OfKind(second, Kind::Group);
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].tooltip, L"Sales: 1 of 1 online");
  EXPECT_EQ(titles[1].tooltip, L"Support: 2 of 2 online");
}

TEST_F(StaffListModelTest, AnUpdateSendsOnlyWhatThePageDoesNotShowYet) {
  StaffListModel model;
  // Only Ann's message and Ben's presence vary. Support stays the same, so a needless change for
  // it would upset the counts below.
  auto sales = [](std::wstring annMessage, bool withBen) {
    std::vector<std::shared_ptr<UpdateStaffMember>> members = {Member(1, L"Ann", 1, annMessage)};
    if (withBen) members.push_back(Member(2, L"Ben", 1));
    return Update({Group(1, L"Sales", members), Group(2, L"Support", {Member(3, L"Cid", 1)})});
  };
  ASSERT_FALSE(Apply(model, sales(L"Hi", true)).empty());
  EXPECT_TRUE(Apply(model, sales(L"Hi", true)).empty()) << "the same update again changes nothing";

  // Ann's message: her cell alone.
  auto changes = Apply(model, sales(L"Lunch", true));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, Kind::Staff);
  EXPECT_EQ(changes[0].text, L"Lunch");

  // Ben leaves and comes back: his cell is placed and filled anew, the group's title follows.
  changes = Apply(model, sales(L"Lunch", false));
  EXPECT_EQ(OfKind(changes, Kind::RemoveStaff).size(), 1u);
  // The title follows because its tooltip counts members: 2 of 2 becomes 1 of 1. Ann's cell is
  // untouched, hence no Staff change.
  EXPECT_EQ(OfKind(changes, Kind::Group).size(), 1u);
  EXPECT_TRUE(OfKind(changes, Kind::Staff).empty());
  changes = Apply(model, sales(L"Lunch", true));
  ASSERT_EQ(OfKind(changes, Kind::PlaceStaff).size(), 1u);
  // Ann is still the first cell, so only Ben is placed, behind staff id 1.
  EXPECT_EQ(OfKind(changes, Kind::PlaceStaff)[0].afterId, 1);
  ASSERT_EQ(OfKind(changes, Kind::Staff).size(), 1u);
  EXPECT_EQ(OfKind(changes, Kind::Staff)[0].staffId, 2);

  // A cleared page gets everything again.
  model.Clear();
  changes = Apply(model, sales(L"Lunch", true));
  EXPECT_EQ(OfKind(changes, Kind::Staff).size(), 3u);
  EXPECT_EQ(OfKind(changes, Kind::Self).size(), 1u);
}

TEST_F(StaffListModelTest, ContainerAttributesAndTooltipOfEmptyAndOfflineGroups) {
  StaffListModel model;
  const auto changes = Apply(model, Update({Group(1, L"Empty", {}),
                                            Group(2, L"Asleep", {Member(1, L"Ann", 2)}),
                                            Group(3, L"Awake", {Member(2, L"Bo", 5),
                                                                Member(3, L"Cy", 2)})}));
  const auto attrs = OfKind(changes, Kind::ContainerAttrs);
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_TRUE(attrs[0].empty);
  // An empty group also counts as having nobody online; the two flags are not exclusive.
  EXPECT_TRUE(attrs[0].noneOnline);
  EXPECT_FALSE(attrs[1].empty);
  EXPECT_TRUE(attrs[1].noneOnline);
  EXPECT_FALSE(attrs[2].empty);
  EXPECT_FALSE(attrs[2].noneOnline);
  const auto titles = OfKind(changes, Kind::Group);
  EXPECT_EQ(titles[0].tooltip, L"Empty: nobody online");
  EXPECT_EQ(titles[1].tooltip, L"Asleep: nobody online");
  // Bo's status 5 (busy) counts as online, Cy's status 2 does not.
  EXPECT_EQ(titles[2].tooltip, L"Awake: 1 of 2 online");
}

TEST_F(StaffListModelTest, GroupsKeepTheirExpandedStateAcrossUpdates) {
  StaffListModel model;
  Apply(model, Update({Group(1, L"A", {})}));
  // Starts as true so that the false below must have been written by ToggleGroup. A new group is
  // expanded, and its first toggle folds it.
  bool expanded = true;
  ASSERT_TRUE(model.ToggleGroup(1, &expanded));
  EXPECT_FALSE(expanded);
  Apply(model, Update({Group(1, L"A", {})}));
  ASSERT_TRUE(model.ToggleGroup(1, &expanded));
  // The toggle gives true only if the group was still folded. Had the update reset it to expanded,
  // this call would have returned false.
  EXPECT_TRUE(expanded);
  EXPECT_FALSE(model.ToggleGroup(7, &expanded)) << "no such group";
}

TEST_F(StaffListModelTest, NamesBeyondTheBasicPlaneSortByTheirUtf16Units) {
  // U+1F600 is a surrogate pair in UTF-16 (0xD83D...), which sorts before U+FF21.
  StaffListModel model;
  const auto changes = Apply(
      model, Update({Group(1, L"G", {Member(1, L"\xFF21", 1), Member(2, L"\U0001F600", 1)})}));
  // By code point the order would be the reverse, as 0x1F600 is greater than 0xFF21. Comparing
  // wide characters directly would give that wrong order wherever wchar_t has 32 bits.
  EXPECT_EQ(Placed(changes, 1), (std::vector<int32_t>{2, 1}));
}

}  // namespace

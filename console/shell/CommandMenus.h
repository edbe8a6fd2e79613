// The ribbon's menus whose content follows the accounts: the accounts item of the application
// menu (each account's status menu, and one for all accounts), the transfer and invitation
// menus (staff by group, staff groups, departments, skill sets) and the canned-response menu.
//
// Each menu is first built as a plain tree of items from copies of the account's records, then
// shown by RenderMenu. Every item that acts carries its target (an account GUID, a staff, group,
// department or skill id, a response id) in its data, which the command's handler receives; the
// command id only says what kind of item it is. Targets whose id would fall outside the
// command's block are left out with a log line, so no item ever lands on another command.
#pragma once

#include <QVariant>
#include <cstdint>
#include <string>
#include <vector>

#include "console/connection/CannedCategory.h"
#include "console/connection/LoginInfo.h"
#include "console/connection/UpdateInfo.h"

class QMenu;

namespace QN {

class CommandRegistry;

// Command ids of the dynamic menus.
namespace MenuCmd {
inline constexpr int kAccounts = 32864;
inline constexpr int kAccountOffline = 45100, kAccountOnline = 45151, kAccountAway = 45201,
                     kAccountBackSoon = 45251, kAccountBusy = 45301, kAccountInvisible = 45351;
inline constexpr int kAccountMenuFirst = 45100, kAccountMenuLast = 45400;
// The per-account blocks hold 50 accounts each (the offline block one more).
inline constexpr int kMaxAccountItems = 50;
inline constexpr int kAllOffline = 45017, kAllOnline = 45018, kAllAway = 45019,
                     kAllBackSoon = 45020, kAllBusy = 45021, kAllInvisible = 45022;
inline constexpr int kTransferStaff = 41000, kTransferGroup = 42001, kTransferDepartment = 43002,
                     kTransferSkill = 44003, kInviteStaff = 46000;
// Each transfer and invitation block holds targets 0-1000.
inline constexpr int32_t kMaxTargetId = 1000;
inline constexpr int kCannedCategory = 38235, kCannedResponseIcon = 38236;
inline constexpr int kCannedHotkeys = 40142;
inline constexpr int kAccountIcon = 33211;
inline constexpr int kTransfer = 32784, kInvite = 40141, kCanned = 5076;
}  // namespace MenuCmd

// The transfer kinds a chat knows.
inline constexpr int32_t kTransferToStaff = 1, kTransferToGroup = 2, kTransferToDepartment = 3,
                         kTransferToSkill = 4;

struct MenuItem {
  int id = 0;             // the command; 0 for a sub-menu or a disabled note, -1 "nothing here"
  std::wstring caption;   // as shown
  std::wstring tooltip;   // as shown; empty for none
  int icon = -1;          // the command whose icon it shows; -1 none
  bool enabled = true;
  bool beginGroup = false;
  bool isMenu = false;    // a sub-menu; with an id it is also a command of its own
  QVariant data;          // the target the command acts on
  std::vector<MenuItem> children;
};

struct AccountMenuEntry {
  std::wstring name;
  std::wstring guid;
  bool pendingRemoval = false;
};

// The accounts item: a plain Accounts command without accounts (isMenu false), else a menu with
// each listed account's status menu in name order (case ignored), and an all-accounts menu when
// more than one account exists, those about to be removed counted.
MenuItem BuildAccountsMenu(const std::vector<AccountMenuEntry>& accounts);

// The staff menu: a sub-menu per staff group holding its online members as commands
// `staffBase` + id, the member's id as data. Empty for no update.
std::vector<MenuItem> BuildStaffMenu(const UpdateInfo* update, int staffBase);
// One command per staff group.
std::vector<MenuItem> BuildStaffGroupMenu(const UpdateInfo* update);
// One command per department; one with sub-departments is also their menu.
std::vector<MenuItem> BuildDepartmentMenu(const LoginInfo& login);
std::vector<MenuItem> BuildSkillMenu(const LoginInfo& login);
// Sub-categories first, then responses, at every level; then the hotkeys command. A tree with
// nothing in it gives one disabled note.
std::vector<MenuItem> BuildCannedMenu(const CannedCategory& root);

// Empties `menu` and shows `items` in it: acting items as run-time items of `commands` (enabled
// while a handler serves their command), sub-menus as menus of their own. A sub-menu that is
// also a command gets itself as the first item of its menu, as a menu entry cannot be both.
void RenderMenu(QMenu* menu, const std::vector<MenuItem>& items, CommandRegistry& commands);

}  // namespace QN

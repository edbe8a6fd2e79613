/*
 * Builds the console's data-driven menus in two stages. The Build functions turn accounts, staff,
 * departments, skills and canned responses into MenuItem trees without touching any widget;
 * RenderMenu then turns such a tree into the actions and submenus of a QMenu. An entry's command
 * id is mostly a base plus an offset, and its data holds the target itself. Targets whose id does
 * not fit are logged and left out. Rendering can be repeated on the same menu, because each
 * submenu it makes is marked and removed the next time.
 */
#include "console/shell/CommandMenus.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <cwctype>

#include "common/Log.h"
#include "console/connection/UserAgent.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/Ribbon.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// Marks the menus RenderMenu makes, so the next rendering removes them.
constexpr const char* kDynamicMenu = "telvarDynamicMenu";

// Compares character by character in lower case. "Anna" and "anna" count as equal, and the stable
// sort in BuildAccountsMenu then keeps them in the order they came in.
bool LessNoCase(const std::wstring& a, const std::wstring& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) {
                                        return std::towlower(x) < std::towlower(y);
                                      });
}

// A greyed line that stands in for a list with nothing to offer.
MenuItem Note(const wchar_t* captionId) {
  MenuItem item;
  item.caption = LangString(captionId);
  item.enabled = false;
  return item;
}

// `base` + `target`, or false (with a log line) when the target lies outside the block.
bool TargetCommand(int base, int64_t target, int64_t max, const wchar_t* what, int& command) {
  // Checked on the 64-bit value, before the cast below could cut it. Both ends are allowed: with
  // base 5000, target 0 gives 5000 and target 12 gives 5012.
  if (target < 0 || target > max) {
    Log(Platform::kLogWarning, L"A %s with id %s is left out of the menu: its id is out of range",
        what, std::to_wstring(target));
    return false;
  }
  command = base + static_cast<int>(target);
  return true;
}

MenuItem TargetItem(int command, const std::wstring& caption, const std::wstring& tooltip,
                    int64_t target) {
  MenuItem item;
  item.id = command;
  item.caption = caption;
  item.tooltip = tooltip;
  // The target goes along as data, so it can be read without subtracting the base from the command
  // id.
  item.data = QVariant::fromValue(static_cast<qlonglong>(target));
  return item;
}

// The root's content goes straight into `items`; every other category becomes a submenu and is
// filled by recursion. Subcategories come before responses at each level, and a category without
// content still shows as an empty submenu.
void AddCategory(std::vector<MenuItem>& items, const CannedCategory& category, bool root) {
  std::vector<MenuItem>* into = &items;
  if (!root) {
    MenuItem menu;
    menu.caption = category.title;
    menu.icon = MenuCmd::kCannedCategory;
    menu.isMenu = true;
    items.push_back(std::move(menu));
    // The pointer stays valid because this call adds nothing more to `items`; from here on only
    // the children grow.
    into = &items.back().children;
  }
  for (const CannedCategory& sub : category.GetSortedSubCategories()) AddCategory(*into, sub, false);
  for (const CannedResponse& response : category.GetSortedResponses()) {
    int command = 0;
    // A response whose id has no command is logged and skipped; the others still appear.
    if (!CannedResponseCommand(response.id, command)) {
      Log(Platform::kLogWarning,
          L"The canned response %d is left out of the menu: its id has no command", response.id);
      continue;
    }
    MenuItem item = TargetItem(command, response.title, {}, response.id);
    item.icon = MenuCmd::kCannedResponseIcon;
    into->push_back(std::move(item));
  }
}

void RenderItems(QMenu* menu, const std::vector<MenuItem>& items, CommandRegistry& commands);

// Entries with a positive id get their action from the command registry; the rest are plain
// actions owned by the menu.
QAction* MakeAction(const MenuItem& item, CommandRegistry& commands, QMenu* owner) {
  QAction* action = item.id > 0 ? commands.CreateItemAction(item.id, Platform::ToQString(item.caption),
                                                           item.data, owner)
                                : new QAction(Platform::ToQString(item.caption), owner);
  // A plain action takes its state from the item. A registry action is only ever switched off
  // here: an enabled item does not force it on, so the state the registry gave it stands.
  if (item.id <= 0) action->setEnabled(item.enabled);
  else if (!item.enabled) action->setEnabled(false);
  if (!item.tooltip.empty()) {
    action->setToolTip(Platform::ToQString(item.tooltip));
    action->setStatusTip(action->toolTip());
  }
  if (item.icon >= 0) {
    const QIcon icon = Ribbon::CommandIcon(item.icon);
    if (!icon.isNull()) action->setIcon(icon);
  }
  return action;
}

void RenderItems(QMenu* menu, const std::vector<MenuItem>& items, CommandRegistry& commands) {
  for (const MenuItem& item : items) {
    // No separator at the top of a menu, even when its first item begins a group.
    if (item.beginGroup && !menu->isEmpty()) menu->addSeparator();
    if (!item.isMenu) {
      menu->addAction(MakeAction(item, commands, menu));
      continue;
    }
    // Being a direct child of its menu is what lets RenderMenu find it later; deeper submenus are
    // deleted along with their parent.
    auto* sub = new QMenu(menu);
    sub->setProperty(kDynamicMenu, true);
    // QMenu does not show the tooltips of its actions unless told to.
    sub->setToolTipsVisible(true);
    sub->setTitle(Platform::ToQString(item.caption));
    if (item.icon >= 0) sub->setIcon(Ribbon::CommandIcon(item.icon));
    if (!item.tooltip.empty()) sub->menuAction()->setToolTip(Platform::ToQString(item.tooltip));
    // A click on a submenu's title only opens it, so an entry that is a command as well is
    // repeated as the first line inside. A department "Sales" with subdepartments opens to
    // "Sales", a separator and then the subdepartments.
    if (item.id > 0) {
      MenuItem self = item;
      self.isMenu = false;
      self.children.clear();
      sub->addAction(MakeAction(self, commands, sub));
      if (!item.children.empty()) sub->addSeparator();
    }
    RenderItems(sub, item.children, commands);
    menu->addMenu(sub);
  }
}

}  // namespace

// Without accounts the result is a plain entry, not a submenu. Otherwise it holds one submenu per
// account, sorted by name, each with the same six states.
MenuItem BuildAccountsMenu(const std::vector<AccountMenuEntry>& accounts) {
  MenuItem root;
  root.id = MenuCmd::kAccounts;
  root.caption = LangString(L"IDS_MENU_ACCOUNTS");
  root.icon = MenuCmd::kAccounts;
  root.isMenu = !accounts.empty();
  if (!root.isMenu) return root;

  std::vector<const AccountMenuEntry*> sorted;
  // Sorts pointers rather than copies; they refer to the caller's vector, which must not change
  // meanwhile.
  for (const AccountMenuEntry& account : accounts) sorted.push_back(&account);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    return LessNoCase(a->name, b->name);
  });
  const struct {
    int32_t status;
    const wchar_t* tooltip;
    int icon, base;
  } statuses[] = {{1, L"IDS_STATUS_ONLINE_TT", 45012, MenuCmd::kAccountOnline},
                  {3, L"IDS_STATUS_AWAY_TT", 45013, MenuCmd::kAccountAway},
                  {4, L"IDS_STATUS_BACKIN5_TT", 45014, MenuCmd::kAccountBackSoon},
                  {5, L"IDS_STATUS_BUSY_TT", 45015, MenuCmd::kAccountBusy},
                  {7, L"IDS_STATUS_INVISIBLE_TT", 45016, MenuCmd::kAccountInvisible},
                  {2, L"IDS_STATUS_OFFLINE_TT", 45011, MenuCmd::kAccountOffline}};
  // Counts the accounts shown, not those passed in, so one pending removal leaves no gap. The
  // third one shown gets base + 2 in each status block.
  int k = 0;
  for (const AccountMenuEntry* account : sorted) {
    if (account->pendingRemoval) continue;
    // Keeps k below the limit, so each status uses at most kMaxAccountItems ids. Further accounts
    // are logged one by one.
    if (k >= MenuCmd::kMaxAccountItems) {
      Log(Platform::kLogWarning, L"The account %s is left out of the accounts menu: it holds %d",
          account->name, MenuCmd::kMaxAccountItems);
      continue;
    }
    MenuItem menu;
    menu.caption = account->name;
    menu.icon = MenuCmd::kAccountIcon;
    menu.isMenu = true;
    for (const auto& s : statuses) {
      MenuItem item;
      item.id = s.base + k;
      item.caption = GetStatusText(s.status);
      item.tooltip = LangString(s.tooltip);
      item.icon = s.icon;
      item.beginGroup = s.status == 2;
      // The offset k shifts with sorting and removals and does not identify an account by itself;
      // the guid does.
      item.data = Platform::ToQString(account->guid);
      menu.children.push_back(std::move(item));
    }
    root.children.push_back(std::move(menu));
    ++k;
  }
  if (accounts.size() > 1) {
    MenuItem all;
    all.caption = LangString(L"IDS_MENU_ALL");
    all.isMenu = true;
    all.beginGroup = true;
    const struct {
      int id;
      int32_t status;
      int icon;
    } items[] = {{MenuCmd::kAllOnline, 1, 45012},   {MenuCmd::kAllAway, 3, 45013},
                 {MenuCmd::kAllBackSoon, 4, 45014}, {MenuCmd::kAllBusy, 5, 45015},
                 {MenuCmd::kAllInvisible, 7, 45016}, {MenuCmd::kAllOffline, 2, 45011}};
    // These entries have fixed ids and no guid, since they are not tied to one account.
    for (const auto& s : items) {
      MenuItem item;
      item.id = s.id;
      item.caption = GetStatusText(s.status);
      item.icon = s.icon;
      item.beginGroup = s.status == 2;
      all.children.push_back(std::move(item));
    }
    root.children.push_back(std::move(all));
  }
  return root;
}

// `staffBase` selects the command block, so the same staff list can serve different commands. No
// update gives an empty list, while an update without groups gives a note. Someone who belongs to
// two groups appears in both with the same command id.
std::vector<MenuItem> BuildStaffMenu(const UpdateInfo* update, int staffBase) {
  std::vector<MenuItem> items;
  if (!update) return items;
  if (update->staffGroups.empty()) {
    items.push_back(Note(L"IDS_RIBBON_XFER_STAFFGROUP_NOGROUPS"));
    return items;
  }
  for (const auto& group : update->staffGroups) {
    if (!group) continue;
    MenuItem menu;
    menu.caption = group->title;
    menu.isMenu = true;
    for (const auto& member : group->members) {
      int command = 0;
      // The null test must come first, and the range test last, so that only online members with
      // an unusable id are logged.
      if (!member || !member->IsOnline() ||
          !TargetCommand(staffBase, member->staffId, MenuCmd::kMaxTargetId, L"staff member",
                         command))
        continue;
      menu.children.push_back(TargetItem(
          command, member->fullName,
          LangFormat(L"IDS_RIBBON_SERVER_CHAT_TRANSFER_STAFF_ITEM_TT", member->fullName),
          member->staffId));
    }
    // Also reached when the group has members but none of them is online.
    if (menu.children.empty()) menu.children.push_back(Note(L"IDS_RIBBON_XFER_STAFFGROUP_NOSTAFF"));
    items.push_back(std::move(menu));
  }
  return items;
}

// Unlike the staff menu, this adds no note when there is nothing to show: the list is simply
// empty.
std::vector<MenuItem> BuildStaffGroupMenu(const UpdateInfo* update) {
  std::vector<MenuItem> items;
  if (!update) return items;
  for (const auto& group : update->staffGroups) {
    int command = 0;
    if (!group || !TargetCommand(MenuCmd::kTransferGroup, group->staffGroupId,
                                 MenuCmd::kMaxTargetId, L"staff group", command))
      continue;
    items.push_back(TargetItem(
        command, group->title,
        LangFormat(L"IDS_RIBBON_SERVER_CHAT_TRANSFER_STAFFGROUP_ITEM_TT", group->title),
        group->staffGroupId));
  }
  return items;
}

std::vector<MenuItem> BuildDepartmentMenu(const LoginInfo& login) {
  std::vector<MenuItem> items;
  const auto tooltip = [](const std::wstring& title) {
    return LangFormat(L"IDS_RIBBON_SERVER_CHAT_TRANSFER_DEPARTMENT_ITEM_TT", title);
  };
  for (const DepartmentInfo& department : login.departments) {
    int command = 0;
    // A department that is out of range takes its subdepartments with it.
    if (!TargetCommand(MenuCmd::kTransferDepartment, department.id, MenuCmd::kMaxTargetId,
                       L"department", command))
      continue;
    const bool hasSubs = !department.subDepartments.empty();
    MenuItem item = TargetItem(command, department.title,
                               hasSubs ? department.title : tooltip(department.title),
                               department.id);
    // The department keeps its command id although it is a submenu, so RenderItems offers the
    // department itself as the first line inside.
    item.isMenu = hasSubs;
    for (const DepartmentInfo& sub : department.subDepartments) {
      int subCommand = 0;
      if (!TargetCommand(MenuCmd::kTransferDepartment, sub.id, MenuCmd::kMaxTargetId,
                         L"department", subCommand))
        continue;
      item.children.push_back(TargetItem(subCommand, sub.title, tooltip(sub.title), sub.id));
    }
    items.push_back(std::move(item));
  }
  // Also shown when departments exist but every one of them was out of range.
  if (items.empty()) items.push_back(Note(L"IDS_RIBBON_XFER_DEPARTMENT_NODEPTS"));
  return items;
}

std::vector<MenuItem> BuildSkillMenu(const LoginInfo& login) {
  std::vector<MenuItem> items;
  for (const IdTitle& skill : login.chatSkills) {
    int command = 0;
    if (!TargetCommand(MenuCmd::kTransferSkill, skill.id, MenuCmd::kMaxTargetId, L"skill set",
                       command))
      continue;
    items.push_back(TargetItem(
        command, skill.title,
        LangFormat(L"IDS_RIBBON_SERVER_CHAT_TRANSFER_SKILLSET_ITEM_TT", skill.title), skill.id));
  }
  if (items.empty()) items.push_back(Note(L"IDS_RIBBON_XFER_SKILLSET_NOSETS"));
  return items;
}

// Only the root's direct content decides between the real menu and the note. The hotkeys entry
// follows in a group of its own, and only when there is content.
std::vector<MenuItem> BuildCannedMenu(const CannedCategory& root) {
  std::vector<MenuItem> items;
  if (!root.subCategories.empty() || !root.responses.empty()) {
    AddCategory(items, root, true);
    MenuItem hotkeys;
    hotkeys.id = MenuCmd::kCannedHotkeys;
    hotkeys.caption = LangString(L"IDS_RIBBON_SERVER_CHAT_CANNED_HOTKEYS");
    hotkeys.tooltip = LangString(L"IDS_RIBBON_SERVER_CHAT_CANNED_HOTKEYS_TT");
    hotkeys.beginGroup = true;
    items.push_back(std::move(hotkeys));
  } else {
    MenuItem none = Note(L"IDS_RIBBON_SERVER_CHAT_CANNED_NONE");
    // An id that is not positive keeps the entry out of the command registry, so MakeAction
    // applies its disabled state directly.
    none.id = -1;
    none.tooltip = LangString(L"IDS_RIBBON_SERVER_CHAT_CANNED_NONE_TT");
    items.push_back(std::move(none));
  }
  return items;
}

void RenderMenu(QMenu* menu, const std::vector<MenuItem>& items, CommandRegistry& commands) {
  if (!menu) return;
  menu->clear();
  // clear() removes the actions but not the submenus, which are child objects of the menu. They
  // must be collected before RenderItems runs, since the new ones carry the same mark. deleteLater
  // leaves the deletion to the event loop, so a submenu still in use further up the call stack is
  // not destroyed under it.
  for (QMenu* old : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
    if (old->property(kDynamicMenu).toBool()) old->deleteLater();
  RenderItems(menu, items, commands);
}

}  // namespace QN

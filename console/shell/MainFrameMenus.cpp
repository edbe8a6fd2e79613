// The main window's menus that follow the accounts: the application menu's accounts item, and
// the transfer, invitation and canned-response menus filled as they open, with the commands of
// the transfer and invitation items.
#include <QAction>
#include <QMenu>
#include <QPointer>

#include "common/Log.h"
#include "console/chat/ChatTab.h"
#include "console/shell/CommandMenus.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/Ribbon.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

// QPointer turns null when Qt deletes the object, for instance along with its parent menu, so a
// rebuild can't delete the same item or menu twice.
struct MainFrame::DynamicMenus {
  QPointer<QAction> accountsItem;  // the first item of the application menu
  QPointer<QMenu> accountsMenu;    // its menu, when it has one
};

namespace {

// The target id an item carries; false for an item without one.
bool ItemTarget(const QVariant& data, int32_t& target) {
  // The type must match exactly: a QVariant holding a plain int is refused, so whoever fills an
  // item has to store a qlonglong. The range is tested before the cast: 2147483647 passes, while
  // 2147483648 and -1 return false and leave target as it was.
  if (data.typeId() != QMetaType::LongLong) return false;
  const qlonglong value = data.toLongLong();
  if (value < 0 || value > INT32_MAX) return false;
  target = static_cast<int32_t>(value);
  return true;
}

}  // namespace

// Null until RebuildAccountsMenu has first put an item into the application menu.
QAction* MainFrame::GetAccountsItem() const { return menus_ ? menus_->accountsItem.data() : nullptr; }

// Builds the item and its menu from scratch on each call, so it can be repeated after any change
// to the accounts. Without a ribbon menu or a command registry it returns before touching the old
// item.
void MainFrame::RebuildAccountsMenu() {
  QMenu* app = ribbon_ ? ribbon_->ApplicationMenu() : nullptr;
  if (!app || !commands_) return;
  if (!menus_) menus_ = std::make_shared<DynamicMenus>();
  if (menus_->accountsItem) {
    app->removeAction(menus_->accountsItem);
    delete menus_->accountsItem.data();
  }
  // QAction::setMenu doesn't take ownership, so deleting the item above leaves its menu behind.
  // Without this line each rebuild would leave another one under the application menu until that
  // is destroyed.
  delete menus_->accountsMenu.data();

  std::vector<AccountMenuEntry> accounts;
  for (const ConnectionPtr& connection : app_.GetConnectionManager().GetConnections())
    accounts.push_back({connection->GetAccountName(), connection->GetGuid(),
                        connection->IsPendingRemoval()});
  MenuItem model = BuildAccountsMenu(accounts);
  QAction* item = commands_->CreateItemAction(model.id, Platform::ToQString(model.caption), {}, app);
  item->setIcon(Ribbon::CommandIcon(model.icon));
  if (model.isMenu) {
    // The item opens its menu, whose first entry is the Accounts page itself.
    auto* menu = new QMenu(app);
    menu->setToolTipsVisible(true);
    menu->setTitle(item->text());
    connect(menu, &QMenu::aboutToShow, commands_.get(), &CommandRegistry::UpdateNow);
    // The copy becomes a plain entry with the model's own id and caption; left as a menu, it would
    // carry the children a second time. With two accounts as children the list becomes the page
    // entry, the first account with a group start before it, then the second.
    MenuItem self = model;
    self.isMenu = false;
    self.children.clear();
    std::vector<MenuItem> items{self};
    // Must come before the loop below, which moves the children out of the model.
    if (!model.children.empty()) model.children.front().beginGroup = true;
    for (MenuItem& child : model.children) items.push_back(std::move(child));
    RenderMenu(menu, items, *commands_);
    item->setMenu(menu);
    menus_->accountsMenu = menu;
  }
  const QList<QAction*> existing = app->actions();
  // Inserting before the present first action keeps the item on top. In an empty menu the null
  // makes insertAction append it.
  app->insertAction(existing.isEmpty() ? nullptr : existing.front(), item);
  menus_->accountsItem = item;
  commands_->RequestUpdate();
}

// Finds the ribbon control that owns the opening menu and fills it by that control's id. A menu
// with no such control leaves owner at 0 and is not touched.
void MainFrame::OnInitCommandsPopup(QMenu* menu) {
  if (!ribbon_ || !menu) return;
  int owner = 0;
  for (const auto& control : ribbon_->Controls())
    if (control->menu == menu && control->id > 0) owner = control->id;
  const ConnectionPtr current = app_.GetConnectionManager().GetCurrentConnection();
  switch (owner) {
    case MenuCmd::kCanned:
      FillCannedMenu(current);
      break;
    case MenuCmd::kTransfer:
      // The four transfer menus are filled together from the same connection, whichever way they
      // are reached from the control.
      FillTransferMenus(current, ribbon_->transferMenus[0], ribbon_->transferMenus[1],
                        ribbon_->transferMenus[2], ribbon_->transferMenus[3],
                        MenuCmd::kTransferStaff);
      break;
    case MenuCmd::kInvite:
      FillTransferMenus(current, menu, nullptr, nullptr, nullptr, MenuCmd::kInviteStaff);
      break;
    default:
      break;
  }
}

// staffBase is the command id the staff items count from, so one routine serves both transfers and
// invitations. The invitation call hands over a staff menu alone.
void MainFrame::FillTransferMenus(const ConnectionPtr& connection, QMenu* staff, QMenu* groups,
                                  QMenu* departments, QMenu* skills, int staffBase) {
  // Another account's staff, or none yet: an empty menu, so no item names a stranger's id.
  const std::shared_ptr<const UpdateInfo> update =
      connection ? connection->GetUpdateInfo() : nullptr;
  if (!update) {
    for (QMenu* menu : {staff, groups, departments, skills}) RenderMenu(menu, {}, *commands_);
    return;
  }
  RenderMenu(staff, BuildStaffMenu(update.get(), staffBase), *commands_);
  RenderMenu(groups, BuildStaffGroupMenu(update.get()), *commands_);
  // The invitation menu is done here, which spares it the copy of the login info.
  if (!departments && !skills) return;
  const LoginInfo login = connection->GetLoginInfo();
  RenderMenu(departments, BuildDepartmentMenu(login), *commands_);
  RenderMenu(skills, BuildSkillMenu(login), *commands_);
}

// Looks up its menu itself, from the ribbon's canned control. Without a current account the menu
// is emptied, so the previous account's responses don't stay on offer.
void MainFrame::FillCannedMenu(const ConnectionPtr& connection) {
  QMenu* menu = ribbon_ && ribbon_->canned ? ribbon_->canned->menu : nullptr;
  if (!menu) return;
  if (!connection) {
    RenderMenu(menu, {}, *commands_);
    return;
  }
  RenderMenu(menu, BuildCannedMenu(connection->GetLoginInfo().cannedResponses), *commands_);
}

void MainFrame::RegisterMenuCommands() {
  // The ranges meet without overlap: each of the first three ends one id before the next begins.
  // The range decides the kind of transfer, while the target comes from the item's data.
  const struct {
    int first, last;
    int32_t kind;
  } transfers[] = {{MenuCmd::kTransferStaff, MenuCmd::kTransferGroup - 1, kTransferToStaff},
                   {MenuCmd::kTransferGroup, MenuCmd::kTransferDepartment - 1, kTransferToGroup},
                   {MenuCmd::kTransferDepartment, MenuCmd::kTransferSkill - 1,
                    kTransferToDepartment},
                   {MenuCmd::kTransferSkill, MenuCmd::kTransferSkill + MenuCmd::kMaxTargetId,
                    kTransferToSkill}};
  bool ok = true;
  for (const auto& t : transfers) {
    // OnRange stands before && ok on purpose. If the first range fails, ok is false, yet the other
    // three are still registered; the other way round they would be skipped. The kind is captured
    // by value because the table is gone when the command runs.
    ok = commands_->OnRange(t.first, t.last, [this, kind = t.kind](int, const QVariant& data) {
      int32_t target = 0;
      const std::shared_ptr<ChatTab> chat = GetActiveChatView();
      if (!ItemTarget(data, target) || !chat || activeChatObserved_ ||
          !chat->CanUseChatCommand(false, true))
        return;
      chat->TransferChat(target, kind);
    }) && ok;
  }
  ok = commands_->OnRange(
           MenuCmd::kInviteStaff, MenuCmd::kInviteStaff + MenuCmd::kMaxTargetId,
           [this](int, const QVariant& data) {
             int32_t staffId = 0;
             const ConnectionPtr current = app_.GetConnectionManager().GetCurrentConnection();
             const std::shared_ptr<ChatTab> chat = GetActiveChatView();
             if (!ItemTarget(data, staffId) || !current || !chat || activeChatObserved_ ||
                 !chat->CanUseChatCommand(false, true))
               return;
             const std::shared_ptr<ChatInfo> info = chat->GetChatInfo();
             // The chat's object id ties the staff chat to the conversation it is started from, so
             // nothing is sent without the info.
             if (!info) return;
             current->StartStaffChat(true, staffId, L"", info->chatObjectId);
           }) &&
       ok;
  if (!ok) Log(Platform::kLogError, L"The transfer and invitation commands clash with others");
  if (ribbon_)
    connect(ribbon_, &Ribbon::menuAboutToShow, this, [this](QMenu* menu) { OnInitCommandsPopup(menu); });
}

}  // namespace QN

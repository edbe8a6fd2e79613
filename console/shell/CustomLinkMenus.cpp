/*
 * Fills a menu with links, opens the one triggered and adds pages to the list through a dialog. A
 * menu item carries its address as data, so it opens what it was built with even if the list has
 * changed since; the list index serves only when no string came along. A missing address, a
 * duplicate and an already full list are each reported in a message box.
 */
#include "console/shell/CustomLinkMenus.h"

#include <QAction>
#include <QMenu>

#include "common/Log.h"
#include "console/shell/CommandRegistry.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// Marks the menu items that are links, so a rebuild finds them.
constexpr char kLinkItem[] = "telvarCustomLink";

}  // namespace

void FillCustomLinkMenu(QMenu* menu, CommandRegistry& commands, const CustomLinkList& list) {
  if (!menu) return;
  // actions() returns its list by value, so removing and deleting entries does not disturb the
  // loop.
  for (QAction* action : menu->actions()) {
    if (!action->property(kLinkItem).toBool()) continue;
    menu->removeAction(action);
    delete action;
  }
  if (list.empty()) return;
  QAction* separator = menu->addSeparator();
  // Marked like the links, or each rebuild would leave another separator behind.
  separator->setProperty(kLinkItem, true);
  const QIcon fallback = DefaultLinkIcon();
  const size_t count = std::min(list.size(), CustomLinkList::kMaxLinks);
  for (size_t i = 0; i < count; ++i) {
    const CustomLink* link = list.at(i);
    QAction* action = commands.CreateItemAction(
        kCmdCustomLinkFirst + 1 + static_cast<int>(i), Platform::ToQString(link->caption),
        Platform::ToQString(link->href), menu);
    action->setIcon(link->icon.isNull() ? fallback : link->icon);
    action->setIconVisibleInMenu(true);
    action->setProperty(kLinkItem, true);
    menu->addAction(action);
  }
}

bool OpenCustomLink(const CustomLinkList& list, int offset, const QVariant& data,
                    const std::function<bool(const std::wstring&)>& open,
                    Platform::WindowId owner) {
  std::wstring href;
  // A string in `data` settles the matter even when empty: the list is then not consulted and the
  // failure is shown. Without one, offset 3 means index 2, and offset 0 is kept out because
  // subtracting 1 would wrap to a huge index.
  if (data.typeId() == QMetaType::QString) {
    href = Platform::FromQString(data.toString());
  } else if (offset > 0) {
    if (const CustomLink* link = list.at(static_cast<size_t>(offset - 1))) href = link->href;
  }
  if (href.empty()) {
    LangMessageBox(owner, L"IDS_MSG_CUSTOMTOOLBARFAILURE", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_OK | Platform::MB_ICONERROR);
    return false;
  }
  return open(href);
}

BookmarkResult BookmarkPage(CustomLinkList& list, const std::wstring& url,
                            const std::wstring& title, QWidget* parent,
                            const CCustomToolbarDlg::RunItem& run) {
  const Platform::WindowId owner = parent ? Platform::WindowIdOf(parent) : Platform::WindowId{};
  // Tested before fullness, so a page already in a full list is reported as a duplicate.
  if (list.Contains(url)) {
    LangMessageBox(owner, L"IDS_MSG_BOOKMARKALREADYEXISTS_TXT",
                   L"IDS_MSG_BOOKMARKALREADYEXISTS_CAP",
                   Platform::MB_OK | Platform::MB_ICONWARNING);
    return BookmarkResult::AlreadyThere;
  }
  if (list.IsFull()) {
    LangMessageBox(owner, L"IDS_MSG_CUSTOMLINKSFULL", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_OK | Platform::MB_ICONWARNING);
    return BookmarkResult::ListFull;
  }
  auto link = std::make_unique<CustomLink>();
  link->href = url;
  link->caption = title;
  // The dialog only borrows the link; on any result but kOk it is destroyed here and the list
  // stays unchanged.
  CCustomToolbarItem item(CCustomToolbarItem::kAdd, link.get(), parent);
  if (run(item) != CCustomToolbarItem::kOk) return BookmarkResult::Cancelled;
  return list.Append(std::move(link)) ? BookmarkResult::Added : BookmarkResult::ListFull;
}

}  // namespace QN

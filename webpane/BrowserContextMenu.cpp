/*
 * Turns the flags of one click into the items of a menu. ContextMenuItems first picks a plain list
 * of command numbers by what was clicked, then looks up each number in a constant table that holds
 * its text id and the edit flag it depends on. ContextMenuTextId reads the same table, so a text
 * is named in one place. Nothing is kept between calls.
 */
#include "webpane/BrowserContextMenu.h"

#include <iterator>

namespace {

struct CommandRow {
  int command;
  const wchar_t* textId;
  uint32_t enabledBy;  // edit flag that enables the item; 0: always enabled
};

constexpr CommandRow kCommands[] = {
    {kMenuGoBack, L"IDS_MENU_GO_BACK", kMenuCanGoBack},
    {kMenuGoForward, L"IDS_MENU_GO_FORWARD", kMenuCanGoForward},
    {kMenuReload, L"IDS_MENU_RELOAD", 0},
    {kMenuPrint, L"IDS_MENU_PRINT", 0},
    {kMenuViewSource, L"IDS_MENU_VIEW_SOURCE", 0},
    {kMenuUndo, L"IDS_MENU_UNDO", kMenuCanUndo},
    {kMenuRedo, L"IDS_MENU_REDO", kMenuCanRedo},
    {kMenuCut, L"IDS_MENU_CUT", kMenuCanCut},
    {kMenuCopy, L"IDS_MENU_COPY", kMenuCanCopy},
    {kMenuPaste, L"IDS_MENU_PASTE", kMenuCanPaste},
    {kMenuDelete, L"IDS_MENU_DELETE", kMenuCanDelete},
    {kMenuSelectAll, L"IDS_MENU_SELECT_ALL", kMenuCanSelectAll},
    {kMenuOpenLink, L"IDS_MENU_OPEN_LINK", 0},
    {kMenuOpenLinkNewTab, L"IDS_MENU_OPEN_LINK_NEW_TAB", 0},
    {kMenuOpenLinkDefault, L"IDS_MENU_OPEN_LINK_DEFAULT", 0},
    {kMenuCopyLink, L"IDS_MENU_COPY_LINK", 0},
    {kMenuCopyImageLocation, L"IDS_MENU_COPY_IMAGE_LOCATION", 0},
};

// Null for a number without a row, which includes 0, the separator: the commands count from 1.
const CommandRow* RowOf(int command) {
  for (const CommandRow& row : kCommands)
    if (row.command == command) return &row;
  return nullptr;
}

}  // namespace

const wchar_t* ContextMenuTextId(int command) {
  const CommandRow* row = RowOf(command);
  return row ? row->textId : L"";
}

std::vector<ContextMenuItem> ContextMenuItems(const ContextMenuInfo& info) {
  std::vector<int> commands;  // 0 is a separator
  const bool link = info.typeFlags & kMenuTypeLink;
  const bool image = info.typeFlags & kMenuTypeImage;
  // An image that is also a link has both bits, 0x4 and 0x8, and gets the link items followed by
  // the image item; with 0x8 alone the menu is that one item.
  if (link || image) {
    if (link) commands = {kMenuOpenLink, kMenuOpenLinkNewTab, kMenuOpenLinkDefault, 0, kMenuCopyLink};
    if (image) commands.push_back(kMenuCopyImageLocation);
  } else if (info.typeFlags & kMenuTypeEditable) {
    commands = {kMenuUndo, kMenuRedo, 0, kMenuCut, kMenuCopy, kMenuPaste, kMenuDelete, 0,
                kMenuSelectAll};
  } else if (info.typeFlags & kMenuTypeSelection) {
    commands = {kMenuCopy};
  } else {
    commands = {kMenuGoBack, kMenuGoForward, kMenuReload, 0, kMenuPrint, kMenuViewSource};
  }
  std::vector<ContextMenuItem> items;
  for (int command : commands) {
    if (command == 0) {
      items.push_back({});
      continue;
    }
    // The row is used unchecked: a command put in a list above must also have a row in the table.
    const CommandRow* row = RowOf(command);
    items.push_back({command, row->textId, row->enabledBy == 0 || (info.editFlags & row->enabledBy)});
  }
  return items;
}

/*
 * Table test of the context menu. Each case puts a set of click and edit flags into a
 * ContextMenuInfo, and the list that ContextMenuItems returns is flattened to signed numbers, so
 * one comparison covers the commands, their order, the separators and the enabled state. Two text
 * ids are checked apart from the table.
 */
#include "webpane/BrowserContextMenu.h"

#include <gtest/gtest.h>

namespace {

std::vector<int> Commands(const std::vector<ContextMenuItem>& items) {
  std::vector<int> commands;
  // The sign carries the enabled state: a disabled command 9 becomes -9. A separator gives 0
  // whether it is enabled or not.
  for (const auto& item : items) commands.push_back(item.enabled ? item.command : -item.command);
  return commands;
}

TEST(BrowserContextMenuTest, ItemsFollowWhatWasClicked) {
  // 0 is a separator; a negative number is a disabled item.
  struct Case {
    const char* what;
    uint32_t type, edit;
    std::vector<int> commands;
  };
  const Case cases[] = {
      {"linked image", kMenuTypeLink | kMenuTypeImage, 0, {13, 14, 15, 0, 16, 17}},
      {"plain image", kMenuTypeImage, 0, {17}},
      {"link in a selection", kMenuTypeLink | kMenuTypeSelection, 0, {13, 14, 15, 0, 16}},
      {"selection in an editable field", kMenuTypeEditable | kMenuTypeSelection,
       kMenuCanCopy | kMenuCanCut | kMenuCanSelectAll, {-6, -7, 0, 8, 9, -10, -11, 0, 12}},
      {"editable field", kMenuTypeEditable, 0x7F, {6, 7, 0, 8, 9, 10, 11, 0, 12}},
      {"selection", kMenuTypeSelection, 0, {-9}},
      {"selection that can be copied", kMenuTypeSelection, kMenuCanCopy, {9}},
      {"page without history", 0, 0, {-1, -2, 3, 0, 4, 5}},
      {"page with history", 0, kMenuCanGoBack | kMenuCanGoForward, {1, 2, 3, 0, 4, 5}},
  };
  for (const Case& c : cases) {
    ContextMenuInfo info;
    info.typeFlags = c.type;
    info.editFlags = c.edit;
    // The label is printed on a failure, since the loop's cases share this line.
    EXPECT_EQ(Commands(ContextMenuItems(info)), c.commands) << c.what;
  }
  EXPECT_STREQ(ContextMenuTextId(kMenuOpenLinkNewTab), L"IDS_MENU_OPEN_LINK_NEW_TAB");
  EXPECT_STREQ(ContextMenuTextId(kMenuCopyImageLocation), L"IDS_MENU_COPY_IMAGE_LOCATION");
}

}  // namespace

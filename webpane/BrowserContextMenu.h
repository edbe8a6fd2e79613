// The host's own context menu: which items a click shows, by what was clicked.
#pragma once

#include <QPoint>
#include <cstdint>
#include <string>
#include <vector>

// What was clicked.
inline constexpr uint32_t kMenuTypeLink = 0x4;
inline constexpr uint32_t kMenuTypeImage = 0x8;
inline constexpr uint32_t kMenuTypeSelection = 0x10;
inline constexpr uint32_t kMenuTypeEditable = 0x20;
// What can be done.
inline constexpr uint32_t kMenuCanUndo = 0x1;
inline constexpr uint32_t kMenuCanRedo = 0x2;
inline constexpr uint32_t kMenuCanCut = 0x4;
inline constexpr uint32_t kMenuCanCopy = 0x8;
inline constexpr uint32_t kMenuCanPaste = 0x10;
inline constexpr uint32_t kMenuCanDelete = 0x20;
inline constexpr uint32_t kMenuCanSelectAll = 0x40;
inline constexpr uint32_t kMenuCanGoForward = 0x10000000;
inline constexpr uint32_t kMenuCanGoBack = 0x20000000;

enum MenuCommand : int {
  kMenuGoBack = 1, kMenuGoForward, kMenuReload, kMenuPrint, kMenuViewSource,
  kMenuUndo, kMenuRedo, kMenuCut, kMenuCopy, kMenuPaste, kMenuDelete, kMenuSelectAll,
  kMenuOpenLink, kMenuOpenLinkNewTab, kMenuOpenLinkDefault, kMenuCopyLink,
  kMenuCopyImageLocation,
};

struct ContextMenuInfo {
  uint32_t typeFlags = 0;
  uint32_t editFlags = 0;
  QPoint position;  // where the menu shows, in the browser window
  std::wstring linkUrl;
  std::wstring imageUrl;
};

struct ContextMenuItem {
  int command = 0;  // 0: a separator
  const wchar_t* textId = L"";
  bool enabled = true;
  bool operator==(const ContextMenuItem& other) const {
    return command == other.command && enabled == other.enabled;
  }
};

// The items in order, first rule that applies: link or image, editable field, selection, page.
std::vector<ContextMenuItem> ContextMenuItems(const ContextMenuInfo& info);
// The text id of a command's item.
const wchar_t* ContextMenuTextId(int command);

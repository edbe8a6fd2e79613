// The custom links in the ribbon's more-links menus, opening them, and bookmarking a page.
#pragma once

#include <QVariant>
#include <functional>
#include <string>

#include "console/shell/CustomToolbarDlg.h"
#include "platform/core/Ui.h"

class QMenu;

namespace QN {

class CommandRegistry;

// The commands of the links: 35001 + i opens link i; 35000 stands for "no link".
inline constexpr int kCmdCustomLinks = 32826, kCmdBookmarkPage = 23859;
inline constexpr int kCmdCustomLinkFirst = 35000, kCmdCustomLinkLast = 35100;

// Puts the links at the end of the menu, after its own items: the first starts a group, link i
// is an item of command 35001 + i with its caption and icon (the default icon when it has none)
// and its address as the item's data. The links an earlier call put there go first.
void FillCustomLinkMenu(QMenu* menu, CommandRegistry& commands, const CustomLinkList& list);

// Command 35000 + offset: the address in `data` when the item carried one, else link
// offset - 1 of the list. Opens it with `open`; with no such link (35000, an index past the
// list, an empty address) the failure is shown. True when the link was opened.
bool OpenCustomLink(const CustomLinkList& list, int offset, const QVariant& data,
                    const std::function<bool(const std::wstring&)>& open,
                    Platform::WindowId owner);

enum class BookmarkResult { Added, AlreadyThere, Cancelled, ListFull };
// Adds the page as a link through the link dialog in add mode (its address and title filled
// in), unless the list has it already or is full, which is shown.
BookmarkResult BookmarkPage(CustomLinkList& list, const std::wstring& url,
                            const std::wstring& title, QWidget* parent,
                            const CCustomToolbarDlg::RunItem& run);

}  // namespace QN

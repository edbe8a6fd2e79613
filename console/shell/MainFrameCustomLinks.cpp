// The main window's custom links: loading and saving the list, the links in both more-links
// menus, opening a link, editing the list and bookmarking the active page.
#include <QAction>
#include <QMenu>
#include <QMetaObject>

#include "common/Log.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/CustomLinkMenus.h"
#include "console/shell/MainFrame.h"
#include "console/shell/Ribbon.h"
#include "console/shell/TabbedBrowser.h"
#include "shared/LangManager.h"

namespace QN {

// Keeps the custom links in one list that is loaded at set-up, shown in both of the ribbon's link
// menus and written back to its file. Set-up registers the command handlers first, then loads the
// list and fills the menus. The editing dialog and the bookmark command work on that same list,
// and the menus are filled again from it afterwards. Saving depends on the load: a flag set here
// is what lets the file be replaced, and saving clears it.
void MainFrame::SetUpCustomLinks() {
  CommandRegistry& commands = *commands_;
  commands.On(kCmdCustomLinks, [this](int, const QVariant&) {
    CCustomToolbarDlg dialog(GetCustomLinks(), this);
    dialog.DoModal();
    RebuildCustomLinkControls();
  });
  commands.On(kCmdBookmarkPage, [this](int, const QVariant&) { OnBookmarkPage(); });
  commands.OnRange(kCmdCustomLinkFirst, kCmdCustomLinkLast,
                   [this](int offset, const QVariant& data) {
                     OpenCustomLink(GetCustomLinks(), offset, data,
                                    [this](const std::wstring& url) { return OpenLink(url); },
                                    GetWindowId());
                   });

  CustomLinkList& links = GetCustomLinks();
  const std::wstring path = CustomLinksFilePath();
  LoadCustomLinks(path, links);
  customLinksLoaded_ = true;
  RebuildCustomLinkControls();
  if (links.IsWriteBlocked() || !links.KeptAside().empty()) {
    // Told once, when the window is up.
    const std::wstring text =
        links.IsWriteBlocked() ? LangFormat(L"IDS_MSG_CUSTOMLINKSUNREADABLE", path)
                               : LangFormat(L"IDS_MSG_CUSTOMLINKSDAMAGED", links.KeptAside());
    // Queued, so the message box opens from the event loop and does not hold up set-up. The text
    // is captured by value because the local is gone by then, and with this window as context the
    // call is dropped if the window is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
          Platform::ShowMessageBox(GetWindowId(), text, LangString(L"IDS_MSG_ERROR_CAP"),
                                   Platform::MB_OK | Platform::MB_ICONWARNING);
        },
        Qt::QueuedConnection);
  }
}

void MainFrame::SaveCustomLinkFile() {
  // Only a list that was loaded replaces the file, and only once.
  if (!customLinksLoaded_) return;
  customLinksLoaded_ = false;
  if (!SaveCustomLinks(CustomLinksFilePath(), GetCustomLinks()))
    Log(Platform::kLogWarning, L"The custom links could not be saved");
}

void MainFrame::RebuildCustomLinkControls() {
  // Without the ribbon or the command registry there is nothing to fill, so the call does nothing.
  if (!ribbon_ || !commands_) return;
  for (QMenu* menu : {ribbon_->serverLinks, ribbon_->webLinks})
    FillCustomLinkMenu(menu, *commands_, GetCustomLinks());
}

void MainFrame::OnBookmarkPage() {
  TabbedBrowser* browser = GetActiveBrowser();
  if (!browser) return;
  const BookmarkResult result =
      BookmarkPage(GetCustomLinks(), browser->GetURL(), browser->GetTitle(), this,
                   [](CCustomToolbarItem& item) { return item.DoModal(); });
  // The other results leave the menus as they are.
  if (result == BookmarkResult::Added) RebuildCustomLinkControls();
}

}  // namespace QN

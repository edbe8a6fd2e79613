// The main window's browser tabs: opening pages, links and the account's web pages in tabs
// hosted by `webpane`, and the tabs' ribbon commands.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/SystemHelpers.h"
#include "common/ui/PersistentQueueComboBox.h"
#include "console/connection/Connection.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/KeyboardShortcuts.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/Ribbon.h"
#include "console/shell/TabGroup.h"
#include "platform/core/Paths.h"
#include "platform/qt/QtUiServices.h"
#include "platform/qt/VirtualKeys.h"
#include "shared/LangManager.h"

namespace QN {
namespace {

// Browser commands.
constexpr int kCmdBack = 4009, kCmdForward = 4010, kCmdRefresh = 4011, kCmdStop = 4012,
              kCmdNewTab = 4014, kCmdAddress = 4015, kCmdReloadAll = 38237,
              kCmdFocusAddress = 33229;
// The account's pages, by command: staff control panel, admin control panel, tickets,
// knowledge base.
constexpr struct {
  int command;
  // The page kind handed to GetWebPageRequest by OpenWebPage; command 23852, for example, asks for
  // kind 5.
  int kind;
} kPageCommands[] = {{23851, 3}, {33212, 4}, {23852, 5}, {32860, 6}};
// Used by OpenTicket only; the address returned for this kind is completed with the ticket id.
constexpr int kPageKindTicket = 8;

}  // namespace

// Starts the hosts on first use. browserTabs_ is set only after Start succeeds, so a failure
// leaves it null and the next call tries again. The returned pointer stays owned by browserTabs_.
BrowserHosts* MainFrame::EnsureBrowserHosts() {
  if (!browserTabs_) {
    auto hosts = std::make_unique<BrowserHosts>(*this);
    if (!hosts->Start()) {
      Log(Platform::kLogError, L"The browser endpoint could not be opened");
      return nullptr;
    }
    browserTabs_ = std::move(hosts);
  }
  return browserTabs_.get();
}

bool MainFrame::OpenBrowserTab(const std::wstring& url) { return OpenBrowserTab(url, {}, 0); }

// Opens the address in a new tab if ClassifyLink assigns it to one; desktop, phone and refused
// links are logged and turned down. True means that the host accepted the request. A non-zero
// userData later steers AddBrowserTab to the calls group.
bool MainFrame::OpenBrowserTab(const std::wstring& url, const std::optional<std::wstring>& post,
                               uint32_t userData) {
  if (ClassifyLink(url, false) != LinkTarget::BrowserTab) {
    Log(Platform::kLogWarning, L"Not opened in a browser tab: %s", url);
    return false;
  }
  BrowserHosts* hosts = EnsureBrowserHosts();
  if (!hosts || !tabbedView_) return false;
  BrowserHostStart start;
  // The main window's own X window: asking a widget inside it for one would make that widget,
  // its ancestors and their siblings native windows, which the window's GL composition
  // (the chat pages) then no longer flushes to the screen.
  start.parentWindow = static_cast<uint64_t>(winId());
  {
    AppSettings& settings = GetAppSettings();
    // The lock covers only the reading of the language path and is released at the end of this
    // block, before the host is started.
    Telvar::SettingsCategoryLock lock(settings.language.get());
    start.langPack = BrowserLangPack(Platform::ProgramFolder(), settings.language->LANGUAGEFILEPATH);
  }
  start.url = url;
  start.userData = userData;
  if (!hosts->Open(start, post)) {
    Log(Platform::kLogError, L"The browser host could not be started");
    return false;
  }
  return true;
}

// Sends a link where its class belongs: web pages to a new tab, desktop and phone links to
// ShellOpen. Refused links fall out of the switch to the log entry and false.
bool MainFrame::OpenLink(const std::wstring& url) {
  switch (ClassifyLink(url, false)) {
    case LinkTarget::BrowserTab:
      return OpenBrowserTab(url, {}, 0);
    case LinkTarget::DesktopOpener:
    case LinkTarget::Phone:
      return ShellOpen(GetWindowId(), url);
    case LinkTarget::Refused:
      break;
  }
  Log(Platform::kLogWarning, L"A link of an unknown kind was refused: %s", url);
  return false;
}

// With newTab false the active browser tab is reused; if the active tab is not a browser, the call
// falls through and opens a new one.
bool MainFrame::OpenLink(const std::wstring& url, const std::wstring& post, bool newTab) {
  // An empty post counts as no form at all, so the page is requested with Navigate and not with
  // NavigatePost.
  const std::optional<std::wstring> form =
      post.empty() ? std::nullopt : std::optional<std::wstring>(post);
  if (!newTab)
    if (TabbedBrowser* active = GetActiveBrowser())
      return form ? active->NavigatePost(url, *form) : active->Navigate(url);
  return OpenBrowserTab(url, form, 0);
}

// Needs a current connection, which supplies both the address and the form to post; returns false
// without one.
bool MainFrame::OpenWebPage(int kind) {
  const ConnectionPtr current = app().GetConnectionManager().GetCurrentConnection();
  if (!current) return false;
  std::wstring url, form;
  current->GetWebPageRequest(kind, url, form);
  // An empty address means the connection has no page to offer for this kind.
  if (url.empty()) return false;
  return OpenBrowserTab(url, form.empty() ? std::nullopt : std::optional<std::wstring>(form), 0);
}

bool MainFrame::OpenTicket(const std::wstring& ticketId) {
  const ConnectionPtr current = app().GetConnectionManager().GetCurrentConnection();
  if (!current || ticketId.empty()) return false;
  std::wstring url, form;
  current->GetWebPageRequest(kPageKindTicket, url, form);
  if (url.empty()) return false;
  // The id is added to the very end, so the address for this kind has to stop exactly where the id
  // belongs.
  return OpenBrowserTab(url + ticketId,
                        form.empty() ? std::nullopt : std::optional<std::wstring>(form), 0);
}

// Null covers three cases alike: no tab strip, no active tab, and an active tab of another kind.
// Callers treat null as nothing to act on or as a reason to open a new tab.
TabbedBrowser* MainFrame::GetActiveBrowser() const {
  if (!tabbedView_) return nullptr;
  TabbedWindow* active = tabbedView_->GetActiveTabWindow();
  if (!active || active->GetTabKind() != kTabKindBrowser) return nullptr;
  return dynamic_cast<TabbedBrowser*>(active);
}

// Picks the tab's group: calls for non-zero user data, otherwise the current account's group,
// found by guid. If the chosen group does not exist, the default group is used; a call page never
// falls back to the account's group. Returns the new index, or a negative value when no tab was
// added.
int MainFrame::AddBrowserTab(const TabbedBrowserPtr& browser) {
  if (!tabbedView_) return -1;
  TabGroupBase* group = nullptr;
  if (browser->GetUserData() != 0) {
    group = tabbedView_->FindGroup(kCallsTabGroupKey);
  } else if (const ConnectionPtr current = app().GetConnectionManager().GetCurrentConnection()) {
    group = tabbedView_->FindGroup(current->GetGuid());
  }
  if (!group) group = tabbedView_->FindGroup(kDefaultTabGroupKey);
  const int index = tabbedView_->AddTab(group, browser, browser->GetCaption());
  if (index >= 0) tabbedView_->SelectTab(index);
  return index;
}

void MainFrame::RemoveBrowserTab(const TabbedBrowserPtr& browser) {
  // A tab already gone from the strip is not removed twice.
  if (!tabbedView_ || browser->IsClosed()) return;
  if (TabItem* item = browser->GetTabItem()) tabbedView_->RemoveTab(item);
}

// Called when a page's caption or address may have changed. The caption is updated for background
// tabs too, but the address box follows the active tab only, so a page loading behind cannot
// overwrite what the user sees there.
void MainFrame::BrowserTabChanged(const TabbedBrowserPtr& browser) {
  if (!tabbedView_) return;
  if (TabItem* item = browser->GetTabItem()) {
    tabbedView_->SetTabCaption(item, browser->GetCaption());
  }
  if (browser.get() == GetActiveBrowser() && parts_.ribbon) {
    parts_.ribbon->SetAddress(browser->GetURL(), false);
  }
  if (commands_) commands_->RequestUpdate();
}

void MainFrame::SetBrowserStatus(const TabbedBrowserPtr& browser, const std::wstring& text) {
  // Text from a background tab is dropped, not kept for when that tab is selected.
  if (browser.get() == GetActiveBrowser()) SetBrowserStatusText(text);
}

void MainFrame::OpenInNewTab(const std::wstring& url, const std::wstring& post) {
  // The result is discarded, so the caller is not told when the tab could not be opened.
  OpenBrowserTab(url, post.empty() ? std::nullopt : std::optional<std::wstring>(post), 0);
}

bool MainFrame::BrowserKeyDown(uint32_t virtualKey, uint32_t modifiers) {
  // A key the page left goes through the window's shortcut table.
  return shortcuts_ && shortcuts_->HandleForwardedKey(virtualKey, modifiers);
}

void MainFrame::BrowserCrashed(const TabbedBrowserPtr& browser) {
  // Reached through a posted call, never inside the host's synchronous send.
  Log(Platform::kLogError, L"A browser host stopped working: %s", browser->GetURL());
  // The host's tabs go when its process has ended.
  LangMessageBox(GetWindowId(), L"IDS_MSG_BROWSER_EXCEPTION", L"IDS_MSG_ERROR_CAP",
                 Platform::MB_OK | Platform::MB_ICONWARNING);
}

// commands_ must already exist, since it is dereferenced at once.
void MainFrame::RegisterBrowserCommands() {
  CommandRegistry& commands = *commands_;
  // Wraps a TabbedBrowser method as a command handler. The active browser is looked up when the
  // command runs, not now, and without one the command does nothing. The handler copies run,
  // because it outlives this function's locals.
  const auto onActive = [&](int id, bool (TabbedBrowser::*run)()) {
    commands.On(id, [this, run](int, const QVariant&) {
      if (TabbedBrowser* browser = GetActiveBrowser()) (browser->*run)();
    });
  };
  onActive(kCmdBack, &TabbedBrowser::GoBack);
  onActive(kCmdForward, &TabbedBrowser::GoForward);
  onActive(kCmdRefresh, &TabbedBrowser::Reload);
  onActive(kCmdStop, &TabbedBrowser::Stop);
  onActive(kCmdReloadAll, &TabbedBrowser::ReloadIgnoreCache);
  commands.On(kCmdNewTab, [this](int, const QVariant&) { OpenBrowserTab(std::wstring()); });
  commands.On(kCmdAddress, [this](int, const QVariant&) {
    if (!ribbon_ || !ribbon_->addressBox) return;
    const QString text = ribbon_->addressBox->currentText().trimmed();
    if (text.isEmpty()) return;
    const std::wstring url = Platform::FromQString(text);
    // The typed address replaces the page in the active browser tab; from any other kind of tab it
    // opens a new one.
    if (TabbedBrowser* browser = GetActiveBrowser()) {
      browser->Navigate(url);
    } else {
      OpenBrowserTab(url);
    }
    // The trimmed text is added to the box's list whether or not the page could be opened.
    ribbon_->addressBox->Push(text);
  });
  commands.On(kCmdFocusAddress, [this](int, const QVariant&) {
    if (!ribbon_ || !ribbon_->addressBox) return;
    // The ribbon page comes first, because a widget on a hidden page cannot take the keyboard
    // focus.
    ribbon_->SelectTab(Ribbon::kWebTab);
    ribbon_->addressBox->setFocus();
    // With the old address selected, typing replaces it.
    if (QLineEdit* edit = ribbon_->addressBox->lineEdit()) edit->selectAll();
  });
  for (const auto& page : kPageCommands) {
    // The kind is copied into the handler, so each command keeps its own value after the loop
    // moves on.
    commands.On(page.command, [this, kind = page.kind](int, const QVariant&) { OpenWebPage(kind); });
  }
}

}  // namespace QN

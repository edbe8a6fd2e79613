// The accounts' server tabs: made when a login succeeds, taken out when the account logs out
// (the connection events feed them their updates).
#include <map>

#include "common/AppSettings.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionEvents.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/ServerTab.h"
#include "console/shell/TabGroup.h"
#include "console/shell/TabStripModel.h"
#include "console/visitors/GeoIPCtrl.h"
#include "console/visitors/MonitorCtrl.h"

namespace QN {

namespace {

// The docked information view as the server tabs use it.
class InfoViewBridge : public IVisitorInfoView {
 public:
  // Holds the frame and asks it for the view on every call, so a replaced view is followed and a
  // missing one makes the call do nothing.
  explicit InfoViewBridge(const MainFrame& frame) : frame_(frame) {}
  void SetVisitor(const std::shared_ptr<const SiteVisitor>& visitor) override {
    if (IInfoView* info = frame_.GetInfoView()) info->SetVisitor(visitor);
  }
  void RenderVisitor(const std::shared_ptr<const SiteVisitor>& visitor) override {
    if (IInfoView* info = frame_.GetInfoView()) info->RenderVisitor(visitor);
  }
  void ShowFootprints() override {
    if (IInfoView* info = frame_.GetInfoView()) info->ShowFootprints();
  }
  void ShowInformation() override {
    if (IInfoView* info = frame_.GetInfoView()) info->ShowInformation();
  }

 private:
  const MainFrame& frame_;
};

}  // namespace

// The tabs by account GUID, at most one for each account. Whatever is still in the map at
// destruction is released the same way as on logout.
struct MainFrame::ServerTabs {
  explicit ServerTabs(MainFrame& frame) : frame(frame), info(frame) {}
  ~ServerTabs() {
    for (auto& [guid, entry] : tabs) Release(entry);
  }
  struct Entry {
    ConnectionPtr connection;
    std::shared_ptr<ServerTab> tab;
  };
  // The connection lets go of the tab and the strip takes it out.
  void Release(Entry& entry) {
    // The view is cleared only if it is still this tab; another one set in the meantime stays.
    if (entry.connection && entry.connection->GetServerView() == entry.tab)
      entry.connection->SetServerView(nullptr);
    entry.tab->LeaveWithoutLogout();  // the account is logging out already
    if (TabItem* item = entry.tab->GetTabItem())
      if (TabStripModel* strip = item->GetStrip()) strip->RemoveTab(item);
  }

  MainFrame& frame;
  InfoViewBridge info;
  std::map<std::wstring, Entry> tabs;
};

// Null without a connection, before the first connection event has made the map, and for an
// account with no tab.
std::shared_ptr<ServerTab> MainFrame::GetServerTab(const ConnectionPtr& connection) const {
  if (!serverTabs_ || !connection) return nullptr;
  auto found = serverTabs_->tabs.find(connection->GetGuid());
  return found == serverTabs_->tabs.end() ? nullptr : found->second.tab;
}

void MainFrame::SetServerTabView(const ConnectionPtr& connection, int view) {
  if (std::shared_ptr<ServerTab> tab = GetServerTab(connection)) tab->GetView().SetView(view);
}

void MainFrame::ApplyVisitorGridSettings() {
  if (!serverTabs_) return;
  int32_t grouping = 1;
  int32_t mapIndex = 1;
  {
    // The two values are copied under the settings lock, which is let go before the grids and maps
    // are updated, so that work doesn't hold up other users of the display settings.
    Telvar::SettingsCategoryLock lock(GetAppSettings().display.get());
    grouping = GetAppSettings().display->GROUPVISITORS;
    mapIndex = GetAppSettings().display->GEOIP.mapIndex;
  }
  for (auto& [guid, entry] : serverTabs_->tabs) {
    // The map is optional, so a tab without one goes on to its grid. A missing grid ends the work
    // for that tab alone.
    if (auto* map = dynamic_cast<GeoIPCtrl*>(entry.tab->GetView().GetGeoIPCtrl()))
      map->SetMapIndex(mapIndex);
    auto* grid = dynamic_cast<MonitorCtrl*>(entry.tab->GetView().GetMonitorCtrl());
    if (!grid) continue;
    grid->ApplyColumnSettings();
    grid->SetGroupVisitors(grouping != 0);
  }
}

// Connection and event must not be null, as both are used without a test. The first event of any
// kind creates the map.
void MainFrame::OnServerTabEvent(const ConnectionPtr& connection, const EventPtr& event) {
  if (!serverTabs_) serverTabs_ = std::make_shared<ServerTabs>(*this);
  const std::wstring guid = connection->GetGuid();
  auto found = serverTabs_->tabs.find(guid);
  switch (event->kind) {
    case kEventLogin: {
      // A server older than supported was warned about; it is used all the same.
      if ((event->error.code != 0 && event->error.code != kResultUnsupportedVersion) ||
          !connection->IsLoggedIn() || found != serverTabs_->tabs.end())
        return;
      ServerViewSetup setup;
      setup.manager = &app().GetConnectionManager();
      // Captures the address of the bridge inside serverTabs_, so that object has to outlive the
      // views which use it.
      setup.infoView = [info = &serverTabs_->info]() -> IVisitorInfoView* { return info; };
      setup.grid = [](ServerView& view) -> std::unique_ptr<IServerViewPage> {
        auto grid = std::make_unique<MonitorCtrl>(view);
        // A null result tells the view there is no page; the half-made grid is deleted by its
        // unique_ptr.
        if (!grid->Create()) return nullptr;
        return grid;
      };
      // A map whose pictures cannot be loaded leaves the tab without one.
      setup.map = [](ServerView& view) -> std::unique_ptr<IServerViewPage> {
        auto map = std::make_unique<GeoIPCtrl>(view);
        if (!map->Create()) return nullptr;
        return map;
      };
      setup.openBrowserTab = [this](const std::wstring& url) { return OpenBrowserTab(url, {}, 0); };
      auto tab = std::make_shared<ServerTab>(connection, std::move(setup));
      if (!tab->GetView().Create(GetAppSettings().display->DEFVIEW)) return;
      TabbedView* strip = GetTabbedView();
      if (!strip) return;
      // Groups go by the account's GUID, so one already in the strip is used again and a new one
      // takes the account's hue.
      TabGroupBase* group = strip->FindGroup(guid);
      if (!group)
        group = strip->AddGroup(
            std::make_unique<TabGroup>(guid, connection->GetAccount().GetTabHue()));
      const int index = strip->AddTab(group, tab, connection->GetAccountName());
      if (index < 0) return;
      // The connection and the map learn of the tab only once the strip has given it an index. A
      // return further up therefore leaves neither pointing at a tab that isn't shown.
      connection->SetServerView(tab);
      serverTabs_->tabs[guid] = {connection, tab};
      strip->SelectTab(index);
      return;
    }
    // Both events lead here: the first takes the tab out, and the second finds no entry and does
    // nothing.
    case kEventLoggingOut:
    case kEventLogout:
      if (found != serverTabs_->tabs.end()) {
        // The entry leaves the map before it is released, so a lookup made during the release
        // doesn't find a tab on its way out. The local copy keeps the connection and the tab alive
        // until Release is done.
        ServerTabs::Entry entry = std::move(found->second);
        serverTabs_->tabs.erase(found);
        serverTabs_->Release(entry);
      }
      return;
    default:
      return;
  }
}

}  // namespace QN

// The server tab of one logged-in account: it holds the account's current visitors, merges
// every update into them, keeps the selected visitor, has host names looked up, announces new
// visitors and feeds its views (the visitor grid and the world map).
//
// Visitor records are shared read-only with the views and the connection's threads, so a record
// is never changed once stored: a newer one replaces it. What the tab knows of a visitor beyond
// the record (the update pass that last listed it, the host name it looked up) is kept in the
// tab's own entry beside the record.
#pragma once

#include <QMenu>
#include <QStackedWidget>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/connection/ConnectionHost.h"
#include "console/connection/SiteVisitor.h"
#include "console/visitors/HostLookup.h"
#include "console/visitors/VisitorCommands.h"
#include "platform/core/Text.h"

namespace QN {

class Connection;
class ConnectionManager;

inline constexpr int32_t kListenerGrid = 1;
inline constexpr int32_t kListenerMap = 2;
inline constexpr int32_t kVisitorViewGrid = 1;
inline constexpr int32_t kVisitorViewMap = 2;
// The tab's commands for its two views.
inline constexpr int kCommandShowMap = 110;
inline constexpr int kCommandShowGrid = 111;

// A view of the tab's visitors.
class IServerViewEventListener {
 public:
  explicit IServerViewEventListener(int32_t listenerId) : listenerId_(listenerId) {}
  virtual ~IServerViewEventListener() = default;
  int32_t GetListenerId() const { return listenerId_; }

  virtual void OnVisitorAdded(const std::shared_ptr<const SiteVisitor>& visitor) = 0;
  // An update pass ended: refresh every visitor, drop those the tab no longer knows.
  virtual void OnVisitorsUpdated() = 0;
  // Show this visitor (may be empty) as selected.
  virtual void OnVisitorSelected(const std::shared_ptr<const SiteVisitor>& visitor) = 0;

 private:
  const int32_t listenerId_;
};

// A view the tab stacks: the grid or the map.
class IServerViewPage : public IServerViewEventListener {
 public:
  using IServerViewEventListener::IServerViewEventListener;
  virtual QWidget* GetWidget() = 0;
  // The visitor of the selected row (the grid); empty when none.
  virtual std::shared_ptr<const SiteVisitor> GetSelectedVisitor() const { return nullptr; }
};

// The docked visitor information view as the tab uses it.
class IVisitorInfoView {
 public:
  virtual ~IVisitorInfoView() = default;
  virtual void SetVisitor(const std::shared_ptr<const SiteVisitor>& visitor) = 0;
  // Renders the Information pane again for this visitor.
  virtual void RenderVisitor(const std::shared_ptr<const SiteVisitor>& visitor) = 0;
  // Brings the footprints pane to the front.
  virtual void ShowFootprints() {}
  // Brings the information pane to the front.
  virtual void ShowInformation() {}
};

class ServerView;
// Makes a view for the tab; null when it cannot be made.
using ServerViewPageFactory = std::function<std::unique_ptr<IServerViewPage>(ServerView& tab)>;

struct ServerViewSetup {
  ConnectionManager* manager = nullptr;  // current connection, main window for alerts
  std::function<IVisitorInfoView*()> infoView;  // may give null
  ServerViewPageFactory grid;  // none: an empty page
  ServerViewPageFactory map;   // none: the tab has no map
  // Queues one look-up; the default is QueueHostLookup.
  std::function<bool(HostLookupRequest)> queueLookup;
  // Opens an address in a new browser tab (no POST data, user data 0); none: nothing opens.
  std::function<bool(const std::wstring& url)> openBrowserTab;
};

class ServerView : public QStackedWidget, public IServerView {
  Q_OBJECT

 public:
  ServerView(std::shared_ptr<Connection> connection, ServerViewSetup setup);
  ~ServerView() override;

  // Makes the views and shows `initialView`; false when neither view could be made.
  bool Create(int32_t initialView);

  // The address range a ban of `banKind` covers: 1 the address itself, 2 "a.b.c.*", 3 "a.b.*.*",
  // 4 "a.*.*.*"; an address that is not dotted IPv4 is shown as it came, another kind gives
  // empty text.
  static std::wstring FormatBanMask(int32_t banKind, const std::wstring& ipAddress);

  // Merges the connection's latest update; false when it holds none yet. UI thread.
  bool Update(const std::shared_ptr<Connection>& connection, bool firstUpdate);

  std::shared_ptr<const SiteVisitor> GetVisitor(const std::wstring& sessionId) const override;
  void UnhighlightTab() override;
  // Set by the tab strip's side.
  void SetUnhighlight(std::function<void()> unhighlight) { unhighlight_ = std::move(unhighlight); }

  void SelectVisitor(std::shared_ptr<const SiteVisitor> visitor, int32_t sourceListenerId);
  std::shared_ptr<const SiteVisitor> GetSelectedVisitor() const { return selected_; }

  void AddListener(IServerViewEventListener* listener);
  void RemoveListener(IServerViewEventListener* listener);

  void SetView(int32_t view);
  int32_t GetView() const { return view_; }
  IServerViewPage* GetMonitorCtrl() const { return grid_.get(); }
  IServerViewPage* GetGeoIPCtrl() const { return map_.get(); }
  bool HasGeoIPMap() const { return map_ != nullptr; }
  // The menu of the tab's selected visitor at a screen point (without one, at the cursor); its
  // command acts on that visitor, whatever is selected by the time it runs. Nothing without a
  // selected visitor.
  void ShowContextMenu(const QPoint& screenPos);
  void ShowContextMenu();
  // The visitor's menu as it would show now.
  std::vector<VisitorMenuItem> GetVisitorMenu(const SiteVisitor& visitor) const;
  // The menu of those items, each item's action carrying its command id as data.
  static QMenu* CreateVisitorMenu(const std::vector<VisitorMenuItem>& items, QWidget* parent);
  // Picks a command from the menu in place of the user (tests); 0 picks none.
  using MenuChooser = std::function<int(const std::vector<VisitorMenuItem>& menu)>;
  void SetMenuChooser(MenuChooser chooser) { menuChooser_ = std::move(chooser); }
  // The double click on a visitor: accepts or joins its chat, or lets the user choose one.
  void ActivateVisitor(const std::shared_ptr<const SiteVisitor>& visitor);
  // A visitor command (VisitorCmd) on `visitor`; without one on the visitor of the grid's
  // selected row (the tab's selected visitor for the web map). False for other commands.
  bool OnVisitorCommand(int command, std::shared_ptr<const SiteVisitor> visitor = nullptr);
  // Asks, then bans the visitor's address or network (kinds 1-4).
  void _DoBan(int32_t banKind, const std::shared_ptr<const SiteVisitor>& visitor);
  // Invites the visitor to a chat: 1 inline, 2 by an alert.
  void _DoEngage(int32_t engageKind, const std::shared_ptr<const SiteVisitor>& visitor);
  // Opens one chat of the visitor (accepting, joining or observing it); false, after telling
  // the user, when either is missing or the connection took no request.
  bool OpenVisitorChat(const SiteVisitorChat* chat,
                       const std::shared_ptr<const SiteVisitor>& visitor, bool join,
                       bool observe);
  // Lets the user choose one of the chats and opens it. The chats' texts must outlive the call.
  bool ChooseAndOpenChat(bool accept, const std::vector<SiteVisitorChat>& chats,
                         const std::shared_ptr<const SiteVisitor>& visitor);
  // Opens the visitor's first chat; nothing when it has none.
  void OpenFirstChat(bool join, bool observe, const std::shared_ptr<const SiteVisitor>& visitor);
  // An address from visitor data (a page, a referrer) in a new browser tab. Only web addresses
  // open; others ("javascript:", "file:" and the like) are refused with a log line.
  bool OpenVisitorLink(const std::wstring& url);
  // The visitor information's footprints pane (the pages the visitor visited), to the front.
  void ShowFootprints();
  // The tab's commands (110 map, 111 grid, the visitor commands); false for others.
  bool OnCommand(int command);

  // Tab operations.
  bool QueryClose();
  void OnActivate();
  void OnClose();

  const std::shared_ptr<Connection>& GetConnection() const { return connection_; }
  size_t GetVisitorCount() const;

  // A finished look-up, on the UI thread.
  void OnHostLookupResult(std::unique_ptr<HostLookupRequest> request);
  // The look-ups that finished since the last call, posted by the look-up threads.
  Q_INVOKABLE void DrainHostLookupResults();

 private:
  struct Entry {
    std::shared_ptr<const SiteVisitor> visitor;
    uint32_t pass = 0;
    std::wstring hostName;  // the looked-up name, kept across updates
    bool lookupQueued = false;
  };
  class LookupSink;

  IVisitorInfoView* InfoView() const;
  bool IsCurrent() const;
  bool QueueLookup(const std::wstring& sessionId, std::wstring_view address);
  static std::shared_ptr<const SiteVisitor> WithHostName(const SiteVisitor& visitor,
                                                          const std::wstring& hostName);

  std::shared_ptr<Connection> connection_;
  ServerViewSetup setup_;
  mutable std::recursive_mutex lock_;
  // guarded by lock_; looked up for every visitor of every poll
  std::unordered_map<std::wstring, Entry, Platform::WideKeyHash, std::equal_to<>> visitors_;
  std::unique_ptr<IServerViewPage> grid_;
  std::unique_ptr<IServerViewPage> map_;
  QWidget* emptyPage_ = nullptr;
  std::vector<IServerViewEventListener*> listeners_;
  int32_t view_ = kVisitorViewGrid;
  uint32_t pass_ = 0;
  std::shared_ptr<const SiteVisitor> selected_;
  std::shared_ptr<LookupSink> sink_;
  std::function<void()> unhighlight_;
  MenuChooser menuChooser_;

  // The visitor commands' own steps (ServerViewCommands.cpp).
  int RunVisitorMenu(const std::vector<VisitorMenuItem>& items, const QPoint& screenPos);
  std::shared_ptr<const SiteVisitor> CommandVisitor(int command) const;
  void ChooseAndAcceptChat(const std::shared_ptr<const SiteVisitor>& visitor);
  void OpenWebMap(const std::shared_ptr<const SiteVisitor>& visitor);
  void AddNote(const std::shared_ptr<const SiteVisitor>& visitor);
  void ShowError(const wchar_t* textId);
};

}  // namespace QN

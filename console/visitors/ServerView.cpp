/*
 * Merges polled visitor records into a map keyed by session id and passes the outcome on to the
 * information view and the registered listeners. Update runs under the connection's lock and then
 * the map's, collecting new visitors and missing host names; look-ups, alerts and listener calls
 * follow once both are released. Look-up threads hand their results to LookupSink, which wakes
 * DrainHostLookupResults on the tab's thread, and OnHostLookupResult stores the name beside the
 * record so that later updates keep it. Create has to run before the pages can be shown, since it
 * makes them and registers them as listeners.
 */
#include "console/visitors/ServerView.h"

#include <algorithm>
#include <utility>

#include <QMetaObject>

#include "common/ui/MsgBox.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "console/connection/UpdateInfo.h"
#include "common/Log.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/OpenTargets.h"
#include "platform/core/Ui.h"
#include "shared/LangManager.h"

namespace QN {

// Takes look-up results from the look-up threads to the tab's thread. The tab owns the only
// strong reference, so a result that finishes after the tab went finds nothing and is freed.
class ServerView::LookupSink : public IHostLookupTarget {
 public:
  explicit LookupSink(ServerView* tab) : tab_(tab) {}
  void PostHostLookupResult(std::unique_ptr<HostLookupRequest> request) override {
    std::lock_guard guard(mutex_);
    if (!tab_) return;  // the tab is going: the result is freed here
    // Only the result that finds the list empty posts an event. If three results arrive before the
    // tab's thread runs, one drain takes all three, and the next result after that posts again.
    results_.push_back(std::move(request));
    // Events still queued for a tab that is destroyed are discarded with it.
    if (results_.size() == 1)
      QMetaObject::invokeMethod(tab_, "DrainHostLookupResults", Qt::QueuedConnection);
  }
  // Moves the whole list out under the mutex, so the results are handled without blocking the
  // look-up threads.
  std::vector<std::unique_ptr<HostLookupRequest>> Take() {
    std::lock_guard guard(mutex_);
    return std::exchange(results_, {});
  }
  // The tab's destructor: waits for a post in progress, then lets no further one through.
  void Detach() {
    std::lock_guard guard(mutex_);
    tab_ = nullptr;
    results_.clear();
  }

 private:
  std::mutex mutex_;
  ServerView* tab_;
  std::vector<std::unique_ptr<HostLookupRequest>> results_;  // waiting for the tab's thread
};

ServerView::ServerView(std::shared_ptr<Connection> connection, ServerViewSetup setup)
    : connection_(std::move(connection)), setup_(std::move(setup)) {
  // Filling in the default here means QueueLookup can call the function without testing it.
  if (!setup_.queueLookup)
    setup_.queueLookup = [](HostLookupRequest request) {
      return QueueHostLookup(std::move(request));
    };
  sink_ = std::make_shared<LookupSink>(this);
}

ServerView::~ServerView() {
  // The views go first: they leave the listener list as they go.
  map_.reset();
  grid_.reset();
  // Look-ups still running hold the sink, not the tab: their results are dropped.
  sink_->Detach();
}

bool ServerView::Create(int32_t initialView) {
  if (setup_.grid) grid_ = setup_.grid(*this);
  if (setup_.map) map_ = setup_.map(*this);
  if (grid_) {
    // The stack becomes the widget's parent while grid_ goes on owning the page. Resetting grid_
    // in the destructor, before the base class deletes its children, keeps a page that is itself
    // the widget, like MonitorCtrl, from being deleted twice.
    addWidget(grid_->GetWidget());
    AddListener(grid_.get());
  } else {
    emptyPage_ = new QWidget(this);  // the grid's place until there is one
    addWidget(emptyPage_);
  }
  if (map_) {
    addWidget(map_->GetWidget());
    AddListener(map_.get());
  }
  SetView(initialView);
  return true;
}

std::shared_ptr<const SiteVisitor> ServerView::GetVisitor(const std::wstring& sessionId) const {
  std::lock_guard guard(lock_);
  auto found = visitors_.find(sessionId);
  return found == visitors_.end() ? nullptr : found->second.visitor;
}

size_t ServerView::GetVisitorCount() const {
  std::lock_guard guard(lock_);
  return visitors_.size();
}

void ServerView::UnhighlightTab() {
  if (unhighlight_) unhighlight_();
}

IVisitorInfoView* ServerView::InfoView() const {
  return setup_.infoView ? setup_.infoView() : nullptr;
}

bool ServerView::IsCurrent() const {
  return setup_.manager && setup_.manager->GetCurrentConnection() == connection_;
}

std::shared_ptr<const SiteVisitor> ServerView::WithHostName(const SiteVisitor& visitor,
                                                            const std::wstring& hostName) {
  auto copy = std::make_shared<SiteVisitor>(visitor);
  copy->hostName = copy->Keep(hostName);
  return copy;
}

bool ServerView::QueueLookup(const std::wstring& sessionId, std::wstring_view address) {
  HostLookupRequest request;
  request.sessionId = sessionId;
  request.ipAddress = address;
  request.target = sink_;
  return setup_.queueLookup(std::move(request));
}

// A null connection, or one without an update yet, returns false before anything changes: the pass
// number stays and no visitor is dropped.
bool ServerView::Update(const std::shared_ptr<Connection>& connection, bool firstUpdate) {
  if (!connection) return false;
  std::vector<std::shared_ptr<const SiteVisitor>> added;
  std::vector<std::pair<std::wstring, std::wstring>> lookups;  // session id, address
  bool emptied = false;
  {
    ConnectionLock connectionLock(connection);
    const std::shared_ptr<const UpdateInfo> update = connection->GetUpdateInfo();
    if (!update) return false;
    ++pass_;
    std::lock_guard guard(lock_);
    for (const std::shared_ptr<const SiteVisitor>& visitor : update->visitors) {
      if (!visitor) continue;
      auto found = visitors_.find(visitor->sessionId);
      if (found == visitors_.end()) {
        // The map gets its own copy of the session id as key, so the key stays valid when the
        // record it came from is replaced.
        Entry& entry = visitors_[std::wstring(visitor->sessionId)];
        entry.visitor = visitor;
        entry.pass = pass_;
        entry.hostName = visitor->hostName;
        added.push_back(visitor);
        continue;
      }
      Entry& entry = found->second;
      if (entry.pass == pass_) continue;  // listed twice in one update: the first one stands
      entry.pass = pass_;
      if (entry.visitor == visitor) continue;
      // A looked-up name outlives newer records. If the entry holds "host1" and the new record has
      // no name, a copy of that record carrying "host1" is stored; otherwise the name would
      // disappear from the views at the next poll.
      if (entry.hostName.empty() || entry.hostName == visitor->hostName)
        entry.visitor = visitor;
      else
        entry.visitor = WithHostName(*visitor, entry.hostName);
    }
    // Entries this pass did not stamp belong to visitors who left. With A and B stamped 4 and pass
    // 5 listing A and C, A and C now carry 5, while B still has 4 and is erased.
    for (auto it = visitors_.begin(); it != visitors_.end();) {
      if (it->second.pass != pass_) {
        it = visitors_.erase(it);
        continue;
      }
      Entry& entry = it->second;
      // A stored name or a queued job rules out a second look-up. The id and address are copied
      // because they are used after the locks are released, when the entry may be gone.
      if (entry.hostName.empty() && !entry.lookupQueued)
        lookups.emplace_back(it->first, std::wstring(entry.visitor->ipAddress));
      ++it;
    }
    emptied = visitors_.empty();
    if (selected_) {  // the selection follows the newest record of its visitor
      auto found = visitors_.find(selected_->sessionId);
      if (found != visitors_.end()) selected_ = found->second.visitor;
    }
  }
  // Outside both locks: nothing below may wait for the connection while the map is held.
  for (const auto& [sessionId, address] : lookups) {
    const bool queued = QueueLookup(sessionId, address);
    if (!queued) Platform::DebugTraceLine(L"ServerView::Update() : Failed to add host lookup job to queue.\n");
    // The map was unlocked while the job was queued, so the entry is searched for again. A job
    // that could not be queued leaves the flag false, and the next update tries again.
    std::lock_guard guard(lock_);
    auto found = visitors_.find(sessionId);
    if (found != visitors_.end()) found->second.lookupQueued = queued;
  }
  // On the first update the visitors already on the site all count as new, so no pop-up alerts are
  // posted for them.
  if (!firstUpdate && setup_.manager && setup_.manager->GetMainWindow()) {
    const std::wstring accountName = connection->GetAccountName();
    const std::wstring guid = connection->GetGuid();
    for (const auto& visitor : added) {
      auto alert = std::make_unique<VisitorAlertMarshalData>();
      alert->accountName = accountName;
      alert->guid = guid;
      alert->visitor = visitor;
      setup_.manager->GetMainWindow()->PostPopupAlert(std::move(alert));
    }
  }
  // Each round of calls walks a copy of the listener list, so a listener that adds or removes one
  // during its call does not invalidate the loop.
  for (const auto& visitor : added)
    for (IServerViewEventListener* listener : std::vector(listeners_))
      listener->OnVisitorAdded(visitor);

  const bool current = IsCurrent();
  if (current && emptied)
    if (IVisitorInfoView* info = InfoView()) info->SetVisitor(nullptr);
  for (IServerViewEventListener* listener : std::vector(listeners_)) listener->OnVisitorsUpdated();
  if (current && grid_) {
    std::shared_ptr<const SiteVisitor> row = grid_->GetSelectedVisitor();
    // Sessions are compared by id, since the same visitor may be held in two different records.
    // Passing the grid's own listener id keeps the selection from being sent back to it.
    if (row && (!selected_ || selected_->sessionId != row->sessionId))
      SelectVisitor(row, kListenerGrid);
  }
  return true;
}

// An empty visitor clears the selection in the information view and the listeners. The source is
// skipped: a choice made in the grid (id 1) reaches the map (id 2) but does not return to the
// grid.
void ServerView::SelectVisitor(std::shared_ptr<const SiteVisitor> visitor,
                               int32_t sourceListenerId) {
  selected_ = std::move(visitor);
  if (IVisitorInfoView* info = InfoView()) info->SetVisitor(selected_);
  for (IServerViewEventListener* listener : std::vector(listeners_))
    if (listener->GetListenerId() != sourceListenerId) listener->OnVisitorSelected(selected_);
}

// The list holds plain pointers and owns nothing, so a listener must remove itself before it is
// destroyed. Adding one twice has no effect, which lets a page register itself as well as being
// registered by Create.
void ServerView::AddListener(IServerViewEventListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void ServerView::RemoveListener(IServerViewEventListener* listener) {
  std::erase(listeners_, listener);
}

void ServerView::SetView(int32_t view) {
  // Leaves the current view untouched when there is no map, and guards the use of map_ below.
  if (view == kVisitorViewMap && !map_) return;
  view_ = view;
  QWidget* page = nullptr;
  if (view == kVisitorViewGrid) page = grid_ ? grid_->GetWidget() : emptyPage_;
  if (view == kVisitorViewMap) page = map_->GetWidget();
  if (!page) return;
  setCurrentWidget(page);
  page->setFocus();
}

// An empty address fails without a log line. A web address also gives false when no browser opener
// was set up.
bool ServerView::OpenVisitorLink(const std::wstring& url) {
  const std::wstring scheme = Platform::SchemeOf(url);
  if (scheme != L"http" && scheme != L"https") {
    if (!url.empty()) Log(Platform::kLogWarning, L"Refused to open the visitor's address %s", url);
    return false;
  }
  return setup_.openBrowserTab && setup_.openBrowserTab(url);
}

void ServerView::ShowFootprints() {
  if (IVisitorInfoView* info = InfoView()) info->ShowFootprints();
}

// The map command counts as handled even in a tab without a map, where SetView changes nothing.
bool ServerView::OnCommand(int command) {
  if (command == kCommandShowGrid) SetView(kVisitorViewGrid);
  else if (command == kCommandShowMap) SetView(kVisitorViewMap);
  else return OnVisitorCommand(command);
  return true;
}

bool ServerView::QueryClose() {
  const int32_t chats = connection_ ? connection_->GetActiveChatCount() : 0;
  const std::wstring account = connection_ ? connection_->GetAccountName() : std::wstring();
  const std::wstring text = chats > 0
      ? LangFormat(L"IDS_MSG_CLOSESERVERTAB_CHATS", chats, account)
      : LangFormat(L"IDS_MSG_CLOSESERVERTAB_NOCHATS", account);
  // A remembered "No" would keep the tab open for good, so only "Yes" may be remembered.
  return Telvar::MsgBox::Show(this, L"ServerView::QueryClose", text,
                              LangString(L"IDS_MSG_QUESTION_CAP"),
                              Platform::MB_YESNO | Platform::MB_ICONQUESTION, false,
                              false) == Platform::IDYES;
}

// Shows this tab's selection in the information view, or empties the view when nothing is selected
// here.
void ServerView::OnActivate() {
  if (IVisitorInfoView* info = InfoView()) info->SetVisitor(selected_);
}

void ServerView::OnClose() {
  if (connection_) connection_->QueueLogout();
}

void ServerView::DrainHostLookupResults() {
  for (std::unique_ptr<HostLookupRequest>& result : sink_->Take())
    OnHostLookupResult(std::move(result));
}

void ServerView::OnHostLookupResult(std::unique_ptr<HostLookupRequest> request) {
  if (!request) return;
  // A failed look-up is stored as the "unknown host" text, so updates carry that text along like a
  // real name.
  const std::wstring hostName =
      request->hostName.empty() ? LangString(L"IDS_UNKNOWNHOST") : request->hostName;
  std::shared_ptr<const SiteVisitor> stored;
  {
    std::lock_guard guard(lock_);
    auto found = visitors_.find(request->sessionId);
    if (found == visitors_.end()) return;  // the visitor left meanwhile
    Entry& entry = found->second;
    entry.hostName = hostName;
    entry.visitor = WithHostName(*entry.visitor, hostName);
    stored = entry.visitor;
  }
  // Matched by session id because selected_ may hold an older record. Only the information pane is
  // rendered again; the listeners are not called here.
  if (selected_ && selected_->sessionId == stored->sessionId) {
    selected_ = stored;
    if (IVisitorInfoView* info = InfoView()) info->RenderVisitor(stored);
  }
}

}  // namespace QN

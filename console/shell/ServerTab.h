// The account's server tab as the tab strip and the connection see it: a tab window around the
// visitors' server view, and the connection's view of the account's visitors.
#pragma once

#include <memory>
#include <string>

#include "console/connection/ConnectionHost.h"
#include "console/shell/TabbedWindow.h"
#include "console/visitors/ServerView.h"

namespace QN {

class ServerTab : public TabbedWindow,
                  public IServerView,
                  public std::enable_shared_from_this<ServerTab> {
 public:
  // Makes the view; Create on the result makes its pages.
  ServerTab(std::shared_ptr<Connection> connection, ServerViewSetup setup);
  ~ServerTab() override;

  ServerView& GetView() const { return *view_; }

  // TabbedWindow
  QWidget* GetWindow() override;
  int GetTabKind() const override { return kTabKindServer; }
  bool QueryClose() override { return view_->QueryClose(); }
  void OnActivate(bool active) override;
  void OnClose() override;

  // IServerView: any thread.
  std::shared_ptr<const SiteVisitor> GetVisitor(const std::wstring& sessionId) const override {
    return view_->GetVisitor(sessionId);
  }
  void UnhighlightTab() override;

  // The tab leaves the strip because the account logs out: closing it queues no logout.
  void LeaveWithoutLogout() { leaveWithoutLogout_ = true; }

 private:
  bool leaveWithoutLogout_ = false;
  // Made with make_shared (UnhighlightTab reaches the tab through a weak reference).
  // Deleted on its own thread whichever thread lets the tab go.
  std::shared_ptr<ServerView> view_;
};

}  // namespace QN

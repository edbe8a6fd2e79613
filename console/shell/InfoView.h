// The docked visitor information under the tab strip: two tabs, Information and Footprints,
// each an HTML pane showing the visitor selected in the active server tab (or none).
#pragma once

#include <memory>

#include "common/ui/ResourceFiles.h"
#include "console/shell/DockingTabControl.h"
#include "console/shell/MainFrameParts.h"
#include "console/visitors/VisitorPanes.h"

namespace QN {

class InfoView : public DockingTabControl, public IInfoView {
  Q_OBJECT

 public:
  static constexpr int kTabInformation = 0, kTabFootprints = 1;
  // The page pictures of the view's tabs: chat, information, footprints.
  static constexpr int kTabImages = Telvar::IDB_CHAT_PAGES;

  // Builds both panes; their windows come with the view's.
  InfoView();
  ~InfoView() override;

  // Makes the view a child of `parent` with its two tabs; false without a parent.
  bool Create(QWidget* parent);

  // IInfoView. The window is the view itself, its tabs made on first use.
  QWidget* GetWindow() override;
  // Both panes show the visitor (empty: none).
  void SetVisitor(const std::shared_ptr<const SiteVisitor>& visitor) override;
  // Only the Information pane shows the visitor again (a host name arrived).
  void RenderVisitor(const std::shared_ptr<const SiteVisitor>& visitor) override;
  void ShowInformation() override;
  void ShowFootprints() override;
  DockingInfo* GetDockingInfo() override { return this; }

  std::shared_ptr<PaneInformation> GetInformationPane() const { return information_; }
  std::shared_ptr<PaneFootprints> GetFootprintsPane() const { return footprints_; }

 private:
  // The tabs and the panes' windows, once.
  void OnCreate();

  std::shared_ptr<PaneInformation> information_;
  std::shared_ptr<PaneFootprints> footprints_;
  bool created_ = false;
};

}  // namespace QN

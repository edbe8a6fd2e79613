#include "console/shell/InfoView.h"

#include <QTabBar>

#include "common/StringUtil.h"
#include "common/ui/ResourceFiles.h"
#include "shared/LangManager.h"

namespace QN {

InfoView::InfoView()
    : information_(std::make_shared<PaneInformation>()),
      footprints_(std::make_shared<PaneFootprints>()) {
  setObjectName(QStringLiteral("infoView"));
}

InfoView::~InfoView() {
  // The panes' windows are children of this view: they go before it.
  information_.reset();
  footprints_.reset();
}

bool InfoView::Create(QWidget* parent) {
  if (!DockingTabControl::Create(parent, 0)) return false;
  OnCreate();
  return true;
}

QWidget* InfoView::GetWindow() {
  OnCreate();
  return this;
}

void InfoView::OnCreate() {
  if (created_) return;
  created_ = true;
  // Flat tabs with room around their captions, a small margin around the control.
  SetControlMargins(QMargins(3, 3, 3, 3));
  Header()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 15px 3px 10px; }"));

  std::vector<QIcon> images;
  const QPixmap strip = Telvar::ResourcePixmap(kTabImages);
  for (int x = 0; x + 16 <= strip.width(); x += 16) images.emplace_back(strip.copy(x, 0, 16, 16));
  SetImageList(std::move(images));

  // The page from the html folder of the program's resources, through the views' own scheme.
  const std::wstring page = PathJoin(PathJoin(Telvar::DHTMLDialog::ResourceFolder(), L"html"),
                                     BasicVisitorBrowserPane::kPage);
  QWidget* info = information_->Create(page, this);
  QWidget* pages = footprints_->Create(page, this);
  InsertItem(kTabInformation, LangString(L"IDS_INFO_INFORMATION"), info, 1);
  InsertItem(kTabFootprints, LangString(L"IDS_INFO_FOOTPRINTS"), pages, 2);
}

void InfoView::SetVisitor(const std::shared_ptr<const SiteVisitor>& visitor) {
  information_->RenderVisitor(visitor);
  footprints_->RenderVisitor(visitor);
}

void InfoView::RenderVisitor(const std::shared_ptr<const SiteVisitor>& visitor) {
  information_->RenderVisitor(visitor);
}

void InfoView::ShowInformation() { SetSelectedItem(kTabInformation); }

void InfoView::ShowFootprints() { SetSelectedItem(kTabFootprints); }

}  // namespace QN

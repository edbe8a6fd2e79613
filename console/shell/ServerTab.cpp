#include "console/shell/ServerTab.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "common/ui/ResourceFiles.h"
#include "console/shell/TabStripModel.h"

namespace QN {

ServerTab::ServerTab(std::shared_ptr<Connection> connection, ServerViewSetup setup)
    : view_(new ServerView(std::move(connection), std::move(setup)),
            [](ServerView* view) {
              // A widget its parent already took along is not deleted twice.
              if (QPointer<ServerView> alive = view) alive->deleteLater();
            }) {
  SetIcon(Telvar::ResourceIcon(Telvar::IDI_SERVERTAB).pixmap(16, 16).toImage());
}

ServerTab::~ServerTab() = default;

QWidget* ServerTab::GetWindow() { return view_.get(); }

void ServerTab::OnActivate(bool active) {
  if (active) view_->OnActivate();
  TabbedWindow::OnActivate(active);
}

void ServerTab::OnClose() {
  if (!leaveWithoutLogout_) view_->OnClose();
  TabbedWindow::OnClose();
}

void ServerTab::UnhighlightTab() {
  // The strip lives on the UI thread; the connection may ask from its own threads, and may let
  // the last owner of the tab go meanwhile: the work holds the tab while it runs.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak = weak_from_this()] {
        const auto tab = weak.lock();
        if (!tab) return;
        if (TabItem* item = tab->GetTabItem())
          if (TabStripModel* strip = item->GetStrip()) strip->HighlightTab(item, false);
      },
      Qt::QueuedConnection);
}

}  // namespace QN

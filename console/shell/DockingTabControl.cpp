/*
 * Shows pages under a row of tabs and lets the user drag the dock pane that holds them by that
 * row. The tab bar draws itself through a paint manager when it has one and falls back to the Qt
 * style otherwise; both kinds of close button end in the same signal. The control keeps tab and
 * page at equal indexes, so each insertion and removal touches both. While it does so a counter,
 * syncing_, keeps the bar's own change signal from being taken for a choice by the user. An event
 * filter on the bar turns mouse drags into moves of the pane.
 */
#include "console/shell/DockingTabControl.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ShownText.h"
#include "platform/qt/QtUiServices.h"

namespace QN {

DockingTabBar::DockingTabBar(QWidget* parent) : QTabBar(parent) {
  setMouseTracking(true);
  setDrawBase(false);
  setExpanding(false);
  // Tabs shrink to a readable width before the header scrolls.
  setUsesScrollButtons(true);
  setElideMode(Qt::ElideRight);
  connect(this, &QTabBar::tabCloseRequested, this, &DockingTabBar::closeButtonClicked);
}

void DockingTabBar::SetPaintManager(std::shared_ptr<const TabPaintManager> manager) {
  paintManager_ = std::move(manager);
  // The style's close buttons and the manager's exclude each other; with both, each tab would
  // carry two.
  setTabsClosable(closeButtons_ && !paintManager_);
  // The manager also decides the tab sizes, so the layout has to ask for them again.
  updateGeometry();
  update();
}

void DockingTabBar::SetCloseButtons(bool on) {
  closeButtons_ = on;
  setTabsClosable(closeButtons_ && !paintManager_);  // the style's own buttons without a look
  update();
}

// An empty rectangle means that the tab has no button now. It contains no point and repainting it
// does nothing, so callers pass any index, -1 included, without checking.
QRect DockingTabBar::CloseButtonRect(int index) const {
  if (!closeButtons_ || !paintManager_ || index < 0 || index >= count()) return {};
  // The selected tab and the tab under the mouse carry their button; the others keep the room
  // for their caption.
  if (index != currentIndex() && index != hotTab_) return {};
  return paintManager_->CloseButtonRect(*this, index);
}

void DockingTabBar::SetHotTab(int index) {
  if (index == hotTab_) return;
  // The remembered index can be past the end when tabs were removed since. Old and new tab are
  // both repainted whole, because the close button shows only on the hot or the selected one.
  if (hotTab_ >= 0 && hotTab_ < count()) update(tabRect(hotTab_));
  hotTab_ = index;
  if (hotTab_ >= 0) update(tabRect(hotTab_));
}

void DockingTabBar::EnsureVisible(int index) {
  if (index < 0 || index >= count()) return;
  // The header has no call to scroll to a tab: its own scroll buttons step one tab at a time.
  QToolButton* left = nullptr;
  QToolButton* right = nullptr;
  // The scroll buttons are found as visible direct children and told apart by position: the
  // leftmost steps left, the rightmost right. With fewer than two visible there is nothing to
  // scroll.
  for (QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
    if (!button->isVisible()) continue;
    if (!left || button->x() < left->x()) left = button;
    if (!right || button->x() > right->x()) right = button;
  }
  if (!left || !right || left == right) return;
  // Each click moves the tabs, so the rectangle is read anew at every step. With the buttons
  // starting at x 200, a tab from 150 to 210 is partly covered and calls for a step right. The
  // limit of count() steps ends the loop even for a tab too wide to fit.
  for (int step = 0; step < count(); ++step) {
    const QRect tab = tabRect(index);
    if (tab.left() < 0 && left->isEnabled()) {
      left->click();
    } else if (tab.right() >= left->x() && right->isEnabled()) {
      right->click();
    } else {
      break;
    }
  }
}

int DockingTabBar::CloseButtonAt(const QPoint& pos) const {
  for (int i = 0; i < count(); ++i) {
    if (CloseButtonRect(i).contains(pos)) return i;
  }
  return -1;
}

QSize DockingTabBar::tabSizeHint(int index) const {
  return paintManager_ ? paintManager_->TabSizeHint(*this, index) : QTabBar::tabSizeHint(index);
}

QSize DockingTabBar::minimumTabSizeHint(int index) const {
  if (!paintManager_) return QTabBar::minimumTabSizeHint(index);
  const QSize hint = paintManager_->TabSizeHint(*this, index);
  // A tab may shrink to 72 pixels but is never asked to be wider than its hint: a hint of 150
  // gives 72, a hint of 60 stays 60.
  return {std::min(hint.width(), 72), hint.height()};
}

void DockingTabBar::paintEvent(QPaintEvent* event) {
  if (!paintManager_) {
    QTabBar::paintEvent(event);
    return;
  }
  QPainter painter(this);
  paintManager_->DrawBackground(painter, *this);
  for (int i = 0; i < count(); ++i) {
    if (tabRect(i).intersects(event->rect())) paintManager_->DrawTab(painter, *this, i);
  }
}

void DockingTabBar::mousePressEvent(QMouseEvent* event) {
  // The hot tab is set first because CloseButtonRect gives a button only to the hot or selected
  // tab; a press with no mouse move before it would otherwise miss the button.
  SetHotTab(tabAt(event->position().toPoint()));
  const int close =
      event->button() == Qt::LeftButton ? CloseButtonAt(event->position().toPoint()) : -1;
  if (close < 0) {
    QTabBar::mousePressEvent(event);
    return;
  }
  // A press on a close button neither selects nor drags; the click completes on release.
  pressedClose_ = close;
  update(CloseButtonRect(close));
  event->accept();
}

void DockingTabBar::mouseMoveEvent(QMouseEvent* event) {
  SetHotTab(tabAt(event->position().toPoint()));
  const int hot = CloseButtonAt(event->position().toPoint());
  if (hot != hotClose_) {
    update(CloseButtonRect(hotClose_));
    hotClose_ = hot;
    update(CloseButtonRect(hotClose_));
  }
  // While a close button is held, moves are kept from QTabBar, which did not see the press either.
  if (pressedClose_ >= 0) {
    event->accept();
    return;
  }
  QTabBar::mouseMoveEvent(event);
}

void DockingTabBar::mouseReleaseEvent(QMouseEvent* event) {
  if (pressedClose_ < 0) {
    QTabBar::mouseReleaseEvent(event);
    return;
  }
  const int pressed = pressedClose_;
  // Cleared before the signal, whose receiver may remove the tab and make the index stale.
  // Releasing any mouse button ends the press, but only the left one over the same close button
  // closes the tab.
  pressedClose_ = -1;
  update(CloseButtonRect(pressed));
  event->accept();
  if (event->button() == Qt::LeftButton && CloseButtonAt(event->position().toPoint()) == pressed) {
    emit closeButtonClicked(pressed);
  }
}

void DockingTabBar::leaveEvent(QEvent* event) {
  SetHotTab(-1);
  if (hotClose_ >= 0) {
    update(CloseButtonRect(hotClose_));
    hotClose_ = -1;
  }
  QTabBar::leaveEvent(event);
}

DockingTabControl::DockingTabControl(QWidget* parent)
    : QWidget(parent), header_(new DockingTabBar(this)), pages_(new QStackedWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header_);
  layout->addWidget(pages_, 1);
  header_->installEventFilter(this);
  // Only changes made outside the control's own calls reach OnUserSelect. syncing_ is a counter,
  // not a flag, so nested calls cannot end the suppression early.
  connect(header_, &QTabBar::currentChanged, this, [this](int index) {
    if (syncing_ == 0) OnUserSelect(index);
  });
  connect(header_, &DockingTabBar::closeButtonClicked, this,
          [this](int index) { OnCloseButton(index); });
}

DockingTabControl::~DockingTabControl() = default;

bool DockingTabControl::Create(QWidget* parent, int controlId) {
  if (!parent) return false;
  setParent(parent);
  Platform::SetControlId(this, controlId);
  // Changing the parent of a widget hides it, so it has to be shown again.
  show();
  return true;
}

void DockingTabControl::SetPaintManager(std::shared_ptr<const TabPaintManager> manager) {
  header_->SetPaintManager(std::move(manager));
}

void DockingTabControl::SetControlMargins(const QMargins& margins) {
  layout()->setContentsMargins(margins);
}

void DockingTabControl::SetImageList(std::vector<QIcon> images) { images_ = std::move(images); }

int DockingTabControl::InsertItem(int index, const std::wstring& caption, QWidget* page,
                                  int imageIndex) {
  if (!page) return -1;
  // Out-of-range positions are pulled in, not refused: with three tabs, -5 becomes 0 and 99
  // becomes 3.
  index = std::clamp(index, 0, header_->count());
  // The first tab becomes current as soon as it is inserted, which emits a change before its page
  // is in the stack; the counter keeps that from being handled.
  ++syncing_;
  const QIcon icon =
      imageIndex >= 0 && imageIndex < int(images_.size()) ? images_[imageIndex] : QIcon();
  // Captions come from outside (a visitor's name, a page's title): the bar measures and elides
  // its text at every layout and paint, so it only ever gets a bounded one.
  const QString shown = Platform::ToQString(ShownText(caption));
  index = header_->insertTab(index, icon, shown);
  header_->setTabToolTip(index, shown);  // the caption may be cut short
  pages_->insertWidget(index, page);
  // An insertion can shift the current position in either widget, so the stack is set to the
  // header's choice. DeleteItem does the same after a removal.
  pages_->setCurrentIndex(header_->currentIndex());
  header_->updateGeometry();  // a hidden header does not ask for its new height itself
  --syncing_;
  return index;
}

void DockingTabControl::DeleteItem(int index) {
  QWidget* page = GetItemWindow(index);
  if (!page) return;
  ++syncing_;
  header_->removeTab(index);
  pages_->removeWidget(page);
  // The stack gives the page up without deleting it. Hidden and without a parent, it does not
  // appear as a window of its own.
  page->hide();
  page->setParent(nullptr);  // its owner deletes it, never the control
  pages_->setCurrentIndex(header_->currentIndex());
  --syncing_;
}

int DockingTabControl::GetItemCount() const { return header_->count(); }

QWidget* DockingTabControl::GetItemWindow(int index) const {
  return index >= 0 && index < header_->count() ? pages_->widget(index) : nullptr;
}

int DockingTabControl::GetSelectedIndex() const { return header_->currentIndex(); }

void DockingTabControl::SetSelectedItem(int index) {
  if (index < 0 || index >= header_->count()) return;
  ++syncing_;
  header_->setCurrentIndex(index);
  --syncing_;
  // Called directly instead of through the signal, which would not come when the tab is already
  // current; the page is shown and focused in that case too.
  ShowPage(index, true);
}

void DockingTabControl::SetItemCaption(int index, const std::wstring& caption) {
  const QString shown = Platform::ToQString(ShownText(caption));
  // The bar lays all its tabs out again and repaints whole for any text it is given, the same
  // one too; a tab's owner tells it its caption at every change of its page.
  if (index < 0 || index >= header_->count() || header_->tabText(index) == shown) return;
  header_->setTabText(index, shown);
  header_->setTabToolTip(index, shown);
}

void DockingTabControl::OnUserSelect(int index) { ShowPage(index, true); }

void DockingTabControl::OnCloseButton(int index) { DeleteItem(index); }

void DockingTabControl::ShowPage(int index, bool focus) {
  pages_->setCurrentIndex(index);
  if (QWidget* page = GetItemWindow(index); page && focus) page->setFocus();
}

// Dragging by the header makes the pane float, so a docked pane must allow both moving and
// floating. One that already floats needs only to be movable.
bool DockingTabControl::PaneIsMovable() const {
  if (!paneManager || !pane) return false;
  const auto features = pane->features();
  return (features & QDockWidget::DockWidgetMovable) &&
         ((features & QDockWidget::DockWidgetFloatable) || pane->isFloating());
}

bool DockingTabControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched != header_) return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // The header's own press handling (selection) always follows.
      if (mouse->button() == Qt::LeftButton && PaneIsMovable() &&
          header_->CloseButtonAt(mouse->position().toPoint()) < 0) {
        pressed_ = true;
        pressGlobal_ = mouse->globalPosition().toPoint();
        // Where in the pane the pointer took hold. With the pane's corner at (100, 100) and a
        // press at (130, 110) this is (30, 10), and a pointer at (230, 160) later moves the pane
        // to (200, 150).
        grabOffset_ = pane->mapFromGlobal(pressGlobal_);
      }
      break;
    case QEvent::MouseMove:
      if (!pressed_ || !pane) break;
      // Small movements during a click do not undock the pane: the drag begins once the horizontal
      // and vertical distances together reach Qt's drag distance.
      if (!moving_ && (mouse->globalPosition().toPoint() - pressGlobal_).manhattanLength() >=
                          QApplication::startDragDistance()) {
        moving_ = true;
        if (!pane->isFloating()) pane->setFloating(true);
      }
      if (moving_) {
        pane->move(mouse->globalPosition().toPoint() - grabOffset_);
        // Moves are withheld from the header only once the drag has begun; before that it still
        // gets them for its hover state.
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      // The release goes on to the header below, so the press it was given earlier is completed
      // there.
      if (mouse->button() == Qt::LeftButton) pressed_ = moving_ = false;
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace QN

/*
 * Keeps a tab's icon, its animation and its link to the strip in one shared State, and paints the
 * tab's background from its group's picture. Icon changes, whether set directly or stepped by the
 * timer, end in State::ApplyIcon, which stores the image and asks the strip to repaint that tab.
 * Frames appear only once AddImageList has supplied the list that SetAnimation names. SetAnimation
 * drops the old timer on every call, and closing or destroying the window stops it too.
 */
#include "console/shell/TabbedWindow.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "console/shell/TabGroup.h"
#include "console/shell/TabStripModel.h"
#include "platform/core/Ui.h"

namespace QN {

// What the UI thread's jobs and the animation timer reach. They hold it weakly, so a job that
// arrives after the window went does nothing.
struct TabbedWindow::State {
  QImage icon;
  std::weak_ptr<TabItem> item;
  std::vector<std::vector<QImage>> animationLists;
  std::atomic<int> currentList{-1};
  int frame = 0;
  QPointer<QTimer> timer;

  void ApplyIcon(const QImage& image) {
    icon = image;
    if (auto tab = item.lock()) tab->Redraw();
  }
  void StepFrame() {
    const int list = currentList.load();
    // An index without frames, such as -1 for stopped, leaves the current icon as it is.
    if (list < 0 || list >= int(animationLists.size()) || animationLists[list].empty()) return;
    const auto& frames = animationLists[list];
    // Frames play in a loop: with three frames, frame runs 0, 1, 2, reaches 3 and is set back to 0
    // here.
    if (frame >= int(frames.size())) frame = 0;
    ApplyIcon(frames[frame]);
    ++frame;
  }
  void StopTimer() {
    if (!timer) return;
    if (QThread::currentThread() == timer->thread()) {
      delete timer.data();
    } else {
      timer->deleteLater();  // its ticks find the state gone
    }
  }
};

bool TabItem::IsSelected() const { return strip_ && strip_->GetSelectedItem() == this; }

void TabItem::Redraw() const {
  if (strip_) strip_->RedrawTab(this);
}

TabbedWindow::TabbedWindow() : state_(std::make_shared<State>()) {}

TabbedWindow::~TabbedWindow() { state_->StopTimer(); }

void TabbedWindow::OnActivate(bool) { closed_ = false; }

void TabbedWindow::OnClose() {
  SetAnimation(false, -1, 0);
  closed_ = true;
}

bool TabbedWindow::DrawTab(QPainter& painter, const QRect& rect) {
  const auto* group = dynamic_cast<const TabGroup*>(group_);
  if (!group) return false;
  // Attention outranks selection, so a selected tab still blinks.
  const int state = blinkPhase_       ? TabImage::kStateAttention
                    : IsTabSelected() ? TabImage::kStateSelected
                                      : TabImage::kStateNormal;
  return group->GetImage().DrawState(painter, rect, state);
}

// The pointer keeps nothing alive; it is good only while the item's owner holds it.
TabItem* TabbedWindow::GetTabItem() const { return state_->item.lock().get(); }

bool TabbedWindow::IsTabSelected() const {
  const TabItem* item = GetTabItem();
  return item && item->IsSelected();
}

void TabbedWindow::SetTabItem(const std::shared_ptr<TabItem>& item) { state_->item = item; }

void TabbedWindow::SetIcon(const QImage& icon) {
  Platform::RunOnUiThread([weak = std::weak_ptr<State>(state_), icon] {
    if (auto state = weak.lock()) state->ApplyIcon(icon);
  });
}

QImage TabbedWindow::GetIcon() const { return state_->icon; }

bool TabbedWindow::AddImageList(const QImage& bitmap, int width, int height) {
  if (bitmap.isNull() || width <= 0 || height <= 0 || bitmap.width() < width ||
      bitmap.height() < height) {
    return false;
  }
  std::vector<QImage> frames;
  // Only whole frames count: a bitmap 50 wide cut at 16 gives frames at 0, 16 and 32, and the last
  // 2 columns are dropped.
  for (int x = 0; x + width <= bitmap.width(); x += width) {
    frames.push_back(bitmap.copy(x, 0, width, height).convertToFormat(QImage::Format_ARGB32));
  }
  state_->animationLists.push_back(std::move(frames));
  return true;
}

void TabbedWindow::SetAnimation(bool on, int listIndex, int periodMs) {
  State& state = *state_;
  state.StopTimer();
  state.frame = 0;
  if (!on) {
    state.currentList = -1;
    return;
  }
  state.currentList = listIndex;
  auto* timer = new QTimer;
  state.timer = timer;
  QObject::connect(timer, &QTimer::timeout, [weak = std::weak_ptr<State>(state_)] {
    if (auto s = weak.lock()) s->StepFrame();
  });
  // At least 1 ms, since a QTimer with interval 0 fires whenever the event loop is idle.
  timer->start(std::max(periodMs, 1));
  state.StepFrame();  // due time 0: the first frame shows at once
}

int TabbedWindow::GetAnimationList() const { return state_->currentList.load(); }

}  // namespace QN

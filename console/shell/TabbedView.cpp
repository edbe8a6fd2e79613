/*
 * Joins the tab model to the Qt tab control. User selections and close clicks go to the model,
 * whose decisions come back through StripView and change the control. The main window hears of a
 * possibly new active tab by a queued call, but of a departing view at once.
 */
#include "console/shell/TabbedView.h"

#include <QApplication>

#include "console/shell/TabLook.h"

namespace QN {

class TabbedView::StripView : public ITabStripView {
 public:
  explicit StripView(TabbedView& strip) : strip_(strip) {}

  bool InsertItem(int index, const std::wstring& caption, TabbedWindow& window) override {
    const int at = strip_.DockingTabControl::InsertItem(index, caption, window.GetWindow());
    if (at < 0) return false;
    // The paint manager gets from a tab to its window through this pointer; the model's entry
    // holds the window.
    TabbedViewPaintManager::SetWindowOf(*strip_.Header(), at, &window);
    return true;
  }
  void DeleteItem(int index, TabbedWindow&) override {
    strip_.DockingTabControl::DeleteItem(index);
  }
  void ShowSelection(int index, bool changed) override {
    // A tab that went may have moved the header's current tab by itself: put it back.
    if (index >= 0 && (changed || strip_.GetSelectedIndex() != index)) {
      strip_.SetSelectedItem(index);
    }
  }
  void RedrawItem(int index) override { strip_.RedrawTab(index); }
  void EnsureVisible(int index) override { strip_.Header()->EnsureVisible(index); }
  void FlashWindow() override {
    if (strip_.flashWindow_) QApplication::alert(strip_.flashWindow_->window(), 0);
  }
  void SetBlinkTimer(bool running) override {
    strip_.blinkBeat_.Follow(running, kBlinkIntervalMs,
                             [strip = &strip_] { strip->model_.BlinkTick(); });
  }
  void ActiveTabMayHaveChanged() override {
    if (strip_.notifyPending_) return;  // one notice covers every change before it arrives
    strip_.notifyPending_ = true;
    QMetaObject::invokeMethod(
        &strip_,
        [strip = &strip_] {
          // Cleared before the call, so a change the host makes while handling this notice queues
          // another one.
          strip->notifyPending_ = false;
          if (strip->host_) strip->host_->OnActiveTabMayHaveChanged();
        },
        Qt::QueuedConnection);
  }
  void ClearActiveView() override {
    if (strip_.host_) strip_.host_->ClearActiveView();
  }

 private:
  TabbedView& strip_;
};

// view_ is declared before model_, so it exists when the model takes its reference and outlasts
// the model on destruction.
TabbedView::TabbedView(ITabStripHost* host, QWidget* parent)
    : DockingTabControl(parent),
      view_(std::make_unique<StripView>(*this)),
      model_(*view_),
      host_(host) {
  Header()->SetCloseButtons(true);
  SetPaintManager(std::make_shared<TabbedViewPaintManager>());
  const int m = TabGeometry::kControlMargin;
  SetControlMargins(QMargins(m, m, m, m));
}

TabbedView::~TabbedView() {
  // The main window may be half gone already when its children go: it hears nothing more.
  host_ = nullptr;
  flashWindow_ = nullptr;
  // A blink beat calls into the model, so it is stopped before the tabs are taken down.
  blinkBeat_.Leave();
  model_.Teardown();  // while the header and the view are still there
}

bool TabbedView::Create(QWidget* parent) {
  if (!DockingTabControl::Create(parent, kTabbedViewControlId)) return false;
  flashWindow_ = parent;
  return true;
}

void TabbedView::RedrawTab(int index) {
  if (index >= 0 && index < GetItemCount()) Header()->update(Header()->tabRect(index));
}

// The selected tab is looked up when the queued call runs, not when it is posted; if the strip is
// destroyed first, Qt drops the call.
void TabbedView::PostCloseSelectedTab() {
  QMetaObject::invokeMethod(
      this, [this] { model_.CloseSelectedTab(); }, Qt::QueuedConnection);
}

void TabbedView::SetTabCaption(const TabItem* item, const std::wstring& caption) {
  const int index = model_.IndexOf(item);
  if (index >= 0) SetItemCaption(index, caption);
}

}  // namespace QN

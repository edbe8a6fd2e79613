/*
 * Owns the strip's tabs in display order and their groups, and decides which tab is selected and
 * which ones blink. A change is made to the entries here and passed to the view by index, so both
 * must keep the same order. Closing a tab, removing it or its group and tearing down all meet in
 * RemoveAt, which also picks the next selection. Closing, removing and highlighting name a tab by
 * its item and look the index up afresh, since indices shift as tabs come and go.
 */
#include "console/shell/TabStripModel.h"

#include <algorithm>

#include "console/shell/TabGroup.h"

namespace QN {
namespace {

bool InGroup(const TabbedWindow& window, const std::wstring& key) {
  const TabGroupBase* group = window.GetGroup();
  return group && group->GetKey() == key;
}

}  // namespace

// Teardown calls the view for each remaining tab, so the view must outlive the model.
TabStripModel::~TabStripModel() { Teardown(); }

TabGroupBase* TabStripModel::AddGroup(std::unique_ptr<TabGroupBase> group) {
  if (!group) return nullptr;
  groups_.push_back(std::move(group));
  return groups_.back().get();
}

TabGroupBase* TabStripModel::FindGroup(const std::wstring& key) const {
  for (const auto& group : groups_) {
    if (group->GetKey() == key) return group.get();
  }
  return nullptr;
}

void TabStripModel::RemoveGroup(const std::wstring& key) {
  // Removal shifts the following tabs down, so the walk stays at the same index.
  for (int i = 0; i < GetCount();) {
    if (InGroup(*entries_[i].window, key)) {
      RemoveAt(i, Then::kNeighbour);
    } else {
      ++i;
    }
  }
  // The group goes after its tabs: their windows point to it until RemoveAt resets that pointer.
  const auto it = std::find_if(groups_.begin(), groups_.end(),
                               [&key](const auto& group) { return group->GetKey() == key; });
  if (it != groups_.end()) groups_.erase(it);
  view_.ActiveTabMayHaveChanged();
}

// The backward search finds the group's last tab: with groups A, A, B a new A tab stops at 1 and
// goes in at 2. A window that already has a tab item is refused, and nothing is recorded when the
// view cannot insert it.
int TabStripModel::AddTab(TabGroupBase* group, TabbedWindowPtr window,
                          const std::wstring& caption) {
  if (!window || window->GetTabItem()) return -1;
  int index = GetCount();
  if (group) {
    for (int i = GetCount() - 1; i >= 0; --i) {
      if (InGroup(*entries_[i].window, group->GetKey())) {
        index = i + 1;
        break;
      }
    }
  }
  if (!view_.InsertItem(index, caption, *window)) return -1;
  auto item = std::make_shared<TabItem>(this, window.get());
  window->SetTabItem(item);
  window->SetGroup(group);
  entries_.insert(entries_.begin() + index, Entry{std::move(item), std::move(window)});
  if (GetCount() == 1) {
    SetSelected(entries_[0].item.get());
    view_.ActiveTabMayHaveChanged();
  }
  return index;
}

void TabStripModel::RemoveTab(const TabItem* item) {
  const int index = IndexOf(item);
  if (index >= 0) RemoveAt(index, Then::kNeighbour);
}

bool TabStripModel::CloseTab(const TabItem* item) {
  if (IndexOf(item) < 0) return false;
  // This copy of the pointer keeps the window for the calls below, even if its tab is removed
  // while the question is open.
  TabbedWindowPtr window = entries_[IndexOf(item)].window;
  // The question may run a modal loop in which another close of this tab arrives.
  if (window->IsClosed() || std::count(closing_.begin(), closing_.end(), item)) return false;
  closing_.push_back(item);
  const bool agreed = window->QueryClose();
  closing_.erase(std::find(closing_.begin(), closing_.end(), item));
  const int index = IndexOf(item);  // the strip may have changed meanwhile
  if (!agreed || index < 0) return false;
  RemoveAt(index, Then::kPrevious);
  return true;
}

void TabStripModel::RemoveAt(int index, Then then) {
  view_.ClearActiveView();
  // The local entry keeps item and window alive to the end of the function, while the list already
  // lacks them as the view and OnClose run.
  Entry entry = std::move(entries_[index]);
  entries_.erase(entries_.begin() + index);
  TabItem* item = entry.item.get();
  item->strip_ = nullptr;
  const bool wasSelected = item == selected_;
  if (previous_ == item) previous_ = nullptr;
  view_.DeleteItem(index, *entry.window);

  if (wasSelected) {
    // Closing the tab in front returns to the one looked at before; a tab that goes by itself
    // hands over to its neighbour.
    TabItem* next = then == Then::kPrevious ? previous_ : nullptr;
    // At this point the list is one shorter: removing index 1 of 4 selects the tab that followed,
    // now at 1; removing index 3 gives min(3, 2), the new last tab.
    if (!next && GetCount() > 0) next = entries_[std::min(index, GetCount() - 1)].item.get();
    // Set directly, because SetSelected would record the departing item as the previous selection.
    selected_ = next;
    previous_ = nullptr;
    view_.ShowSelection(IndexOf(next), true);
    if (next) StopAttention(IndexOf(next));
  } else {
    // A tab closed in the background leaves the selection where the user is reading.
    view_.ShowSelection(GetSelectedIndex(), false);
  }

  entry.window->OnClose();
  entry.window->SetGroup(nullptr);
  if (!tearingDown_) view_.ActiveTabMayHaveChanged();
  UpdateBlinkTimer();
}

void TabStripModel::HighlightTab(const TabItem* item, bool on) {
  const int index = IndexOf(item);
  if (index < 0) return;
  if (on) view_.FlashWindow();
  TabbedWindow& window = *entries_[index].window;
  // The main window has flashed by now, even when the tab itself needs no highlight.
  if (on && item == selected_) return;  // the selected tab never blinks
  window.SetHighlighted(on);
  if (on) {
    view_.EnsureVisible(index);
  } else {
    window.SetBlinkPhase(false);
    view_.RedrawItem(index);
  }
  UpdateBlinkTimer();
}

void TabStripModel::Teardown() {
  tearingDown_ = true;
  // With no selection left, RemoveAt does not select and focus one neighbour after another while
  // the strip empties.
  selected_ = previous_ = nullptr;
  while (GetCount() > 0) RemoveAt(0, Then::kNeighbour);
  groups_.clear();
  tearingDown_ = false;
}

void TabStripModel::Select(int index) {
  TabItem* item = GetItem(index);
  // Also ends the round trip if the view reports back a selection it was just told to show, as
  // SetSelected stores the item before calling the view.
  if (!item || item == selected_) return;
  SetSelected(item);
  view_.ActiveTabMayHaveChanged();
  StopAttention(index);
  UpdateBlinkTimer();
}

void TabStripModel::SelectPreviousTab() {
  const int selected = GetSelectedIndex();
  if (GetCount() < 2 || selected < 0) return;
  Select(selected == 0 ? GetCount() - 1 : selected - 1);
}

void TabStripModel::SelectNextTab() {
  if (GetCount() < 2) return;
  const int selected = GetSelectedIndex();
  // Wraps at the end: from index 2 of 3 it goes to (2 + 1) % 3 = 0.
  Select(selected < 0 ? 0 : (selected + 1) % GetCount());
}

void TabStripModel::BlinkTick() {
  for (int i = 0; i < GetCount(); ++i) {
    TabbedWindow& window = *entries_[i].window;
    if (!window.IsHighlighted()) continue;
    window.SetBlinkPhase(blinkPhase_);
    view_.RedrawItem(i);
  }
  // Flipped before UpdateBlinkTimer, which may reset the phase to true when it stops the timer.
  blinkPhase_ = !blinkPhase_;
  UpdateBlinkTimer();
}

void TabStripModel::RedrawTab(const TabItem* item) {
  const int index = IndexOf(item);
  if (index >= 0) view_.RedrawItem(index);
}

// Compares addresses without reading through the pointer, so CloseTab can ask again after its tab
// may have gone.
int TabStripModel::IndexOf(const TabItem* item) const {
  if (!item) return -1;
  for (int i = 0; i < GetCount(); ++i) {
    if (entries_[i].item.get() == item) return i;
  }
  return -1;
}

TabItem* TabStripModel::GetItem(int index) const {
  return index >= 0 && index < GetCount() ? entries_[index].item.get() : nullptr;
}

TabbedWindow* TabStripModel::GetTabWindow(int index) const {
  return index >= 0 && index < GetCount() ? entries_[index].window.get() : nullptr;
}

void TabStripModel::SetSelected(TabItem* item) {
  if (item == selected_) return;
  if (selected_) previous_ = selected_;
  selected_ = item;
  view_.ShowSelection(IndexOf(item), true);
}

// Leaves the blink timer alone; Select and RemoveAt update it afterwards.
void TabStripModel::StopAttention(int index) {
  TabbedWindow* window = GetTabWindow(index);
  if (!window || (!window->IsHighlighted() && !window->GetBlinkPhase())) return;
  window->SetHighlighted(false);
  window->SetBlinkPhase(false);
  view_.RedrawItem(index);
}

void TabStripModel::UpdateBlinkTimer() {
  const bool needed = std::any_of(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.window->IsHighlighted(); });
  if (needed == blinkTimer_) return;
  blinkTimer_ = needed;
  if (!needed) blinkPhase_ = true;  // the next blink starts in its attention state
  view_.SetBlinkTimer(needed);
}

}  // namespace QN

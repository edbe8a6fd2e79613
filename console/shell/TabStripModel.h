// The central tab strip without its display: the tabs in order with their groups, the selection
// and the one before it, attention and blinking. The strip widget mirrors it through
// ITabStripView; tests drive it with a recording view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/shell/TabGroup.h"
#include "console/shell/TabbedWindow.h"

namespace QN {

class ITabStripView {
 public:
  virtual ~ITabStripView() = default;
  // Shows a new tab at `index`; false when it cannot.
  virtual bool InsertItem(int index, const std::wstring& caption, TabbedWindow& window) = 0;
  // Takes the tab at `index` and its window out of the display (the window is not deleted).
  virtual void DeleteItem(int index, TabbedWindow& window) = 0;
  // Shows the selection (-1: none); `changed`: it is a new selection, whose window gets the
  // keyboard focus.
  virtual void ShowSelection(int index, bool changed) = 0;
  virtual void RedrawItem(int index) = 0;
  virtual void EnsureVisible(int index) = 0;
  // Flashes the main window until it comes to the foreground.
  virtual void FlashWindow() = 0;
  // The blink timer runs only while a tab wants attention.
  virtual void SetBlinkTimer(bool running) = 0;
  // Tells the main window, by a queued call, that the active tab may have changed.
  virtual void ActiveTabMayHaveChanged() = 0;
  // Tells the main window at once that its active view is about to go.
  virtual void ClearActiveView() = 0;
};

class TabStripModel {
 public:
  explicit TabStripModel(ITabStripView& view) : view_(view) {}
  ~TabStripModel();
  TabStripModel(const TabStripModel&) = delete;
  TabStripModel& operator=(const TabStripModel&) = delete;

  // Groups: the strip owns them; keys compare as text.
  TabGroupBase* AddGroup(std::unique_ptr<TabGroupBase> group);
  TabGroupBase* FindGroup(const std::wstring& key) const;
  // Removes every tab of the group, then the group; the main window is told either way.
  void RemoveGroup(const std::wstring& key);

  // Adds the tab right after the last tab of its group (at the end without one); the index, or
  // -1 when the tab could not be shown. The first tab of an empty strip becomes selected.
  int AddTab(TabGroupBase* group, TabbedWindowPtr window, const std::wstring& caption);
  // Removes one tab unconditionally.
  void RemoveTab(const TabItem* item);
  // Removes one tab when it agrees; false when it stays.
  bool CloseTab(const TabItem* item);
  void CloseSelectedTab() { CloseTab(GetSelectedItem()); }
  void HighlightTab(const TabItem* item, bool on);
  // Removes every tab, then every group.
  void Teardown();

  // A selection made by the user or the program; a blinking tab stops blinking.
  void Select(int index);
  void SelectPreviousTab();
  void SelectNextTab();
  // One tick of the blink timer: every highlighted tab takes the strip's phase, which flips.
  void BlinkTick();
  void RedrawTab(const TabItem* item);

  int GetCount() const { return int(entries_.size()); }
  int IndexOf(const TabItem* item) const;
  TabItem* GetItem(int index) const;
  TabbedWindow* GetTabWindow(int index) const;
  TabbedWindow* GetActiveTabWindow() const { return GetTabWindow(GetSelectedIndex()); }
  TabItem* GetSelectedItem() const { return selected_; }
  int GetSelectedIndex() const { return IndexOf(selected_); }
  // The tab selected before the current one; -1 for none.
  int GetPreviousSelection() const { return IndexOf(previous_); }
  bool GetStripBlinkPhase() const { return blinkPhase_; }
  const std::vector<std::unique_ptr<TabGroupBase>>& GetGroups() const { return groups_; }

 private:
  struct Entry {
    std::shared_ptr<TabItem> item;
    TabbedWindowPtr window;
  };
  enum class Then { kNeighbour, kPrevious };
  void RemoveAt(int index, Then then);
  void SetSelected(TabItem* item);
  void StopAttention(int index);
  void UpdateBlinkTimer();

  ITabStripView& view_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<TabGroupBase>> groups_;
  TabItem* selected_ = nullptr;
  TabItem* previous_ = nullptr;
  bool blinkPhase_ = true;
  bool blinkTimer_ = false;
  bool tearingDown_ = false;
  std::vector<const TabItem*> closing_;
};

}  // namespace QN

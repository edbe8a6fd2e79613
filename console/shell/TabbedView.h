// The central tab strip of the main window: every server tab, chat, browser tab and phone-call
// tab, grouped by account and coloured by the account's tab hue.
#pragma once

#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>

#include "common/ui/Metronome.h"
#include "console/shell/DockingTabControl.h"
#include "console/shell/TabStripModel.h"

namespace QN {

class TabbedViewPaintManager;

// Message numbers and commands of the strip.
inline constexpr uint32_t kMessageActiveTabChanged = 0x8034;  // to the main window
inline constexpr uint32_t kMessageRedrawTabIcon = 0x8036;     // to the strip
inline constexpr uint32_t kMessageCloseSelectedTab = 0x8037;  // to the strip
inline constexpr int kTabbedViewControlId = 32856;
inline constexpr int kCommandPreviousTab = 32857;
inline constexpr int kCommandNextTab = 32858;
inline constexpr int kCommandCloseTab = 32859;

// What the strip needs of the main window.
class ITabStripHost {
 public:
  virtual ~ITabStripHost() = default;
  // Queued after every selection change and removal: the main window reads the active tab,
  // updates its ribbon and panes and activates the tab.
  virtual void OnActiveTabMayHaveChanged() = 0;
  // Called at once before a tab leaves, so the main window drops its active view.
  virtual void ClearActiveView() = 0;
};

class TabbedView : public DockingTabControl {
  Q_OBJECT

 public:
  static constexpr int kBlinkIntervalMs = 750;

  explicit TabbedView(ITabStripHost* host = nullptr, QWidget* parent = nullptr);
  ~TabbedView() override;

  // Makes the strip a child of the main window, which it flashes for attention, and sets up its
  // look. The main window then adds the default and the calls group.
  bool Create(QWidget* parent);
  void SetHost(ITabStripHost* host) { host_ = host; }

  TabGroupBase* AddGroup(std::unique_ptr<TabGroupBase> group) {
    return model_.AddGroup(std::move(group));
  }
  TabGroupBase* FindGroup(const std::wstring& key) const { return model_.FindGroup(key); }
  void RemoveGroup(const std::wstring& key) { model_.RemoveGroup(key); }
  int AddTab(TabGroupBase* group, TabbedWindowPtr window, const std::wstring& caption) {
    return model_.AddTab(group, std::move(window), caption);
  }
  void RemoveTab(const TabItem* item) { model_.RemoveTab(item); }
  bool CloseTab(const TabItem* item) { return model_.CloseTab(item); }
  void HighlightTab(const TabItem* item, bool on) { model_.HighlightTab(item, on); }
  TabbedWindow* GetTabWindow(int index) const { return model_.GetTabWindow(index); }
  TabbedWindow* GetActiveTabWindow() const { return model_.GetActiveTabWindow(); }
  void RedrawTab(int index);
  void SelectPreviousTab() { model_.SelectPreviousTab(); }
  void SelectNextTab() { model_.SelectNextTab(); }
  void SelectTab(int index) { model_.Select(index); }
  // The main window's close-tab command: closes the selected tab once the command returned.
  void PostCloseSelectedTab();
  void SetTabCaption(const TabItem* item, const std::wstring& caption);

  const TabStripModel& Model() const { return model_; }
  bool IsBlinkTimerRunning() const { return blinkBeat_.IsJoined(); }

 protected:
  void OnUserSelect(int index) override { model_.Select(index); }
  void OnCloseButton(int index) override { model_.CloseTab(model_.GetItem(index)); }

 private:
  class StripView;
  std::unique_ptr<StripView> view_;
  TabStripModel model_;
  ITabStripHost* host_;
  QPointer<QWidget> flashWindow_;
  Metronome::Beat blinkBeat_;  // in step with everything else that blinks
  bool notifyPending_ = false;
};

}  // namespace QN

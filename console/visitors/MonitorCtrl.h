// The visitor grid of a server tab: one row per visitor under its group, icons for its state and
// properties, the visitors asking for a chat blinking on top, and the selection, double click,
// context menu and link clicks handed to the tab. Its column layout is kept across runs in one
// value shared by every grid.
#pragma once

#include <QByteArray>
#include <QTimer>
#include <QTreeView>

#include <map>
#include <memory>
#include <string>

#include "common/ui/Metronome.h"
#include "console/visitors/ServerView.h"
#include "console/visitors/VisitorGridModel.h"

namespace QN {

class MonitorCtrl : public QTreeView, public IServerViewPage {
  Q_OBJECT

 public:
  static constexpr int kTimerBlink = 101;
  static constexpr int kTimerCounters = 102;
  static constexpr int kBlinkMs = 750;
  static constexpr int kCounterMs = 1000;
  static constexpr int kControlId = 100;
  static constexpr int kIconColumnWidth = 18;
  static constexpr int kTextColumnWidth = 75;
  // Where the layout is kept, under the current user.
  static constexpr const wchar_t* kStateKey = L"Software\\Telvar\\TelvarDesktop\\MonitorCtrl";
  static constexpr const wchar_t* kStateValue = L"State";

  explicit MonitorCtrl(ServerView& tab, QWidget* parent = nullptr);
  // Saves the layout and leaves the tab's listeners.
  ~MonitorCtrl() override;

  // Registers with the tab, sets the grid up and starts its timers. Always succeeds here.
  bool Create();

  // IServerViewPage
  QWidget* GetWidget() override { return this; }
  std::shared_ptr<const SiteVisitor> GetSelectedVisitor() const override;
  void OnVisitorAdded(const std::shared_ptr<const SiteVisitor>& visitor) override;
  void OnVisitorsUpdated() override;
  void OnVisitorSelected(const std::shared_ptr<const SiteVisitor>& visitor) override;

  VisitorRecord* FindRecord(std::wstring_view sessionId) const;
  VisitorRecord* GetSelectedRecord() const;
  // Columns 0, 1 and 3-20 from the Display setting COLUMNS; 2 always shown, 21 always hidden.
  void ApplyColumnSettings();
  void ApplyColumnSettings(const std::array<int32_t, 20>& flags);
  void SetGroupVisitors(bool on);
  bool IsGroupingVisitors() const { return model_->IsGrouping(); }

  // Timer 102 runs while the grid has rows and 101 while a row blinks.
  bool IsCounting() const { return counterBeat_.IsJoined(); }
  bool IsBlinking() const { return blinkBeat_.IsJoined(); }
  // Stops timers 101 and 102 for good (their work can still be run by OnTimer).
  void StopTimers();
  // The timers' work, by timer id; other ids do nothing.
  void OnTimer(int id);

  // A link cell was clicked: the current page (or the footprints when several pages are open),
  // or the referrer. Nothing opens for an empty visitor or an address that may not open.
  void OnHyperlinkClick(const VisitorRecord* record, int column);

  // The layout (column order, widths, visibility, sort, grouping) as one versioned value, and
  // back; a value that fails its checks changes nothing and gives false.
  QByteArray SaveReportState() const;
  bool RestoreReportState(const QByteArray& state);
  void SaveState() const;
  void LoadState();

  VisitorGridModel& GetModel() const { return *model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void selectionChanged(const QItemSelection& selected,
                        const QItemSelection& deselected) override;

 private:
  // Re-populates the model, keeping collapsed groups and the selected visitor.
  void Repopulate();
  // Remembers the expanded groups and the selected visitor for the next re-population.
  void TakeViewState();
  void SelectRecord(const VisitorRecord* record);
  void ReportSelection();
  // Starts or stops the timers by what the rows need.
  void FollowTimers();
  // The records from the tab's visitors; `onlyDrop`: only those who left go.
  void RefreshRecords(bool onlyDrop);
  // Whether a click at `pos` in the cell hit its text.
  bool HitsCellText(const QModelIndex& index, const QPoint& pos) const;

  ServerView& tab_;
  VisitorGridModel* model_;
  // Both on the shared clock: the blink in step with the tab strip and the map, the counters on
  // whole seconds of it.
  Metronome::Beat blinkBeat_;
  Metronome::Beat counterBeat_;
  bool created_ = false;
  bool timersStopped_ = false;
  bool quiet_ = false;  // selection changes made by the grid itself are not reported
  std::map<QString, bool> groupExpansion_;  // during a re-population
  std::wstring savedSelection_;             // session id, during a re-population
  bool stateTaken_ = false;
  // The rows wait for the grid to show again: it sits in a tab out of sight.
  bool repopulatePending_ = false;
  bool scrollToSelection_ = false;  // a visitor chosen elsewhere meanwhile is scrolled to
};

}  // namespace QN

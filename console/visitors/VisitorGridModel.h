// The rows of the visitor grid: one record per visitor with its 22 cells, its own seconds
// counters and its blink state, shown flat or under one row per visitor group, sorted by any
// text column with the visitors who ask for a chat always on top.
//
// Records are keyed by session id. The server tab replaces a visitor's record at every update,
// so a row holds the newest record the tab gave it and keeps its counters across updates. The
// model is used on the UI thread only.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/connection/SiteVisitor.h"
#include "console/visitors/VisitorIcons.h"

namespace QN {

// The grid's columns, in creation order.
enum MonitorColumn : int {
  kColState = 0,
  kColRepeatVisitor = 1,
  kColChatterId = 2,
  kColStatus = 3,
  kColDepartment = 4,
  kColOperator = 5,
  kColWaitTime = 6,
  kColVariables = 7,
  kColNotes = 8,
  kColHistory = 9,
  kColBrowser = 10,
  kColCurrentPage = 11,
  kColCampaign = 12,
  kColSearchEngine = 13,
  kColReferrer = 14,
  kColTotalTime = 15,
  kColLastVisit = 16,
  kColLastChat = 17,
  kColCity = 18,
  kColRegion = 19,
  kColCountry = 20,
  kColGroup = 21,
};
inline constexpr int kMonitorColumnCount = 22;

// Icon columns: no caption, 18 pixels, not sortable, a header tooltip.
bool IsIconColumn(int column);

// Roles beyond Qt's: the cell's place in the icon strip (-1 none), and whether it is a link.
inline constexpr int kIconIndexRole = Qt::UserRole + 1;
inline constexpr int kHyperlinkRole = Qt::UserRole + 2;

// "#RRGGBB", "RRGGBB", "#RGB" or "RGB" (surrounding blanks ignored) as a colour; `fallback` for
// anything else.
QColor ParseColour(std::wstring_view text, QColor fallback);

struct VisitorRecord;

// One cell.
struct VisitorRecordItem {
  QString caption;
  int icon = -1;  // place in the icon strip; -1 none
  bool hyperlink = false;
  const VisitorRecord* record = nullptr;

  // Order of this cell before `other` in a column sorted that way: visitors asking for a chat
  // (chat status 2) first in both directions, the captions otherwise. The caller inverts the
  // result for a descending sort.
  int Compare(const VisitorRecordItem& other, bool ascending) const;
};

// One row.
struct VisitorRecord {
  VisitorRecord();
  VisitorRecord(const VisitorRecord&) = delete;
  VisitorRecord& operator=(const VisitorRecord&) = delete;

  std::shared_ptr<const SiteVisitor> visitor;
  uint32_t waitSeconds = 0;
  // The grid's second count at which this visitor's time on the site was 0: every row's time
  // grows with that count, and a tick touches no row for it.
  int64_t totalFrom = 0;
  int blinking = 0;  // 1 while in the blink list
  std::array<VisitorRecordItem, kMonitorColumnCount> items;
  QColor background;  // invalid: the view's own
  QColor foreground;

  int ChatState() const { return visitor ? visitor->chatState : 0; }

  // Where the row stands since the last re-population (-1 not shown yet).
  int group = -1;
  int row = -1;
  // The last date texts made, by the seconds they show.
  int64_t lastVisitShown = -1;
  int64_t lastChatShown = -1;
};

class VisitorGridModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit VisitorGridModel(QObject* parent = nullptr);
  ~VisitorGridModel() override;

  // A new row for the visitor, its counters from the visitor; shown at the next re-population.
  // A visitor already listed only has its row updated.
  VisitorRecord* AddVisitor(const std::shared_ptr<const SiteVisitor>& visitor);
  // Every row takes its visitor's newest record from `lookup`; rows whose visitor is gone go.
  // Does not re-populate. With `onlyDrop` (a grid out of sight) the rows found take their
  // visitor's newest record but keep what they show until the next full refresh, which also
  // takes the wait of every asking visitor from the server again: the grid did not count it
  // meanwhile.
  void RefreshVisitors(
      const std::function<std::shared_ptr<const SiteVisitor>(const std::wstring&)>& lookup,
      bool onlyDrop = false);
  // The row update: cells, colours and blink state from the visitor (the row's own when empty);
  // with `takeCounters` the seconds counters start from the visitor's.
  void UpdateRecord(VisitorRecord& record, const std::shared_ptr<const SiteVisitor>& visitor,
                    bool takeCounters);
  void SetBlinking(VisitorRecord& record, bool on);
  // Rebuilds the shown rows (grouping, sorting) from the records: a model reset.
  void Repopulate();

  VisitorRecord* FindRecord(std::wstring_view sessionId) const;
  size_t GetRecordCount() const { return records_.size(); }
  const std::vector<VisitorRecord*>& GetBlinkList() const { return blinkList_; }

  // Timer 101: the blinking rows show the asking icon and no icon in turn.
  void BlinkTick();
  bool GetBlinkPhase() const { return blinkPhase_; }
  // Timer 102: wait time of asking visitors and everyone's time on site grow by a second.
  void CounterTick();
  uint32_t TotalSeconds(const VisitorRecord& record) const {
    return static_cast<uint32_t>(seconds_ - record.totalFrom);
  }

  void SetGrouping(bool on);
  bool IsGrouping() const { return grouping_; }
  int GetSortColumn() const { return sortColumn_; }
  Qt::SortOrder GetSortOrder() const { return sortOrder_; }
  // Sorting without re-populating (for a restored state applied before the next one).
  void SetSort(int column, Qt::SortOrder order);

  // Rows and indices.
  VisitorRecord* RecordAt(const QModelIndex& index) const;
  QModelIndex IndexOf(const VisitorRecord* record, int column = 0) const;
  bool IsGroupRow(const QModelIndex& index) const;
  QString GroupCaption(int group) const;
  int GroupCount() const { return static_cast<int>(groups_.size()); }
  QModelIndex GroupIndex(int group) const;
  // The view tells the model whether a group row is open, for the sign in its caption.
  void SetGroupExpanded(const QModelIndex& group, bool expanded);

  // Set by the view: runs a re-population with the view's state kept (a header click sorts).
  void SetRepopulate(std::function<void()> repopulate) { repopulate_ = std::move(repopulate); }

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  struct Group {
    QString caption;
    std::vector<VisitorRecord*> rows;
    bool expanded = true;
  };
  void SortRows(std::vector<VisitorRecord*>& rows) const;
  // One dataChanged per shown block for the columns.
  void EmitColumnsChanged(int first, int last);

  std::map<std::wstring, std::unique_ptr<VisitorRecord>, std::less<>> records_;
  size_t tracedRows_ = SIZE_MAX;  // the row count the last developer trace told
  bool behind_ = false;  // the last refresh only dropped rows: the others show an older update
  std::vector<VisitorRecord*> blinkList_;  // the asking visitors
  std::vector<VisitorRecord*> waitEnded_;  // a wait to clear at the next tick
  int64_t seconds_ = 0;                    // counter ticks so far
  std::vector<VisitorRecord*> rows_;  // shown, when not grouping
  std::vector<Group> groups_;         // shown, when grouping
  bool grouping_ = false;
  bool blinkPhase_ = false;
  int sortColumn_ = kColChatterId;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  CountryFlagMap flags_;
  std::array<QString, kMonitorColumnCount> headers_;
  std::array<QString, kMonitorColumnCount> tooltips_;
  QString emptyGroup_;
  std::array<QString, 8> stateNames_;  // by visitor state 1-7
  std::function<void()> repopulate_;
};

}  // namespace QN

/*
 * Shows a tab's visitors as a sortable, optionally grouped grid, on top of a model that holds the
 * records. The tab reports arrivals and updates; the grid notes its selection and open groups,
 * lets the model refresh and rebuild its rows, then puts both back. While the rows are rebuilt
 * quiet_ keeps selection changes from being reported to the tab as if the user had made them. A
 * grid out of sight puts the rebuild off until it is shown. Create must run before the grid does
 * any of this, and the column layout, sort and grouping are kept in the registry between runs.
 */
#include "console/visitors/MonitorCtrl.h"

#include <QContextMenuEvent>
#include <QDataStream>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardItemModel>

#include <cstring>

#include "common/AppSettings.h"
#include "common/RegistryKey.h"
#include "common/SettingsDisplay.h"
#include "common/Log.h"

namespace QN {
namespace {

// RestoreReportState compares these bytes and the version exactly, so a change to either makes
// layouts saved earlier unreadable; they are then ignored with a log entry.
constexpr char kStateMagic[4] = {'T', 'V', 'M', 'C'};
constexpr quint32 kStateVersion = 1;
constexpr int kCellMargin = 4;

}  // namespace

MonitorCtrl::MonitorCtrl(ServerView& tab, QWidget* parent)
    : QTreeView(parent), IServerViewPage(kListenerGrid), tab_(tab),
      model_(new VisitorGridModel(this)) {
  setObjectName(QStringLiteral("MonitorCtrl"));
}

MonitorCtrl::~MonitorCtrl() {
  // A grid that was never created has no listener to remove, and saving it would replace the
  // stored layout with an unprepared header's.
  if (!created_) return;
  tab_.RemoveListener(this);
  StopTimers();
  // Header and model still exist here, as they go with the base classes after this body; the state
  // could not be read later.
  SaveState();
}

bool MonitorCtrl::Create() {
  if (created_) return true;
  created_ = true;
  tab_.AddListener(this);

  setModel(model_);
  // Rebuilds the model asks for go through the view's Repopulate, so selection and open groups
  // survive them too.
  model_->SetRepopulate([this] { Repopulate(); });
  // Group rows span the grid and carry their own open sign; the icon columns keep their width.
  setRootIsDecorated(false);
  setIndentation(0);
  setItemsExpandable(true);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setAlternatingRowColors(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(true);
  setIconSize(QSize(kIconSize, kIconSize));
  setMouseTracking(true);

  QHeaderView* head = header();
  head->setSectionsMovable(true);
  head->setStretchLastSection(false);
  head->setMinimumSectionSize(kIconColumnWidth);
  head->setSectionResizeMode(QHeaderView::Interactive);
  for (int column = 0; column < kMonitorColumnCount; ++column) {
    if (IsIconColumn(column)) {
      head->resizeSection(column, kIconColumnWidth);
      head->setSectionResizeMode(column, QHeaderView::Fixed);
    } else {
      head->resizeSection(column, kTextColumnWidth);
    }
  }
  setColumnHidden(kColGroup, true);
  // These are the starting choices; a saved layout read by LoadState further down replaces the
  // visibility set here.
  ApplyColumnSettings();

  // Icon columns do not sort: a click there leaves the sort as it was.
  setSortingEnabled(true);
  // By the time this runs the header has already moved its sort arrow, so the arrow is put back
  // from the model's values. Blocking the signals keeps that correction from entering this handler
  // again.
  connect(head, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder) {
    if (!IsIconColumn(column)) return;
    QSignalBlocker block(header());
    header()->setSortIndicator(model_->GetSortColumn(), model_->GetSortOrder());
  });
  {
    QSignalBlocker block(head);
    // The arrow is set silently and the model is told directly below, so that the two agree
    // without a sort being started through the signal.
    head->setSortIndicator(kColChatterId, Qt::AscendingOrder);
  }
  model_->SetSort(kColChatterId, Qt::AscendingOrder);

  int32_t group = 1;
  {
    // The lock covers just the copy of the setting and is released before the grid rebuilds.
    Telvar::SettingsCategoryLock lock(GetAppSettings().display.get());
    group = GetAppSettings().display->GROUPVISITORS;
  }
  SetGroupVisitors(group != 0);
  // Runs after the grouping setting has been applied, so the grouping in a valid saved layout wins
  // over it.
  LoadState();

  connect(this, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { model_->SetGroupExpanded(index, true); });
  connect(this, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { model_->SetGroupExpanded(index, false); });

  FollowTimers();
  return true;
}

// Needs calling after each change to the records, since both conditions are worked out only here.
void MonitorCtrl::FollowTimers() {
  // An empty grid has nothing to count and nothing to blink: it sleeps.
  counterBeat_.Follow(!timersStopped_ && model_->GetRecordCount() != 0, kCounterMs,
                     [this] { OnTimer(kTimerCounters); });
  blinkBeat_.Follow(!timersStopped_ && !model_->GetBlinkList().empty(), kBlinkMs,
                    [this] { OnTimer(kTimerBlink); });
}

void MonitorCtrl::OnVisitorAdded(const std::shared_ptr<const SiteVisitor>& visitor) {
  model_->AddVisitor(visitor);
  // The first visitor in an empty grid is what wakes the counters.
  FollowTimers();
}

void MonitorCtrl::OnVisitorsUpdated() {
  // The state is taken before rows go, so a departed selection is simply not found again; a
  // re-population still waiting keeps the state it took.
  if (!stateTaken_) TakeViewState();
  // A grid out of sight in a shown window (another tab, or the map) drops the visitors who
  // left at each poll, but updates, sorts and lays out its rows once, when it shows.
  const bool outOfSight = !isVisible() && window()->isVisible();
  RefreshRecords(outOfSight);
  if (outOfSight) {
    repopulatePending_ = true;
  } else {
    Repopulate();
  }
  FollowTimers();
}

void MonitorCtrl::RefreshRecords(bool onlyDrop) {
  // Dropping the selected visitor's row makes Qt change the selection; the tab must not take that
  // for a choice by the user.
  quiet_ = true;
  model_->RefreshVisitors(
      [this](const std::wstring& sessionId) { return tab_.GetVisitor(sessionId); }, onlyDrop);
  quiet_ = false;
}

void MonitorCtrl::TakeViewState() {
  // Open groups are remembered by caption, because a rebuild may give the same group another
  // position.
  groupExpansion_.clear();
  if (model_->IsGrouping())
    for (int g = 0; g < model_->GroupCount(); ++g)
      groupExpansion_[model_->GroupCaption(g)] = isExpanded(model_->GroupIndex(g));
  const VisitorRecord* selected = GetSelectedRecord();
  // The session id is kept and not the record, which may be gone after the refresh.
  savedSelection_ = selected && selected->visitor ? std::wstring(selected->visitor->sessionId)
                                                  : std::wstring();
  stateTaken_ = true;
}

void MonitorCtrl::Repopulate() {
  repopulatePending_ = false;
  // Callers that change the model first take the state themselves; for the others this is the last
  // moment at which the old rows can be read.
  if (!stateTaken_) TakeViewState();
  quiet_ = true;
  model_->Repopulate();
  if (model_->IsGrouping()) {
    for (int g = 0; g < model_->GroupCount(); ++g) {
      auto found = groupExpansion_.find(model_->GroupCaption(g));
      // A group not seen before starts open. If "A" was closed and the rebuild yields "A" and "C",
      // then A is closed again and C opens.
      const bool open = found == groupExpansion_.end() || found->second;
      setFirstColumnSpanned(g, QModelIndex(), true);
      setExpanded(model_->GroupIndex(g), open);
      // setExpanded sends no signal when the row is already in that state, and during Create the
      // signals are not connected yet, so the model is told directly as well.
      model_->SetGroupExpanded(model_->GroupIndex(g), open);
    }
  }
  groupExpansion_.clear();
  if (!savedSelection_.empty()) {
    const VisitorRecord* selected = model_->FindRecord(savedSelection_);
    SelectRecord(selected);
    if (scrollToSelection_ && selected) scrollTo(model_->IndexOf(selected));
  }
  savedSelection_.clear();
  scrollToSelection_ = false;
  // Clearing this lets the next update take a fresh state; left set, old choices would be applied
  // again.
  stateTaken_ = false;
  quiet_ = false;
}

void MonitorCtrl::OnVisitorSelected(const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!visitor) return;
  if (repopulatePending_) {
    // This replaces the selection taken earlier. Repopulate keeps it because stateTaken_ is still
    // set from the update that put the rebuild off.
    savedSelection_ = visitor->sessionId;  // selected when the rows are made
    scrollToSelection_ = true;
    return;
  }
  const VisitorRecord* record = FindRecord(visitor->sessionId);
  if (!record || !model_->IndexOf(record).isValid()) return;
  // The choice came from the tab, so it is not reported back.
  quiet_ = true;
  SelectRecord(record);
  quiet_ = false;
  scrollTo(model_->IndexOf(record));
}

// Does not set quiet_ itself: callers that must stay silent set it around the call, while the
// context menu relies on the tab being told.
void MonitorCtrl::SelectRecord(const VisitorRecord* record) {
  const QModelIndex index = model_->IndexOf(record);
  if (!index.isValid() || !selectionModel()) return;
  selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

VisitorRecord* MonitorCtrl::FindRecord(std::wstring_view sessionId) const {
  return model_->FindRecord(sessionId);
}

VisitorRecord* MonitorCtrl::GetSelectedRecord() const {
  if (!selectionModel()) return nullptr;
  const QModelIndexList rows = selectionModel()->selectedRows();
  // A selected group row has no record, so the result is then null.
  for (const QModelIndex& index : rows)
    if (VisitorRecord* record = model_->RecordAt(index)) return record;
  return nullptr;
}

std::shared_ptr<const SiteVisitor> MonitorCtrl::GetSelectedVisitor() const {
  // Out of sight, the shown rows are older than the tab's visitors: the selection is the one
  // the rows will be made with.
  if (repopulatePending_)
    return savedSelection_.empty() ? nullptr : tab_.GetVisitor(savedSelection_);
  const VisitorRecord* record = GetSelectedRecord();
  return record ? record->visitor : nullptr;
}

void MonitorCtrl::ApplyColumnSettings() {
  SettingsDisplay::Columns flags;
  {
    Telvar::SettingsCategoryLock lock(GetAppSettings().display.get());
    flags = GetAppSettings().display->COLUMNS;
  }
  ApplyColumnSettings(flags);
}

void MonitorCtrl::ApplyColumnSettings(const std::array<int32_t, 20>& flags) {
  for (int flag = 0; flag < 20; ++flag) {
    // Column 2 has no flag, so later flags sit one column further on: flag 1 is column 1, flag 2
    // is column 3 and flag 19 is column 20.
    const int column = flag < 2 ? flag : flag + 1;
    setColumnHidden(column, flags[static_cast<size_t>(flag)] == 0);
  }
  // Whatever the flags say, the id column stays visible and the group column hidden.
  setColumnHidden(kColChatterId, false);
  setColumnHidden(kColGroup, true);
}

void MonitorCtrl::SetGroupVisitors(bool on) {
  // Must come before SetGrouping changes the rows. It is needed for the selection; the open groups
  // it collects are thrown away next.
  TakeViewState();
  groupExpansion_.clear();  // other rows: every group starts expanded
  model_->SetGrouping(on);
  Repopulate();
}

void MonitorCtrl::StopTimers() {
  // Set before the beats are left, so an update arriving later cannot start them again through
  // FollowTimers.
  timersStopped_ = true;
  blinkBeat_.Leave();
  counterBeat_.Leave();
}

void MonitorCtrl::OnTimer(int id) {
  if (id == kTimerBlink) {
    model_->BlinkTick();
  } else if (id == kTimerCounters) {
    model_->CounterTick();
  }
}

void MonitorCtrl::OnHyperlinkClick(const VisitorRecord* record, int column) {
  if (!record || !record->visitor) return;
  const SiteVisitor& visitor = *record->visitor;
  if (column == kColCurrentPage) {
    // One link cannot stand for several open pages: with 2 active pages the footprints are shown,
    // with 0 or 1 the current page opens.
    if (visitor.activePages > 1) {
      tab_.ShowFootprints();
      return;
    }
    tab_.OpenVisitorLink(std::wstring(visitor.currentPage));
  } else if (column == kColReferrer) {
    tab_.OpenVisitorLink(std::wstring(visitor.referrer));
  }
}

bool MonitorCtrl::HitsCellText(const QModelIndex& index, const QPoint& pos) const {
  const QRect cell = visualRect(index);
  if (!cell.contains(pos)) return false;
  const QString text = index.data(Qt::DisplayRole).toString();
  if (text.isEmpty()) return false;
  QFont font = this->font();
  font.setUnderline(true);
  int start = cell.left() + kCellMargin;
  if (index.data(kIconIndexRole).toInt() > kIconNone) start += kIconSize + kCellMargin;
  const int end = start + QFontMetrics(font).horizontalAdvance(text);
  // Without an icon, a cell starting at 100 with text 50 wide has start 104 and end 154, so x from
  // 100 to 158 counts, but never past the cell's right edge. An icon shifts the text's start and
  // is itself part of the clickable area.
  return pos.x() >= cell.left() && pos.x() <= std::min(end + kCellMargin, cell.right());
}

void MonitorCtrl::showEvent(QShowEvent* event) {
  QTreeView::showEvent(event);
  if (repopulatePending_) {
    // Updates out of sight only dropped departed visitors, so the remaining records are brought up
    // to date before the rows are made.
    RefreshRecords(false);
    Repopulate();
    FollowTimers();
  }
  // The rebuild was quiet, so the tab is told here which visitor this page has selected, or that
  // it has none.
  if (created_) ReportSelection();
}

void MonitorCtrl::ReportSelection() {
  VisitorRecord* record = GetSelectedRecord();
  tab_.SelectVisitor(record ? record->visitor : nullptr, kListenerGrid);
}

void MonitorCtrl::selectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
  // The base class has to handle the change first, since it repaints the rows concerned.
  QTreeView::selectionChanged(selected, deselected);
  if (!quiet_ && created_) ReportSelection();
}

void MonitorCtrl::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (model_->IsGroupRow(index)) {
    // The open sign sits at the row's start.
    if (event->position().x() < visualRect(index).left() + kIconSize + 2 * kCellMargin)
      setExpanded(index, !isExpanded(index));
    // The rest of a group row does nothing on a single click; a double click there expands it.
    return;
  }
  const VisitorRecord* record = model_->RecordAt(index);
  if (!record || !index.data(kHyperlinkRole).toBool()) return;
  if (HitsCellText(index, event->position().toPoint())) OnHyperlinkClick(record, index.column());
}

void MonitorCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (VisitorRecord* record = GetSelectedRecord())
    if (record->visitor) tab_.ActivateVisitor(record->visitor);
}

void MonitorCtrl::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  VisitorRecord* record = model_->RecordAt(index);
  if (!record || !record->visitor) return;
  // Selecting first makes this visitor the tab's selection before the menu opens, as the change is
  // reported through selectionChanged.
  SelectRecord(record);
  tab_.ShowContextMenu(event->globalPos());
}

QByteArray MonitorCtrl::SaveReportState() const {
  // The layout is 4 bytes of magic, version, length of the header part, that part, sort column,
  // sort order (0 ascending, 1 descending) and one byte for grouping. The reader must follow the
  // same order and widths.
  QByteArray state;
  QDataStream out(&state, QIODevice::WriteOnly);
  // Pinned on both sides, so that a newer Qt still encodes the fields in the same way.
  out.setVersion(QDataStream::Qt_6_0);
  const QByteArray columns = header()->saveState();
  out.writeRawData(kStateMagic, sizeof kStateMagic);
  out << kStateVersion << static_cast<quint32>(columns.size());
  out.writeRawData(columns.constData(), static_cast<int>(columns.size()));
  out << static_cast<qint32>(model_->GetSortColumn())
      << static_cast<qint32>(model_->GetSortOrder() == Qt::AscendingOrder ? 0 : 1)
      << static_cast<quint8>(model_->IsGrouping() ? 1 : 0);
  return state;
}

bool MonitorCtrl::RestoreReportState(const QByteArray& state) {
  // Everything is read and checked before anything is applied.
  QDataStream in(state);
  in.setVersion(QDataStream::Qt_6_0);
  char magic[sizeof kStateMagic] = {};
  if (in.readRawData(magic, sizeof magic) != sizeof magic ||
      std::memcmp(magic, kStateMagic, sizeof magic) != 0)
    return false;
  quint32 version = 0, length = 0;
  in >> version >> length;
  if (in.status() != QDataStream::Ok || version != kStateVersion) return false;
  constexpr qsizetype kFixed = sizeof kStateMagic + 4 + 4 + 4 + 4 + 1;
  // The stated length must match the bytes present before a buffer is made from it: a state of 321
  // bytes has 21 fixed ones and so must claim 300. A damaged length therefore cannot cause a huge
  // allocation.
  if (static_cast<qsizetype>(length) != state.size() - kFixed) return false;
  QByteArray columns(static_cast<qsizetype>(length), Qt::Uninitialized);
  if (in.readRawData(columns.data(), static_cast<int>(length)) != static_cast<int>(length))
    return false;
  qint32 sortColumn = 0, sortOrder = 0;
  quint8 grouping = 0;
  in >> sortColumn >> sortOrder >> grouping;
  // Bytes left over count as damage just as missing ones do.
  if (in.status() != QDataStream::Ok || !in.atEnd()) return false;
  if (sortColumn < 0 || sortColumn >= kMonitorColumnCount || IsIconColumn(sortColumn) ||
      sortOrder < 0 || sortOrder > 1 || grouping > 1)
    return false;
  // The column part must fit a grid of these columns: tried on a scratch header first.
  QStandardItemModel shape(0, kMonitorColumnCount);
  QHeaderView scratch(Qt::Horizontal);
  scratch.setModel(&shape);
  // A failure here leaves the visible header untouched, which trying the bytes on the real one
  // could not promise.
  if (!scratch.restoreState(columns) || scratch.count() != kMonitorColumnCount) return false;

  header()->restoreState(columns);
  const Qt::SortOrder order = sortOrder == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
  {
    QSignalBlocker block(header());
    header()->setSortIndicator(sortColumn, order);
  }
  model_->SetSort(sortColumn, order);
  // The restored header brings its own hidden flags and resize modes, so the grid's fixed rules
  // are applied again after it.
  setColumnHidden(kColChatterId, false);
  setColumnHidden(kColGroup, true);
  for (int column = 0; column < kMonitorColumnCount; ++column)
    if (IsIconColumn(column)) header()->setSectionResizeMode(column, QHeaderView::Fixed);
  // Last, because it rebuilds the rows and should do so with the restored sort in place.
  SetGroupVisitors(grouping != 0);
  return true;
}

void MonitorCtrl::SaveState() const {
  RegistryKey key;
  // A failure is passed over: the layout is then simply not remembered.
  if (!key.Create(HKEY_CURRENT_USER, kStateKey)) return;
  const QByteArray state = SaveReportState();
  key.SetBinary(kStateValue, state.constData(), static_cast<uint32_t>(state.size()));
}

void MonitorCtrl::LoadState() {
  RegistryKey key;
  // A missing key or value is normal before the first save and is not logged; only data that fails
  // the checks is.
  if (!key.OpenExisting(HKEY_CURRENT_USER, kStateKey)) return;
  QByteArray state(64 * 1024, Qt::Uninitialized);
  // Goes in as the buffer's capacity and comes back as the number of bytes read, to which the
  // array is then cut.
  uint32_t size = static_cast<uint32_t>(state.size());
  if (!key.GetBinary(kStateValue, state.data(), size)) return;
  state.resize(static_cast<qsizetype>(size));
  if (!RestoreReportState(state))
    Log(Platform::kLogWarning, L"The saved layout of the visitor grid is damaged and was ignored");
}

}  // namespace QN

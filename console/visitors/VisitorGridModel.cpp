#include "console/visitors/VisitorGridModel.h"

#include <QBrush>
#include <QFont>
#include <QApplication>
#include <QIcon>
#include <QStyle>

#include <algorithm>

#include "common/Log.h"
#include "common/ShownText.h"
#include "common/TextForms.h"
#include "shared/LangManager.h"

namespace QN {
namespace {

struct ColumnText {
  const wchar_t* header;   // null: an icon column
  const wchar_t* tooltip;  // icon columns only
};

constexpr ColumnText kColumns[kMonitorColumnCount] = {
    {nullptr, L"IDS_MON_STATUSIND"},       {nullptr, L"IDS_MON_REPEATVISITOR"},
    {L"IDS_MON_CHATTERID", nullptr},       {L"IDS_MON_STATUS", nullptr},
    {L"IDS_MON_DEPARTMENT", nullptr},      {L"IDS_MON_OPERATOR", nullptr},
    {L"IDS_MON_WAITTIME", nullptr},        {nullptr, L"IDS_MON_HASVARIABLES"},
    {nullptr, L"IDS_MON_HASNOTES"},        {nullptr, L"IDS_MON_HASHISTORY"},
    {nullptr, L"IDS_MON_BROWSER"},         {L"IDS_MON_CURRENTPAGE", nullptr},
    {nullptr, L"IDS_MON_HASCAMPAIGN"},     {nullptr, L"IDS_MON_SEARCHENGINE"},
    {L"IDS_MON_REFERRER", nullptr},        {L"IDS_MON_TOTALTIME", nullptr},
    {L"IDS_MON_LASTVISIT", nullptr},       {L"IDS_MON_LASTCHAT", nullptr},
    {L"IDS_MON_CITY", nullptr},            {L"IDS_MON_REGION", nullptr},
    {L"IDS_MON_COUNTRY", nullptr},         {L"IDS_MON_GROUP", nullptr},
};

QString ToQString(std::wstring_view text) {
  return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}
QString ToQString(const std::wstring& text) { return ToQString(std::wstring_view(text)); }

// Assigns only when the text differs, so an unchanged cell keeps its shared string. A cell shows
// one line of an outside text, bounded: the view measures and elides its captions at every
// paint, and a visitor's name can be a megabyte.
void SetCaption(QString& caption, std::wstring_view text) {
  std::wstring shown;
  if (!IsShownText(text)) {
    shown = ShownText(text);
    text = shown;
  }
  bool same = caption.size() == static_cast<qsizetype>(text.size());
  for (size_t i = 0; same && i < text.size(); ++i)
    same = static_cast<char32_t>(text[i]) == caption.at(static_cast<qsizetype>(i)).unicode();
  if (!same) caption = ToQString(text);
}

QString Duration(uint32_t seconds) { return ToQString(FormatDuration(seconds)); }

// A moment worth showing: the server sends 0 for "never".
bool IsShown(const VisitorDateTime& time) { return time.valid && time.unixSeconds != 0; }

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

bool IsIconColumn(int column) {
  return column >= 0 && column < kMonitorColumnCount && kColumns[column].header == nullptr;
}

QColor ParseColour(std::wstring_view text, QColor fallback) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == L'#') text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6) return fallback;
  int digits[6];
  for (size_t i = 0; i < text.size(); ++i)
    if ((digits[i] = HexDigit(text[i])) < 0) return fallback;
  if (text.size() == 3)
    return QColor(digits[0] * 17, digits[1] * 17, digits[2] * 17);
  return QColor(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3],
                digits[4] * 16 + digits[5]);
}

int VisitorRecordItem::Compare(const VisitorRecordItem& other, bool ascending) const {
  const bool asking = record && record->ChatState() == 2;
  const bool otherAsking = other.record && other.record->ChatState() == 2;
  if (!asking && otherAsking) return ascending ? 1 : -1;
  if (asking && !otherAsking) return ascending ? -1 : 1;
  return caption.compare(other.caption, Qt::CaseInsensitive);
}

VisitorRecord::VisitorRecord() {
  for (VisitorRecordItem& item : items) item.record = this;
}

VisitorGridModel::VisitorGridModel(QObject* parent) : QAbstractItemModel(parent) {
  BuildCountryFlagMap(flags_);
  for (int column = 0; column < kMonitorColumnCount; ++column) {
    if (kColumns[column].header) headers_[column] = ToQString(LangString(kColumns[column].header));
    if (kColumns[column].tooltip)
      tooltips_[column] = ToQString(LangString(kColumns[column].tooltip));
  }
  emptyGroup_ = ToQString(LangString(L"IDS_MON_GROUP_EMPTY"));
  for (int state = 1; state <= 7; ++state) {
    SiteVisitor visitor;
    visitor.visitorState = state;
    stateNames_[static_cast<size_t>(state)] = ToQString(visitor.GetStateText());
  }
}

VisitorGridModel::~VisitorGridModel() = default;

VisitorRecord* VisitorGridModel::AddVisitor(const std::shared_ptr<const SiteVisitor>& visitor) {
  if (!visitor) return nullptr;
  auto found = records_.find(visitor->sessionId);
  if (found != records_.end()) {
    UpdateRecord(*found->second, visitor, false);
    return found->second.get();
  }
  auto record = std::make_unique<VisitorRecord>();
  VisitorRecord* added = record.get();
  UpdateRecord(*added, visitor, true);
  records_.emplace(std::wstring(visitor->sessionId), std::move(record));
  return added;
}

void VisitorGridModel::RefreshVisitors(
    const std::function<std::shared_ptr<const SiteVisitor>(const std::wstring&)>& lookup,
    bool onlyDrop) {
  const bool catchUp = behind_ && !onlyDrop;
  behind_ = onlyDrop;
  bool layoutDropped = false;
  for (auto it = records_.begin(); it != records_.end();) {
    std::shared_ptr<const SiteVisitor> visitor = lookup(it->first);
    if (visitor) {
      if (onlyDrop) {
        // Still the newest record: an old one would keep all the texts of its update.
        it->second->visitor = std::move(visitor);
      } else {
        UpdateRecord(*it->second, visitor, false);
        if (catchUp && visitor->chatState == 2) it->second->waitSeconds = visitor->waitTime;
      }
      ++it;
      continue;
    }
    // The shown rows point at the record: they go first, until the next re-population.
    if (!layoutDropped && (!rows_.empty() || !groups_.empty())) {
      beginResetModel();
      rows_.clear();
      groups_.clear();
      endResetModel();
      layoutDropped = true;
    }
    SetBlinking(*it->second, false);
    std::erase(waitEnded_, it->second.get());
    it = records_.erase(it);
  }
}

void VisitorGridModel::UpdateRecord(VisitorRecord& record,
                                    const std::shared_ptr<const SiteVisitor>& visitor,
                                    bool takeCounters) {
  if (visitor) record.visitor = visitor;
  if (!record.visitor) return;
  const SiteVisitor& v = *record.visitor;
  auto& items = record.items;

  if (v.chatState == 2 && record.blinking == 0)
    SetBlinking(record, true);
  else if (v.chatState != 2 && record.blinking == 1)
    SetBlinking(record, false);

  SetCaption(items[kColChatterId].caption, v.chatterId.empty() ? v.ipAddress : v.chatterId);
  items[kColRepeatVisitor].icon = IsShown(v.lastVisit) ? kIconRepeatVisitor : kIconNone;
  items[kColNotes].icon = v.notes.empty() ? kIconNone : kIconNotes;
  items[kColHistory].icon = v.history.empty() ? kIconNone : kIconHistory;
  items[kColState].icon = v.isSpider ? kIconSpider : v.visitorState;
  items[kColStatus].caption =
      v.visitorState >= 1 && v.visitorState <= 7 ? stateNames_[v.visitorState] : QString();
  SetCaption(items[kColDepartment].caption, v.department);
  SetCaption(items[kColOperator].caption, v.chatStaffName);

  if (takeCounters) {
    record.totalFrom = seconds_ - v.diff;
    // Only a visitor who asks already has waited; others start from 0 when they ask.
    record.waitSeconds = v.chatState == 2 ? v.waitTime : 0;
  }
  items[kColSearchEngine].icon = v.searchEngineCode;
  items[kColBrowser].icon = v.browserCode;

  VisitorRecordItem& page = items[kColCurrentPage];
  page.hyperlink = true;
  if (v.activePages > 1) {
    page.caption = ToQString(LangFormat(L"IDS_MON_MULTIPLEPAGES", v.activePages));
    page.icon = kIconMultiplePages;
  } else {
    SetCaption(page.caption, v.currentPage);
    page.icon = -1;
  }
  items[kColCampaign].icon = v.hasCampaign ? kIconCampaign : kIconNone;
  items[kColVariables].icon = v.variables.empty() ? kIconNone : kIconVariables;

  SetCaption(items[kColReferrer].caption, v.referrer);
  items[kColReferrer].hyperlink = true;

  // Date texts are made again only when the moment changes.
  const int64_t lastVisit = IsShown(v.lastVisit) ? v.lastVisit.unixSeconds : -1;
  if (lastVisit != record.lastVisitShown) {
    items[kColLastVisit].caption =
        lastVisit != -1 ? ToQString(GetDateTimeFormat(v.lastVisit.local)) : QString();
    record.lastVisitShown = lastVisit;
  }
  const int64_t lastChat = IsShown(v.lastChat) ? v.lastChat.unixSeconds : -1;
  if (lastChat != record.lastChatShown) {
    items[kColLastChat].caption =
        lastChat != -1 ? ToQString(GetDateTimeFormat(v.lastChat.local)) : QString();
    record.lastChatShown = lastChat;
  }
  SetCaption(items[kColCity].caption, v.city);
  SetCaption(items[kColRegion].caption, v.region);
  items[kColCountry].icon = FindCountryFlag(flags_, v.country);
  SetCaption(items[kColCountry].caption, v.countryName);

  if (v.group.empty()) {
    items[kColGroup].caption = emptyGroup_;
    record.background =
        v.rowBackgroundColour.empty() ? QColor(Qt::white) : ParseColour(v.rowBackgroundColour, Qt::white);
    record.foreground =
        v.rowTextColour.empty() ? QColor(Qt::black) : ParseColour(v.rowTextColour, Qt::black);
  } else {
    SetCaption(items[kColGroup].caption, v.group);
    record.background = ParseColour(v.groupColour, Qt::white);
  }
}

void VisitorGridModel::SetBlinking(VisitorRecord& record, bool on) {
  if (on) {
    if (record.blinking == 1) return;
    blinkList_.push_back(&record);
    record.blinking = 1;
    return;
  }
  std::erase(blinkList_, &record);
  if (record.blinking == 1 && record.waitSeconds != 0) waitEnded_.push_back(&record);
  if (record.blinking == 1 && record.visitor) {
    // The icon shows the state again, not a blink phase.
    const SiteVisitor& v = *record.visitor;
    record.items[kColState].icon = v.isSpider ? kIconSpider : v.visitorState;
  }
  record.blinking = 0;
}

void VisitorGridModel::BlinkTick() {
  for (VisitorRecord* record : blinkList_) {
    if (!record->visitor || record->visitor->chatState != 2) continue;
    record->items[kColState].icon = blinkPhase_ ? kIconAsking : kIconNone;
    const QModelIndex cell = IndexOf(record, kColState);
    if (cell.isValid()) emit dataChanged(cell, cell, {Qt::DecorationRole, kIconIndexRole});
  }
  blinkPhase_ = !blinkPhase_;
}

void VisitorGridModel::CounterTick() {
  if (records_.empty()) return;
  // Every row's total time moves; a wait time only while its visitor asks, and once when the
  // asking ends. Only those cells are announced: the view repaints what it is told changed.
  // The texts are made when the view asks for a shown cell, not here for every row.
  ++seconds_;
  std::vector<const VisitorRecord*> waitChanged;
  for (VisitorRecord* record : blinkList_) {
    ++record->waitSeconds;
    waitChanged.push_back(record);
  }
  for (VisitorRecord* record : waitEnded_) {
    if (record->blinking == 1 || record->waitSeconds == 0) continue;  // asks again, or cleared
    record->waitSeconds = 0;
    waitChanged.push_back(record);
  }
  waitEnded_.clear();
  EmitColumnsChanged(kColTotalTime, kColTotalTime);

  // Asking visitors sit on top of their rows, so their cells mostly make one run a group.
  std::vector<QModelIndex> cells;
  cells.reserve(waitChanged.size());
  for (const VisitorRecord* record : waitChanged) {
    if (QModelIndex cell = IndexOf(record, kColWaitTime); cell.isValid()) cells.push_back(cell);
  }
  std::sort(cells.begin(), cells.end(), [](const QModelIndex& a, const QModelIndex& b) {
    return std::pair(a.internalId(), a.row()) < std::pair(b.internalId(), b.row());
  });
  const QList<int> roles = {Qt::DisplayRole};
  for (size_t first = 0; first < cells.size();) {
    size_t last = first;
    while (last + 1 < cells.size() && cells[last + 1].internalId() == cells[first].internalId() &&
           cells[last + 1].row() == cells[last].row() + 1) {
      ++last;
    }
    emit dataChanged(cells[first], cells[last], roles);
    first = last + 1;
  }
}

void VisitorGridModel::EmitColumnsChanged(int first, int last) {
  const QList<int> roles = {Qt::DisplayRole};
  if (!grouping_) {
    if (!rows_.empty())
      emit dataChanged(index(0, first), index(static_cast<int>(rows_.size()) - 1, last), roles);
    return;
  }
  for (int g = 0; g < static_cast<int>(groups_.size()); ++g) {
    const QModelIndex parent = GroupIndex(g);
    const int count = static_cast<int>(groups_[static_cast<size_t>(g)].rows.size());
    if (count > 0)
      emit dataChanged(index(0, first, parent), index(count - 1, last, parent), roles);
  }
}

void VisitorGridModel::SortRows(std::vector<VisitorRecord*>& rows) const {
  const int column = sortColumn_;
  if (column < 0 || column >= kMonitorColumnCount) return;
  const bool ascending = sortOrder_ == Qt::AscendingOrder;
  // The counters have no stored text: they sort by their seconds, past 99 hours too.
  const bool counter = column == kColTotalTime || column == kColWaitTime;
  const auto seconds = [this, column](const VisitorRecord* r) {
    return column == kColTotalTime ? TotalSeconds(*r) : r->waitSeconds;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const VisitorRecord* a, const VisitorRecord* b) {
    int result = a->items[column].Compare(b->items[column], ascending);
    if (result == 0 && counter) result = seconds(a) < seconds(b) ? -1 : seconds(a) > seconds(b);
    if (!ascending) result = -result;
    return result < 0;
  });
}

void VisitorGridModel::Repopulate() {
  // Every poll comes here; a grid with no visitor that stays without one keeps the view's layout
  // (a reset would lay out and draw the view again for nothing).
  if (records_.empty() && rows_.empty() && groups_.empty()) return;
  beginResetModel();
  rows_.clear();
  groups_.clear();
  for (auto& [id, record] : records_) {
    record->group = -1;
    record->row = -1;
  }
  if (!grouping_) {
    rows_.reserve(records_.size());
    for (auto& [id, record] : records_) rows_.push_back(record.get());
    SortRows(rows_);
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->row = static_cast<int>(i);
  } else {
    std::map<QString, std::vector<VisitorRecord*>> byCaption;
    for (auto& [id, record] : records_)
      byCaption[record->items[kColGroup].caption].push_back(record.get());
    groups_.reserve(byCaption.size());
    for (auto& [caption, rows] : byCaption) {
      Group& group = groups_.emplace_back();
      group.caption = caption;
      group.rows = std::move(rows);
      SortRows(group.rows);
      const int g = static_cast<int>(groups_.size()) - 1;
      for (size_t i = 0; i < group.rows.size(); ++i) {
        group.rows[i]->group = g;
        group.rows[i]->row = static_cast<int>(i);
      }
    }
  }
  endResetModel();
  if (records_.size() != tracedRows_) {
    tracedRows_ = records_.size();
    DebugTrace(L"Visitor grid: %d visitors\n", static_cast<int>(tracedRows_));
  }
}

VisitorRecord* VisitorGridModel::FindRecord(std::wstring_view sessionId) const {
  auto found = records_.find(sessionId);
  return found == records_.end() ? nullptr : found->second.get();
}

void VisitorGridModel::SetGrouping(bool on) {
  if (on == grouping_) return;
  // The shown rows change shape: none until the next re-population.
  beginResetModel();
  grouping_ = on;
  rows_.clear();
  groups_.clear();
  endResetModel();
}

void VisitorGridModel::SetSort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= kMonitorColumnCount || IsIconColumn(column)) return;
  sortColumn_ = column;
  sortOrder_ = order;
}

void VisitorGridModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= kMonitorColumnCount || IsIconColumn(column)) return;
  if (column == sortColumn_ && order == sortOrder_ && (!rows_.empty() || !groups_.empty()))
    return;
  SetSort(column, order);
  if (repopulate_)
    repopulate_();
  else
    Repopulate();
}

VisitorRecord* VisitorGridModel::RecordAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  const quintptr parent = index.internalId();
  if (!grouping_) {
    if (parent != 0 || index.row() >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[static_cast<size_t>(index.row())];
  }
  if (parent == 0 || parent > groups_.size()) return nullptr;
  const Group& group = groups_[parent - 1];
  if (index.row() >= static_cast<int>(group.rows.size())) return nullptr;
  return group.rows[static_cast<size_t>(index.row())];
}

QModelIndex VisitorGridModel::IndexOf(const VisitorRecord* record, int column) const {
  if (!record || record->row < 0) return {};
  if (!grouping_) {
    if (record->row >= static_cast<int>(rows_.size()) ||
        rows_[static_cast<size_t>(record->row)] != record)
      return {};
    return createIndex(record->row, column, quintptr(0));
  }
  if (record->group < 0 || record->group >= static_cast<int>(groups_.size())) return {};
  const Group& group = groups_[static_cast<size_t>(record->group)];
  if (record->row >= static_cast<int>(group.rows.size()) ||
      group.rows[static_cast<size_t>(record->row)] != record)
    return {};
  return createIndex(record->row, column, quintptr(record->group + 1));
}

bool VisitorGridModel::IsGroupRow(const QModelIndex& index) const {
  return grouping_ && index.isValid() && index.model() == this && index.internalId() == 0;
}

QString VisitorGridModel::GroupCaption(int group) const {
  if (group < 0 || group >= static_cast<int>(groups_.size())) return {};
  return groups_[static_cast<size_t>(group)].caption;
}

QModelIndex VisitorGridModel::GroupIndex(int group) const {
  if (!grouping_ || group < 0 || group >= static_cast<int>(groups_.size())) return {};
  return createIndex(group, 0, quintptr(0));
}

void VisitorGridModel::SetGroupExpanded(const QModelIndex& group, bool expanded) {
  if (!IsGroupRow(group)) return;
  Group& shown = groups_[static_cast<size_t>(group.row())];
  if (shown.expanded == expanded) return;
  shown.expanded = expanded;
  const QModelIndex first = index(group.row(), 0);
  emit dataChanged(first, first, {Qt::DecorationRole});
}

QModelIndex VisitorGridModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= kMonitorColumnCount) return {};
  if (!parent.isValid()) {
    const int count = grouping_ ? static_cast<int>(groups_.size()) : static_cast<int>(rows_.size());
    return row < count ? createIndex(row, column, quintptr(0)) : QModelIndex();
  }
  if (!IsGroupRow(parent) || parent.column() != 0) return {};
  const Group& group = groups_[static_cast<size_t>(parent.row())];
  if (row >= static_cast<int>(group.rows.size())) return {};
  return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex VisitorGridModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || !grouping_ || child.internalId() == 0) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int VisitorGridModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid())
    return grouping_ ? static_cast<int>(groups_.size()) : static_cast<int>(rows_.size());
  if (!IsGroupRow(parent) || parent.column() != 0) return 0;
  return static_cast<int>(groups_[static_cast<size_t>(parent.row())].rows.size());
}

int VisitorGridModel::columnCount(const QModelIndex&) const { return kMonitorColumnCount; }

QVariant VisitorGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (IsGroupRow(index)) {
    if (index.column() != 0) return {};
    const Group& group = groups_[static_cast<size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
        return QStringLiteral("%1 (%2)").arg(group.caption).arg(group.rows.size());
      case Qt::DecorationRole:
        return QApplication::style()->standardIcon(group.expanded ? QStyle::SP_ArrowDown
                                                                  : QStyle::SP_ArrowRight);
      case Qt::FontRole: {
        QFont font;
        font.setBold(true);
        return font;
      }
      default:
        return {};
    }
  }
  const VisitorRecord* record = RecordAt(index);
  if (!record) return {};
  const VisitorRecordItem& item = record->items[static_cast<size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == kColTotalTime) return Duration(TotalSeconds(*record));
      if (index.column() == kColWaitTime)
        return record->waitSeconds > 0 ? Duration(record->waitSeconds) : QString();
      return IsIconColumn(index.column()) ? QVariant() : QVariant(item.caption);
    case Qt::DecorationRole:
      if (item.icon <= kIconNone) return {};
      return VisitorIconStrip::Get().Icon(item.icon);
    case kIconIndexRole:
      return item.icon;
    case kHyperlinkRole:
      return item.hyperlink;
    case Qt::ToolTipRole:
      if (item.hyperlink && !item.caption.isEmpty()) return item.caption;
      return {};
    case Qt::BackgroundRole:
      if (record->background.isValid()) return QBrush(record->background);
      return {};
    case Qt::ForegroundRole:
      if (record->foreground.isValid()) return QBrush(record->foreground);
      return {};
    case Qt::FontRole:
      if (item.hyperlink && !item.caption.isEmpty()) {
        QFont font;
        font.setUnderline(true);
        return font;
      }
      return {};
    default:
      return {};
  }
}

QVariant VisitorGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kMonitorColumnCount) return {};
  if (role == Qt::DisplayRole) return headers_[static_cast<size_t>(section)];
  if (role == Qt::ToolTipRole && !tooltips_[static_cast<size_t>(section)].isEmpty())
    return tooltips_[static_cast<size_t>(section)];
  return {};
}

Qt::ItemFlags VisitorGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (IsGroupRow(index)) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace QN

/*
 * Shows the stored calls as rows that can be narrowed by type and by caller, and carries out
 * commands on the selected one. Refill reads the whole history into records_ and builds rows only
 * for the calls that pass the filters; each row points to its record there, so rows are cleared
 * before the records. For a closed window Show runs Prepare, and with it Refill, before the window
 * appears; done drops rows and records again. A pointer from SelectedCall lasts only until the
 * next refill, so whatever is needed later is copied first.
 */
#include "console/voip/history/VoIPHistoryDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "common/TextForms.h"
#include "common/ui/ResourceFiles.h"
#include "console/voip/DataStore.h"
#include "console/voip/contacts/VoIPContactsDlg.h"
#include "console/voip/history/VoIPAddToContactsDlg.h"
#include "console/voip/history/VoIPCallPropsDlg.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// A row of the list and the call it shows.
class CallRow : public QTreeWidgetItem {
 public:
  // Keeps the pointer without owning the record: it has to point into records_, not at a caller's
  // temporary, and the row must go before the record does.
  explicit CallRow(const VoIPCallRecord* record) : record_(record) {}
  const VoIPCallRecord* Record() const { return record_; }

 private:
  const VoIPCallRecord* record_;
};

// The list, with the width its column's texts need reachable.
class HistoryList : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  using QTreeWidget::sizeHintForColumn;
};

struct KeepChoice {
  const wchar_t* textId;
  int value;  // CALLKEEPALIVE
};

constexpr KeepChoice kKeepChoices[] = {
    {L"IDS_VOIP_HISTORYDLG_KEEPALIVE_1WEEK", 0},   {L"IDS_VOIP_HISTORYDLG_KEEPALIVE_1MONTH", 1},
    {L"IDS_VOIP_HISTORYDLG_KEEPALIVE_2MONTHS", 2}, {L"IDS_VOIP_HISTORYDLG_KEEPALIVE_3MONTHS", 3},
    {L"IDS_VOIP_HISTORYDLG_KEEPALIVE_6MONTHS", 4}, {L"IDS_VOIP_HISTORYDLG_KEEPALIVE_1YEAR", 5},
    {L"IDS_VOIP_HISTORYDLG_KEEPALIVE_ALWAYS", 6},
};

constexpr int kFilterChoices[] = {VoIPHistoryDlg::kAllCalls, VoIPHistoryDlg::kIncoming,
                                  VoIPHistoryDlg::kOutgoing, VoIPHistoryDlg::kMissed};

QString Q(const std::wstring& text) { return Platform::ToQString(text); }

}  // namespace

VoIPHistoryDlg::VoIPHistoryDlg(std::unique_ptr<IVoIPHistoryPhone> phone, DataStore* store)
    : Telvar::Dialog(nullptr), phone_(std::move(phone)),
      store_(store ? *store : GlobalDataStore()) {
  setModal(false);
  setWindowIcon(GetCallTypeIcon(kIncoming));
  AddItem<QLabel>(kKeepLabel);
  auto* keep = AddItem<QComboBox>(kKeep);
  AddItem<QLabel>(kFilterLabel);
  auto* filter = AddItem<QComboBox>(kFilter);
  auto* list = AddItem<HistoryList>(kList);
  auto* byCaller = AddItem<QCheckBox>(kByCaller);
  auto* clear = AddItem<QPushButton>(kClear);
  ItemAs<QLabel>(kKeepLabel)->setBuddy(keep);
  ItemAs<QLabel>(kFilterLabel)->setBuddy(filter);
  // Push buttons in a QDialog are auto-default, so Enter in the list could otherwise press this
  // one and start clearing the history.
  clear->setAutoDefault(false);

  list->setColumnCount(4);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);
  list->setUniformRowHeights(true);
  list->setIconSize(QSize(16, 16));
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  list->header()->setStretchLastSection(false);
  list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int column = 0; column < 4; ++column) list->setColumnWidth(column, kColumnWidths[column]);

  resize(MapDialogRect(0, 0, 340, 228).size());
  PlaceItemDlu(kKeepLabel, 7, 9, 62, 8);
  PlaceItemDlu(kKeep, 71, 7, 90, 80);
  PlaceItemDlu(kFilterLabel, 175, 9, 40, 8);
  PlaceItemDlu(kFilter, 217, 7, 116, 80);
  PlaceItemDlu(kList, 7, 25, 326, 176);
  PlaceItemDlu(kByCaller, 7, 209, 200, 10);
  PlaceItemDlu(kClear, 263, 207, 70, 14);

  // activated and clicked come only from the user, so Prepare can fill the boxes and untick the
  // check box without causing extra refills or a write to the settings.
  connect(filter, &QComboBox::activated, this, [this] { OnFilterChanged(); });
  connect(keep, &QComboBox::activated, this, [this] { OnKeepChanged(); });
  connect(byCaller, &QCheckBox::clicked, this, [this] { OnByCallerClicked(); });
  connect(clear, &QPushButton::clicked, this, &VoIPHistoryDlg::ClearHistory);
  // The position arrives in the viewport's coordinates, which begin below the header, so it is
  // mapped from the viewport and not from the list.
  connect(list, &QTreeWidget::customContextMenuRequested, this,
          [this, list](const QPoint& pos) { ShowRowMenu(list->viewport()->mapToGlobal(pos)); });
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (SelectedCall()) CallSelected();
  });
}

VoIPHistoryDlg::~VoIPHistoryDlg() = default;

QTreeWidget* VoIPHistoryDlg::List() const { return ItemAs<QTreeWidget>(kList); }

std::wstring VoIPHistoryDlg::GetCallTypeText(int type) {
  switch (type) {
    case kIncoming: return LangString(L"IDS_CALLTYPE_INCOMING");
    case kOutgoing: return LangString(L"IDS_CALLTYPE_OUTGOING");
    case kMissed: return LangString(L"IDS_CALLTYPE_MISSED");
    case kAllCalls: return LangString(L"IDS_CALLTYPE_ALL");
    default: return LangString(L"IDS_CALLTYPE_UNKNOWN");
  }
}

QIcon VoIPHistoryDlg::GetCallTypeIcon(int type) {
  switch (type) {
    case kIncoming: return Telvar::ResourceIcon(Telvar::IDB_CALLINCOMING);
    case kOutgoing: return Telvar::ResourceIcon(Telvar::IDB_CALLOUTGOING);
    case kMissed: return Telvar::ResourceIcon(Telvar::IDB_CALLMISSED);
    default: return QIcon();
  }
}

std::wstring VoIPHistoryDlg::FormatCallTime(int64_t time) {
  return FormatLocalTime(time, "%x %X");
}

std::wstring VoIPHistoryDlg::FormatCallDuration(int seconds) {
  // A negative duration counts as 0; cast to unsigned directly, -1 would become 4294967295
  // seconds.
  return FormatDuration(static_cast<uint32_t>(std::max(seconds, 0)));
}

bool VoIPHistoryDlg::Show(QWidget* parent, int typeFilter) {
  typeFilter_ = typeFilter;
  // An open window is only brought to the front; its rows, filters and selection stay as the user
  // left them.
  if (isVisible()) {
    raise();
    activateWindow();
    return true;
  }
  Prepare();
  if (parent) {
    const QRect area = parent->window()->frameGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
  activateWindow();
  return true;
}

void VoIPHistoryDlg::Prepare() {
  setWindowTitle(Q(LangString(L"IDS_VOIP_HISTORYDLG_CAPTION")));
  SetItemTextById(kKeepLabel, L"IDS_VOIP_HISTORYDLG_KEEPALIVE");
  SetItemTextById(kFilterLabel, L"IDS_VOIP_HISTORYDLG_FILTER");
  SetItemTextById(kByCaller, L"IDS_VOIP_HISTORYDLG_FILTERBYCALLER");
  SetItemTextById(kClear, L"IDS_VOIP_HISTORYDLG_CLEAR");
  List()->setHeaderLabels({QString(), Q(LangString(L"IDS_VOIP_HISTORYDLG_CALLERID")),
                           Q(LangString(L"IDS_VOIP_HISTORYDLG_DATETIME")),
                           Q(LangString(L"IDS_VOIP_HISTORYDLG_DURATION"))});
  // Back to the starting widths, because FitTextColumns only widens and the growth of a former
  // opening would stay.
  for (int column = 0; column < 4; ++column)
    List()->setColumnWidth(column, kColumnWidths[column]);

  int keepValue = 0;
  {
    SettingsVoIP& voip = *GetAppSettings().voip;
    Telvar::SettingsCategoryLock lock(voip);
    keepValue = voip.CALLKEEPALIVE;
  }
  auto* keep = ItemAs<QComboBox>(kKeep);
  keep->clear();
  for (const KeepChoice& choice : kKeepChoices) {
    keep->addItem(Q(LangString(choice.textId)), choice.value);
    // The first entry added to an empty box becomes current by itself, so a setting outside the
    // table shows the first choice and is not rewritten until the user picks one. A setting of 3
    // selects the fourth entry, index 3.
    if (choice.value == keepValue) keep->setCurrentIndex(keep->count() - 1);
  }

  auto* filter = ItemAs<QComboBox>(kFilter);
  filter->clear();
  for (int type : kFilterChoices) {
    filter->addItem(Q(GetCallTypeText(type)), type);
    if (type == typeFilter_) filter->setCurrentIndex(filter->count() - 1);
  }

  callerFilter_.clear();
  ItemAs<QCheckBox>(kByCaller)->setChecked(false);
  Refill(typeFilter_, callerFilter_);
  List()->setFocus();
}

int VoIPHistoryDlg::ShownType() const {
  const QVariant type = ItemAs<QComboBox>(kFilter)->currentData();
  return type.isValid() ? type.toInt() : typeFilter_;
}

void VoIPHistoryDlg::Refill(int typeFilter, const std::wstring& callerFilter) {
  List()->clear();
  records_.clear();
  std::vector<VoIPCallRecord> calls;
  store_.GetCallHistory(&calls);
  // All records are in place before the first row is built, and the rows take their pointers from
  // records_, since `calls` is gone when this function returns.
  for (VoIPCallRecord& call : calls) records_.push_back(std::move(call));
  for (const VoIPCallRecord& record : records_) {
    // The caller is matched by the exact text of callerId; an empty filter lets every caller
    // through. Calls left out stay in records_ without a row.
    if (!callerFilter.empty() && record.callerId != callerFilter) continue;
    AddRow(record, typeFilter, false);
  }
  FitTextColumns();
}

void VoIPHistoryDlg::AddRow(const VoIPCallRecord& record, int typeFilter, bool atTop) {
  // A record of another type gets no row: with the filter on missed calls an incoming one ends
  // here, while kAllCalls lets each type pass.
  if (typeFilter != kAllCalls && typeFilter != record.type) return;
  auto* row = new CallRow(&record);
  row->setIcon(0, GetCallTypeIcon(record.type));
  row->setText(1, Q(record.callerId));
  row->setText(2, Q(FormatCallTime(record.time)));
  row->setText(3, Q(FormatCallDuration(record.duration)));
  if (atTop) List()->insertTopLevelItem(0, row);
  else List()->addTopLevelItem(row);
}

// The date and the duration show whole: their columns grow when the locale's texts are wider.
void VoIPHistoryDlg::FitTextColumns() {
  // The cast holds because the constructor creates the list as a HistoryList, which makes the
  // protected sizeHintForColumn callable.
  auto* list = static_cast<HistoryList*>(List());
  for (int column : {2, 3}) {
    const int needed = std::max(list->sizeHintForColumn(column),
                                list->header()->sectionSizeHint(column));
    // Never narrows: a need of 150 pixels turns a column of 120 into 150, a need of 90 leaves it
    // at 120.
    if (needed > list->columnWidth(column)) list->setColumnWidth(column, needed);
  }
}

void VoIPHistoryDlg::AddCall(const VoIPCallRecord& record) {
  // The new row points at this copy, not at the argument, which may not outlive the call. Adding
  // at the front must leave the other records where they are, since existing rows point at them.
  records_.push_front(record);
  // A closed window needs no row: the next Show reads the history from the store again.
  if (!isVisible()) return;
  AddRow(records_.front(), ShownType(), true);
  FitTextColumns();
}

const VoIPCallRecord* VoIPHistoryDlg::SelectedCall() const {
  QTreeWidgetItem* item = List()->currentItem();
  // The current item can be unselected, for instance after a Ctrl+click, and then counts as no
  // call.
  if (!item || !item->isSelected()) return nullptr;
  return static_cast<CallRow*>(item)->Record();
}

void VoIPHistoryDlg::OnFilterChanged() {
  Refill(ShownType(), callerFilter_);
  List()->setFocus();
}

void VoIPHistoryDlg::OnKeepChanged() {
  const QVariant value = ItemAs<QComboBox>(kKeep)->currentData();
  if (!value.isValid()) return;
  // Saved with the other settings; the store prunes by it at the next start.
  SettingsVoIP& voip = *GetAppSettings().voip;
  Telvar::SettingsCategoryLock lock(voip);
  voip.CALLKEEPALIVE = value.toInt();
}

void VoIPHistoryDlg::OnByCallerClicked() {
  auto* box = ItemAs<QCheckBox>(kByCaller);
  if (box->isChecked()) {
    const VoIPCallRecord* call = SelectedCall();
    if (!call) {
      box->setChecked(false);
      LangMessageBox(Id(), L"IDS_VOIP_MSG_NOCALLSELECTED_TXT", L"IDS_MSG_ERROR_CAP",
                     Platform::MB_ICONWARNING);
    } else {
      // Copied before Refill, which destroys the record `call` points to.
      callerFilter_ = call->callerId;
      Refill(ShownType(), callerFilter_);
    }
  } else {
    callerFilter_.clear();
    Refill(ShownType(), callerFilter_);
  }
  List()->setFocus();
}

void VoIPHistoryDlg::ClearHistory() {
  if (LangMessageBox(Id(), L"IDS_VOIP_MSG_CLEARHISTORY_TXT", L"IDS_MSG_QUESTION_CAP",
                     Platform::MB_YESNO | Platform::MB_ICONQUESTION) != Platform::IDYES)
    return;
  // The store first: a history the store kept must not look cleared.
  if (!store_.ClearCallHistory()) {
    LangMessageBox(Id(), L"IDS_VOIP_HISTORYDLG_CLEARFAILED", L"IDS_MSG_ERROR_CAP",
                   Platform::MB_ICONERROR);
    return;
  }
  List()->clear();
  records_.clear();
  if (phone_) phone_->ClearHistoryItems();
}

int VoIPHistoryDlg::TrackMenu(QMenu& menu, const QPoint& globalPos) {
  QAction* chosen = menu.exec(globalPos);
  return chosen ? chosen->data().toInt() : 0;
}

void VoIPHistoryDlg::ShowRowMenu(const QPoint& globalPos) {
  const VoIPCallRecord* call = SelectedCall();
  if (!call) return;
  QMenu menu(this);
  // 0 marks the separator. The actions start without text and carry their command as data; the
  // texts are then set by command id.
  for (int command : {int(kCmdCall), int(kCmdAddToContacts), 0, int(kCmdProperties)}) {
    if (command == 0) menu.addSeparator();
    else menu.addAction(QString())->setData(command);
  }
  SetMenuItemLangText(&menu, kCmdCall, L"IDS_VOIP_HISTORYDLG_CALL", false, true);
  SetMenuItemLangText(&menu, kCmdAddToContacts, L"IDS_VOIP_HISTORYDLG_ADDTOCONTACTS", false,
                      true);
  SetMenuItemLangText(&menu, kCmdProperties, L"IDS_VOIP_HISTORYDLG_VIEWPROPERTIES", false, true);
  menu.setDefaultAction(menu.actions().first());
  // A caller who is a stored contact cannot be added again.
  if (call->foundContact)
    for (QAction* action : menu.actions())
      if (action->data().toInt() == kCmdAddToContacts) action->setEnabled(false);
  // The event loop runs while the menu is open and the list may change, so `call` is not used
  // after it; the command looks up the selection again.
  if (int command = TrackMenu(menu, globalPos)) OnCommand(command);
}

void VoIPHistoryDlg::OnCommand(int command) {
  switch (command) {
    case kCmdCall: CallSelected(); break;
    case kCmdAddToContacts: AddSelectedToContacts(); break;
    case kCmdProperties: ShowSelectedProperties(); break;
    default: break;
  }
}

void VoIPHistoryDlg::CallSelected() {
  const VoIPCallRecord* call = SelectedCall();
  if (!call) return;
  // Copied because close() ends in done, which clears the records the call belongs to.
  const std::wstring number = call->uri;
  if (phone_) phone_->Dial(number);
  close();
}

bool VoIPHistoryDlg::RunAddToContacts(const std::wstring& number) {
  VoIPAddToContactsDlg dialog(this, &store_);
  return dialog.AddNumber(number);
}

void VoIPHistoryDlg::RunCallProperties(const VoIPCallRecord& record) {
  VoIPCallPropsDlg dialog(this);
  dialog.ShowCall(record);
}

void VoIPHistoryDlg::AddSelectedToContacts() {
  const VoIPCallRecord* call = SelectedCall();
  // Copied before the dialog runs its event loop, during which the record may go away.
  const std::wstring number = call ? call->uri : std::wstring();
  const std::wstring callerId = call ? call->callerId : std::wstring();
  if (!RunAddToContacts(number)) return;
  // The store now names the number's calls after the contact: a list narrowed to this caller
  // follows the new name, or it would show none of the caller's calls.
  if (!callerFilter_.empty() && callerFilter_ == callerId) {
    std::wstring name = callerFilter_;
    // The filter changes only when the lookup succeeds with a text. A list narrowed to "204" whose
    // number was stored as "Reception" is then filtered by "Reception"; otherwise the old filter
    // stays.
    if (store_.LookupNumberName(number, name) && !name.empty()) callerFilter_ = name;
  }
  Refill(ShownType(), callerFilter_);
  if (phone_) {
    // An open contacts window works on its own copy and would not show the new number; a closed
    // one reads the store when it opens.
    const std::shared_ptr<VoIPContactsDlg> contacts = phone_->GetContactsDialog();
    if (contacts && contacts->IsOpen()) contacts->Reload();
  }
}

void VoIPHistoryDlg::ShowSelectedProperties() {
  const VoIPCallRecord* call = SelectedCall();
  if (!call) return;
  // A copy: the dialog runs the event loop, and the list may be refilled meanwhile.
  const VoIPCallRecord record = *call;
  RunCallProperties(record);
}

// Runs for the close button and Escape as well, since QDialog routes both here. The rows go first
// because they point into the records.
void VoIPHistoryDlg::done(int result) {
  List()->clear();
  records_.clear();
  Telvar::Dialog::done(result);
}

}  // namespace QN

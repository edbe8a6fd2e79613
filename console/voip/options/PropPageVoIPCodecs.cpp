/*
 * The two list widgets are the working state of the codec order. Fill turns ids into items that
 * show a name and carry the id as data; the buttons only move items about, and accept reads the
 * ids back in row order. The vectors change in accept alone, so a cancelled dialog still returns
 * what it was given. UpdateButtons follows the selection of both lists.
 */
#include "console/voip/options/PropPageVoIPCodecs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "common/ui/MsgBox.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

struct CodecName {
  const wchar_t* id;
  const wchar_t* name;
};

constexpr CodecName kCodecNames[] = {
    {L"speex/8000/1", L"Speex (8Kbps)"},
    {L"speex/16000/1", L"Speex (16Kbps)"},
    {L"speex/32000/1", L"Speex (32Kbps)"},
    {L"iLBC/8000/1", L"iLBC"},
    {L"GSM/8000/1", L"GSM"},
    {L"PCMU/8000/1", L"G711 uLaw"},
    {L"PCMA/8000/1", L"G711 aLaw"},
    {L"G722/16000/1", L"G722"},
    {L"L16/44100/1", L"L16 (44.1Kbps)"},
    {L"L16/44100/2", L"L16 (44.1Kbps, stereo) "},
    {L"L16/8000/1", L"L16 (8Kbps)"},
    {L"L16/8000/2", L"L16 (8Kbps, stereo)"},
    {L"L16/16000/1", L"L16 (16Kbps)"},
    {L"L16/16000/2", L"L16 (16Kbps, stereo)"},
};

// CodecDisplayName leads from id to name only, so the id has to travel with its item.
constexpr int kIdRole = Qt::UserRole;

}  // namespace

// The whole id must match, case included: "PCMU/8000/1" gives "G711 uLaw", while "pcmu/8000/1" or
// an id with another clock rate comes back unchanged.
std::wstring CodecDisplayName(const std::wstring& id) {
  for (const CodecName& entry : kCodecNames)
    if (id == entry.id) return entry.name;
  return id;
}

PropPageVoIPCodecs::PropPageVoIPCodecs(std::vector<std::wstring> enabled,
                                       std::vector<std::wstring> disabled, QWidget* owner)
    : Telvar::Dialog(owner), enabled_(std::move(enabled)), disabled_(std::move(disabled)) {
  setWindowTitle(Platform::ToQString(LangString(L"IDS_VOIP_CODECS_DLG")));
  AddItem<QLabel>(kEnabledLabel);
  AddItem<QLabel>(kDisabledLabel);
  for (int id : {kEnabledList, kDisabledList}) {
    auto* list = AddItem<QListWidget>(id);
    // SelectedRow takes the first selected item, which is the whole selection only in this mode.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The row order is the priority order; a sorting list would rearrange the codecs by their
    // names.
    list->setSortingEnabled(false);
    connect(list, &QListWidget::itemSelectionChanged, this, &PropPageVoIPCodecs::UpdateButtons);
  }
  for (int id : {kDisable, kEnable, kUp, kDown, kOk, kCancel}) AddItem<QPushButton>(id);
  SetItemTextById(kEnabledLabel, L"IDS_VOIP_CODECS_LABEL1");
  SetItemTextById(kDisabledLabel, L"IDS_VOIP_CODECS_LABEL2");
  SetItemTextById(kUp, L"IDS_VOIP_CODECS_UP");
  SetItemTextById(kDown, L"IDS_VOIP_CODECS_DOWN");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  SetItemText(kDisable, kDisableText);
  SetItemText(kEnable, kEnableText);
  ItemAs<QLabel>(kEnabledLabel)->setBuddy(List(kEnabledList));
  ItemAs<QLabel>(kDisabledLabel)->setBuddy(List(kDisabledList));
  ItemAs<QPushButton>(kOk)->setDefault(true);

  const Telvar::DialogUnits du = Units();
  auto* moves = new QVBoxLayout;
  moves->addStretch(1);
  moves->addWidget(Item(kDisable));
  moves->addWidget(Item(kEnable));
  moves->addStretch(1);
  auto* order = new QHBoxLayout;
  order->addWidget(Item(kUp));
  order->addWidget(Item(kDown));
  order->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Item(kOk));
  buttons->addWidget(Item(kCancel));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  grid->setHorizontalSpacing(du.X(4));
  grid->setVerticalSpacing(du.Y(3));
  grid->addWidget(Item(kEnabledLabel), 0, 0);
  grid->addWidget(Item(kDisabledLabel), 0, 2);
  grid->addWidget(Item(kEnabledList), 1, 0);
  grid->addLayout(moves, 1, 1);
  grid->addWidget(Item(kDisabledList), 1, 2);
  grid->addLayout(order, 2, 0);
  grid->addLayout(buttons, 3, 0, 1, 3);
  // Both list columns share the spare width equally, and the arrow buttons between them take only
  // what they need.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(1, 1);
  List(kEnabledList)->setMinimumSize(du.X(95), du.Y(90));
  List(kDisabledList)->setMinimumSize(du.X(95), du.Y(90));

  connect(ItemAs<QPushButton>(kDisable), &QPushButton::clicked, this,
          &PropPageVoIPCodecs::OnDisable);
  connect(ItemAs<QPushButton>(kEnable), &QPushButton::clicked, this,
          &PropPageVoIPCodecs::OnEnable);
  connect(ItemAs<QPushButton>(kUp), &QPushButton::clicked, this, &PropPageVoIPCodecs::OnUp);
  connect(ItemAs<QPushButton>(kDown), &QPushButton::clicked, this, &PropPageVoIPCodecs::OnDown);
  connect(ItemAs<QPushButton>(kOk), &QPushButton::clicked, this, &PropPageVoIPCodecs::accept);
  connect(ItemAs<QPushButton>(kCancel), &QPushButton::clicked, this,
          &PropPageVoIPCodecs::reject);

  Fill(List(kEnabledList), enabled_);
  Fill(List(kDisabledList), disabled_);
  // Filling selects nothing, so no selection signal can be relied on here; without this call the
  // four move buttons would start enabled.
  UpdateButtons();
}

void PropPageVoIPCodecs::Fill(QListWidget* list, const std::vector<std::wstring>& ids) {
  for (const std::wstring& id : ids) {
    auto* item = new QListWidgetItem(Platform::ToQString(CodecDisplayName(id)));
    item->setData(kIdRole, Platform::ToQString(id));
    list->addItem(item);
  }
}

// Asks for the selected items and not the current row, since a list can have a current row that is
// not selected. Returns -1 when nothing is selected.
int PropPageVoIPCodecs::SelectedRow(const QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.first());
}

std::vector<std::wstring> PropPageVoIPCodecs::Ids(const QListWidget* list) {
  std::vector<std::wstring> ids;
  for (int row = 0; row < list->count(); ++row)
    ids.push_back(Platform::FromQString(list->item(row)->data(kIdRole).toString()));
  return ids;
}

// Up and Down depend on a selection, not on its place: on the first or last row they stay enabled,
// and OnUp and OnDown ignore the click.
void PropPageVoIPCodecs::UpdateButtons() {
  const bool enabledSelected = SelectedRow(List(kEnabledList)) >= 0;
  Item(kEnable)->setEnabled(SelectedRow(List(kDisabledList)) >= 0);
  Item(kDisable)->setEnabled(enabledSelected);
  Item(kUp)->setEnabled(enabledSelected);
  Item(kDown)->setEnabled(enabledSelected);
}

// takeItem releases the item from its list and addItem gives it to the other, so nothing is copied
// or freed. It lands at the end: enabling B with A and C already enabled gives A, C, B, the lowest
// priority.
void PropPageVoIPCodecs::Move(int from, int to) {
  QListWidget* source = List(from);
  const int row = SelectedRow(source);
  if (row < 0) return;
  QListWidgetItem* item = source->takeItem(row);
  // Neither list keeps a selection after the move.
  source->clearSelection();
  source->setCurrentRow(-1);
  List(to)->addItem(item);
  List(to)->clearSelection();
  List(to)->setCurrentRow(-1);
  UpdateButtons();
}

void PropPageVoIPCodecs::OnDisable() { Move(kEnabledList, kDisabledList); }

void PropPageVoIPCodecs::OnEnable() { Move(kDisabledList, kEnabledList); }

void PropPageVoIPCodecs::OnUp() {
  QListWidget* list = List(kEnabledList);
  const int row = SelectedRow(list);
  if (row <= 0) return;
  // The item is taken out before the insertion happens. With A, B, C and row 2, taking C leaves A,
  // B, and inserting at 1 gives A, C, B.
  list->insertItem(row - 1, list->takeItem(row));
  // Selecting the moved item again lets repeated clicks carry the same codec further.
  list->setCurrentRow(row - 1);
}

void PropPageVoIPCodecs::OnDown() {
  QListWidget* list = List(kEnabledList);
  const int row = SelectedRow(list);
  // Nothing selected, or already last. The check also keeps the insert position below within the
  // shortened list.
  if (row < 0 || row + 1 >= list->count()) return;
  // The position counts after the removal: with A, B, C and row 0, taking A leaves B, C, and
  // inserting at 1 gives B, A, C.
  list->insertItem(row + 1, list->takeItem(row));
  list->setCurrentRow(row + 1);
}

void PropPageVoIPCodecs::accept() {
  // At least one codec must stay enabled. Returning without the base call keeps the dialog open,
  // with the rows as they are and both vectors unchanged.
  if (List(kEnabledList)->count() == 0) {
    Platform::ShowMessageBox(Id(), LangString(L"IDS_VOIP_CODECS_NO_CODECS_ENABLED"),
                             LangString(L"IDS_MSG_ERROR_CAP"),
                             Platform::MB_OK | Platform::MB_ICONERROR);
    return;
  }
  enabled_ = Ids(List(kEnabledList));
  disabled_ = Ids(List(kDisabledList));
  Telvar::Dialog::accept();
}

}  // namespace QN

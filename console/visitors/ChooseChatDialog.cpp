/*
 * Shows a list of chats and takes the user's choice of one, with an optional wish to observe. The
 * constructor creates and wires the controls; the first show runs OnInitDialog, which sets texts,
 * lays out and adds the rows, so the account name and chats must be in place by then. Each row
 * carries its chat id, and OnItemChanged copies the selected one into chosenChatId_, where 0 means
 * none. Activating a row ends the dialog at once, while OK goes through OnOK, which refuses to
 * close without a choice.
 */
#include "console/visitors/ChooseChatDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "common/TextForms.h"
#include "common/ui/ResourceFiles.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr int kColumnDepartment = 0, kColumnSubject = 1, kColumnState = 2;
// The chat id travels in this role of the department column; rows are written and read with the
// same pair.
constexpr int kChatIdRole = Qt::UserRole;

}  // namespace

ChooseChatDialog::ChooseChatDialog(QWidget* parent, int32_t mode, bool observingAllowed)
    : Telvar::Dialog(parent), mode_(mode), observingAllowed_(observingAllowed) {
  setObjectName(QStringLiteral("chooseChatDialog"));
  AddItem<QGroupBox>(kFrame);
  auto* list = AddItem<QTreeWidget>(kList);
  list->setColumnCount(3);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row selection
  // Sorting would undo the order in which OnInitDialog inserts the rows.
  list->setSortingEnabled(false);
  list->header()->setSectionsMovable(false);
  // Otherwise the state column would take up the space left over and lose the width set for it.
  list->header()->setStretchLastSection(false);
  AddItem<QCheckBox>(kAsObserver);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &ChooseChatDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &ChooseChatDialog::reject);
  connect(list, &QTreeWidget::itemSelectionChanged, this, &ChooseChatDialog::OnItemChanged);
  connect(list, &QTreeWidget::itemActivated, this, &ChooseChatDialog::OnItemActivated);
}

QTreeWidget* ChooseChatDialog::List() const { return ItemAs<QTreeWidget>(kList); }

void ChooseChatDialog::showEvent(QShowEvent* event) {
  // Runs before the base handles the show, so the first show already has the texts, layout and
  // rows.
  if (!initialised_) OnInitDialog();
  Telvar::Dialog::showEvent(event);
}

void ChooseChatDialog::OnInitDialog() {
  // A later show or a direct call must not add the rows a second time.
  if (initialised_) return;
  initialised_ = true;
  setWindowIcon(Telvar::ResourceIcon(Telvar::IDI_CHOOSECHAT));
  setWindowTitle(Platform::ToQString(
      LangFormat(mode_ == kModeAccept ? L"IDS_CCD_TITLE_ACCEPT" : L"IDS_CCD_TITLE_JOIN",
                 accountName_)));
  ItemAs<QGroupBox>(kFrame)->setTitle(Platform::ToQString(LangString(L"IDS_CCD_FRAME1")));
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  SetItemTextById(kAsObserver, L"IDS_CCD_ASOBSERVER");

  // The frame of the dialog; the buttons keep their texts whole at larger fonts.
  resize(MapDialogRect(0, 0, 404, 154).size());
  PlaceItemDlu(kFrame, 7, 7, 390, 120);
  PlaceItemDlu(kList, 14, 18, 375, 101);
  PlaceItemDlu(kAsObserver, 14, 134, 221, 12);
  const Telvar::DialogUnits du = Units();
  // Both buttons share the width of the longer text, and never less than 50 dialog units.
  const int buttonWidth = std::max({du.X(50), Item(kOk)->sizeHint().width(),
                                    Item(kCancel)->sizeHint().width()});
  const int buttonHeight = std::max(du.Y(14), Item(kOk)->sizeHint().height());
  const QRect frame = Item(kFrame)->geometry();
  const int top = MapDialogRect(0, 133, 1, 1).top();
  const int gap = du.X(6);
  // QRect::right() is the last pixel inside, hence the + 1. With right() 599, buttons 80 wide and
  // a gap of 9, Cancel starts at 520 and OK at 431, ending 9 pixels before Cancel.
  PlaceItem(kCancel, frame.right() + 1 - buttonWidth, top, buttonWidth, buttonHeight);
  PlaceItem(kOk, frame.right() + 1 - 2 * buttonWidth - gap, top, buttonWidth, buttonHeight);
  const QRect observer = Item(kAsObserver)->geometry();
  PlaceItem(kAsObserver, observer.left(), observer.top(),
            std::max(observer.width(), Item(kAsObserver)->sizeHint().width()),
            std::max(observer.height(), Item(kAsObserver)->sizeHint().height()));
  // Grows the dialog when taller buttons would reach past its lower margin; it never shrinks here.
  resize(width(), std::max(height(), Item(kOk)->geometry().bottom() + 1 + du.Y(7)));

  QTreeWidget* list = List();
  list->setHeaderLabels({Platform::ToQString(LangString(L"IDS_CCD_COL1")),
                         Platform::ToQString(LangString(L"IDS_CCD_COL2")),
                         Platform::ToQString(LangString(L"IDS_CCD_COL3"))});
  list->headerItem()->setTextAlignment(kColumnState, Qt::AlignCenter);
  // The columns take 85 percent together: at 400 pixels they get 80, 200 and 60, and 60 stay free.
  const int w = list->contentsRect().width();
  list->setColumnWidth(kColumnDepartment, static_cast<int>(0.2 * w));
  list->setColumnWidth(kColumnSubject, static_cast<int>(0.5 * w));
  list->setColumnWidth(kColumnState, static_cast<int>(0.15 * w));

  Item(kAsObserver)->setVisible(observingAllowed_);

  const std::wstring pending = LangString(L"IDS_CCD_PENDING");
  const std::wstring noSubject = LangString(L"IDS_CCD_NOSUBJECT");
  // Each chat goes on top: the last one of the list is shown first.
  for (const SiteVisitorChat& chat : chats_) {
    auto* row = new QTreeWidgetItem;
    row->setText(kColumnDepartment, Platform::ToQString(std::wstring(chat.departmentTitle)));
    row->setData(kColumnDepartment, kChatIdRole, chat.chatObjectId);
    row->setText(kColumnSubject, Platform::ToQString(chat.subject.empty()
                                                          ? noSubject
                                                          : std::wstring(chat.subject)));
    // A negative duration (a clock that went back) shows as none.
    row->setText(kColumnState, Platform::ToQString(
                                   mode_ == kModeAccept
                                       ? pending
                                       : FormatDuration(static_cast<uint32_t>(
                                             std::max<int32_t>(chat.duration, 0)))));
    row->setTextAlignment(kColumnState, Qt::AlignCenter);
    list->insertTopLevelItem(0, row);
  }
  // The mark, not a selection: OK asks for a choice until the user makes one.
  if (list->topLevelItemCount() > 0)
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0),
                                            QItemSelectionModel::NoUpdate);
}

void ChooseChatDialog::OnItemChanged() {
  const QList<QTreeWidgetItem*> selected = List()->selectedItems();
  chosenChatId_ = selected.isEmpty() ? 0 : selected.front()->data(kColumnDepartment, kChatIdRole).toInt();
}

void ChooseChatDialog::OnItemActivated(QTreeWidgetItem* item) {
  if (!item || !isVisible()) return;
  // Taken from the row itself, since Enter can activate the current row while nothing is selected.
  chosenChatId_ = item->data(kColumnDepartment, kChatIdRole).toInt();
  ReadObserverChoice();
  Telvar::Dialog::accept();
}

void ChooseChatDialog::ReadObserverChoice() {
  // A box hidden because observing is not allowed counts as unchecked, whatever its state.
  asObserver_ = observingAllowed_ && ItemAs<QCheckBox>(kAsObserver)->isChecked();
}

// The OK button's click lands here. Code that really closes the dialog calls the base accept by
// its qualified name, as a plain accept() would loop back into OnOK.
void ChooseChatDialog::accept() { OnOK(); }

void ChooseChatDialog::OnOK() {
  // Enter on a row has ended the dialog already; the default button then finds it closed.
  if (!isVisible()) return;
  if (chosenChatId_ != 0) {
    ReadObserverChoice();
    Telvar::Dialog::accept();
    return;
  }
  // Without a choice the dialog stays open, warns, and returns the focus to the list with the
  // first row marked but not selected.
  LangMessageBox(Id(), L"IDS_CCD_NOCHAT", L"IDS_MSG_ALERT_CAP", Platform::MB_ICONWARNING);
  QTreeWidget* list = List();
  list->setFocus();
  if (list->topLevelItemCount() > 0)
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0),
                                            QItemSelectionModel::NoUpdate);
}

}  // namespace QN

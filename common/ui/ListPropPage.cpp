/*
 * Runs an option sheet whose pages create their controls only when first shown. Build makes the
 * window once, with one list row per page, so pages have to be added before it. A row change leads
 * to ShowPage, which creates the page if need be and brings it to the front. Edits reach the sheet
 * through SetModified, which switches the Apply button; Apply then stores the modified pages and
 * tells the subscribers afterwards.
 */
#include "common/ui/ListPropPage.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFrame>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>

#include "common/ui/MsgBox.h"
#include "shared/LangManager.h"

namespace Telvar {

ListPropPage::ListPropPage(unsigned templateId, std::wstring title)
    : templateId_(templateId), title_(std::move(title)) {
  setWindowFlags(Qt::Widget);
  hide();
}

void ListPropPage::SetModified(bool modified) {
  // While changes are ignored, neither the flag nor the Apply button moves, so a page can fill its
  // controls without seeming edited.
  if (ignoreChanges_) return;
  modified_ = modified;
  if (sheet_) sheet_->EnableApply(modified);
}

void ListPropPage::EnsureCreated(QWidget* container, const QPoint& origin) {
  if (created_) return;
  // Set before OnInitDialog runs, so a nested call returns at once and the controls are not built
  // twice.
  created_ = true;
  setParent(container);
  setWindowFlags(Qt::Widget);
  move(origin);
  // Pages that lay out by their size see the room they will have.
  if (container) resize(container->size().expandedTo(container->minimumSize()));
  OnInitDialog();
  setEnabled(true);
}

ListPropSheetList::ListPropSheetList(ListPropSheet* sheet) : QListWidget(sheet), sheet_(sheet) {}

void ListPropSheetList::mousePressEvent(QMouseEvent* event) {
  QListWidgetItem* hit = itemAt(event->position().toPoint());
  if (!hit) return;  // beside the rows
  // The page is asked before the base class moves the selection, because ShowPage switches without
  // asking. A click on the row already current needs no question.
  if (sheet_->current_ && row(hit) != currentRow() && !sheet_->current_->CanLeave()) return;
  QListWidget::mousePressEvent(event);
}

void ListPropSheetList::mouseReleaseEvent(QMouseEvent* event) {
  if (!itemAt(event->position().toPoint())) return;
  QListWidget::mouseReleaseEvent(event);
}

ListPropSheet::ListPropSheet(QWidget* parent) : Dialog(parent) {}

bool ListPropSheet::AnyPageIcon() const {
  return std::any_of(pages_.begin(), pages_.end(),
                     [](const ListPropPage* page) { return !page->icon_.isNull(); });
}

// Shown pages have a parent inside the sheet, and Qt deletes a widget's children with it. Removing
// the parent here prevents that, so the pages must still be alive when the sheet is destroyed.
ListPropSheet::~ListPropSheet() {
  for (ListPropPage* page : pages_) {
    page->hide();
    page->setParent(nullptr);
  }
}

void ListPropSheet::SetPageSize(int cx, int cy) {
  pageWidth_ = cx;
  pageHeight_ = cy;
}

void ListPropSheet::AddPage(ListPropPage* page, const QIcon& icon) {
  page->sheet_ = this;
  page->icon_ = icon;
  pages_.push_back(page);
}

void ListPropSheet::Subscribe(std::unique_ptr<PropSubscription> subscription) {
  subscriptions_.push_back(std::move(subscription));
}

// Before Build there is no list and the index is only remembered; Build passes it in again, and
// the row change then shows the page.
void ListPropSheet::SetActivePage(int index) {
  activeIndex_ = index;
  if (list_) {
    list_->setCurrentRow(index);
    list_->setFocus();
  }
}

void ListPropSheet::Build() {
  if (built_) return;
  built_ = true;
  setWindowTitle(Platform::ToQString(title_));
  const DialogUnits du = Units();
  list_ = new ListPropSheetList(this);
  Platform::SetControlId(list_, kPageList);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setTextElideMode(Qt::ElideRight);
  list_->setWordWrap(false);
  const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  list_->setIconSize(QSize(iconSize, iconSize));
  const int rowHeight = std::max(iconSize, list_->fontMetrics().height()) + du.Y(5);
  int widest = 0;
  for (ListPropPage* page : pages_) {
    auto* row = new QListWidgetItem(page->icon_, Platform::ToQString(page->title()));
    row->setSizeHint(QSize(0, rowHeight));
    list_->addItem(row);
    widest = std::max(widest, list_->fontMetrics().horizontalAdvance(row->text()));
  }
  // Wide enough for the longest title beside its icon, within reason.
  const int frame = list_->frameWidth() * 2 + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The frame includes room for a vertical scroll bar. The total is held between 90 and 150 dialog
  // units, and titles too long for that are elided.
  const int textRoom = widest + (AnyPageIcon() ? iconSize + du.X(4) : 0) + du.X(8);
  list_->setFixedWidth(std::clamp(textRoom + frame, du.X(90), du.X(150)));

  pageArea_ = new QWidget(this);
  pageArea_->setObjectName(QStringLiteral("pageArea"));
  pageStack_ = new QStackedLayout(pageArea_);
  pageStack_->setContentsMargins(0, 0, 0, 0);
  pageArea_->setMinimumSize(du.X(pageWidth_), du.Y(pageHeight_));

  auto* buttons = new QDialogButtonBox(Qt::Horizontal, this);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  auto* apply = AddItem<QPushButton>(kApply);
  buttons->addButton(ok, QDialogButtonBox::AcceptRole);
  buttons->addButton(cancel, QDialogButtonBox::RejectRole);
  buttons->addButton(apply, QDialogButtonBox::ApplyRole);
  ok->setDefault(true);
  SetItemText(kOk, LangString(L"IDS_OK"));
  SetItemText(kCancel, LangString(L"IDS_CANCEL"));
  SetItemText(kApply, LangString(L"IDS_APPLY"));
  apply->setEnabled(false);
  connect(ok, &QPushButton::clicked, this, &ListPropSheet::Ok);
  connect(cancel, &QPushButton::clicked, this, &ListPropSheet::reject);
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* right = new QVBoxLayout;
  right->setSpacing(du.Y(5));
  right->addWidget(pageArea_, 1);
  right->addWidget(line);
  right->addWidget(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  layout->setSpacing(du.X(7));
  layout->addWidget(list_);
  layout->addLayout(right, 1);
  // Connected once the page area and its stack exist, since ShowPage uses both; the SetActivePage
  // call below shows the starting page through this signal.
  connect(list_, &QListWidget::currentRowChanged, this, &ListPropSheet::ShowPage);
  SetActivePage(activeIndex_);
  layout->activate();
  resize(sizeHint().expandedTo(minimumSizeHint()));
}

int ListPropSheet::Run() {
  Build();
  return exec();
}

void ListPropSheet::ShowPage(int row) {
  // Qt reports row -1 when the list has no current row; the page shown so far then stays.
  if (row < 0 || row >= static_cast<int>(pages_.size())) return;
  if (current_) current_->hide();
  ListPropPage* page = pages_[static_cast<size_t>(row)];
  if (!page->IsCreated()) {
    // The page is created at the area's size before it joins the stack, and it joins only once.
    page->EnsureCreated(pageArea_, QPoint(0, 0));
    pageStack_->addWidget(page);
  }
  // The page fills its area, whatever size the sheet has.
  pageStack_->setCurrentWidget(page);
  page->show();
  current_ = page;
}

void ListPropSheet::EnableApply(bool enable) {
  // Pages have controls of their own under the same ids: only the sheet's button counts.
  for (QWidget* item : findChildren<QWidget*>()) {
    if (pageArea_ && pageArea_->isAncestorOf(item)) continue;
    const QVariant id = item->property(Platform::kControlIdProperty);
    if (id.isValid() && id.toInt() == kApply) {
      item->setEnabled(enable);
      return;
    }
  }
}

void ListPropSheet::NotifySubscribers(int key, int value, void* data) {
  // Each subscriber hears only the keys in its own list; Apply uses a page's template id as the
  // key.
  for (const auto& s : subscriptions_)
    for (unsigned i = 0; i < s->keyCount; ++i)
      if (static_cast<int>(s->keys[i]) == key) s->subscriber->OnPropertyChanged(key, value, data);
}

bool ListPropSheet::Apply() {
  // Only the current page is asked, and only if it was modified; a refusal ends Apply before
  // anything is stored.
  if (current_ && current_->IsModified() && !current_->CanLeave()) return false;
  std::vector<unsigned> applied;
  bool restart = false;
  bool ok = true;
  for (ListPropPage* page : pages_) {
    if (!page->IsModified()) continue;
    // Read before OnApply, so a change OnApply makes to this flag does not count in this pass.
    const bool needsRestart = page->NeedsRestart();
    if (!page->OnApply()) {
      // The first failure ends the loop. If pages A, B and C are modified and B fails, A is stored
      // and announced, while B and C stay modified and are tried at the next Apply.
      ok = false;
      break;
    }
    page->modified_ = false;
    applied.push_back(page->templateId());
    restart = restart || needsRestart;
    EnableApply(false);
  }
  // Subscribers hear of every page that did apply, even when a later one failed.
  for (unsigned id : applied) NotifySubscribers(static_cast<int>(id), 0, nullptr);
  if (!ok) return false;
  if (restart)
    MsgBox::ShowById(this, L"ListPropSheet::OnApply", L"IDS_PROPSHEET_MSG_NEEDSRESTART_TXT",
                     L"IDS_PROPSHEET_MSG_NEEDSRESTART_CAP",
                     Platform::MB_OK | Platform::MB_ICONINFORMATION);
  return true;
}

void ListPropSheet::Ok() {
  // The sheet stays open when a page refuses or fails; 1 is the result Run returns.
  if (Apply()) done(1);
}

void ListPropSheet::reject() {
  for (ListPropPage* page : pages_) {
    // Pages never shown are asked too, so CanCancel and OnCancel must work without OnInitDialog
    // having run. One refusal keeps the sheet open.
    if (!page->CanCancel()) return;
    page->OnCancel();
  }
  done(2);
}

}  // namespace Telvar

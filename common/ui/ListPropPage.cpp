#include "common/ui/ListPropPage.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPushButton>

#include "common/ui/MsgBox.h"
#include "shared/LangManager.h"

namespace Telvar {

ListPropPage::ListPropPage(unsigned templateId, std::wstring title)
    : templateId_(templateId), title_(std::move(title)) {
  setWindowFlags(Qt::Widget);
  hide();
}

void ListPropPage::SetModified(bool modified) {
  if (ignoreChanges_) return;
  modified_ = modified;
  if (sheet_) sheet_->EnableApply(modified);
}

void ListPropPage::EnsureCreated(QWidget* container, const QPoint& origin) {
  if (created_) return;
  created_ = true;
  setParent(container);
  setWindowFlags(Qt::Widget);
  move(origin);
  OnInitDialog();
  setEnabled(true);
}

ListPropSheetList::ListPropSheetList(ListPropSheet* sheet) : QListWidget(sheet), sheet_(sheet) {}

void ListPropSheetList::mousePressEvent(QMouseEvent* event) {
  QListWidgetItem* hit = itemAt(event->position().toPoint());
  if (!hit) return;  // beside the rows
  if (sheet_->current_ && row(hit) != currentRow() && !sheet_->current_->CanLeave()) return;
  QListWidget::mousePressEvent(event);
}

void ListPropSheetList::mouseReleaseEvent(QMouseEvent* event) {
  if (!itemAt(event->position().toPoint())) return;
  QListWidget::mouseReleaseEvent(event);
}

ListPropSheet::ListPropSheet(QWidget* parent) : Dialog(parent) {}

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
  list_ = new ListPropSheetList(this);
  Platform::SetControlId(list_, kPageList);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  auto* apply = AddItem<QPushButton>(kApply);
  ok->setDefault(true);
  SetItemText(kOk, LangString(L"IDS_OK"));
  SetItemText(kCancel, LangString(L"IDS_CANCEL"));
  SetItemText(kApply, LangString(L"IDS_APPLY"));
  apply->setEnabled(false);
  connect(ok, &QPushButton::clicked, this, &ListPropSheet::Ok);
  connect(cancel, &QPushButton::clicked, this, &ListPropSheet::reject);
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });

  for (ListPropPage* page : pages_) {
    auto* row = new QListWidgetItem(page->icon_, Platform::ToQString(page->title()));
    row->setSizeHint(QSize(150, 24));
    list_->addItem(row);
  }
  const int cw = pageWidth_ + 174, ch = pageHeight_ + 61;
  resize(cw, ch);
  list_->setGeometry(12, 12, 150, ch - 24);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(174, ch - 49, cw - 186, 2);
  apply->setGeometry(cw - 87, ch - 37, 75, 25);
  cancel->setGeometry(cw - 174, ch - 37, 75, 25);
  ok->setGeometry(cw - 261, ch - 37, 75, 25);
  connect(list_, &QListWidget::currentRowChanged, this, &ListPropSheet::ShowPage);
  SetActivePage(activeIndex_);
}

int ListPropSheet::Run() {
  Build();
  return exec();
}

void ListPropSheet::ShowPage(int row) {
  if (row < 0 || row >= static_cast<int>(pages_.size())) return;
  if (current_) current_->hide();
  ListPropPage* page = pages_[static_cast<size_t>(row)];
  page->EnsureCreated(this, QPoint(162, 1));
  page->show();
  current_ = page;
}

void ListPropSheet::EnableApply(bool enable) {
  if (QWidget* apply = Item(kApply)) apply->setEnabled(enable);
}

void ListPropSheet::NotifySubscribers(int key, int value, void* data) {
  for (const auto& s : subscriptions_)
    for (unsigned i = 0; i < s->keyCount; ++i)
      if (static_cast<int>(s->keys[i]) == key) s->subscriber->OnPropertyChanged(key, value, data);
}

bool ListPropSheet::Apply() {
  if (current_ && current_->IsModified() && !current_->CanLeave()) return false;
  std::vector<unsigned> applied;
  bool restart = false;
  bool ok = true;
  for (ListPropPage* page : pages_) {
    if (!page->IsModified()) continue;
    const bool needsRestart = page->NeedsRestart();
    if (!page->OnApply()) {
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
  if (Apply()) done(1);
}

void ListPropSheet::reject() {
  for (ListPropPage* page : pages_) {
    if (!page->CanCancel()) return;
    page->OnCancel();
  }
  done(2);
}

}  // namespace Telvar

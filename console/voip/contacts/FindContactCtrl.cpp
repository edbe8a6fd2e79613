#include "console/voip/contacts/FindContactCtrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "console/voip/contacts/ContactTreeItem.h"
#include "platform/qt/QtUiServices.h"

namespace QN {

namespace {

const VoIPContact* ContactOf(const QListWidgetItem* entry) {
  return entry ? reinterpret_cast<const VoIPContact*>(entry->data(Qt::UserRole).value<quintptr>())
               : nullptr;
}

}  // namespace

FindContactCtrl::FindContactCtrl(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, &FindContactCtrl::OnTextChanged);
}

FindContactCtrl::~FindContactCtrl() { Detach(); }

void FindContactCtrl::Attach(const std::list<VoIPContact>* contacts, QTreeWidget* tree) {
  Detach();
  contacts_ = contacts;
  tree_ = tree;
  byName_ = byCompany_ = true;
  // A window of its own over everything, which never takes the focus from the box.
  results_ = new QListWidget;
  results_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus);
  results_->setAttribute(Qt::WA_ShowWithoutActivating);
  results_->setFocusPolicy(Qt::NoFocus);
  results_->setFrameShape(QFrame::Box);
  results_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  results_->setUniformItemSizes(true);
  if (tree) results_->setFont(tree->font());
  // A click on an entry chooses it, as Enter does.
  connect(results_, &QListWidget::itemClicked, this, [this](QListWidgetItem* entry) {
    const VoIPContact* contact = ContactOf(entry);
    HideResults();
    SelectContact(contact);
  });
}

void FindContactCtrl::Detach() {
  shown_ = false;
  delete results_.data();
  results_ = nullptr;
  contacts_ = nullptr;
  tree_ = nullptr;
}

bool FindContactCtrl::ResultsShown() const { return results_ && results_->isVisible(); }

bool FindContactCtrl::Search(const std::wstring& text) {
  if (!results_) return false;
  results_->clear();
  if (!contacts_) return false;
  const QString wanted = Platform::ToQString(text).toCaseFolded();
  std::vector<const VoIPContact*> found;
  for (const VoIPContact& contact : *contacts_) {
    const bool byName =
        byName_ && Platform::ToQString(contact.name).toCaseFolded().contains(wanted);
    const bool byCompany =
        byCompany_ && Platform::ToQString(contact.company).toCaseFolded().contains(wanted);
    if (byName || byCompany) found.push_back(&contact);
  }
  // By name without regard to case; equal names stay in list order, each an entry of its own.
  std::stable_sort(found.begin(), found.end(), [](const VoIPContact* a, const VoIPContact* b) {
    return Platform::ToQString(a->name).toCaseFolded() <
           Platform::ToQString(b->name).toCaseFolded();
  });
  for (const VoIPContact* contact : found) {
    auto* entry = new QListWidgetItem(Platform::ToQString(contact->name), results_);
    entry->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(contact)));
  }
  if (found.empty()) return false;
  results_->setCurrentRow(0);
  return true;
}

void FindContactCtrl::OnTextChanged(const QString& text) {
  if (text.size() < 2 || !Search(Platform::FromQString(text))) {
    HideResults();
    return;
  }
  PlaceResults();
  shown_ = false;
  results_->show();
  results_->raise();
  if (!hasFocus()) setFocus();
  shown_ = true;
}

void FindContactCtrl::PlaceResults() {
  // Under the box and as wide; one entry gives a list as tall as the box, each further entry
  // an entry's height more, up to kMaxExtraHeight.
  const QPoint topLeft = mapToGlobal(QPoint(0, height()));
  const int itemHeight = results_->sizeHintForRow(0);
  const int extra = std::min(kMaxExtraHeight, itemHeight * (results_->count() - 1));
  results_->setGeometry(QRect(topLeft, QSize(width(), height() + extra)));
  results_->update();
}

void FindContactCtrl::HideResults() {
  shown_ = false;
  if (results_) results_->hide();
}

void FindContactCtrl::SelectContact(const VoIPContact* contact) {
  if (!contact || !tree_) return;
  // Depth first: an item, its children, then its next sibling.
  std::vector<QTreeWidgetItem*> pending;
  for (int i = tree_->topLevelItemCount() - 1; i >= 0; --i) pending.push_back(tree_->topLevelItem(i));
  while (!pending.empty()) {
    QTreeWidgetItem* item = pending.back();
    pending.pop_back();
    auto* record = dynamic_cast<ContactTreeItem*>(item);
    if (record && record->Contact() == contact) {
      tree_->setCurrentItem(item);
      tree_->scrollToItem(item);
      item->setExpanded(true);
      tree_->setFocus();
      return;
    }
    for (int i = item->childCount() - 1; i >= 0; --i) pending.push_back(item->child(i));
  }
}

bool FindContactCtrl::HandleKey(int key) {
  if (!ResultsShown()) return false;
  const int count = results_->count();
  const int row = results_->currentRow();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const VoIPContact* contact = ContactOf(results_->currentItem());
      SelectContact(contact);
      HideResults();
      return true;
    }
    case Qt::Key_Up:
      results_->setCurrentRow(row <= 0 ? count - 1 : row - 1);
      return true;
    case Qt::Key_Down:
      results_->setCurrentRow(row < 0 || row >= count - 1 ? 0 : row + 1);
      return true;
    default:
      return false;
  }
}

void FindContactCtrl::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(event->key())) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void FindContactCtrl::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // The list never takes the focus, so any loss of it goes elsewhere; the showing itself may
  // move the focus for a moment, which shown_ lets pass.
  if (shown_ && QApplication::focusWidget() != results_) HideResults();
}

}  // namespace QN

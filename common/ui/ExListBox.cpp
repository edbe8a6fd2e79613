#include "common/ui/ExListBox.h"

#include <QPainter>

#include "platform/qt/QtUiServices.h"

namespace Telvar {
namespace {

constexpr int kRecordRole = Qt::UserRole + 1;

class ExListBoxDelegate : public QStyledItemDelegate {
 public:
  explicit ExListBoxDelegate(ExListBox* list) : QStyledItemDelegate(list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), ExListBox::kRowHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const ExListBox::Record* r = list_->RecordAt(index.row());
    if (!r) return;
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    painter->fillRect(option.rect, selected ? pal.highlight() : pal.base());
    painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
    const int left = r->image != -1 ? 41 : 1;
    if (r->image != -1 && list_->images() && r->image >= 0 &&
        r->image < static_cast<int>(list_->images()->size())) {
      const QIcon& icon = (*list_->images())[static_cast<size_t>(r->image)];
      icon.paint(painter, QRect(option.rect.left() + 4, option.rect.top() + 4, 32, 32),
                 Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    }
    const int half = option.rect.height() / 2;
    QRect upper = option.rect.adjusted(left, 4, -1, -1 - half);
    QRect lower = option.rect.adjusted(left, 1 + half, -1, -4);
    const SystemFont normal;
    const SystemFontBold bold;
    painter->setFont(normal);
    painter->drawText(upper, Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(normal).elidedText(Platform::ToQString(r->first),
                                                      Qt::ElideRight, upper.width()));
    painter->setFont(bold);
    painter->drawText(lower, Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(bold).elidedText(Platform::ToQString(r->second),
                                                    Qt::ElideRight, lower.width()));
    painter->restore();
  }

 private:
  ExListBox* list_;
};

}  // namespace

ExListBox::ExListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new ExListBoxDelegate(this));
  setUniformItemSizes(true);
  setSortingEnabled(false);  // rows keep their insertion order
}

ExListBox::~ExListBox() { DeleteAllItems(); }

const ExListBox::Record* ExListBox::RecordAt(int index) const {
  const QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
  return it ? static_cast<const Record*>(it->data(kRecordRole).value<void*>()) : nullptr;
}

int ExListBox::AddItem(const std::wstring& first, const std::wstring& second, int image,
                       void* user) {
  auto* record = new Record{first, second, image, user};
  auto* it = new QListWidgetItem(Platform::ToQString(first));
  it->setData(kRecordRole, QVariant::fromValue(static_cast<void*>(record)));
  addItem(it);
  return row(it);
}

void ExListBox::SetItem(int index, const std::wstring& first, const std::wstring& second,
                        int image, void* user) {
  auto* r = const_cast<Record*>(RecordAt(index));
  if (!r) return;
  *r = Record{first, second, image, user};
  item(index)->setText(Platform::ToQString(first));
  viewport()->update();
}

void* ExListBox::GetItemData(int index) const {
  const Record* r = RecordAt(index);
  return r ? r->user : nullptr;
}

void ExListBox::DeleteItem(int index) {
  delete RecordAt(index);
  delete takeItem(index);
}

void ExListBox::DeleteAllItems() {
  for (int i = count() - 1; i >= 0; --i) DeleteItem(i);
}

}  // namespace Telvar

/*
 * A list whose rows show an optional icon beside two lines of text, the second in bold. AddItem
 * allocates a Record for each row and stores its pointer in the list item; the delegate, SetItem
 * and GetItemData reach it through RecordAt. The list owns the records but not the user pointers
 * in them. Rows must be removed with DeleteItem or DeleteAllItems, because QListWidget's own
 * removal calls know nothing of the record.
 */
#include "common/ui/ExListBox.h"

#include <QPainter>

#include "platform/qt/QtUiServices.h"

namespace Telvar {
namespace {

constexpr int kRecordRole = Qt::UserRole + 1;

class ExListBoxDelegate : public QStyledItemDelegate {
 public:
  // The list is also the QObject parent, as setItemDelegate takes no ownership, so the delegate is
  // freed with it.
  explicit ExListBoxDelegate(ExListBox* list) : QStyledItemDelegate(list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), list_->RowHeight()};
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
    const int image = ExListBox::kImageSize;
    const int pad = (option.rect.height() - image) / 2;
    // The text is indented whenever the image isn't -1, so an index outside the image list leaves
    // a gap but still lines up with the other rows.
    const int left = r->image != -1 ? image + 2 * ExListBox::kImageMargin + 1 : 1;
    if (r->image != -1 && list_->images() && r->image >= 0 &&
        r->image < static_cast<int>(list_->images()->size())) {
      const QIcon& icon = (*list_->images())[static_cast<size_t>(r->image)];
      icon.paint(painter,
                 QRect(option.rect.left() + ExListBox::kImageMargin, option.rect.top() + pad,
                       image, image),
                 Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    }
    // The two lines share the row's height evenly, each as tall as its font.
    const QFont normal = list_->font();
    QFont bold = normal;
    bold.setBold(true);
    const int lines = QFontMetrics(normal).height() + QFontMetrics(bold).height();
    const int top = option.rect.top() + (option.rect.height() - lines) / 2;
    QRect upper(option.rect.left() + left, top, option.rect.width() - left - 1,
                QFontMetrics(normal).height());
    // QRect::bottom() is the last row of pixels inside, so + 1 starts the second line directly
    // below the first.
    QRect lower(upper.left(), upper.bottom() + 1, upper.width(), QFontMetrics(bold).height());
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
  // Lets the view measure one row for all, which holds because RowHeight depends only on the
  // list's font.
  setUniformItemSizes(true);
  setSortingEnabled(false);  // rows keep their insertion order
}

// The items hold the records as plain pointers, which the base class would drop without freeing.
ExListBox::~ExListBox() { DeleteAllItems(); }

int ExListBox::RowHeight() const {
  QFont bold = font();
  bold.setBold(true);
  const int lines = QFontMetrics(font()).height() + QFontMetrics(bold).height();
  // Fonts 16 pixels high need 32 for the lines plus 8 of spacing, so 40, unless the icon with its
  // margins is taller.
  return std::max(kImageSize + 2 * kImageMargin, lines + QFontMetrics(font()).height() / 2);
}

// Null for an index out of range, which the other methods rely on as their bounds check.
const ExListBox::Record* ExListBox::RecordAt(int index) const {
  const QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
  return it ? static_cast<const Record*>(it->data(kRecordRole).value<void*>()) : nullptr;
}

int ExListBox::AddItem(const std::wstring& first, const std::wstring& second, int image,
                       void* user) {
  auto* record = new Record{first, second, image, user};
  auto* it = new QListWidgetItem(Platform::ToQString(first));
  // Set before the item joins the list, so the view never meets a row without its record.
  it->setData(kRecordRole, QVariant::fromValue(static_cast<void*>(record)));
  addItem(it);
  return row(it);
}

// Overwrites the record in place, so the pointer in the item stays valid; an index out of range is
// ignored. The old user pointer is replaced, not freed.
void ExListBox::SetItem(int index, const std::wstring& first, const std::wstring& second,
                        int image, void* user) {
  auto* r = const_cast<Record*>(RecordAt(index));
  if (!r) return;
  *r = Record{first, second, image, user};
  item(index)->setText(Platform::ToQString(first));
  // A change of only the second line or the image leaves the item's text as it was and wouldn't
  // cause a repaint by itself.
  viewport()->update();
}

void* ExListBox::GetItemData(int index) const {
  const Record* r = RecordAt(index);
  return r ? r->user : nullptr;
}

void ExListBox::DeleteItem(int index) {
  delete RecordAt(index);
  // takeItem hands the item over to the caller, so it is deleted here; for an index out of range
  // both deletes get null and do nothing.
  delete takeItem(index);
}

void ExListBox::DeleteAllItems() {
  // From the end, so that removing a row doesn't shift those still to be deleted.
  for (int i = count() - 1; i >= 0; --i) DeleteItem(i);
}

}  // namespace Telvar

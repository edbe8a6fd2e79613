// A list of two-line rows (a normal first line, a bold second line, an optional image); each
// row carries a pointer of the caller's. Rows stay in insertion order.
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

#include "common/ui/SystemFont.h"

namespace Telvar {

class ExListBox : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int kImageSize = 32, kImageMargin = 4;

  explicit ExListBox(QWidget* parent = nullptr);
  ~ExListBox() override;

  // Images are taken from this list by index; the owner keeps it alive.
  void SetImageList(const std::vector<QIcon>* images) { images_ = images; }

  int AddItem(const std::wstring& first, const std::wstring& second, int image, void* user);
  void SetItem(int index, const std::wstring& first, const std::wstring& second, int image,
               void* user);
  void* GetItemData(int index) const;
  void DeleteItem(int index);
  void DeleteAllItems();

  struct Record {
    std::wstring first, second;
    int image = -1;
    void* user = nullptr;
  };
  const Record* RecordAt(int index) const;
  const std::vector<QIcon>* images() const { return images_; }
  // Two lines of the list's font (the second bold) with a little air, or the image's height.
  int RowHeight() const;

 private:
  const std::vector<QIcon>* images_ = nullptr;
};

}  // namespace Telvar

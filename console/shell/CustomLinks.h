// The staff member's own web links: a caption, an address and the site's icon each, kept in
// "custombar.xml" of the console's data folder and shown in the ribbon's more-links menus. The
// icons are the sites' "favicon.ico" files, one file per link in the "icons" folder.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <memory>
#include <string>
#include <vector>

namespace QN {

struct CustomLink {
  std::wstring href;
  std::wstring caption;
  std::wstring image;  // full path of the link's icon file, or empty
  QIcon icon;          // the loaded 16-pixel icon; null when there is none
};

// The links in the order they were added. New links stop at the 100 the menus' command range
// holds (a longer file still loads and saves whole). A file that could not be read or parsed
// was moved aside on loading; when that move failed the list refuses to overwrite the file.
class CustomLinkList {
 public:
  // As many links as the command range of the menus holds.
  static constexpr size_t kMaxLinks = 100;

  size_t size() const { return links_.size(); }
  bool empty() const { return links_.empty(); }
  bool IsFull() const { return links_.size() >= kMaxLinks; }
  CustomLink* at(size_t index) const { return index < links_.size() ? links_[index].get() : nullptr; }
  // False (the link dropped) when the list is full.
  bool Append(std::unique_ptr<CustomLink> link);
  std::unique_ptr<CustomLink> Take(size_t index);
  void Clear();

  // Whether the URL is already one of the links: equal to an address, or to an address with "/"
  // appended (exact, case-sensitive).
  bool Contains(const std::wstring& url) const;

  // Where the damaged file went ("" when none was moved aside).
  const std::wstring& KeptAside() const { return keptAside_; }
  bool IsWriteBlocked() const { return writeBlocked_; }

 private:
  friend bool LoadCustomLinks(const std::wstring& path, CustomLinkList& list);
  friend bool SaveCustomLinks(const std::wstring& path, const CustomLinkList& list);
  friend std::wstring CustomLinksText(const CustomLinkList& list);
  std::vector<std::unique_ptr<CustomLink>> links_;
  std::wstring keptAside_;
  bool writeBlocked_ = false;
};

// The program's one list.
CustomLinkList& GetCustomLinks();

// "custombar.xml" in the console's data folder, and its "icons" folder.
std::wstring CustomLinksFilePath();
std::wstring CustomLinkIconFolder();

// Clears the list and reads the file: every "item" child of the root element (any root name),
// its "caption", "image" and "href" attributes (a missing one empty), the icon loaded from the
// image path. False when the file cannot be read (a missing file among them). An existing file
// that cannot be read, or is not well-formed, is moved aside so that the next save cannot
// replace it; an empty file or root gives an empty list.
bool LoadCustomLinks(const std::wstring& path, CustomLinkList& list);
inline bool LoadCustomLinks(const std::wstring& path) {
  return LoadCustomLinks(path, GetCustomLinks());
}
// Writes the file whole and atomically: UTF-8 without byte-order mark, "<toolbar>\r\n", a line
// "\t<item caption=\"…\" image=\"…\" href=\"…\"/>\r\n" per link, "</toolbar>". False when the
// write failed or the file may not be replaced.
bool SaveCustomLinks(const std::wstring& path, const CustomLinkList& list);
inline bool SaveCustomLinks(const std::wstring& path) {
  return SaveCustomLinks(path, GetCustomLinks());
}
// The file's text for the list.
std::wstring CustomLinksText(const CustomLinkList& list);

// The address of a link's site icon: the link's address with its path replaced by
// "favicon.ico" (scheme, user, password, host, port and query kept); empty when the address has
// no "://" or is not http or https.
std::wstring LinkIconAddress(const std::wstring& href);
// A new icon file name in `folder`: "XXXXXXXX-XXXX-XXXX-XXXXXXXXXXXXXXXX.ico", upper case.
std::wstring NewLinkIconPath(const std::wstring& folder);
// Fetches the site icon of `href` into a new file of `folder` (made when missing); the file's
// path, or empty when the download failed. Blocks: run it off the UI thread.
std::wstring FetchLinkIconFile(const std::wstring& href, const std::wstring& folder);
// The 16-pixel icon of a fetched file; a file that holds no picture is deleted and the result
// is null.
QIcon LoadLinkIconFile(const std::wstring& path);
// The icon shown for a link without one of its own.
QIcon DefaultLinkIcon();

// The list as the list dialog shows it: caption and address columns, the link's icon (or the
// default icon) on the caption. Every change goes to the list at once.
class CustomLinkListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kCaptionColumn = 0, kAddressColumn = 1 };

  explicit CustomLinkListModel(CustomLinkList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  CustomLink* Link(int row) const { return list_.at(static_cast<size_t>(row)); }
  // Appends the link as a new row; false (the link dropped) when the list is full.
  bool Append(std::unique_ptr<CustomLink> link);
  // The row's link takes the edited copy's values. An icon file the copy no longer names is
  // deleted.
  void Replace(int row, const CustomLink& edited);
  // Deletes the row's link and its icon file.
  void Remove(int row);
  void SetHeaders(const QString& caption, const QString& address);

 private:
  CustomLinkList& list_;
  QIcon defaultIcon_;
  QString headers_[2];
};

}  // namespace QN

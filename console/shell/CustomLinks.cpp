/*
 * Keeps a list of web links in memory, stores it as an XML file, fetches each site's icon and
 * presents the list to a table view. Loading fills the list and sets a flag that saving later
 * obeys, so a damaged file is protected only for a list that was loaded from it. The XML holds
 * just the paths of the icon files; the table model deletes such a file when its link is removed
 * or gets another image. The model refers to the list without owning it, so the list must outlive
 * the model.
 */
#include "console/shell/CustomLinks.h"

#include <cwctype>

#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/SystemHelpers.h"
#include "common/TextForms.h"
#include "common/UrlParts.h"
#include "common/ui/ResourceFiles.h"
#include "platform/core/Files.h"
#include "platform/qt/ImageIcon.h"
#include "platform/qt/QtUiServices.h"
#include "shared/XmlDocument.h"

namespace QN {

namespace {

constexpr wchar_t kDataFolder[] = L"Telvar Desktop";
constexpr wchar_t kFileName[] = L"custombar.xml";
constexpr wchar_t kIconFolder[] = L"icons";
constexpr int kIconSize = 16;

// Empty text counts as blank because the loop never runs, so a zero-length file loads as an empty
// list instead of being treated as damaged.
bool IsBlank(const std::wstring& text) {
  for (wchar_t c : text)
    if (!std::iswspace(static_cast<wint_t>(c))) return false;
  return true;
}

// The file escapes these four characters and no others.
std::wstring Escaped(const std::wstring& value) {
  std::wstring out;
  out.reserve(value.size());
  // Each input character is handled once, so the ampersands written into the output are never
  // escaped a second time.
  for (wchar_t c : value) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

QIcon LoadIcon(const std::wstring& path) {
  QIcon icon;
  // An empty path and a failed load both give a null icon, which is what the callers test for.
  if (path.empty() || !LoadIconFromImageFile(path, icon, kIconSize)) return {};
  return icon;
}

}  // namespace

bool CustomLinkList::Append(std::unique_ptr<CustomLink> link) {
  if (!link || IsFull()) return false;
  links_.push_back(std::move(link));
  return true;
}

std::unique_ptr<CustomLink> CustomLinkList::Take(size_t index) {
  if (index >= links_.size()) return nullptr;
  // The pointer is moved out before the erase, which would otherwise destroy the link. Later links
  // slide down by one: taking index 1 of a, b, c returns b and leaves c at index 1.
  std::unique_ptr<CustomLink> link = std::move(links_[index]);
  links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(index));
  return link;
}

void CustomLinkList::Clear() { links_.clear(); }

// The slash is forgiven in one direction only: a stored "x" matches both "x" and "x/", while a
// stored "x/" does not match "x".
bool CustomLinkList::Contains(const std::wstring& url) const {
  for (const auto& link : links_)
    if (url == link->href || url == link->href + L"/") return true;
  return false;
}

CustomLinkList& GetCustomLinks() {
  // Built on the first call and kept until the program ends, so references to it stay valid.
  static CustomLinkList list;
  return list;
}

std::wstring CustomLinksFilePath() { return PathJoin(GetAppDataPath(kDataFolder), kFileName); }

std::wstring CustomLinkIconFolder() {
  return PathJoin(GetAppDataPath(kDataFolder), kIconFolder);
}

bool LoadCustomLinks(const std::wstring& path, CustomLinkList& list) {
  // The results of an earlier load are reset along with the links; otherwise an old write block
  // would still stop saves after a good load.
  list.Clear();
  list.keptAside_.clear();
  list.writeBlocked_ = false;
  const bool exists = Platform::FileExists(path);
  std::wstring text;
  const bool read = exists && ReadTextFile(path, text);
  XmlDocument document;
  // The blank test comes before the parser, which would otherwise be asked to accept text without
  // a root element.
  const bool damaged = exists && (!read || (!IsBlank(text) && !document.SetDocument(text)));
  if (damaged) {
    // What the user kept there is not lost by the next save: the file goes aside first.
    list.keptAside_ = Platform::KeepAside(path);
    if (list.keptAside_.empty()) {
      list.writeBlocked_ = true;
      Log(Platform::kLogError, L"The damaged link file %s could not be moved aside", path);
    } else {
      Log(Platform::kLogWarning, L"The damaged link file %s was moved to %s", path,
          list.keptAside_);
    }
    // The list is empty in both cases, but the result differs: false for a file that could not be
    // read, true for one that was read and did not parse.
    return read;
  }
  if (!read) return false;
  if (IsBlank(text)) return true;
  document.ResetPosition();
  if (!document.FindElement()) return true;
  while (document.FindChildElement(L"item")) {
    auto link = std::make_unique<CustomLink>();
    link->caption = document.GetChildAttribute(L"caption");
    link->image = document.GetChildAttribute(L"image");
    link->href = document.GetChildAttribute(L"href");
    // A link whose icon file is gone or unreadable still loads; its icon is null and the model
    // shows the default one.
    link->icon = LoadIcon(link->image);
    // A file with more links than the menus hold keeps them all; the menus show the first.
    list.links_.push_back(std::move(link));
  }
  return true;
}

std::wstring CustomLinksText(const CustomLinkList& list) {
  std::wstring text = L"<toolbar>\r\n";
  for (const auto& link : list.links_) {
    text += L"\t<item caption=\"" + Escaped(link->caption) + L"\" image=\"" +
            Escaped(link->image) + L"\" href=\"" + Escaped(link->href) + L"\"/>\r\n";
  }
  text += L"</toolbar>";
  return text;
}

bool SaveCustomLinks(const std::wstring& path, const CustomLinkList& list) {
  // The damaged file still sits at its path when this flag is set. Only another load clears the
  // flag.
  if (list.writeBlocked_) return false;
  CreateFolderTree(GetFolderPart(path));
  return WriteFileText(path, CustomLinksText(list));
}

std::wstring LinkIconAddress(const std::wstring& href) {
  if (href.find(L"://") == std::wstring::npos) return {};
  UrlParts parts(href);
  std::wstring scheme = parts.GetScheme();
  // Only this copy is lowered, for the comparison below, so an address typed with "HTTPS" is
  // accepted too.
  for (wchar_t& c : scheme) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  if (scheme != L"http" && scheme != L"https") return {};
  parts.SetPath(L"favicon.ico");
  return parts.ToString();
}

std::wstring NewLinkIconPath(const std::wstring& folder) {
  const GUID guid = NewGuid();
  std::wstring tail;
  // Eight bytes at two digits each give the 16 digits of the last group, which has no dash inside
  // it.
  for (uint8_t byte : guid.Data4) tail += FormatString(L"%02X", static_cast<unsigned>(byte));
  return PathJoin(folder, FormatString(L"%08X-%04X-%04X-%s.ico", guid.Data1,
                                       static_cast<unsigned>(guid.Data2),
                                       static_cast<unsigned>(guid.Data3), tail));
}

std::wstring FetchLinkIconFile(const std::wstring& href, const std::wstring& folder) {
  const std::wstring address = LinkIconAddress(href);
  if (address.empty()) return {};
  if (!CreateFolderTree(folder)) return {};
  const std::wstring path = NewLinkIconPath(folder);
  int32_t status = 0;
  if (!DownloadUrlToFile(address, path, &status)) {
    DebugTrace(L"No site icon at %s (status %d)\n", address, status);
    return {};
  }
  return path;
}

QIcon LoadLinkIconFile(const std::wstring& path) {
  if (path.empty()) return {};
  QIcon icon = LoadIcon(path);
  // The empty path has already returned, so a null icon here means that a named file gave no
  // picture and is of no use.
  if (icon.isNull()) Platform::RemoveFile(path);
  return icon;
}

QIcon DefaultLinkIcon() { return Telvar::ResourceIcon(Telvar::IDI_CUSTOMLINK); }

// ---- the list dialog's model ----------------------------------------------------------------

CustomLinkListModel::CustomLinkListModel(CustomLinkList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list), defaultIcon_(DefaultLinkIcon()) {}

int CustomLinkListModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children. Answering with the list size for a valid parent would make a tree view
  // see the whole list again under each row.
  return parent.isValid() ? 0 : static_cast<int>(list_.size());
}

int CustomLinkListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant CustomLinkListModel::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1, which becomes a huge size_t in Link and yields null, so no
  // separate range check is needed.
  const CustomLink* link = Link(index.row());
  if (!link) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    return Platform::ToQString(index.column() == kCaptionColumn ? link->caption : link->href);
  }
  if (role == Qt::DecorationRole && index.column() == kCaptionColumn)
    return link->icon.isNull() ? defaultIcon_ : link->icon;
  return {};
}

QVariant CustomLinkListModel::headerData(int section, Qt::Orientation orientation,
                                         int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 1)
    return {};
  return headers_[section];
}

void CustomLinkListModel::SetHeaders(const QString& caption, const QString& address) {
  headers_[0] = caption;
  headers_[1] = address;
  emit headerDataChanged(Qt::Horizontal, 0, 1);
}

bool CustomLinkListModel::Append(std::unique_ptr<CustomLink> link) {
  // Checked before beginInsertRows, because a refusal after that call would announce a row that
  // never arrives.
  if (!link || list_.IsFull()) return false;
  const int row = rowCount();
  beginInsertRows({}, row, row);
  list_.Append(std::move(link));
  endInsertRows();
  return true;
}

void CustomLinkListModel::Replace(int row, const CustomLink& edited) {
  CustomLink* link = Link(row);
  if (!link) return;
  // This must precede the assignment, which overwrites the only record of the old path. An
  // unchanged path keeps its file.
  if (!link->image.empty() && link->image != edited.image) Platform::RemoveFile(link->image);
  *link = edited;
  emit dataChanged(index(row, 0), index(row, 1));
}

void CustomLinkListModel::Remove(int row) {
  if (!Link(row)) return;
  beginRemoveRows({}, row, row);
  // Taken between the begin and end calls so that views see the row count change inside the
  // announced removal; the link itself is freed on return.
  std::unique_ptr<CustomLink> link = list_.Take(static_cast<size_t>(row));
  if (!link->image.empty()) Platform::RemoveFile(link->image);
  endRemoveRows();
}

}  // namespace QN

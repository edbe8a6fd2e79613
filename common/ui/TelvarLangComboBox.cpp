/*
 * Fills a combo box with language packs by testing the XML files of one folder. Fill passes each
 * candidate to ReadPackTitle and shows the title, while files_ ties the item's index to its file
 * name. SelectByFileName and GetFileName work from that map, so they find nothing before Fill has
 * run and rely on items keeping their positions.
 */
#include "common/ui/TelvarLangComboBox.h"

#include <QDir>

#include "common/StringUtil.h"
#include "platform/qt/QtUiServices.h"
#include "shared/XmlDocument.h"

TelvarLangComboBox::TelvarLangComboBox(QWidget* parent) : QComboBox(parent) {}

bool TelvarLangComboBox::ReadPackTitle(const std::wstring& path, std::wstring& title) {
  std::wstring text;
  if (!ReadTextFile(path, text)) return false;
  XmlDocument document;
  if (!document.SetDocument(std::move(text))) return false;
  document.ResetPosition();
  if (!document.FindElement(L"languagepack")) return false;
  // Packs for the browser host carry no index attribute; only the exact "true" lists a pack.
  if (document.GetAttribute(L"index") != L"true") return false;
  if (!document.FindChildElement(L"title")) return false;
  // Written only after every check has passed, so a false return leaves the caller's string alone.
  title = document.GetChildText();
  return true;
}

bool TelvarLangComboBox::Fill(const std::wstring& folder) {
  const std::wstring path = folder.empty() ? PathJoin(GetProgramFolder(), L"lang") : folder;
  QDir dir(Platform::ToQString(path));
  if (!dir.exists()) return false;
  // Emptied only once the folder is known to exist, and together: a leftover index in files_ would
  // name the wrong pack.
  clear();
  files_.clear();
  dir.setFilter(QDir::Files);
  dir.setSorting(QDir::Unsorted);
  for (const QString& name : dir.entryList()) {
    if (!name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive)) continue;
    std::wstring title;
    if (!ReadPackTitle(Platform::FromQString(dir.filePath(name)), title)) continue;
    // Appended in folder order, whatever the box's sorting would do.
    insertItem(count(), Platform::ToQString(title));
    files_[count() - 1] = Platform::FromQString(name);
  }
  return count() > 0;
}

bool TelvarLangComboBox::SelectByFileName(const std::wstring& name) {
  const QString wanted = Platform::ToQString(name);
  for (const auto& [index, file] : files_) {
    if (Platform::ToQString(file).compare(wanted, Qt::CaseInsensitive) == 0) {
      setCurrentIndex(index);
      return true;
    }
  }
  // Without a match the current selection stays.
  return false;
}

bool TelvarLangComboBox::GetFileName(int index, std::wstring& name) const {
  const auto found = files_.find(index);
  if (found == files_.end()) return false;
  name = found->second;
  return true;
}

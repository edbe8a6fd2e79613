// The language-pack list: the packs of a folder that are meant to be chosen by the user, in the
// order the folder gives them, each remembered by its file name.
#pragma once

#include <QComboBox>
#include <map>
#include <string>

class TelvarLangComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TelvarLangComboBox(QWidget* parent = nullptr);

  // Lists the ".xml" files (any case) of `folder` (the program's "lang" folder when empty) whose
  // root is "languagepack" with index="true" and a "title" child; other files are left out
  // without a word. False when the folder does not exist (the list is then left as it was) or
  // holds no such pack.
  bool Fill(const std::wstring& folder = {});
  // Selects the item of the file `name` (name and extension), compared without regard to case.
  bool SelectByFileName(const std::wstring& name);
  // The file name of item `index`; false for an index without one.
  bool GetFileName(int index, std::wstring& name) const;

  // Whether the file is a pack to list, and its title.
  static bool ReadPackTitle(const std::wstring& path, std::wstring& title);

 private:
  std::map<int, std::wstring> files_;
};

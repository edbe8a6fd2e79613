/*
 * Shows one wrong word and its suggestions in a modal dialog, turns the way it was closed into the
 * corrector's answer code, and separately collects dictionaries from descriptor files. The word
 * and suggestions have to be set before Run, which copies them into the controls each time. A
 * correction writes the edited text back into word_, where GetReplacement picks it up. The
 * dictionary functions share no state with the dialog and append to the caller's list.
 */
#include "common/ui/SpellingErrorDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/StringUtil.h"
#include "shared/LangManager.h"
#include "shared/XmlDocument.h"

namespace Telvar {

SpellingErrorDlg::SpellingErrorDlg() : Dialog(nullptr) {
  setWindowTitle(Platform::ToQString(LangString(L"IDS_SPELLERRORDLG_TITLE")));
  AddItem<QLabel>(kErrorLabel);
  AddItem<QLineEdit>(kWord);
  AddItem<QLabel>(kSuggestionsLabel);
  auto* list = AddItem<QListWidget>(kList);
  // With autoDefault off, pressing Enter in the word field does not trigger one of these buttons.
  for (int id : {kIgnore, kAdd, kCorrect, kCancel}) AddItem<QPushButton>(id)->setAutoDefault(false);
  resize(MapDialogRect(0, 0, 240, 118).size());
  PlaceItemDlu(kErrorLabel, 7, 7, 170, 8);
  PlaceItemDlu(kWord, 7, 17, 170, 14);
  PlaceItemDlu(kSuggestionsLabel, 7, 36, 170, 8);
  PlaceItemDlu(kList, 7, 46, 170, 65);
  PlaceItemDlu(kIgnore, 183, 17, 50, 14);
  PlaceItemDlu(kAdd, 183, 35, 50, 14);
  PlaceItemDlu(kCorrect, 183, 53, 50, 14);
  PlaceItemDlu(kCancel, 183, 97, 50, 14);
  connect(ItemAs<QPushButton>(kIgnore), &QPushButton::clicked, this, [this] { done(kIgnore); });
  connect(ItemAs<QPushButton>(kAdd), &QPushButton::clicked, this, [this] { done(kAdd); });
  // Shared by the Correct button and a double click in the list. The field is read before done()
  // ends exec(), so GetReplacement already has the new text when Run returns; after the other
  // buttons word_ still holds what SetWord gave.
  auto correct = [this] {
    word_ = Platform::FromQString(ItemAs<QLineEdit>(kWord)->text());
    done(kCorrect);
  };
  connect(ItemAs<QPushButton>(kCorrect), &QPushButton::clicked, this, correct);
  connect(ItemAs<QPushButton>(kCancel), &QPushButton::clicked, this, &QDialog::reject);
  connect(list, &QListWidget::currentTextChanged, this, [this](const QString& text) {
    // Clearing the list also reports a text change, with no current item and an empty text.
    // Without this test, Prepare's clear() could wipe the word it has just put into the field.
    if (ItemAs<QListWidget>(kList)->currentItem()) ItemAs<QLineEdit>(kWord)->setText(text);
  });
  connect(list, &QListWidget::itemDoubleClicked, this, correct);
}

std::unique_ptr<TSpell::ISpellEditCorrector> SpellingErrorDlg::CreateCorrector() {
  return std::make_unique<SpellingErrorDlg>();
}

void SpellingErrorDlg::Prepare() {
  SetItemTextById(kErrorLabel, L"IDS_SPELLERRORDLG_ERROR");
  SetItemTextById(kSuggestionsLabel, L"IDS_SPELLERRORDLG_SUGGESTIONS");
  SetItemTextById(kIgnore, L"IDS_SPELLERRORDLG_IGNORE");
  SetItemTextById(kCorrect, L"IDS_SPELLERRORDLG_CORRECT");
  SetItemTextById(kAdd, L"IDS_SPELLERRORDLG_ADD");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  ItemAs<QLineEdit>(kWord)->setText(Platform::ToQString(word_));
  auto* list = ItemAs<QListWidget>(kList);
  list->clear();
  for (const std::wstring& s : suggestions_) list->addItem(Platform::ToQString(s));
}

int SpellingErrorDlg::Run() {
  Prepare();
  // Button ids become corrector codes: Correct closes with done(5), so Run returns 2. reject()
  // yields 0, which matches no button id and so falls to the default.
  switch (exec()) {
    case kIgnore: return 0;
    case kAdd: return 1;
    case kCorrect: return 2;
    default: return 3;  // Cancel, Escape or closing ends the whole pass
  }
}

bool SpellCtrl::ReadDictionaryDescriptor(const std::wstring& path,
                                         std::vector<SpellDictionary>& out) {
  std::wstring text;
  if (!ReadTextFile(path, text)) return false;
  XmlDocument doc;
  if (!doc.SetDocument(text)) return false;
  if (!doc.FindElement()) return false;
  // A path without a folder part stands in as the folder itself, so d.folder is empty only if the
  // path is.
  const std::wstring folder = GetFolderPart(path).empty() ? path : GetFolderPart(path);
  // Tracks this file alone: `out` may already hold entries from other descriptors, so its size
  // would not tell whether this one added any.
  bool any = false;
  while (doc.FindChildElement(L"dict")) {
    SpellDictionary d;
    d.name = doc.GetChildAttribute(L"name");
    d.language = doc.GetChildText();
    d.folder = folder;
    out.push_back(std::move(d));
    any = true;
  }
  return any;
}

// The result of each read is ignored, so one unreadable descriptor does not hide the rest. Entries
// already in `out` are kept and count towards the true result.
bool SpellCtrl::ListDictionaries(const std::wstring& folder, std::vector<SpellDictionary>& out) {
  std::vector<std::wstring> files;
  Telvar::OutputIteratorCallbackT collect(std::back_inserter(files));
  if (FindFiles(folder, L"*.aspell", 0, collect) > 0)
    for (const std::wstring& file : files) ReadDictionaryDescriptor(file, out);
  return !out.empty();
}

}  // namespace Telvar

// The "Correct Error" dialog, one step of a correction pass, and the list of installed
// dictionaries read from the "*.aspell" descriptors of a folder.
#pragma once

#include <QListWidget>
#include <memory>
#include <string>
#include <vector>

#include "common/ui/Dialog.h"
#include "common/ui/SpellEdit.h"

namespace Telvar {

class SpellingErrorDlg : public Dialog, public TSpell::ISpellEditCorrector {
  Q_OBJECT

 public:
  static constexpr int kWord = 1000, kList = 1003, kErrorLabel = 1004, kSuggestionsLabel = 1005,
                       kIgnore = 3, kAdd = 4, kCorrect = 5, kCancel = 2;

  SpellingErrorDlg();
  static std::unique_ptr<TSpell::ISpellEditCorrector> CreateCorrector();

  void SetWord(const std::wstring& word) override { word_ = word; }
  void SetSuggestions(const std::vector<std::wstring>& suggestions) override {
    suggestions_ = suggestions;
  }
  int Run() override;
  std::wstring GetReplacement() const override { return word_; }

  // Fills the controls; Run does it, tests may call it first.
  void Prepare();

 private:
  std::wstring word_;
  std::vector<std::wstring> suggestions_;
};

struct SpellDictionary {
  std::wstring name;
  std::wstring language;
  std::wstring folder;
};

class SpellCtrl {
 public:
  static bool ListDictionaries(const std::wstring& folder, std::vector<SpellDictionary>& out);
  static bool ReadDictionaryDescriptor(const std::wstring& path,
                                       std::vector<SpellDictionary>& out);
};

}  // namespace Telvar

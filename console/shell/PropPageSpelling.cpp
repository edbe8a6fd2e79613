/*
 * Builds the spelling page from a table of check boxes and a list of the dictionaries found on
 * disk, and stores the choices on Apply. The table drives creation, loading and saving of the
 * boxes alike. Opening the page also renews the shared dictionary table, without waiting for
 * Apply. A position in the combo box is used as an index into dictionaries_, so the two must keep
 * the same order.
 */
#include "console/shell/PropPageSpelling.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/AppSettings.h"
#include "common/StringUtil.h"
#include "console/shell/QuenloApp.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// Ties a control to its text and to the settings field it edits. The field is a pointer to member,
// so one loop can load or store every box.
struct Box {
  int id;
  const wchar_t* text;
  int32_t SettingsSpelling::*key;
};
// The order here is the order on the page. The label for the ignore boxes is inserted just before
// kIgnoreInitCap, so that entry has to stay the first of them.
constexpr Box kBoxes[] = {
    {PropPageSpelling::kEnable, L"IDS_SPELLING_ENABLE", &SettingsSpelling::CHECKWHILETYPING},
    {PropPageSpelling::kIgnoreInitCap, L"IDS_SPELLING_IGNORE_INITCAP",
     &SettingsSpelling::IGNOREINITCAP},
    {PropPageSpelling::kIgnoreUpper, L"IDS_SPELLING_IGNORE_UPPER", &SettingsSpelling::IGNOREUPPER},
    {PropPageSpelling::kIgnoreMixed, L"IDS_SPELLING_IGNORE_MIXED", &SettingsSpelling::IGNOREMIXED},
    {PropPageSpelling::kIgnoreNumbers, L"IDS_SPELLING_IGNORE_NUMBERS",
     &SettingsSpelling::IGNORENUMBERS},
};

}  // namespace

PropPageSpelling::PropPageSpelling(std::wstring programFolder)
    : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_SPELLING")),
      programFolder_(std::move(programFolder)) {}

void PropPageSpelling::OnInitDialog() {
  const Telvar::DialogUnits du = Units();
  auto* checking = AddItem<QGroupBox>(kGroupChecking);
  auto* checkingLayout = new QVBoxLayout(checking);
  checkingLayout->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  checkingLayout->setSpacing(du.Y(2));
  for (const Box& box : kBoxes) {
    if (box.id == kIgnoreInitCap) {
      auto* label = new QLabel(checking);
      Platform::SetControlId(label, kIgnoreLabel);
      checkingLayout->addSpacing(du.Y(3));
      checkingLayout->addWidget(label);
    }
    auto* check = new QCheckBox(checking);
    Platform::SetControlId(check, box.id);
    // The ignore boxes stand under their label.
    if (box.id != kEnable) {
      auto* row = new QHBoxLayout;
      row->addSpacing(du.X(8));
      row->addWidget(check);
      checkingLayout->addLayout(row);
    } else {
      checkingLayout->addWidget(check);
    }
    connect(check, &QCheckBox::clicked, this, [this] { SetModified(true); });
  }
  auto* dictionary = AddItem<QGroupBox>(kGroupDictionary);
  auto* list = new QComboBox(dictionary);
  Platform::SetControlId(list, kDictionaries);
  auto* dictionaryLayout = new QVBoxLayout(dictionary);
  dictionaryLayout->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  dictionaryLayout->addWidget(list);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  outer->setSpacing(du.Y(4));
  outer->addWidget(checking);
  outer->addWidget(dictionary);
  outer->addStretch(1);

  SetItemTextById(kGroupChecking, L"IDS_SPELLING_FRAME1");
  SetItemTextById(kIgnoreLabel, L"IDS_SPELLING_IGNORE");
  SetItemTextById(kGroupDictionary, L"IDS_SPELLING_FRAME2");
  for (const Box& box : kBoxes) SetItemTextById(box.id, box.text);

  std::wstring wanted;
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.spelling.get());
    // Any value other than 0 shows as checked; Apply writes it back as 1.
    for (const Box& box : kBoxes) ItemAs<QCheckBox>(box.id)->setChecked(settings.spelling.get()->*box.key != 0);
    wanted = settings.spelling->DICTNAME;
  }

  // Emptied first so that entries of an earlier listing can't shift the indexes.
  dictionaries_.clear();
  found_ = Telvar::SpellCtrl::ListDictionaries(
      PathJoin(programFolder_.empty() ? GetProgramFolder() : programFolder_, L"dict"),
      dictionaries_);
  if (found_) {
    // The chat inputs check with what is installed now.
    auto& table = GetSpellDictionaries();
    // Languages no longer installed drop out here. If no dictionaries are found, this branch is
    // skipped and the table keeps its contents. Of two entries with the same language the later
    // one wins in the table, though both appear in the list.
    table.clear();
    for (const Telvar::SpellDictionary& entry : dictionaries_) {
      table[entry.language] = entry;
      list->addItem(Platform::ToQString(entry.name));
    }
    const QString prefix = Platform::ToQString(wanted);
    // The first entry that starts with the stored name is taken, ignoring case: "english" would
    // select "English (UK)". An empty stored name is a prefix of everything and so selects the
    // first entry. Without a match the index stays -1 and the list shows no choice.
    int selected = -1;
    for (int i = 0; i < list->count() && selected < 0; ++i)
      if (list->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) selected = i;
    list->setCurrentIndex(selected);
  } else {
    // This text takes index 0 without standing for a dictionary, which is why OnApply tests found_
    // before it uses the index.
    list->addItem(Platform::ToQString(LangString(L"IDS_SPELLING_NODICTS")));
    list->setCurrentIndex(0);
  }
  list->setEnabled(found_);
  connect(list, &QComboBox::activated, this, [this] { SetModified(true); });
  initialised_ = true;
}

bool PropPageSpelling::OnApply() {
  if (!initialised_) return true;
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.spelling.get());
  for (const Box& box : kBoxes)
    settings.spelling.get()->*box.key = ItemAs<QCheckBox>(box.id)->isChecked() ? 1 : 0;
  const int selected = ItemAs<QComboBox>(kDictionaries)->currentIndex();
  // With nothing selected the index is -1, and the stored dictionary is left as it is.
  if (found_ && selected >= 0 && selected < static_cast<int>(dictionaries_.size())) {
    const Telvar::SpellDictionary& chosen = dictionaries_[static_cast<size_t>(selected)];
    settings.spelling->DICTNAME = chosen.name;
    settings.spelling->DICTLANGUAGE = chosen.language;
    // The file is named after the language: folder "d" and language "en_GB" give "d/en_GB.aspell".
    settings.spelling->DICTFILEPATH = chosen.folder + L"/" + chosen.language + L".aspell";
  }
  return true;
}

}  // namespace QN

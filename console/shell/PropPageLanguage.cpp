/*
 * Builds the language page, selects the pack named in the settings and, on Apply, writes the path
 * of the chosen pack back. OnInitDialog has to run first, since OnApply reports success and stores
 * nothing until the page is initialised. Both go through LangFolder, so a file name taken from the
 * combo box is joined to the folder it was listed from. The language settings are read and written
 * under their category's lock.
 */
#include "console/shell/PropPageLanguage.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "common/AppSettings.h"
#include "common/StringUtil.h"
#include "common/ui/TelvarLangComboBox.h"
#include "shared/LangManager.h"

namespace QN {

PropPageLanguage::PropPageLanguage(std::wstring programFolder)
    : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_LANGUAGE")),
      programFolder_(std::move(programFolder)) {}

std::wstring PropPageLanguage::LangFolder() const {
  return PathJoin(programFolder_.empty() ? GetProgramFolder() : programFolder_, L"lang");
}

void PropPageLanguage::OnInitDialog() {
  const Telvar::DialogUnits du = Units();
  auto* group = AddItem<QGroupBox>(kGroup);
  auto* label = new QLabel(group);
  Platform::SetControlId(label, kLabel);
  label->setWordWrap(true);
  combo_ = new TelvarLangComboBox(group);
  Platform::SetControlId(combo_, kCombo);
  auto* inner = new QVBoxLayout(group);
  inner->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  inner->setSpacing(du.Y(3));
  inner->addWidget(label);
  inner->addWidget(combo_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  outer->addWidget(group);
  outer->addStretch(1);

  SetItemTextById(kGroup, L"IDS_LANGUAGE_FRAME1");
  SetItemTextById(kLabel, L"IDS_LANGUAGE_LABEL1");

  if (combo_->Fill(LangFolder())) {
    std::wstring current;
    {
      // The path is copied out in a scope of its own, so the lock is released before the combo box
      // is touched.
      AppSettings& settings = GetAppSettings();
      Telvar::SettingsCategoryLock lock(settings.language.get());
      current = settings.language->LANGUAGEFILEPATH;
    }
    // A path written on another system may use backslashes.
    const size_t slash = current.find_last_of(L"/\\");
    // Only the file name is matched, so a pack is found even if the program folder has moved:
    // "a\lang\x" gives "x". A path that ends in a separator gives an empty name and selects
    // nothing.
    const std::wstring name = slash == std::wstring::npos ? current : current.substr(slash + 1);
    if (name.empty() || !combo_->SelectByFileName(name)) combo_->setCurrentIndex(-1);
  } else {
    Platform::ShowMessageBox(Id(), LangString(L"IDS_LANGUAGE_MSG_NOPACKS_TXT"),
                             LangString(L"IDS_LANGUAGE_MSG_NOPACKS_CAP"),
                             Platform::MB_ICONERROR);
  }
  // Every choice counts, the same pack again too.
  connect(combo_, &QComboBox::activated, this, [this] {
    // Qt emits activated for the user's choices only, so the selection made above doesn't mark the
    // page as changed.
    SetNeedsRestart(true);
    SetModified(true);
  });
  initialised_ = true;
}

bool PropPageLanguage::OnApply() {
  if (!initialised_) return true;
  std::wstring file;
  // Without a choice (the wizard applies every page) the pack in use stays.
  if (!combo_->GetFileName(combo_->currentIndex(), file) || file.empty()) return true;
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.language.get());
  // The path is built anew from the present folder, which also replaces a stored path that pointed
  // elsewhere.
  settings.language->LANGUAGEFILEPATH = PathJoin(LangFolder(), file);
  return true;
}

}  // namespace QN

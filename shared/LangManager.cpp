/*
 * Loads a language pack into a table of texts by id and hands those texts to windows, dialog items
 * and message boxes. Load fills the table, GetString reads it, and the methods that show text go
 * through GetString, so an unknown id appears as itself. The Lang functions at the end forward to
 * one manager shared by the whole program.
 */
#include "shared/LangManager.h"

#include "shared/Utf8File.h"
#include "shared/XmlDocument.h"

LangManager::LangManager() = default;
LangManager::~LangManager() = default;

bool LangManager::Load(const std::wstring& path) {
  std::wstring text;
  // An unreadable file becomes an empty document, which SetDocument refuses, so it takes the same
  // way out as malformed XML.
  if (!ReadUtf8File(path, text)) text.clear();
  XmlDocument xml;
  if (!xml.SetDocument(std::move(text))) return !table_.empty() && loaded_;

  // From here the old pack is gone, even if the new file turns out to hold no texts; Load then
  // returns false and GetString gives back ids.
  if (loaded_) {
    table_.clear();
    info_ = LanguagePackInfo{};
    loaded_ = false;
  }
  // The elements are read in this order; a missing one ends the reading there.
  if (xml.FindElement(L"languagepack") && xml.FindChildElement(L"code")) {
    info_.code = xml.GetChildText();
    // Each search goes on from the child found last: with title placed before code, title is not
    // found here, no string is read and Load returns false.
    if (xml.FindChildElement(L"title")) {
      info_.title = xml.GetChildText();
      if (xml.FindChildElement(L"rtl")) {
        info_.rightToLeft = xml.GetChildText() == L"true";
        while (xml.FindChildElement(L"string")) {
          std::wstring id = xml.GetChildAttribute(L"id");
          std::wstring value = xml.GetChildText();
          // The first of two equal ids wins; an empty value is skipped so that the id shows
          // instead of a blank.
          if (!id.empty() && !value.empty()) table_.try_emplace(std::move(id), std::move(value));
        }
      }
    }
  }
  loaded_ = !table_.empty();
  return loaded_;
}

std::wstring LangManager::GetString(std::wstring_view id, bool* found) const {
  if (loaded_) {
    const auto it = table_.find(id);
    if (it != table_.end()) {
      if (found) *found = true;
      return it->second;
    }
  }
  if (found) *found = false;
  return std::wstring(id);
}

bool LangManager::ApplyWindowText(Platform::WindowId window, std::wstring_view id) const {
  Platform::IWindowTextUi* ui = Platform::Ui().windowText;
  if (!window || !ui) return false;
  return ui->SetWindowText(window, GetString(id));
}

bool LangManager::ApplyDlgItemText(Platform::WindowId dialog, int itemId,
                                   std::wstring_view id) const {
  Platform::IWindowTextUi* ui = Platform::Ui().windowText;
  if (!dialog || !ui) return false;
  return ui->SetDlgItemText(dialog, itemId, GetString(id));
}

int LangManager::ShowMessageBox(Platform::WindowId owner, std::wstring_view textId,
                                std::wstring_view captionId, unsigned flags) const {
  return Platform::ShowMessageBox(owner, GetString(textId), GetString(captionId), flags);
}

LangManager& GlobalLangManager() {
  static LangManager manager;
  return manager;
}

bool LangLoadPack(const std::wstring& path) { return GlobalLangManager().Load(path); }

std::wstring LangString(std::wstring_view id, bool* found) {
  return GlobalLangManager().GetString(id, found);
}

bool LangSetWindowText(Platform::WindowId window, std::wstring_view id) {
  return GlobalLangManager().ApplyWindowText(window, id);
}

bool LangSetDlgItemText(Platform::WindowId dialog, int itemId, std::wstring_view id) {
  return GlobalLangManager().ApplyDlgItemText(dialog, itemId, id);
}

int LangMessageBox(Platform::WindowId owner, std::wstring_view textId,
                   std::wstring_view captionId, unsigned flags) {
  return GlobalLangManager().ShowMessageBox(owner, textId, captionId, flags);
}

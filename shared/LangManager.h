// Language packs: every user-visible text is looked up by its text id in the loaded pack.
// A missing id never fails: the id itself is shown.
//
// Each program has one global LangManager. Load runs on the UI thread during start-up, before
// other threads look texts up; afterwards the table is only read, from any thread, without a
// lock.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/Format.h"
#include "platform/core/Text.h"
#include "platform/core/Ui.h"

struct LanguagePackInfo {
  std::wstring code = L"<unknown>";
  std::wstring title = L"<unknown>";
  bool rightToLeft = false;
};

class LangManager {
 public:
  LangManager();
  virtual ~LangManager();
  LangManager(const LangManager&) = delete;
  LangManager& operator=(const LangManager&) = delete;

  // True when the table holds at least one text afterwards. A file that is missing or not
  // well-formed leaves the previous pack in use.
  bool Load(const std::wstring& path);

  // The pack's text for `id` (found = true), else the id itself (found = false).
  std::wstring GetString(std::wstring_view id, bool* found = nullptr) const;

  // Window and dialog-item texts and message boxes through the installed UI services.
  bool ApplyWindowText(Platform::WindowId window, std::wstring_view id) const;
  bool ApplyDlgItemText(Platform::WindowId dialog, int itemId, std::wstring_view id) const;
  int ShowMessageBox(Platform::WindowId owner, std::wstring_view textId,
                     std::wstring_view captionId, unsigned flags) const;

  bool IsLoaded() const { return loaded_; }
  const LanguagePackInfo& GetInfo() const { return info_; }
  const std::wstring& GetCode() const { return info_.code; }
  const std::wstring& GetTitle() const { return info_.title; }
  bool IsRightToLeft() const { return info_.rightToLeft; }

 private:
  bool loaded_ = false;
  std::unordered_map<std::wstring, std::wstring, Platform::WideKeyHash, std::equal_to<>> table_;
  LanguagePackInfo info_;
};

// The program's one language manager.
LangManager& GlobalLangManager();

bool LangLoadPack(const std::wstring& path);
std::wstring LangString(std::wstring_view id, bool* found = nullptr);
bool LangSetWindowText(Platform::WindowId window, std::wstring_view id);
bool LangSetDlgItemText(Platform::WindowId dialog, int itemId, std::wstring_view id);
// Call on the UI thread only.
int LangMessageBox(Platform::WindowId owner, std::wstring_view textId,
                   std::wstring_view captionId, unsigned flags);

// The pack's text used as a printf-style format (Windows wide conventions). Formats come from
// a file, so conversions are checked against the arguments: a mismatch stays as text instead
// of reading a wrong argument. A missing id gives the id itself.
template <typename... Args>
std::wstring LangFormat(std::wstring_view id, const Args&... args) {
  bool found = false;
  std::wstring format = GlobalLangManager().GetString(id, &found);
  if (!found) return format;
  return Platform::FormatWide(format, args...);
}

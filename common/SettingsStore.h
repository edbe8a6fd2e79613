// The settings document: categories of values with their own locks, read from and written to one
// XML file ("settings.xml"), exported and imported.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/CriticalSection.h"

class XmlDocument;

namespace Telvar {

class SettingsStore;

// One section of the settings file. Subclasses hold their values as plain members, guarded by
// the category's lock: every reader and writer outside the store holds a SettingsCategoryLock.
class SettingsCategory {
 public:
  explicit SettingsCategory(std::wstring sectionName);
  virtual ~SettingsCategory();
  SettingsCategory(const SettingsCategory&) = delete;
  SettingsCategory& operator=(const SettingsCategory&) = delete;

  // Takes every value of the category from the store's last loaded text.
  virtual void Load() = 0;
  // The category's section: open line, one value line per key, close line.
  virtual std::wstring ToXml() = 0;

  void Lock() { lock_.Enter(); }
  void Unlock() { lock_.Leave(); }
  // Takes the lock only when it is free at once.
  bool TryLock() { return lock_.TryEnter(); }

  const std::wstring& SectionName() const { return sectionName_; }
  SettingsStore* Store() const { return store_; }

  // The "value" attribute of the key's element in this section of the loaded text; empty when
  // anything is missing (an empty attribute counts as missing).
  std::wstring FindValue(std::wstring_view key) const;
  // Empty value -> `def`; otherwise the leading decimal number (a text with no number gives 0,
  // beyond 32 bits the nearest 32-bit limit).
  int32_t GetInt(std::wstring_view key, int32_t def) const;
  std::wstring GetString(std::wstring_view key, const std::wstring& def) const;
  // Base64 value of exactly `size` bytes into `dest`; anything else copies `def` (which may be
  // `dest` itself).
  void GetBinary(std::wstring_view key, void* dest, size_t size, const void* def) const;

  std::wstring SectionOpen() const;
  std::wstring SectionClose() const;
  static std::wstring IntLine(std::wstring_view key, int32_t value);
  static std::wstring StringLine(std::wstring_view key, std::wstring_view value);
  static std::wstring BinaryLine(std::wstring_view key, const void* bytes, size_t size);

  // How a loaded value is taken, key by key, so that one bad value never spoils the others.
  enum class Missing { kKeepCurrent, kEmpty };

  // Missing or empty: `member` keeps its value. A value that is no number, lies beyond 32 bits
  // or outside [min, max]: the built-in default, with a warning in the event log.
  void ReadInt(std::wstring_view key, int32_t& member, int32_t builtIn, int32_t min = INT32_MIN,
               int32_t max = INT32_MAX) const;
  void ReadString(std::wstring_view key, std::wstring& member, Missing missing) const;
  // Missing: unchanged. Not Base64 of exactly `size` bytes, or refused by `valid`: `builtIn`.
  void ReadBinary(std::wstring_view key, void* member, size_t size, const void* builtIn,
                  bool (*valid)(const void* bytes) = nullptr) const;
  void WarnDefaultUsed(std::wstring_view key) const;

  // Table of plain integer and text keys in file order; categories with only such keys load and
  // write themselves from it.
  template <class Category>
  struct Key {
    const wchar_t* name;
    int32_t Category::*intMember = nullptr;
    std::wstring Category::*textMember = nullptr;
    int32_t builtIn = 0;
    int32_t min = INT32_MIN;
    int32_t max = INT32_MAX;
    Missing missing = Missing::kKeepCurrent;
  };
  template <class Category>
  static constexpr Key<Category> IntKey(const wchar_t* name, int32_t Category::*member,
                                        int32_t builtIn, int32_t min = INT32_MIN,
                                        int32_t max = INT32_MAX) {
    return {name, member, nullptr, builtIn, min, max, Missing::kKeepCurrent};
  }
  template <class Category>
  static constexpr Key<Category> TextKey(const wchar_t* name, std::wstring Category::*member,
                                         Missing missing = Missing::kKeepCurrent) {
    return {name, nullptr, member, 0, INT32_MIN, INT32_MAX, missing};
  }
  template <class Category>
  std::wstring KeyLines(const Category& self, std::span<const Key<Category>> keys) const {
    std::wstring text;
    for (const Key<Category>& k : keys)
      text +=
          k.intMember ? IntLine(k.name, self.*k.intMember) : StringLine(k.name, self.*k.textMember);
    return text;
  }
  template <class Category>
  void LoadKeys(Category& self, std::span<const Key<Category>> keys) const {
    for (const Key<Category>& k : keys) {
      if (k.intMember)
        ReadInt(k.name, self.*k.intMember, k.builtIn, k.min, k.max);
      else
        ReadString(k.name, self.*k.textMember, k.missing);
    }
  }

 private:
  friend class SettingsStore;

  Platform::CriticalSection lock_;
  SettingsStore* store_ = nullptr;
  std::wstring sectionName_;
};

// Scoped lock of one category; re-entrant, so a holder may take it again.
class SettingsCategoryLock {
 public:
  explicit SettingsCategoryLock(SettingsCategory* category, bool alreadyLocked = false);
  explicit SettingsCategoryLock(SettingsCategory& category, bool alreadyLocked = false)
      : SettingsCategoryLock(&category, alreadyLocked) {}
  ~SettingsCategoryLock();
  SettingsCategoryLock(const SettingsCategoryLock&) = delete;
  SettingsCategoryLock& operator=(const SettingsCategoryLock&) = delete;

  void Lock();
  void Unlock();

 private:
  SettingsCategory* category_;
  bool held_;
};

class SettingsStore {
 public:
  SettingsStore(std::wstring name, std::wstring version);
  virtual ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The store does not own its categories; their order is the order of the sections.
  void AddCategory(SettingsCategory* category);

  std::wstring RootName() const;
  std::wstring RootOpenTag() const;
  std::wstring RootCloseTag() const;

  void SetImportExportTitle(const std::wstring& title) { title_ = title; }
  void SetImportExportFilter(const std::wstring& filter) { filter_ = filter; }

  // The whole file text of the current values (each category under its lock).
  std::wstring BuildText();
  // Writes the file atomically (owner-only); on failure creates its folder and tries once more.
  bool Save(const std::wstring& path);
  // Reads the file and lets every category take its values. A missing file is made new with the
  // current values; a damaged one is first kept aside under another name. False (and no value
  // changed) when the file cannot be read and no new one can be made.
  bool Load(const std::wstring& path);
  // 1 saved, 0 cancelled, -1 failed (no file chooser, or the save failed).
  int Export();
  // 1 imported and saved to `settingsPath`, 0 cancelled, -1 failed (file refused, save failed).
  int Import(const std::wstring& settingsPath);
  // Whether `path` holds a well-formed settings document of this program.
  bool CheckImportFile(const std::wstring& path);

  // The text of the last load.
  const std::wstring& Text() const { return text_; }

 private:
  friend class SettingsCategory;

  // `text` parsed, when it is a well-formed document with our root; else null.
  std::unique_ptr<XmlDocument> Parse(const std::wstring& text) const;
  // Takes `text` as the loaded text and lets every category read it (nothing when `document`
  // is null: each category then decides what a missing value means).
  void LoadText(std::wstring text, std::unique_ptr<XmlDocument> document);
  std::wstring FindValue(std::wstring_view section, std::wstring_view key) const;
  bool WriteText(const std::wstring& path, const std::wstring& text);

  std::vector<SettingsCategory*> categories_;
  std::wstring text_;
  std::wstring name_;
  std::wstring version_;
  std::wstring title_;
  std::wstring filter_;
  // `text_` parsed once per load; null when it is not a well-formed document.
  std::unique_ptr<XmlDocument> document_;
};

}  // namespace Telvar

/*
 * Holds the parsed settings file in memory and moves values between it and the registered
 * categories. Loading parses the text, then locks each category in turn and lets it fetch its
 * values through FindValue, which searches the document by section and key. Saving runs the other
 * way: each locked category returns its section as text, and the store wraps the sections in the
 * root element and writes the file. Categories have to be added before loading or saving, since
 * only registered ones take part. Import and export use the same two paths.
 */
#include "common/SettingsStore.h"

#include <sys/stat.h>

#include <cstring>

#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "platform/core/Files.h"
#include "platform/core/Numbers.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/core/Ui.h"
#include "shared/XmlDocument.h"

namespace Telvar {

namespace {

constexpr wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
// Attribute values escape quotes and apostrophes as well as <, & and >.
constexpr unsigned kEscapeQuotes = 0x100;

// Something (file, folder, anything) stands at `path`.
bool PathTaken(const std::wstring& path) {
  struct stat st {};
  return ::stat(Platform::NativePath(path).c_str(), &st) == 0;
}

enum class IntParse { kMissing, kMalformed, kOk };

// Writes the result only for kOk. Text after the digits does not make a value malformed, but a
// number outside 32 bits does, such as 3000000000.
IntParse ParseInt(const std::wstring& value, int32_t& out) {
  if (value.empty()) return IntParse::kMissing;
  size_t consumed = 0;
  const int64_t number = Platform::WcsToInt64(value, 10, &consumed);
  if (consumed == 0 || number < INT32_MIN || number > INT32_MAX) return IntParse::kMalformed;
  out = static_cast<int32_t>(number);
  return IntParse::kOk;
}

}  // namespace

// --- SettingsCategory --------------------------------------------------------------------------

SettingsCategory::SettingsCategory(std::wstring sectionName)
    : sectionName_(std::move(sectionName)) {}

SettingsCategory::~SettingsCategory() = default;

std::wstring SettingsCategory::FindValue(std::wstring_view key) const {
  return store_ ? store_->FindValue(sectionName_, key) : std::wstring();
}

// Neither checks a range nor logs, unlike ReadInt, so callers judge the number themselves.
int32_t SettingsCategory::GetInt(std::wstring_view key, int32_t def) const {
  const std::wstring value = FindValue(key);
  if (value.empty()) return def;
  return Platform::WcsToLong32(value, 10);
}

std::wstring SettingsCategory::GetString(std::wstring_view key, const std::wstring& def) const {
  std::wstring value = FindValue(key);
  return value.empty() ? def : value;
}

// Falls back to the default bytes without a log entry when the value is absent or decodes to
// another length. The destination and the default may be the same buffer or overlap.
void SettingsCategory::GetBinary(std::wstring_view key, void* dest, size_t size,
                                 const void* def) const {
  const std::string base64 = Platform::WideToAnsi(FindValue(key));
  const std::string bytes = base64.empty() ? std::string() : Base64Decode(base64);
  const void* source = bytes.size() == size && !base64.empty() ? bytes.data() : def;
  if (source != dest && size > 0) std::memmove(dest, source, size);
}

// An absent key keeps the member as it is, while an unusable value sets the built-in default. A
// number out of range is not clamped: a stored 0 for a key with minimum 1 and default 15 gives 15.
void SettingsCategory::ReadInt(std::wstring_view key, int32_t& member, int32_t builtIn, int32_t min,
                               int32_t max) const {
  int32_t number = 0;
  switch (ParseInt(FindValue(key), number)) {
    case IntParse::kMissing:
      return;
    case IntParse::kOk:
      if (number >= min && number <= max) {
        member = number;
        return;
      }
      [[fallthrough]];
    case IntParse::kMalformed:
      WarnDefaultUsed(key);
      member = builtIn;
  }
}

// An absent key and an empty value look alike here; the last argument decides whether they clear
// the member or leave it.
void SettingsCategory::ReadString(std::wstring_view key, std::wstring& member,
                                  Missing missing) const {
  std::wstring value = FindValue(key);
  if (!value.empty())
    member = std::move(value);
  else if (missing == Missing::kEmpty)
    member.clear();
}

void SettingsCategory::ReadBinary(std::wstring_view key, void* member, size_t size,
                                  const void* builtIn, bool (*valid)(const void*)) const {
  const std::string base64 = Platform::WideToAnsi(FindValue(key));
  if (base64.empty()) return;
  const std::string bytes = Base64Decode(base64);
  // The length is compared first, so the check function can read the full size.
  if (bytes.size() == size && (!valid || valid(bytes.data()))) {
    std::memcpy(member, bytes.data(), size);
    return;
  }
  WarnDefaultUsed(key);
  std::memcpy(member, builtIn, size);
}

void SettingsCategory::WarnDefaultUsed(std::wstring_view key) const {
  Log(Platform::kLogWarning, L"Settings: the value of %s in %s is not usable; the default is used.",
      std::wstring(key), sectionName_);
}

std::wstring SettingsCategory::SectionOpen() const { return L"<" + sectionName_ + L">\n"; }

std::wstring SettingsCategory::SectionClose() const { return L"</" + sectionName_ + L">\n"; }

std::wstring SettingsCategory::IntLine(std::wstring_view key, int32_t value) {
  return L"\t<" + std::wstring(key) + L" value=\"" + std::to_wstring(value) + L"\"/>\n";
}

std::wstring SettingsCategory::StringLine(std::wstring_view key, std::wstring_view value) {
  return L"\t<" + std::wstring(key) + L" value=\"" +
         XmlDocument::EncodeEntities(value, kEscapeQuotes) + L"\"/>\n";
}

std::wstring SettingsCategory::BinaryLine(std::wstring_view key, const void* bytes, size_t size) {
  // Needs no escaping: the Base64 alphabet has no character that is special in XML.
  return L"\t<" + std::wstring(key) + L" value=\"" + Base64Encode(bytes, size) + L"\"/>\n";
}

// --- SettingsCategoryLock ----------------------------------------------------------------------

SettingsCategoryLock::SettingsCategoryLock(SettingsCategory* category, bool alreadyLocked)
    : category_(category), held_(false) {
  // When the caller already holds the lock, held_ stays false and the destructor leaves that lock
  // alone.
  if (!alreadyLocked) Lock();
}

SettingsCategoryLock::~SettingsCategoryLock() { Unlock(); }

void SettingsCategoryLock::Lock() {
  if (held_ || !category_) return;
  category_->Lock();
  held_ = true;
}

void SettingsCategoryLock::Unlock() {
  if (!held_) return;
  category_->Unlock();
  held_ = false;
}

// --- SettingsStore -----------------------------------------------------------------------------

SettingsStore::SettingsStore(std::wstring name, std::wstring version)
    : name_(std::move(name)), version_(std::move(version)) {}

SettingsStore::~SettingsStore() = default;

// Stores the pointer without taking ownership, so the category must outlive its use by the store.
// The order of the calls is the order of the sections in the file.
void SettingsStore::AddCategory(SettingsCategory* category) {
  category->store_ = this;
  categories_.push_back(category);
}

std::wstring SettingsStore::RootName() const { return name_ + L"_Settings"; }

std::wstring SettingsStore::RootOpenTag() const {
  return L"<" + RootName() + L" version=\"" + version_ + L"\">";
}

std::wstring SettingsStore::RootCloseTag() const { return L"</" + RootName() + L">"; }

std::wstring SettingsStore::BuildText() {
  std::wstring text = kDeclaration;
  text += RootOpenTag();
  text += L"\n";
  for (SettingsCategory* category : categories_) {
    SettingsCategoryLock lock(category);
    text += category->ToXml();
    text += L"\n";
  }
  text += RootCloseTag();
  return text;
}

// Owner-only: the file holds the account file's key and the protected proxy password.
bool SettingsStore::WriteText(const std::wstring& path, const std::wstring& text) {
  const std::string bytes = Platform::WideToUtf8(text);
  if (Platform::WriteFileAtomically(path, bytes, 0600)) return true;
  // The first attempt may have failed because the folder does not exist yet, so create it and try
  // once more.
  const std::wstring folder = GetFolderPart(path);
  if (folder.empty() || !CreateFolderTree(folder)) return false;
  return Platform::WriteFileAtomically(path, bytes, 0600);
}

bool SettingsStore::Save(const std::wstring& path) { return WriteText(path, BuildText()); }

// Returns false before any category is loaded when the file is unreadable, a new one cannot be
// written or a damaged one cannot be kept aside. After a damaged file the categories are loaded
// even if the final save fails.
bool SettingsStore::Load(const std::wstring& path) {
  std::wstring text;
  if (!ReadTextFile(path, text)) {
    // Something we cannot read is left alone: replacing it could destroy the user's settings.
    if (PathTaken(path)) return false;
    if (!Save(path)) return false;
    // Without a document the look-ups come back empty, but the categories still run their Load.
    LoadText(std::wstring(), nullptr);
    return true;
  }
  std::unique_ptr<XmlDocument> document = Parse(text);
  if (document) {
    LoadText(std::move(text), std::move(document));
    return true;
  }
  // Damaged: keep it for the user, then start a new file as for a missing one.
  const std::wstring aside = Platform::KeepAside(path);
  // Without a kept copy the damaged file must stay, or the save below would overwrite it.
  if (aside.empty()) return false;
  Log(Platform::kLogWarning, L"The settings file was damaged and has been kept as %s.", aside);
  LoadText(std::move(text), nullptr);
  return Save(path);
}

std::unique_ptr<XmlDocument> SettingsStore::Parse(const std::wstring& text) const {
  auto document = std::make_unique<XmlDocument>();
  // Only a well-formed document with our root is read.
  if (!document->SetDocument(std::wstring_view(text)) || !document->FindElement(RootName().c_str()))
    return nullptr;
  return document;
}

void SettingsStore::LoadText(std::wstring text, std::unique_ptr<XmlDocument> document) {
  text_ = std::move(text);
  document_ = std::move(document);
  for (SettingsCategory* category : categories_) {
    SettingsCategoryLock lock(category);
    category->Load();
  }
}

std::wstring SettingsStore::FindValue(std::wstring_view section, std::wstring_view key) const {
  if (!document_) return {};
  XmlDocument& doc = *document_;
  // The document has one cursor, which the previous look-up may have left inside an element. Start
  // from the top, then step from root to section to key.
  doc.ResetPosition();
  if (!doc.FindElement(RootName().c_str())) return {};
  if (!doc.FindChildElement(std::wstring(section).c_str()) || !doc.EnterElement()) return {};
  if (!doc.FindChildElement(std::wstring(key).c_str()) || !doc.EnterElement()) return {};
  return doc.GetAttribute(L"value");
}

// Returns 1 when saved, 0 when the chooser gives no path, -1 when there is no chooser or writing
// fails.
int SettingsStore::Export() {
  Platform::IFileChooserUi* chooser = Platform::Ui().fileChooser;
  if (!chooser) return -1;
  std::wstring path;
  if (!chooser->ChooseFile(0, true, title_, filter_, L"xml", path)) return 0;
  return Save(path) ? 1 : -1;
}

int SettingsStore::Import(const std::wstring& settingsPath) {
  Platform::IFileChooserUi* chooser = Platform::Ui().fileChooser;
  if (!chooser) return -1;
  std::wstring path;
  if (!chooser->ChooseFile(0, false, title_, filter_, L"", path)) return 0;
  std::wstring text;
  // A refused file ends here, before the current values are touched.
  if (!CheckImportFile(path) || !ReadTextFile(path, text)) return -1;
  std::unique_ptr<XmlDocument> document = Parse(text);
  LoadText(std::move(text), std::move(document));
  // Writing to the program's own file makes the imported values last; if that fails, they are
  // still in effect in memory.
  return Save(settingsPath) ? 1 : -1;
}

bool SettingsStore::CheckImportFile(const std::wstring& path) {
  std::wstring text;
  if (!ReadTextFile(path, text)) return false;
  XmlDocument doc;
  if (!doc.SetDocument(text)) return false;
  // The root's opening tag is searched for without its angle brackets. Unlike in Parse, the text
  // includes the version attribute.
  const std::wstring open = RootOpenTag();
  return doc.FindElement(open.substr(1, open.size() - 2).c_str());
}

}  // namespace Telvar

/*
 * Serves keys and values from a flat list in memory that mirrors a line-based text file. An
 * operation opens a Session, which takes the mutex, then a file lock, then reloads the list if the
 * file's stamp has changed; changes end in Commit, which writes the whole file again. The tree
 * exists only in the key paths, so parents and subkeys are found by comparing prefixes. Code that
 * touches the list relies on a live Session, and roots other than the current user's are turned
 * away before one is opened.
 */
#include "platform/core/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "platform/core/Diagnostics.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

namespace Platform {
namespace {

constexpr char kHeader[] = "telvar-registry 1";

// Leaves one spelling for each path: "/A//B/" becomes "A\B". Letter case is kept, since the
// comparisons ignore it.
std::wstring NormalizeKeyPath(const std::wstring& path) {
  std::wstring out;
  for (wchar_t c : path) {
    if (c == L'/') c = L'\\';
    if (c == L'\\' && (out.empty() || out.back() == L'\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  return out;
}

// The character after the prefix decides: "A\B\C" is below "A\B", but "A\BC" is not. An empty
// parent matches every key.
bool IsSameOrBelow(const std::wstring& key, const std::wstring& parent) {
  if (key.size() < parent.size()) return false;
  if (!EqualsNoCase(std::wstring_view(key).substr(0, parent.size()), parent)) return false;
  return key.size() == parent.size() || parent.empty() || key[parent.size()] == L'\\';
}

// Names and paths are stored percent-escaped so that one entry is one line of plain words.
std::string Escape(const std::wstring& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : WideToUtf8(text)) {
    // Space and control bytes would split a line into wrong words, so a space becomes "%20".
    // Escaping "%" itself as "%25" keeps the lone "%" free for the empty name. Bytes from 0x80 up
    // pass unchanged, which leaves UTF-8 text readable.
    if (c <= 0x20 || c == '%' || c == 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out.empty() ? "%" : out;  // a lone "%" stands for the empty name
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::wstring> Unescape(const std::string& text) {
  if (text == "%") return std::wstring();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two more characters: in "%4" the index 0 + 2 reaches the size 2, so the text
    // is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = HexDigit(text[i + 1]);
    int lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked after decoding, because escapes can produce arbitrary bytes.
  if (!IsValidUtf8(out)) return std::nullopt;
  return Utf8ToWide(out);
}

// Empty data is written as "-", since Load splits lines at blanks and would otherwise miss the
// third word of a value line.
std::string HexBytes(const std::string& data) {
  static const char* hex = "0123456789abcdef";
  std::string out = data.empty() ? "-" : "";
  for (unsigned char c : data) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::optional<std::string> ParseHexBytes(const std::string& text) {
  if (text == "-") return std::string();
  if (text.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace

// Holds the store's lock and the file lock for one operation, with the file loaded.
class RegistryStore::Session {
 public:
  // The mutex comes first because the members that Load changes are shared between threads; the
  // file lock then keeps other processes out. The lock sits on a separate ".lock" file, as the
  // registry file itself can be moved aside while the lock is held.
  explicit Session(RegistryStore& store) : store_(store), lock_(store.mutex_) {
    file_ = store_.CurrentFile();
    const std::wstring folder = file_.substr(0, file_.rfind(kPathSeparator));
    CreateFolders(folder, 0700);
    lockFd_ = ::open(NativePath(file_ + L".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0) {
      while (::flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    // The result is not needed here: after a failed load the list is empty, and the operation goes
    // on with an empty store.
    store_.Load(file_);
  }
  // This body runs before the members are destroyed, so the file lock is released while the mutex
  // is still held.
  ~Session() {
    if (lockFd_ >= 0) ::close(lockFd_);  // closing releases the flock
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool Commit() { return store_.Save(file_); }

 private:
  RegistryStore& store_;
  std::unique_lock<std::recursive_mutex> lock_;
  std::wstring file_;
  int lockFd_ = -1;
};

RegistryStore::RegistryStore() : followsEnvironment_(true) {}

RegistryStore::RegistryStore(std::wstring file)
    : followsEnvironment_(false), fixedFile_(std::move(file)) {}

RegistryStore& RegistryStore::CurrentUser() {
  static RegistryStore store;
  return store;
}

// Worked out anew for each Session; when the environment now leads to another file, the name
// differs from `loadedFile_` and Load reads that one.
std::wstring RegistryStore::CurrentFile() const {
  return followsEnvironment_ ? UserConfigFolder() + L"/Telvar/registry" : fixedFile_;
}

std::wstring RegistryStore::File() const { return CurrentFile(); }

std::wstring RegistryStore::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

bool RegistryStore::Load(const std::wstring& file) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(NativePath(file).c_str(), &st) == 0) {
    // The inode is part of the stamp so that a replaced file is noticed even when its time and
    // size are equal.
    stamp = {true, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
             static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino)};
  }
  if (file == loadedFile_ && stamp == loadedStamp_) return true;
  loadedFile_ = file;
  loadedStamp_ = stamp;
  keys_.clear();
  if (!stamp.exists) return true;

  auto bytes = ReadWholeFile(file);
  bool ok = bytes.has_value();
  // Parsed into a local list, so that a file damaged halfway through contributes no keys at all.
  std::vector<Key> keys;
  if (ok) {
    std::istringstream in(*bytes);
    std::string line;
    ok = std::getline(in, line) && line == kHeader;
    while (ok && std::getline(in, line)) {
      if (line.empty()) continue;
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "key") {
        std::string path;
        ok = static_cast<bool>(words >> path);
        auto decoded = ok ? Unescape(path) : std::nullopt;
        ok = decoded.has_value();
        if (ok) keys.push_back({*decoded, {}});
      } else if (kind == "value" && !keys.empty()) {
        uint32_t type = 0;
        std::string name, data;
        ok = static_cast<bool>(words >> type >> name >> data);
        auto decodedName = ok ? Unescape(name) : std::nullopt;
        auto decodedData = ok ? ParseHexBytes(data) : std::nullopt;
        ok = decodedName && decodedData;
        if (ok)
          keys.back().values.push_back(
              {*decodedName, {static_cast<RegistryType>(type), *decodedData}});
      } else {
        ok = false;
      }
    }
  }
  if (!ok) {
    const std::wstring aside = KeepAside(file);
    lastError_ = L"The registry file " + file + L" is damaged; it was kept as " +
                 (aside.empty() ? std::wstring(L"(could not be moved)") : aside) +
                 L" and a new one was started.";
    LogLine(kLogError, lastError_);
    DebugTraceLine(lastError_);
    // The default stamp means "no file", which is the state once the file has been moved aside. If
    // the move failed, the stamps differ and the next operation reads the file again.
    loadedStamp_ = {};
    return false;
  }
  keys_ = std::move(keys);
  return true;
}

bool RegistryStore::Save(const std::wstring& file) {
  std::string out = std::string(kHeader) + "\n";
  for (const Key& key : keys_) {
    out += "key " + Escape(key.path) + "\n";
    for (const Value& v : key.values)
      out += "value " + std::to_string(static_cast<uint32_t>(v.value.type)) + " " +
             Escape(v.name) + " " + HexBytes(v.value.data) + "\n";
  }
  if (!WriteFileAtomically(file, out, 0600)) return false;
  loadedFile_.clear();  // re-stat on the next operation
  return true;
}

// The pointer leads into `keys_` and is valid only until a key is added or erased or the list is
// reloaded.
RegistryStore::Key* RegistryStore::FindKey(const std::wstring& path) {
  for (Key& k : keys_)
    if (EqualsNoCase(k.path, path)) return &k;
  return nullptr;
}

// An existing key is a success without a write. For "A\B\C" the missing ones of "A" and "A\B" are
// added before the key itself, and a single Commit stores them together.
bool RegistryStore::CreateKey(RegistryRoot root, const std::wstring& path) {
  if (root != RegistryRoot::CurrentUser) return false;
  const std::wstring norm = NormalizeKeyPath(path);
  Session session(*this);
  if (FindKey(norm)) return true;
  // Parents are created too, so that listing and deleting work on the whole tree.
  for (size_t pos = norm.find(L'\\'); pos != std::wstring::npos; pos = norm.find(L'\\', pos + 1))
    if (!FindKey(norm.substr(0, pos))) keys_.push_back({norm.substr(0, pos), {}});
  keys_.push_back({norm, {}});
  return session.Commit();
}

bool RegistryStore::KeyExists(RegistryRoot root, const std::wstring& path) {
  if (root != RegistryRoot::CurrentUser) return false;
  Session session(*this);
  return FindKey(NormalizeKeyPath(path)) != nullptr;
}

bool RegistryStore::DeleteKey(RegistryRoot root, const std::wstring& path) {
  if (root != RegistryRoot::CurrentUser) return false;
  const std::wstring norm = NormalizeKeyPath(path);
  // An empty path counts as the parent of every key, so going on would erase the whole store.
  if (norm.empty()) return false;
  Session session(*this);
  const size_t before = keys_.size();
  std::erase_if(keys_, [&](const Key& k) { return IsSameOrBelow(k.path, norm); });
  if (keys_.size() == before) return false;
  return session.Commit();
}

bool RegistryStore::SetValue(RegistryRoot root, const std::wstring& path,
                             const std::wstring& name, RegistryType type,
                             const std::string& data) {
  if (root != RegistryRoot::CurrentUser) return false;
  Session session(*this);
  Key* key = FindKey(NormalizeKeyPath(path));
  if (!key) return false;
  // A match keeps its place and the spelling of its name; only type and data change. The key must
  // exist already, as it is not created here.
  for (Value& v : key->values) {
    if (EqualsNoCase(v.name, name)) {
      v.value = {type, data};
      return session.Commit();
    }
  }
  key->values.push_back({name, {type, data}});
  return session.Commit();
}

std::optional<RegistryValue> RegistryStore::GetValue(RegistryRoot root, const std::wstring& path,
                                                     const std::wstring& name) {
  if (root != RegistryRoot::CurrentUser) return std::nullopt;
  Session session(*this);
  Key* key = FindKey(NormalizeKeyPath(path));
  if (!key) return std::nullopt;
  for (const Value& v : key->values)
    if (EqualsNoCase(v.name, name)) return v.value;
  return std::nullopt;
}

bool RegistryStore::DeleteValue(RegistryRoot root, const std::wstring& path,
                                const std::wstring& name) {
  if (root != RegistryRoot::CurrentUser) return false;
  Session session(*this);
  Key* key = FindKey(NormalizeKeyPath(path));
  if (!key) return false;
  const size_t before = key->values.size();
  std::erase_if(key->values, [&](const Value& v) { return EqualsNoCase(v.name, name); });
  if (key->values.size() == before) return false;
  return session.Commit();
}

std::vector<std::wstring> RegistryStore::ValueNames(RegistryRoot root, const std::wstring& path) {
  std::vector<std::wstring> names;
  if (root != RegistryRoot::CurrentUser) return names;
  Session session(*this);
  // A missing key and a key without values both give an empty list.
  if (Key* key = FindKey(NormalizeKeyPath(path)))
    for (const Value& v : key->values) names.push_back(v.name);
  return names;
}

}  // namespace Platform

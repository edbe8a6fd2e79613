// The per-user registry stand-in: keys with typed values, kept in one owner-only file under
// $XDG_CONFIG_HOME/Telvar/. Every operation re-reads the file when another process changed it
// and writes it back atomically under a file lock, so several processes share it safely.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// Value types with the Windows numbers.
enum class RegistryType : uint32_t { None = 0, String = 1, Binary = 3, DWord = 4 };

struct RegistryValue {
  RegistryType type = RegistryType::None;
  std::string data;
};

class RegistryStore {
 public:
  // The store of the current user (its file follows $XDG_CONFIG_HOME as it is at each call).
  static RegistryStore& CurrentUser();
  // A store over an explicit file.
  explicit RegistryStore(std::wstring file);

  // Key paths use "\" between names and compare without regard to case, as the registry does.
  // The local-machine root is read-only and empty here.
  bool CreateKey(RegistryRoot root, const std::wstring& path);
  bool KeyExists(RegistryRoot root, const std::wstring& path);
  bool DeleteKey(RegistryRoot root, const std::wstring& path);  // with its subkeys
  bool SetValue(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                RegistryType type, const std::string& data);
  std::optional<RegistryValue> GetValue(RegistryRoot root, const std::wstring& path,
                                        const std::wstring& name);
  bool DeleteValue(RegistryRoot root, const std::wstring& path, const std::wstring& name);
  // Value names of a key in the order they were first written.
  std::vector<std::wstring> ValueNames(RegistryRoot root, const std::wstring& path);

  // The last load failure (a damaged file is moved aside and reported here), empty if none.
  std::wstring LastError() const;
  std::wstring File() const;

 private:
  struct Value {
    std::wstring name;
    RegistryValue value;
  };
  struct Key {
    std::wstring path;
    std::vector<Value> values;
  };
  struct FileStamp {
    bool exists = false;
    int64_t mtimeNs = 0;
    int64_t size = 0;
    uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
  };
  class Session;

  std::wstring CurrentFile() const;
  bool Load(const std::wstring& file);
  bool Save(const std::wstring& file);
  Key* FindKey(const std::wstring& path);

  const bool followsEnvironment_;
  std::wstring fixedFile_;
  mutable std::recursive_mutex mutex_;
  std::wstring loadedFile_;
  FileStamp loadedStamp_;
  std::vector<Key> keys_;
  std::wstring lastError_;

  RegistryStore();
};

}  // namespace Platform

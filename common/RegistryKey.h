// Owner of one open key of the per-user registry stand-in, with typed value readers and writers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/RegistryStore.h"

using HKEY = Platform::RegistryRoot;
inline constexpr HKEY HKEY_CURRENT_USER = Platform::RegistryRoot::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = Platform::RegistryRoot::LocalMachine;

inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

class RegistryKey {
 public:
  // Value kinds of SetValue.
  enum Kind { kDWord = 0, kString = 1, kBinary = 2 };

  RegistryKey() = default;
  virtual ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens the key, creating it and its missing parents.
  bool Create(HKEY root, const std::wstring& subKey, uint32_t access = KEY_ALL_ACCESS);
  // Opens the key only when it exists.
  bool OpenExisting(HKEY root, const std::wstring& subKey, uint32_t access = KEY_READ);
  bool IsOpen() const { return open_; }

  // An empty name is the key's default value.
  bool SetValue(const std::wstring& name, int kind, const void* data, uint32_t size);
  bool SetDWORD(const std::wstring& name, uint32_t value);
  bool SetBinary(const std::wstring& name, const void* data, uint32_t size);
  // REG_SZ: the UTF-16 text with its terminating NUL, (length + 1) * 2 bytes.
  bool SetString(const std::wstring& name, const std::wstring& value);

  // Copies the value's bytes; when the buffer is too small, false with `size` set to what is
  // needed. A null buffer asks for the size alone.
  bool QueryValue(const std::wstring& name, void* buffer, uint32_t& size);
  // Typed readers leave their output unchanged unless the value exists with that type.
  bool GetDWORD(const std::wstring& name, uint32_t& value);
  bool GetBinary(const std::wstring& name, void* buffer, uint32_t& size);
  bool GetString(const std::wstring& name, std::wstring& value);

  bool DeleteValue(const std::wstring& name);
  void Close();

  // Deletes a key with all its subkeys.
  static bool DeleteKeyTree(HKEY root, const std::wstring& subKey);

 private:
  bool Writable() const { return open_ && (access_ & KEY_SET_VALUE) != 0; }

  bool open_ = false;
  HKEY root_ = HKEY_CURRENT_USER;
  std::wstring path_;
  uint32_t access_ = 0;
};

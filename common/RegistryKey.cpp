/*
 * Reads and writes typed values of one registry key through the per-user store. An open key is no
 * system handle but a remembered root, path and access mask, and each call looks the key up in the
 * store afresh. Create or OpenExisting has to succeed first; reads then need only an open key,
 * while writes and value deletion also need the set-value bit. Numbers and text are stored as
 * little-endian bytes, whatever the host's own order.
 */
#include "common/RegistryKey.h"

#include <cstring>

#include "platform/core/ByteOrder.h"
#include "platform/core/Text.h"

using Platform::RegistryStore;
using Platform::RegistryType;

bool RegistryKey::Create(HKEY root, const std::wstring& subKey, uint32_t access) {
  // Closing first means that a failed call leaves the object closed, not still on its previous
  // key.
  Close();
  if (!RegistryStore::CurrentUser().CreateKey(root, subKey)) return false;
  open_ = true;
  root_ = root;
  path_ = subKey;
  access_ = access;
  return true;
}

bool RegistryKey::OpenExisting(HKEY root, const std::wstring& subKey, uint32_t access) {
  Close();
  if (!RegistryStore::CurrentUser().KeyExists(root, subKey)) return false;
  open_ = true;
  root_ = root;
  path_ = subKey;
  // The default KEY_READ (0x20019) lacks the bit KEY_SET_VALUE (0x0002), so a key opened that way
  // refuses writes.
  access_ = access;
  return true;
}

bool RegistryKey::SetValue(const std::wstring& name, int kind, const void* data, uint32_t size) {
  // Null data is accepted only with size 0, which stores an empty value.
  if (!Writable() || (!data && size)) return false;
  RegistryType type = kind == kDWord    ? RegistryType::DWord
                      : kind == kString ? RegistryType::String
                      : kind == kBinary ? RegistryType::Binary
                                        : RegistryType::None;
  if (type == RegistryType::DWord && size != 4) return false;
  return RegistryStore::CurrentUser().SetValue(
      root_, path_, name, type, std::string(static_cast<const char*>(data), data ? size : 0));
}

bool RegistryKey::SetDWORD(const std::wstring& name, uint32_t value) {
  uint8_t bytes[4];
  // 0x12345678 is stored as 78 56 34 12, the order GetDWORD expects.
  Platform::PutLeU32(bytes, value);
  return SetValue(name, kDWord, bytes, 4);
}

bool RegistryKey::SetBinary(const std::wstring& name, const void* data, uint32_t size) {
  return SetValue(name, kBinary, data, size);
}

bool RegistryKey::SetString(const std::wstring& name, const std::wstring& value) {
  std::u16string units = Platform::WideToUtf16(value);
  std::string bytes;
  for (char16_t u : units) {
    char unit[2];
    Platform::PutLeU16(unit, u);
    bytes.append(unit, 2);
  }
  // The terminator is part of the stored size: "ab" becomes 61 00 62 00 00 00, six bytes.
  bytes.append(2, '\0');
  return SetValue(name, kString, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool RegistryKey::QueryValue(const std::wstring& name, void* buffer, uint32_t& size) {
  if (!open_) return false;
  auto value = RegistryStore::CurrentUser().GetValue(root_, path_, name);
  if (!value) return false;
  const auto needed = static_cast<uint32_t>(value->data.size());
  // Either way `size` reports the bytes needed, so a caller can ask with a null buffer, allocate
  // and call again. For a missing value `size` stays as it was.
  if (!buffer || size < needed) {
    size = needed;
    return buffer == nullptr;
  }
  std::memcpy(buffer, value->data.data(), needed);
  size = needed;
  return true;
}

bool RegistryKey::GetDWORD(const std::wstring& name, uint32_t& value) {
  if (!open_) return false;
  auto v = RegistryStore::CurrentUser().GetValue(root_, path_, name);
  if (!v || v->type != RegistryType::DWord || v->data.size() != 4) return false;
  value = Platform::GetLeU32(v->data.data());
  return true;
}

bool RegistryKey::GetBinary(const std::wstring& name, void* buffer, uint32_t& size) {
  return QueryValue(name, buffer, size);
}

bool RegistryKey::GetString(const std::wstring& name, std::wstring& value) {
  if (!open_) return false;
  auto v = RegistryStore::CurrentUser().GetValue(root_, path_, name);
  if (!v || v->type != RegistryType::String) return false;
  std::u16string units;
  // An odd last byte is ignored, and a missing terminator is tolerated. Reading stops at the first
  // NUL, so text stored with one inside comes back shorter.
  for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
    auto u = static_cast<char16_t>(Platform::GetLeU16(v->data.data() + i));
    if (u == 0) break;
    units += u;
  }
  value = Platform::Utf16ToWide(units);
  return true;
}

bool RegistryKey::DeleteValue(const std::wstring& name) {
  return Writable() && RegistryStore::CurrentUser().DeleteValue(root_, path_, name);
}

void RegistryKey::Close() {
  open_ = false;
  path_.clear();
  access_ = 0;
}

// Needs no open key. An object still open on the deleted path keeps reporting itself open.
bool RegistryKey::DeleteKeyTree(HKEY root, const std::wstring& subKey) {
  return RegistryStore::CurrentUser().DeleteKey(root, subKey);
}

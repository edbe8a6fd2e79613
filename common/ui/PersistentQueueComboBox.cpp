#include "common/ui/PersistentQueueComboBox.h"

#include "common/RegistryKey.h"
#include "platform/core/RegistryStore.h"
#include "platform/qt/QtUiServices.h"

namespace Telvar {

namespace {
constexpr uint32_t kMaxValueBytes = 4096;
}

PersistentQueueComboBox::PersistentQueueComboBox(std::wstring baseKey, std::wstring subKey,
                                                 int maximum, QWidget* parent)
    : QComboBox(parent), baseKey_(std::move(baseKey)), subKey_(std::move(subKey)),
      maximum_(maximum) {}

void PersistentQueueComboBox::Push(const QString& text) {
  const int found = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (found >= 0) removeItem(found);
  if (maximum_ > 0 && count() >= maximum_) removeItem(count() - 1);
  insertItem(0, text);
  setCurrentIndex(0);
}

bool PersistentQueueComboBox::Save() {
  // Load pushes the values in the order they were written, each to the top, so the oldest entry
  // goes first; the key is rewritten whole so that old values cannot come back.
  RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, KeyPath());
  RegistryKey key;
  if (!key.Create(HKEY_CURRENT_USER, KeyPath())) return false;
  bool ok = true;
  for (int i = count() - 1; i >= 0; --i) {
    const std::wstring entry = Platform::FromQString(itemText(i));
    if (!entry.empty()) ok = key.SetString(entry, entry) && ok;
  }
  return ok;
}

void PersistentQueueComboBox::Load() {
  RegistryKey key;
  if (!key.OpenExisting(HKEY_CURRENT_USER, KeyPath())) return;
  for (const std::wstring& name :
       Platform::RegistryStore::CurrentUser().ValueNames(HKEY_CURRENT_USER, KeyPath())) {
    uint32_t size = 0;
    if (!key.QueryValue(name, nullptr, size) || size > kMaxValueBytes) break;
    std::wstring text;
    if (key.GetString(name, text)) Push(Platform::ToQString(text));
  }
}

}  // namespace Telvar

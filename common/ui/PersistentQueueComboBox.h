// A combo box that keeps a most-recent-first list of entries in the registry between runs.
#pragma once

#include <QComboBox>
#include <string>

namespace Telvar {

class PersistentQueueComboBox : public QComboBox {
  Q_OBJECT

 public:
  // The entries live under HKEY_CURRENT_USER\<baseKey><subKey>, one string value per entry.
  PersistentQueueComboBox(std::wstring baseKey, std::wstring subKey, int maximum,
                          QWidget* parent = nullptr);

  // Moves or adds `text` to the top, dropping the oldest entry when the list is full.
  void Push(const QString& text);
  // Writes the list so that Load restores it in the same order; entries dropped from the list
  // are dropped from the registry too. Empty entries are never written.
  bool Save();
  void Load();

 private:
  std::wstring KeyPath() const { return baseKey_ + subKey_; }

  std::wstring baseKey_;
  std::wstring subKey_;
  int maximum_;
};

}  // namespace Telvar

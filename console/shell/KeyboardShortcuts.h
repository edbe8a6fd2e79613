// The main window's keyboard shortcuts: one table from a key with modifiers to a command id,
// built from the program's hotkeys, the current account's canned-response hotkeys and the fixed
// protocol-spy key, and one application-wide key filter that looks every key press of the main
// window up in it before the focused widget sees the key. The browser hosts' key presses, which
// happen in other processes, are looked up in the same table.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "common/SettingsHotkeys.h"
#include "console/chat/CannedHotkeys.h"

class QKeyEvent;

namespace QN {

// Accelerator flags of a table entry.
inline constexpr uint8_t kAccelShift = 0x04, kAccelControl = 0x08, kAccelAlt = 0x10;
// The fixed entry: Ctrl+Alt+Shift+F1 shows the protocol-spy window.
inline constexpr uint8_t kProtocolSpyFlags = kAccelShift | kAccelControl | kAccelAlt;
inline constexpr uint16_t kProtocolSpyKey = 0x70;
inline constexpr int kProtocolSpyCommand = 5073;

class ShortcutTable {
 public:
  // An entry for (flags, key): a later entry for the same keys replaces the command.
  void Add(uint8_t flags, uint16_t key, int command);
  // The same for a stored hotkey (the extended bit is dropped). Hotkey 0 becomes an entry no
  // key press can reach.
  void AddHotkey(uint32_t hotkey, int command);
  // The command of a key press given as a hotkey; nullopt when none.
  std::optional<int> Find(uint32_t hotkey) const;
  size_t size() const { return entries_.size(); }

 private:
  std::map<uint32_t, int> entries_;  // (flags << 16 | key) -> command
};

// The three sources in their order, a later source winning over an earlier one for the same
// keys: the program's hotkey list, the account's canned-response hotkeys (command 33234 + the
// response's id; a response whose id has no command is left out and logged), the fixed entry.
ShortcutTable BuildShortcutTable(const std::vector<HotkeyEntry>& program,
                                 const CannedHotkeyMap& canned);

class KeyboardShortcuts : public QObject {
  Q_OBJECT

 public:
  // Virtual keys that still run their command while the address box has the focus.
  static constexpr uint16_t kEnterKey = 13, kTabKey = 9, kEscapeKey = 27;

  // Serves the keys of `window` (and of its floating panes); `run` carries a command out,
  // `isAddressBox` tells whether a focused widget is part of the address box.
  KeyboardShortcuts(QWidget* window, std::function<void(int command)> run,
                    std::function<bool(const QWidget* focus)> isAddressBox);
  ~KeyboardShortcuts() override;

  void SetTable(ShortcutTable table) { table_ = std::move(table); }
  const ShortcutTable& GetTable() const { return table_; }

  // Shortcuts off while a screen capture runs; each Disable needs its Enable.
  void Disable() { ++disabled_; }
  void Enable() {
    if (disabled_ > 0) --disabled_;
  }
  bool IsEnabled() const { return disabled_ == 0; }

  // A key press a browser host passed on (virtual key, modifiers 1 Shift, 2 Ctrl, 4 Alt): its
  // command runs once the caller has returned; true when the key had one.
  bool HandleForwardedKey(uint32_t virtualKey, uint32_t modifiers);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool IsOwnWidget(const QWidget* widget) const;
  std::optional<int> CommandOf(const QWidget* receiver, const QKeyEvent& event) const;

  QPointer<QWidget> window_;
  std::function<void(int)> run_;
  std::function<bool(const QWidget*)> isAddressBox_;
  ShortcutTable table_;
  int disabled_ = 0;
};

}  // namespace QN

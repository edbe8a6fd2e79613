#include "console/shell/KeyboardShortcuts.h"

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMetaObject>

#include "common/Log.h"
#include "console/connection/CannedCategory.h"
#include "console/shell/MainFrame.h"
#include "platform/qt/VirtualKeys.h"

namespace QN {

namespace {

uint32_t EntryKey(uint8_t flags, uint16_t key) { return (uint32_t{flags} << 16) | key; }

}  // namespace

void ShortcutTable::Add(uint8_t flags, uint16_t key, int command) {
  entries_[EntryKey(flags, key)] = command;
}

void ShortcutTable::AddHotkey(uint32_t hotkey, int command) {
  uint8_t flags = 0;
  uint16_t key = 0;
  HotkeyToAccelerator(hotkey, flags, key);
  Add(flags, key, command);
}

std::optional<int> ShortcutTable::Find(uint32_t hotkey) const {
  uint8_t flags = 0;
  uint16_t key = 0;
  HotkeyToAccelerator(hotkey, flags, key);
  // No key press has key 0: the entries of unassigned hotkeys are never found.
  if (key == 0) return std::nullopt;
  const auto found = entries_.find(EntryKey(flags, key));
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

ShortcutTable BuildShortcutTable(const std::vector<HotkeyEntry>& program,
                                 const CannedHotkeyMap& canned) {
  ShortcutTable table;
  for (const HotkeyEntry& entry : program)
    table.AddHotkey(static_cast<uint32_t>(entry.hotkey), entry.command);
  for (const auto& [responseId, assignment] : canned) {
    int command = 0;
    if (!CannedResponseCommand(responseId, command)) {
      Log(Platform::kLogWarning,
          L"The hotkey of canned response %d is not used: the response's id is out of range",
          responseId);
      continue;
    }
    table.AddHotkey(assignment.hotkey, command);
  }
  table.Add(kProtocolSpyFlags, kProtocolSpyKey, kProtocolSpyCommand);
  return table;
}

KeyboardShortcuts::KeyboardShortcuts(QWidget* window, std::function<void(int)> run,
                                     std::function<bool(const QWidget*)> isAddressBox)
    : QObject(window), window_(window), run_(std::move(run)),
      isAddressBox_(std::move(isAddressBox)) {
  qApp->installEventFilter(this);
}

KeyboardShortcuts::~KeyboardShortcuts() {
  if (qApp) qApp->removeEventFilter(this);
}

bool KeyboardShortcuts::HandleForwardedKey(uint32_t virtualKey, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  const uint32_t hotkey = ((modifiers & 7u) << 16) | (virtualKey & 0xFFFFu);
  const std::optional<int> command = table_.Find(hotkey);
  if (!command) return false;
  // The host waits for this answer: the command runs after it.
  QMetaObject::invokeMethod(
      this, [this, id = *command] { if (run_) run_(id); }, Qt::QueuedConnection);
  return true;
}

bool KeyboardShortcuts::IsOwnWidget(const QWidget* widget) const {
  if (!window_ || !widget) return false;
  const QWidget* top = widget->window();
  if (top == window_) return true;
  // A floating pane belongs to the window; dialogs, menus and pop-up lists over it keep their
  // keys (Esc closes them).
  if (!qobject_cast<const QDockWidget*>(top)) return false;
  for (const QWidget* up = top->parentWidget(); up; up = up->parentWidget())
    if (up == window_) return true;
  return false;
}

std::optional<int> KeyboardShortcuts::CommandOf(const QWidget* receiver,
                                                const QKeyEvent& event) const {
  if (!IsEnabled() || !IsOwnWidget(receiver)) return std::nullopt;
  const uint32_t hotkey = Platform::HotKeyFromQt(event.key(), event.modifiers());
  if (hotkey == 0) return std::nullopt;
  // In the address box the keys type; only Enter, Tab and Esc keep their commands.
  const uint16_t key = static_cast<uint16_t>(hotkey & 0xFFFF);
  if (isAddressBox_ && isAddressBox_(QApplication::focusWidget()) && key != kEnterKey &&
      key != kTabKey && key != kEscapeKey)
    return std::nullopt;
  return table_.Find(hotkey);
}

bool KeyboardShortcuts::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
  // Key events reach widgets after their windows; the widget's turn decides.
  if (!watched->isWidgetType()) return false;
  const auto& key = static_cast<const QKeyEvent&>(*event);
  const std::optional<int> command = CommandOf(static_cast<QWidget*>(watched), key);
  if (!command) return false;
  if (type == QEvent::ShortcutOverride) {
    // Claimed for the key press that follows: no widget shortcut takes it meanwhile.
    event->accept();
    return true;
  }
  if (run_) run_(*command);
  return true;
}

}  // namespace QN

// The one table between Qt keys and the Windows virtual-key codes that hot keys and key records
// store. A hot key is one 32-bit value: modifier bits in the high word (1 Shift, 2 Ctrl, 4 Alt,
// 8 extended key) and the virtual-key code in the low word.
#pragma once

#include <QKeySequence>
#include <Qt>
#include <cstdint>
#include <optional>

namespace Platform {

inline constexpr uint32_t kHotKeyShift = 1;
inline constexpr uint32_t kHotKeyControl = 2;
inline constexpr uint32_t kHotKeyAlt = 4;
inline constexpr uint32_t kHotKeyExtended = 8;

struct VirtualKey {
  uint16_t code = 0;
  bool extended = false;  // arrows, Insert, Delete, Home, End, Page Up/Down, keypad Enter ...
};

// `keypad` is whether the key came from the numeric keypad (Qt::KeypadModifier).
std::optional<VirtualKey> VirtualKeyFromQt(int qtKey, bool keypad);
// The Qt key of a virtual-key code, and whether it is a keypad key; nullopt when unknown.
std::optional<std::pair<int, bool>> QtKeyFromVirtualKey(uint16_t code, bool extended);

// Modifier bits (1 Shift, 2 Ctrl, 4 Alt) of Qt modifiers.
uint32_t HotKeyModifiers(Qt::KeyboardModifiers modifiers);

// A key press as a hot key; 0 when the key has no virtual-key code or is a modifier alone.
uint32_t HotKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);
// The key sequence of a hot key (the extended bit is implied by the key); empty when unknown.
QKeySequence KeySequenceFromHotKey(uint32_t hotKey);

}  // namespace Platform

/*
 * Translates between Qt keys and Windows virtual-key codes, and packs a key with its modifiers
 * into one hot-key number. Letters, digits and function keys are computed from their ranges; the
 * remaining keys come from kTable, which serves both directions. HotKeyFromQt and
 * KeySequenceFromHotKey build on these translations. The way back gives the plain key of a code,
 * so a shifted character returns as its unshifted key plus Shift.
 */
#include "platform/qt/VirtualKeys.h"

#include <array>

namespace Platform {
namespace {

// One row of the table. Several Qt keys may share a code, and the reverse search takes the first
// row that has it, so row order matters: 0x09 gives Tab because it stands above Backtab, and 0xBA
// gives Semicolon rather than Colon. A new alias belongs below the key that should be returned.
struct Entry {
  int qtKey;
  uint16_t code;
  bool keypad;    // the Qt key comes from the numeric keypad
  bool extended;  // Windows marks the key as extended
};

// Letters, digits and function keys follow by arithmetic below; everything else is listed.
constexpr Entry kTable[] = {
    {Qt::Key_Backspace, 0x08, false, false}, {Qt::Key_Tab, 0x09, false, false},
    {Qt::Key_Backtab, 0x09, false, false},   {Qt::Key_Clear, 0x0C, true, false},
    {Qt::Key_Return, 0x0D, false, false},    {Qt::Key_Enter, 0x0D, true, true},
    {Qt::Key_Pause, 0x13, false, false},     {Qt::Key_CapsLock, 0x14, false, false},
    {Qt::Key_Escape, 0x1B, false, false},    {Qt::Key_Space, 0x20, false, false},
    {Qt::Key_PageUp, 0x21, false, true},     {Qt::Key_PageDown, 0x22, false, true},
    {Qt::Key_End, 0x23, false, true},        {Qt::Key_Home, 0x24, false, true},
    {Qt::Key_Left, 0x25, false, true},       {Qt::Key_Up, 0x26, false, true},
    {Qt::Key_Right, 0x27, false, true},      {Qt::Key_Down, 0x28, false, true},
    {Qt::Key_Print, 0x2C, false, true},      {Qt::Key_Insert, 0x2D, false, true},
    {Qt::Key_Delete, 0x2E, false, true},     {Qt::Key_Help, 0x2F, false, false},
    {Qt::Key_Meta, 0x5B, false, true},       {Qt::Key_Menu, 0x5D, false, true},
    {Qt::Key_Asterisk, 0x6A, true, false},   {Qt::Key_Plus, 0x6B, true, false},
    {Qt::Key_Comma, 0x6C, true, false},      {Qt::Key_Minus, 0x6D, true, false},
    {Qt::Key_Period, 0x6E, true, false},     {Qt::Key_Slash, 0x6F, true, true},
    {Qt::Key_NumLock, 0x90, false, true},    {Qt::Key_ScrollLock, 0x91, false, false},
    {Qt::Key_Semicolon, 0xBA, false, false}, {Qt::Key_Colon, 0xBA, false, false},
    {Qt::Key_Equal, 0xBB, false, false},     {Qt::Key_Plus, 0xBB, false, false},
    {Qt::Key_Comma, 0xBC, false, false},     {Qt::Key_Less, 0xBC, false, false},
    {Qt::Key_Minus, 0xBD, false, false},     {Qt::Key_Underscore, 0xBD, false, false},
    {Qt::Key_Period, 0xBE, false, false},    {Qt::Key_Greater, 0xBE, false, false},
    {Qt::Key_Slash, 0xBF, false, false},     {Qt::Key_Question, 0xBF, false, false},
    {Qt::Key_QuoteLeft, 0xC0, false, false}, {Qt::Key_AsciiTilde, 0xC0, false, false},
    {Qt::Key_BracketLeft, 0xDB, false, false}, {Qt::Key_BraceLeft, 0xDB, false, false},
    {Qt::Key_Backslash, 0xDC, false, false}, {Qt::Key_Bar, 0xDC, false, false},
    {Qt::Key_BracketRight, 0xDD, false, false}, {Qt::Key_BraceRight, 0xDD, false, false},
    {Qt::Key_Apostrophe, 0xDE, false, false}, {Qt::Key_QuoteDbl, 0xDE, false, false},
    {Qt::Key_VolumeMute, 0xAD, false, true}, {Qt::Key_VolumeDown, 0xAE, false, true},
    {Qt::Key_VolumeUp, 0xAF, false, true},   {Qt::Key_MediaNext, 0xB0, false, true},
    {Qt::Key_MediaPrevious, 0xB1, false, true}, {Qt::Key_MediaStop, 0xB2, false, true},
    {Qt::Key_MediaPlay, 0xB3, false, true},
    // Shift with a digit arrives as the character it types (US layout): the digit's key.
    {Qt::Key_Exclam, 0x31, false, false},    {Qt::Key_At, 0x32, false, false},
    {Qt::Key_NumberSign, 0x33, false, false}, {Qt::Key_Dollar, 0x34, false, false},
    {Qt::Key_Percent, 0x35, false, false},   {Qt::Key_AsciiCircum, 0x36, false, false},
    {Qt::Key_Ampersand, 0x37, false, false}, {Qt::Key_Asterisk, 0x38, false, false},
    {Qt::Key_ParenLeft, 0x39, false, false}, {Qt::Key_ParenRight, 0x30, false, false},
};

// Keypad keys that repeat a main-keyboard key fall back to it when they are not listed for
// the keypad, and the other way round.
std::optional<VirtualKey> Lookup(int qtKey, bool keypad) {
  // The exact match goes first because some keys have two codes: Plus is 0x6B on the keypad and
  // 0xBB on the main keyboard.
  for (const Entry& e : kTable)
    if (e.qtKey == qtKey && e.keypad == keypad) return VirtualKey{e.code, e.extended};
  // The second pass ignores where the key sits: Equal from the keypad has no row of its own and
  // gets 0xBB.
  for (const Entry& e : kTable)
    if (e.qtKey == qtKey) return VirtualKey{e.code, e.extended};
  return std::nullopt;
}

}  // namespace

// Ranges are tried before the table. C gives 0x43, and 5 gives 0x35 on the main keyboard or 0x65
// on the keypad; letters and function keys ignore the keypad flag.
std::optional<VirtualKey> VirtualKeyFromQt(int qtKey, bool keypad) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
    return VirtualKey{static_cast<uint16_t>('A' + (qtKey - Qt::Key_A)), false};
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    const auto digit = static_cast<uint16_t>(qtKey - Qt::Key_0);
    return VirtualKey{static_cast<uint16_t>((keypad ? 0x60 : 0x30) + digit), false};
  }
  // F1 to F24 map to 0x70 to 0x87, so F5 is 0x70 + 4 = 0x74.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
    return VirtualKey{static_cast<uint16_t>(0x70 + (qtKey - Qt::Key_F1)), false};
  return Lookup(qtKey, keypad);
}

// Undoes the ranges of VirtualKeyFromQt first. This order matters for digits: the table also lists
// 0x31 for the exclamation mark, but the range returns the key 1. The extended flag has a say only
// for 0x0D.
std::optional<std::pair<int, bool>> QtKeyFromVirtualKey(uint16_t code, bool extended) {
  if (code >= 'A' && code <= 'Z') return std::pair{Qt::Key_A + (code - 'A'), false};
  if (code >= 0x30 && code <= 0x39) return std::pair{Qt::Key_0 + (code - 0x30), false};
  if (code >= 0x60 && code <= 0x69) return std::pair{Qt::Key_0 + (code - 0x60), true};
  if (code >= 0x70 && code <= 0x87) return std::pair{Qt::Key_F1 + (code - 0x70), false};
  // Return and keypad Enter share this code and differ by the extended bit alone; the table search
  // below would give Return for both.
  if (code == 0x0D) return std::pair{extended ? Qt::Key_Enter : Qt::Key_Return, extended};
  for (const Entry& e : kTable)
    if (e.code == code) return std::pair{e.qtKey, e.keypad};
  return std::nullopt;
}

// Modifiers without a bit here, such as Meta or the keypad flag, are dropped.
uint32_t HotKeyModifiers(Qt::KeyboardModifiers modifiers) {
  uint32_t bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= kHotKeyShift;
  if (modifiers & Qt::ControlModifier) bits |= kHotKeyControl;
  if (modifiers & Qt::AltModifier) bits |= kHotKeyAlt;
  return bits;
}

uint32_t HotKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers) {
  // A modifier pressed alone is no hot key. Meta needs the test in particular, since the table has
  // a code for it.
  switch (qtKey) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_AltGr:
    case Qt::Key_Meta: case Qt::Key_unknown:
      return 0;
    default: break;
  }
  // The keypad flag selects the code and is not stored as a bit; the code itself tells keypad keys
  // apart on the way back.
  const auto vk = VirtualKeyFromQt(qtKey, modifiers & Qt::KeypadModifier);
  if (!vk) return 0;
  uint32_t bits = HotKeyModifiers(modifiers);
  if (vk->extended) bits |= kHotKeyExtended;
  // Ctrl+Delete has bits 2 | 8 = 10 and code 0x2E, which makes 0x000A002E.
  return (bits << 16) | vk->code;
}

// Reverses HotKeyFromQt: 0x000A002E splits into bits 10 and code 0x2E and becomes Ctrl+Delete.
// Shift+1 that arrived as an exclamation mark was stored as 0x00010031 and returns as Shift with
// the key 1. A value of 0 finds no key and gives an empty sequence.
QKeySequence KeySequenceFromHotKey(uint32_t hotKey) {
  const uint32_t bits = hotKey >> 16;
  const auto key = QtKeyFromVirtualKey(static_cast<uint16_t>(hotKey & 0xFFFF),
                                       bits & kHotKeyExtended);
  if (!key) return {};
  Qt::KeyboardModifiers mods;
  if (bits & kHotKeyShift) mods |= Qt::ShiftModifier;
  if (bits & kHotKeyControl) mods |= Qt::ControlModifier;
  if (bits & kHotKeyAlt) mods |= Qt::AltModifier;
  // Puts the flag back, so that 0x65 becomes the keypad's 5 and not the main keyboard's.
  if (key->second) mods |= Qt::KeypadModifier;
  return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key->first)));
}

}  // namespace Platform

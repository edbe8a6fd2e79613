/*
 * Checks the translation between Qt keys with modifiers and a single hot key number, in both
 * directions. The number holds a Windows key code in its low bits and flags above it. The first
 * test pins exact numbers, and the second sends numbers through a key sequence and back, so the
 * two functions must agree with each other.
 */
#include "platform/qt/VirtualKeys.h"

#include <gtest/gtest.h>

namespace {

using Platform::HotKeyFromQt;
using Platform::KeySequenceFromHotKey;

TEST(VirtualKeys, QtKeysBecomeWindowsCodesWithFlags) {
  // The rows show how hotKey adds up: Shift is 0x10000, Ctrl 0x20000, Alt 0x40000 and an extended
  // key 0x80000. Alt+Left is therefore 0x40000 + 0x80000 + 0x25 = 0xC0025. A result of 0 means no
  // hot key.
  struct Case { const char* name; int key; Qt::KeyboardModifiers mods; uint32_t hotKey; };
  const Case cases[] = {
      {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, 0x20041},
      {"Ctrl+Shift+1", Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier, 0x30031},
      {"Shift+1 as the keyboard types it", Qt::Key_Exclam, Qt::ShiftModifier, 0x10031},
      {"Ctrl+Shift+8 as the keyboard types it", Qt::Key_Asterisk,
       Qt::ControlModifier | Qt::ShiftModifier, 0x30038},
      {"keypad *", Qt::Key_Asterisk, Qt::KeypadModifier, 0x0006A},
      {"Alt+Left is extended", Qt::Key_Left, Qt::AltModifier, 0xC0025},
      {"Alt+Right is extended", Qt::Key_Right, Qt::AltModifier, 0xC0027},
      {"Insert", Qt::Key_Insert, {}, 0x8002D},
      {"Delete", Qt::Key_Delete, {}, 0x8002E},
      {"Home", Qt::Key_Home, {}, 0x80024},
      {"End", Qt::Key_End, {}, 0x80023},
      {"Page Up", Qt::Key_PageUp, {}, 0x80021},
      {"Page Down", Qt::Key_PageDown, {}, 0x80022},
      {"Up", Qt::Key_Up, {}, 0x80026},
      {"Down", Qt::Key_Down, {}, 0x80028},
      {"Return", Qt::Key_Return, {}, 0x0000D},
      {"keypad Enter is extended", Qt::Key_Enter, Qt::KeypadModifier, 0x8000D},
      {"keypad 5", Qt::Key_5, Qt::KeypadModifier, 0x00065},
      {"keypad /", Qt::Key_Slash, Qt::KeypadModifier, 0x8006F},
      {"main /", Qt::Key_Slash, {}, 0x000BF},
      {"F12", Qt::Key_F12, {}, 0x0007B},
      {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 0x20009},
      {"Space", Qt::Key_Space, {}, 0x00020},
      {"Ctrl alone is no hot key", Qt::Key_Control, Qt::ControlModifier, 0},
      {"unknown key", Qt::Key_unknown, {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HotKeyFromQt(c.key, c.mods), c.hotKey) << c.name;
}

TEST(VirtualKeys, HotKeysRoundTripThroughKeySequences) {
  for (uint32_t hotKey : {0x20041u, 0x30031u, 0xC0025u, 0x8002Eu, 0x8000Du, 0x00065u, 0x4007Bu,
                          0x000BBu, 0x000DEu}) {
    const QKeySequence seq = KeySequenceFromHotKey(hotKey);
    // Stops the test before seq[0] is read from an empty sequence.
    ASSERT_EQ(seq.count(), 1) << std::hex << hotKey;
    const QKeyCombination combo = seq[0];
    EXPECT_EQ(HotKeyFromQt(combo.key(), combo.keyboardModifiers()), hotKey) << std::hex << hotKey;
  }
  // The Ctrl flag alone is not enough: without a key for the code the whole sequence is empty.
  EXPECT_TRUE(KeySequenceFromHotKey(0x20007).isEmpty()) << "code 7 has no key";
}

}  // namespace

/*
 * Looks colours up by a linear search through a fixed compile-time table; the first entry matching
 * both names wins.
 */
#include "console/shell/ThemeColours.h"

#include <array>

namespace QN {
namespace {

struct Entry {
  std::string_view section;
  std::string_view key;
  // Written as 0xRRGGBB without alpha; QColor(QRgb) ignores the alpha bits and gives an opaque
  // colour.
  QRgb colour;
};

// The size must follow the entries: one entry too many does not compile, one too few leaves an
// entry with empty names.
constexpr std::array<Entry, 20> kTheme = {{
    {"Window", "WindowFrame", 0xA7B3C2},
    {"Window", "ButtonFace", 0xF1F3F6},
    {"Window", "EdgeHighLightColor", 0xFFFFFF},
    {"ShortcutBar", "FrameBorder", 0x8C9AAD},
    {"ShortcutBar", "GripperLight", 0xF7F9FB},
    {"ShortcutBar", "GripperDark", 0xD2D9E2},
    {"ShortcutBar", "NormalText", 0x1F2B3B},
    {"DockingPane", "NormalCaptionLight", 0xF6F8FB},
    {"DockingPane", "NormalCaptionDark", 0xD5DCE6},
    {"DockingPane", "NormalCaptionText", 0x1D2D45},
    {"DockingPane", "Splitter", 0xC8D0DB},
    {"DockingPane", "SplitterLight", 0xEEF1F5},
    {"DockingPane", "SplitterDark", 0xC0C9D5},
    {"Ribbon", "RibbonFace", 0xEDF0F4},
    {"TabManager", "Face", 0xE3E8EE},
    {"TabManager", "Border", 0x9AA7B8},
    {"TabManager", "NormalText", 0x1B2633},
    {"TabManager", "AttentionText", 0x9A2F00},
    {"TabManager", "CloseGlyph", 0x4A5566},
    {"TabManager", "CloseHot", 0xFFFFFF},
}};

}  // namespace

QColor ThemeColour(std::string_view section, std::string_view key) {
  for (const Entry& entry : kTheme) {
    // Both comparisons are exact, case included.
    if (entry.section == section && entry.key == key) return QColor(entry.colour);
  }
  return QColor(0x80, 0x80, 0x80);
}

}  // namespace QN

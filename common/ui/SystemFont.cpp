/*
 * Copies the application's font at construction and changes only the weight.
 */
#include "common/ui/SystemFont.h"

#include <QApplication>

namespace Telvar {

SystemFont::SystemFont() : QFont(QApplication::font()) { setWeight(QFont::Normal); }

SystemFontBold::SystemFontBold() : QFont(QApplication::font()) { setWeight(QFont::Bold); }

}  // namespace Telvar

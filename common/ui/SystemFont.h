// The dialog fonts: the desktop's default UI font, normal and bold.
#pragma once

#include <QFont>

namespace Telvar {

class SystemFont : public QFont {
 public:
  SystemFont();
};

class SystemFontBold : public QFont {
 public:
  SystemFontBold();
};

}  // namespace Telvar

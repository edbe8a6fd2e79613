// The colours of the console's own tab and pane look, asked for by (section, key) as a theme
// names them, so that all drawing follows one table.
#pragma once

#include <QColor>
#include <string_view>

namespace QN {

// The colour of a theme entry; mid grey for an entry the table does not have.
QColor ThemeColour(std::string_view section, std::string_view key);

}  // namespace QN

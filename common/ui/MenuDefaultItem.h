// A menu's default item: the one a double click would choose, shown in bold.
#pragma once

#include <QAction>
#include <QFont>
#include <QMenu>

namespace Telvar {

inline void SetMenuDefaultItem(QMenu& menu, QAction* action) {
  if (!action) return;
  QFont font = action->font();
  font.setBold(true);
  action->setFont(font);
  menu.setDefaultAction(action);
}

}  // namespace Telvar

/*
 * Keeps the tools of a tooltip control and shows them through Qt's own tooltips. AddToolTip
 * records a tool under its id and sets the hover text; ShowBalloonAt later looks up that id, so
 * the tool must have been added first.
 */
#include "platform/qt/ToolTips.h"

#include <QTextDocument>
#include <QToolTip>

#include "platform/qt/QtUiServices.h"

namespace Telvar {

const ToolTipControl::Tool* ToolTipControl::Find(int id) const {
  auto found = tools_.find(id);
  return found == tools_.end() ? nullptr : &found->second;
}

bool AddToolTip(ToolTipControl& control, QWidget* window, int id, const std::wstring& text,
                unsigned flags) {
  if (!window) return false;
  control.Tools()[id] = {window, text, flags};
  window->setToolTip(Qt::convertFromPlainText(Platform::ToQString(text)));  // shown as written
  return true;
}

QPoint BalloonAnchor(const QRect& rect, int position) {
  if (position < 0 || position > 8) return rect.topLeft();
  // Right and bottom edges as the window's rectangle has them (left + width).
  const int xs[] = {rect.left(), rect.left() + rect.width() / 2, rect.left() + rect.width()};
  const int ys[] = {rect.top(), rect.top() + rect.height() / 2, rect.top() + rect.height()};
  // Positions count row by row, three to a row. For a rectangle at (10,20) sized 101x50, position
  // 5 is column 2, row 1: (111,45).
  return {xs[position % 3], ys[position / 3]};
}

bool ShowBalloonAt(ToolTipControl& control, QWidget* window, int id, int position, int,
                   const std::wstring& title) {
  const ToolTipControl::Tool* tool = control.Find(id);
  // Checked before anything is stored, so a refused call leaves the last balloon's title and point
  // unchanged.
  if (!tool || !window || position < 0 || position > 8) return false;
  const QRect screenRect(window->mapToGlobal(QPoint(0, 0)), window->size());
  control.balloonTitle_ = title;
  control.balloonPoint_ = BalloonAnchor(screenRect, position);
  // Texts are plain: escaped before the tooltip renders them.
  const QString text = "<b>" + Platform::ToQString(title).toHtmlEscaped() + "</b>" +
                       Qt::convertFromPlainText(Platform::ToQString(tool->text));
  QToolTip::hideText();
  QToolTip::showText(control.balloonPoint_, text, window);
  return true;
}

}  // namespace Telvar

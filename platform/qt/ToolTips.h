// Tooltips over windows and balloons pointing at a point of a window.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <map>
#include <string>

namespace Telvar {

// The tools of one tooltip control: each a window with an id and its text.
class ToolTipControl {
 public:
  struct Tool {
    QWidget* window = nullptr;
    std::wstring text;
    unsigned flags = 0;
  };
  const Tool* Find(int id) const;
  std::map<int, Tool>& Tools() { return tools_; }
  // The balloon last shown, for the owner to read back.
  std::wstring BalloonTitle() const { return balloonTitle_; }
  QPoint BalloonPoint() const { return balloonPoint_; }

 private:
  friend bool ShowBalloonAt(ToolTipControl&, QWidget*, int, int, int, const std::wstring&);
  std::map<int, Tool> tools_;
  std::wstring balloonTitle_;
  QPoint balloonPoint_;
};

// Adds the tool (the window's whole area shows the text); false without a window.
bool AddToolTip(ToolTipControl& control, QWidget* window, int id, const std::wstring& text,
                unsigned flags);

// Shows the tool's text as a balloon with the title at a point of the window's screen rectangle:
// 0 top-left, 1 top-centre, 2 top-right, 3 middle-left, 4 centre, 5 middle-right, 6 bottom-left,
// 7 bottom-centre, 8 bottom-right. False for an unknown tool, a missing window or position.
bool ShowBalloonAt(ToolTipControl& control, QWidget* window, int id, int position, int icon,
                   const std::wstring& title);

// The point of a rectangle for a position 0-8 (halves rounded towards zero); the top-left
// for any other position.
QPoint BalloonAnchor(const QRect& rect, int position);

}  // namespace Telvar

// A known picture at the top left of the screen for screen-capture tests: blue, with a red block
// at (100, 100), 100 x 50.
#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace TestSupport {

class ScreenPattern : public QWidget {
 public:
  ScreenPattern() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::BypassWindowManagerHint) {
    setGeometry(0, 0, 400, 300);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 255));
    p.fillRect(QRect(100, 100, 100, 50), QColor(255, 0, 0));
  }
};

}  // namespace TestSupport

/*
 * Listens to the application's events and sorts paints into passes. An update request to a
 * top-level widget closes the pass before it and opens the next; paints and layout requests that
 * follow add names to a set. Closing turns the set into one key and counts it, so passes that
 * painted the same things share an entry. Taking the tally closes the pass under way and starts
 * from zero.
 */
#include "console/shell/PaintCensus.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace QN {

namespace {
std::string Name(const QObject* object) {
  std::string name = object->metaObject()->className();
  if (!object->objectName().isEmpty()) name += ":" + object->objectName().toStdString();
  return name;
}
}  // namespace

PaintCensus::PaintCensus(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

PaintCensus::~PaintCensus() { qApp->removeEventFilter(this); }

// Returns false throughout, so the events go on to their widgets.
bool PaintCensus::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  if (event->type() == QEvent::UpdateRequest && static_cast<QWidget*>(watched)->isWindow()) {
    Close();
    open_ = true;
    ++flushes_;
  } else if (event->type() == QEvent::LayoutRequest) {
    // What asks its layout to run again: a child's size hint may have changed.
    painted_.insert("layout:" + Name(watched));
  } else if (event->type() == QEvent::Paint) {
    std::string name = Name(watched);
    // Anonymous parts (a view's viewport, a web view's surface) by the first named owner.
    if (watched->objectName().isEmpty() || watched->objectName().startsWith("qt_")) {
      for (QObject* owner = watched->parent(); owner; owner = owner->parent()) {
        if (!owner->objectName().isEmpty() && !owner->objectName().startsWith("qt_")) {
          name += "<" + Name(owner);
          break;
        }
      }
    }
    if (static_cast<QWidget*>(watched)->isWindow()) {
      // Where a window paints itself, not a child of it.
      const QRect rect = static_cast<QPaintEvent*>(event)->rect();
      // A window at the origin painting 800 by 600 pixels adds "@0,0,800x600".
      name += "@" + std::to_string(rect.x()) + "," + std::to_string(rect.y()) + "," +
              std::to_string(rect.width()) + "x" + std::to_string(rect.height());
    }
    // "direct:" marks a paint while no pass is open: before the first update request, or after
    // Take and before the next one.
    painted_.insert(open_ ? name : "direct:" + name);
  }
  return false;
}

void PaintCensus::Close() {
  // Without this test, a Take with nothing pending would count an empty pass.
  if (!open_ && painted_.empty()) return;
  std::string key;
  for (const std::string& name : painted_) key += (key.empty() ? "" : "+") + name;
  ++signatures_[key.empty() ? "(nothing)" : key];
  painted_.clear();
  open_ = false;
}

std::string PaintCensus::Take() {
  Close();
  std::vector<std::pair<int, std::string>> order;
  for (const auto& [key, count] : signatures_) order.emplace_back(count, key);
  // Sorting through reverse iterators puts the highest count first.
  std::sort(order.rbegin(), order.rend());
  std::string line = std::to_string(flushes_);
  for (const auto& [count, key] : order) line += " " + key + "=" + std::to_string(count);
  flushes_ = 0;
  signatures_.clear();
  return line;
}

}  // namespace QN

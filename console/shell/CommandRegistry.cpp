/*
 * Routes a command id, from a triggered QAction or a direct call, to its handler, and keeps the
 * shared actions' enabled flags in step with what is registered. Single ids and ranges sit in two
 * ordered maps that On and OnRange keep disjoint, so at most one handler matches an id.
 * Dispatching and watched user input both end in RequestUpdate, which folds requests into one
 * zero-delay timer that runs the updater.
 */
#include "console/shell/CommandRegistry.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "common/Log.h"

namespace QN {

CommandRegistry::CommandRegistry(QObject* parent) : QObject(parent) {}

CommandRegistry::~CommandRegistry() {
  // The application object can be gone before the registry is; there is then no filter to take
  // off.
  if (watchingInput_ && QCoreApplication::instance())
    QCoreApplication::instance()->removeEventFilter(this);
}

QAction* CommandRegistry::Action(int id) {
  if (QAction* existing = FindAction(id)) return existing;
  auto* action = new QAction(this);
  action->setData(QVariant());
  action->setProperty("telvarCommandId", id);
  connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
  // Stored before ApplyEnabled, which finds the action through this map. Without a handler the
  // action starts disabled, and a later On or OnRange enables it.
  actions_[id] = action;
  ApplyEnabled(id);
  return action;
}

QAction* CommandRegistry::FindAction(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QAction* CommandRegistry::CreateItemAction(int id, const QString& text, const QVariant& data,
                                           QObject* owner) {
  auto* action = new QAction(text, owner);
  action->setData(data);
  action->setProperty("telvarCommandId", id);
  // Decided once, here: the item is not in actions_, so a handler registered later does not enable
  // it.
  action->setEnabled(HasHandler(id));
  connect(action, &QAction::triggered, this, [this, id, action] { Dispatch(id, action->data()); });
  return action;
}

const CommandRegistry::Range* CommandRegistry::FindRange(int id) const {
  // As ranges are disjoint, only the last one starting at or before `id` can hold it. With 10-19
  // and 30-39, id 25 steps back to 10-19, lies past 19 and gives null.
  auto it = ranges_.upper_bound(id);
  if (it == ranges_.begin()) return nullptr;
  --it;
  return id <= it->second.last ? &it->second : nullptr;
}

bool CommandRegistry::HasHandler(int id) const {
  return handlers_.count(id) != 0 || FindRange(id) != nullptr;
}

bool CommandRegistry::On(int id, Handler handler) {
  if (!handler || HasHandler(id)) {
    DebugTrace(L"Commands: a second handler for %d refused\n", id);
    return false;
  }
  handlers_[id] = std::move(handler);
  ApplyEnabled(id);
  return true;
}

bool CommandRegistry::OnRange(int first, int last, RangeHandler handler) {
  if (!handler || last < first) return false;
  // Overlap with a range that starts before `last`, or with a single id inside.
  auto it = ranges_.upper_bound(last);
  // The last range starting at or before `last` also ends latest, so testing it alone is enough:
  // with 10-19 present, 15-25 is refused because 19 >= 15.
  if (it != ranges_.begin() && std::prev(it)->second.last >= first) {
    DebugTrace(L"Commands: range %d-%d overlaps another, refused\n", first, last);
    return false;
  }
  const auto single = handlers_.lower_bound(first);
  if (single != handlers_.end() && single->first <= last) {
    DebugTrace(L"Commands: range %d-%d holds a handled id, refused\n", first, last);
    return false;
  }
  ranges_[first] = Range{last, std::move(handler)};
  for (auto action = actions_.lower_bound(first);
       action != actions_.end() && action->first <= last; ++action)
    ApplyEnabled(action->first);
  return true;
}

bool CommandRegistry::Dispatch(int id, const QVariant& data) {
  bool handled = false;
  if (const auto it = handlers_.find(id); it != handlers_.end()) {
    const Handler handler = it->second;  // a handler may change the registry
    handler(id, data);
    handled = true;
  } else if (const Range* range = FindRange(id)) {
    const auto first = ranges_.upper_bound(id);
    const int start = std::prev(first)->first;
    const RangeHandler handler = range->handler;
    handler(id - start, data);
    handled = true;
  }
  RequestUpdate();
  return handled;
}

bool CommandRegistry::DispatchIfEnabled(int id) {
  UpdateNow();
  if (const QAction* action = FindAction(id); action && !action->isEnabled()) return false;
  return Dispatch(id);
}

void CommandRegistry::SetUpdater(std::function<void()> updater) {
  updater_ = std::move(updater);
  QCoreApplication* app = QCoreApplication::instance();
  const bool watch = updater_ && app;
  // Swapping one updater for another leaves the filter in place; only gaining or losing one
  // changes it.
  if (watch == watchingInput_) return;
  if (watch) app->installEventFilter(this);
  else if (app) app->removeEventFilter(this);
  watchingInput_ = watch;
}

bool CommandRegistry::eventFilter(QObject* watched, QEvent* event) {
  // What the user does may change any state (a selection, the focus, an edit), so each input
  // asks for a pass; the pass waits for the input to be handled and serves a burst of it once.
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
      RequestUpdate();
      break;
    default:
      break;
  }
  // The base class returns false, so the watched event still reaches its target.
  return QObject::eventFilter(watched, event);
}

void CommandRegistry::RequestUpdate() {
  if (updatePending_) return;
  updatePending_ = true;
  QTimer::singleShot(0, this, [this] {
    // An UpdateNow in the meantime has cleared the flag, and this timer then has nothing to do.
    if (updatePending_) UpdateNow();
  });
}

void CommandRegistry::UpdateNow() {
  // Cleared before the updater runs, so a request made during the pass schedules another instead
  // of being dropped.
  updatePending_ = false;
  if (updater_) updater_();
}

void CommandRegistry::ApplyEnabled(int id) {
  if (QAction* action = FindAction(id)) action->setEnabled(HasHandler(id));
}

}  // namespace QN

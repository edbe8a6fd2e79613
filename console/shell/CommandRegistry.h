// The console's commands: one QAction per command id, shared by the ribbon, the menus, the tray
// menu and the shortcuts, and the handler that runs when any of them is triggered. Handlers are
// registered for one id or for a range of ids; a command without a handler is disabled.
//
// Commands made at run time (per-account status items, transfer targets, canned responses,
// custom links) are separate actions made by CreateItemAction: they keep the command's id and
// carry their target in the action's data, which the handler receives, so no target is ever
// worked out from the id.
#pragma once

#include <QObject>
#include <QVariant>
#include <functional>
#include <map>

class QAction;

namespace QN {

class CommandRegistry : public QObject {
  Q_OBJECT

 public:
  // `id` is the command id triggered; `data` the triggering action's data (empty for the
  // shared action and for Dispatch without data).
  using Handler = std::function<void(int id, const QVariant& data)>;
  // `offset` is the id minus the range's first id.
  using RangeHandler = std::function<void(int offset, const QVariant& data)>;

  explicit CommandRegistry(QObject* parent = nullptr);
  ~CommandRegistry() override;

  // The shared action of a command, made on first use; enabled when a handler serves it.
  QAction* Action(int id);
  // The shared action when it has been made, else null.
  QAction* FindAction(int id) const;
  // A run-time item of command `id` whose target is `data`, owned by `owner`.
  QAction* CreateItemAction(int id, const QString& text, const QVariant& data, QObject* owner);

  // False, leaving the registry unchanged, when the id (or any id of the range) already has a
  // handler, or when the range is empty.
  bool On(int id, Handler handler);
  bool OnRange(int first, int last, RangeHandler handler);
  bool HasHandler(int id) const;

  // Runs the command's handler; false when none serves the id. Asks for a state update after.
  bool Dispatch(int id, const QVariant& data = {});
  // Runs the command as its button would: after a fresh state pass, and only while its shared
  // action is enabled (a command whose action was never made has no state to refuse it). For
  // keys, which reach commands whatever the ribbon shows.
  bool DispatchIfEnabled(int id);

  // What refreshes the enabled, checked and caption states of the commands. While one is set,
  // the user's input to any window (keys, clicks, the wheel, focus and activation) asks for a
  // pass, as do Dispatch and whoever changes what the states read; nothing else runs it.
  void SetUpdater(std::function<void()> updater);
  // Asks for one update pass soon; several requests before it runs make one pass.
  void RequestUpdate();
  // Runs the update pass now (a menu about to open).
  void UpdateNow();
  bool IsUpdatePending() const { return updatePending_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Range {
    int last;
    RangeHandler handler;
  };
  const Range* FindRange(int id) const;
  void ApplyEnabled(int id);

  std::map<int, QAction*> actions_;
  std::map<int, Handler> handlers_;
  std::map<int, Range> ranges_;  // by first id
  std::function<void()> updater_;
  bool updatePending_ = false;
  bool watchingInput_ = false;
};

}  // namespace QN

// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread, so that a program asked to end
// by the session or a process manager shuts down as its own exit command does.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>

namespace Platform {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Takes the signals over for the object's lifetime; `onRequest` runs on the UI thread with the
  // signal's number, once for each signal that arrived.
  explicit TerminationSignals(std::function<void(int signal)> onRequest, QObject* parent = nullptr);
  // Gives the signals their default action back.
  ~TerminationSignals() override;

 private:
  void Drain();

  std::function<void(int)> onRequest_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace Platform

// The host's end of its connection to the console: it sends the browsers' events and serves
// the console's commands (events 14 to 21) on the UI thread. When the connection goes, the host
// ends: a browser must not outlive its console.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "platform/core/IpcChannel.h"
#include "webpane/ConsolePeer.h"

class BrowserIPCWindow : public QObject, public ConsolePeer {
  Q_OBJECT

 public:
  // `channel` may be null (no console given): events are then dropped. `onLost` runs once
  // when the console's connection ends.
  BrowserIPCWindow(std::unique_ptr<Platform::IpcChannel> channel, std::function<void()> onLost);
  ~BrowserIPCWindow() override;

  void SendEvent(const IPC::EventBase& event) override;
  bool SendBrowserCreated(const IPC::BrowserCreatedEvent& event) override;
  uint32_t ProcessId() const override { return processId_; }

  Platform::IpcChannel* Channel() const { return channel_.get(); }

  // Registers the handlers of the console's commands in the process's table.
  static void RegisterHandlers();

 private:
  void Serve();
  void CheckOpen();

  std::unique_ptr<Platform::IpcChannel> channel_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onLost_;
  uint32_t processId_;
  bool lost_ = false;
};

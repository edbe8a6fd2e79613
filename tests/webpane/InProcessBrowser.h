// Helpers for tests that run the host's browsers in the test process: a console that records
// the events, an opener that records what it was given, and a hook on the next modal dialog or
// pop-up menu.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Ui.h"
#include "shared/IpcEvents.h"
#include "webpane/ConsolePeer.h"

namespace WebpaneTest {

class RecordingConsole : public ConsolePeer {
 public:
  void SendEvent(const IPC::EventBase& event) override {
    events.push_back(std::string(reinterpret_cast<const char*>(&event), event.size));
  }
  bool SendBrowserCreated(const IPC::BrowserCreatedEvent& event) override {
    SendEvent(event);
    return true;
  }
  uint32_t ProcessId() const override { return 77; }

  size_t Count(IPC::EventId id, uint32_t key = 0) const {
    size_t n = 0;
    for (const auto& e : events)
      n += Of(e)->id == static_cast<uint32_t>(id) && (key == 0 || Of(e)->key == key);
    return n;
  }
  static const IPC::EventBase* Of(const std::string& bytes) {
    return reinterpret_cast<const IPC::EventBase*>(bytes.data());
  }
  std::vector<std::string> events;
};

class RecordingOpener : public Platform::IShellOpener {
 public:
  bool Open(const std::wstring& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::wstring> opened;
};

// Runs `action` on the next modal dialog or pop-up menu to open, polling the event loop.
inline void OnNextPopup(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, action, tries] {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) popup = QApplication::activeModalWidget();
    if (popup || ++*tries > 1000) {
      timer->stop();
      timer->deleteLater();
      if (popup) action(popup);
    }
  });
  timer->start(10);
}

}  // namespace WebpaneTest

// The phone with its page calls, menus and shutdown recorded at the phone's seams, a recording
// main window and availability listener, and a bounded wait on the event loop.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QJsonArray>
#include <QMenu>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/voip/phone/VoIPPhone.h"
#include "tests/support/TestEnv.h"

namespace PhoneTest {

// Spins the event loop until `done` or the time is up.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
  return TestSupport::WaitUntil(done, std::chrono::milliseconds(timeoutMs));
}

struct PageCall {
  std::wstring name;
  QJsonArray arguments;
  bool posted = false;
};

struct MenuItem {
  int command = 0;  // 0 for a separator
  std::wstring text;
  bool enabled = true;
  bool checked = false;
};

class RecordingPhone : public QN::VoIPPhone {
 public:
  using QN::VoIPPhone::OnBrowserDocumentComplete;

  // Calls of that name, in order.
  std::vector<PageCall> Calls(const std::wstring& name) const {
    std::vector<PageCall> found;
    for (const PageCall& call : calls)
      if (call.name == name) found.push_back(call);
    return found;
  }
  size_t Count(const std::wstring& name) const { return Calls(name).size(); }

  std::vector<PageCall> calls;
  std::map<std::wstring, QVariant> answers;  // what page functions answer
  bool recordOnly = true;                    // false: the real page is called too
  bool refuseShutdown = false;
  std::vector<MenuItem> menu;
  int menuChoice = 0;
  int menusShown = 0;
  std::wstring transferDestination;  // what the blind transfer's question answers
  int transferQuestions = 0;

 protected:
  QVariant CallPage(const std::wstring& name, const QJsonArray& arguments, bool posted) override {
    calls.push_back({name, arguments, posted});
    if (!recordOnly) return QN::VoIPPhone::CallPage(name, arguments, posted);
    auto answer = answers.find(name);
    return answer == answers.end() ? QVariant() : answer->second;
  }
  // Recorded as a posted call; recording only, the answer comes at once from `answers`.
  void ReadPage(const std::wstring& name, const QJsonArray& arguments,
                std::function<void(const QVariant&)> answer) override {
    calls.push_back({name, arguments, true});
    if (!recordOnly) return QN::VoIPPhone::ReadPage(name, arguments, std::move(answer));
    auto found = answers.find(name);
    answer(found == answers.end() ? QVariant() : found->second);
  }
  int TrackMenu(QMenu& shown, const QPoint&) override {
    ++menusShown;
    menu.clear();
    for (QAction* action : shown.actions())
      menu.push_back({action->isSeparator() ? 0 : action->data().toInt(),
                      action->text().toStdWString(), action->isEnabled(), action->isChecked()});
    return menuChoice;
  }
  std::wstring AskTransferDestination() override {
    ++transferQuestions;
    return transferDestination;
  }
  bool PostAgentShutdown(std::function<void()> done) override {
    if (refuseShutdown) return false;
    return QN::VoIPPhone::PostAgentShutdown(std::move(done));
  }
};

struct Balloon {
  std::wstring title, text;
  QN::IVoIPMainWindow::BalloonIcon icon;
  std::function<void()> onClick;
};

class RecordingMainWindow : public QN::IVoIPMainWindow {
 public:
  void ShowVoIPPane() override { ++panesShown; }
  bool OpenPhoneCallTab(const std::shared_ptr<Sip::Call>&, int) override { return false; }
  void PostOpenVoIPOptions() override { ++optionsOpened; }
  void SendPhoneEvent(const QN::PhoneEventData& event) override { events.push_back(event); }
  bool ShowBalloon(const std::wstring& title, const std::wstring& text, BalloonIcon icon,
                   std::function<void()> onClick) override {
    balloons.push_back({title, text, icon, std::move(onClick)});
    return hasTray;
  }

  bool hasTray = true;
  int panesShown = 0;
  int optionsOpened = 0;
  std::vector<QN::PhoneEventData> events;
  std::vector<Balloon> balloons;
};

// Records the statuses it is told, tagged with its own name so several listeners show order.
class RecordingListener : public QN::IVoIPStatusListener {
 public:
  RecordingListener(std::vector<std::pair<char, int>>& log, char name) : log_(log), name_(name) {}
  void OnVoIPStatusChanged(int status) override { log_.emplace_back(name_, status); }

 private:
  std::vector<std::pair<char, int>>& log_;
  char name_;
};

}  // namespace PhoneTest

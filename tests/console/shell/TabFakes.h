// Fake tab windows with a scripted answer to the close question, and a view of the strip model
// that records what the display was told.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/shell/TabStripModel.h"

namespace ShellTest {

class FakeTab : public QN::TabbedWindow {
 public:
  explicit FakeTab(std::string name, int kind = QN::kTabKindChat)
      : name(std::move(name)), kind_(kind) {}
  QWidget* GetWindow() override { return widget.get(); }
  int GetTabKind() const override { return kind_; }
  // The count rises before onQuery runs and the answer is read after it. A hook can therefore
  // close the same tab again through the model, or change agreeToClose for the question in
  // progress.
  bool QueryClose() override {
    ++queryCount;
    if (onQuery) onQuery();
    return agreeToClose;
  }
  // Counts the call, then hands on to the base class. The base call has to stay: it sets the state
  // that IsClosed() reports, which the model tests read after a close.
  void OnClose() override {
    ++closeCount;
    TabbedWindow::OnClose();
  }

  std::string name;
  bool agreeToClose = true;
  std::function<void()> onQuery;
  int queryCount = 0;
  int closeCount = 0;
  std::unique_ptr<QWidget> widget;  // left empty by model tests

 private:
  int kind_;
};

class RecordingView : public QN::ITabStripView {
 public:
  // A refused insert returns before the log is written, so the log holds just the inserts that
  // took place.
  bool InsertItem(int index, const std::wstring&, QN::TabbedWindow&) override {
    if (failInsert) return false;
    Log("insert " + std::to_string(index));
    return true;
  }
  void DeleteItem(int index, QN::TabbedWindow&) override { Log("delete " + std::to_string(index)); }
  // Keeps the latest index alone, -1 until the first call; redraws, in contrast, pile up until a
  // test clears them.
  void ShowSelection(int index, bool) override { shown = index; }
  void RedrawItem(int index) override { redraws.push_back(index); }
  void EnsureVisible(int index) override { Log("visible " + std::to_string(index)); }
  void FlashWindow() override { ++flashes; }
  void SetBlinkTimer(bool running) override { timerRunning = running; }
  void ActiveTabMayHaveChanged() override { ++notices; }
  void ClearActiveView() override { ++activeViewCleared; }

  void Log(std::string line) { log.push_back(std::move(line)); }

  std::vector<std::string> log;
  std::vector<int> redraws;
  int shown = -1;
  int flashes = 0;
  int notices = 0;
  int activeViewCleared = 0;
  bool timerRunning = false;
  bool failInsert = false;
};

}  // namespace ShellTest

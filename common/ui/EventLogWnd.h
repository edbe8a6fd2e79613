// The console's event log: one coloured, time-stamped line per event worth the user's notice,
// saved to a text file or cleared on request. It lives for the whole process; closing it only
// hides it. Lines logged on any thread (the `Log` call) are taken over on the UI thread.
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QTextEdit>
#include <memory>
#include <string>

#include "common/ui/AutoSavePosWnd.h"
#include "platform/core/Format.h"

namespace Telvar {

class EventLogWnd : public QMainWindow, public AutoSavePosWnd {
  Q_OBJECT

 public:
  static constexpr int kSaveLog = 1000, kClear = 1001, kClose = 1002;
  static constexpr int kDefaultWidth = 780, kDefaultHeight = 240;

  // `modulePath` is the program file whose version record names the version in a saved log.
  EventLogWnd(std::wstring productName, QIcon icon, std::wstring keyPath, HKEY root,
              std::wstring modulePath);
  // Stops taking log lines and keeps the placement.
  ~EventLogWnd() override;

  // Builds the window, hidden, and becomes the receiver of every `Log` line.
  bool Create(QWidget* parent = nullptr);

  // UI thread: appends one line.
  template <typename... Args>
  void Log(int level, std::wstring_view format, const Args&... args) {
    AppendLine(level, Platform::FormatWide(format, args...));
  }
  void AppendLine(int level, const std::wstring& message);

  void OnLogSaveLog();
  void OnClear();
  void OnClose() { hide(); }

  // The saved file's bytes for the text shown now.
  std::string SavedLogBytes() const;
  QTextEdit* logBox() const { return logBox_; }
  // The colour of a level's lines on the background `base`, readable on it.
  static QColor LevelColour(int level, const QColor& base);
  // The contrast ratio of two colours as readability guidelines measure it (1 to 21).
  static double ContrastRatio(const QColor& a, const QColor& b);
  static constexpr double kLevelContrast = 4.5;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  struct Anchor;
  std::wstring ProductVersion() const;
  void FitTimeColumn();

  std::wstring productName_;
  QIcon icon_;
  std::wstring modulePath_;
  QTextEdit* logBox_ = nullptr;
  std::shared_ptr<Anchor> anchor_;
};

}  // namespace Telvar

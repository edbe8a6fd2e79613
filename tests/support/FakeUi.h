// Recording fakes of the UI interfaces; install them with FakeUi, which removes them again.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Ui.h"

namespace TestSupport {

class RecordingMessageBox : public Platform::IMessageBoxUi {
 public:
  struct Shown {
    Platform::WindowId owner;
    std::wstring text, caption;
    unsigned style;
  };
  int ShowMessageBox(Platform::WindowId owner, const std::wstring& text,
                     const std::wstring& caption, unsigned style) override;
  // Answers given in order; IDOK once they run out.
  std::deque<int> answers;
  std::vector<Shown> shown;
};

class RecordingFileChooser : public Platform::IFileChooserUi {
 public:
  struct Asked {
    bool forSaving;
    std::wstring title, filter, defaultExtension;
    std::wstring initialPath;  // the path offered
  };
  bool ChooseFile(Platform::WindowId owner, bool forSaving, const std::wstring& title,
                  const std::wstring& filter, const std::wstring& defaultExtension,
                  std::wstring& path) override;
  // Paths chosen in order; an empty entry (or none left) means the user cancelled.
  std::deque<std::wstring> choices;
  std::vector<Asked> asked;
};

class RecordingWindowText : public Platform::IWindowTextUi {
 public:
  bool SetWindowText(Platform::WindowId window, const std::wstring& text) override;
  bool SetDlgItemText(Platform::WindowId dialog, int itemId, const std::wstring& text) override;
  struct Set {
    Platform::WindowId window;
    int itemId;  // -1 for the window's own text
    std::wstring text;
  };
  std::vector<Set> texts;
};

// A UI thread that runs posted work when the test calls RunPending (the test's thread is the
// UI thread).
class ManualUiThread : public Platform::IUiThread {
 public:
  ManualUiThread() : owner_(std::this_thread::get_id()) {}
  void Post(std::function<void()> work) override;
  bool IsUiThread() const override { return std::this_thread::get_id() == owner_; }
  size_t RunPending();
  size_t PendingCount() const;

 private:
  std::thread::id owner_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

class RecordingShellOpener : public Platform::IShellOpener {
 public:
  bool Open(const std::wstring& target) override;
  bool result = true;
  std::vector<std::wstring> opened;
};

// Puts some services in place of the installed ones for the object's lifetime: each one set in
// `replacements` replaces its installed counterpart, the others stay as they are.
class ReplacedUi {
 public:
  explicit ReplacedUi(const Platform::UiServices& replacements);
  ~ReplacedUi();
  ReplacedUi(const ReplacedUi&) = delete;
  ReplacedUi& operator=(const ReplacedUi&) = delete;

 private:
  Platform::UiServices previous_;
};

// Installs all five fakes for the object's lifetime.
class FakeUi {
 public:
  FakeUi();
  ~FakeUi();
  FakeUi(const FakeUi&) = delete;
  FakeUi& operator=(const FakeUi&) = delete;

  RecordingMessageBox messageBox;
  RecordingFileChooser fileChooser;
  RecordingWindowText windowText;
  ManualUiThread uiThread;
  RecordingShellOpener shellOpener;

 private:
  Platform::UiServices previous_;
};

}  // namespace TestSupport

/*
 * Stands in for the user interface in tests: calls are recorded instead of shown, answers come
 * from queues the test fills beforehand, and posted work waits until the test runs it. ReplacedUi
 * and FakeUi install such services for their lifetime and put the earlier ones back when
 * destroyed, so nested use has to end in reverse order.
 */
#include "tests/support/FakeUi.h"

namespace TestSupport {

int RecordingMessageBox::ShowMessageBox(Platform::WindowId owner, const std::wstring& text,
                                        const std::wstring& caption, unsigned style) {
  shown.push_back({owner, text, caption, style});
  // Without a prepared answer the box counts as confirmed.
  if (answers.empty()) return Platform::IDOK;
  int answer = answers.front();
  answers.pop_front();
  return answer;
}

bool RecordingFileChooser::ChooseFile(Platform::WindowId, bool forSaving,
                                      const std::wstring& title, const std::wstring& filter,
                                      const std::wstring& defaultExtension, std::wstring& path) {
  // Records path as the caller passed it, before a choice overwrites it.
  asked.push_back({forSaving, title, filter, defaultExtension, path});
  if (choices.empty()) return false;
  std::wstring choice = choices.front();
  choices.pop_front();
  // An empty choice plays a cancelled dialog and leaves path alone.
  if (choice.empty()) return false;
  path = choice;
  return true;
}

bool RecordingWindowText::SetWindowText(Platform::WindowId window, const std::wstring& text) {
  // The -1 marks the window's own text, not that of a dialog item.
  texts.push_back({window, -1, text});
  return true;
}

bool RecordingWindowText::SetDlgItemText(Platform::WindowId dialog, int itemId,
                                         const std::wstring& text) {
  texts.push_back({dialog, itemId, text});
  return true;
}

void ManualUiThread::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
}

size_t ManualUiThread::RunPending() {
  size_t count = 0;
  for (;;) {
    std::function<void()> work;
    {
      // The lock ends before the work runs, so work may call Post without deadlock; what it posts
      // is run and counted in this same call.
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return count;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    ++count;
  }
}

size_t ManualUiThread::PendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool RecordingShellOpener::Open(const std::wstring& target) {
  opened.push_back(target);
  return result;
}

ReplacedUi::ReplacedUi(const Platform::UiServices& replacements) : previous_(Platform::Ui()) {
  // Starts from the current services, so a null replacement keeps the one in place.
  Platform::UiServices services = previous_;
  if (replacements.messageBox) services.messageBox = replacements.messageBox;
  if (replacements.fileChooser) services.fileChooser = replacements.fileChooser;
  if (replacements.windowText) services.windowText = replacements.windowText;
  if (replacements.uiThread) services.uiThread = replacements.uiThread;
  if (replacements.shellOpener) services.shellOpener = replacements.shellOpener;
  Platform::InstallUiServices(services);
}

ReplacedUi::~ReplacedUi() { Platform::InstallUiServices(previous_); }

FakeUi::FakeUi() : previous_(Platform::Ui()) {
  Platform::InstallUiServices({&messageBox, &fileChooser, &windowText, &uiThread, &shellOpener});
}

FakeUi::~FakeUi() { Platform::InstallUiServices(previous_); }

}  // namespace TestSupport

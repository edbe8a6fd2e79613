// Screenshots into the active chat: the commands of the screenshot button, the capture with the
// main window's shortcuts off (and the window hidden when the settings ask), and the picture
// sent into the chat that was active when the capture began.
#include <QAction>
#include <QCoreApplication>
#include <algorithm>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/ui/MsgBox.h"
#include "console/chat/ChatTab.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/KeyboardShortcuts.h"
#include "console/shell/MainFrame.h"
#include "platform/core/Ui.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

namespace CaptureCmd {
inline constexpr int kFullScreen = 40133, kSplitButton = 33203, kWindowDefault = 40134,
                     kWindowAfter1 = 40135, kWindowAfter5 = 40139, kHideWhileCapturing = 40140;
}  // namespace CaptureCmd

inline constexpr int kModeFullScreen = 0, kModeWindow = 1;
inline constexpr int kScreenshotUpload = 2;
// Once the main window is hidden, the windows it covered need a moment to paint themselves
// before the screen is grabbed.
inline constexpr int kRepaintAfterHideMs = 250;

// The chat tab a capture began in, not kept alive by the capture.
class ChatTabScreenshotTarget : public IScreenshotTarget {
 public:
  explicit ChatTabScreenshotTarget(std::weak_ptr<ChatTab> chat) : chat_(std::move(chat)) {}
  void UploadFile(const std::wstring& path, int type) override {
    if (const std::shared_ptr<ChatTab> chat = chat_.lock()) chat->UploadFile(path, type);
  }

 private:
  std::weak_ptr<ChatTab> chat_;
};

}  // namespace

void MainFrame::RegisterCaptureCommands() {
  const auto capture = [this](int mode, int delayMs) {
    std::shared_ptr<IScreenshotTarget> target;
    if (const std::shared_ptr<ChatTab> chat = GetActiveChatView())
      target = std::make_shared<ChatTabScreenshotTarget>(chat);
    CaptureScreen(mode, delayMs, std::move(target));
  };
  commands_->On(CaptureCmd::kFullScreen,
                [capture](int, const QVariant&) { capture(kModeFullScreen, 0); });
  commands_->On(CaptureCmd::kSplitButton,
                [capture](int, const QVariant&) { capture(kModeFullScreen, 0); });
  commands_->On(CaptureCmd::kWindowDefault,
                [capture](int, const QVariant&) { capture(kModeWindow, 3000); });
  commands_->OnRange(CaptureCmd::kWindowAfter1, CaptureCmd::kWindowAfter5,
                     [capture](int offset, const QVariant&) {
                       capture(kModeWindow, (offset + 1) * 1000);
                     });

  QAction* hide = commands_->Action(CaptureCmd::kHideWhileCapturing);
  hide->setCheckable(true);
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.misc.get());
    hide->setChecked(settings.misc->SCREENCAPHIDEQN != 0);
  }
  commands_->On(CaptureCmd::kHideWhileCapturing, [this](int, const QVariant&) {
    AppSettings& settings = GetAppSettings();
    bool on = false;
    {
      Telvar::SettingsCategoryLock lock(settings.misc.get());
      settings.misc->SCREENCAPHIDEQN = settings.misc->SCREENCAPHIDEQN != 0 ? 0 : 1;
      on = settings.misc->SCREENCAPHIDEQN != 0;
    }
    if (QAction* action = commands_->FindAction(CaptureCmd::kHideWhileCapturing)) {
      action->setCheckable(true);
      action->setChecked(on);
    }
  });
}

void MainFrame::CaptureScreen(int mode, int delayMs, std::shared_ptr<IScreenshotTarget> chat) {
  // Every capture reports once, so each Disable here meets its Enable in OnCaptureDone.
  if (shortcuts_) shortcuts_->Disable();
  Telvar::MsgBox::ShowById(this, L"MainFrame::CaptureScreen", L"IDS_SCREENCAP_DIRECTIONS",
                           L"IDS_SCREENCAP_DIRECTIONS_CAP", Platform::MB_ICONINFORMATION, true);
  int hideWhileCapturing = 0;
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.misc.get());
    hideWhileCapturing = settings.misc->SCREENCAPHIDEQN;
  }
  if (hideWhileCapturing != 0 && isVisible()) {
    hide();
    QCoreApplication::processEvents();
    delayMs = std::max(delayMs, kRepaintAfterHideMs);
  }
  QPointer<MainFrame> self(this);
  ScreenCap::Callback done = [self, chat](int result, const std::wstring& path) {
    if (self) self->OnCaptureDone(result, path, chat);
  };
  if (capturer_)
    capturer_(mode, std::move(done), delayMs);
  else
    ScreenCap::Capture(mode, std::move(done), delayMs);
}

void MainFrame::OnCaptureDone(int result, const std::wstring& path,
                              const std::shared_ptr<IScreenshotTarget>& chat) {
  switch (result) {
    case ScreenCap::kGrabFailed:
      LangMessageBox(GetWindowId(), L"IDS_MSG_SCREENCAP_ERRCAPTUREFAILED", L"IDS_MSG_ERROR_CAP",
                     Platform::MB_ICONERROR);
      break;
    case ScreenCap::kSaveFailed:
      LangMessageBox(GetWindowId(), L"IDS_MSG_SCREENCAP_ERRSAVEFAILED", L"IDS_MSG_ERROR_CAP",
                     Platform::MB_ICONERROR);
      break;
    case ScreenCap::kSaved:
      // Without a chat the picture stays in its file.
      if (chat) chat->UploadFile(path, kScreenshotUpload);
      break;
    default:
      break;
  }
  if (!isVisible() && !shuttingDown_) {
    // Back from the tray or from hiding; a maximised window stays maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
  }
  if (shortcuts_) shortcuts_->Enable();
}

}  // namespace QN

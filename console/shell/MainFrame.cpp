#include "console/shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>

#include "common/Log.h"
#include "common/PasswordPrompt.h"
#include "common/ui/NeedPasswordDialog.h"
#include "common/ui/ResourceFiles.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrameCommands.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/Ribbon.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

MainFrame::MainFrame(CQuenloApp& app) : app_(app) { setObjectName(QLatin1String(kClassName)); }

MainFrame::~MainFrame() {
  if (GetPasswordPrompt() == passwordPrompt_.get()) SetPasswordPrompt(nullptr);
  if (app_.GetConnectionManager().GetMainWindow() == this)
    app_.GetConnectionManager().SetMainWindow(nullptr);
}

bool MainFrame::Create() {
  setWindowTitle(QStringLiteral("Telvar Desktop"));
  setWindowIcon(Telvar::ResourceIcon(Telvar::IDR_MAINFRAME));
  resize(1000, 700);

  if (!CreateRibbonBar()) return false;

  // Logins ask for passwords that were not remembered through a dialog owned by this window.
  passwordPrompt_ = std::make_unique<NeedPasswordPrompt>(this);
  SetPasswordPrompt(passwordPrompt_.get());
  return true;
}

void MainFrame::OnShowInstance() {
  if (shuttingDown_) return;
  DebugTrace(L"Main window: shown at another start's request\n");
  BringToFront();
}

void MainFrame::OnFileExit() { Shutdown(true); }

void MainFrame::Shutdown(bool) {
  if (shuttingDown_) return;
  shuttingDown_ = true;
  DebugTrace(L"Shut-down: hiding the main window\n");
  hide();
  ConnectionManager& connections = app_.GetConnectionManager();
  // The logouts' answers arrive as events this thread must keep serving while it waits.
  connections.SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); });
  DebugTrace(L"Shut-down: logging every account out\n");
  connections.LogoutAll(true);
  connections.SetMessagePump(nullptr);
  DebugTrace(L"Shut-down: closing the main window\n");
  closing_ = true;
  close();
  QCoreApplication::exit(0);
}

void MainFrame::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();
  OnFileExit();
}

void MainFrame::PostPopupAlert(std::unique_ptr<PopupAlertMarshalData>) {}

void MainFrame::PostCreateChatTab(std::unique_ptr<CreateChatTabMarshalData> request) {
  // No chat tab can be made here: the request goes back unfilled, on this window's thread.
  auto shared = std::make_shared<std::unique_ptr<CreateChatTabMarshalData>>(std::move(request));
  QMetaObject::invokeMethod(
      this,
      [shared] {
        std::unique_ptr<CreateChatTabMarshalData> record = std::move(*shared);
        if (record && record->completion) {
          auto completion = record->completion;
          completion(std::move(record));
        }
      },
      Qt::QueuedConnection);
}

bool MainFrame::IsForegroundWindow() const { return isActiveWindow(); }

void MainFrame::BringToFront() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

Platform::WindowId MainFrame::GetWindowId() const { return Platform::WindowIdOf(this); }

void MainFrame::OnPropertyChanged(int, int, void*) {}

}  // namespace QN

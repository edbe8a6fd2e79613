// The console's main window. It receives the connection events and the requests of the other
// windows, shows itself again when another start asks, and runs the exit command's shut-down.
#pragma once

#include <QMainWindow>
#include <memory>

#include "common/ui/ListPropPage.h"
#include "console/connection/ConnectionHost.h"

namespace QN {

class CQuenloApp;
class CommandRegistry;
class MainFrameCommandHost;
class NeedPasswordPrompt;
class Ribbon;

class MainFrame : public QMainWindow, public IMainWindow, public Telvar::PropSubscriber {
  Q_OBJECT

 public:
  static constexpr uint32_t kMsgShowInstance = 0x470;
  static constexpr int ID_APP_EXIT = 32867;
  static constexpr const char* kClassName = "TelvarDesktop_MainFrame";

  explicit MainFrame(CQuenloApp& app);
  // Stops being the password prompt and the receiver of connection events.
  ~MainFrame() override;

  // Builds the window, hidden; false when it cannot be made.
  virtual bool Create();
  // 0x470: shows the window (also when hidden or minimised) and brings it to the front.
  void OnShowInstance();
  // The exit command.
  void OnFileExit();
  // The shut-down of the exit command: hides the window, logs every account out (bounded by the
  // connection manager's deadline) and closes the window, which ends the event loop. `ask` lets
  // the user keep the program running; ending from outside does not ask.
  virtual void Shutdown(bool ask);
  bool IsShuttingDown() const { return shuttingDown_; }
  // The idle pass that refreshes the command states.
  virtual void UpdateCommandStates() {}

  // The ribbon and the main window's command handlers (MainFrameCommands.cpp).
  bool CreateRibbonBar();
  void SetTopMost(bool topMost);
  CommandRegistry& GetCommands() const { return *commands_; }
  Ribbon* GetRibbonWidget() const { return ribbon_; }

  // IMainWindow
  void PostPopupAlert(std::unique_ptr<PopupAlertMarshalData> alert) override;
  void PostCreateChatTab(std::unique_ptr<CreateChatTabMarshalData> request) override;
  bool IsForegroundWindow() const override;
  void BringToFront() override;
  Platform::WindowId GetWindowId() const override;

  // Telvar::PropSubscriber: applied options.
  void OnPropertyChanged(int key, int value, void* data) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  CQuenloApp& app() const { return app_; }

 private:
  CQuenloApp& app_;
  std::unique_ptr<NeedPasswordPrompt> passwordPrompt_;
  bool shuttingDown_ = false;
  bool closing_ = false;

  std::unique_ptr<CommandRegistry> commands_;
  std::unique_ptr<MainFrameCommandHost> commandHost_;
  Ribbon* ribbon_ = nullptr;
};

}  // namespace QN

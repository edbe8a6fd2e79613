// The main window's keyboard shortcuts and its side of the canned responses: the shortcut table
// over the program's and the current account's hotkeys, the canned-response commands of the
// active chat and the hotkey dialog of the current account.
#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/ui/PersistentQueueComboBox.h"
#include "console/chat/CannedHotkeyDlg.h"
#include "console/chat/CannedHotkeys.h"
#include "console/chat/ChatTab.h"
#include "console/connection/CannedCategory.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/KeyboardShortcuts.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/Ribbon.h"

namespace QN {

namespace {

constexpr int kCmdCannedHotkeys = 40142;

std::vector<HotkeyEntry> ProgramHotkeys() {
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.hotkeys.get());
  return settings.hotkeys->hotkeys;
}

}  // namespace

void MainFrame::SetUpShortcuts() {
  shortcuts_ = new KeyboardShortcuts(
      this,
      [this](int command) {
        // A key acts only where the command's button would.
        if (commands_) commands_->DispatchIfEnabled(command);
      },
      [this](const QWidget* focus) {
        QWidget* box = ribbon_ ? ribbon_->addressBox : nullptr;
        return focus && box && (focus == box || box->isAncestorOf(focus));
      });
  if (commands_) {
    commands_->On(kCmdCannedHotkeys, [this](int, const QVariant&) { OnCannedHotkeys(); });
    // The canned responses of the active chat, around the custom links' commands. A menu item
    // carries its response id; a shortcut has only the command.
    const auto use = [this](int first) {
      return [this, first](int offset, const QVariant& data) {
        const int32_t response = data.typeId() == QMetaType::LongLong
                                     ? static_cast<int32_t>(data.toLongLong())
                                     : first + offset - kCannedCommandBase;
        if (const std::shared_ptr<ChatTab> chat = GetActiveChatView())
          chat->UseCannedResponse(response);
      };
    };
    if (!commands_->OnRange(kCannedCommandBase, kCannedCommandGapFirst - 1,
                            use(kCannedCommandBase)) ||
        !commands_->OnRange(kCannedCommandGapLast + 1, kCannedCommandLast,
                            use(kCannedCommandGapLast + 1)))
      Log(Platform::kLogError, L"The canned-response commands clash with other commands");
  }
  RebuildShortcuts();
}

void MainFrame::RebuildShortcuts() {
  if (!shortcuts_) return;
  CannedHotkeyMap canned;
  if (const ConnectionPtr current = app_.GetConnectionManager().GetCurrentConnection())
    canned = GetCannedHotkeys().GetConnectionHotkeys(current->GetGuid());
  shortcuts_->SetTable(BuildShortcutTable(ProgramHotkeys(), canned));
}

void MainFrame::OnCannedHotkeys() {
  const ConnectionPtr current = app_.GetConnectionManager().GetCurrentConnection();
  if (!current) return;
  const std::wstring guid = current->GetGuid();
  // The dialog works on copies; they are applied only on OK.
  CannedCategory tree = current->GetLoginInfo().cannedResponses;
  CannedHotkeyMap hotkeys = GetCannedHotkeys().GetConnectionHotkeys(guid);
  std::vector<HotkeyEntry> program = ProgramHotkeys();
  int result = Platform::IDCANCEL;
  {
    CannedHotkeyDlg dialog(this);
    result = dialog.ShowModal(guid, &tree, &hotkeys, &program);
  }
  if (result == Platform::IDOK) {
    CannedHotkeys& store = GetCannedHotkeys();
    store.SetConnectionHotkeys(guid, std::move(hotkeys));
    {
      AppSettings& settings = GetAppSettings();
      Telvar::SettingsCategoryLock lock(settings.hotkeys.get());
      settings.hotkeys->hotkeys = std::move(program);
    }
    // Kept at once, so a crash later in the session loses nothing.
    store.Save(CannedHotkeys::DefaultPath());
  }
  RebuildShortcuts();
}

}  // namespace QN

/*
 * Puts the phone's start and registration failures before the user as tray balloons.
 */
#include "console/voip/phone/VoIPMainWindow.h"

#include "shared/LangManager.h"

namespace QN {

void IVoIPMainWindow::ShowVoIPInitError(const std::wstring& error) {
  // The click handler holds `this`, so the main window must outlive the balloon.
  ShowBalloon(LangString(L"IDS_VOIP_INIT_ERROR_BALLOON_TITLE"),
              LangFormat(L"IDS_VOIP_INIT_ERROR_BALLOON_TEXT", error), kBalloonError,
              [this] { PostOpenVoIPOptions(); });
}

void IVoIPMainWindow::ShowVoIPRegistrationError() {
  ShowBalloon(LangString(L"IDS_VOIP_REG_ERROR_BALLOON_TITLE"),
              LangString(L"IDS_VOIP_REG_ERROR_BALLOON_TEXT"), kBalloonError,
              [this] { PostOpenVoIPOptions(); });
}

}  // namespace QN

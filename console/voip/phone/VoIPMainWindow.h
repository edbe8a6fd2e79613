// What the soft phone needs of the main window. The main window implements IVoIPMainWindow and
// hands itself to VoIPPhone::SetMainWindow; the phone calls it on the UI thread only, and only
// once it is set. Availability listeners are IVoIPStatusListener (ConnectionHost.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/connection/ConnectionHost.h"
#include "console/connection/PhoneEventData.h"

namespace Sip {
class Call;
}

namespace QN {

// Posted to the main window: open the options on the VoIP page.
inline constexpr uint32_t kMsgOpenVoIPOptions = 0x8056;
// Sent to the main window: one call report (PhoneEventData), answered before the phone goes on.
inline constexpr uint32_t kMsgPhoneEvent = 0x8057;

// Availability of the phone: 1 available, 2 private, 3 do not disturb, 4 offline.
inline constexpr int kVoIPStatusAvailable = 1;
inline constexpr int kVoIPStatusPrivate = 2;
inline constexpr int kVoIPStatusDoNotDisturb = 3;
inline constexpr int kVoIPStatusOffline = 4;

// One call report to the main window (transfer target in `eventText`, seconds in `eventNumber`).
using ::PhoneEventData;

// A call's tab in the main window, as the phone sees it.
class IPhoneCallTab {
 public:
  virtual ~IPhoneCallTab() = default;
  // Repaints the tab's picture of the call's state.
  virtual void RedrawTab() = 0;
};

class IVoIPMainWindow {
 public:
  // Icons of ShowBalloon.
  enum BalloonIcon { kBalloonNone = 0, kBalloonInfo = 1, kBalloonWarning = 2, kBalloonError = 3 };

  virtual ~IVoIPMainWindow() = default;

  // Shows the phone's docking pane.
  virtual void ShowVoIPPane() = 0;
  // Opens the helpdesk's phone page for the call in a call tab; false when it cannot.
  virtual bool OpenPhoneCallTab(const std::shared_ptr<Sip::Call>& call, int callId) = 0;
  // 0x8056, posted: the options sheet on the VoIP page.
  virtual void PostOpenVoIPOptions() = 0;
  // 0x8057, sent: a call report for the helpdesk server.
  virtual void SendPhoneEvent(const PhoneEventData& event) = 0;
  // A balloon at the tray icon; `onClick` runs on the UI thread when the user clicks it. False
  // (and nothing shown) when there is no tray.
  virtual bool ShowBalloon(const std::wstring& title, const std::wstring& text, BalloonIcon icon,
                           std::function<void()> onClick) = 0;

  // The account chosen for the phone: its name and GUID, both empty when it has no connection.
  virtual void GetVoIPAccount(std::wstring& name, std::wstring& guid) {
    name.clear();
    guid.clear();
  }

  // The phone's two balloons: their texts from the language pack, the error icon, and a click
  // that opens the VoIP options. A main window may show them its own way.
  virtual void ShowVoIPInitError(const std::wstring& error);
  virtual void ShowVoIPRegistrationError();
};

}  // namespace QN

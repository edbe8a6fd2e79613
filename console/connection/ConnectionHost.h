// What a connection needs of the windows around it: the main window (pop-up alerts, chat tabs),
// the account's server tab and the soft phone. The application implements these; until then
// tests do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/connection/ChatInfo.h"
#include "console/connection/PopupAlerts.h"
#include "console/connection/SiteVisitor.h"
#include "platform/core/Ui.h"

namespace QN {

class Connection;
class ChatView;

// The main window's message numbers for these requests.
inline constexpr uint32_t kMessagePopupAlert = 0x475;
inline constexpr uint32_t kMessageConnectionEvent = 0x740;
inline constexpr uint32_t kMessageCreateChatTab = 0x8035;

// A request for a chat tab. The main window fills in the window it made (or leaves it empty
// when it could not make one) and calls the completion with the record.
struct CreateChatTabMarshalData {
  std::shared_ptr<Connection> connection;  // keeps the connection alive on the way
  std::shared_ptr<ChatView> chatView;
  std::shared_ptr<ChatInfo> chat;
  std::shared_ptr<const SiteVisitor> visitor;  // empty for staff chats
  bool join = false;
  bool selectTab = false;
  bool highlightTab = false;
  bool staffChat = false;
  std::function<void(std::unique_ptr<CreateChatTabMarshalData>)> completion;
};

class IMainWindow {
 public:
  virtual ~IMainWindow() = default;
  // Both posts may come from any thread and return at once; the records are the window's from
  // then on (a window that is gone drops them).
  virtual void PostPopupAlert(std::unique_ptr<PopupAlertMarshalData> alert) = 0;
  virtual void PostCreateChatTab(std::unique_ptr<CreateChatTabMarshalData> request) = 0;
  virtual bool IsForegroundWindow() const = 0;
  // Restores the window when minimised and makes it the foreground window.
  virtual void BringToFront() = 0;
  virtual Platform::WindowId GetWindowId() const = 0;
};

// The account's server tab.
class IServerView {
 public:
  virtual ~IServerView() = default;
  // The visitor of that session id in the tab's visitor map, else empty. Any thread.
  virtual std::shared_ptr<const SiteVisitor> GetVisitor(const std::wstring& sessionId) const = 0;
  // Stops the blinking of the tab, when it sits in the tab strip.
  virtual void UnhighlightTab() = 0;
};

// Told every change of the soft phone's availability: 1 available, 2 private, 3 do not
// disturb, 4 offline.
class IVoIPStatusListener {
 public:
  virtual ~IVoIPStatusListener() = default;
  virtual void OnVoIPStatusChanged(int status) = 0;
};

// The soft phone's part in click-to-call chats.
class IVoIPDialer {
 public:
  virtual ~IVoIPDialer() = default;
  // Places a call for a chat when the phone is registered; `chatReference` is the visitor's
  // chatter id.
  virtual bool DialForChat(const std::wstring& number, const std::wstring& chatReference,
                           int32_t chatObjectId) = 0;
};

}  // namespace QN

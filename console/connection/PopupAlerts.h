// Requests for pop-up alerts that a connection posts to the main window, and the pop-up
// windows as the connection's button handlers see them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/connection/ChatInfo.h"
#include "console/connection/SiteVisitor.h"
#include "console/connection/UpdateChats.h"

namespace QN {

class ChatView;

enum PopupAlertType : int32_t {
  kAlertChat = 1,
  kAlertVisitor = 2,
  kAlertStaff = 3,
  kAlertIncomingCall = 4,
  kAlertClickToCall = 5,
  kAlertCustom = 6,
  kAlertStaffInvite = 7,
  kAlertMessage = 8,
};

// A pop-up window of the main window, as far as a button handler needs it.
class PopupAlertWindowBase {
 public:
  virtual ~PopupAlertWindowBase() = default;
  virtual int32_t GetAlertType() const = 0;
  // The chat of a chat or click-to-call alert; empty for the other kinds.
  virtual std::shared_ptr<ChatInfo> GetChatInfo() const = 0;
  // The staff chat of a staff-invitation alert; empty for the other kinds.
  virtual std::shared_ptr<const UpdateStaffChat> GetStaffChat() const = 0;
  virtual std::shared_ptr<const SiteVisitor> GetVisitor() const = 0;
  virtual std::wstring GetPhoneNumber() const = 0;
  // The phone's call of an incoming-call alert; -1 for the other kinds.
  virtual int32_t GetCallId() const { return -1; }
  virtual void Close() = 0;
};

// A button of a pop-up: called with the window that was clicked; true when it handled it.
using PopupButton = std::function<bool(const std::shared_ptr<PopupAlertWindowBase>&)>;

struct PopupAlertMarshalData {
  virtual ~PopupAlertMarshalData() = default;
  const int32_t alertType;
  std::wstring accountName;
  std::wstring guid;  // the account's
  // The first and second buttons' actions, and the close cross's (empty: it only closes).
  PopupButton button1, button2, button3;

 protected:
  explicit PopupAlertMarshalData(int32_t type) : alertType(type) {}
};

struct ChatAlertMarshalData : PopupAlertMarshalData {
  ChatAlertMarshalData() : PopupAlertMarshalData(kAlertChat) {}
  std::shared_ptr<ChatInfo> chat;
  std::shared_ptr<const SiteVisitor> visitor;  // may be empty
  bool isTransfer = false;
};

// A new visitor on one of the account's sites.
struct VisitorAlertMarshalData : PopupAlertMarshalData {
  VisitorAlertMarshalData() : PopupAlertMarshalData(kAlertVisitor) {}
  std::shared_ptr<const SiteVisitor> visitor;
};

// A call ringing on the soft phone; the buttons answer and decline it.
struct IncomingCallAlertMarshalData : PopupAlertMarshalData {
  IncomingCallAlertMarshalData() : PopupAlertMarshalData(kAlertIncomingCall) {}
  int32_t callId = -1;
  std::wstring callerName;  // the contact's name; empty for a caller not among the contacts
  std::wstring callerNumber;
};

struct ClickToCallAlertMarshalData : PopupAlertMarshalData {
  ClickToCallAlertMarshalData() : PopupAlertMarshalData(kAlertClickToCall) {}
  std::shared_ptr<ChatInfo> chat;
  std::shared_ptr<const SiteVisitor> visitor;
  std::wstring phoneNumber;
};

struct StaffAlertMarshalData : PopupAlertMarshalData {
  StaffAlertMarshalData() : PopupAlertMarshalData(kAlertStaff) {}
  int32_t status = 0;
  std::wstring fullName;
};

struct CustomAlertMarshalData : PopupAlertMarshalData {
  CustomAlertMarshalData() : PopupAlertMarshalData(kAlertCustom) {}
  std::wstring title;
  std::wstring text;
};

struct StaffInviteAlertMarshalData : PopupAlertMarshalData {
  StaffInviteAlertMarshalData() : PopupAlertMarshalData(kAlertStaffInvite) {}
  std::shared_ptr<const UpdateStaffChat> staffChat;
};

struct MessageAlertMarshalData : PopupAlertMarshalData {
  MessageAlertMarshalData() : PopupAlertMarshalData(kAlertMessage) {}
  std::wstring title;
  std::wstring text;
  std::shared_ptr<ChatView> chatView;
  bool wasForeground = false;  // the main window was the foreground window when it came
};

}  // namespace QN

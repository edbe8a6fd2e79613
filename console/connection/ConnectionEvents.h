// The results of an account's protocol client, one event object each, held by shared pointer
// and never changed once handed on. Receivers tell them apart by `kind` alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ErrorInfo.h"
#include "console/connection/AccountInfo.h"
#include "console/connection/ChatProtocolEvents.h"
#include "console/connection/LoginInfo.h"
#include "console/connection/TonvelInfo.h"
#include "console/connection/UpdateInfo.h"

namespace QN {

class ChatInfo;

enum EventKind : int32_t {
  kEventLogin = 0,
  kEventLoggingOut = 1,
  kEventLogout = 2,
  kEventUpdate = 3,
  kEventUpdateRetrying = 4,
  kEventUpdateFailure = 5,
  kEventChatUpdate = 6,
  kEventStartStaffChat = 7,
  kEventFarolyRequestCode = 8,
  kEventChatProtocolHook = 9,
  kEventLoggingIn = 10,
};

class Event {
 public:
  virtual ~Event() = default;
  const int32_t kind;
  Telvar::ErrorInfo error;

 protected:
  explicit Event(int32_t eventKind) : kind(eventKind) {}
};

using EventPtr = std::shared_ptr<Event>;

class EventLogin : public Event {
 public:
  EventLogin() : Event(kEventLogin) {}
  AccountInfo account;
  LoginInfo loginInfo;
  std::wstring answerText;              // the whole answer when the request succeeded
  std::shared_ptr<TonvelInfo> tonvel;  // only after a successful login
  std::vector<AvatarInfo> avatars;
};

// A login request is on its way; its end is the login event.
class EventLoggingIn : public Event {
 public:
  EventLoggingIn() : Event(kEventLoggingIn) {}
};

class EventLoggingOut : public Event {
 public:
  EventLoggingOut() : Event(kEventLoggingOut) {}
};

class EventLogout : public Event {
 public:
  EventLogout() : Event(kEventLogout) {}
};

class EventUpdate : public Event {
 public:
  EventUpdate() : Event(kEventUpdate) {}
  bool firstUpdate = true;
  std::shared_ptr<const UpdateInfo> update;
  std::vector<AvatarInfo> avatars;
};

class EventUpdateRetrying : public Event {
 public:
  EventUpdateRetrying() : Event(kEventUpdateRetrying) {}
  int32_t retryCount = 0;  // the failure count at the time, 1 to 4
};

class EventUpdateFailure : public Event {
 public:
  static constexpr int32_t kReasonNotRetriable = 0;
  static constexpr int32_t kReasonRepeated = 1;
  EventUpdateFailure() : Event(kEventUpdateFailure) {}
  int32_t reason = 2;
};

class EventChatUpdate : public Event {
 public:
  EventChatUpdate() : Event(kEventChatUpdate) {}
  std::map<int32_t, std::shared_ptr<ChatInfo>> chats;
  ChatEventList incoming;
  ChatConfirmationList confirmations;
  RefusedChatEventList refused;
};

class EventStartStaffChat : public Event {
 public:
  EventStartStaffChat() : Event(kEventStartStaffChat) {}
  int32_t chatObjectId = 0;
  std::wstring chatSessionId, staffName, staffEmail;
};

class EventFarolyRequestCode : public Event {
 public:
  EventFarolyRequestCode() : Event(kEventFarolyRequestCode) {}
  int32_t result = 0;
  std::wstring message;
  int32_t code = 0;
};

class EventChatProtocolHook : public Event {
 public:
  EventChatProtocolHook() : Event(kEventChatProtocolHook) {}
  bool confirmed = false;
  ChatEventPtr chatEvent;
  std::wstring text;
};

}  // namespace QN

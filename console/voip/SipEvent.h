// Results of the SIP user agent, queued for the phone window and handed to its listener one
// per dispatch on the phone's thread.
#pragma once

namespace Sip {

// What an event reports; the number is the kind the phone switches on.
enum EventKind : int {
  kEventStarted = 0,        // start finished: status, 0 when the library runs
  kEventShutdown = 1,       // shutdown finished: status of stopping the library
  kEventRegistration = 2,   // registration outcome: SIP code, or the invalid-URI status
  kEventUnregistered = 3,   // unregistration finished: status
  kEventCallState = 4,
  kEventIncomingCall = 5,
  kEventMediaState = 6,
  kEventCallTransferred = 7,
  kEventActiveCall = 8,     // active call chosen: the call id
};

class Event {
 public:
  explicit Event(int kind) : kind_(kind) {}
  virtual ~Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  int GetKind() const { return kind_; }

 private:
  int kind_;
};

// The one integer that kinds 0-3 and 8 carry, read by the kind alone whatever the class.
class ValueEvent : public Event {
 public:
  ValueEvent(int kind, int value) : Event(kind), value_(value) {}
  int GetValue() const { return value_; }

 private:
  int value_;
};

// Status of an operation: 0 for success, else one of the codes of SipStatus.h.
class StatusEvent : public ValueEvent {
 public:
  StatusEvent(int kind, int status) : ValueEvent(kind, status) {}
  int GetStatus() const { return GetValue(); }
};

// A SIP status code (200 = registered).
class StatusCodeEvent : public ValueEvent {
 public:
  StatusCodeEvent(int kind, int code) : ValueEvent(kind, code) {}
  int GetCode() const { return GetValue(); }
};

class IntEvent : public ValueEvent {
 public:
  IntEvent(int kind, int value) : ValueEvent(kind, value) {}
};

// The phone's side of the events; called on the phone's thread, one event at a time. The
// event is deleted when the listeners return: copy what is needed.
class SipEventListener {
 public:
  virtual ~SipEventListener() = default;
  virtual void OnSipEvent(Event* event) = 0;
};

}  // namespace Sip

#include "console/voip/Call.h"

namespace Sip {

// Kinds 4-7: a copy of the call record as it was when the event was queued.
class CallEvent : public Event {
 public:
  CallEvent(int kind, const Call& call) : Event(kind), call_(call) {}
  const Call& GetCall() const { return call_; }

 private:
  Call call_;
};

}  // namespace Sip

// The phone window as the SIP user agent sees it: the target of its two messages.
#pragma once

namespace Sip {

// Posted once for every queued event; the handler calls SipUserAgent::DispatchEvent.
inline constexpr unsigned kMsgSipEvent = 0x500;
// Sent by the start job before the library starts; answered by the window's thread.
inline constexpr unsigned kMsgSipStarting = 0x501;

class PhoneWindow {
 public:
  virtual ~PhoneWindow() = default;
  // Queues the message to the window's thread and returns at once.
  virtual void Post(unsigned message) = 0;
  // Returns once the window's thread has handled the message.
  virtual void Send(unsigned message) = 0;
};

}  // namespace Sip

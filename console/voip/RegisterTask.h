// The registration of the phone's SIP account as a job on the global work queue, so that the
// phone's thread never waits for the SIP stack.
#pragma once

#include <cstdint>
#include <memory>

#include "common/WorkQueueJob.h"
#include "console/voip/SipCredentials.h"

namespace Sip {
class SipUserAgent;
}

namespace QN {

// What the job needs of the phone.
class RegistrationPhone {
 public:
  virtual ~RegistrationPhone() = default;
  virtual Sip::SipUserAgent& GetAgent() = 0;
  // Before registering: the page's messages cleared (posted) and the registering flag set.
  virtual void OnRegistrationStarting() = 0;
  // The account is incomplete: registering flag off, availability offline (4), status
  // listeners told, busy cleared (posted) and the registration error shown.
  virtual void OnRegistrationIncomplete() = 0;
  // Raised by the phone's unregistration: a job queued before it does not run.
  virtual uint32_t GetCancelCount() const { return 0; }
};

class RegisterTask : public Telvar::WorkQueueJob {
 public:
  // Takes the account as it is now; a stop or restart of the phone's agent after this point
  // cancels the job.
  RegisterTask(const std::shared_ptr<RegistrationPhone>& phone, const SipCredentials& credentials);
  void Run() override;

 private:
  std::weak_ptr<RegistrationPhone> phone_;
  SipCredentials credentials_;
  uint32_t stopCount_;
  uint32_t cancelCount_;
};

}  // namespace QN

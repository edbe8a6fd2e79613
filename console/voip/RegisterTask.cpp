#include "console/voip/RegisterTask.h"

#include "console/voip/SipUserAgent.h"

namespace QN {

RegisterTask::RegisterTask(const std::shared_ptr<RegistrationPhone>& phone,
                           const SipCredentials& credentials)
    : phone_(phone), credentials_(credentials), stopCount_(phone->GetAgent().GetStopCount()),
      cancelCount_(phone->GetCancelCount()) {}

void RegisterTask::Run() {
  auto phone = phone_.lock();
  if (!phone) return;  // the phone is gone
  Sip::SipUserAgent& agent = phone->GetAgent();
  if (agent.GetStopCount() != stopCount_) return;  // stopped or restarted since it was queued
  if (phone->GetCancelCount() != cancelCount_) return;  // unregistered since it was queued
  phone->OnRegistrationStarting();
  if (credentials_.IsIncomplete()) {
    phone->OnRegistrationIncomplete();
    return;
  }
  // The outcome reaches the phone as a registration event; a stop that comes first wins.
  agent.Register(credentials_.Domain, credentials_.Name, credentials_.Auth, credentials_.Pass,
                 stopCount_);
}

}  // namespace QN

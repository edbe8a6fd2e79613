#include "console/voip/RegisterTask.h"

#include "console/voip/SipUserAgent.h"

namespace QN {

RegisterTask::RegisterTask(const std::shared_ptr<RegistrationPhone>& phone,
                           const SipCredentials& credentials)
    : m_phone(phone), m_credentials(credentials), m_stopCount(phone->GetAgent().GetStopCount()) {}

void RegisterTask::Run() {
  auto phone = m_phone.lock();
  if (!phone) return;  // the phone is gone
  Sip::SipUserAgent& agent = phone->GetAgent();
  if (agent.GetStopCount() != m_stopCount) return;  // stopped or restarted since it was queued
  phone->OnRegistrationStarting();
  if (m_credentials.IsIncomplete()) {
    phone->OnRegistrationIncomplete();
    return;
  }
  // The outcome reaches the phone as a registration event; a stop that comes first wins.
  agent.Register(m_credentials.Domain, m_credentials.Name, m_credentials.Auth, m_credentials.Pass,
                 m_stopCount);
}

}  // namespace QN

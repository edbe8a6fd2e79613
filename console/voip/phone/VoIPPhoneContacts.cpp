// The phone's contacts window: made with the phone, opened from its main menu.
#include "common/Log.h"
#include "console/voip/contacts/VoIPContactsDlg.h"
#include "console/voip/phone/VoIPPhone.h"

namespace QN {

std::shared_ptr<VoIPContactsDlg> VoIPPhone::MakeContactsDialog(VoIPPhone* /*phone*/) {
  auto window = std::make_shared<VoIPContactsDlg>();
  window->SetDialer([](const std::wstring& number) {
    // Outgoing calls come with the phone's call handling; until then the number is only logged.
    Log(3, L"Calling a contact's number is not available yet: %s", number);
    return false;
  });
  return window;
}

void VoIPPhone::ShowContacts() {
  if (contactsDialog_) contactsDialog_->Show(window());
}

}  // namespace QN

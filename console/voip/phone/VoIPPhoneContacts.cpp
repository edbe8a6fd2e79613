// The phone's contacts window: made with the phone, opened from its main menu.
#include "console/voip/contacts/VoIPContactsDlg.h"
#include "console/voip/phone/VoIPPhone.h"

namespace QN {

std::shared_ptr<VoIPContactsDlg> VoIPPhone::MakeContactsDialog(VoIPPhone* phone) {
  auto window = std::make_shared<VoIPContactsDlg>();
  // The window lives as long as the phone that holds it.
  window->SetDialer([phone](const std::wstring& number) { return phone->Dial(number); });
  return window;
}

void VoIPPhone::ShowContacts() {
  if (contactsDialog_) contactsDialog_->Show(window());
}

}  // namespace QN

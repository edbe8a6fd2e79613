// The phone's call history window: made with the phone, opened from its menu and page; the
// missed-calls notice opens a window of its own each time.
#include <QJsonArray>
#include <QPointer>

#include "console/voip/contacts/VoIPContactsDlg.h"
#include "console/voip/history/VoIPHistoryDlg.h"
#include "console/voip/phone/VoIPPhone.h"

namespace QN {

namespace {

// A history window's phone; it does nothing once the phone is gone.
class HistoryLink : public IVoIPHistoryPhone {
 public:
  explicit HistoryLink(VoIPPhone* phone) : phone_(phone) {}

  bool Dial(const std::wstring& number) override { return phone_ && phone_->Dial(number); }
  void ClearHistoryItems() override {
    if (phone_) phone_->ClearHistoryItems();
  }
  std::shared_ptr<VoIPContactsDlg> GetContactsDialog() override {
    return phone_ ? phone_->GetContactsDialog() : nullptr;
  }

 private:
  QPointer<VoIPPhone> phone_;
};

}  // namespace

std::unique_ptr<VoIPHistoryDlg> VoIPPhone::MakeHistoryDialog(VoIPPhone* phone) {
  return std::make_unique<VoIPHistoryDlg>(std::make_unique<HistoryLink>(phone));
}

void VoIPPhone::ShowHistory() {
  if (historyDialog_) historyDialog_->Show(window(), VoIPHistoryDlg::kAllCalls);
}

void VoIPPhone::ShowMissedCalls() {
  missedCalls_ = 0;
  VoIPHistoryDlg* missed = MakeHistoryDialog(this).release();
  missed->setAttribute(Qt::WA_DeleteOnClose);
  missed->Show(nullptr, VoIPHistoryDlg::kMissed);
}

void VoIPPhone::ClearHistoryItems() { CallPage(L"ClearHistoryItems", {}, true); }

}  // namespace QN

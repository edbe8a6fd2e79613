// E-mailing a chat's transcript: the dialog that asks for the addresses, a subject and a
// message, and the check of the address list.
#pragma once

#include <QPointer>
#include <QStatusBar>
#include <string>
#include <vector>

#include "common/ui/Dialog.h"

namespace QN {

// Cuts `text` at every ";" and sorts the trimmed pieces into valid and invalid addresses, in
// their order. Runs of ";" make no empty entries; a piece of blanks only is an empty invalid one.
void SplitEmailAddresses(const std::wstring& text, std::vector<std::wstring>& valid,
                         std::vector<std::wstring>& invalid);

class EmailChatDialog : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 318, kIconId = 319;
  static constexpr int kAddressesLabel = 2000, kAddresses = 5080, kSeparator = 5081,
                       kSubjectLabel = 2001, kSubject = 1168, kMessageLabel = 2002,
                       kMessage = 1040, kOk = 1, kCancel = 2;
  static constexpr wchar_t kInvalidQuestionName[] = L"EmailChatDialog::_ValidateInput";

  explicit EmailChatDialog(QWidget* parent = nullptr);

  // Once the dialog ended with OK: the valid addresses joined with "; ", the subject and the
  // message.
  std::wstring GetAddressList() const;
  const std::wstring& GetSubject() const { return subject_; }
  const std::wstring& GetBody() const { return body_; }
  QStatusBar* StatusBar() const { return statusBar_; }

 protected:
  void accept() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The check at OK; false keeps the dialog open with what the user typed.
  bool _ValidateInput();
  void FocusAddresses(bool selectAll);
  void Layout();

  QPointer<QStatusBar> statusBar_;
  std::vector<std::wstring> valid_;
  std::wstring subject_, body_;
  bool started_ = false;
};

}  // namespace QN

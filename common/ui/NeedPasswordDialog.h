// Asks for an account's password when none was remembered.
#pragma once

#include <QPointer>
#include <string>

#include "common/PasswordPrompt.h"
#include "common/ui/Dialog.h"

namespace QN {

class NeedPasswordDialog : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kLabel = 2000, kPassword = 1169, kRemember = 1087, kOk = 1, kCancel = 2;

  explicit NeedPasswordDialog(QWidget* parent = nullptr);

  void SetUserName(const std::wstring& user) { user_ = user; }
  void SetAccountName(const std::wstring& account) { account_ = account; }
  void SetRemember(bool remember) { remember_ = remember; }
  // Fills the texts; exec() calls it, tests may call it first.
  void Prepare();

  const std::wstring& GetPassword() const { return password_; }
  bool GetRemember() const { return remember_; }

  int exec() override;

 protected:
  void accept() override;

 private:
  std::wstring user_, account_, password_;
  bool remember_ = false;
  bool prepared_ = false;
};

// The prompt a login uses: the dialog above, owned by `owner` (the main window).
class NeedPasswordPrompt : public IPasswordPrompt {
 public:
  explicit NeedPasswordPrompt(QWidget* owner) : owner_(owner) {}
  bool AskForPassword(const std::wstring& userName, const std::wstring& accountName,
                      std::wstring& password, bool& remember) override;

 private:
  QPointer<QWidget> owner_;
};

}  // namespace QN

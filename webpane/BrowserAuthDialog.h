// The dialog that asks for a user name and a password when a site (or a proxy) wants them.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

class BrowserAuthDialog : public QDialog {
  Q_OBJECT

 public:
  // Control ids of the dialog's items.
  static constexpr int kLabelHost = 997;
  static constexpr int kLabelUser = 998;
  static constexpr int kLabelPassword = 999;
  static constexpr int kEditUser = 1009;
  static constexpr int kEditPassword = 1010;
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;

  // `host` is the only server text shown: the realm is the server's own words and never
  // appears.
  BrowserAuthDialog(QWidget* owner, const std::wstring& host);

  std::wstring UserName() const;
  std::wstring Password() const;

 private:
  QLineEdit* user_;
  QLineEdit* password_;
};

// The editor of a canned text message, shown before the message goes into the chat: Enter sends
// it, Shift+Enter or Ctrl+Enter starts a new line.
#pragma once

#include <string>

#include "common/ui/Dialog.h"

class QPlainTextEdit;

class CannedEditDlg : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kTemplate = 364;
  static constexpr int kEdit = 1003, kOk = 1, kCancel = 2;
  static constexpr int kWidth = 316, kHeight = 138;  // dialog units

  explicit CannedEditDlg(QWidget* parent = nullptr);

  // Shows `in`; true with the edited text in `out` when the dialog ends with OK, else false
  // with `out` untouched.
  bool EditText(const std::wstring& in, std::wstring& out);
  // The text as it stands in the editor.
  std::wstring GetText() const;
  QPlainTextEdit* Editor() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

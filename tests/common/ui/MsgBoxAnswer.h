// Answering the program's own question boxes in widget tests.
#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QString>

#include "common/ui/MsgBox.h"
#include "tests/support/UiTestSupport.h"

namespace TestSupport {

// Answers the next question box with `button`, ticking "don't show again" first, and keeps its
// text; `asked` (optional) is set once a box showed.
inline void AnswerRemembering(int button, QString* text, bool* asked) {
  UiTest::OnNextModal(
      [button, text](QWidget* dialog) {
        auto* box = static_cast<Telvar::MsgBoxDlg*>(dialog);
        *text = box->ClipboardText();
        if (auto* dontShow = box->ItemAs<QCheckBox>(Telvar::MsgBoxDlg::kDontShow))
          dontShow->setChecked(true);
        box->ItemAs<QPushButton>(button)->click();
      },
      asked);
}

}  // namespace TestSupport

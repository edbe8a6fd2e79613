// Answering the program's own question boxes in widget tests.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <string>

#include "common/RegistryKey.h"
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

// Clicks a button (0 first) of the next question box; `seen` (optional) is set once one showed.
inline QPointer<QTimer> AnswerNext(int button, bool* seen = nullptr) {
  return UiTest::OnNextModal(
      [button](QWidget* box) {
        if (auto* b = qobject_cast<QAbstractButton*>(
                Platform::FindDialogItem(box, Telvar::MsgBoxDlg::kButton1 + button)))
          b->click();
      },
      seen);
}

// Stores `answer` as the remembered answer to the question `prompt` in the answer store `store`.
inline void RememberAnswer(const std::wstring& store, const std::wstring& prompt, int answer) {
  RegistryKey key;
  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, store, KEY_ALL_ACCESS));
  ASSERT_TRUE(key.SetDWORD(prompt, static_cast<uint32_t>(answer)));
}

}  // namespace TestSupport

// Questions and notices that the user may silence: the dialog has a "don't show again" box, and
// a remembered answer is returned at once on later calls with the same prompt name.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "common/RegistryKey.h"
#include "common/ui/Dialog.h"

namespace Telvar {

class MsgBox {
 public:
  // Where remembered answers are kept; set once at start-up.
  static void SetStore(HKEY root, const std::wstring& keyPath);
  // The result code of the button, or the remembered one. -1 only before SetStore.
  // `refusalMayBeRemembered` is false for prompts that guard leaving a dialog: a remembered
  // "No" or "Cancel" there would leave the user no way out, so it is neither stored nor used.
  static int Show(QWidget* parent, const std::wstring& valueName, const std::wstring& text,
                  const std::wstring& caption, unsigned type, bool noDwmTransition = false,
                  bool refusalMayBeRemembered = true);
  static int ShowById(QWidget* parent, const std::wstring& valueName, const std::wstring& textId,
                      const std::wstring& captionId, unsigned type, bool noDwmTransition = false,
                      bool refusalMayBeRemembered = true);
  // Forgets every remembered answer.
  static bool ResetRemembered();
};

class MsgBoxDlg : public Dialog {
  Q_OBJECT

 public:
  static constexpr int kButton1 = 1001, kButton2 = 1002, kButton3 = 1003, kDontShow = 1004;

  // With an empty key path answers are not remembered (the store could not be opened).
  MsgBoxDlg(HKEY root, std::wstring keyPath, QWidget* parent = nullptr);

  // Prepares the dialog; Exec runs it. Split so that tests can look at it before it runs.
  void Prepare(const std::wstring& valueName, const std::wstring& text,
               const std::wstring& caption, unsigned type, bool storeRefusals = true);
  int Exec() { return exec(); }

  // The text Ctrl+C puts on the clipboard.
  QString ClipboardText() const;
  QRect textRect() const { return textRect_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  struct ButtonDef {
    std::wstring caption;
    int result = 0;
  };
  void Clicked(int index);

  HKEY root_;
  std::wstring keyPath_;
  std::wstring valueName_;
  std::wstring text_;
  std::wstring caption_;
  unsigned type_ = 0;
  bool storeRefusals_ = true;
  ButtonDef buttons_[3];
  QRect textRect_;
};

}  // namespace Telvar

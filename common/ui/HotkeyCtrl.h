// The keyboard-shortcut picker: a key field, the shortcut's text and Assign/Remove buttons.
// A hot key is one 32-bit value: modifiers in the high word (1 Shift, 2 Ctrl, 4 Alt,
// 8 extended key), the Windows virtual-key code in the low word.
#pragma once

#include <QKeyEvent>
#include <QLineEdit>
#include <functional>
#include <string>

#include "common/ui/Dialog.h"

// The key field: takes every key, Tab, Enter and Escape included, as a shortcut.
class CHotKeyCtrlEx : public QLineEdit {
  Q_OBJECT

 public:
  explicit CHotKeyCtrlEx(QWidget* parent = nullptr);
  void SetHotKey(uint32_t hotKey);
  uint32_t GetHotKey() const { return hotKey_; }

 signals:
  void hotKeyChanged();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  uint32_t hotKey_ = 0;
};

class HotkeyCtrl : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr int kKey = 1053, kAssign = 5103, kRemove = 6, kLabel1 = 2000,
                       kLabel2 = 2001, kText = 1056;
  using FormatCallback = std::function<bool(uint32_t hotKey, std::wstring& text)>;
  using AssignCallback = std::function<void(uint32_t hotKey)>;
  using RemoveCallback = std::function<void()>;

  HotkeyCtrl();

  // Creates the picker inside `parent` at (x, y), after `insertAfter` in the stacking order.
  bool Create(QWidget* parent, int x, int y, QWidget* insertAfter = nullptr);
  void SetCallbacks(FormatCallback format, AssignCallback assign, RemoveCallback remove);
  void SetHotKey(uint32_t hotKey);
  uint32_t GetHotKey() const;
  void EnableControls(bool enable);

  // A key pressed in a list of commands beside the picker: the list keeps its moving keys
  // (arrows, paging, Tab, Escape, Enter); any other is a shortcut typed for the selected
  // command, which the picker takes with the focus. Answers whether the picker took it.
  static bool IsListKey(int qtKey);
  bool TakeKeyFromList(const QKeyEvent& key);

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  void ShowText();

  FormatCallback format_;
  AssignCallback assign_;
  RemoveCallback remove_;
};

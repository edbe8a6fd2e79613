#include "common/ui/HotkeyCtrl.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "platform/qt/VirtualKeys.h"
#include "shared/LangManager.h"

CHotKeyCtrlEx::CHotKeyCtrlEx(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setFocusPolicy(Qt::StrongFocus);
}

void CHotKeyCtrlEx::SetHotKey(uint32_t hotKey) {
  hotKey_ = hotKey;
  setText(Platform::KeySequenceFromHotKey(hotKey).toString(QKeySequence::NativeText));
}

bool CHotKeyCtrlEx::event(QEvent* e) {
  // Tab and shortcuts must reach the field instead of moving the focus or closing the dialog.
  if (e->type() == QEvent::ShortcutOverride) {
    e->accept();
    return true;
  }
  if (e->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QLineEdit::event(e);
}

void CHotKeyCtrlEx::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  if (key == Qt::Key_Backtab) key = Qt::Key_Tab;  // Shift+Tab arrives as its own key
  const uint32_t hotKey = Platform::HotKeyFromQt(key, e->modifiers());
  if (hotKey == 0) return;  // a modifier alone
  SetHotKey(hotKey);
  emit hotKeyChanged();
}

HotkeyCtrl::HotkeyCtrl() : Telvar::Dialog(nullptr) {
  setWindowFlags(Qt::Widget);
  auto* key = new CHotKeyCtrlEx(this);
  Platform::SetControlId(key, kKey);
  AddItem<QPushButton>(kAssign);
  AddItem<QPushButton>(kRemove);
  AddItem<QLabel>(kLabel1);
  AddItem<QLabel>(kLabel2);
  auto* text = AddItem<QLineEdit>(kText);
  text->setReadOnly(true);
  text->setAlignment(Qt::AlignCenter);
  connect(key, &CHotKeyCtrlEx::hotKeyChanged, this, &HotkeyCtrl::ShowText);
  connect(ItemAs<QPushButton>(kAssign), &QPushButton::clicked, this, [this] {
    if (assign_) assign_(GetHotKey());
  });
  connect(ItemAs<QPushButton>(kRemove), &QPushButton::clicked, this, [this] {
    if (remove_) remove_();
  });
  setFocusProxy(key);
}

bool HotkeyCtrl::Create(QWidget* parent, int x, int y, QWidget* insertAfter) {
  if (!parent) return false;
  setParent(parent);
  setWindowFlags(Qt::Widget);
  SetItemTextById(kLabel1, L"IDS_HOTKEYCTRL_LABEL1");
  SetItemTextById(kLabel2, L"IDS_HOTKEYCTRL_LABEL2");
  SetItemTextById(kAssign, L"IDS_HOTKEYCTRL_ASSIGN");
  SetItemTextById(kRemove, L"IDS_HOTKEYCTRL_REMOVE");
  resize(MapDialogRect(0, 0, 250, 60).size());
  PlaceItemDlu(kLabel1, 0, 2, 60, 10);
  PlaceItemDlu(kKey, 62, 0, 120, 14);
  PlaceItemDlu(kAssign, 186, 0, 60, 14);
  PlaceItemDlu(kLabel2, 0, 22, 60, 10);
  PlaceItemDlu(kText, 62, 20, 120, 14);
  PlaceItemDlu(kRemove, 186, 20, 60, 14);
  move(x, y);
  if (insertAfter) stackUnder(insertAfter);
  show();
  return true;
}

void HotkeyCtrl::SetCallbacks(FormatCallback format, AssignCallback assign,
                              RemoveCallback remove) {
  format_ = std::move(format);
  assign_ = std::move(assign);
  remove_ = std::move(remove);
}

void HotkeyCtrl::SetHotKey(uint32_t hotKey) {
  static_cast<CHotKeyCtrlEx*>(Item(kKey))->SetHotKey(hotKey);
  ShowText();
}

uint32_t HotkeyCtrl::GetHotKey() const {
  return static_cast<CHotKeyCtrlEx*>(Item(kKey))->GetHotKey();
}

void HotkeyCtrl::EnableControls(bool enable) {
  for (int id : {kKey, kAssign, kRemove, kText}) Item(id)->setEnabled(enable);
}

void HotkeyCtrl::ShowText() {
  std::wstring text;
  if (!format_ || !format_(GetHotKey(), text)) text = LangString(L"IDS_HOTKEYS_NONE");
  SetItemText(kText, text);
}

void HotkeyCtrl::focusInEvent(QFocusEvent*) { Item(kKey)->setFocus(); }

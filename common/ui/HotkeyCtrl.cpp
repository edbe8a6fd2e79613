/*
 * Captures a key combination in a read-only field and offers it to the owner's callbacks for
 * naming, assigning and removing. A key press goes through the field's event and keyPressEvent,
 * which store the value and emit hotKeyChanged; the picker then refreshes the text beside it. The
 * field holds the only copy of the hot key, and the picker's getter and setter go through it. The
 * constructor makes the controls, but their texts and positions come from Create.
 */
#include "common/ui/HotkeyCtrl.h"

#include <QCoreApplication>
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
    // Accepting the override makes Qt deliver the combination as an ordinary key press instead of
    // triggering a matching shortcut.
    e->accept();
    return true;
  }
  if (e->type() == QEvent::KeyPress) {
    // Called directly because the base class's event would first try Tab as a focus move.
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QLineEdit::event(e);
}

void CHotKeyCtrlEx::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  if (key == Qt::Key_Backtab) key = Qt::Key_Tab;  // Shift+Tab arrives as its own key
  // By the header's layout, Ctrl+A is 0x00020041: 2 for Ctrl in the high word, 0x41 for the A key
  // in the low word.
  const uint32_t hotKey = Platform::HotKeyFromQt(key, e->modifiers());
  if (hotKey == 0) return;  // a modifier alone
  SetHotKey(hotKey);
  // Only typed keys emit the signal; SetHotKey alone does not, so HotkeyCtrl::SetHotKey refreshes
  // the text itself.
  emit hotKeyChanged();
}

HotkeyCtrl::HotkeyCtrl() : Telvar::Dialog(nullptr) {
  // Makes the dialog an embedded child instead of a window of its own; Create sets it again after
  // changing the parent.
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
    // The callback is looked up at the click, so SetCallbacks may come after construction, and a
    // click without one does nothing.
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
  // The texts are set first because the column widths below are measured from them.
  SetItemTextById(kLabel1, L"IDS_HOTKEYCTRL_LABEL1");
  SetItemTextById(kLabel2, L"IDS_HOTKEYCTRL_LABEL2");
  SetItemTextById(kAssign, L"IDS_HOTKEYCTRL_ASSIGN");
  SetItemTextById(kRemove, L"IDS_HOTKEYCTRL_REMOVE");
  // Two rows of label, field and button, the columns as wide as their texts need.
  const Telvar::DialogUnits du = Units();
  // These are minimum sizes; the loops below only ever enlarge them, so a long translation widens
  // its column and pushes the later ones to the right.
  int labelWidth = du.X(30), buttonWidth = du.X(50), rowHeight = du.Y(14);
  for (int id : {kLabel1, kLabel2})
    labelWidth = std::max(labelWidth, ItemAs<QLabel>(id)->fontMetrics().horizontalAdvance(
                                          ItemAs<QLabel>(id)->text()) + du.X(2));
  for (int id : {kAssign, kRemove}) {
    buttonWidth = std::max(buttonWidth, Item(id)->sizeHint().width());
    rowHeight = std::max(rowHeight, Item(id)->sizeHint().height());
  }
  rowHeight = std::max(rowHeight, Item(kKey)->sizeHint().height());
  const int fieldLeft = labelWidth + du.X(4), fieldWidth = du.X(110);
  const int buttonLeft = fieldLeft + fieldWidth + du.X(4);
  const int secondRow = rowHeight + du.Y(4);
  PlaceItem(kLabel1, 0, 0, labelWidth, rowHeight);
  PlaceItem(kKey, fieldLeft, 0, fieldWidth, rowHeight);
  PlaceItem(kAssign, buttonLeft, 0, buttonWidth, rowHeight);
  PlaceItem(kLabel2, 0, secondRow, labelWidth, rowHeight);
  PlaceItem(kText, fieldLeft, secondRow, fieldWidth, rowHeight);
  PlaceItem(kRemove, buttonLeft, secondRow, buttonWidth, rowHeight);
  setFixedSize(buttonLeft + buttonWidth, secondRow + rowHeight);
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
  // With no format callback, or when it answers false, the "none" text is shown, whatever the
  // field holds.
  if (!format_ || !format_(GetHotKey(), text)) text = LangString(L"IDS_HOTKEYS_NONE");
  SetItemText(kText, text);
}

void HotkeyCtrl::focusInEvent(QFocusEvent*) { Item(kKey)->setFocus(); }

bool HotkeyCtrl::IsListKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Escape: case Qt::Key_Return:
    case Qt::Key_Enter:
      return true;
    default:
      return false;
  }
}

bool HotkeyCtrl::TakeKeyFromList(const QKeyEvent& key) {
  if (IsListKey(key.key())) return false;
  setFocus();
  if (QWidget* field = focusProxy()) {
    // The copy is sent synchronously, so it may live on the stack. It passes through the field's
    // own event handling, and the first key typed in the list is captured, not just used to move
    // the focus.
    QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text());
    QCoreApplication::sendEvent(field, &copy);
  }
  return true;
}

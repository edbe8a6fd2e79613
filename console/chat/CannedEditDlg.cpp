/*
 * Lets the user edit a text in a modal dialog of fixed size. EditText loads the text, runs the
 * dialog and hands the result back only after acceptance. An event filter on the editor sees Enter
 * before the editor does and turns it into either acceptance or a line break.
 */
#include "console/chat/CannedEditDlg.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/ui/ResourceFiles.h"
#include "shared/LangManager.h"

CannedEditDlg::CannedEditDlg(QWidget* parent) : Telvar::Dialog(parent) {
  setWindowIcon(Telvar::ResourceIcon(Telvar::IDR_MAINFRAME));
  auto* edit = AddItem<QPlainTextEdit>(kEdit);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the buttons instead of being typed into the text.
  edit->setTabChangesFocus(true);
  edit->installEventFilter(this);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setAutoDefault(false);
  cancel->setAutoDefault(false);

  resize(MapDialogRect(0, 0, kWidth, kHeight).size());
  PlaceItemDlu(kEdit, 7, 7, 302, 103);
  PlaceItemDlu(kOk, 205, 117, 50, 14);
  PlaceItemDlu(kCancel, 259, 117, 50, 14);
  setFixedSize(size());

  connect(ok, &QPushButton::clicked, this, &CannedEditDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CannedEditDlg::reject);
}

QPlainTextEdit* CannedEditDlg::Editor() const { return ItemAs<QPlainTextEdit>(kEdit); }

std::wstring CannedEditDlg::GetText() const {
  return Platform::FromQString(Editor()->toPlainText());
}

bool CannedEditDlg::EditText(const std::wstring& in, std::wstring& out) {
  // The texts are set on each call, so they follow the language in force when the dialog is shown.
  setWindowTitle(Platform::ToQString(LangString(L"IDS_CANNEDEDITDLG_TITLE")));
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");
  Editor()->setPlainText(Platform::ToQString(in));
  // Typing continues after the given text rather than in front of it.
  Editor()->moveCursor(QTextCursor::End);
  Editor()->setFocus();
  if (exec() != QDialog::Accepted) return false;
  out = GetText();
  return true;
}

bool CannedEditDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Editor() || event->type() != QEvent::KeyPress)
    return Telvar::Dialog::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // Key_Enter is the one on the keypad. Returning false passes other keys on to the editor.
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
    // A plain line break (the editor's own Shift+Enter would insert a line separator).
    Editor()->insertPlainText(QStringLiteral("\n"));
  } else {
    accept();
  }
  // The key is used up in both cases; otherwise the editor would handle it as well.
  return true;
}

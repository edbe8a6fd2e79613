/*
 * Writes text to the clipboard and reads it back, so success means the text was really found
 * there.
 */
#include "platform/qt/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "platform/qt/QtUiServices.h"

bool CopyTextToClipboard(Platform::WindowId, const std::wstring& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QString value = Platform::ToQString(text);
  clipboard->setText(value, QClipboard::Clipboard);
  return clipboard->text(QClipboard::Clipboard) == value;
}

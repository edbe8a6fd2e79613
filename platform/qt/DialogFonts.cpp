/*
 * Derives the dialog fonts from the application font and shortens paths to a measured width.
 */
#include "platform/qt/DialogFonts.h"

#include <QApplication>
#include <QFontMetrics>

#include "platform/qt/QtUiServices.h"

QFont GetSystemLogFont() { return QApplication::font(); }

const QFont& GetDialogFont() {
  // Built once, on the first call; a later change of the application font does not reach it.
  static const QFont font = [] {
    QFont f = GetSystemLogFont();
    f.setWeight(QFont::Normal);
    return f;
  }();
  return font;
}

const QFont& GetDialogFontBold() {
  static const QFont font = [] {
    QFont f = GetSystemLogFont();
    f.setWeight(QFont::Bold);
    return f;
  }();
  return font;
}

void CompactPathToWindow(const QWidget* window, std::wstring& path, bool useDialogFont, int margin) {
  if (!window) return;
  const QFontMetrics metrics(useDialogFont ? GetDialogFont() : window->font());
  // A margin wider than the window gives 0 instead of a negative width.
  const int width = std::max(0, window->contentsRect().width() - margin);
  path = Platform::FromQString(metrics.elidedText(Platform::ToQString(path), Qt::ElideMiddle, width));
}

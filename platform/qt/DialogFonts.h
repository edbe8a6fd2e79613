// The dialog fonts and fitting a path into a window with them.
#pragma once

#include <QFont>
#include <QWidget>

#include <string>

// The desktop's default UI font.
QFont GetSystemLogFont();
// Process-wide dialog fonts (normal and bold), made on first use from the UI font; they live
// until the process ends. Call on the UI thread.
const QFont& GetDialogFont();
const QFont& GetDialogFontBold();

// Shortens `path` in the middle (keeping its start and its file name as far as they fit) to the
// window's width less `margin` pixels, measured with the dialog font when `useDialogFont` is set,
// else with the window's font. Nothing happens without a window.
void CompactPathToWindow(const QWidget* window, std::wstring& path, bool useDialogFont, int margin);

// The Qt implementations of the UI interfaces of the platform layer.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/core/Ui.h"

namespace Platform {

// A widget as the non-UI libraries see it, and back. WidgetOf answers null for an id whose
// widget is gone.
WindowId WindowIdOf(const QWidget* widget);
QWidget* WidgetOf(WindowId id);

// Dialog items carry their control id in this property; SetDlgItemText finds them by it.
inline constexpr char kControlIdProperty[] = "telvarControlId";
void SetControlId(QWidget* widget, int id);
QWidget* FindDialogItem(QWidget* dialog, int id);
// Sets the text of a label, button, line or text edit, group box, or a window's title;
// texts are plain (never rendered as rich text).
bool SetWidgetText(QWidget* widget, const QString& text);

// "Name|*.a;*.b|Other|*.c||" -> "Name (*.a *.b);;Other (*.c)".
QString QtFileFilter(const std::wstring& filter);

QString ToQString(const std::wstring& text);
std::wstring FromQString(const QString& text);

// Installs the Qt services; call once after the QApplication exists, on the UI thread.
void InstallQtUiServices();

}  // namespace Platform

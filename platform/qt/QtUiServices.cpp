/*
 * Gives the platform layer its message boxes, file dialogs, window texts, UI-thread posting and
 * opening of documents through Qt. Callers name windows by a WindowId, which WidgetOf turns back
 * into a live widget, and text crosses as std::wstring through ToQString and FromQString. The
 * service classes hold no state; InstallQtUiServices makes one of each and hands over their
 * addresses. Dialog items are found by the number SetControlId stored on them, so an item without
 * that call cannot be reached by id.
 */
#include "platform/qt/QtUiServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QUrl>

#include "platform/core/OpenTargets.h"
#include "platform/core/Text.h"

namespace Platform {

QString ToQString(const std::wstring& text) { return QString::fromStdWString(text); }
std::wstring FromQString(const QString& text) { return text.toStdWString(); }

WindowId WindowIdOf(const QWidget* widget) { return reinterpret_cast<WindowId>(widget); }

// Compares the id with the address of each existing widget rather than casting it back, so the id
// of a deleted widget does not become a dangling pointer. The search grows with the number of
// widgets.
QWidget* WidgetOf(WindowId id) {
  if (!id) return nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (reinterpret_cast<WindowId>(w) == id) return w;
  return nullptr;
}

void SetControlId(QWidget* widget, int id) { widget->setProperty(kControlIdProperty, id); }

QWidget* FindDialogItem(QWidget* dialog, int id) {
  if (!dialog) return nullptr;
  // The search covers nested children too, so items inside group boxes are found; with duplicate
  // ids the first one met wins.
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    QVariant v = child->property(kControlIdProperty);
    // A missing property converts to 0, so without the isValid test a widget that has no id would
    // match id 0.
    if (v.isValid() && v.toInt() == id) return child;
  }
  return nullptr;
}

bool SetWidgetText(QWidget* widget, const QString& text) {
  if (!widget) return false;
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // Set before the text, because a label by default guesses the format and would render
    // "<b>x</b>" as bold.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    plain->setPlainText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
    rich->setPlainText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  } else {
    widget->setWindowTitle(text);
  }
  return true;
}

QString QtFileFilter(const std::wstring& filter) {
  const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
  QStringList out;
  // Walks name and pattern pairs. "Name|*.a;*.b|Other|*.c||" splits into six parts: the pairs at 0
  // and 2 are used, and the empty name at 4 ends the list. A last name without a pattern is
  // dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return out.join(QStringLiteral(";;"));
}

namespace {

class QtMessageBox final : public IMessageBoxUi {
 public:
  int ShowMessageBox(WindowId owner, const std::wstring& text, const std::wstring& caption,
                     unsigned style) override {
    QMessageBox box(WidgetOf(owner));
    box.setTextFormat(Qt::PlainText);  // texts can carry outside data
    box.setText(ToQString(text));
    box.setWindowTitle(caption.empty() ? QApplication::applicationDisplayName()
                                       : ToQString(caption));
    switch (style & MB_ICONMASK) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    // Pairs each Qt button with the Windows result code, in Windows button order, so that one list
    // serves for showing the buttons, choosing the default and translating the answer.
    struct ButtonDef { QMessageBox::StandardButton button; int result; };
    std::vector<ButtonDef> buttons;
    switch (style & MB_TYPEMASK) {
      case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
      case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY},
                   {QMessageBox::Ignore, IDIGNORE}};
        break;
      case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO},
                   {QMessageBox::Cancel, IDCANCEL}};
        break;
      case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
      case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
      default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const ButtonDef& b : buttons) set |= b.button;
    box.setStandardButtons(set);
    // The flags name the default button by position: with MB_YESNO and MB_DEFBUTTON2 the index is
    // 1, which is No. An index past the list, such as the third of two buttons, leaves the choice
    // to Qt.
    const size_t defaultIndex = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].button);
    const int pressed = box.exec();
    // exec returns the value of a standard button, which is mapped back through the same list; an
    // answer that is not in the list counts as cancel.
    for (const ButtonDef& b : buttons)
      if (pressed == b.button) return b.result;
    return IDCANCEL;
  }
};

class QtFileChooser final : public IFileChooserUi {
 public:
  bool ChooseFile(WindowId owner, bool forSaving, const std::wstring& title,
                  const std::wstring& filter, const std::wstring& defaultExtension,
                  std::wstring& path) override {
    // The incoming path is where the dialog starts. It is overwritten only after the user accepts,
    // so a cancelled dialog leaves the caller's value as it was.
    QFileDialog dialog(WidgetOf(owner), ToQString(title), ToQString(path), QtFileFilter(filter));
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt appends this to a file name given without a suffix.
    if (!defaultExtension.empty()) dialog.setDefaultSuffix(ToQString(defaultExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = FromQString(dialog.selectedFiles().first());
    AllowOpeningFile(path);  // the user chose it
    return true;
  }
};

class QtWindowText final : public IWindowTextUi {
 public:
  bool SetWindowText(WindowId window, const std::wstring& text) override {
    QWidget* w = WidgetOf(window);
    if (!w) return false;
    w->setWindowTitle(ToQString(text));
    return true;
  }
  bool SetDlgItemText(WindowId dialog, int itemId, const std::wstring& text) override {
    return SetWidgetText(FindDialogItem(WidgetOf(dialog), itemId), ToQString(text));
  }
};

class QtUiThread final : public IUiThread {
 public:
  // Returns before the work has run, even when called on the UI thread, because the queued call
  // waits for the event loop. Callers must not count on its effects right after Post.
  void Post(std::function<void()> work) override {
    // Queued to the application object, which lives on the UI thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
  }
  // False while there is no application object, as there is then no UI thread to compare with.
  bool IsUiThread() const override {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
  }
};

class QtShellOpener final : public IShellOpener {
 public:
  bool Open(const std::wstring& target) override {
    const QString t = ToQString(target);
    // An absolute path must not be parsed as a URL: in "/tmp/a#1.txt" the "#1" would be cut off as
    // a fragment. Other targets are parsed as URLs.
    const QUrl url = t.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(t) : QUrl(t);
    return url.isValid() && QDesktopServices::openUrl(url);
  }
};

}  // namespace

void InstallQtUiServices() {
  // Static, so that the addresses passed on below stay valid after this function returns.
  static QtMessageBox messageBox;
  static QtFileChooser fileChooser;
  static QtWindowText windowText;
  static QtUiThread uiThread;
  static QtShellOpener shellOpener;
  InstallUiServices({&messageBox, &fileChooser, &windowText, &uiThread, &shellOpener});
}

}  // namespace Platform

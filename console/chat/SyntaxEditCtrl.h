// The code editor of the push-code dialog: a QScintilla editor whose lexer is picked by a file
// extension, with a context menu of the dialog's edit commands.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QMenu;
class QsciLexer;

namespace QN {

// The lexer an extension selects: ".js" JavaScript, ".cpp" C++, ".html" HTML, ".pas" Pascal,
// ".py" Python, ".sql" SQL, ".vb" Visual Basic; null for ".none" and any other extension.
std::unique_ptr<QsciLexer> CreateLexerForExtension(std::wstring_view extension);

class SyntaxEditCtrl : public QsciScintilla {
  Q_OBJECT

 public:
  explicit SyntaxEditCtrl(QWidget* parent = nullptr);
  ~SyntaxEditCtrl() override;

  // Activates the lexer of `extension` (none for ".none") and colours the text again.
  void SetExtension(std::wstring_view extension);
  // The active lexer's language ("C++", "HTML", ...); "none" without one.
  QString LexerName() const;
  // The context menu's items, in order: cut, copy, paste, (separator), select all. Their
  // states are the caller's; a chosen item runs its action.
  void SetMenuActions(QAction* cut, QAction* copy, QAction* paste, QAction* selectAll);
  // The menu the right button shows (the caller owns it).
  QMenu* CreateContextMenu();
  // Whether the clipboard holds text the editor could paste.
  static bool ClipboardHasText();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyLook();

  std::unique_ptr<QsciLexer> lexer_;
  QPointer<QAction> cut_, copy_, paste_, selectAll_;
};

}  // namespace QN

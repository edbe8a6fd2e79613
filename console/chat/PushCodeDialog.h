// The push-code dialog: a piece of source code written or pasted into a colouring editor, its
// language chosen from sixteen, pushed into the chat on OK. The window's placement and the last
// language are remembered.
#pragma once

#include <QPointer>
#include <array>
#include <cstdint>
#include <string>

#include "common/ui/AutoSavePosWnd.h"
#include "common/ui/Dialog.h"

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QStatusBar;

namespace QN {

class SyntaxEditCtrl;

// A language of pushed code: its id (that of the push-code event), the text id of its name and
// the extension that picks the editor's lexer.
struct CodeLanguageEntry {
  int32_t id;
  const wchar_t* nameId;
  const wchar_t* extension;
};
// The sixteen languages in id order.
const std::array<CodeLanguageEntry, 16>& CodeLanguageTable();
// The entry of an id; null for an id not in the table.
const CodeLanguageEntry* FindCodeLanguage(int32_t id);

class PushCodeDialog : public Telvar::Dialog, public Telvar::AutoSavePosWnd {
  Q_OBJECT

 public:
  static constexpr int kTemplate = 304, kSmallIcon = 305, kAccelerators = 306;
  static constexpr int kEditor = 5072, kLanguageCombo = 1170, kLabel = 2000, kOk = 1,
                       kCancel = 2;
  // The edit commands of the accelerators and the editor's menu.
  static constexpr int kCopy = 57634, kCut = 57635, kPaste = 57637, kSelectAll = 33224;
  static constexpr int kMinWidth = 640, kMinHeight = 480;
  static constexpr int kPlainLanguage = 12;
  static constexpr const wchar_t* kPlacementName = L"PushCodeDlgPos";
  static constexpr const wchar_t* kCloseQuestionName = L"PushCodeDialog::OnCancel";

  explicit PushCodeDialog(QWidget* parent = nullptr);
  ~PushCodeDialog() override;

  // Sets the dialog up (editor, status bar, texts, languages, placement); false when it cannot
  // be, and the run then ends with -1.
  bool Initialize();
  // Runs the dialog modally: QDialog::Accepted on OK, Rejected on Cancel, -1 when it could not
  // be set up.
  int Run();

  // The code of the last OK: every row followed by "\r\n", the last one too; empty for an empty
  // editor.
  const std::wstring& GetCode() const { return code_; }
  // The language applied last (1-16); 0 until one is.
  int32_t GetLanguage() const { return language_; }

  // The editor's text in that form.
  std::wstring CodeOfEditor() const;
  // The combo's selection applied: the editor's lexer and "PUSHCODELANG".
  void OnLanguageChange();
  // Edit commands and their states.
  QAction* CommandAction(int id) const;
  void UpdateEditCommands();
  // The status pane's row-and-column text.
  QString StatusText() const;

  SyntaxEditCtrl* Editor() const { return editor_; }
  QComboBox* LanguageCombo() const;
  QStatusBar* StatusBar() const { return status_; }

  // OK and Cancel as the buttons, the keys and the close box run them.
  void accept() override;
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void done(int result) override;

 private:
  // The accelerator table: true when `event` was one of its keys and its command ran.
  bool TranslateAccelerator(const QKeyEvent& event);
  void FillLanguages();
  void OnRowColumn(int line, int index);
  void Layout();

  SyntaxEditCtrl* editor_ = nullptr;
  QStatusBar* status_ = nullptr;
  QLabel* statusPane_ = nullptr;
  QAction* cut_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* paste_ = nullptr;
  QAction* selectAll_ = nullptr;
  std::wstring code_;
  int32_t language_ = 0;
  bool initialized_ = false;
  bool setUpFailed_ = false;
  bool placementSaved_ = false;
};

}  // namespace QN

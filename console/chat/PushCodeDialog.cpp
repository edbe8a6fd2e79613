/*
 * Runs a modal source-code editor and hands back the typed text and its language. Run() calls
 * Initialize(), which builds the controls, connects the signals and restores the last placement,
 * and only then enters the modal loop. Keys for the dialog pass through eventFilter() to
 * TranslateAccelerator(), which triggers the same actions as the editor's menu. A language choice
 * takes effect at once, in the editor and in the settings, so Cancel does not undo it. The text is
 * copied out only in accept(), and done() stores the window placement once on the way out.
 */
#include "console/chat/PushCodeDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <vector>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/ui/MsgBox.h"
#include "common/ui/ResourceFiles.h"
#include "console/chat/SyntaxEditCtrl.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// The ids are what the settings store and the combo items carry, so renumbering an entry would
// change the meaning of values already saved. Several languages share an extension, and with it a
// lexer: C#, C++ and Java all use ".cpp". An extension therefore cannot be turned back into a
// language.
constexpr std::array<CodeLanguageEntry, 16> kLanguages = {{
    {1, L"IDS_CF_LANG_ACTIONSCRIPT", L".js"},
    {2, L"IDS_CF_LANG_BASH", L".none"},
    {3, L"IDS_CF_LANG_CSHARP", L".cpp"},
    {4, L"IDS_CF_LANG_CPP", L".cpp"},
    {5, L"IDS_CF_LANG_CSS", L".html"},
    {6, L"IDS_CF_LANG_XML", L".html"},
    {7, L"IDS_CF_LANG_DELPHI", L".pas"},
    {8, L"IDS_CF_LANG_JSCRIPT", L".js"},
    {9, L"IDS_CF_LANG_JAVA", L".cpp"},
    {10, L"IDS_CF_LANG_PERL", L".none"},
    {11, L"IDS_CF_LANG_PHP", L".html"},
    {12, L"IDS_CF_LANG_PLAIN", L".none"},
    {13, L"IDS_CF_LANG_PYTHON", L".py"},
    {14, L"IDS_CF_LANG_RUBY", L".none"},
    {15, L"IDS_CF_LANG_SQL", L".sql"},
    {16, L"IDS_CF_LANG_VB", L".vb"},
}};

QString Text(const wchar_t* id) { return Platform::ToQString(LangString(id)); }

// Restores the cursor however the block is left.
struct WaitCursor {
  // Qt keeps override cursors on a stack, so each one set here needs exactly one restore; the
  // destructor supplies it.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

const std::array<CodeLanguageEntry, 16>& CodeLanguageTable() { return kLanguages; }

// The result points into the static table, so it stays valid and must not be freed. The search
// compares ids and does not rely on their order.
const CodeLanguageEntry* FindCodeLanguage(int32_t id) {
  for (const CodeLanguageEntry& entry : kLanguages)
    if (entry.id == id) return &entry;
  return nullptr;
}

// Creates no controls; editor_, the status bar and the actions stay null until Initialize() runs,
// which is why many methods test them first.
PushCodeDialog::PushCodeDialog(QWidget* parent)
    : Telvar::Dialog(parent),
      Telvar::AutoSavePosWnd(CQuenloApp::kRegistryKey, kPlacementName, kMinWidth, kMinHeight) {
  setObjectName(QStringLiteral("pushCodeDialog"));
  setSizeGripEnabled(false);  // the status bar has its own
}

PushCodeDialog::~PushCodeDialog() = default;

bool PushCodeDialog::Initialize() {
  // A repeated call builds nothing again and returns the outcome of the first one, success or
  // failure.
  if (initialized_) return !setUpFailed_;
  initialized_ = true;
  setWindowIcon(Telvar::ResourceIcon(Telvar::IDI_PUSHCODE));
  // Changing window flags hides a visible widget in Qt, so this belongs here, before exec() shows
  // the dialog.
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);

  auto* label = AddItem<QLabel>(kLabel);
  auto* combo = AddItem<QComboBox>(kLanguageCombo);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  label->setBuddy(combo);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  // With auto-default off, Qt does not make either button the default by itself, so a plain Enter
  // is not taken for OK. Ctrl+Enter is the key that accepts.
  ok->setAutoDefault(false);
  cancel->setAutoDefault(false);

  status_ = new QStatusBar(this);
  status_->setObjectName(QStringLiteral("59393"));
  status_->setSizeGripEnabled(true);
  statusPane_ = new QLabel(status_);
  statusPane_->setContentsMargins(4, 0, 0, 0);
  status_->addWidget(statusPane_, 1);

  editor_ = new SyntaxEditCtrl(this);
  Platform::SetControlId(editor_, kEditor);
  if (!status_ || !editor_) {
    setUpFailed_ = true;
    return false;
  }
  // Chained pairwise, these calls give the order language list, editor, OK, Cancel.
  QWidget::setTabOrder(combo, editor_);
  QWidget::setTabOrder(editor_, ok);
  QWidget::setTabOrder(ok, cancel);

  setWindowTitle(Text(L"IDS_PCD_TITLE"));
  SetItemTextById(kLabel, L"IDS_PCD_LABEL1");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");

  // The edit commands: the accelerators and the editor's menu run them while enabled.
  const auto command = [this](int id, const wchar_t* textId, void (SyntaxEditCtrl::*run)()) {
    auto* action = new QAction(Text(textId), this);
    action->setProperty("commandId", id);
    connect(action, &QAction::triggered, editor_, [this, run] { (editor_->*run)(); });
    return action;
  };
  cut_ = command(kCut, L"IDS_PCD_CUT", &SyntaxEditCtrl::cut);
  copy_ = command(kCopy, L"IDS_PCD_COPY", &SyntaxEditCtrl::copy);
  paste_ = command(kPaste, L"IDS_PCD_PASTE", &SyntaxEditCtrl::paste);
  selectAll_ = new QAction(Text(L"IDS_PCD_SELECTALL"), this);
  selectAll_->setProperty("commandId", kSelectAll);
  connect(selectAll_, &QAction::triggered, editor_, [this] { editor_->selectAll(true); });
  editor_->SetMenuActions(cut_, copy_, paste_, selectAll_);
  // Connected only after the four actions exist, because UpdateEditCommands() uses them without a
  // null test.
  connect(editor_, &QsciScintilla::selectionChanged, this, [this] { UpdateEditCommands(); });
  // Paste depends on the clipboard, which can change while nothing happens in this window.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
          [this] { UpdateEditCommands(); });
  connect(editor_, &QsciScintilla::cursorPositionChanged, this,
          [this](int line, int index) { OnRowColumn(line, index); });
  // The pane also shows the number of rows, which can change while the cursor stays put, for
  // example when a line end after the cursor is deleted. The cursor signal alone would leave an
  // old total.
  connect(editor_, &QsciScintilla::textChanged, this, [this] {
    int line = 0, index = 0;
    editor_->getCursorPosition(&line, &index);
    OnRowColumn(line, index);
  });
  UpdateEditCommands();
  OnRowColumn(0, 0);

  connect(ok, &QPushButton::clicked, this, &PushCodeDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &PushCodeDialog::reject);
  // Keys go to the focused widget first, so the filter sits on each control that can hold the
  // focus as well as on the dialog. That way Ctrl+V reaches the editor even from the language
  // list.
  for (QWidget* target : {static_cast<QWidget*>(editor_), static_cast<QWidget*>(combo),
                          static_cast<QWidget*>(ok), static_cast<QWidget*>(cancel),
                          static_cast<QWidget*>(this)})
    target->installEventFilter(this);
  connect(combo, &QComboBox::currentIndexChanged, this, [this] { OnLanguageChange(); });

  // Needs the combo and the editor in place, since it ends by applying the selected language to
  // the editor.
  FillLanguages();

  setMinimumSize(kMinWidth, kMinHeight);
  // The size used when no placement is stored or the stored one is empty.
  resize(kMinWidth, kMinHeight);
  WINDOWPLACEMENT placement;
  if (LoadPlacement(placement, false)) {
    // The rectangle holds left, top, right and bottom. One of {100, 100, 500, 700} gives 400 by
    // 600; the width is raised to 640 and the height stays 600. A zero or negative extent is
    // ignored.
    const int width = placement.rcNormalPosition[2] - placement.rcNormalPosition[0];
    const int height = placement.rcNormalPosition[3] - placement.rcNormalPosition[1];
    if (width > 0 && height > 0)
      setGeometry(placement.rcNormalPosition[0], placement.rcNormalPosition[1],
                  std::max(width, kMinWidth), std::max(height, kMinHeight));
    // Applied after the normal geometry, so that leaving the maximized state returns to that
    // rectangle.
    if (placement.showCmd == 3) setWindowState(windowState() | Qt::WindowMaximized);
  }
  editor_->setFocus();
  // Qt holds back the resize event of a hidden widget until it is shown, so the controls are
  // placed explicitly here.
  Layout();
  return true;
}

int PushCodeDialog::Run() {
  // -1 cannot be confused with a result of exec(), where Rejected is 0 and Accepted is 1.
  if (!Initialize()) return -1;
  return exec();
}

QComboBox* PushCodeDialog::LanguageCombo() const { return ItemAs<QComboBox>(kLanguageCombo); }

QAction* PushCodeDialog::CommandAction(int id) const {
  switch (id) {
    case kCut: return cut_;
    case kCopy: return copy_;
    case kPaste: return paste_;
    case kSelectAll: return selectAll_;
    default: return nullptr;
  }
}

void PushCodeDialog::FillLanguages() {
  QComboBox* combo = LanguageCombo();
  AppSettings& settings = GetAppSettings();
  // Held to the end of the method. OnLanguageChange(), called below, takes the same category's
  // lock again, so the lock has to allow a second entry by the same thread.
  Telvar::SettingsCategoryLock lock(settings.chat.get());
  int32_t stored = settings.chat->PUSHCODELANG;
  // The loader does not range the value: anything else pushes plain text, which the
  // transcript still shows.
  if (!FindCodeLanguage(stored)) stored = kPlainLanguage;
  // A sorted list: by the names as the language pack gives them.
  struct Item {
    QString name;
    int32_t id;
  };
  std::vector<Item> items;
  for (const CodeLanguageEntry& entry : kLanguages) items.push_back({Text(entry.nameId), entry.id});
  // Compared by the rules of the user's locale, so the row of a language varies with the language
  // pack. That is why each item carries its id as data.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return QString::localeAwareCompare(a.name, b.name) < 0;
  });
  // Adding the first item to an empty combo selects it and would signal a change, and
  // OnLanguageChange() would then write that language over the stored one. With signals blocked,
  // the final choice has to be applied by the direct call at the end.
  const QSignalBlocker quiet(combo);
  combo->clear();
  int selected = -1;
  for (const Item& item : items) {
    combo->addItem(item.name, item.id);
    if (item.id == stored) selected = combo->count() - 1;
  }
  combo->setCurrentIndex(selected);
  // Also writes the language back, so a stored id outside the table is replaced by 12 in the
  // settings.
  OnLanguageChange();
}

// Runs on a user's choice and once from FillLanguages(). The id comes from the item's data, not
// its row. With no selection, no numeric data or an id outside the table, it returns before
// changing language_, the setting or the lexer.
void PushCodeDialog::OnLanguageChange() {
  QComboBox* combo = LanguageCombo();
  if (!combo || !editor_) return;
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.chat.get());
  const int index = combo->currentIndex();
  if (index < 0) return;
  bool number = false;
  const int id = combo->itemData(index).toInt(&number);
  if (!number || id == -1) return;
  const CodeLanguageEntry* entry = FindCodeLanguage(id);
  if (!entry) return;
  language_ = id;
  settings.chat->PUSHCODELANG = id;
  DebugTrace(L"Setting active lexer for extension '%s'\n", std::wstring(entry->extension));
  WaitCursor busy;
  editor_->SetExtension(entry->extension);
}

void PushCodeDialog::OnRowColumn(int line, int index) {
  if (!statusPane_ || !editor_) return;
  const int rows = std::max(1, editor_->lines());
  statusPane_->setText(
      Platform::ToQString(LangFormat(L"IDS_PCD_LINECOL_FMT", line + 1, index + 1, rows)));
}

QString PushCodeDialog::StatusText() const { return statusPane_ ? statusPane_->text() : QString(); }

// Brings the actions in line with the selection and the clipboard. It runs on their signals and
// again just before an accelerator is carried out.
void PushCodeDialog::UpdateEditCommands() {
  if (!editor_) return;
  const bool selection = editor_->hasSelectedText();
  cut_->setEnabled(selection);
  copy_->setEnabled(selection);
  paste_->setEnabled(SyntaxEditCtrl::ClipboardHasText());
  selectAll_->setEnabled(true);
}

std::wstring PushCodeDialog::CodeOfEditor() const {
  if (!editor_) return {};
  const QString text = editor_->text();
  if (text.isEmpty()) return {};
  // Every row with "\r\n", whatever line ends the text was pasted with.
  QString code;
  // Each "\n" grows by one character and the last row gains two, so text with "\n" line ends fits
  // without reallocation.
  code.reserve(text.size() + text.count(QLatin1Char('\n')) + 2);
  qsizetype start = 0;
  // The loop runs one step past the last character so that the final row is closed too. "a\nb"
  // becomes "a\r\nb\r\n", while "a\n" becomes "a\r\n\r\n" because an empty row follows its line
  // end.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != QLatin1Char('\n') && text[i] != QLatin1Char('\r')) continue;
    code += QStringView(text).mid(start, i - start);
    code += QStringLiteral("\r\n");
    // A "\r\n" pair is one line end; without this skip its "\n" would add an empty row.
    if (i < text.size() && text[i] == QLatin1Char('\r') && i + 1 < text.size() &&
        text[i + 1] == QLatin1Char('\n'))
      ++i;
    start = i + 1;
  }
  return Platform::FromQString(code);
}

void PushCodeDialog::accept() {
  // Taken before the base class ends the modal loop, so GetCode() is ready when Run() returns. An
  // empty editor is accepted as well and gives an empty string.
  code_ = CodeOfEditor();
  Telvar::Dialog::accept();
}

void PushCodeDialog::reject() {
  // An empty editor closes without a question. On "No" the method returns before the base class is
  // reached, so the dialog stays open with its text.
  if (editor_ && !editor_->text().isEmpty()) {
    // Asked every time: a remembered "No" would leave OK, which pushes the code, as the only
    // way out.
    const int answer = Telvar::MsgBox::Show(
        this, kCloseQuestionName, LangString(L"IDS_PCD_CONFIRMCLOSE"),
        LangString(L"IDS_MSG_QUESTION_CAP"), Platform::MB_YESNO | Platform::MB_ICONQUESTION,
        false, false);
    if (answer == Platform::IDNO) return;
  }
  Telvar::Dialog::reject();
}

void PushCodeDialog::done(int result) {
  // The flag keeps a second call from saving again, and a dialog that was never fully set up does
  // not overwrite the stored placement. Saving comes before the base call, while the window still
  // has its final state.
  if (!placementSaved_ && initialized_ && !setUpFailed_) {
    placementSaved_ = true;
    if (!isMinimized()) SaveWidgetPlacement(*this);
  }
  Telvar::Dialog::done(result);
}

bool PushCodeDialog::TranslateAccelerator(const QKeyEvent& event) {
  // Only Shift, Ctrl and Alt count. The keypad flag is masked out, so Ctrl with the keypad's Enter
  // matches too.
  const Qt::KeyboardModifiers modifiers =
      event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const int key = event.key();
  if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
    reject();
    return true;
  }
  if (modifiers != Qt::ControlModifier) return false;
  QAction* action = nullptr;
  switch (key) {
    case Qt::Key_C: action = copy_; break;
    case Qt::Key_X: action = cut_; break;
    case Qt::Key_V: action = paste_; break;
    case Qt::Key_A: action = selectAll_; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      accept();
      return true;
    default: return false;
  }
  // The states are refreshed so that the test below sees the current selection and clipboard. A
  // disabled command still returns true, which keeps the key from reaching the focused control.
  UpdateEditCommands();
  if (action && action->isEnabled()) action->trigger();
  return true;
}

bool PushCodeDialog::eventFilter(QObject* watched, QEvent* event) {
  // Qt asks with ShortcutOverride before it looks for shortcuts; accepting that event makes the
  // key arrive as an ordinary KeyPress, and the command runs only then. Both event types are
  // QKeyEvent, which the cast relies on.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) {
      // Keys of the table come as key presses, ahead of any other shortcut.
      const bool ours = (key->modifiers() == Qt::ControlModifier &&
                         (key->key() == Qt::Key_C || key->key() == Qt::Key_X ||
                          key->key() == Qt::Key_V || key->key() == Qt::Key_A ||
                          key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) ||
                        (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Escape);
      if (ours) {
        event->accept();
        return true;
      }
    } else if (TranslateAccelerator(*key)) {
      return true;
    }
  }
  return Telvar::Dialog::eventFilter(watched, event);
}

void PushCodeDialog::resizeEvent(QResizeEvent* event) {
  Telvar::Dialog::resizeEvent(event);
  if (!isMinimized()) Layout();
}

// Places everything by hand from the window size. The early return covers resize events that come
// before the controls exist.
void PushCodeDialog::Layout() {
  auto* ok = ItemAs<QPushButton>(kOk);
  auto* cancel = ItemAs<QPushButton>(kCancel);
  auto* label = ItemAs<QLabel>(kLabel);
  QComboBox* combo = LanguageCombo();
  if (!editor_ || !ok || !cancel || !status_ || !label || !combo) return;
  const int statusHeight = status_->sizeHint().height();
  status_->setGeometry(0, height() - statusHeight, width(), statusHeight);
  // From here on h leaves out the status bar, so the bottom margins are measured from its upper
  // edge.
  const int w = width(), h = height() - statusHeight;

  // The label and the language list at the top left.
  const QSize comboSize = combo->sizeHint();
  const int labelWidth = label->fontMetrics().horizontalAdvance(label->text()) + 4;
  label->setGeometry(10, 10 + (comboSize.height() - label->sizeHint().height()) / 2, labelWidth,
                     label->sizeHint().height());
  combo->setGeometry(10 + labelWidth + 6, 10, std::max(comboSize.width(), Units().X(100)),
                     comboSize.height());

  // The buttons keep their size at the bottom right, the editor takes the rest.
  const QSize button = MapDialogRect(0, 0, 50, 14).size();
  const QSize okSize(std::max(button.width(), ok->sizeHint().width()),
                     std::max(button.height(), ok->sizeHint().height()));
  const QSize cancelSize(std::max(button.width(), cancel->sizeHint().width()), okSize.height());
  cancel->setGeometry(w - 10 - cancelSize.width(), h - 10 - cancelSize.height(),
                      cancelSize.width(), cancelSize.height());
  ok->setGeometry(cancel->x() - 10 - okSize.width(), h - 10 - okSize.height(), okSize.width(),
                  okSize.height());
  // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap of 8. With
  // a combo 24 high, bottom() is 33 and the sum 42, so the minimum of 44 applies.
  const int top = std::max(44, combo->geometry().bottom() + 1 + 8);
  // With h 458, buttons 24 high and top 44 the editor gets 370 pixels and ends at 414, ten above
  // the buttons at 424. In a very low window the height stops at 0.
  editor_->setGeometry(10, top, w - 20, std::max(0, h - okSize.height() - 20 - top));
}

}  // namespace QN

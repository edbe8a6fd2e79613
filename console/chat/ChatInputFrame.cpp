/*
 * Builds the input area under a chat and turns keys, buttons and the URL box into calls of one
 * handler. ChatEdit holds the message, reports when typing starts and stops, and sends on Enter;
 * ChatInputFrame sets it beside a Send button, below two tool bars. CreateFrame has to run before
 * the frame is of use: it makes the widgets, fills the command map, attaches the speller and
 * leaves the input disabled until EnableInput(true). From then on inputDisabled_ decides, through
 * UpdateCommandStates, which controls respond. The speller works on the message box, so it is
 * detached before the box goes away.
 */
#include "console/chat/ChatInputFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <boost/regex.hpp>
#include <cwctype>
#include <optional>

#include "common/Log.h"
#include "common/ui/PersistentQueueComboBox.h"
#include "common/ui/ResourceFiles.h"
#include "common/ui/SpellEdit.h"
#include "common/ui/SpellingErrorDlg.h"
#include "console/chat/ChatMessageView.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Files.h"
#include "platform/qt/DialogFonts.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

QString Text(const wchar_t* id) { return QString::fromStdWString(LangString(id)); }

// The 16-pixel buttons of a strip, in order.
std::vector<QIcon> StripIcons(int id) {
  // Cuts whole 16-pixel squares from the left and drops a narrower rest: a strip 70 pixels wide
  // gives four icons, at 0, 16, 32 and 48. A strip of width 0 gives none.
  std::vector<QIcon> icons;
  const QPixmap strip = Telvar::ResourcePixmap(id);
  for (int x = 0; x + 16 <= strip.width(); x += 16) icons.emplace_back(strip.copy(x, 0, 16, 16));
  return icons;
}

// An index past the end gives an empty icon, so a short or absent strip costs a button its picture
// and nothing else.
QIcon IconAt(const std::vector<QIcon>& icons, size_t index) {
  return index < icons.size() ? icons[index] : QIcon();
}

}  // namespace

// Looks back at the input, not at the output, so a line end that already has its "\r" is not
// doubled: "a\nb\r\nc" becomes "a\r\nb\r\nc". A lone "\r" stays as it is.
std::wstring WithCrLf(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
    out += text[i];
  }
  return out;
}

// Searches for a valid beginning and ignores the rest of the text. After a dot the host needs two
// to six word characters, so a host a.b is refused and a.bc accepted.
bool IsValidURL(const std::wstring& text) {
  // Compiled once; a refused expression stays refused.
  static const std::optional<boost::wregex> expression = []() -> std::optional<boost::wregex> {
    try {
      return boost::wregex(
          L"^(?:ftp|https?)://(?:[\\w]+:[\\w]+\\@)?(?:[-.\\w]+\\.(?:[\\w]{2,6})(?::[\\d]{1,5})?)",
          boost::regex::ECMAScript | boost::regex::icase);
    } catch (const boost::regex_error& error) {
      DebugTrace(L"TR1 regex error: %S\n", std::string(error.what()));
      return std::nullopt;
    }
  }();
  if (!expression) return false;
  // Boost throws a std::runtime_error when a search becomes too complex; such a text counts as
  // invalid and the exception goes no further.
  try {
    // "^" only at the start of the text, never after a line break inside it.
    return boost::regex_search(text, *expression, boost::match_single_line);
  } catch (const std::runtime_error& error) {
    DebugTrace(L"TR1 regex error: %S\n", std::string(error.what()));
    return false;
  }
}

// The qualified name matters: without it this function would call itself.
bool FileExists(const std::wstring& path) { return !path.empty() && Platform::FileExists(path); }

// ---- the message box --------------------------------------------------------------------------

ChatEdit::ChatEdit(IChatInputEventHandler* handler, QWidget* parent)
    : QPlainTextEdit(parent), handler_(handler) {
  setObjectName(QStringLiteral("chatEdit"));
  setProperty("controlId", kControlId);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setTabChangesFocus(true);
  // One shot per start: each key restarts the timer, and it fires once when the keys have paused
  // for the whole interval.
  typingTimer_.setSingleShot(true);
  typingTimer_.setInterval(kTypingDelayMs);
  connect(&typingTimer_, &QTimer::timeout, this, [this] { OnTypingTimeout(); });
}

ChatEdit::~ChatEdit() = default;

bool ChatEdit::IsBlank(std::wstring_view text) {
  for (const wchar_t c : text)
    if (!std::iswspace(static_cast<wint_t>(c))) return false;
  return true;
}

void ChatEdit::Send() {
  const std::wstring text = toPlainText().toStdWString();
  if (text.empty()) return;
  if (IsBlank(text)) {
    clear();
    return;
  }
  // The text was copied out above because the box is emptied before the handler runs; whatever the
  // handler does, it finds an empty box and the same text cannot be sent twice.
  clear();
  if (handler_) handler_->SendChatMessage(WithCrLf(text), kChatMessageText, L"");
}

void ChatEdit::keyPressEvent(QKeyEvent* event) {
  // Select all is a command of the box, not typing, and never beeps.
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    event->accept();
    return;
  }
  // A modifier pressed alone is not typing: holding Shift or Ctrl neither starts the report nor
  // extends it.
  switch (event->key()) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta:
    case Qt::Key_AltGr: case Qt::Key_CapsLock:
      QPlainTextEdit::keyPressEvent(event);
      return;
    default: break;
  }
  // start() on a running timer begins the interval anew. With 3000 ms and keys at 0, 2000 and 4000
  // ms, the handler gets SetTyping(true) at 0 and SetTyping(false) at 7000, with nothing in
  // between.
  typingTimer_.start();
  if (!typing_) {
    typing_ = true;
    if (handler_) handler_->SetTyping(true);
  }
  // Both Enter keys end here and never reach the base class, which would add a line of its own.
  // Sending leaves the typing report to the timer.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (event->modifiers() & Qt::ShiftModifier) {
      insertPlainText(QStringLiteral("\n"));
    } else {
      Send();
    }
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// The only place where typing_ falls back to false. The test keeps the handler's calls in pairs,
// one false for each true.
void ChatEdit::OnTypingTimeout() {
  typingTimer_.stop();
  if (!typing_) return;
  typing_ = false;
  if (handler_) handler_->SetTyping(false);
}

// ---- the frame --------------------------------------------------------------------------------

ChatInputFrame::ChatInputFrame(IChatInputEventHandler* handler, uint64_t maxPushFileSize)
    : handler_(handler), maxPushFileSize_(maxPushFileSize) {
  setObjectName(QStringLiteral("chatInput"));
}

// The child widgets still exist here, since the base class deletes them after this body. That is
// why the history is saved and the speller let go of the box now and not later.
ChatInputFrame::~ChatInputFrame() {
  // The URL history outlives the tab.
  if (urlCombo_) urlCombo_->Save();
  DetachSpellChecker();
}

// The id becomes both the action's "commandId" and its key in actions_, where GetAction and
// UpdateCommandStates find it, so ids must differ within the frame. Without a tooltip Qt shows the
// caption.
QAction* ChatInputFrame::AddCommand(QToolBar* bar, int id, const wchar_t* caption,
                                    const wchar_t* tooltip, const QIcon& icon) {
  QAction* action = bar->addAction(icon, Text(caption));
  action->setProperty("commandId", id);
  if (tooltip) action->setToolTip(Text(tooltip));
  actions_[id] = action;
  return action;
}

bool ChatInputFrame::CreateFrame(QWidget* parent, SpellAttacher attacher) {
  if (created_) return false;
  created_ = true;
  setParent(parent);
  // Kept as a member because ReattachSpellChecker calls it again later. The default looks up the
  // application at each call and reports false when there is none.
  attacher_ = attacher ? std::move(attacher)
                       : SpellAttacher([](std::unique_ptr<TSpell::ISpellEdit>& holder,
                                          QPlainTextEdit* edit) {
                           CQuenloApp* app = CQuenloApp::Current();
                           return app && app->InitSpellChecker(holder, edit);
                         });

  // The push bar first, the edit bar beside it.
  const std::vector<QIcon> pushIcons = StripIcons(Telvar::IDB_CHAT_PUSHBAR);
  pushBar_ = new QToolBar(Text(L"IDS_CF_TB_PUSH"), this);
  pushBar_->setObjectName(QStringLiteral("pushBar"));
  pushBar_->setIconSize(QSize(16, 15));
  pushBar_->setMovable(false);
  pushBar_->setFloatable(false);
  AddCommand(pushBar_, kPushImage, L"IDS_CF_TB_PUSHIMAGE", L"IDS_CF_TB_PUSHIMAGE_TT",
             IconAt(pushIcons, 0));
  QAction* pushCode = AddCommand(pushBar_, kPushCode, L"IDS_CF_TB_PUSHCODE",
                                L"IDS_CF_TB_PUSHCODE_TT", IconAt(pushIcons, 1));
  connect(pushCode, &QAction::triggered, this, [this] {
    if (!inputDisabled_) OnPushCode();
  });
  AddCommand(pushBar_, kPushFile, L"IDS_CF_TB_PUSHFILE", L"IDS_CF_TB_PUSHFILE_TT",
             IconAt(pushIcons, 2));
  pushBar_->addSeparator();
  auto* urlLabel = new QLabel(Text(L"IDS_CF_TB_URL"), pushBar_);
  urlLabel->setContentsMargins(4, 0, 4, 0);
  pushBar_->addWidget(urlLabel);
  urlCombo_ = new Telvar::PersistentQueueComboBox(CQuenloApp::kRegistryKey, kUrlHistoryName,
                                                   kUrlHistorySize, pushBar_);
  urlCombo_->setObjectName(QStringLiteral("pushUrl"));
  urlCombo_->setEditable(true);
  // Keeps Qt from adding the typed text to the list on Enter; OnGo adds an address itself, once it
  // has passed the check.
  urlCombo_->setInsertPolicy(QComboBox::NoInsert);
  urlCombo_->setFixedWidth(kUrlComboWidth);
  urlCombo_->setToolTip(Text(L"IDS_CF_TB_URL_TT"));
  urlLabel->setBuddy(urlCombo_);
  urlCombo_->Load();
  // Comes after Load so that the box starts empty whatever Load put into it; the list itself
  // stays.
  urlCombo_->clearEditText();
  QAction* comboAction = pushBar_->addWidget(urlCombo_);
  comboAction->setProperty("commandId", kUrlCombo);
  // A widget in a tool bar is switched through its action, so the combo box is registered like the
  // other commands.
  actions_[kUrlCombo] = comboAction;
  connect(urlCombo_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (!inputDisabled_) OnGo();
  });
  QAction* go = AddCommand(pushBar_, kGo, L"IDS_CF_TB_GO", L"IDS_CF_TB_GO_TT", QIcon());
  if (auto* button = qobject_cast<QToolButton*>(pushBar_->widgetForAction(go)))
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(go, &QAction::triggered, this, [this] { OnGo(); });

  const std::vector<QIcon> editIcons = StripIcons(Telvar::IDB_CHAT_EDITBAR);
  editBar_ = new QToolBar(Text(L"IDS_CF_TB_EDIT"), this);
  editBar_->setObjectName(QStringLiteral("editBar"));
  editBar_->setIconSize(QSize(16, 16));
  editBar_->setMovable(false);
  editBar_->setFloatable(false);
  QAction* cut = AddCommand(editBar_, kCut, L"IDS_MENU_CUT", nullptr, IconAt(editIcons, 0));
  QAction* copy = AddCommand(editBar_, kCopy, L"IDS_MENU_COPY", nullptr, IconAt(editIcons, 1));
  QAction* paste = AddCommand(editBar_, kPaste, L"IDS_MENU_PASTE", nullptr, IconAt(editIcons, 2));
  editBar_->addSeparator();
  QAction* spell = AddCommand(editBar_, kSpellCheck, L"IDS_CF_TB_SPELL", L"IDS_CF_TB_SPELL_TT",
                              IconAt(editIcons, 3));

  // The message box with the Send button at its right, over the box's full height.
  edit_ = new ChatEdit(handler_, this);
  edit_->setFont(::GetDialogFont());
  send_ = new QPushButton(Text(L"IDS_CF_SEND"), this);
  send_->setObjectName(QStringLiteral("chatSend"));
  send_->setProperty("controlId", kSend);
  send_->setFont(::GetDialogFont());
  send_->setFixedWidth(kSendButtonWidth);
  send_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  send_->setAutoDefault(false);
  connect(send_, &QPushButton::clicked, this, [this] {
    if (edit_ && !inputDisabled_) edit_->Send();
  });
  // These three go straight to the box with no test of inputDisabled_; UpdateCommandStates turns
  // them off.
  connect(cut, &QAction::triggered, edit_, &QPlainTextEdit::cut);
  connect(copy, &QAction::triggered, edit_, &QPlainTextEdit::copy);
  connect(paste, &QAction::triggered, edit_, &QPlainTextEdit::paste);
  connect(spell, &QAction::triggered, this, [this] { OnSpellCheck(); });
  connect(GetAction(kPushImage), &QAction::triggered, this, [this] { OnPushImage(); });
  connect(GetAction(kPushFile), &QAction::triggered, this, [this] { OnPushFile(); });
  // Cut and copy follow the selection, paste the clipboard.
  connect(edit_, &QPlainTextEdit::selectionChanged, this, [this] { UpdateCommandStates(); });
  // The clipboard outlives the frame; with `this` as context the connection ends when the frame is
  // destroyed.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
          [this] { UpdateCommandStates(); });

  auto* bars = new QHBoxLayout;
  bars->setContentsMargins(0, 0, 0, 0);
  bars->setSpacing(0);
  bars->addWidget(pushBar_);
  bars->addWidget(editBar_);
  bars->addStretch(1);
  auto* input = new QHBoxLayout;
  input->setContentsMargins(0, 0, 0, 0);
  input->setSpacing(0);
  input->addWidget(edit_, 1);
  input->addWidget(send_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(bars);
  layout->addLayout(input, 1);
  setFocusProxy(edit_);

  // Needs edit_, and must come before EnableInput, which reads spellCheckAvailable_ to set the
  // spell-check command.
  spellCheckAvailable_ = AttachSpellChecker();
  EnableInput(false);
  return true;
}

void ChatInputFrame::EnableInput(bool enable) {
  inputDisabled_ = !enable;
  setEnabled(enable);
  UpdateCommandStates();
}

// Recomputes every state from the flag, the selection and the clipboard, so it can be called at
// any time and in any order. The pointers are tested because EnableInput may run before
// CreateFrame has made the widgets.
void ChatInputFrame::UpdateCommandStates() {
  const bool on = !inputDisabled_;
  const bool selection = edit_ && edit_->textCursor().hasSelection();
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  const bool clipText = clip && clip->hasText() && !clip->text().isEmpty();
  const std::map<int, bool> states = {
      {kCut, on && selection},
      {kCopy, on && selection},
      {kPaste, on && clipText},
      {kSpellCheck, on && spellCheckAvailable_},
      {kPushImage, on},
      {kPushCode, on},
      {kPushFile, on},
      {kUrlCombo, on},
      {kGo, on},
  };
  for (const auto& [id, enabled] : states)
    if (QAction* action = GetAction(id)) action->setEnabled(enabled);
  if (urlCombo_) urlCombo_->setEnabled(on);
  if (edit_) edit_->setEnabled(on);
  if (send_) send_->setEnabled(on);
}

QAction* ChatInputFrame::GetAction(int id) const {
  const auto found = actions_.find(id);
  return found == actions_.end() ? nullptr : found->second.data();
}

QPushButton* ChatInputFrame::GetSendButton() const { return send_.data(); }
Telvar::PersistentQueueComboBox* ChatInputFrame::GetUrlCombo() const { return urlCombo_.data(); }
QToolBar* ChatInputFrame::GetPushBar() const { return pushBar_.data(); }
QToolBar* ChatInputFrame::GetEditBar() const { return editBar_.data(); }

void ChatInputFrame::FocusEditBox() {
  if (edit_) edit_->setFocus(Qt::OtherFocusReason);
}

// Expects an empty holder, as in CreateFrame and after DetachSpellChecker. The attacher may fill
// the holder and still return false, so the result, not the holder, tells whether checking is
// available.
bool ChatInputFrame::AttachSpellChecker() {
  if (!edit_ || !attacher_) return false;
  if (attacher_(spellEdit_, edit_)) return true;
  // A speller made but not usable is let go: the box works without checking.
  if (spellEdit_) {
    spellEdit_->Detach();
    spellEdit_.reset();
  }
  return false;
}

// Only a TSpell::SpellEdit can be rescanned; for another kind of speller, or none, the cast gives
// null and the step is skipped.
void ChatInputFrame::ReattachSpellChecker() {
  DetachSpellChecker();
  spellCheckAvailable_ = AttachSpellChecker();
  // The text already typed is checked with the new settings.
  if (auto* engine = dynamic_cast<TSpell::SpellEdit*>(spellEdit_.get())) engine->Rescan();
  UpdateCommandStates();
}

void ChatInputFrame::DetachSpellChecker() {
  if (!spellEdit_) return;
  spellEdit_->Detach();
  spellEdit_.reset();
}

void ChatInputFrame::OnSpellCheck() {
  // Tests the holder and not spellCheckAvailable_, since DetachSpellChecker empties the holder and
  // leaves that flag alone.
  if (inputDisabled_ || !spellEdit_) return;
  spellEdit_->CorrectAll(&Telvar::SpellingErrorDlg::CreateCorrector);
}

// An empty box is ignored without a warning. A refused address stays in the box, selected for
// retyping, and does not enter the history; an accepted one is stored, cleared from the box and
// then sent exactly as typed.
void ChatInputFrame::OnGo() {
  if (!urlCombo_) return;
  const std::wstring text = urlCombo_->currentText().toStdWString();
  if (text.empty()) return;
  if (!IsValidURL(text)) {
    // The typed text goes into the transcript's HTML: escaped.
    if (handler_)
      handler_->ShowWarning(
          LangFormat(L"IDS_CF_INVALIDURLMSG", ChatMessageView::EscapeHtml(text)));
    QApplication::beep();
    if (QLineEdit* line = urlCombo_->lineEdit()) {
      line->setFocus(Qt::OtherFocusReason);
      line->selectAll();
    }
    return;
  }
  urlCombo_->Push(QString::fromStdWString(text));
  urlCombo_->clearEditText();
  if (handler_) handler_->SendChatMessage(text, kChatMessagePushURL, L"");
}

}  // namespace QN

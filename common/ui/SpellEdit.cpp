/*
 * Spell checks a plain text edit with Aspell and marks wrong words with wavy underlines. Attach
 * hooks the edit's signals and events; a text change, scroll or resize runs OnChanged, which
 * rebuilds the error list for the lines in view and redraws the underlines if they are switched
 * on. A right click or a CorrectAll walk then uses that list to offer suggestions, replace a word
 * or add it to the personal words. Until Init has succeeded there is no speller and words pass as
 * correct. Personal words are saved when the speller is released.
 */
#include "common/ui/SpellEdit.h"

#include <aspell.h>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <cwctype>

#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"

namespace TSpell {
namespace {

// The dynamic property in which an edit carries the pointer of its engine; Detach compares it with
// this.
constexpr char kEngineProperty[] = "TSpellEditPtr";

// Word separators at the end of the text: ASCII space and punctuation.
bool IsAsciiSeparator(wchar_t c) {
  // What the ranges leave out of printable ASCII is just the digits (48-57) and the letters (65-90
  // and 97-122).
  return c == 32 || (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

void ConfigReplace(AspellConfig* config, const char* key, const std::wstring& value) {
  aspell_config_replace(config, key, Platform::WideToUtf8(value).c_str());
}

}  // namespace

void CreateSpellEdit(std::unique_ptr<ISpellEdit>& holder) { holder = std::make_unique<SpellEdit>(); }

SpellEdit::SpellEdit() {
  timer_.setSingleShot(false);
  // OnChanged restarts the timer, so a tick means the edit has been quiet for the interval. The
  // errors were already found then, and only the underlines need drawing.
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (mode_ != kCheckAfterInterval) return;
    show_ = true;
    UpdateUnderlines();
  });
}

SpellEdit::~SpellEdit() {
  Detach();
  ReleaseSpeller(true);
}

bool SpellEdit::Attach(QPlainTextEdit* edit) {
  if (edit_) Detach();
  if (!edit) return true;
  edit_ = edit;
  edit->setProperty(kEngineProperty, QVariant::fromValue(static_cast<void*>(this)));
  edit->installEventFilter(this);
  // The viewport receives the context-menu and resize events, and its coordinates are those of the
  // error rectangles.
  edit->viewport()->installEventFilter(this);
  connect(edit, &QPlainTextEdit::textChanged, this, &SpellEdit::OnChanged);
  // Scrolling brings other lines into view, and Rescan covers only the lines in view.
  connect(edit->verticalScrollBar(), &QScrollBar::valueChanged, this, &SpellEdit::OnChanged);
  connect(edit, &QObject::destroyed, this, [this] {
    // The edit went away: the engine lets its speller go and saves the personal words.
    edit_.clear();
    errors_.clear();
    ReleaseSpeller(true);
  });
  return true;
}

bool SpellEdit::Detach() {
  if (!edit_) return true;
  // The hooks are undone only while the edit still names this engine; an engine attached to it
  // later has overwritten the property.
  if (edit_->property(kEngineProperty).value<void*>() == this) {
    edit_->setProperty(kEngineProperty, QVariant());
    edit_->removeEventFilter(this);
    edit_->viewport()->removeEventFilter(this);
    disconnect(edit_, nullptr, this, nullptr);
    disconnect(edit_->verticalScrollBar(), nullptr, this, nullptr);
    edit_->setExtraSelections({});
  }
  edit_.clear();
  timer_.stop();
  return true;
}

// Does nothing without a speller and nulls the pointer afterwards, so the destroyed handler and
// the destructor can both call it. Saving must come before the delete, or words added since the
// last save are lost.
void SpellEdit::ReleaseSpeller(bool save) {
  if (!speller_) return;
  if (save) aspell_speller_save_all_word_lists(speller_);
  delete_aspell_speller(speller_);
  speller_ = nullptr;
}

bool SpellEdit::Init(const std::wstring& folder, const std::wstring& language,
                     std::wstring& error) {
  language_ = language;
  folder_ = folder;
  // A new speller replaces the old one; the old one's personal words are kept first.
  ReleaseSpeller(true);
  AspellConfig* config = new_aspell_config();
  aspell_config_replace(config, "encoding", "utf-8");
  ConfigReplace(config, "lang", language);
  ConfigReplace(config, "word-list-path", folder);
  ConfigReplace(config, "dict-dir", folder);
  ConfigReplace(config, "data-dir", folder);
  aspell_config_replace(config, "size", "10");
  AspellCanHaveError* result = new_aspell_speller(config);
  delete_aspell_config(config);
  // A failed result must be freed here. On success the same object becomes the speller, and
  // ReleaseSpeller frees it later.
  if (aspell_error_number(result) != 0) {
    error = Platform::Utf8ToWide(aspell_error_message(result));
    delete_aspell_can_have_error(result);
    return false;
  }
  speller_ = to_aspell_speller(result);
  return true;
}

void SpellEdit::SetCheckMode(int mode) {
  if (mode_ == kCheckAfterInterval && mode != kCheckAfterInterval) timer_.stop();
  mode_ = mode;
  // Every mode but kCheckWhileTyping starts with the underlines off; that one keeps the flag as it
  // was.
  if (mode != kCheckWhileTyping) show_ = false;
  UpdateUnderlines();
}

void SpellEdit::SetErrorColor(const QColor& color) {
  color_ = color;
  if (edit_ && mode_ != kCheckRecordOnly) UpdateUnderlines();
}

void SpellEdit::ShowErrors(bool show) {
  show_ = show;
  UpdateUnderlines();
}

// The ignore rules come first, and a word that meets one whose flag is set never reaches Aspell:
// HTML has no small letter, London starts with a capital, eMail has a capital after a small start,
// and room12 holds a digit.
bool SpellEdit::IsWordCorrect(const std::wstring& word) {
  auto isLower = [](wchar_t c) { return std::iswlower(static_cast<wint_t>(c)) != 0; };
  auto isUpper = [](wchar_t c) { return std::iswupper(static_cast<wint_t>(c)) != 0; };
  if (ignoreUpper_ && std::none_of(word.begin(), word.end(), isLower)) return true;
  if (ignoreInitCap_ && !word.empty() && isUpper(word[0])) return true;
  if (ignoreMixed_ && !word.empty() && !isUpper(word[0]) &&
      std::any_of(word.begin() + 1, word.end(), isUpper))
    return true;
  if (ignoreNumbers_ &&
      std::any_of(word.begin(), word.end(), [](wchar_t c) { return std::iswdigit(static_cast<wint_t>(c)); }))
    return true;
  // Without a dictionary nothing can be called wrong, so no word is marked.
  if (!speller_) return true;
  const std::string utf8 = Platform::WideToUtf8(word);
  return aspell_speller_check(speller_, utf8.c_str(), -1) != 0;
}

// Appends to out, and the limit counts only the new words: with 2 words already there and a
// maximum of 5, the loop stops at 7. Returns true only if a word was added.
bool SpellEdit::Suggest(const std::wstring& word, std::vector<std::wstring>& out, size_t maximum) {
  if (!speller_) return false;
  const size_t before = out.size();
  const std::string utf8 = Platform::WideToUtf8(word);
  const AspellWordList* list = aspell_speller_suggest(speller_, utf8.c_str(), -1);
  if (!list) return false;
  AspellStringEnumeration* words = aspell_word_list_elements(list);
  while (out.size() - before < maximum) {
    const char* next = aspell_string_enumeration_next(words);
    if (!next) break;
    out.push_back(Platform::Utf8ToWide(next));
  }
  // The enumeration is the caller's to delete, while the list still belongs to the speller.
  delete_aspell_string_enumeration(words);
  return out.size() > before;
}

void SpellEdit::AddToPersonal(const std::wstring& word) {
  if (!speller_) return;
  const std::string utf8 = Platform::WideToUtf8(word);
  aspell_speller_add_to_personal(speller_, utf8.c_str(), -1);
}

// Walks the blocks from the first visible one down and, within each, its wrapped lines. The
// rectangles it stores hold only for the present scroll position, so the list is built afresh on
// each call.
void SpellEdit::Rescan() {
  errors_.clear();
  if (!edit_) return;
  std::wstring text = Platform::FromQString(edit_->toPlainText());
  // Must come before the loop, because size() - 1 would wrap round for an empty text.
  if (text.empty()) return;
  // The word still being typed at the end is not checked until a separator follows it.
  for (size_t i = text.size() - 1; i > 0 && !IsAsciiSeparator(text[i]); --i) text[i] = 0;

  const QFontMetrics metrics(edit_->font());
  const int viewportHeight = edit_->viewport()->height();
  // Gives the top of the line holding a position, in viewport coordinates, so it is negative above
  // the view.
  auto lineTop = [&](int position) {
    QTextCursor cursor(edit_->document());
    cursor.setPosition(position);
    return edit_->cursorRect(cursor).top();
  };
  const QTextBlock firstVisible = edit_->cursorForPosition(QPoint(0, 0)).block();
  for (QTextBlock block = firstVisible; block.isValid(); block = block.next()) {
    QTextLayout* layout = block.layout();
    if (lineTop(block.position()) >= viewportHeight) break;
    for (int l = 0; layout && l < layout->lineCount(); ++l) {
      const QTextLine line = layout->lineAt(l);
      if (line.textLength() == 0) continue;
      const int lineStart = block.position() + line.textStart();
      if (lineTop(lineStart) >= viewportHeight) break;
      // Skips a line that lies wholly above the view, as the first wrapped lines of a
      // half-scrolled block can.
      if (lineTop(lineStart) + static_cast<int>(line.height()) <= 0) continue;
      std::wstring word;
      int wordStart = 0;
      // Document positions serve as indexes into text, since the end of a block counts as one
      // character in both.
      const int first = block.position() + line.textStart();
      const int end = std::min<int>(first + line.textLength(), static_cast<int>(text.size()));
      // Ends the word gathered so far. It also runs after the loop, for a word that reaches the
      // end of the line.
      auto flush = [&] {
        // Trimmed of white space, the word is checked.
        std::wstring trimmed = word;
        while (!trimmed.empty() && std::iswspace(static_cast<wint_t>(trimmed.back()))) trimmed.pop_back();
        if (!trimmed.empty() && !IsWordCorrect(trimmed)) {
          // Shared ownership lets an error outlive its place in errors_, which a replacement
          // rebuilds while its caller still works with the error.
          auto error = std::make_shared<SpellingError>();
          error->word = trimmed;
          error->start = wordStart;
          QTextCursor cursor(edit_->document());
          cursor.setPosition(wordStart);
          const QRect at = edit_->cursorRect(cursor);
          error->rect = QRect(at.left(), at.top(),
                              metrics.horizontalAdvance(Platform::ToQString(trimmed)), at.height());
          errors_.push_back(std::move(error));
        }
        word.clear();
      };
      for (int i = first; i < end; ++i) {
        const wchar_t c = text[static_cast<size_t>(i)];
        // A 0 is a character blanked above. In "helo wrld" the last four are blanked, so "helo" is
        // checked and "wrld" waits for its separator.
        if (c == 0 || c == L'\r' || c == L'\n' || c == 0x2029) break;
        // Punctuation splits words too: "well-known" is checked as "well" and "known".
        if (std::iswpunct(static_cast<wint_t>(c)) || std::iswspace(static_cast<wint_t>(c))) {
          flush();
          continue;
        }
        if (word.empty()) wordStart = i;
        word += c;
      }
      flush();
    }
  }
}

// Extra selections lie over the text without changing the document, so they add no undo step and
// do not set off another scan. When the marks are off or CorrectAll is running, the empty list
// wipes them.
void SpellEdit::UpdateUnderlines() {
  if (!edit_) return;
  QList<QTextEdit::ExtraSelection> selections;
  if (show_ && !correcting_) {
    for (const auto& error : errors_) {
      if (error->fixed) continue;
      QTextEdit::ExtraSelection selection;
      selection.cursor = QTextCursor(edit_->document());
      selection.cursor.setPosition(error->start);
      selection.cursor.setPosition(error->start + static_cast<int>(error->word.size()),
                                   QTextCursor::KeepAnchor);
      selection.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
      selection.format.setUnderlineColor(color_);
      selections.append(selection);
    }
  }
  edit_->setExtraSelections(selections);
}

// The scan runs in every mode, so a right click finds current errors even while no underline
// shows. In interval mode each call also hides the marks and restarts the wait, which is at least
// 1 ms.
void SpellEdit::OnChanged() {
  if (mode_ == kCheckAfterInterval) {
    show_ = false;
    timer_.start(std::max(1, interval_));
  }
  Rescan();
  UpdateUnderlines();
}

void SpellEdit::FetchSuggestions(SpellingError& error) {
  // The flag is set by the callers: by CorrectAll after its fetch, and by HandleContextClick when
  // the menu is left without a choice.
  if (error.suggestionsCached) return;
  error.suggestions.clear();
  Suggest(error.word, error.suggestions, kMaxSuggestions);
}

// Takes a point in viewport coordinates and returns whether it is on an error, which decides if
// the edit's own menu may still open. The copied pointer in hit keeps the error alive when errors_
// is cleared below.
bool SpellEdit::HandleContextClick(
    const QPoint& point, const std::function<int(const std::vector<std::wstring>&)>& choose) {
  std::shared_ptr<SpellingError> hit;
  for (const auto& error : errors_)
    if (error->rect.contains(point)) {
      hit = error;
      break;
    }
  if (!hit) return false;
  FetchSuggestions(*hit);
  if (hit->suggestions.empty()) return true;  // consumed, but nothing to offer
  const int command = choose(hit->suggestions);
  const int index = command - kMenuFirstSuggestion;
  if (command == kMenuAdd) {
    AddToPersonal(hit->word);
    errors_.clear();
    // The new scan lets other occurrences of the added word in view pass as well.
    OnChanged();
  } else if (index >= 0 && index < static_cast<int>(hit->suggestions.size())) {
    ReplaceWord(*hit, hit->suggestions[static_cast<size_t>(index)]);
    errors_.clear();
    OnChanged();
  } else {
    hit->suggestionsCached = true;
  }
  UpdateUnderlines();
  return true;
}

// Inserting the text fires textChanged, and OnChanged rebuilds errors_ before this method goes on.
// The caller must therefore hold its own pointer to the error.
void SpellEdit::ReplaceWord(SpellingError& error, const std::wstring& text) {
  if (speller_) {
    const std::string wrong = Platform::WideToUtf8(error.word);
    const std::string right = Platform::WideToUtf8(text);
    aspell_speller_store_replacement(speller_, wrong.c_str(), -1, right.c_str(), -1);
  }
  QTextCursor current = edit_->textCursor();
  const int remembered = current.selectionStart();
  QTextCursor cursor(edit_->document());
  cursor.setPosition(error.start);
  cursor.setPosition(error.start + static_cast<int>(error.word.size()), QTextCursor::KeepAnchor);
  cursor.insertText(Platform::ToQString(text));  // one undoable step
  QTextCursor caret(edit_->document());
  // The document may now be shorter than the remembered position, and characterCount() includes
  // the final block end. If "wrld" in "helo wrld" becomes "a" with the caret at 9, the count is 7
  // and the caret goes to 6.
  caret.setPosition(std::min(remembered, edit_->document()->characterCount() - 1));
  edit_->setTextCursor(caret);
  error.fixed = true;
}

void SpellEdit::CorrectAll(const CorrectorFactory& factory) {
  if (!edit_) return;
  // The loop below is left only by break, so the flag is reset on each way out and the underlines
  // can return.
  correcting_ = true;
  UpdateUnderlines();
  int offset = 0;
  const auto errors = errors_;  // replacements rescan the edit; walk the list found before
  for (const auto& error : errors) {
    // Positions date from before the replacements. When "helo" at 0 becomes "hello", offset is 1,
    // and a wrong word found at 5 is now at 6.
    error->start += offset;
    QTextCursor select(edit_->document());
    select.setPosition(error->start);
    select.setPosition(error->start + static_cast<int>(error->word.size()), QTextCursor::KeepAnchor);
    edit_->setTextCursor(select);
    std::unique_ptr<ISpellEditCorrector> corrector = factory();
    if (!corrector) break;
    corrector->SetWord(error->word);
    if (!error->suggestionsCached) {
      FetchSuggestions(*error);
      error->suggestionsCached = true;
    }
    if (!error->suggestions.empty()) corrector->SetSuggestions(error->suggestions);
    // 1 adds the word, 2 replaces it and 3 ends the walk; any other result leaves the word and
    // goes on to the next.
    const int result = corrector->Run();
    if (result == 1) {
      AddToPersonal(error->word);
    } else if (result == 2) {
      const std::wstring replacement = corrector->GetReplacement();
      ReplaceWord(*error, replacement);
      offset += static_cast<int>(replacement.size()) - static_cast<int>(error->word.size());
    } else if (result == 3) {
      break;
    }
  }
  correcting_ = false;
  UpdateUnderlines();
}

// Both the edit and its viewport are watched, but only the viewport's events are acted on. A
// resize changes which lines are in view, so it needs a new scan.
bool SpellEdit::eventFilter(QObject* watched, QEvent* event) {
  if (edit_ && watched == edit_->viewport()) {
    if (event->type() == QEvent::Resize) OnChanged();
    if (event->type() == QEvent::ContextMenu) {
      auto* menuEvent = static_cast<QContextMenuEvent*>(event);
      const bool consumed = HandleContextClick(
          menuEvent->pos(), [&](const std::vector<std::wstring>& suggestions) {
            QMenu menu(edit_);
            QAction* add = menu.addAction(QStringLiteral("Add"));
            add->setData(kMenuAdd);
            menu.addSeparator();
            for (size_t i = 0; i < suggestions.size(); ++i)
              menu.addAction(Platform::ToQString(suggestions[i]))
                  ->setData(kMenuFirstSuggestion + static_cast<int>(i));
            // exec runs until the menu closes and returns null if nothing was picked, which is
            // passed on as 0.
            QAction* chosen = menu.exec(menuEvent->globalPos());
            return chosen ? chosen->data().toInt() : 0;
          });
      // Returning true stops the event here, so the edit's standard menu does not open as well.
      if (consumed) return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace TSpell

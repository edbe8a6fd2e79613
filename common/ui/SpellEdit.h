// Spell checking for a text edit over GNU Aspell: wrong words in the visible lines are
// underlined, a right click on one offers "Add" and suggestions, and a correction pass walks all
// wrong words through corrector objects (the spelling dialog is one).
#pragma once

#include <QColor>
#include <QPointer>
#include <QPlainTextEdit>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AspellSpeller;

namespace TSpell {

class ISpellEditCorrector {
 public:
  virtual void SetWord(const std::wstring& word) = 0;
  virtual void SetSuggestions(const std::vector<std::wstring>& suggestions) = 0;
  // 0 ignore, 1 add to the dictionary, 2 correct, 3 cancel the pass.
  virtual int Run() = 0;
  virtual std::wstring GetReplacement() const = 0;
  virtual ~ISpellEditCorrector() = default;
};

using CorrectorFactory = std::function<std::unique_ptr<ISpellEditCorrector>()>;

// Check modes: errors recorded but not shown; shown one interval after the last change; shown
// while typing.
inline constexpr int kCheckRecordOnly = 0;
inline constexpr int kCheckAfterInterval = 1;
inline constexpr int kCheckWhileTyping = 2;

class ISpellEdit {
 public:
  virtual QPlainTextEdit* GetWindow() const = 0;
  virtual bool Attach(QPlainTextEdit* edit) = 0;
  virtual bool Detach() = 0;
  virtual bool Init(const std::wstring& folder, const std::wstring& language,
                    std::wstring& error) = 0;
  virtual std::wstring GetLanguage() const = 0;
  virtual void SetCheckMode(int mode) = 0;
  virtual int GetCheckMode() const = 0;
  virtual void SetErrorColor(const QColor& color) = 0;
  virtual QColor GetErrorColor() const = 0;
  virtual void SetCheckInterval(int ms) = 0;
  virtual int GetCheckInterval() const = 0;
  virtual void SetIgnoreUpper(bool on) = 0;
  virtual bool GetIgnoreUpper() const = 0;
  virtual void SetIgnoreMixed(bool on) = 0;
  virtual bool GetIgnoreMixed() const = 0;
  virtual void SetIgnoreInitCap(bool on) = 0;
  virtual bool GetIgnoreInitCap() const = 0;
  virtual void SetIgnoreNumbers(bool on) = 0;
  virtual bool GetIgnoreNumbers() const = 0;
  virtual bool IsWordCorrect(const std::wstring& word) = 0;
  virtual bool Suggest(const std::wstring& word, std::vector<std::wstring>& out,
                       size_t maximum) = 0;
  virtual void ShowErrors(bool show) = 0;
  virtual void CorrectAll(const CorrectorFactory& factory) = 0;
  virtual ~ISpellEdit() = default;
};

class SpellEdit : public QObject, public ISpellEdit {
  Q_OBJECT

 public:
  static constexpr int kMaxSuggestions = 10;
  static constexpr int kMenuAdd = 5001, kMenuFirstSuggestion = 5003;

  struct SpellingError {
    std::wstring word;
    int start = 0;   // character index in the edit's text
    QRect rect;      // in viewport pixels
    bool fixed = false;
    bool suggestionsCached = false;
    std::vector<std::wstring> suggestions;
  };

  SpellEdit();
  ~SpellEdit() override;

  QPlainTextEdit* GetWindow() const override { return edit_.data(); }
  bool Attach(QPlainTextEdit* edit) override;
  bool Detach() override;
  bool Init(const std::wstring& folder, const std::wstring& language,
            std::wstring& error) override;
  std::wstring GetLanguage() const override { return language_; }
  void SetCheckMode(int mode) override;
  int GetCheckMode() const override { return mode_; }
  void SetErrorColor(const QColor& color) override;
  QColor GetErrorColor() const override { return color_; }
  void SetCheckInterval(int ms) override { interval_ = ms; }
  int GetCheckInterval() const override { return interval_; }
  void SetIgnoreUpper(bool on) override { ignoreUpper_ = on; }
  bool GetIgnoreUpper() const override { return ignoreUpper_; }
  void SetIgnoreMixed(bool on) override { ignoreMixed_ = on; }
  bool GetIgnoreMixed() const override { return ignoreMixed_; }
  void SetIgnoreInitCap(bool on) override { ignoreInitCap_ = on; }
  bool GetIgnoreInitCap() const override { return ignoreInitCap_; }
  void SetIgnoreNumbers(bool on) override { ignoreNumbers_ = on; }
  bool GetIgnoreNumbers() const override { return ignoreNumbers_; }
  bool IsWordCorrect(const std::wstring& word) override;
  bool Suggest(const std::wstring& word, std::vector<std::wstring>& out,
               size_t maximum) override;
  void ShowErrors(bool show) override;
  void CorrectAll(const CorrectorFactory& factory) override;

  // The personal word list; saved when the engine lets its speller go.
  void AddToPersonal(const std::wstring& word);
  const std::vector<std::shared_ptr<SpellingError>>& errors() const { return errors_; }
  bool errorsShown() const { return show_ && !correcting_; }
  // Builds the menu for a right click at `point` (viewport pixels) and carries out `choice`
  // (a menu command id; 0 = the menu was dismissed). False when the click is not on an error.
  bool HandleContextClick(const QPoint& point, const std::function<int(const std::vector<std::wstring>&)>& choose);
  void Rescan();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnChanged();
  void ReplaceWord(SpellingError& error, const std::wstring& text);
  void UpdateUnderlines();
  void ReleaseSpeller(bool save);
  void FetchSuggestions(SpellingError& error);

  QPointer<QPlainTextEdit> edit_;
  AspellSpeller* speller_ = nullptr;
  std::wstring language_, folder_;
  int mode_ = kCheckWhileTyping;
  int interval_ = 0;
  QColor color_{255, 0, 0};
  bool show_ = true;
  bool correcting_ = false;
  bool ignoreUpper_ = false, ignoreMixed_ = false, ignoreInitCap_ = false, ignoreNumbers_ = false;
  QTimer timer_;
  std::vector<std::shared_ptr<SpellingError>> errors_;
};

// Puts a new engine into `holder`.
void CreateSpellEdit(std::unique_ptr<ISpellEdit>& holder);

}  // namespace TSpell

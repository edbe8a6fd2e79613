/*
 * Tests spell checking against real dictionaries, from single words up to a whole correction pass.
 * The fixture loads a speller into the engine and attaches it to a visible text edit; each new
 * text is then checked, errors are recorded with word and rectangle, and the check mode decides
 * whether and when they are underlined. Context menus and correctors are replaced by callbacks
 * that return a scripted choice. The rest covers the correction dialog, the search for dictionary
 * descriptors and the engine without a dictionary.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <filesystem>

#include "common/StringUtil.h"
#include "common/ui/SpellEdit.h"
#include "common/ui/SpellingErrorDlg.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

using TSpell::SpellEdit;

// The dictionaries the build lays out beside the programs.
std::wstring DictFolder() { return GetProgramFolder() + L"dict"; }

// Copies the recorded words in the engine's order, for comparison with a plain list.
std::vector<std::wstring> Words(const SpellEdit& engine) {
  std::vector<std::wstring> out;
  for (const auto& e : engine.errors()) out.push_back(e->word);
  return out;
}

class SpellingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit.resize(400, 200);
    edit.show();
    std::wstring error;
    // A missing dictionary stops the test here with the engine's own message, before anything is
    // attached.
    ASSERT_TRUE(engine.Init(DictFolder(), L"en_US", error)) << std::string(error.begin(), error.end());
    engine.Attach(&edit);
  }
  // Replaces the whole text and lets pending events run, so results of checking while typing are
  // there on return.
  void Type(const char* text) {
    edit.setPlainText(QString::fromUtf8(text));
    QApplication::processEvents();
  }
  UiTest::AppFirst app;
  TestSupport::IsolatedUser user;
  QPlainTextEdit edit;
  // Declared after the edit it is attached to, so it is destroyed first.
  SpellEdit engine;
};

TEST_F(SpellingTest, WordsAreSplitAndTheLastWordWaits) {
  // Of the two halves of "wasn't" only "wasn" is reported; the single "t" is not.
  Type("Ths is a tset of wasn't and helo");
  EXPECT_EQ(Words(engine), (std::vector<std::wstring>{L"Ths", L"tset", L"wasn"}))
      << "apostrophes split words; the word still being typed is not checked";
  Type("Ths is a tset of wasn't and helo.");
  EXPECT_EQ(Words(engine).back(), L"helo") << "a separator ends the last word";
  EXPECT_EQ(edit.extraSelections().size(), 4) << "check-while-typing underlines at once";
}

TEST_F(SpellingTest, WordRules) {
  // The four flags are the ignore switches to set, the last is the expected verdict.
  struct Case { const wchar_t* word; bool upper, mixed, initCap, numbers, correct; };
  const Case cases[] = {
      {L"NASA", true, false, false, false, true},   {L"A1", true, false, false, false, true},
      {L"123", true, false, false, false, true},    {L"iPhone", false, true, false, false, true},
      {L"McDonalx", false, true, false, false, false}, {L"Zxqv", false, false, true, false, true},
      {L"abc123", false, false, false, true, true}, {L"abc123", false, false, false, false, false},
      {L"house", false, false, false, false, true},
  };
  // Each case sets all four switches, so nothing carries over from the one before. "abc123"
  // appears twice to show that only the number switch makes it pass.
  for (const Case& c : cases) {
    engine.SetIgnoreUpper(c.upper);
    engine.SetIgnoreMixed(c.mixed);
    engine.SetIgnoreInitCap(c.initCap);
    engine.SetIgnoreNumbers(c.numbers);
    EXPECT_EQ(engine.IsWordCorrect(c.word), c.correct) << std::wstring(c.word).size();
  }
}

TEST_F(SpellingTest, SuggestionsReplaceUndoablyAndAddedWordsStayKnown) {
  // The space at the end closes the last word; without a separator it would count as still being
  // typed.
  Type("I like teh cat. ");
  ASSERT_EQ(Words(engine), std::vector<std::wstring>{L"teh"});
  const QPoint onWord = engine.errors()[0]->rect.center();
  std::vector<std::wstring> offered;
  EXPECT_TRUE(engine.HandleContextClick(onWord, [&](const std::vector<std::wstring>& s) {
    offered = s;
    const auto it = std::find(s.begin(), s.end(), L"the");
    // The callback answers with a menu command: 0 for no choice, or the first suggestion's id plus
    // the position of "the" in the list.
    return it == s.end() ? 0 : SpellEdit::kMenuFirstSuggestion + static_cast<int>(it - s.begin());
  }));
  EXPECT_LE(offered.size(), 10u);
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("I like the cat. "));
  EXPECT_TRUE(engine.errors().empty());
  edit.undo();
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("I like teh cat. ")) << "the replacement is undoable";
  // The point lies at the bottom left of the 200-pixel-high edit, far below the single line of
  // text.
  EXPECT_FALSE(engine.HandleContextClick(QPoint(1, 190), [](auto&) { return 0; }))
      << "a click beside the errors is not consumed";

  Type("Telvarix rocks. ");
  ASSERT_EQ(Words(engine), std::vector<std::wstring>{L"Telvarix"});
  engine.HandleContextClick(engine.errors()[0]->rect.center(),
                            [](auto&) { return SpellEdit::kMenuAdd; });
  EXPECT_TRUE(engine.errors().empty());
  engine.Detach();
  SpellEdit restarted;  // the personal word list was saved with the first speller
  std::wstring error;
  // The order matters: initialising the first engine again releases its speller and so writes the
  // word list, which the second engine then reads in its own Init.
  engine.Init(DictFolder(), L"en_US", error);  // lets the first speller go (saving)
  ASSERT_TRUE(restarted.Init(DictFolder(), L"en_US", error));
  EXPECT_TRUE(restarted.IsWordCorrect(L"Telvarix")) << "an added word is known after a restart";
}

TEST_F(SpellingTest, CheckModesAndACorrectionPass) {
  engine.SetCheckMode(TSpell::kCheckRecordOnly);
  Type("one tset and anothr word. ");
  EXPECT_EQ(Words(engine).size(), 2u);
  EXPECT_TRUE(edit.extraSelections().isEmpty()) << "mode 0 records but does not underline";

  struct Step { int result; std::wstring replacement; };
  std::deque<Step> steps = {{2, L"testing"}, {2, L"another"}};
  std::vector<std::wstring> asked;
  // Plays the correction dialog from a script. Run only looks at the front step and GetReplacement
  // removes it, so a step is used up once its replacement has been fetched. The script and the log
  // are held by pointer and stay with the test, which also lets the const GetReplacement change
  // the queue.
  struct ScriptedCorrector : TSpell::ISpellEditCorrector {
    std::deque<Step>* steps;
    std::vector<std::wstring>* asked;
    std::wstring word;
    void SetWord(const std::wstring& w) override { word = w; asked->push_back(w); }
    void SetSuggestions(const std::vector<std::wstring>&) override {}
    int Run() override { return steps->front().result; }
    std::wstring GetReplacement() const override {
      std::wstring r = steps->front().replacement;
      steps->pop_front();
      return r;
    }
  };
  engine.CorrectAll([&] {
    auto c = std::make_unique<ScriptedCorrector>();
    c->steps = &steps;
    c->asked = &asked;
    return c;
  });
  EXPECT_EQ(asked, (std::vector<std::wstring>{L"tset", L"anothr"}));
  // "testing" is 3 characters longer than "tset", so "anothr" moves from position 13 to 16 before
  // it is replaced.
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("one testing and another word. "))
      << "the second word is found at its shifted place";

  engine.SetCheckMode(TSpell::kCheckAfterInterval);
  // The interval is in milliseconds; the check right after typing must still find no underline.
  engine.SetCheckInterval(50);
  Type("a tset here. ");
  EXPECT_TRUE(edit.extraSelections().isEmpty()) << "mode 1 waits one interval";
  EXPECT_TRUE(QTest::qWaitFor([&] { return edit.extraSelections().size() == 1; }, 3000));
}

TEST_F(SpellingTest, DialogAndDictionaryDescriptors) {
  Telvar::SpellingErrorDlg dlg;
  dlg.SetWord(L"tset");
  dlg.SetSuggestions({L"test", L"set"});
  UiTest::OnNextModal([](QWidget* d) {
    auto* dialog = static_cast<Telvar::SpellingErrorDlg*>(d);
    // Row 1 is the second suggestion, "set", which becomes the replacement.
    dialog->ItemAs<QListWidget>(Telvar::SpellingErrorDlg::kList)->setCurrentRow(1);
    dialog->ItemAs<QPushButton>(Telvar::SpellingErrorDlg::kCorrect)->click();
  });
  // 2 is the same result the scripted corrector returns to have a word replaced.
  EXPECT_EQ(dlg.Run(), 2);
  EXPECT_EQ(dlg.GetReplacement(), L"set");
  UiTest::OnNextModal([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
  EXPECT_EQ(dlg.Run(), 3) << "Escape cancels the whole pass";

  TestSupport::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/sub");
  // The element text is the language and the attribute the name. Unknown elements are skipped, and
  // an entry without a name is kept with an empty one.
  WriteFileText(dir.File(L"sub/multi.aspell"),
                L"<d><dict name=\"A\">a_A</dict><x/><dict name=\"B\">b_B</dict><dict>c</dict></d>");
  WriteFileText(dir.File(L"broken.aspell"), L"<d><dict name=\"X\">x</d");
  std::vector<Telvar::SpellDictionary> found;
  EXPECT_TRUE(Telvar::SpellCtrl::ListDictionaries(dir.wpath(), found));
  ASSERT_EQ(found.size(), 3u) << "the broken descriptor contributes nothing";
  EXPECT_EQ(found[1].language, L"b_B");
  EXPECT_EQ(found[2].name, L"");
  // The search goes into subfolders, and each entry remembers the folder its descriptor was found
  // in.
  EXPECT_EQ(found[0].folder, dir.wpath() + L"/sub");
  std::vector<Telvar::SpellDictionary> none;
  TestSupport::TempDir empty;
  // Finding no dictionary at all is reported as false.
  EXPECT_FALSE(Telvar::SpellCtrl::ListDictionaries(empty.wpath(), none));

  std::vector<Telvar::SpellDictionary> installed;
  ASSERT_TRUE(Telvar::SpellCtrl::ListDictionaries(DictFolder(), installed));
  EXPECT_EQ(installed[0].language, L"en_US");
}

TEST(SpellingWithoutDictionary, GivesAClearError) {
  UiTest::EnsureApp();
  SpellEdit engine;
  std::wstring error;
  TestSupport::TempDir empty;
  EXPECT_FALSE(engine.Init(empty.wpath(), L"en_US", error));
  EXPECT_FALSE(error.empty());
  // Passing everything means a missing dictionary never marks a user's whole text as wrong.
  EXPECT_TRUE(engine.IsWordCorrect(L"qqqzzz")) << "without a speller every word passes";
}

}  // namespace

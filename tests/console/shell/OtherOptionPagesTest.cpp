// The alerts, language, network, spelling, about and remote-support option pages off screen,
// each inside a real option sheet over settings of the test's own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <fstream>

#include "common/AppSettings.h"
#include "common/ui/ListPropPage.h"
#include "common/ui/MsgBox.h"
#include "common/ui/ProxyCtrl.h"
#include "common/ui/TelvarLangComboBox.h"
#include "common/ui/Wizard.h"
#include "console/shell/PopupAlertManager.h"
#include "console/shell/PropPageAbout.h"
#include "console/shell/PropPageAlerts.h"
#include "console/shell/PropPageFaroly.h"
#include "console/shell/PropPageLanguage.h"
#include "console/shell/PropPageNetwork.h"
#include "console/shell/PropPageSpelling.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/console/chat/StandInViewer.h"
#include "tests/console/shell/OptionPagesTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace TestSupport;
using QN::PropPageAlerts;

// Plays nothing; records what it was asked to play and fails the paths it is told to.
class RecordingSoundPlayer : public QN::IAlertSoundPlayer {
 public:
  // The list is borrowed, not copied, so it has to outlive the page that owns this player. The
  // tests declare the vector before the page and can still read it after the player has been moved
  // away.
  explicit RecordingSoundPlayer(std::vector<std::wstring>& played) : played_(played) {}
  void Play(const std::wstring& path) override { played_.push_back(path); }
  // The path is recorded before the outcome is decided, so a failed sound counts as asked for too.
  // An empty path, or one containing "broken", calls failed before returning, and a test can check
  // the beeps right after the click without waiting.
  void TryPlay(const std::wstring& path, std::function<void()> failed) override {
    played_.push_back(path);
    if (path.empty() || path.find(L"broken") != std::wstring::npos) failed();
  }

 private:
  std::vector<std::wstring>& played_;
};

// The folder has to exist already, since an ofstream creates no directories. The temporary stream
// closes at the end of the statement, so the text is on disk before a page reads it.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

using OptionPagesTest = OptionPageFixture;

// ---- alerts -----------------------------------------------------------------------------------

TEST_F(OptionPagesTest, AlertsFillWithoutChangesAndApplyWritesEveryKey) {
  // The settings are changed before the page is built, because the controls take their values from
  // them while the sheet is being built. Both states of a check box are covered: some keys are set
  // to 1 and others to 0.
  QN::AppSettings& settings = QN::GetAppSettings();
  settings.alerts->VISITORALERTS = 1;
  settings.alerts->CHATALERTSOUND = 0;
  settings.alerts->STAFFALERTSPATH = L"/sounds/staff.wav";
  settings.alerts->PHONEALERTS = 0;
  settings.alerts->SUPPRESSALERTS = 1;
  settings.alerts->ALERTTIMETOLIVE = 30;

  std::vector<std::wstring> played;
  PropPageAlerts page(std::make_unique<RecordingSoundPlayer>(played), [] {});
  Sheet sheet(page);
  EXPECT_FALSE(page.IsModified()) << "filling is no change";
  EXPECT_TRUE(page.ItemAs<QCheckBox>(PropPageAlerts::kFirstShow)->isChecked());
  EXPECT_FALSE(page.ItemAs<QCheckBox>(PropPageAlerts::kFirstSound + 1)->isChecked());
  EXPECT_FALSE(page.ItemAs<QCheckBox>(PropPageAlerts::kPhone)->isChecked());
  EXPECT_TRUE(page.ItemAs<QCheckBox>(PropPageAlerts::kSuppress)->isChecked());
  EXPECT_EQ(page.ItemAs<QSpinBox>(PropPageAlerts::kTimeToLive)->value(), 30);
  EXPECT_EQ(page.SoundPath(2), L"/sounds/staff.wav");
  SaveShot(sheet.sheet, "options-alerts.png");

  // Every box the other way round, and a new sound for each row.
  const std::wstring folder = L"/a/rather/long/folder/of/sounds/that/does/not/fit/the/edit/";
  // The rows run visitor, chat, staff, message, custom. The choice is queued before the click
  // because the click itself opens the chooser; row 0 gets a path ending in row0.wav and row 4 one
  // ending in row4.wav.
  for (int row = 0; row < PropPageAlerts::kRows; ++row) {
    page.ItemAs<QCheckBox>(PropPageAlerts::kFirstShow + row)->click();
    page.ItemAs<QCheckBox>(PropPageAlerts::kFirstSound + row)->click();
    ui.fileChooser.choices.push_back(folder + L"row" + std::to_wstring(row) + L".wav");
    page.ItemAs<QPushButton>(PropPageAlerts::kFirstBrowse + row)->click();
  }
  page.ItemAs<QCheckBox>(PropPageAlerts::kPhone)->click();
  page.ItemAs<QCheckBox>(PropPageAlerts::kSuppress)->click();
  page.ItemAs<QSpinBox>(PropPageAlerts::kTimeToLive)->setValue(45);
  EXPECT_TRUE(page.IsModified());
  // One question for each browse button. This is an ASSERT because the lines below index into the
  // list.
  ASSERT_EQ(ui.fileChooser.asked.size(), 5u);
  EXPECT_EQ(ui.fileChooser.asked[0].filter, LangString(L"IDS_ALERTS_OFN_FILTER") + L"|*.wav||");
  EXPECT_FALSE(ui.fileChooser.asked[0].forSaving) << "an existing file is asked for";

  // Either three dots or the single ellipsis character will do as the mark of shortening. The
  // start of the path must survive it, and the tooltip carries the whole path.
  const QString shown = page.ItemAs<QLineEdit>(PropPageAlerts::kFirstPath)->text();
  EXPECT_TRUE(shown.contains(QStringLiteral("...")) || shown.contains(QChar(0x2026)))
      << "the edit shows the path shortened: " << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/a/"))) << shown.toStdString();
  EXPECT_EQ(page.ItemAs<QLineEdit>(PropPageAlerts::kFirstPath)->toolTip(),
            Platform::ToQString(folder + L"row0.wav"));

  ASSERT_TRUE(sheet.sheet.Apply());
  // A reference to the live settings, and the arrays below copy from it after Apply, so they hold
  // what was written. Their order has to match the rows of the page, as the loop compares them by
  // index.
  const QN::SettingsAlerts& a = *settings.alerts;
  const int32_t shows[] = {a.VISITORALERTS, a.CHATALERTS, a.STAFFALERTS, a.MESSAGEALERTS,
                           a.CUSTOMALERTS};
  const int32_t sounds[] = {a.VISITORALERTSOUND, a.CHATALERTSOUND, a.STAFFALERTSOUND,
                            a.MESSAGEALERTSOUND, a.CUSTOMALERTSOUND};
  const std::wstring paths[] = {a.VISITORALERTSPATH, a.CHATALERTSPATH, a.STAFFALERTSPATH,
                                a.MESSAGEALERTSPATH, a.CUSTOMALERTSPATH};
  // A fresh object supplies the starting value of the keys this test left alone. VISITORALERTS and
  // CHATALERTSOUND were set above, so their 1 and 0 are written out in the arrays instead.
  const QN::SettingsAlerts defaults;
  const int32_t defaultShows[] = {1, defaults.CHATALERTS, defaults.STAFFALERTS,
                                  defaults.MESSAGEALERTS, defaults.CUSTOMALERTS};
  const int32_t defaultSounds[] = {defaults.VISITORALERTSOUND, 0, defaults.STAFFALERTSOUND,
                                   defaults.MESSAGEALERTSOUND, defaults.CUSTOMALERTSOUND};
  for (int row = 0; row < PropPageAlerts::kRows; ++row) {
    SCOPED_TRACE(row);
    // Each box was clicked once, so the stored value is the opposite of the starting one: the
    // visitor box went from 1 to 0, the chat sound from 0 to 1.
    EXPECT_EQ(shows[row], defaultShows[row] ? 0 : 1);
    EXPECT_EQ(sounds[row], defaultSounds[row] ? 0 : 1);
    // Guards against storing the text of the edit, which is shortened and would name no real file.
    EXPECT_EQ(paths[row], folder + L"row" + std::to_wstring(row) + L".wav") << "the full path";
  }
  EXPECT_EQ(a.PHONEALERTS, 1);
  EXPECT_EQ(a.SUPPRESSALERTS, 0);
  EXPECT_EQ(a.ALERTTIMETOLIVE, 45);
  // Neither choosing a file nor applying may make a sound; playing is left to the test buttons.
  EXPECT_TRUE(played.empty());
}

// With no choice queued, the chooser returns as if cancelled. The stored path must then stay on
// the page, and the page must not count as changed, or a later apply would write for nothing.
TEST_F(OptionPagesTest, AlertsBrowseCancelledChangesNothing) {
  QN::GetAppSettings().alerts->MESSAGEALERTSPATH = L"/sounds/message.wav";
  PropPageAlerts page(std::make_unique<RecordingSoundPlayer>(played_), [] {});
  Sheet sheet(page);
  page.ItemAs<QPushButton>(PropPageAlerts::kFirstBrowse + 3)->click();  // no choice: cancelled
  ASSERT_EQ(ui.fileChooser.asked.size(), 1u);
  EXPECT_EQ(ui.fileChooser.asked[0].initialPath, L"/sounds/message.wav") << "starts at the sound";
  EXPECT_EQ(page.SoundPath(3), L"/sounds/message.wav");
  EXPECT_FALSE(page.IsModified());
}

TEST_F(OptionPagesTest, AlertsTestPlaysWithoutChangesAndBeepsWhenItCannot) {
  QN::GetAppSettings().alerts->CHATALERTSPATH = L"/sounds/chat.wav";
  QN::GetAppSettings().alerts->STAFFALERTSPATH = L"/sounds/broken.wav";
  // Cleared explicitly so that row 0 has no sound whatever the default path is.
  QN::GetAppSettings().alerts->VISITORALERTSPATH.clear();
  std::vector<std::wstring> played;
  int beeps = 0;
  PropPageAlerts page(std::make_unique<RecordingSoundPlayer>(played), [&beeps] { ++beeps; });
  Sheet sheet(page);
  // Row 1 plays, row 0 has no path and row 2 has one the recording player refuses. The empty path
  // is still handed to the player, which reports the failure, so the beep has one cause for both
  // failing rows.
  const struct {
    int row;
    const wchar_t* path;
    int beeps;
  } cases[] = {{1, L"/sounds/chat.wav", 0}, {0, L"", 1}, {2, L"/sounds/broken.wav", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Both records are reset for each case, so the counts below belong to a single click.
    played.clear();
    beeps = 0;
    page.ItemAs<QPushButton>(PropPageAlerts::kFirstTest + c.row)->click();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], c.path);
    EXPECT_EQ(beeps, c.beeps);
  }
  EXPECT_FALSE(page.IsModified()) << "testing a sound is no change";
}

// Uses the program's own player. An empty path, a missing file and a folder are all refused before
// TryPlay returns, exactly once each, which is why the count is checked without waiting.
TEST_F(OptionPagesTest, ThePlayerReportsAPathItCannotPlay) {
  auto player = QN::MakeAlertSoundPlayer();
  TempDir folder;
  for (const std::wstring& path : {std::wstring(), folder.File(L"missing.wav"), folder.wpath()}) {
    SCOPED_TRACE(Platform::WideToUtf8(path));
    int failures = 0;
    player->TryPlay(path, [&failures] { ++failures; });
    EXPECT_EQ(failures, 1);
  }
}

// Each alert plays its sound: a busy day plays thousands. Where no audio device exists a sound
// never reports that it finished, so the player must not hold one effect an alert.
TEST_F(OptionPagesTest, APlayerHoldsOneEffectASoundHoweverOftenItPlays) {
  auto player = QN::MakeAlertSoundPlayer();
  TempDir folder;
  const std::wstring chime = folder.File(L"chime.wav");
  const std::wstring broken = folder.File(L"broken.wav");
  {
    // 0.1 s of 16-bit mono silence at 8 kHz.
    std::string wav = "RIFF" + std::string(4, '\0') + "WAVEfmt ";
    // Appends the low byte first, as WAV files store their numbers. For example, 8000 is 0x1F40,
    // so put(8000, 4) adds the bytes 40 1F 00 00.
    const auto put = [&wav](uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    // The format block in order: its length of 16, PCM, one channel, 8000 samples a second, 16000
    // bytes a second, 2 bytes a sample and 16 bits. The 1600 data bytes below therefore last 1600
    // / 16000 = 0.1 s.
    put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
    wav += "data";
    put(1600, 4);
    wav.append(1600, '\0');
    // The RIFF length leaves out the first 8 bytes and is known only once the rest is written, so
    // the four zero bytes reserved at offset 4 are filled in now. Here 44 header bytes and 1600
    // data bytes make 1644, and the field gets 1636.
    const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xff);
    std::ofstream(Platform::WideToUtf8(chime), std::ios::binary) << wav;
    // This file exists but holds no audio, so unlike a missing file it can be found bad only when
    // it is decoded. That is why the failure is waited for below.
    std::ofstream(Platform::WideToUtf8(broken), std::ios::binary) << "not a sound at all";
  }
  int failures = 0;
  // Twenty plays of the same path must share one effect. The count is taken at once, without
  // giving any of them time to finish.
  for (int i = 0; i < 20; ++i) player->TryPlay(chime, [&failures] { ++failures; });
  EXPECT_EQ(player->GetHeldSoundCount(), 1u);
  // Asked for twice in a row, possibly while the first attempt is still loading. Each call has its
  // own callback and both must be told, so the count has to reach 2, not 1.
  player->TryPlay(broken, [&failures] { ++failures; });
  player->TryPlay(broken, [&failures] { ++failures; });
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return failures == 2; }));
  // Waited for separately, because the effect may be released after the callbacks have run. The
  // one that remains is the chime.
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return player->GetHeldSoundCount() == 1u; }))
      << "an unplayable file is let go";
  // The callback may be empty when the caller has no interest in a failure. The count of held
  // effects must not grow on these later plays either.
  for (int i = 0; i < 5; ++i) player->TryPlay(chime, {});
  EXPECT_EQ(player->GetHeldSoundCount(), 1u);
  EXPECT_EQ(failures, 2) << "the chime plays";
}

// The limits are inclusive: 5 and 600 seconds are stored, while 4 and 601 are refused when the
// sheet applies.
TEST_F(OptionPagesTest, AlertsTimeToLiveIsCheckedOnLeaving) {
  const struct {
    int seconds;
    bool accepted;
  } cases[] = {{4, false}, {5, true}, {600, true}, {601, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    // The recorded boxes live as long as the fixture, not the loop pass, so a refusal in an
    // earlier case would otherwise be counted again.
    ui.messageBox.shown.clear();
    // 10 is valid and differs from every case, so each setValue is a real change, and a refused
    // apply can be recognised by the 10 still being stored.
    QN::GetAppSettings().alerts->ALERTTIMETOLIVE = 10;
    PropPageAlerts page(std::make_unique<RecordingSoundPlayer>(played_), [] {});
    Sheet sheet(page);
    auto* edit = page.ItemAs<QSpinBox>(PropPageAlerts::kTimeToLive);
    // The spin box itself takes 4 and 601 without clamping them, which leaves the refusal, with
    // its message, to the page.
    edit->setValue(c.seconds);
    ASSERT_TRUE(page.IsModified());
    EXPECT_EQ(sheet.sheet.Apply(), c.accepted);
    EXPECT_EQ(QN::GetAppSettings().alerts->ALERTTIMETOLIVE, c.accepted ? c.seconds : 10);
    if (c.accepted) {
      EXPECT_TRUE(ui.messageBox.shown.empty());
      continue;
    }
    ASSERT_EQ(ui.messageBox.shown.size(), 1u);
    EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_ALERTS_BADTTL"));
    EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_ALERT_CAP"));
    // A spin box holds an inner line edit, and the focus may be reported on either of the two, so
    // both are accepted.
    EXPECT_TRUE(page.focusWidget() == edit || edit->isAncestorOf(page.focusWidget()))
        << "the edit has the focus";
    EXPECT_EQ(edit->findChild<QLineEdit*>()->selectedText(), QString::number(c.seconds)) << "all selected";
  }
}

// ---- language ---------------------------------------------------------------------------------

TEST_F(OptionPagesTest, LanguagePacksAreListedOnlyWhenMeantForTheConsole) {
  // A pack is listed when it is well-formed XML with a languagepack root, index set to exactly
  // "true" and a title. Most rejected files break one of these rules; notes.txt breaks none and is
  // left out for its extension, which may be in any case, as UPPER.XML shows.
  const struct {
    const char* file;
    const char* text;
    const char* title;  // null: not listed
  } cases[] = {
      {"default.xml", "<languagepack index=\"true\"><title>English</title></languagepack>",
       "English"},
      {"browser-default.xml", "<languagepack><title>English</title></languagepack>", nullptr},
      {"capital.xml", "<languagepack index=\"True\"><title>Capital</title></languagepack>",
       nullptr},
      {"untitled.xml", "<languagepack index=\"true\"><code>xx</code></languagepack>", nullptr},
      {"broken.xml", "<languagepack index=\"true\"><title>Broken</title>", nullptr},
      {"other.xml", "<strings index=\"true\"><title>Other</title></strings>", nullptr},
      {"UPPER.XML", "<languagepack index=\"true\"><title>Deutsch</title></languagepack>",
       "Deutsch"},
      {"notes.txt", "<languagepack index=\"true\"><title>Text</title></languagepack>", nullptr},
  };
  TempDir folder;
  for (const auto& c : cases) WriteFile(folder.path() + "/" + c.file, c.text);

  TelvarLangComboBox combo;
  ASSERT_TRUE(combo.Fill(folder.wpath()));
  // Keyed by file name so that the test does not depend on the order in which the folder is read.
  std::map<std::string, std::string> listed;  // file -> title
  for (int i = 0; i < combo.count(); ++i) {
    std::wstring file;
    ASSERT_TRUE(combo.GetFileName(i, file));
    listed[Platform::WideToUtf8(file)] = combo.itemText(i).toStdString();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Indexing adds an empty title for a file that was not listed, so a missing pack shows up as a
    // failed comparison. The count below is taken from the combo box and is not affected by such
    // entries.
    if (c.title) EXPECT_EQ(listed[c.file], c.title);
    else EXPECT_FALSE(listed.contains(c.file));
  }
  EXPECT_EQ(combo.count(), 2);
  std::wstring none;
  // Index 2 is one past the last of the two entries and must be refused.
  EXPECT_FALSE(combo.GetFileName(2, none));

  EXPECT_TRUE(combo.SelectByFileName(L"upper.xml")) << "file names match in any case";
  EXPECT_EQ(combo.currentText(), QStringLiteral("Deutsch"));
  EXPECT_FALSE(combo.SelectByFileName(L"capital.xml"));

  TempDir empty;
  // A fill that finds nothing must also drop the entries of the previous fill, or packs from
  // another folder would remain on offer.
  EXPECT_FALSE(combo.Fill(empty.wpath()));
  EXPECT_EQ(combo.count(), 0);
  EXPECT_FALSE(combo.Fill(empty.wpath() + L"/missing"));
}

// Gives each test a program folder whose lang subfolder holds two packs for the console, English
// and French, and a browser pack without the index mark, which must stay out of the list.
class LanguagePageTest : public OptionPagesTest {
 protected:
  void SetUp() override {
    // The base step comes first: it loads fresh settings, which the tests then change.
    OptionPagesTest::SetUp();
    ASSERT_EQ(mkdir((program.path() + "/lang").c_str(), 0700), 0);
    WriteFile(program.path() + "/lang/default.xml",
              "<languagepack index=\"true\"><title>English</title></languagepack>");
    // The title is split after the two UTF-8 bytes of the cedilla because a hex escape takes in
    // every hex digit that follows; the "a" of "ais" would otherwise become part of it.
    WriteFile(program.path() + "/lang/fr.xml",
              "<languagepack index=\"true\"><title>Fran\xc3\xa7" "ais</title></languagepack>");
    WriteFile(program.path() + "/lang/browser-fr.xml", "<languagepack><title>x</title></languagepack>");
  }
  std::wstring Stored() const { return QN::GetAppSettings().language->LANGUAGEFILEPATH; }
  TempDir program;
};

TEST_F(LanguagePageTest, TheStoredPackIsSelectedAndAChoiceNeedsARestart) {
  // The folder is a different one and the name is in capitals, so the French pack can be matched
  // by its file name alone.
  QN::GetAppSettings().language->LANGUAGEFILEPATH = L"/elsewhere/LANG/FR.XML";
  QN::PropPageLanguage page(program.wpath());
  Sheet sheet(page);
  auto* combo = page.combo();
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Fran\u00e7ais")) << "matched in any case";
  EXPECT_FALSE(page.IsModified());
  SaveShot(sheet.sheet, "options-language.png");

  // The same pack chosen again is a choice all the same.
  int notices = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Round 0 moves from French to English; round 1 picks the entry that is already current, which
    // must still count as a change and bring the notice again.
    const int index = round == 0 ? combo->findText(QStringLiteral("English")) : combo->currentIndex();
    combo->setCurrentIndex(index);
    // Qt sends activated for a user's choice but not for setCurrentIndex, so the test sends it
    // itself.
    emit combo->activated(index);
    EXPECT_TRUE(page.IsModified());
    bool seen = false;
    // The answer is lined up before Apply because the notice comes up during that call, and seen
    // is read as soon as it returns.
    AnswerNext(0, &seen);
    ASSERT_TRUE(sheet.sheet.Apply());
    notices += seen ? 1 : 0;
    EXPECT_EQ(notices, round + 1) << "one restart notice for each apply";
    EXPECT_EQ(Stored(), program.wpath() + L"/lang/default.xml");
  }
}

// The stored pack is not in the folder, so nothing is selected. Finishing the wizard must then
// leave the stored path alone instead of writing an empty one or that of the first pack.
TEST_F(LanguagePageTest, AWizardWithoutAChoiceKeepsTheLanguage) {
  QN::GetAppSettings().language->LANGUAGEFILEPATH = L"/usr/share/telvar/lang/klingon.xml";
  QN::PropPageLanguage page(program.wpath());
  Telvar::Wizard wizard;
  wizard.AddPage(&page, L"Welcome");
  wizard.Build();
  ASSERT_TRUE(page.IsCreated());
  EXPECT_EQ(page.combo()->currentIndex(), -1) << "no listed pack is the stored one";
  wizard.Finish();
  EXPECT_EQ(Stored(), L"/usr/share/telvar/lang/klingon.xml");
}

TEST_F(OptionPagesTest, LanguageWithoutPacksSaysSoAndStaysUsable) {
  // The folder has no lang subfolder at all, so filling the list fails while the sheet is being
  // built and the message is already there afterwards.
  TempDir program;
  QN::GetAppSettings().language->LANGUAGEFILEPATH = L"/x/lang/default.xml";
  QN::PropPageLanguage page(program.wpath());
  Sheet sheet(page);
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_LANGUAGE_MSG_NOPACKS_TXT"));
  EXPECT_EQ(page.combo()->count(), 0);
  // Applying with an empty list succeeds, so the page does not block the rest of the sheet, and
  // the stored path stays as it was.
  EXPECT_TRUE(page.OnApply());
  EXPECT_EQ(QN::GetAppSettings().language->LANGUAGEFILEPATH, L"/x/lang/default.xml");
}

// ---- spelling ---------------------------------------------------------------------------------

TEST_F(OptionPagesTest, SpellingSelectsTheFirstDictionaryTheNameBeginsAndStoresIt) {
  TempDir program;
  ASSERT_EQ(mkdir((program.path() + "/dict").c_str(), 0700), 0);
  WriteFile(program.path() + "/dict/en.aspell",
            "<dictionaries><dict name=\"English (United States)\">en_US</dict>"
            "<dict name=\"English (United Kingdom)\">en_GB</dict></dictionaries>");
  QN::AppSettings& settings = QN::GetAppSettings();
  // The beginning of both names, in lower case: the match ignores case and the first of several
  // wins.
  settings.spelling->DICTNAME = L"english (";
  settings.spelling->IGNOREUPPER = 0;

  QN::PropPageSpelling page(program.wpath());
  Sheet sheet(page);
  auto* list = page.ItemAs<QComboBox>(QN::PropPageSpelling::kDictionaries);
  ASSERT_EQ(list->count(), 2);
  EXPECT_TRUE(list->isEnabled());
  EXPECT_EQ(list->currentIndex(), 0) << "the first of the two that begin with the name";
  EXPECT_FALSE(page.ItemAs<QCheckBox>(QN::PropPageSpelling::kIgnoreUpper)->isChecked());
  EXPECT_EQ(QN::GetSpellDictionaries().size(), 2u) << "the program's table is the one found";
  EXPECT_TRUE(QN::GetSpellDictionaries().contains(L"en_GB"));
  SaveShot(sheet.sheet, "options-spelling.png");
  EXPECT_FALSE(page.IsModified());

  list->setCurrentIndex(1);
  // As with the language list, setCurrentIndex alone does not send the signal of a user's choice.
  emit list->activated(1);
  page.ItemAs<QCheckBox>(QN::PropPageSpelling::kIgnoreUpper)->click();
  ASSERT_TRUE(sheet.sheet.Apply());
  EXPECT_EQ(settings.spelling->DICTNAME, L"English (United Kingdom)");
  EXPECT_EQ(settings.spelling->DICTLANGUAGE, L"en_GB");
  // The path is built from the code of the dictionary, so en_GB gives en_GB.aspell. It is not the
  // en.aspell file that listed it.
  EXPECT_EQ(settings.spelling->DICTFILEPATH, program.wpath() + L"/dict/en_GB.aspell");
  EXPECT_EQ(settings.spelling->IGNOREUPPER, 1);
}

TEST_F(OptionPagesTest, SpellingWithoutDictionariesKeepsTheDictionaryKeys) {
  TempDir program;
  // The dict folder exists but is empty. The page then shows one disabled entry with a notice in
  // place of a dictionary.
  ASSERT_EQ(mkdir((program.path() + "/dict").c_str(), 0700), 0);
  QN::AppSettings& settings = QN::GetAppSettings();
  settings.spelling->DICTNAME = L"Deutsch";
  settings.spelling->DICTLANGUAGE = L"de_DE";
  settings.spelling->DICTFILEPATH = L"/old/de_DE.aspell";

  QN::PropPageSpelling page(program.wpath());
  Sheet sheet(page);
  auto* list = page.ItemAs<QComboBox>(QN::PropPageSpelling::kDictionaries);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->currentText(), Platform::ToQString(LangString(L"IDS_SPELLING_NODICTS")));
  EXPECT_FALSE(list->isEnabled());
  // Another control is changed so that the apply has something to write. The notice in the list
  // must not be taken for a dictionary name and overwrite the three stored keys.
  page.ItemAs<QCheckBox>(QN::PropPageSpelling::kEnable)->click();
  ASSERT_TRUE(sheet.sheet.Apply());
  EXPECT_EQ(settings.spelling->CHECKWHILETYPING, 0);
  EXPECT_EQ(settings.spelling->DICTNAME, L"Deutsch");
  EXPECT_EQ(settings.spelling->DICTLANGUAGE, L"de_DE");
  EXPECT_EQ(settings.spelling->DICTFILEPATH, L"/old/de_DE.aspell");
}

// ---- network, about, remote support -----------------------------------------------------------

TEST_F(OptionPagesTest, NetworkUntouchedStaysUnmodifiedAndAChangeIsStored) {
  QN::AppSettings& settings = QN::GetAppSettings();
  settings.network->proxy.type = ProxySettings::kHttp;
  settings.network->proxy.host = L"proxy.test";
  settings.network->proxy.port = 3128;
  settings.network->DISABLE100CONT = false;

  QN::PropPageNetwork page;
  Sheet sheet(page);
  EXPECT_FALSE(page.IsModified()) << "showing the values is no change";
  EXPECT_FALSE(page.label()->isEnabled());
  SaveShot(sheet.sheet, "options-network.png");
  EXPECT_EQ(page.proxy().ItemAs<QLineEdit>(Telvar::ProxyCtrl::kHost)->text(),
            QStringLiteral("proxy.test"));

  auto* port = page.proxy().ItemAs<QLineEdit>(Telvar::ProxyCtrl::kPort);
  port->setText(QStringLiteral("8080"));
  // Qt sends textEdited for typing but not for setText, so it is sent by hand to have the new port
  // noticed.
  emit port->textEdited(port->text());
  page.disable100Continue()->click();
  EXPECT_TRUE(page.IsModified());
  ASSERT_TRUE(sheet.sheet.Apply());
  // The host was not touched and must come through the apply unchanged, next to the new port.
  EXPECT_EQ(settings.network->proxy.host, L"proxy.test");
  EXPECT_EQ(settings.network->proxy.port, 8080);
  EXPECT_TRUE(settings.network->DISABLE100CONT);
  EXPECT_FALSE(page.label()->isEnabled());
}

TEST_F(OptionPagesTest, AboutShowsTheVersionWithTheName) {
  QN::PropPageAbout page;
  Sheet sheet(page);
  const std::wstring text =
      Platform::FromQString(page.ItemAs<QLineEdit>(QN::PropPageAbout::kVersion)->text());
  std::wstring expected;
  // When no version can be read, the page falls back to a fixed text. Both forms have to begin
  // with the program's name, which the check below makes sure of in either case.
  if (!QN::CQuenloApp::GetVersionText(expected, true)) expected = L"Telvar Desktop 4.0";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.rfind(L"Telvar Desktop ", 0), 0u) << Platform::WideToUtf8(text);
  SaveShot(sheet.sheet, "options-about.png");
  EXPECT_FALSE(page.IsModified());
}

TEST_F(OptionPagesTest, RemoteSupportStartsTheViewersListeningOptions) {
  // Set up before the click, so that the viewer is in place when the page starts it and its
  // arguments are recorded.
  StandInViewer viewer;
  QN::PropPageFaroly page;
  Sheet sheet(page);
  EXPECT_FALSE(page.IsModified());
  EXPECT_TRUE(page.CanLeave());
  SaveShot(sheet.sheet, "options-remote-support.png");
  page.ItemAs<QPushButton>(QN::PropPageFaroly::kAdvanced)->click();
  // Exactly one argument is passed. No message box may appear, since the viewer could be started.
  EXPECT_EQ(viewer.Arguments("-listen_opts"), std::vector<std::wstring>{L"-listen_opts"});
  EXPECT_TRUE(ui.messageBox.shown.empty());
}

}  // namespace

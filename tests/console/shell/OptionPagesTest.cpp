// The General, Chat and Display option pages and the columns dialog off screen, over the
// program's real settings in a user folder of their own, with message boxes answered by a
// recording stand-in; the General page's autostart entry in that folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <mutex>

#include "common/AppSettings.h"
#include "common/RegistryKey.h"
#include "common/ui/ListPropPage.h"
#include "common/ui/MsgBox.h"
#include "common/ui/NumberEdit.h"
#include "common/ui/Wizard.h"
#include "console/shell/Autostart.h"
#include "console/shell/PropPageChat.h"
#include "console/shell/PropPageDisplay.h"
#include "console/shell/PropPageDisplayColumns.h"
#include "console/shell/PropPageGeneral.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::PropPageChat;
using QN::PropPageDisplay;
using QN::PropPageDisplayColumns;
using QN::PropPageGeneral;

// SetUp points the message boxes here, and the reset case opens the same key directly to plant an
// answer and to see the key disappear.
const std::wstring kMsgBoxStore = L"Software\\Telvar\\TelvarDesktop\\MsgBox";

// The pages and the sheet they are shown in; the sheet hands the pages back as it goes.
struct Pages {
  std::vector<std::unique_ptr<Telvar::ListPropPage>> owned;
};
// The order of the bases matters: they are destroyed from last to first, so the sheet goes while
// its pages still exist, and the pages follow.
struct Sheet : Pages, Telvar::ListPropSheet {};

// The settings are one object for the whole process, so SetUp saves them to a file and TearDown
// loads them back. Between the two, a case writes settings, calls Show to build a page over them,
// works its controls and reads the settings again after OnApply.
class OptionPagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(UiTest::StartWithQtUi()); }
  void SetUp() override {
    // The program's settings as they were, for the next case.
    ASSERT_TRUE(settings().Save(saved_.File(L"settings.xml")));
    // The sink holds a pointer to this fixture and shares the lock with Log(). TearDown has to
    // take it out before the members it writes to are gone.
    Platform::SetLogSink([this](int level, const std::wstring& text) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(level, text);
    });
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, kMsgBoxStore);
  }
  void TearDown() override {
    // The page goes first, while the log sink and the case's settings are still in place.
    sheet_.reset();
    Platform::SetLogSink(nullptr);
    settings().Load(saved_.File(L"settings.xml"));
  }

  static QN::AppSettings& settings() { return QN::GetAppSettings(); }

  // The page shown in an options sheet, filled from the settings as they are now.
  template <typename Page, typename... Args>
  Page& Show(Args&&... args) {
    // This destroys the sheet of an earlier call together with its page, so references and control
    // pointers from that call must not be used any more.
    sheet_ = std::make_unique<Sheet>();
    auto page = std::make_unique<Page>(std::forward<Args>(args)...);
    // Taken before the move below: moving the pointer into the sheet's list changes the owner, not
    // the page's address, so the reference stays good until the next Show.
    Page& shown = *page;
    sheet_->AddPage(page.get());
    sheet_->owned.push_back(std::move(page));
    sheet_->Build();
    return shown;
  }
  template <typename T>
  static T* Control(const Telvar::ListPropPage& page, int id) {
    // A missing control is recorded as a failure with its id, but the case is not stopped here and
    // gets the null pointer.
    T* control = page.ItemAs<T>(id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
  }
  // Returns a copy made under the lock, so a case can look through it while further lines arrive.
  std::vector<std::pair<int, std::wstring>> Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  TestSupport::IsolatedUser user_;
  TestSupport::TempDir saved_;
  TestSupport::RecordingMessageBox boxes_;
  TestSupport::ReplacedUi ui_{Platform::UiServices{.messageBox = &boxes_}};
  std::unique_ptr<Sheet> sheet_;

 private:
  std::mutex logMutex_;
  std::vector<std::pair<int, std::wstring>> log_;
};

// ---- General ----------------------------------------------------------------------------------

TEST_F(OptionPagesTest, GeneralAsksAboutTheUpdateCheckOnlyWhenItIsSwitchedOff) {
  // One row is a stored value, the state the user leaves the box in and the answer waiting. The
  // question is due only for a stored 1 with the box off.
  struct Case {
    int32_t stored;
    bool checked;          // the box as the user leaves it
    int answer;            // to the question, when asked
    bool asked;
    int32_t expectStored;
    bool expectChecked;
  };
  const Case cases[] = {
      {1, false, Platform::IDNO, true, 1, true},    // No keeps the check
      {1, false, Platform::IDYES, true, 0, false},
      {0, false, Platform::IDNO, false, 0, false},  // it was off already
      {1, true, Platform::IDNO, false, 1, true},
      {0, true, Platform::IDNO, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", checked " << c.checked
                                    << ", answer " << c.answer);
    // Set before Show, because the page reads the settings when it is built.
    settings().general->AUTOUPDATECHECK = c.stored;
    PropPageGeneral& page = Show<PropPageGeneral>(false);
    auto* box = Control<QCheckBox>(page, PropPageGeneral::kAutoUpdate);
    EXPECT_EQ(box->isChecked(), c.stored != 0);
    // A click toggles, so it is made only when the box differs from the wanted state. In the row
    // with 0 stored and the box left off nothing is clicked.
    if (box->isChecked() != c.checked) box->click();
    boxes_.shown.clear();
    boxes_.answers = {c.answer};
    EXPECT_TRUE(page.OnApply());
    ASSERT_EQ(boxes_.shown.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(boxes_.shown[0].text, LangString(L"IDS_GENERAL_AUTOUPDATE_RECOMMENDED"));
      EXPECT_EQ(boxes_.shown[0].caption, LangString(L"IDS_MSG_QUESTION_CAP"));
      EXPECT_EQ(boxes_.shown[0].style, Platform::MB_YESNO | Platform::MB_ICONQUESTION);
    }
    EXPECT_EQ(settings().general->AUTOUPDATECHECK, c.expectStored);
    // For the first row the user unchecks the box and answers No: the setting stays 1, and the
    // page has to check the box again to agree with it.
    EXPECT_EQ(box->isChecked(), c.expectChecked);
  }
}

TEST_F(OptionPagesTest, GeneralFillsWithoutChangesAndAppliesTheRefreshChoice) {
  settings().general->AUTOLOADQN = 0;
  settings().general->STREAMINGUPDATE = 0;
  settings().general->REFRESHDATAINTERVAL = 250;  // beyond the field's range
  PropPageGeneral& page = Show<PropPageGeneral>(false);
  EXPECT_FALSE(page.IsModified()) << "filling is no edit";
  auto* streaming = Control<QRadioButton>(page, PropPageGeneral::kUseStreaming);
  auto* interval = Control<QRadioButton>(page, PropPageGeneral::kUseInterval);
  auto* seconds = Control<QSpinBox>(page, PropPageGeneral::kRefreshSeconds);
  EXPECT_FALSE(streaming->isEnabled()) << "each start polls: streaming is not offered";
  EXPECT_TRUE(interval->isChecked());
  // The stored 250 is shown as the field's upper end.
  EXPECT_EQ(seconds->value(), PropPageGeneral::kRefreshMax);
  for (int id : {PropPageGeneral::kRefreshLabel1, PropPageGeneral::kRefreshLabel2,
                 PropPageGeneral::kRefreshSeconds})
    EXPECT_TRUE(page.Item(id)->isEnabled()) << id;

  seconds->setValue(42);
  EXPECT_TRUE(page.IsModified());
  // Cleared by hand so that the autostart click has to raise the flag itself and cannot pass on
  // the one left by the seconds field.
  page.SetModified(false);
  Control<QCheckBox>(page, PropPageGeneral::kAutostart)->click();
  EXPECT_TRUE(page.IsModified());
  // Applying with autostart on writes an entry that starts this path.
  page.SetProgramPath(L"/opt/telvar/TelvarDesktop");
  ASSERT_TRUE(page.OnApply());
  EXPECT_EQ(settings().general->REFRESHDATAINTERVAL, 42);
  EXPECT_EQ(settings().general->STREAMINGUPDATE, 0);
  EXPECT_EQ(settings().general->AUTOLOADQN, 1);

  // A stored streaming choice shows, with the interval controls off.
  settings().general->STREAMINGUPDATE = 1;
  // A new page: the one above and the control pointers taken from it are gone from here on.
  PropPageGeneral& streamingPage = Show<PropPageGeneral>(false);
  EXPECT_TRUE(Control<QRadioButton>(streamingPage, PropPageGeneral::kUseStreaming)->isChecked());
  for (int id : {PropPageGeneral::kRefreshLabel1, PropPageGeneral::kRefreshLabel2,
                 PropPageGeneral::kRefreshSeconds})
    EXPECT_FALSE(streamingPage.Item(id)->isEnabled()) << id;
  // Choosing the interval frees its controls at once, without an apply.
  Control<QRadioButton>(streamingPage, PropPageGeneral::kUseInterval)->click();
  EXPECT_TRUE(streamingPage.Item(PropPageGeneral::kRefreshSeconds)->isEnabled());
  EXPECT_TRUE(streamingPage.IsModified());
}

// Follows one page through switching autostart on, off, and applying again while it is off,
// looking at the file after each apply.
TEST_F(OptionPagesTest, GeneralWritesAndRemovesTheAutostartEntry) {
  const std::wstring entry = QN::AutostartEntryPath();
  EXPECT_EQ(entry, Platform::UserConfigFolder() + L"/autostart/telvar-desktop.desktop");
  settings().general->AUTOLOADQN = 0;
  PropPageGeneral& page = Show<PropPageGeneral>(false);
  // The space shows that the path is quoted, and the percent sign that it is doubled: 100% has to
  // come out as 100%% in the Exec line, where a single one would begin a field code.
  page.SetProgramPath(L"/opt/Telvar Apps/100% sure/TelvarDesktop");
  Control<QCheckBox>(page, PropPageGeneral::kAutostart)->click();
  ASSERT_TRUE(page.OnApply());
  // A missing file is compared as (none), so the failure message shows that nothing was written.
  EXPECT_EQ(Platform::ReadWholeFile(entry).value_or("(none)"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Telvar Desktop\n"
            "Exec=\"/opt/Telvar Apps/100%% sure/TelvarDesktop\"\n");

  Control<QCheckBox>(page, PropPageGeneral::kAutostart)->click();
  ASSERT_TRUE(page.OnApply());
  EXPECT_FALSE(Platform::FileExists(entry));
  ASSERT_TRUE(page.OnApply()) << "removing an entry that is gone is harmless";
  EXPECT_FALSE(Platform::FileExists(entry));
  // Nothing is logged over the three applies, so removing an entry that is already absent does not
  // count as a failure.
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(settings().general->AUTOLOADQN, 0);
}

TEST_F(OptionPagesTest, ExecArgumentsStayOneLiteralArgument) {
  struct Case {
    std::wstring path;
    std::string exec;
  };
  // Two layers of escaping add up. Quoting puts a backslash before a quote, dollar sign, backtick
  // or backslash, and the entry file's own string rules double each backslash: a quote ends up
  // with two backslashes before it, and a single backslash becomes four. Percent signs are
  // doubled, and the accented letter is written as its two UTF-8 bytes.
  const Case cases[] = {
      {L"/usr/bin/telvar", "\"/usr/bin/telvar\""},
      {L"/home/a b/telvar", "\"/home/a b/telvar\""},
      {L"/x/50%/%f", "\"/x/50%%/%%f\""},
      {L"/x/\"q\"/$HOME/`id`", "\"/x/\\\\\"q\\\\\"/\\\\$HOME/\\\\`id\\\\`\""},
      {L"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
      {L"/x/caf\u00e9", "\"/x/caf\xc3\xa9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QN::QuoteExecArgument(c.path), c.exec);
}

TEST_F(OptionPagesTest, AutostartFailuresAreLoggedAndTheSettingsStillApply) {
  // A folder where the entry belongs can be neither replaced nor removed.
  const std::wstring entry = QN::AutostartEntryPath();
  // Creates a folder at the very path of the entry file, so that both writing and removing the
  // file must fail.
  ASSERT_TRUE(Platform::CreateFolders(entry));
  settings().general->AUTOLOADQN = 0;
  // The order matters: the first round stores autostart as on despite the failed write, so the
  // second page opens with the box checked and its click is a real switching off.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    PropPageGeneral& page = Show<PropPageGeneral>(false);
    page.SetProgramPath(L"/opt/telvar/TelvarDesktop");
    auto* box = Control<QCheckBox>(page, PropPageGeneral::kAutostart);
    if (box->isChecked() != on) box->click();
    // A different number each round shows that this very apply stored its settings, and not the
    // one before.
    Control<QSpinBox>(page, PropPageGeneral::kRefreshSeconds)->setValue(on ? 7 : 8);
    // A failed entry does not stop the page from applying; the failure shows only in the log.
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(settings().general->AUTOLOADQN, on ? 1 : 0);
    EXPECT_EQ(settings().general->REFRESHDATAINTERVAL, on ? 7 : 8);
    const auto log = Log();
    ASSERT_FALSE(log.empty());
    // The log grows over both rounds, so the last line is the one that belongs to this round.
    EXPECT_EQ(log.back().first, Platform::kLogWarning);
    EXPECT_NE(log.back().second.find(on ? L"could not be written" : L"could not be removed"),
              std::wstring::npos)
        << Platform::WideToUtf8(log.back().second);
  }
  // The attempt to remove the entry has left the folder where it was.
  EXPECT_TRUE(Platform::IsFolder(entry));
}

TEST_F(OptionPagesTest, GeneralInTheWizardHasNoResetAndAppliesUnshownFromTheSettings) {
  // Both variants are shown in an options sheet, since only the constructor's flag decides what is
  // left out. Visibility is asked relative to the page, which works without a window on the
  // screen.
  for (bool wizard : {false, true}) {
    PropPageGeneral& page = Show<PropPageGeneral>(wizard);
    for (int id : {PropPageGeneral::kFramePrompts, PropPageGeneral::kPromptsLabel,
                   PropPageGeneral::kResetPrompts})
      EXPECT_EQ(page.Item(id)->isVisibleTo(&page), !wizard) << id << " wizard " << wizard;
  }

  // The wizard's Finish applies every page, this one too when it was never shown.
  settings().general->AUTOLOADQN = 1;
  settings().general->AUTOUPDATECHECK = 1;
  settings().general->REFRESHDATAINTERVAL = 33;
  // Declared before the wizard, so it outlives it. The wizard gets only a pointer to the page.
  PropPageGeneral unshown(true);
  unshown.SetProgramPath(L"/opt/telvar/TelvarDesktop");
  Telvar::Wizard wizard;
  wizard.AddPage(&unshown, L"General\nSettings");
  // The wizard was never built, so the page has no controls to read. It must keep the stored
  // values instead of taking absent boxes for unchecked ones, which would switch autostart off and
  // ask about the update check, and it still writes the autostart entry.
  ASSERT_TRUE(unshown.OnApply());
  EXPECT_FALSE(unshown.IsCreated());
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(settings().general->AUTOLOADQN, 1);
  EXPECT_EQ(settings().general->AUTOUPDATECHECK, 1);
  EXPECT_EQ(settings().general->REFRESHDATAINTERVAL, 33);
  EXPECT_EQ(Platform::ReadWholeFile(QN::AutostartEntryPath()),
            QN::AutostartEntryText(L"/opt/telvar/TelvarDesktop"));
}

TEST_F(OptionPagesTest, ResettingRememberedAnswersLeavesThePageUnmodified) {
  {
    // The braces end the key object's life before the message box code reads the store.
    RegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, kMsgBoxStore, KEY_ALL_ACCESS));
    // The value's name is the id the question is shown with, and its number is the answer to give.
    ASSERT_TRUE(key.SetDWORD(L"ServerView::QueryClose", Platform::IDYES));
  }
  ASSERT_EQ(Telvar::MsgBox::Show(nullptr, L"ServerView::QueryClose", L"?", L"?",
                                 Platform::MB_YESNO),
            Platform::IDYES)
      << "the answer is remembered";
  PropPageGeneral& page = Show<PropPageGeneral>(false);
  // The reset works at once and is no pending edit, so it must not leave the page with something
  // to apply.
  Control<QPushButton>(page, PropPageGeneral::kResetPrompts)->click();
  EXPECT_FALSE(page.IsModified());
  RegistryKey probe;
  // The whole key is gone, not just the value in it.
  EXPECT_FALSE(probe.OpenExisting(HKEY_CURRENT_USER, kMsgBoxStore));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, LangString(L"IDS_GENERAL_PROMPTSHAVEBEENRESET"));
  EXPECT_EQ(boxes_.shown[0].caption, LangString(L"IDS_MSG_INFO_CAP"));
  EXPECT_EQ(boxes_.shown[0].style, Platform::MB_ICONINFORMATION);
}

// ---- Chat -------------------------------------------------------------------------------------

TEST_F(OptionPagesTest, ChatRefusesNumbersOutsideTheirRangeFirstFailureFirst) {
  // The three numbers typed, the message expected for them and the control that must then have the
  // focus.
  struct Case {
    int busy, away, poll;
    const wchar_t* message;  // null: the page may be left
    int focused;
  };
  // The rows try both sides of each range: 1 to 100 visitors, 1 to 300 minutes and 1 to 60
  // seconds, with the ends themselves accepted in the last two. Where several fields fail, the
  // order is visitors, minutes, seconds: with 4, 301 and 61 only the minutes are reported.
  const Case cases[] = {
      {0, 5, 3, L"IDS_CHAT_INVALID_AUTOBUSY", PropPageChat::kBusyVisitors},
      {101, 5, 3, L"IDS_CHAT_INVALID_AUTOBUSY", PropPageChat::kBusyVisitors},
      {4, 0, 3, L"IDS_CHAT_INVALID_AUTOAWAY", PropPageChat::kAwayMinutes},
      {4, 301, 3, L"IDS_CHAT_INVALID_AUTOAWAY", PropPageChat::kAwayMinutes},
      {4, 5, 0, L"IDS_CHAT_INVALID_POLL", PropPageChat::kPollSeconds},
      {4, 5, 61, L"IDS_CHAT_INVALID_POLL", PropPageChat::kPollSeconds},
      {0, 0, 0, L"IDS_CHAT_INVALID_AUTOBUSY", PropPageChat::kBusyVisitors},
      {4, 301, 61, L"IDS_CHAT_INVALID_AUTOAWAY", PropPageChat::kAwayMinutes},
      {1, 1, 1, nullptr, 0},
      {100, 300, 60, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.busy << " " << c.away << " " << c.poll);
    PropPageChat& page = Show<PropPageChat>();
    // The number field accepts values outside its range from setValue, as it does from typing,
    // which is why the page has to check them itself.
    Control<Telvar::NumberEdit>(page, PropPageChat::kBusyVisitors)->setValue(c.busy);
    Control<Telvar::NumberEdit>(page, PropPageChat::kAwayMinutes)->setValue(c.away);
    Control<Telvar::NumberEdit>(page, PropPageChat::kPollSeconds)->setValue(c.poll);
    boxes_.shown.clear();
    EXPECT_EQ(page.CanLeave(), c.message == nullptr);
    if (!c.message) {
      EXPECT_TRUE(boxes_.shown.empty());
      continue;
    }
    ASSERT_EQ(boxes_.shown.size(), 1u) << "one message, for the first failing field";
    EXPECT_EQ(boxes_.shown[0].text, LangString(c.message));
    EXPECT_EQ(boxes_.shown[0].caption, LangString(L"IDS_MSG_ALERT_CAP"));
    EXPECT_EQ(boxes_.shown[0].style, Platform::MB_ICONINFORMATION);
    // After the message the user can type the correction straight away: the field has the focus,
    // and its whole text is selected, so typing replaces it.
    auto* field = Control<Telvar::NumberEdit>(page, c.focused);
    EXPECT_EQ(page.focusWidget(), field);
    auto* text = field->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->selectedText(), text->text()) << "the whole value selected";
  }
}

TEST_F(OptionPagesTest, ChatFillsUnderItsRulesAndAppliesEveryKey) {
  // A reference to the live settings, so the checks after OnApply see what the page has stored.
  QN::SettingsChat& chat = *settings().chat;
  chat.PROMPTTOEMAIL = 0;
  chat.TIMESTAMPS = 1;
  chat.MARKBUSYENABLED = 0;
  // The three numbers differ, so a field filled from its neighbour's setting would show.
  chat.MARKBUSYVISITORS = 7;
  chat.MARKBUSYPHONE = 1;
  chat.MARKAWAYENABLED = 1;
  chat.MARKAWAYMINUTES = 12;
  chat.POLLINTERVALSECONDS = 9;
  chat.PUSHCODELANG = 5;
  PropPageChat& page = Show<PropPageChat>();
  EXPECT_FALSE(page.IsModified());
  auto* busy = Control<Telvar::NumberEdit>(page, PropPageChat::kBusyVisitors);
  auto* away = Control<Telvar::NumberEdit>(page, PropPageChat::kAwayMinutes);
  EXPECT_EQ(busy->value(), 7);
  EXPECT_EQ(away->value(), 12);
  EXPECT_EQ(Control<Telvar::NumberEdit>(page, PropPageChat::kPollSeconds)->value(), 9);
  EXPECT_FALSE(busy->isEnabled()) << "the threshold goes with its box";
  EXPECT_TRUE(away->isEnabled());

  // From here all five boxes are flipped, so each stored value must end as the opposite of its
  // start. The number beside a box follows the click at once, before anything is applied.
  Control<QCheckBox>(page, PropPageChat::kMarkBusy)->click();
  EXPECT_TRUE(busy->isEnabled());
  EXPECT_TRUE(page.IsModified());
  Control<QCheckBox>(page, PropPageChat::kMarkAway)->click();
  EXPECT_FALSE(away->isEnabled());
  Control<QCheckBox>(page, PropPageChat::kPromptEmail)->click();
  Control<QCheckBox>(page, PropPageChat::kTimeStamps)->click();
  Control<QCheckBox>(page, PropPageChat::kMarkBusyPhone)->click();
  // The upper ends of the three ranges, which CanLeave must still accept.
  busy->setValue(100);
  away->setValue(300);
  Control<Telvar::NumberEdit>(page, PropPageChat::kPollSeconds)->setValue(60);
  ASSERT_TRUE(page.CanLeave());
  ASSERT_TRUE(page.OnApply());
  EXPECT_EQ(chat.PROMPTTOEMAIL, 1);
  EXPECT_EQ(chat.TIMESTAMPS, 0);
  EXPECT_EQ(chat.MARKBUSYENABLED, 1);
  EXPECT_EQ(chat.MARKBUSYVISITORS, 100);
  EXPECT_EQ(chat.MARKBUSYPHONE, 0);
  EXPECT_EQ(chat.MARKAWAYENABLED, 0);
  // The minutes are stored although their box is now off, so the number is still there when the
  // user switches it on again.
  EXPECT_EQ(chat.MARKAWAYMINUTES, 300);
  EXPECT_EQ(chat.POLLINTERVALSECONDS, 60);
  EXPECT_EQ(chat.PUSHCODELANG, 5) << "not this page's";
}

TEST_F(OptionPagesTest, NumberArrowsStayInRangeWhileTypingTakesAnyNumber) {
  // The field on its own, without a page. Only the arrows are held to the range; a value set
  // directly is kept, and InRange tells whether it fits.
  Telvar::NumberEdit edit;
  edit.SetRange(1, 60);
  edit.setValue(60);
  edit.stepBy(1);
  EXPECT_EQ(edit.value(), 60);
  edit.setValue(0);  // as typed
  EXPECT_EQ(edit.value(), 0);
  EXPECT_FALSE(edit.InRange());
  edit.stepBy(-1);
  EXPECT_EQ(edit.value(), 1) << "from outside, a step goes to the nearer end";
  edit.setValue(500);
  // The same from above: a step up from 500 does not go to 501 but to the upper end, 60.
  edit.stepBy(1);
  EXPECT_EQ(edit.value(), 60);
}

// ---- Display ----------------------------------------------------------------------------------

TEST_F(OptionPagesTest, DisplayShowsTheStoredViewAndStoresTheMapWhenNeitherIsChosen) {
  // The stored view, which buttons it checks and what an apply then stores. 1 is the grid and 2
  // the map; 0 and 3 check neither button.
  struct Case {
    int32_t stored;
    bool grid, map;
    int32_t applied;
  };
  for (const Case& c : {Case{1, true, false, 1}, Case{2, false, true, 2},
                        Case{0, false, false, 2}, Case{3, false, false, 2}}) {
    SCOPED_TRACE(c.stored);
    settings().display->DEFVIEW = c.stored;
    PropPageDisplay& page = Show<PropPageDisplay>();
    EXPECT_EQ(Control<QRadioButton>(page, PropPageDisplay::kViewGrid)->isChecked(), c.grid);
    EXPECT_EQ(Control<QRadioButton>(page, PropPageDisplay::kViewMap)->isChecked(), c.map);
    // Applied without touching a button: a known view is stored as it was, and an unknown one is
    // replaced by 2, the map.
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(settings().display->DEFVIEW, c.applied);
  }
  // A click moves the choice, as between radio buttons.
  settings().display->DEFVIEW = 1;
  PropPageDisplay& page = Show<PropPageDisplay>();
  Control<QRadioButton>(page, PropPageDisplay::kViewMap)->click();
  EXPECT_FALSE(Control<QRadioButton>(page, PropPageDisplay::kViewGrid)->isChecked());
  // A second click on the chosen button must not take the choice away, as it would with a check
  // box.
  Control<QRadioButton>(page, PropPageDisplay::kViewMap)->click();
  EXPECT_TRUE(Control<QRadioButton>(page, PropPageDisplay::kViewMap)->isChecked());
  EXPECT_TRUE(page.IsModified());
  ASSERT_TRUE(page.OnApply());
  EXPECT_EQ(settings().display->DEFVIEW, 2);
}

TEST_F(OptionPagesTest, DisplayChangesOnlyTheMapStyleAndItsMemoryOfTheMapRecord) {
  QN::SettingsDisplay& display = *settings().display;
  // The page edits two fields of this record. The others get values that are easy to recognise, so
  // that a record rebuilt from defaults would be noticed.
  QN::GeoIPSettings geo;
  geo.rememberView = 0;
  geo.wholeMap = 0;
  geo.left = 10, geo.top = 20, geo.right = 30, geo.bottom = 40;
  geo.mapIndex = 2;
  display.GEOIP = geo;
  display.AUTOHIDEQN = 0;
  display.AUTOHIDEINFO = 1;
  display.GROUPVISITORS = 1;
  display.ALWAYSONTOP = 1;
  PropPageDisplay& page = Show<PropPageDisplay>();
  EXPECT_FALSE(page.IsModified());
  auto* style = Control<QComboBox>(page, PropPageDisplay::kMapStyle);
  ASSERT_EQ(style->count(), 3);
  EXPECT_EQ(style->itemText(2).toStdWString(), LangString(L"IDS_DISPLAY_MAPSTYLE3"));
  // The stored index counts from 1 and the list from 0, so the stored 2 selects entry 1. On the
  // way back, entry 2 chosen below is stored as 3.
  EXPECT_EQ(style->currentIndex(), 1);
  EXPECT_FALSE(Control<QCheckBox>(page, PropPageDisplay::kSaveMapState)->isChecked());

  style->setCurrentIndex(2);
  Control<QCheckBox>(page, PropPageDisplay::kSaveMapState)->click();
  Control<QCheckBox>(page, PropPageDisplay::kAutoHide)->click();
  Control<QCheckBox>(page, PropPageDisplay::kAutoHideInfo)->click();
  Control<QCheckBox>(page, PropPageDisplay::kGroupVisitors)->click();
  EXPECT_TRUE(page.IsModified());
  ASSERT_TRUE(page.OnApply());
  // Starts from the record as it was stored and changes just the two fields the page owns, so the
  // comparison covers the rest of the record too.
  QN::GeoIPSettings expected = geo;
  expected.rememberView = 1;
  expected.mapIndex = 3;
  EXPECT_EQ(display.GEOIP, expected) << "the saved view and the whole-map flag stay";
  EXPECT_EQ(display.AUTOHIDEQN, 1);
  EXPECT_EQ(display.AUTOHIDEINFO, 0);
  EXPECT_EQ(display.GROUPVISITORS, 0);
  EXPECT_EQ(display.ALWAYSONTOP, 1) << "not this page's";
}

TEST_F(OptionPagesTest, ColumnsDialogMapsEachBoxToItsOwnFlag) {
  // Control -> flag, as the grid's columns are numbered.
  const std::pair<int, int> boxes[] = {
      {1034, 2},  {1030, 3},  {1035, 4},  {1031, 14}, {1036, 5},  {1032, 10}, {1037, 13},
      {1033, 19}, {1087, 18}, {5096, 17}, {5099, 15}, {5100, 16}, {1040, 7},  {1041, 12},
      {1042, 9},  {1043, 11}, {5097, 1},  {5098, 8},  {1093, 6}};
  constexpr int32_t kFlagZero = 7;  // no box: whatever it holds stays
  // One box at a time: with all the others off, a box wired to a wrong flag shows in the
  // comparison. Control 1034, for instance, must set flag 2 and nothing else.
  for (const auto& [control, flag] : boxes) {
    SCOPED_TRACE(control);
    PropPageDisplayColumns::Flags flags{};
    flags[0] = kFlagZero;
    // The dialog works on the caller's flags through this pointer and writes to them on OK, so
    // they must outlive it.
    PropPageDisplayColumns dialog(&flags);
    for (const auto& [other, unused] : boxes)
      EXPECT_FALSE(dialog.ItemAs<QCheckBox>(other)->isChecked());
    dialog.ItemAs<QCheckBox>(control)->click();
    // The dialog is not run modally; the click alone sets the result and, for OK, stores the
    // flags.
    dialog.ItemAs<QPushButton>(PropPageDisplayColumns::kOk)->click();
    EXPECT_EQ(dialog.result(), PropPageDisplayColumns::kOk);
    PropPageDisplayColumns::Flags expected{};
    // The first flag starts at 7, a value no check box would produce, so writing a plain 0 or 1
    // over it would be seen.
    expected[0] = kFlagZero;
    expected[flag] = 1;
    EXPECT_EQ(flags, expected);
  }

  // Every flag set shows every box checked; Cancel after unchecking them changes nothing, OK
  // clears every flag but the first.
  for (bool ok : {false, true}) {
    // Fresh flags for each round, all set. Cancel is tried first and OK second.
    PropPageDisplayColumns::Flags flags;
    flags.fill(1);
    PropPageDisplayColumns dialog(&flags);
    EXPECT_EQ(dialog.windowTitle().toStdWString(), LangString(L"IDS_DISPLAY_COLUMNSDLG_CAP"));
    for (const auto& [control, flag] : boxes) {
      auto* box = dialog.ItemAs<QCheckBox>(control);
      EXPECT_TRUE(box->isChecked()) << control;
      box->click();
    }
    dialog.ItemAs<QPushButton>(ok ? PropPageDisplayColumns::kOk : PropPageDisplayColumns::kCancel)
        ->click();
    // After OK only flag 0 is still 1, as no box stands for it; after Cancel all of them are.
    PropPageDisplayColumns::Flags expected{};
    expected[0] = 1;
    if (!ok) expected.fill(1);
    EXPECT_EQ(flags, expected) << "ok " << ok;
  }
}

TEST_F(OptionPagesTest, DisplayColumnsReachTheSettingsOnlyThroughOk) {
  settings().display->COLUMNS = QN::SettingsDisplay::kDefaultColumns;
  // Cancel comes first, so the second round still starts from the default columns.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    PropPageDisplay& page = Show<PropPageDisplay>();
    // The runner takes the place of showing the dialog: it gets the one the page made, works its
    // controls and returns the result the page goes by.
    page.SetColumnsRunner([ok](PropPageDisplayColumns& dialog) {
      dialog.ItemAs<QCheckBox>(1033)->click();  // country, shown by default
      dialog.ItemAs<QPushButton>(ok ? PropPageDisplayColumns::kOk : PropPageDisplayColumns::kCancel)
          ->click();
      return dialog.result();
    });
    Control<QPushButton>(page, PropPageDisplay::kEditColumns)->click();
    // Only OK counts as an edit; a cancelled dialog leaves the page unmodified.
    EXPECT_EQ(page.IsModified(), ok);
    // OK changes the page's own copy of the columns, where control 1033 is flag 19. The settings
    // are compared after OnApply, which carries the copy over.
    EXPECT_EQ(page.columns()[19], ok ? 0 : 1);
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(settings().display->COLUMNS[19], ok ? 0 : 1);
  }
}

}  // namespace

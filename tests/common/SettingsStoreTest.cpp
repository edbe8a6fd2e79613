/*
 * Checks the settings file as a whole: the exact bytes of the defaults, what loading does with
 * missing, unreadable, damaged or partly wrong files, and what start-up, export and import report.
 * The tests work in a temporary folder and compare single fields, file bytes and copies set aside.
 * Several fields get a value other than their default before a load, so that a kept value, a
 * default and a loaded one can be told apart. The import and export tests add a faked user
 * interface whose file chooser gives prepared answers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "common/StringUtil.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tests/common/SettingsTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"

namespace {

using SettingsTest::CapturedLog;
using SettingsTest::Section;
using SettingsTest::SettingsText;
namespace fs = std::filesystem;

std::string ReadBytes(const std::wstring& path) {
  std::optional<std::string> bytes = Platform::ReadWholeFile(path);
  EXPECT_TRUE(bytes) << Platform::WideToUtf8(path);
  return bytes.value_or("");
}

// Where two texts first differ (whole files are too long for a readable failure).
std::string FirstDifference(const std::string& a, const std::string& b) {
  // When one text is the start of the other, the position stops at the shorter length, where
  // substr still gives an empty excerpt: "ab" against "abc" reports byte 2 with "" and "c".
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return "none";
  return "at byte " + std::to_string(at) + ": \"" + a.substr(at, 40) + "\" vs \"" +
         b.substr(at, 40) + "\"";
}

// The golden file names the program folder "@PROGRAM@/" so that it holds for every build tree.
std::string GoldenDefaults() {
  std::string golden = ReadBytes(
      Platform::Utf8ToWide(TestSupport::FixturePath("common/golden/settings-defaults.xml")));
  const std::string program = Platform::WideToUtf8(GetProgramFolder());
  // The search resumes behind the inserted folder, so a folder name that itself holds the marker
  // is not replaced again. The marker's 10 characters include its slash because the program folder
  // brings its own.
  for (size_t at = golden.find("@PROGRAM@/"); at != std::string::npos;
       at = golden.find("@PROGRAM@/", at + program.size()))
    golden.replace(at, 10, program);
  return golden;
}

// Finds what a load set aside, be it a file or a folder, by the mark in its name. Folders inside
// the test's folder are not searched, and the order of the results is not fixed.
std::vector<fs::path> AsideCopies(const TestSupport::TempDir& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().find(".damaged-") != std::string::npos)
      found.push_back(entry.path());
  return found;
}

// GoogleTest builds a new fixture object for each test, so no settings file carries over from one
// to the next. path is computed from dir and must stay declared after it.
class SettingsFileTest : public ::testing::Test {
 protected:
  TestSupport::IsolatedUser user;
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"settings.xml");

  void WriteSettings(const std::wstring& text) { ASSERT_TRUE(WriteFileText(path, text)); }
};

TEST_F(SettingsFileTest, DefaultsAreWrittenByteExactAndSurviveLoadAndSave) {
  QN::AppSettings settings;
  ASSERT_TRUE(settings.Save(path));
  const std::string written = ReadBytes(path);
  const std::string golden = GoldenDefaults();
  EXPECT_TRUE(written == golden) << "differs from the golden file "
                                 << FirstDifference(written, golden);
  EXPECT_EQ(written.find('\r'), std::string::npos) << "lines end with LF alone";
  EXPECT_NE(written.back(), '\n') << "nothing follows the root close tag";

  // The second save starts from parsed values, not from the built-in ones, so equal bytes show
  // that reading loses nothing of what was written.
  QN::AppSettings reloaded;
  ASSERT_TRUE(reloaded.Load(path));
  ASSERT_TRUE(reloaded.Save(path));
  const std::string again = ReadBytes(path);
  EXPECT_TRUE(again == written) << "load then save changed the file "
                                << FirstDifference(again, written);
}

TEST_F(SettingsFileTest, FreshStartMakesTheFolderAndAFileWithTheDefaults) {
  // Neither a nor b exists yet. Loading creates both folders and writes the file, rather than
  // treating a missing file as an error.
  const std::wstring nested = dir.File(L"a/b/settings.xml");
  QN::AppSettings settings;
  ASSERT_TRUE(settings.Load(nested));
  EXPECT_TRUE(ReadBytes(nested) == GoldenDefaults()) << "the new file holds the defaults";
  struct stat st {};
  ASSERT_EQ(stat(Platform::WideToUtf8(nested).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the account key";
  Telvar::SettingsCategoryLock lock(settings.general.get());
  EXPECT_EQ(settings.general->REFRESHDATAINTERVAL, 15);
}

TEST_F(SettingsFileTest, UnreadableFileIsLeftAloneAndNoValueChanges) {
  fs::create_directory(dir.path() + "/settings.xml");  // exists, but cannot be read as a file
  QN::AppSettings settings;
  settings.chat->POLLINTERVALSECONDS = 9;
  // Loading a file without a hotkey list brings back the built-in one, so a list that stays empty
  // shows that loading never got as far as this category.
  settings.hotkeys->hotkeys.clear();
  EXPECT_FALSE(settings.Load(path));
  EXPECT_EQ(settings.chat->POLLINTERVALSECONDS, 9);
  EXPECT_TRUE(settings.hotkeys->hotkeys.empty()) << "no category may load after a failed read";
  EXPECT_TRUE(fs::is_directory(dir.path() + "/settings.xml"));
}

TEST_F(SettingsFileTest, DamagedFileIsKeptAsideBeforeANewOneIsWritten) {
  // Cutting the text at 120 characters leaves the document unfinished. The 7 is not the default,
  // so the 3 checked below shows that the defaults are in force.
  const std::wstring damaged =
      SettingsText(Section(L"CHAT", {{L"POLLINTERVALSECONDS", L"7"}})).substr(0, 120);
  WriteSettings(damaged);
  const std::string damagedBytes = ReadBytes(path);
  CapturedLog log;
  QN::AppSettings settings;
  ASSERT_TRUE(settings.Load(path));

  const auto aside = AsideCopies(dir);
  ASSERT_EQ(aside.size(), 1u) << "the damaged file must be kept";
  EXPECT_EQ(ReadBytes(Platform::Utf8ToWide(aside[0].string())), damagedBytes);
  EXPECT_TRUE(ReadBytes(path) == GoldenDefaults()) << "a new file with the defaults replaces it";
  EXPECT_EQ(settings.chat->POLLINTERVALSECONDS, 3);
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_NE(log.Lines().back().text.find(L".damaged-"), std::wstring::npos);
}

TEST_F(SettingsFileTest, ForeignDocumentCountsAsDamaged) {
  // The markup is sound and holds a key the store knows, but the root element is another, which is
  // enough to have the file set aside and its 7 ignored.
  WriteSettings(L"<other><CHAT><POLLINTERVALSECONDS value=\"7\"/></CHAT></other>");
  QN::AppSettings settings;
  ASSERT_TRUE(settings.Load(path));
  EXPECT_EQ(AsideCopies(dir).size(), 1u);
  EXPECT_EQ(settings.chat->POLLINTERVALSECONDS, 3);
}

TEST_F(SettingsFileTest, IntegerValuesTakeTheirNumberOrFallBackOneByOne) {
  struct Case {
    std::wstring text;
    int32_t expected;
    const char* why;
  };
  // MARKBUSYVISITORS starts at 7 here; its built-in default is 4.
  const Case cases[] = {
      {L"12abc", 12, "a number followed by letters reads as the number"},
      {L" -3", -3, "white space and a sign are read"},
      {L"-2147483648", INT32_MIN, "the 32-bit minimum is in range"},
      {L"abc", 4, "no number at all is malformed: the default"},
      {L"2147483648", 4, "beyond 32 bits is malformed: the default"},
      {L"99999999999999999999", 4, "far beyond 64 bits too"},
      {L"", 7, "an empty value counts as missing: the current value stays"},
  };
  for (const Case& c : cases) {
    // The starting 7, the default 4 and the numbers in the texts all differ, so each outcome can
    // be told apart. The second value is good in each case and must load beside a malformed one.
    WriteSettings(SettingsText(
        Section(L"CHAT", {{L"MARKBUSYVISITORS", c.text}, {L"MARKAWAYMINUTES", L"11"}})));
    QN::AppSettings settings;
    settings.chat->MARKBUSYVISITORS = 7;
    ASSERT_TRUE(settings.Load(path));
    EXPECT_EQ(settings.chat->MARKBUSYVISITORS, c.expected) << c.why;
    EXPECT_EQ(settings.chat->MARKAWAYMINUTES, 11) << "the other values still load";
  }
}

TEST_F(SettingsFileTest, OutOfRangeValuesFallBackToTheirDefaults) {
  struct Case {
    std::wstring section, key, text;
    int32_t (*read)(QN::AppSettings&);
    int32_t expected;
  };
  // A rejected number gives the default, not the nearest limit: TCPUDPPORT 70000 becomes 5060, not
  // 65535. Some rows must be accepted instead: 10000 stays for the tray threshold while 9 falls
  // back to 500, and -4 stays because ALERTTIMETOLIVE takes negative values.
  const Case cases[] = {
      {L"CHAT", L"POLLINTERVALSECONDS", L"0",
       [](QN::AppSettings& s) { return s.chat->POLLINTERVALSECONDS; }, 3},
      {L"GENERAL", L"REFRESHDATAINTERVAL", L"-5",
       [](QN::AppSettings& s) { return s.general->REFRESHDATAINTERVAL; }, 15},
      {L"NETWORK", L"PROXYTYPE", L"4", [](QN::AppSettings& s) { return s.network->proxy.type; }, 0},
      {L"NETWORK", L"AUTHTYPE", L"3", [](QN::AppSettings& s) { return s.network->proxy.authType; },
       3},
      {L"NETWORK", L"PROXYPORT", L"65616",
       [](QN::AppSettings& s) { return int32_t{s.network->proxy.port}; }, 80},
      {L"NETWORK", L"PROXYPORT", L"8080",
       [](QN::AppSettings& s) { return int32_t{s.network->proxy.port}; }, 8080},
      {L"DISPLAY", L"DEFVIEW", L"3", [](QN::AppSettings& s) { return s.display->DEFVIEW; }, 1},
      {L"VOIP", L"CALLKEEPALIVE", L"7", [](QN::AppSettings& s) { return s.voip->CALLKEEPALIVE; },
       0},
      {L"VOIP", L"TCPUDPPORT", L"70000", [](QN::AppSettings& s) { return s.voip->TCPUDPPORT; },
       5060},
      {L"MISC", L"TRAYICONTHRESHOLD", L"9",
       [](QN::AppSettings& s) { return s.misc->TRAYICONTHRESHOLD; }, 500},
      {L"MISC", L"TRAYICONTHRESHOLD", L"10000",
       [](QN::AppSettings& s) { return s.misc->TRAYICONTHRESHOLD; }, 10000},
      {L"ALERTS", L"ALERTTIMETOLIVE", L"-4",
       [](QN::AppSettings& s) { return s.alerts->ALERTTIMETOLIVE; }, -4},
  };
  for (const Case& c : cases) {
    WriteSettings(SettingsText(Section(c.section, {{c.key, c.text}}) +
                               Section(L"SPELLING", {{L"IGNOREUPPER", L"0"}})));
    CapturedLog log;
    QN::AppSettings settings;
    ASSERT_TRUE(settings.Load(path));
    EXPECT_EQ(c.read(settings), c.expected) << Platform::WideToUtf8(c.key + L"=" + c.text);
    EXPECT_EQ(settings.spelling->IGNOREUPPER, 0) << "the rest still loads";
  }
}

TEST_F(SettingsFileTest, TextsWithMarkupCharactersRoundTrip) {
  QN::AppSettings settings;
  settings.alerts->CHATALERTSPATH = L"/sounds/R&B <new> \"mix\" 'a'.wav";
  settings.spelling->DICTNAME = L"Fran\u00E7ais & \U0001F600";
  ASSERT_TRUE(settings.Save(path));
  // Looks at the raw bytes as well as the round trip: all five reserved characters must be written
  // as entities, the apostrophe included.
  EXPECT_NE(ReadBytes(path).find("R&amp;B &lt;new&gt; &quot;mix&quot; &apos;a&apos;.wav"),
            std::string::npos);
  QN::AppSettings reloaded;
  ASSERT_TRUE(reloaded.Load(path));
  EXPECT_EQ(reloaded.alerts->CHATALERTSPATH, settings.alerts->CHATALERTSPATH);
  EXPECT_EQ(reloaded.spelling->DICTNAME, settings.spelling->DICTNAME);
}

TEST_F(SettingsFileTest, MissingPiecesKeepCurrentValuesAndTheFirstSectionWins) {
  struct Case {
    const char* name;
    std::wstring text;
    int32_t expected;
  };
  // 9 is neither the default 3 nor a number in these files, so it can only be the value set before
  // the load. Keys are looked up inside their own section: the same key under ALERTS leaves the
  // chat value alone.
  const Case cases[] = {
      {"root only", SettingsText(L""), 9},
      {"no such key", SettingsText(Section(L"CHAT", {{L"TIMESTAMPS", L"0"}})), 9},
      {"duplicate section",
       SettingsText(Section(L"CHAT", {{L"POLLINTERVALSECONDS", L"5"}}) +
                    Section(L"CHAT", {{L"POLLINTERVALSECONDS", L"6"}})),
       5},
      {"key in another section", SettingsText(Section(L"ALERTS", {{L"POLLINTERVALSECONDS", L"5"}})),
       9},
  };
  for (const Case& c : cases) {
    WriteSettings(c.text);
    QN::AppSettings settings;
    settings.chat->POLLINTERVALSECONDS = 9;
    ASSERT_TRUE(settings.Load(path)) << c.name;
    EXPECT_EQ(settings.chat->POLLINTERVALSECONDS, c.expected) << c.name;
    EXPECT_TRUE(AsideCopies(dir).empty()) << c.name << ": a well-formed file is not damaged";
  }
}

TEST_F(SettingsFileTest, StartUpWarnsOnlyWhenNoFileCanBeMade) {
  TestSupport::FakeUi ui;
  CapturedLog log;
  QN::AppSettings settings;
  // The three steps share one fake interface, so the count of message boxes runs through the
  // entire test.
  EXPECT_TRUE(QN::LoadSettingsAtStartup(settings, path));
  EXPECT_TRUE(ui.messageBox.shown.empty()) << "a missing file is replaced silently";

  ASSERT_TRUE(fs::remove(dir.path() + "/settings.xml"));
  fs::create_directory(dir.path() + "/settings.xml");  // there, but unreadable as a file
  // Load alone returns false for such a folder and leaves it in place. The start-up function goes
  // further: it moves the folder aside and writes a new file.
  EXPECT_TRUE(QN::LoadSettingsAtStartup(settings, path));
  EXPECT_TRUE(ui.messageBox.shown.empty()) << "an unreadable file is kept aside and replaced";
  ASSERT_EQ(AsideCopies(dir).size(), 1u);
  EXPECT_TRUE(fs::is_directory(AsideCopies(dir)[0]));
  EXPECT_TRUE(ReadBytes(path) == GoldenDefaults());

  const std::wstring blocked = dir.File(L"file/settings.xml");  // its folder is a file
  ASSERT_TRUE(WriteFileText(dir.File(L"file"), L"x"));
  // A folder cannot be made where a plain file stands, so neither reading nor replacing works, and
  // only now does the warning appear.
  EXPECT_FALSE(QN::LoadSettingsAtStartup(settings, blocked));
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].caption, L"Telvar Desktop - Alert");
  EXPECT_EQ(ui.messageBox.shown[0].text,
            L"Telvar Desktop encountered an error while loading your personalized settings. "
            L"Default settings will be used.");
  const auto lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, 1);
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the line open.
  EXPECT_EQ(lines.back().text.rfind(L"Failed to read settings from disk. \n\tFile: " + blocked, 0),
            0u);
}

TEST_F(SettingsFileTest, SaveMakesAMissingFolder) {
  QN::AppSettings settings;
  EXPECT_TRUE(settings.Save(dir.File(L"new/deeper/settings.xml")));
  ASSERT_TRUE(WriteFileText(dir.File(L"plain"), L"x"));
  EXPECT_FALSE(settings.Save(dir.File(L"plain/inside.xml")))
      << "a folder that cannot be made fails the save";
}

// Adds the fake interface, a store with default values and a second file, chosen, that stands for
// the user's pick, while path stays the store's own file. Export and Import return 1 when done, 0
// when cancelled and -1 on failure.
class SettingsImportExportTest : public SettingsFileTest {
 protected:
  TestSupport::FakeUi ui;
  QN::AppSettings settings;
  const std::wstring chosen = dir.File(L"chosen.xml");
};

TEST_F(SettingsImportExportTest, ExportWritesTheChosenFileOrReportsWhy) {
  settings.SetImportExportTitle(L"Export settings");
  settings.SetImportExportFilter(L"Settings (*.xml)|*.xml||");
  settings.chat->PUSHCODELANG = 4;

  ui.fileChooser.choices = {chosen};
  EXPECT_EQ(settings.Export(), 1);
  ASSERT_EQ(ui.fileChooser.asked.size(), 1u);
  EXPECT_TRUE(ui.fileChooser.asked[0].forSaving);
  EXPECT_EQ(ui.fileChooser.asked[0].title, L"Export settings");
  EXPECT_EQ(ui.fileChooser.asked[0].filter, L"Settings (*.xml)|*.xml||");
  EXPECT_EQ(ui.fileChooser.asked[0].defaultExtension, L"xml");
  EXPECT_NE(ReadBytes(chosen).find("<PUSHCODELANG value=\"4\"/>"), std::string::npos);

  ui.fileChooser.choices = {L""};
  EXPECT_EQ(settings.Export(), 0) << "cancelled";
  // The first export made chosen.xml a file, so it cannot serve as a folder here; this step
  // depends on that order.
  ui.fileChooser.choices = {dir.File(L"chosen.xml/x.xml")};
  EXPECT_EQ(settings.Export(), -1) << "a place that cannot be written";

  // Installing empty services takes the fake chooser away, so the steps that need its answers have
  // to come first.
  Platform::InstallUiServices({});
  EXPECT_EQ(settings.Export(), -1) << "no file chooser is a failure, not a cancel";
}

TEST_F(SettingsImportExportTest, ImportTakesOnlyOurDocumentsAndReportsAFailedSave) {
  struct Case {
    const char* name;
    std::wstring fileText;
    std::wstring settingsPath;
    int result;
    int32_t expectedPoll;
  };
  const std::wstring poll5 = Section(L"CHAT", {{L"POLLINTERVALSECONDS", L"5"}});
  // The root element decides, not its version. When only the save fails, the result is -1 but the
  // imported 5 stays in memory; when the document is refused, the default 3 is untouched.
  const Case cases[] = {
      {"ours", SettingsText(poll5), path, 1, 5},
      {"another version",
       L"<Telvar Desktop_Settings version=\"9.9\">" + poll5 + L"</Telvar Desktop_Settings>", path,
       1, 5},
      {"another root", L"<Other version=\"4.0\">" + poll5 + L"</Other>", path, -1, 3},
      {"not well-formed", SettingsText(poll5).substr(0, 90), path, -1, 3},
      {"save fails", SettingsText(poll5), dir.File(L"chosen.xml/settings.xml"), -1, 5},
  };
  for (const Case& c : cases) {
    QN::AppSettings target;
    ASSERT_TRUE(WriteFileText(chosen, c.fileText));
    ui.fileChooser.choices = {chosen};
    EXPECT_EQ(target.Import(c.settingsPath), c.result) << c.name;
    EXPECT_EQ(target.chat->POLLINTERVALSECONDS, c.expectedPoll) << c.name;
    EXPECT_FALSE(ui.fileChooser.asked.back().forSaving);
  }
  ui.fileChooser.choices = {L""};
  EXPECT_EQ(settings.Import(path), 0);
}

TEST_F(SettingsImportExportTest, ImportOfASparseFileFollowsEachKeysRule) {
  // Each number and list set here differs from its default, such as port 3128 against 80 or 2
  // hotkeys against 26, so a kept value cannot be taken for a restored one. The imported file
  // names none of these keys.
  settings.network->proxy.type = 3;
  settings.network->proxy.port = 3128;
  settings.network->proxy.host = L"proxy.local";
  settings.network->proxy.user = L"ann";
  settings.voip->ENABLEDCODECS = {L"PCMU/8000/1"};
  settings.voip->TCPUDPPORT = 5070;
  settings.hotkeys->hotkeys.resize(2);
  ASSERT_TRUE(WriteFileText(chosen, SettingsText(Section(L"CHAT", {{L"TIMESTAMPS", L"0"}}))));
  ui.fileChooser.choices = {chosen};
  ASSERT_EQ(settings.Import(path), 1);

  EXPECT_EQ(settings.network->proxy.type, 3) << "integers keep their current value";
  EXPECT_EQ(settings.network->proxy.port, 3128);
  EXPECT_EQ(settings.network->proxy.host, L"") << "proxy texts are cleared";
  EXPECT_EQ(settings.network->proxy.user, L"");
  EXPECT_EQ(settings.voip->TCPUDPPORT, 5070);
  EXPECT_EQ(settings.voip->ENABLEDCODECS.size(), 8u) << "codec lists return to the shipped lists";
  EXPECT_EQ(settings.hotkeys->hotkeys.size(), 26u) << "no hotkey list: the shipped one";
  EXPECT_EQ(settings.chat->TIMESTAMPS, 0);
}

}  // namespace

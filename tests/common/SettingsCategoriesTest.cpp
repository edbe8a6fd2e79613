/*
 * Checks how the categories of the settings store turn file text into values and back: Base64
 * blocks, flags, the protected proxy password, codec lists, cipher values, default paths and
 * hotkeys. The fixture tests wrap sections into a settings document, load it into a fresh store
 * through one shared path and compare fields; saving goes through that same path and overwrites
 * it. The hotkey entry and name tests work directly on byte blocks and lists, without a settings
 * file.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "common/AppSettings.h"
#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/common/SettingsTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

using SettingsTest::CapturedLog;
using SettingsTest::Section;
using SettingsTest::SettingsText;

// path is computed from dir, so it has to stay declared after it. Both helpers write to path, so a
// test that needs an earlier text must keep the returned copy.
class CategoryTest : public ::testing::Test {
 protected:
  TestSupport::IsolatedUser user;
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"settings.xml");

  // A fresh store loaded from `sections`.
  std::unique_ptr<QN::AppSettings> Loaded(const std::wstring& sections) {
    EXPECT_TRUE(WriteFileText(path, SettingsText(sections)));
    auto settings = std::make_unique<QN::AppSettings>();
    EXPECT_TRUE(settings->Load(path));
    return settings;
  }
  std::wstring SavedText(QN::AppSettings& settings) {
    EXPECT_TRUE(settings.Save(path));
    std::wstring text;
    EXPECT_TRUE(ReadTextFile(path, text));
    return text;
  }
};

std::wstring Base64Of(const std::string& bytes) { return Base64Encode(bytes.data(), bytes.size()); }

// Packs each value as four bytes, lowest first, whatever the machine's own byte order: 300 is
// 0x12C and becomes 2C 01 00 00. The unsigned cast keeps the shift well defined for negative
// values.
std::string Int32Bytes(std::initializer_list<int32_t> values) {
  std::string bytes;
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i)
      bytes += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return bytes;
}

TEST_F(CategoryTest, DisplayBlocksLoadWholeOrFallBackWhole) {
  // Twenty 32-bit flags make the 80 bytes of a full block. The first is 0 while the default list
  // starts with 1, so the first element tells whether the block was taken or the defaults came in.
  const std::string custom =
      Int32Bytes({0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0});
  // The length 4 is passed because the literal holds NUL bytes, at which a plain C string would
  // end. With five integers behind the flags the block has 24 bytes; the third integer comes back
  // as right, the fifth as mapIndex.
  std::string geo = std::string("\x00\x01\x00\x00", 4) + Int32Bytes({10, 20, 300, 400, 2});
  struct Case {
    const char* name;
    std::wstring columns;
    int32_t expectedFirst;
  };
  const Case cases[] = {
      {"80 bytes", Base64Of(custom), 0},
      {"76 bytes", Base64Of(custom.substr(0, 76)), 1},
      {"a flag of 2",
       Base64Of(Int32Bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), 1},
      {"not Base64 at all", L"!!!!", 1},
  };
  for (const Case& c : cases) {
    auto settings =
        Loaded(Section(L"DISPLAY", {{L"COLUMNS", c.columns}, {L"GEOIP", Base64Of(geo)}}));
    EXPECT_EQ(settings->display->COLUMNS[0], c.expectedFirst) << c.name;
    if (c.expectedFirst == 1)
      EXPECT_EQ(settings->display->COLUMNS, QN::SettingsDisplay::kDefaultColumns) << c.name;
    EXPECT_EQ(settings->display->GEOIP.wholeMap, 1) << c.name;
    EXPECT_EQ(settings->display->GEOIP.rememberView, 0) << c.name;
    EXPECT_EQ(settings->display->GEOIP.right, 300) << c.name;
    EXPECT_EQ(settings->display->GEOIP.mapIndex, 2) << c.name;
  }

  // Byte 20 starts the last integer, after 4 flag bytes and four integers of 4 bytes each.
  // Changing only this index makes the entire block fall back, including the coordinates that
  // loaded before.
  std::memcpy(&geo[20], Int32Bytes({9}).data(), 4);
  auto settings = Loaded(Section(L"DISPLAY", {{L"GEOIP", Base64Of(geo)}}));
  EXPECT_EQ(settings->display->GEOIP, QN::GeoIPSettings()) << "map picture 9 does not exist";
}

TEST_F(CategoryTest, GeneralAndNetworkFlagsFollowTheirRules) {
  auto settings =
      Loaded(Section(L"GENERAL", {{L"STREAMINGUPDATE", L"1"}, {L"AUTOLOADQN", L"1"}}) +
             Section(L"NETWORK", {{L"PROXYUSETUNNELING", L"2"}, {L"DISABLE100CONT", L"1"}}));
  EXPECT_EQ(settings->general->STREAMINGUPDATE, 0) << "each start polls";
  EXPECT_EQ(settings->general->AUTOLOADQN, 1);
  EXPECT_FALSE(settings->network->proxy.useTunneling) << "only 1 means on";
  EXPECT_TRUE(settings->network->DISABLE100CONT);

  // Only loading forces STREAMINGUPDATE to 0; saving writes the current value, so a 1 set in
  // memory does reach the file.
  settings->general->STREAMINGUPDATE = 1;
  settings->network->proxy.useTunneling = true;
  const std::wstring text = SavedText(*settings);
  EXPECT_NE(text.find(L"<STREAMINGUPDATE value=\"1\"/>"), std::wstring::npos);
  EXPECT_NE(text.find(L"<PROXYUSETUNNELING value=\"1\"/>"), std::wstring::npos);
}

TEST_F(CategoryTest, ProxyPasswordIsStoredProtectedAndReadBack) {
  QN::AppSettings settings;
  settings.network->proxy.password = L"p\u00E4ss \U0001F511";
  const std::wstring text = SavedText(settings);
  EXPECT_EQ(text.find(L"p\u00E4ss"), std::wstring::npos) << "never in clear";
  // Without this check the one above would also pass if the password had been lost and an empty
  // value written.
  ASSERT_EQ(text.find(L"<PROXYPASS value=\"\"/>"), std::wstring::npos);

  QN::AppSettings reloaded;
  ASSERT_TRUE(reloaded.Load(path));
  EXPECT_EQ(reloaded.network->proxy.password, settings.network->proxy.password);
  // The entire file is compared, so a protected value that came out different at each save of the
  // same password would fail here.
  EXPECT_EQ(SavedText(reloaded), text) << "an unchanged password is written unchanged";
}

TEST_F(CategoryTest, ProxyPasswordThatCannotBeUnprotectedIsDropped) {
  std::wstring foreign;
  {
    TestSupport::IsolatedUser other;  // another user's key
    QN::AppSettings settings;
    settings.network->proxy.password = L"secret";
    const std::wstring text = SavedText(settings);
    // 18 is the length of the searched text, so the position lands on the first character of the
    // value and the substring ends before the closing quote.
    const size_t at = text.find(L"<PROXYPASS value=\"") + 18;
    foreign = text.substr(at, text.find(L'"', at) - at);
  }
  // Make this user's key exist, so the foreign blob meets a real, different key.
  {
    QN::AppSettings mine;
    mine.network->proxy.password = L"mine";
    SavedText(mine);
  }
  struct Case {
    const char* name;
    std::wstring value;
  };
  const Case cases[] = {
      {"another user's value", foreign},
      {"clear text", L"hunter2"},
      {"Base64 of nothing protected", Base64Of("0123456789abcdef0123456789abcdef")},
  };
  for (const Case& c : cases) {
    // A new capture for each case ties the count of one line to this load alone. A bad password
    // costs only itself: the host beside it still loads.
    CapturedLog log;
    auto settings =
        Loaded(Section(L"NETWORK", {{L"PROXYHOST", L"proxy"}, {L"PROXYPASS", c.value}}));
    EXPECT_EQ(settings->network->proxy.password, L"") << c.name;
    EXPECT_EQ(settings->network->proxy.host, L"proxy") << c.name;
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_EQ(lines[0].text.find(c.value), std::wstring::npos) << "the value is not logged";
  }
}

TEST_F(CategoryTest, CodecListsSplitAndJoin) {
  struct Case {
    std::wstring text;
    std::vector<std::wstring> pieces;
  };
  // A leading or doubled comma gives an empty piece, but a trailing comma adds none, and an empty
  // text gives no pieces rather than one empty piece.
  const Case cases[] = {
      {L"PCMU/8000/1", {L"PCMU/8000/1"}},
      {L",PCMU/8000/1,", {L"", L"PCMU/8000/1"}},
      {L"a,,b", {L"a", L"", L"b"}},
      {L"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitString(c.text, L','), c.pieces) << Platform::WideToUtf8(c.text);
    // Joining cannot restore a trailing comma: the second case joins to ",PCMU/8000/1", one
    // character short of its source.
    if (c.text.empty() || c.text.back() != L',') EXPECT_EQ(JoinStrings(c.pieces, L','), c.text);
  }

  auto one =
      Loaded(Section(L"VOIP", {{L"ENABLEDCODECS", L"PCMU/8000/1"}, {L"DISABLEDCODECS", L""}}));
  EXPECT_EQ(one->voip->ENABLEDCODECS, std::vector<std::wstring>{L"PCMU/8000/1"});
  EXPECT_EQ(one->voip->DISABLEDCODECS, SplitString(QN::SettingsVoIP::kDefaultDisabledCodecs, L','))
      << "an empty value means the shipped list";
}

TEST_F(CategoryTest, AccountCipherValuesMustBeSixteenPrintableCharacters) {
  struct Case {
    std::wstring key;
    std::wstring expected;
  };
  // The rejected keys have 5 characters, 16 with one outside ASCII, and 17, so length and
  // character range are each tested alone. The other cipher value is good in each case and must
  // load whatever becomes of the key.
  const Case cases[] = {
      {L"0123456789abcdef", L"0123456789abcdef"},
      {L"short", QN::SettingsMisc::kDefaultAccountKey},
      {L"0123456789abcde\u00E9", QN::SettingsMisc::kDefaultAccountKey},
      {L"0123456789abcdefg", QN::SettingsMisc::kDefaultAccountKey},
  };
  for (const Case& c : cases) {
    auto settings =
        Loaded(Section(L"MISC", {{L"ACCOUNTKEY", c.key}, {L"ACCOUNTIV", L"fedcba9876543210"}}));
    EXPECT_EQ(settings->misc->ACCOUNTKEY, c.expected) << Platform::WideToUtf8(c.key);
    EXPECT_EQ(settings->misc->ACCOUNTIV, L"fedcba9876543210");
  }
}

TEST_F(CategoryTest, DefaultPathsHaveOneSeparatorAtEachJoin) {
  QN::AppSettings settings;
  const std::wstring program = GetProgramFolder();
  EXPECT_EQ(settings.spelling->DICTFILEPATH, program + L"dict/en_US.aspell");
  EXPECT_EQ(settings.language->LANGUAGEFILEPATH, program + L"lang/default.xml");
  EXPECT_EQ(settings.alerts->CUSTOMALERTSPATH, program + L"resources/custom.wav");
  EXPECT_EQ(QN::AppSettings::DefaultPath(),
            user.root().wpath() + L"/data/Telvar/Telvar Desktop/settings.xml");
}

// --- Hotkeys ---

std::wstring HotkeyBase64(const HotkeyEntry& entry) {
  const auto bytes = entry.ToBytes();
  return Base64Encode(bytes.data(), bytes.size());
}

// A block is 200 bytes of name (100 UTF-16 units), 100 bytes of text id (50 units), then key and
// command as 4-byte integers, low byte first throughout. 32859 is 0x805B, so it is stored as 5B 80
// 00 00.
TEST(HotkeyEntryTest, BlockLayoutIsFixedAndTextsAreCut) {
  HotkeyEntry entry;
  entry.name = L"Close tab";
  entry.Set(L"IDS_HOTKEYS_4", 0x20057, 32859);
  const auto bytes = entry.ToBytes();
  ASSERT_EQ(bytes.size(), 308u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), std::string("C\0l\0", 4));
  EXPECT_EQ(bytes[18], 0) << "NUL after the name";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[200]), 4), std::string("I\0D\0", 4));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 300, bytes.end()),
            (std::vector<uint8_t>{0x57, 0x00, 0x02, 0x00, 0x5B, 0x80, 0x00, 0x00}));
  EXPECT_EQ(HotkeyEntry::FromBytes(bytes.data()), entry);

  HotkeyEntry longer;
  // One of the 100 units is kept for the NUL, which leaves 99. After 98 letters the two-unit
  // character no longer fits and is dropped whole; the id is cut from 60 to 49 units.
  longer.name = std::wstring(98, L'x') + L"\U0001F600";  // the pair would need units 99 and 100
  longer.textId = std::wstring(60, L'I');
  const HotkeyEntry back = HotkeyEntry::FromBytes(longer.ToBytes().data());
  EXPECT_EQ(back.name, std::wstring(98, L'x')) << "a character is never split";
  EXPECT_EQ(back.textId, std::wstring(49, L'I'));

  // With no NUL in the block, reading has to stop at the end of each field; otherwise the name
  // would run on into the text id.
  std::array<uint8_t, 308> unterminated;
  unterminated.fill('A');
  const HotkeyEntry forced = HotkeyEntry::FromBytes(unterminated.data());
  EXPECT_EQ(forced.name.size(), 100u) << "a name without NUL ends with its field";
  EXPECT_EQ(forced.textId.size(), 50u);
}

TEST_F(CategoryTest, HotkeyListLoadsByVersionAndCount) {
  HotkeyEntry custom;
  custom.name = L"Mine";
  custom.Set(L"IDS_HOTKEYS_9", 0x74, 57610);
  struct Case {
    const char* name;
    std::wstring section;
    std::vector<HotkeyEntry> expected;
  };
  const std::vector<HotkeyEntry> builtIn = QN::SettingsHotkeys::BuiltInHotkeys();
  // With version 1 the stored count sets the length: without a count the list is empty, and a slot
  // that is missing or too short becomes a blank entry, so later entries keep their positions.
  // Version 0, a huge count or a negative one brings back the built-in list. Slots are numbered
  // from 1.
  const Case cases[] = {
      {"no section", L"", builtIn},
      {"version 0", Section(L"HOTKEYS", {{L"VERSION", L"0"}, {L"HOTKEYCOUNT", L"1"}}), builtIn},
      {"version 1 without count", Section(L"HOTKEYS", {{L"VERSION", L"1"}}), {}},
      {"second of three missing",
       Section(L"HOTKEYS", {{L"VERSION", L"1"},
                            {L"HOTKEYCOUNT", L"3"},
                            {L"HOTKEY_1", HotkeyBase64(custom)},
                            {L"HOTKEY_3", HotkeyBase64(custom)}}),
       {custom, HotkeyEntry(), custom}},
      {"short block",
       Section(L"HOTKEYS", {{L"VERSION", L"1"}, {L"HOTKEYCOUNT", L"1"}, {L"HOTKEY_1", L"QUJD"}}),
       {HotkeyEntry()}},
      {"huge count", Section(L"HOTKEYS", {{L"VERSION", L"1"}, {L"HOTKEYCOUNT", L"2000000000"}}),
       builtIn},
      {"negative count", Section(L"HOTKEYS", {{L"VERSION", L"1"}, {L"HOTKEYCOUNT", L"-1"}}),
       builtIn},
  };
  for (const Case& c : cases) {
    auto settings = Loaded(c.section);
    EXPECT_EQ(settings->hotkeys->hotkeys, c.expected) << c.name;
  }

  ASSERT_EQ(builtIn.size(), 26u);
  EXPECT_EQ(builtIn[17].textId, L"IDS_HOTKEYS_18");
  EXPECT_EQ(builtIn[17].hotkey, kHotkeyAlt | kHotkeyExtended | 0x25);
  EXPECT_EQ(builtIn[17].command, 4009);
}

TEST_F(CategoryTest, HotkeyListSurvivesSaveAndRepeatedImports) {
  auto settings = Loaded(L"");
  // Loads twice into the same store: appending instead of replacing would give 52 entries.
  ASSERT_TRUE(WriteFileText(path, SettingsText(L"")));
  ASSERT_TRUE(settings->Load(path));
  EXPECT_EQ(settings->hotkeys->hotkeys.size(), 26u) << "a second load must not append again";

  settings->hotkeys->hotkeys[0].name = L"Renamed & <kept>";
  // Dropping one entry leaves 25, which shows that a loaded list is not filled up again from the
  // built-in one.
  settings->hotkeys->hotkeys.pop_back();
  const auto saved = settings->hotkeys->hotkeys;
  SavedText(*settings);
  QN::AppSettings reloaded;
  ASSERT_TRUE(reloaded.Load(path));
  EXPECT_EQ(reloaded.hotkeys->hotkeys, saved);
}

TEST(HotkeyNamesTest, LocalizedNamesAreCutAndSorted) {
  QN::SettingsHotkeys hotkeys;
  // The lookup is passed in, so no language pack is needed. Three ids get chosen names and the
  // other 23 keep their id, which puts the ids at 0 to 22, then "Zebra", "apple" and the z name,
  // because I, Z, a and z rise in code value.
  hotkeys.LocalizeNames([](const std::wstring& id) {
    if (id == L"IDS_HOTKEYS_2") return std::wstring(150, L'z');
    if (id == L"IDS_HOTKEYS_3") return std::wstring(L"apple");
    if (id == L"IDS_HOTKEYS_4") return std::wstring(L"Zebra");
    return id;  // what a pack without the id gives
  });
  const auto& list = hotkeys.hotkeys;
  ASSERT_EQ(list.size(), 26u);
  EXPECT_EQ(list[0].name, L"IDS_HOTKEYS_1");
  EXPECT_EQ(list[1].name, L"IDS_HOTKEYS_10") << "code-unit order, not numeric";
  EXPECT_EQ(list[23].name, L"Zebra") << "capitals sort before small letters";
  EXPECT_EQ(list[24].name, L"apple");
  EXPECT_EQ(list[25].name, std::wstring(99, L'z'));
  EXPECT_EQ(list[25].command, 32857) << "entries move whole";
}

TEST(HotkeyNamesTest, NamesComeFromTheLoadedPack) {
  ASSERT_TRUE(LangLoadPack(GetProgramFolder() + L"lang/default.xml"));
  QN::SettingsHotkeys hotkeys;
  hotkeys.LocalizeNames();
  ASSERT_EQ(hotkeys.hotkeys.size(), 26u);
  for (const HotkeyEntry& entry : hotkeys.hotkeys)
    EXPECT_NE(entry.name, entry.textId) << "the pack names every shipped shortcut";
  EXPECT_EQ(hotkeys.hotkeys.front().textId, L"IDS_HOTKEYS_1");
}

}  // namespace

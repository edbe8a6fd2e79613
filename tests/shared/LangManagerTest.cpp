/*
 * Loads language packs from XML files and checks how text ids turn into display texts. Most tests
 * write small packs into a temporary folder and load them with a LangManager; one test reuses a
 * single manager across several loads, so there the order of the loads is part of what is checked.
 * The global Lang functions are run against a fake UI that records window texts and message boxes.
 * The last test loads the pack laid out beside the program and parses it a second time as plain
 * XML to count its ids.
 */
#include "shared/LangManager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "shared/XmlDocument.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"

namespace {

// A failed write is recorded but the path is still returned, so the caller's Load then meets a
// missing file. Writing the same name again replaces the earlier pack.
std::wstring WritePack(const TestSupport::TempDir& dir, const std::wstring& name,
                       const std::string& text) {
  const std::wstring path = dir.File(name);
  EXPECT_TRUE(Platform::WriteFileAtomically(path, text));
  return path;
}

// Holds odd entries on purpose: IDS_A twice, an empty text, a string without an id, and
// IDS_BADFMT, whose %s and %d stand in the opposite order to the arguments passed to it below.
const char kGoodPack[] =
    "<languagepack index=\"true\">\r\n<code>en</code>\r\n<title>English</title>\r\n"
    "<rtl>false</rtl>\r\n"
    "<string id=\"IDS_A\">Alpha &amp; &#x1F600;</string>\r\n"
    "<string id=\"IDS_B\"><![CDATA[<b>]]></string>\r\n"
    "<string id=\"IDS_A\">second definition</string>\r\n"
    "<string id=\"IDS_EMPTY\"></string>\r\n"
    "<string>no id</string>\r\n"
    "<string id=\"IDS_FMT\">%s has %d chats</string>\r\n"
    "<string id=\"IDS_BADFMT\">%s of %d</string>\r\n"
    "</languagepack>\r\n";

TEST(LangManager, LoadsTextsInTheirOrder) {
  TestSupport::TempDir dir;
  LangManager lang;
  EXPECT_EQ(lang.GetCode(), L"<unknown>");
  ASSERT_TRUE(lang.Load(WritePack(dir, L"en.xml", kGoodPack)));
  EXPECT_TRUE(lang.IsLoaded());
  EXPECT_EQ(lang.GetCode(), L"en");
  EXPECT_EQ(lang.GetTitle(), L"English");
  EXPECT_FALSE(lang.IsRightToLeft());

  // When found is false, text repeats the id, because GetString gives the id back for a text it
  // does not have.
  struct Case {
    const wchar_t* id;
    const wchar_t* text;
    bool found;
  };
  const Case cases[] = {
      {L"IDS_A", L"Alpha & \U0001F600", true},  // the first definition wins
      {L"IDS_B", L"<b>", true},
      {L"IDS_EMPTY", L"IDS_EMPTY", false},     // empty texts are skipped
      {L"ids_a", L"ids_a", false},             // ids are case-sensitive
      {L"IDS_MISSING", L"IDS_MISSING", false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a GetString that left the flag unset would
    // fail in both directions.
    bool found = !c.found;
    EXPECT_EQ(lang.GetString(c.id, &found), c.text) << testing::PrintToString(c.id);
    EXPECT_EQ(found, c.found) << testing::PrintToString(c.id);
  }
}

TEST(LangManager, PackHeaderRules) {
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    const wchar_t* code;
    bool rightToLeft;
  };
  // Added to each pack below, so looking up IDS_X at the end shows whether the strings were taken.
  const std::string strings = "<string id=\"IDS_X\">x</string>";
  // The header must run code, title, rtl, and only then strings; unrelated elements in between are
  // passed over. Right-to-left needs the exact lower-case word true. A pack refused after its code
  // was read still reports that code, hence c and not the unknown mark in the two failing orders.
  const Case cases[] = {
      {"right to left", "<languagepack><code>ar</code><title>A</title><rtl>true</rtl>" + strings +
                            "</languagepack>", true, L"ar", true},
      {"True is not true", "<languagepack><code>x</code><title>T</title><rtl>True</rtl>" + strings +
                               "</languagepack>", true, L"x", false},
      {"out of order", "<languagepack><title>T</title><code>c</code><rtl>false</rtl>" + strings +
                           "</languagepack>", false, L"c", false},
      {"strings before rtl", "<languagepack><code>c</code><title>T</title>" + strings +
                                 "<rtl>false</rtl></languagepack>", false, L"c", false},
      {"other elements between", "<languagepack><x/><code>c</code><y/><title>T</title><rtl/><z/>" +
                                     strings + "</languagepack>", true, L"c", false},
      {"byte-order mark", "\xEF\xBB\xBF<languagepack><code>b</code><title>T</title><rtl/>" +
                              strings + "</languagepack>", true, L"b", false},
      {"not a pack", "<settings>" + strings + "</settings>", false, L"<unknown>", false},
  };
  TestSupport::TempDir dir;
  for (const Case& c : cases) {
    // A new manager for each case, since a manager can carry a pack over from an earlier load.
    LangManager lang;
    EXPECT_EQ(lang.Load(WritePack(dir, L"p.xml", c.text)), c.loads) << c.name;
    EXPECT_EQ(lang.GetCode(), c.code) << c.name;
    EXPECT_EQ(lang.IsRightToLeft(), c.rightToLeft) << c.name;
    EXPECT_EQ(lang.GetString(L"IDS_X"), c.loads ? L"x" : L"IDS_X") << c.name;
  }
}

TEST(LangManager, BrokenPacksKeepThePreviousOne) {
  TestSupport::TempDir dir;
  LangManager lang;
  // With no pack in use a missing file gives false, while the same path gives true below once a
  // pack is loaded. The result tells whether a pack is in use, not whether this file was read.
  EXPECT_FALSE(lang.Load(dir.File(L"missing.xml")));
  ASSERT_TRUE(lang.Load(WritePack(dir, L"en.xml", kGoodPack)));
  // Malformed, missing and empty files leave the loaded pack in use.
  for (const std::wstring& path :
       {WritePack(dir, L"bad.xml", "<languagepack><code>de</code>"),
        dir.File(L"missing.xml"), WritePack(dir, L"empty.xml", "")}) {
    EXPECT_TRUE(lang.Load(path));
    EXPECT_EQ(lang.GetString(L"IDS_B"), L"<b>");
    // The malformed pack names its code as de before it breaks off; that code must not replace en.
    EXPECT_EQ(lang.GetCode(), L"en");
  }
  // A well-formed file that is not a pack empties the table.
  EXPECT_FALSE(lang.Load(WritePack(dir, L"other.xml", "<other/>")));
  EXPECT_FALSE(lang.IsLoaded());
  EXPECT_EQ(lang.GetString(L"IDS_B"), L"IDS_B");
  EXPECT_EQ(lang.GetCode(), L"<unknown>");
}

TEST(LangManager, GlobalCallsGoThroughTheUiServices) {
  TestSupport::TempDir dir;
  // The Lang functions take no UI object, yet what they show ends up in this fake's records, so it
  // has to exist before they are called.
  TestSupport::FakeUi ui;
  ASSERT_TRUE(LangLoadPack(WritePack(dir, L"en.xml", kGoodPack)));
  EXPECT_EQ(LangString(L"IDS_B"), L"<b>");

  EXPECT_EQ(LangFormat(L"IDS_FMT", L"Ann", 3), L"Ann has 3 chats");
  // A pack format that does not fit its arguments yields text, never a wrong read.
  EXPECT_EQ(LangFormat(L"IDS_BADFMT", 3, L"x"), L"%s of %d");
  // Without arguments the text comes back with its specifiers in place.
  EXPECT_EQ(LangFormat(L"IDS_FMT"), L"%s has %d chats");
  // An unknown id is returned as it is, even when it contains a specifier that the argument would
  // fit.
  EXPECT_EQ(LangFormat(L"IDS_UNKNOWN_%s", L"x"), L"IDS_UNKNOWN_%s");

  EXPECT_TRUE(LangSetWindowText(7, L"IDS_A"));
  EXPECT_TRUE(LangSetDlgItemText(8, 1001, L"IDS_MISSING"));
  EXPECT_FALSE(LangSetWindowText(0, L"IDS_A"));  // no window
  // Three calls leave two records, because the one for window 0 is refused before anything is set.
  // This must be an ASSERT, as the next lines index the list.
  ASSERT_EQ(ui.windowText.texts.size(), 2u);
  EXPECT_EQ(ui.windowText.texts[0].window, 7u);
  // An itemId of -1 marks text set on the window itself rather than on a dialog item.
  EXPECT_EQ(ui.windowText.texts[0].itemId, -1);
  EXPECT_EQ(ui.windowText.texts[0].text, L"Alpha & \U0001F600");
  EXPECT_EQ(ui.windowText.texts[1].itemId, 1001);
  EXPECT_EQ(ui.windowText.texts[1].text, L"IDS_MISSING");

  // The fake takes its answer from this list, so it has to be queued before the box is shown.
  ui.messageBox.answers.push_back(Platform::IDNO);
  EXPECT_EQ(LangMessageBox(9, L"IDS_A", L"IDS_B", Platform::MB_YESNO), Platform::IDNO);
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].text, L"Alpha & \U0001F600");
  EXPECT_EQ(ui.messageBox.shown[0].caption, L"<b>");
  EXPECT_EQ(ui.messageBox.shown[0].style, Platform::MB_YESNO);
}

TEST(DefaultLanguagePack, LoadsBesideTheProgramWithEveryTextOnce) {
  const std::wstring path = Platform::ProgramFolder() + L"/lang/default.xml";
  LangManager lang;
  ASSERT_TRUE(lang.Load(path)) << "the build lays out lang/default.xml beside the programs";
  EXPECT_EQ(lang.GetCode(), L"en");
  EXPECT_EQ(lang.GetTitle(), L"English");
  EXPECT_FALSE(lang.IsRightToLeft());

  // A second definition of an id would be ignored silently: every id must appear once.
  XmlDocument xml;
  ASSERT_TRUE(xml.LoadFile(path));
  ASSERT_TRUE(xml.FindElement(L"languagepack"));
  EXPECT_EQ(xml.GetAttribute(L"index"), L"true");
  std::set<std::wstring> ids;
  int count = 0;
  // Each call moves on to the next string element and returns false after the last one.
  while (xml.FindChildElement(L"string")) {
    ++count;
    const std::wstring id = xml.GetChildAttribute(L"id");
    ids.insert(id);
    bool found = false;
    lang.GetString(id, &found);
    EXPECT_TRUE(found) << "empty or unread text for " << testing::PrintToString(id);
  }
  // The set drops repeated ids while count does not: ids A, B, A would give a size of 2 against a
  // count of 3.
  EXPECT_EQ(ids.size(), static_cast<size_t>(count));

  // Texts the code already looks up, and the formats with their arguments.
  for (const wchar_t* id :
       {L"IDS_XMLWEB_ERROR_NONE", L"IDS_XMLWEB_ERROR_CANCELED", L"IDS_XMLWEB_ERROR_UNKNOWN",
        L"IDS_XMLWEB_ERROR_SSLPEERCACERTFAILED", L"IDS_MSG_ERROR_CAP", L"IDS_OK",
        L"IDS_CANCEL", L"IDS_HOTKEYS_26", L"IDS_CRASHMAN_SENDEXDESC"}) {
    EXPECT_TRUE(ids.count(id)) << testing::PrintToString(id);
  }
  // Compared in full because a changed or reordered specifier no longer fits the caller's
  // arguments, and LangFormat would then show the raw text, as with IDS_BADFMT.
  EXPECT_EQ(lang.GetString(L"IDS_XMLWEBERRORDEFAULT"), L"The server answered with HTTP status %d.");
  EXPECT_EQ(lang.GetString(L"IDS_MSG_AUTOUPDATE_TXT"),
            L"Telvar Desktop %s is available.\r\n\r\n%s\r\n\r\nDo you want to download it now?");
}

}  // namespace

// The ribbon built with an empty language pack (every text shows as its id), checked against
// its table; the address box's history; the command registry; pictures of both tabs.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <fstream>
#include <functional>

#include "common/AppSettings.h"
#include "common/ui/PersistentQueueComboBox.h"
#include "common/ui/ResourceFiles.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/Ribbon.h"
#include "platform/core/Paths.h"
#include "common/RegistryKey.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/support/FitCheck.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::Ribbon;
using QN::RibbonControl;
using QN::RibbonKind;

// The registry stand-in and the settings files stay inside a private folder.
const TestSupport::IsolatedUser kUser;

// Short names that keep the table rows readable. The row macros below use B as well, so they can
// only be expanded where these constants are visible.
constexpr RibbonKind B = RibbonKind::Button, P = RibbonKind::Popup, BP = RibbonKind::ButtonPopup,
                     S = RibbonKind::SplitButton, C = RibbonKind::ComboBox;

// One expected control. Place and id together find it, and the remaining fields are what is then
// compared. Rows with id 0 are popups or menu holders without a command of their own, found by
// caption instead.
struct Row {
  // A path through the ribbon, compared as a whole string with the control's own place.
  const char* place;
  int id;
  RibbonKind kind;
  const char* caption;
  const char* tooltip;  // "" for none
  // -1 means the control names no icon of its own; the icon looked up for its id is then expected,
  // which may be none.
  int icon;
  // For a menu item this means a separator in front of it, unless it is the menu's first entry.
  bool begin;
  // Expected to be bold and to be its menu's default action, so a menu can have at most one such
  // row.
  bool isDefault;
};

// Places: the group's caption, or the parent's place, ">" and its id (its caption when it has
// none).
#define APP "app>32780"
// These are string literals so that the compiler joins them with the text after them: ST ">23846"
// becomes "IDS_RIBBON_SERVER_STATUS>23846", the place of the items under that popup.
#define ST "IDS_RIBBON_SERVER_STATUS"
#define VIS "IDS_RIBBON_SERVER_VIS"
#define CH "IDS_RIBBON_SERVER_CHAT"
#define LN "IDS_RIBBON_SERVER_LINKS"
#define NAV "IDS_RIBBON_WEB_NAV"
// Six rows, used once for each tab. The parameter is called P and replaces that name throughout
// the body, so the first row has to spell out RibbonKind::Popup instead of using the short
// constant. The three items after it sit one level deeper, under the popup's caption because its
// id is 0.
#define MORE_ITEMS(P)                                                                    \
  {P, 0, RibbonKind::Popup, "IDS_RIBBON_SERVER_LINKS_TELVAR", "", -1, true, false},      \
      {P ">IDS_RIBBON_SERVER_LINKS_TELVAR", 23855, B, "IDS_RIBBON_SERVER_LINKS_FORUMS", "", \
       -1, true, false},                                                                 \
      {P ">IDS_RIBBON_SERVER_LINKS_TELVAR", 23856, B, "IDS_RIBBON_SERVER_LINKS_SUPPORT", "", \
       -1, false, false},                                                                \
      {P ">IDS_RIBBON_SERVER_LINKS_TELVAR", 23858, B,                                    \
       "IDS_RIBBON_SERVER_LINKS_PRODUCTMANUAL", "", -1, false, false},                   \
      {P, 32826, B, "IDS_RIBBON_SERVER_LINKS_CUSTOMLINKS", "", -1, true, false},         \
      {P, 23859, B, "IDS_RIBBON_SERVER_LINKS_ADDCURPAGE", "", -1, false, false}
// Four rows, also used once for each tab, so an item added here raises the expected control count
// by two.
#define HELPDESK_ITEMS(P)                                                              \
  {P, 33212, B, "IDS_RIBBON_WEB_LINKS_ADMINCP", "", -1, false, false},                 \
      {P, 23851, B, "IDS_RIBBON_WEB_LINKS_STAFFCP", "", -1, false, false},             \
      {P, 23852, B, "IDS_RIBBON_WEB_LINKS_TICKETS", "", -1, false, false},             \
      {P, 32860, B, "IDS_RIBBON_WEB_LINKS_KB", "", -1, false, false}

// The complete expected contents, and its length is compared too, so a control added to the ribbon
// needs a row here. The order of rows is not checked. An id may occur in several places, as 4014
// does on both tabs, which is why the place is part of the lookup. An icon may belong to another
// command: 45018 shows the icon of 45012.
const Row kRows[] = {
    {"app", 32780, P, "IDS_RIBBON_FILE", "", -1, false, false},
    {APP, 32855, B, "IDS_MENU_OPTIONS", "IDS_MENU_OPTIONS_TT", 32855, true, false},
    {APP, 0, P, "IDS_MENU_APP", "", 32868, false, false},
    {APP ">IDS_MENU_APP", 5002, B, "IDS_MENU_CHECK_FOR_UPDATES", "IDS_MENU_CHECK_FOR_UPDATES_TT",
     -1, false, false},
    {APP ">IDS_MENU_APP", 5001, B, "IDS_MENU_ABOUT", "IDS_MENU_ABOUT_TT", -1, false, false},
    {APP, 0, P, "IDS_MENU_IMPORT", "IDS_MENU_IMPORT_TT", 32824, true, false},
    {APP ">IDS_MENU_IMPORT", 32823, B, "IDS_MENU_IMPEX_ACCOUNTS", "IDS_MENU_IMPORT_ACCOUNTS_TT",
     -1, false, false},
    {APP ">IDS_MENU_IMPORT", 32821, B, "IDS_MENU_IMPEX_SETTINGS", "IDS_MENU_IMPORT_SETTINGS_TT",
     -1, false, false},
    {APP, 0, P, "IDS_MENU_EXPORT", "IDS_MENU_EXPORT_TT", 32203, false, false},
    {APP ">IDS_MENU_EXPORT", 32822, B, "IDS_MENU_IMPEX_ACCOUNTS", "IDS_MENU_EXPORT_ACCOUNTS_TT",
     -1, false, false},
    {APP ">IDS_MENU_EXPORT", 32820, B, "IDS_MENU_IMPEX_SETTINGS", "IDS_MENU_EXPORT_SETTINGS_TT",
     -1, false, false},
    {APP, 32854, B, "IDS_MENU_ONTOP", "IDS_MENU_ONTOP_TT", 32854, true, false},
    {APP, 32853, B, "IDS_MENU_EVENTLOG", "IDS_MENU_EVENTLOG_TT", 32853, false, false},
    {APP, 32866, B, "IDS_MENU_EXIT", "IDS_MENU_EXIT_TT", 32866, false, false},

    {ST, 45018, B, "IDS_RIBBON_SERVER_GO_ONLINE", "IDS_RIBBON_SERVER_GO_ONLINE_TT", 45012, false,
     false},
    {ST, 23846, P, "IDS_STATUS_OFFLINE", "", 45011, false, false},
    {ST ">23846", 45012, B, "IDS_STATUS_ONLINE", "IDS_STATUS_ONLINE_TT", 45012, false, false},
    {ST ">23846", 45013, B, "IDS_STATUS_AWAY", "IDS_STATUS_AWAY_TT", 45013, false, false},
    {ST ">23846", 45014, B, "IDS_STATUS_BACKIN5", "IDS_STATUS_BACKIN5_TT", 45014, false, false},
    {ST ">23846", 45015, B, "IDS_STATUS_BUSY", "IDS_STATUS_BUSY_TT", 45015, false, false},
    {ST ">23846", 45016, B, "IDS_STATUS_INVISIBLE", "IDS_STATUS_INVISIBLE_TT", 45016, false,
     false},
    {ST ">23846", 45011, B, "IDS_STATUS_OFFLINE", "IDS_STATUS_OFFLINE_TT", 45011, true, false},
    {ST, 33209, P, "IDS_VOIP_STATUS_OFFLINE", "", 33208, true, false},
    {ST ">33209", 33205, B, "IDS_VOIP_STATUS_AVAILABLE", "IDS_VOIP_STATUS_AVAILABLE_TT", 33205,
     false, false},
    {ST ">33209", 33206, B, "IDS_VOIP_STATUS_PRIVATE", "IDS_VOIP_STATUS_PRIVATE_TT", 33206, false,
     false},
    {ST ">33209", 33207, B, "IDS_VOIP_STATUS_DND", "IDS_VOIP_STATUS_DND_TT", 33207, false, false},
    {ST ">33209", 33208, B, "IDS_VOIP_STATUS_OFFLINE", "IDS_VOIP_STATUS_OFFLINE_TT", 33208, false,
     false},

    {VIS, 32874, B, "IDS_RIBBON_SERVER_VIS_GRID", "IDS_RIBBON_SERVER_VIS_GRID_TT", 32874, true,
     false},
    {VIS, 32875, B, "IDS_RIBBON_SERVER_VIS_GEOIP", "IDS_RIBBON_SERVER_VIS_GEOIP_TT", 32875, false,
     false},
    {VIS, 57610, B, "IDS_RIBBON_SERVER_VIS_REFRESH", "IDS_RIBBON_SERVER_VIS_REFRESH_TT", 57610,
     true, false},
    {VIS, 23848, S, "IDS_RIBBON_SERVER_VIS_PROACTIVECHAT",
     "IDS_RIBBON_SERVER_VIS_PROACTIVECHAT_TT", 23848, true, false},
    {VIS ">23848", 296, B, "IDS_SVR_CM_ENGAGE_ALERT",
     "IDS_RIBBON_SERVER_VIS_PROACTIVECHAT_ALERT_TT", -1, false, true},
    {VIS ">23848", 295, B, "IDS_SVR_CM_ENGAGE_INLINE",
     "IDS_RIBBON_SERVER_VIS_PROACTIVECHAT_INLINE_TT", -1, false, false},
    {VIS, 23849, S, "IDS_RIBBON_SERVER_VIS_BANUSER", "IDS_RIBBON_SERVER_VIS_BANUSER_TT", 23849,
     false, false},
    {VIS ">23849", 291, B, "IDS_RIBBON_SERVER_VIS_BANUSER_IP",
     "IDS_RIBBON_SERVER_VIS_BANUSER_IP_TT", -1, false, true},
    {VIS ">23849", 294, B, "IDS_RIBBON_SERVER_VIS_BANUSER_C",
     "IDS_RIBBON_SERVER_VIS_BANUSER_C_TT", -1, false, false},
    {VIS ">23849", 293, B, "IDS_RIBBON_SERVER_VIS_BANUSER_B",
     "IDS_RIBBON_SERVER_VIS_BANUSER_B_TT", -1, false, false},
    {VIS ">23849", 292, B, "IDS_RIBBON_SERVER_VIS_BANUSER_A",
     "IDS_RIBBON_SERVER_VIS_BANUSER_A_TT", -1, false, false},
    {VIS, 23847, B, "IDS_RIBBON_SERVER_VIS_ACCEPTALLCHATS",
     "IDS_RIBBON_SERVER_VIS_ACCEPTALLCHATS_TT", 23847, true, false},
    {VIS, 22786, B, "IDS_RIBBON_SERVER_VIS_REJECTALLCHATS",
     "IDS_RIBBON_SERVER_VIS_REJECTALLCHATS_TT", 22786, false, false},

    {CH, 5076, P, "IDS_RIBBON_SERVER_CHAT_CANNED", "IDS_RIBBON_SERVER_CHAT_CANNED_TT", 5076, true,
     false},
    {CH, 33201, S, "IDS_RIBBON_SERVER_CHAT_FAROLY", "IDS_RIBBON_SERVER_CHAT_FAROLY_TT", 33201,
     false, false},
    {CH ">33201", 367, B, "IDS_RIBBON_SERVER_CHAT_FAROLY_START",
     "IDS_RIBBON_SERVER_CHAT_FAROLY_START_TT", -1, false, true},
    {CH ">33201", 297, B, "IDS_RIBBON_SERVER_CHAT_FAROLY_REQUESTCODE",
     "IDS_RIBBON_SERVER_CHAT_FAROLY_REQUESTCODE_TT", -1, false, false},
    {CH, 33203, S, "IDS_RIBBON_SERVER_CHAT_SCREENSHOT", "IDS_RIBBON_SERVER_CHAT_SCREENSHOT_TT",
     33203, false, false},
    {CH ">33203", 40133, B, "IDS_RIBBON_SERVER_CHAT_SCREENSHOT_FULLSCREEN", "", -1, false, true},
    {CH ">33203", 40134, S, "IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWND", "", -1, false, false},
    {CH ">33203>40134", 40135, B, "IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWNDD1", "", -1, false,
     false},
    {CH ">33203>40134", 40136, B, "IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWNDD2", "", -1, false,
     false},
    {CH ">33203>40134", 40137, B, "IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWNDD3", "", -1, false,
     true},
    {CH ">33203>40134", 40138, B, "IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWNDD4", "", -1, false,
     false},
    {CH ">33203>40134", 40139, B, "IDS_RIBBON_SERVER_CHAT_SCREENSHOT_CURRENTWNDD5", "", -1, false,
     false},
    {CH ">33203", 40140, B, "IDS_RIBBON_SERVER_CHAT_SCREENSHOT_HIDEQN", "", -1, true, false},
    {CH, 33204, P, "IDS_RIBBON_SERVER_CHAT_PUSH", "IDS_RIBBON_SERVER_CHAT_PUSH_TT", 33204, false,
     false},
    {CH ">33204", 33213, B, "IDS_RIBBON_SERVER_CHAT_PUSH_URL", "IDS_RIBBON_SERVER_CHAT_PUSH_URL_TT",
     33213, false, false},
    {CH ">33204", 33214, B, "IDS_RIBBON_SERVER_CHAT_PUSH_IMG", "IDS_RIBBON_SERVER_CHAT_PUSH_IMG_TT",
     33214, false, false},
    {CH ">33204", 33215, B, "IDS_RIBBON_SERVER_CHAT_PUSH_CODE",
     "IDS_RIBBON_SERVER_CHAT_PUSH_CODE_TT", 33215, false, false},
    {CH ">33204", 45004, B, "IDS_RIBBON_SERVER_CHAT_PUSH_FILE",
     "IDS_RIBBON_SERVER_CHAT_PUSH_FILE_TT", 45004, false, false},
    {CH, 32784, BP, "IDS_RIBBON_SERVER_CHAT_TRANSFER", "IDS_RIBBON_SERVER_CHAT_TRANSFER_TT", 32784,
     true, false},
    {CH ">32784", 0, BP, "IDS_RIBBON_SERVER_CHAT_TRANSFERINVITE_STAFF",
     "IDS_RIBBON_SERVER_CHAT_TRANSFER_STAFF_TT", 40129, false, false},
    {CH ">32784", 0, BP, "IDS_RIBBON_SERVER_CHAT_TRANSFERINVITE_STAFFGROUP",
     "IDS_RIBBON_SERVER_CHAT_TRANSFER_STAFFGROUP_TT", 40130, false, false},
    {CH ">32784", 0, BP, "IDS_RIBBON_SERVER_CHAT_TRANSFERINVITE_DEPARTMENT",
     "IDS_RIBBON_SERVER_CHAT_TRANSFER_DEPARTMENT_TT", 40131, false, false},
    {CH ">32784", 0, BP, "IDS_RIBBON_SERVER_CHAT_TRANSFERINVITE_SKILLSET",
     "IDS_RIBBON_SERVER_CHAT_TRANSFER_SKILLSET_TT", 40132, false, false},
    {CH, 40141, BP, "IDS_RIBBON_SERVER_CHAT_INVITE", "IDS_RIBBON_SERVER_CHAT_INVITE_TT", 40141,
     false, false},
    {CH, 45007, B, "IDS_RIBBON_SERVER_CHAT_CREATE_TICKET",
     "IDS_RIBBON_SERVER_CHAT_CREATE_TICKET_TT", 45007, true, false},
    {CH, 32790, B, "IDS_RIBBON_SERVER_CHAT_SAVE", "IDS_RIBBON_SERVER_CHAT_SAVE_TT", 32790, false,
     false},
    {CH, 32789, B, "IDS_RIBBON_SERVER_CHAT_PRINT", "IDS_RIBBON_SERVER_CHAT_PRINT_TT", 32789, false,
     false},
    {CH, 32792, B, "IDS_RIBBON_SERVER_CHAT_EMAIL", "IDS_RIBBON_SERVER_CHAT_EMAIL_TT", 32792, false,
     false},
    {CH, 33233, B, "IDS_RIBBON_SERVER_CHAT_SHOWROSTER", "IDS_RIBBON_SERVER_CHAT_SHOWROSTER_TT",
     33233, false, false},
    {CH, 32791, B, "IDS_RIBBON_SERVER_CHAT_LEAVE", "IDS_RIBBON_SERVER_CHAT_LEAVE_TT", 32791, false,
     false},

    {LN, 0, P, "IDS_RIBBON_WEB_NAV_HELPDESK", "IDS_RIBBON_WEB_NAV_HELPDESK_TT", 45010, false,
     false},
    HELPDESK_ITEMS(LN ">IDS_RIBBON_WEB_NAV_HELPDESK"),
    {LN, 0, BP, "IDS_RIBBON_SERVER_LINKS_MORE", "IDS_RIBBON_SERVER_LINKS_MORE_TT", 23854, false,
     false},
    MORE_ITEMS(LN ">IDS_RIBBON_SERVER_LINKS_MORE"),
    {LN, 4014, B, "IDS_RIBBON_WEB_NAV_NEWTAB", "IDS_RIBBON_WEB_NAV_NEWTAB_TT", 4014, true, false},

    {NAV, 4009, B, "IDS_RIBBON_WEB_NAV_BACK", "IDS_RIBBON_WEB_NAV_BACK_TT", 4009, true, false},
    {NAV, 4010, B, "IDS_RIBBON_WEB_NAV_FORWARD", "IDS_RIBBON_WEB_NAV_FORWARD_TT", 4010, false,
     false},
    {NAV, 4011, B, "IDS_RIBBON_WEB_NAV_REFRESH", "IDS_RIBBON_WEB_NAV_REFRESH_TT", 4011, false,
     false},
    {NAV, 4012, B, "IDS_RIBBON_WEB_NAV_STOP", "IDS_RIBBON_WEB_NAV_STOP_TT", 4012, false, false},
    {NAV, 4015, C, "IDS_RIBBON_WEB_NAV_ADDRESS", "", -1, true, false},
    {NAV, 0, P, "IDS_RIBBON_WEB_NAV_HELPDESK", "IDS_RIBBON_WEB_NAV_HELPDESK_TT", 45010, true,
     false},
    HELPDESK_ITEMS(NAV ">IDS_RIBBON_WEB_NAV_HELPDESK"),
    {NAV, 0, BP, "IDS_RIBBON_SERVER_LINKS_MORE", "IDS_RIBBON_SERVER_LINKS_MORE_TT", 23854, false,
     false},
    MORE_ITEMS(NAV ">IDS_RIBBON_SERVER_LINKS_MORE"),
    {NAV, 4014, B, "IDS_RIBBON_WEB_NAV_NEWTAB", "IDS_RIBBON_WEB_NAV_NEWTAB_TT", 4014, true, false},
};

QString Q(const char* text) { return QString::fromLatin1(text); }

// Renders to a QImage because that type compares pixel by pixel, which QIcon does not offer.
QImage IconImage(const QIcon& icon, int size) { return icon.pixmap(size, size).toImage(); }

// Loads a language pack with no texts for the test's life, and the default one afterwards.
class EmptyPack {
 public:
  // By the time this body runs the folder and the path exist, as members are initialised first.
  EmptyPack() {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the loader reads it.
    std::ofstream(path_) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<languagepack>"
                            "<code>xx</code><title>Empty</title><rtl>false</rtl></languagepack>\n";
    LangLoadPack(Platform::Utf8ToWide(path_));  // false: a pack without texts
    // Confirms what the table test depends on: a text missing from the pack comes back as its own
    // id.
    EXPECT_EQ(LangString(L"IDS_RIBBON_FILE"), L"IDS_RIBBON_FILE");
  }
  // The loaded pack is shared by the whole process, so without this later tests would see ids
  // instead of texts.
  ~EmptyPack() { LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"); }

 private:
  TestSupport::TempDir dir_;
  // Uses dir_ in its initialiser, so it has to stay declared after it.
  std::string path_ = dir_.path() + "/empty.xml";
};

class RibbonTest : public ::testing::Test {
 protected:
  // The application object comes first because widgets cannot exist without it. The history is
  // cleared because a ribbon loads it when it is created, and entries from an earlier test would
  // alter the counts.
  void SetUp() override {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    ClearHistory();
  }
  void TearDown() override {
    // The settings object is global, so a value changed by a test has to be put back for the ones
    // that follow.
    QN::GetAppSettings().general->STREAMINGUPDATE = streaming_;
    ClearHistory();
  }
  static void ClearHistory() {
    RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, std::wstring(Ribbon::kAddressKey) +
                                                              Ribbon::kAddressSubKey);
  }
  // Builds a ribbon on the fixture's registry. The streaming setting, the language pack and the
  // stored history take effect during this call, so a test prepares them beforehand. EXPECT is
  // used because ASSERT cannot return from a function that has a result.
  std::unique_ptr<Ribbon> Make() {
    auto ribbon = std::make_unique<Ribbon>(commands);
    EXPECT_TRUE(ribbon->CreateRibbonBar());
    return ribbon;
  }

  // A member of the fixture, so it outlives the ribbons that tests hold as locals and that refer
  // to its actions.
  QN::CommandRegistry commands;
  // Read when the fixture is constructed, before a test body can change it; TearDown restores this
  // value.
  int32_t streaming_ = QN::GetAppSettings().general->STREAMINGUPDATE;
};

TEST_F(RibbonTest, EveryControlIsBuiltAsItsTableSays) {
  // Has to be in place before the ribbon is built, so that captions and tooltips come out as ids
  // and match the table literally.
  EmptyPack pack;
  QN::GetAppSettings().general->STREAMINGUPDATE = 0;
  const auto ribbon = Make();
  const auto& controls = ribbon->Controls();
  // Together with the exactly-one match for each row below, equal counts leave no room for a
  // control that has no row.
  EXPECT_EQ(controls.size(), std::size(kRows)) << "no control beyond the table";

  for (const Row& row : kRows) {
    // Names the row in a failure message, which the line number alone could not do inside the
    // loop.
    SCOPED_TRACE(std::string(row.place) + " " + std::to_string(row.id) + " " + row.caption);
    std::vector<const RibbonControl*> found;
    // The caption counts only for id 0, where it is the sole difference between neighbours: the
    // four holders under 32784 share both place and id.
    for (const auto& c : controls)
      if (c->place == Q(row.place) && c->id == row.id &&
          (row.id != 0 || c->caption == Platform::Utf8ToWide(row.caption)))
        found.push_back(c.get());
    // Stops the test on failure, because the next line takes the first element.
    ASSERT_EQ(found.size(), 1u) << "once in its place";
    const RibbonControl& c = *found[0];
    EXPECT_EQ(c.kind, row.kind);
    EXPECT_EQ(c.caption, Platform::Utf8ToWide(row.caption));
    EXPECT_EQ(c.tooltip, Platform::Utf8ToWide(row.tooltip));
    EXPECT_EQ(c.icon, row.icon);
    EXPECT_EQ(c.beginGroup, row.begin);
    EXPECT_EQ(c.defaultItem, row.isDefault);
    // A combo box is checked through its widget, and the checks on actions, icons and menus below
    // do not apply to it.
    if (row.kind == C) {
      ASSERT_EQ(c.widget, ribbon->addressBox);
      continue;
    }
    ASSERT_NE(c.action, nullptr);
    EXPECT_EQ(c.action->text(), Q(row.caption)) << "an empty pack shows the text id";
    // Skipped for an empty tooltip, because QAction then answers with its text instead of an empty
    // string.
    if (*row.tooltip) {
      EXPECT_EQ(c.action->toolTip(), Q(row.tooltip));
    }
    // Row 32855 names its own icon, 45018 names 45012, and 5002 has -1 and so falls back to
    // whatever is found for 5002.
    const QIcon expectedIcon = Ribbon::CommandIcon(row.icon >= 0 ? row.icon : row.id);
    EXPECT_EQ(c.action->icon().isNull(), expectedIcon.isNull());
    // A named icon has to exist and match in its pixels. For the fallback only presence or absence
    // is compared, since many of those commands have no icon.
    if (row.icon >= 0) {
      ASSERT_FALSE(expectedIcon.isNull()) << "a strip holds the icon";
      EXPECT_EQ(IconImage(c.action->icon(), 32), IconImage(expectedIcon, 32));
    }
    // Combo boxes have left the loop by now, so each kind other than a plain button is expected to
    // carry a menu.
    const bool hasMenu = row.kind != B;
    // A tool button exists for controls placed directly in a group; the others are entries of a
    // menu and are checked through the menu that owns them.
    if (c.button) {
      // A control of a group.
      // Large captions may take two lines.
      EXPECT_EQ(c.button->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), Q(row.caption));
      if (*row.tooltip) {
        EXPECT_EQ(c.button->toolTip(), Q(row.tooltip));
      }
      EXPECT_EQ(c.button->isEnabled(), c.action->isEnabled());
      // MenuButtonPopup separates the two halves: the main part runs the command and the arrow
      // opens the menu.
      if (row.kind == S) {
        EXPECT_EQ(c.button->popupMode(), QToolButton::MenuButtonPopup);
      }
      // InstantPopup opens the menu wherever the button is pressed, so such a button does not run
      // a command by itself, not even the ButtonPopup kind.
      if (row.kind == P || row.kind == BP) {
        EXPECT_EQ(c.button->popupMode(), QToolButton::InstantPopup);
      }
      if (hasMenu) {
        EXPECT_EQ(c.button->menu(), c.menu);
      }
    } else {
      // An item of a menu, behind a separator when it begins a group.
      ASSERT_NE(c.owner, nullptr);
      const QList<QAction*> items = c.owner->actions();
      const qsizetype at = items.indexOf(c.action);
      ASSERT_GE(at, 0);
      // At index 0 there is nothing to be divided from, so both sides are false even when the row
      // begins a group. Further down, a separator must stand directly before the item exactly when
      // the row says so.
      EXPECT_EQ(at > 0 && items[at - 1]->isSeparator(), row.begin && at > 0);
      EXPECT_EQ(c.action->menu() != nullptr, hasMenu);
      EXPECT_EQ(c.action->font().bold(), row.isDefault);
      // QMenu keeps a single default action, so this also shows that no other item took the role
      // afterwards.
      if (row.isDefault) {
        EXPECT_EQ(c.owner->defaultAction(), c.action);
      }
    }
    // Controls with a command share its one action; popups and menu holders have their own.
    if (row.id != 0 && (row.kind == B || (c.button && row.kind != P))) {
      // For 4014 this means that the buttons on both tabs hold the same action, so enabling or
      // triggering it affects them together. A popup such as 23846 is left out although it has an
      // id.
      EXPECT_EQ(c.action, commands.FindAction(row.id));
    }
  }
}

TEST_F(RibbonTest, ControlsTheWindowChangesStayReachable) {
  const auto ribbon = Make();
  // Pairs each pointer the ribbon exposes with the id its control has in the table, so a pointer
  // set to the wrong control is caught as well as a missing one.
  const std::pair<RibbonControl*, int> kept[] = {
      {ribbon->goOnline, 45018},      {ribbon->statusPopup, 23846}, {ribbon->voipStatus, 33209},
      {ribbon->proactiveChat, 23848}, {ribbon->banVisitor, 23849},  {ribbon->refresh, 57610},
      {ribbon->canned, 5076},         {ribbon->invite, 40141},      {ribbon->remoteSupport, 33201}};
  for (const auto& [control, id] : kept) {
    ASSERT_NE(control, nullptr) << id;
    EXPECT_EQ(control->id, id);
    // A tool button shows that the pointer leads to the control in the group and not to a menu
    // entry.
    EXPECT_NE(control->button, nullptr) << id;
  }
  for (QMenu* menu : ribbon->transferMenus) EXPECT_NE(menu, nullptr);
  EXPECT_EQ(ribbon->accountsItem, nullptr) << "the accounts item comes with the account list";
  ASSERT_NE(ribbon->serverLinks, nullptr);
  ASSERT_NE(ribbon->webLinks, nullptr);
  EXPECT_NE(ribbon->serverLinks, ribbon->webLinks) << "each tab keeps its own link collection";
  for (QMenu* links : {ribbon->serverLinks, ribbon->webLinks}) {
    // One QAction can sit in several menus, so the two separate link menus are expected to contain
    // the very same actions.
    EXPECT_TRUE(links->actions().contains(commands.FindAction(32826)));
    EXPECT_TRUE(links->actions().contains(commands.FindAction(23859)));
  }
  // isHidden is used because the ribbon itself is not shown in this test: isVisible would be false
  // for all of its buttons, while isHidden reports the button's own state.
  EXPECT_TRUE(ribbon->goOnline->button->isHidden()) << "hidden until no account is online";
  // What the main window changes.
  EXPECT_FALSE(ribbon->IsControlVisible(45018));
  // IsControlVisible turns true although no window is on screen, so it reports the state set for
  // the control and not what can be seen.
  ribbon->SetControlVisible(45018, true);
  EXPECT_TRUE(ribbon->IsControlVisible(45018));
  ribbon->SetControlVisible(23846, false);
  EXPECT_FALSE(ribbon->IsControlVisible(23846));
  EXPECT_FALSE(ribbon->IsControlVisible(12345)) << "no such control";
  // With false as the second argument the text appears in the edit field only, and the list behind
  // it stays empty.
  ribbon->SetAddress(L"https://example.test/page", false);
  EXPECT_EQ(ribbon->addressBox->currentText(), QStringLiteral("https://example.test/page"));
  EXPECT_EQ(ribbon->addressBox->count(), 0) << "shown, not yet in the history";
  // No tab has the id 3, and the call reports that by its result.
  EXPECT_FALSE(ribbon->SelectTab(3));
  // Menus open whatever the commands' states; commands without a handler are disabled.
  EXPECT_TRUE(ribbon->statusPopup->button->isEnabled());
  EXPECT_TRUE(ribbon->canned->button->isEnabled());
  // The test registers no handlers, so these actions stay disabled, while the buttons checked
  // above have menus to open and remain usable.
  for (int id : {23855, 23856, 23858, 32826, 23859, 45012, 4009})
    EXPECT_FALSE(commands.FindAction(id)->isEnabled()) << id;
  EXPECT_TRUE(ribbon->AppButton()->menu() == ribbon->ApplicationMenu());
  // The default pack is loaded here, so the expected text is looked up and not written as an id.
  EXPECT_EQ(ribbon->AppButton()->text(), QString::fromStdWString(LangString(L"IDS_RIBBON_FILE")));
  EXPECT_EQ(ribbon->AppButton()->toolButtonStyle(), Qt::ToolButtonTextOnly);
}

TEST_F(RibbonTest, RefreshButtonFollowsStreamingUpdates) {
  for (int streaming : {0, 1}) {
    // Set before Make because the button's first state is decided while the ribbon is built.
    QN::GetAppSettings().general->STREAMINGUPDATE = streaming;
    const auto ribbon = Make();
    // With 0 the button starts out shown, with 1 it starts out hidden.
    EXPECT_EQ(ribbon->refresh->button->isHidden(), streaming != 0) << streaming;
    // Asks for the opposite of the starting state in both rounds: 0 goes from shown to hidden, 1
    // from hidden to shown. A call without effect would therefore fail either way.
    ribbon->SetRefreshVisible(streaming != 0);
    EXPECT_EQ(ribbon->refresh->button->isHidden(), streaming == 0) << "applied options";
  }
}

TEST_F(RibbonTest, TabsAreSelectedByIdAndByHandChangeOnlyThePage) {
  const auto ribbon = Make();
  EXPECT_EQ(ribbon->CurrentTab(), Ribbon::kServerTab);
  int updates = 0;
  // Counts update passes, to show that changing the tab runs none.
  commands.SetUpdater([&] { ++updates; });
  // Emits the tab bar's change signal as a click would, and shows that index 1 belongs to the Web
  // tab's id.
  ribbon->Tabs()->setCurrentIndex(1);  // a click
  EXPECT_EQ(ribbon->CurrentTab(), Ribbon::kWebTab);
  // isVisibleTo tells whether the page would be visible if the ribbon were, which works without
  // showing a window.
  EXPECT_TRUE(ribbon->TabPage(Ribbon::kWebTab)->isVisibleTo(ribbon.get()));
  EXPECT_FALSE(ribbon->TabPage(Ribbon::kServerTab)->isVisibleTo(ribbon.get()));
  // Checked as well as the counter, because a requested pass would run only later, from the event
  // loop.
  EXPECT_FALSE(commands.IsUpdatePending());
  ribbon->SelectTab(Ribbon::kServerTab);
  EXPECT_EQ(ribbon->CurrentTab(), Ribbon::kServerTab);
  EXPECT_EQ(updates, 0);
  // The updater refers to a local of this test, while the registry belongs to the fixture and
  // lives on after the local is gone.
  commands.SetUpdater(nullptr);
}

TEST_F(RibbonTest, IconStripsHoldOneIconPerCommandInOrder) {
  const QPixmap large = Telvar::ResourcePixmap(Telvar::IDB_RIBBON_LARGE);
  const QPixmap small = Telvar::ResourcePixmap(Telvar::IDB_RIBBON_SMALL);
  // The id lists and the pictures have to agree: 45 icons of 32 pixels make a strip 1440 wide, and
  // 29 of 16 pixels make 464. An icon added to one side only would shift or lose the others.
  ASSERT_EQ(Ribbon::LargeStripIds().size(), 45u);
  ASSERT_EQ(Ribbon::SmallStripIds().size(), 29u);
  EXPECT_EQ(large.size(), QSize(45 * 32, 32));
  EXPECT_EQ(small.size(), QSize(29 * 16, 16));
  // Cut by index: the fifth icon of each strip is the invisible status's.
  EXPECT_EQ(IconImage(Ribbon::CommandIcon(45016), 32), large.copy(4 * 32, 0, 32, 32).toImage());
  // The same index in the small strip starts at x = 4 * 16 = 64. Asking for 16 pixels has to give
  // that drawing and not a reduced copy of the large one.
  EXPECT_EQ(Ribbon::CommandIcon(45016).pixmap(16, 16).toImage(),
            small.copy(4 * 16, 0, 16, 16).toImage());
  EXPECT_TRUE(Ribbon::CommandIcon(32780).isNull()) << "no strip holds it";
  // Only the large strip has the new-tab icon: the small size is scaled from it.
  EXPECT_FALSE(Ribbon::CommandIcon(4014).pixmap(16, 16).isNull());
}

TEST_F(RibbonTest, AddressHistoryKeepsTwentyMostRecentFirst) {
  {
    const auto ribbon = Make();
    Telvar::PersistentQueueComboBox* box = ribbon->addressBox;
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEditable());
    EXPECT_EQ(box->width(), Ribbon::kAddressWidth);
    EXPECT_EQ(box->count(), 0);
    // Five more than the limit of twenty, so the oldest entries, 1 to 5, fall out and 25 down to 6
    // remain.
    for (int i = 1; i <= 25; ++i) box->Push(QStringLiteral("https://example.test/%1").arg(i));
    box->Push(QStringLiteral("https://example.test/10"));  // seen again: to the top
    EXPECT_EQ(box->count(), Ribbon::kAddressHistory);
    // The block ends after this, destroying the first ribbon, so what the second one shows can
    // only come from the stored history.
    ASSERT_TRUE(box->Save());
  }
  const auto ribbon = Make();  // loads at creation
  Telvar::PersistentQueueComboBox* box = ribbon->addressBox;
  ASSERT_EQ(box->count(), Ribbon::kAddressHistory);
  EXPECT_EQ(box->itemText(0), QStringLiteral("https://example.test/10"));
  EXPECT_EQ(box->itemText(1), QStringLiteral("https://example.test/25"));
  // Entry 10 was moved, not copied, so the order is 10, then 25 down to 11, then 9 down to 6: 1 +
  // 15 + 4 = 20 entries. A second copy of 10 would have pushed 6 out of the last place.
  EXPECT_EQ(box->itemText(19), QStringLiteral("https://example.test/6")) << "1 to 5 dropped";
  EXPECT_EQ(box->findText(QStringLiteral("https://example.test/10")), 0) << "once only";
}

// The registry.

TEST(CommandRegistryTest, OneHandlerPerIdAndRangesNeverOverlap) {
  UiTest::EnsureApp();
  QN::CommandRegistry commands;
  // Asking for an action creates it even when nothing serves the id yet, so menus can be built
  // before handlers are registered.
  QAction* early = commands.Action(100);
  EXPECT_FALSE(early->isEnabled()) << "no handler yet";
  std::vector<std::pair<int, QVariant>> runs;
  // Registering a handler enables the action handed out earlier; the pointer stays valid and does
  // not have to be fetched again.
  ASSERT_TRUE(commands.On(100, [&](int id, const QVariant& data) { runs.emplace_back(id, data); }));
  EXPECT_TRUE(early->isEnabled());
  EXPECT_EQ(commands.Action(100), early) << "one action per id";

  // Attempts the registry must turn down. They are stored as functions so that each runs inside
  // the loop under its own name. Id 100 already has a handler and also lies within 90 to 110, and
  // 299 is below 300, so that range holds no id.
  const struct {
    const char* what;
    std::function<bool()> attempt;
  } refused[] = {
      {"second handler", [&] { return commands.On(100, [](int, const QVariant&) {}); }},
      {"range over a handled id",
       [&] { return commands.OnRange(90, 110, [](int, const QVariant&) {}); }},
      {"empty range", [&] { return commands.OnRange(300, 299, [](int, const QVariant&) {}); }},
  };
  for (const auto& r : refused) EXPECT_FALSE(r.attempt()) << r.what;

  std::vector<int> offsets;
  // Both ends belong to the range, and the handler receives the distance from the start instead of
  // the id.
  ASSERT_TRUE(
      commands.OnRange(200, 210, [&](int offset, const QVariant&) { offsets.push_back(offset); }));
  EXPECT_FALSE(commands.OnRange(205, 220, [](int, const QVariant&) {})) << "overlaps the end";
  EXPECT_FALSE(commands.OnRange(190, 200, [](int, const QVariant&) {})) << "overlaps the start";
  EXPECT_FALSE(commands.On(210, [](int, const QVariant&) {})) << "inside a range";
  // 210 is the last id taken, so 211 is free. This fixes the end as inclusive without blocking the
  // neighbour.
  EXPECT_TRUE(commands.OnRange(211, 212, [](int, const QVariant&) {})) << "just after";

  EXPECT_TRUE(commands.Action(204)->isEnabled());
  // Triggering the action and calling Dispatch reach the same handler: 204, 200 and 210 minus the
  // start 200 give 4, 0 and 10, in the order of the calls.
  commands.Action(204)->trigger();
  EXPECT_TRUE(commands.Dispatch(200));
  EXPECT_TRUE(commands.Dispatch(210));
  EXPECT_EQ(offsets, (std::vector<int>{4, 0, 10}));
  EXPECT_FALSE(commands.Dispatch(150)) << "nothing serves it";

  // A run-time item carries its target; the handler receives it.
  QObject owner;
  // Gives a further action for command 100 with its own text and data, separate from the shared
  // one, so several entries can run one command for different targets.
  QAction* item = commands.CreateItemAction(100, QStringLiteral("Support desk"),
                                            QStringLiteral("guid-7"), &owner);
  EXPECT_NE(item, early);
  item->trigger();
  early->trigger();
  // Exactly two runs, both in the first handler, so the refused second registration has not
  // replaced it. The item's run carries its data, while the shared action passes an invalid
  // QVariant.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].second.toString(), QStringLiteral("guid-7"));
  EXPECT_FALSE(runs[1].second.isValid());
  // An item made for an id without a handler starts out disabled, like the shared actions.
  EXPECT_FALSE(commands.CreateItemAction(150, {}, {}, &owner)->isEnabled());
}

TEST(CommandRegistryTest, UpdateRequestsCoalesceIntoOnePass) {
  UiTest::EnsureApp();
  QN::CommandRegistry commands;
  int passes = 0;
  commands.SetUpdater([&] { ++passes; });
  ASSERT_TRUE(commands.On(1, [](int, const QVariant&) {}));
  // A dispatch asks for a pass by itself, so this and the two calls after it make three requests
  // for what must become one pass.
  commands.Dispatch(1);
  commands.RequestUpdate();
  commands.Dispatch(1);
  EXPECT_EQ(passes, 0) << "not during the dispatch";
  EXPECT_TRUE(commands.IsUpdatePending());
  // The requested pass waits in the event queue and runs here, after the handlers have returned.
  QCoreApplication::processEvents();
  EXPECT_EQ(passes, 1);
  EXPECT_FALSE(commands.IsUpdatePending());
  // Runs the updater at once, without the event loop, for callers that need current states
  // immediately.
  commands.UpdateNow();  // a menu opening
  EXPECT_EQ(passes, 2);
}

TEST(CommandRegistryTest, InputAsksForAPassAndNothingElseRunsOne) {
  UiTest::EnsureApp();
  QN::CommandRegistry commands;
  // The registry is not told about this widget, so it has to notice input anywhere in the
  // application.
  QLineEdit edit;
  edit.show();
  edit.activateWindow();
  // Processes events until the window is active, so that the input sent below reaches it as it
  // would from a user.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
  int passes = 0;
  commands.SetUpdater([&] { ++passes; });
  struct Input {
    const char* name;
    std::function<void()> send;
  };
  // A double click consists of several presses and releases, yet it has to end in one pass like a
  // single key.
  const Input inputs[] = {
      {"a key", [&] { QTest::keyClick(&edit, Qt::Key_A); }},
      {"a click", [&] { QTest::mouseClick(&edit, Qt::LeftButton); }},
      {"a double click", [&] { QTest::mouseDClick(&edit, Qt::LeftButton); }},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    // The counter runs on through all inputs, so each round compares with its own start.
    const int before = passes;
    input.send();
    EXPECT_TRUE(commands.IsUpdatePending());
    QCoreApplication::processEvents();
    EXPECT_EQ(passes, before + 1) << "one pass for the whole input";
  }
  // A console left alone runs no pass: nothing has changed what the states read.
  const int settled = passes;
  // Runs the event loop for up to 1.5 seconds and returns early if a pass happens, so false means
  // that no timer or leftover event started one.
  EXPECT_FALSE(QTest::qWaitFor([&] { return passes != settled; }, 1500)) << "a pass of its own";
  commands.SetUpdater(nullptr);
  QTest::keyClick(&edit, Qt::Key_B);
  EXPECT_FALSE(commands.IsUpdatePending()) << "without an updater input asks for nothing";
}

// Both tabs fit the window, narrowing their buttons only when they must; pictures of both.
TEST_F(RibbonTest, TabsNarrowTheirButtonsOnlyToFitTheWindow) {
  QMainWindow window;
  auto ribbon = Make();
  // setMenuWidget takes ownership, so the smart pointer must let go or the ribbon would be deleted
  // twice.
  Ribbon* shown = ribbon.release();
  window.setMenuWidget(shown);
  window.show();
  // Pictures are written only when this variable names a folder; the checks run either way.
  const char* folder = std::getenv("TELVAR_RIBBON_SHOTS");
  // From wide to narrow: the first width has room for full captions, the second is the default
  // window width, where buttons may have to shrink.
  for (int width : {1800, 1000}) {
    window.resize(width, 700);
    for (int tab : {Ribbon::kServerTab, Ribbon::kWebTab}) {
      SCOPED_TRACE(std::to_string(width) + " px, tab " + std::to_string(tab));
      shown->SelectTab(tab);
      // Layouts settle through posted events.
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      QWidget* page = shown->TabPage(tab);
      // A page wanting more than the window's width would be cut off or would force the window
      // wider.
      EXPECT_LE(page->sizeHint().width(), window.width());
      if (width == 1800) {
        EXPECT_EQ(shown->CompactLevel(tab), 0) << "room for every caption";
      }
      for (QToolButton* button : page->findChildren<QToolButton*>()) {
        // Hidden buttons take no part in the layout, so their geometry says nothing about the fit.
        if (button->isHidden()) continue;
        // A button's position is relative to its direct parent, so it is converted to the page's
        // coordinates before the comparison.
        const QRect inPage(button->mapTo(page, QPoint()), button->size());
        EXPECT_TRUE(page->rect().contains(inPage)) << button->text().toStdString();
        // Fitting the page is not enough: a button squeezed below its minimum would clip its icon
        // or caption.
        EXPECT_GE(button->width(), button->minimumSizeHint().width())
            << button->text().toStdString();
      }
      if (folder) {
        const QString name = QStringLiteral("ribbon-%1-tab%2.png").arg(width).arg(tab);
        shown->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
      }
    }
  }
  // The window still has the last width, 1000, so this speaks for the narrow case.
  EXPECT_EQ(shown->CompactLevel(Ribbon::kWebTab), 0) << "the Web tab always has room";
}

// The ribbon in a main window of the default size, at both UI font sizes.
std::unique_ptr<QWidget> RibbonWindow(int tab) {
  // Uses EXPECT because the function returns a value. The default pack is loaded so that the real
  // captions, not ids, are measured.
  EXPECT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  auto window = std::make_unique<QMainWindow>();
  window->resize(1000, 700);
  // The registry is created on the heap and given the window, because a local one would be gone
  // when this function returns while the ribbon goes on using it.
  auto* ribbon = new Ribbon(*new QN::CommandRegistry(window.get()), window.get());
  EXPECT_TRUE(ribbon->CreateRibbonBar());
  ribbon->SelectTab(tab);
  window->setMenuWidget(ribbon);
  return window;
}
// Passes a function instead of a finished window, so the check itself decides when the window is
// built.
TELVAR_FIT_CHECK(RibbonServerTab, [] { return RibbonWindow(Ribbon::kServerTab); })
TELVAR_FIT_CHECK(RibbonWebTab, [] { return RibbonWindow(Ribbon::kWebTab); })

}  // namespace

// The command-state rules over hand-made snapshots, and the dynamic menus as trees built from
// small update answers and login records, then shown in a real menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <functional>

#include "console/connection/UpdateReader.h"
#include "console/connection/UserAgent.h"
#include "console/shell/CommandMenus.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/CommandStates.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "shared/XmlDocument.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::CommandFacts;
using QN::CommandState;
using QN::MenuItem;

// The rules take a plain CommandFacts snapshot, so the helpers build typical situations by setting
// fields, and the tests then change single facts. No account, chat or connection has to exist.
class CommandStatesTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite rather than per test; the tests only read the loaded language
  // pack.
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(
        Platform::Utf8ToWide(TestSupport::SourceDir() + "/resources/lang/default.xml")));
  }

  // Indexes the states by command id so that tests can look them up. A command for which no state
  // was produced is missing from the map, and operator[] would insert a blank one, so presence is
  // checked with count() where it is in doubt.
  static std::map<int, CommandState> Evaluate(const CommandFacts& facts) {
    std::map<int, CommandState> byId;
    for (const CommandState& state : QN::EvaluateCommandStates(facts)) {
      // Two states for one id would make the result depend on their order, so a duplicate is
      // reported before the later one overwrites the earlier.
      EXPECT_EQ(byId.count(state.id), 0u) << "two rules for " << state.id;
      byId[state.id] = state;
    }
    return byId;
  }

  // A logged-in current account with its server tab on the grid.
  static CommandFacts Online() {
    // Fields not set here keep their defaults; there is no visitor and no chat until a test adds
    // one.
    CommandFacts f;
    f.hasCurrent = f.loggedIn = true;
    f.status = 1;
    f.hasServerView = true;
    f.hasMap = true;
    return f;
  }
  // The chat states used below are 1 for browsing, 2 for asking for a chat and 3 for already
  // chatting. The default address is IPv4, so it has class networks to ban.
  static CommandFacts WithVisitor(int32_t chatState, const wchar_t* address = L"10.1.2.3") {
    CommandFacts f = Online();
    f.hasVisitor = true;
    f.visitorChatState = chatState;
    f.visitorAddress = address;
    return f;
  }
  // A chat tab whose chat runs; `observed` and `staff` as the chat's own check would answer.
  static CommandFacts InChat(bool observed, bool staff) {
    // The selected visitor would enable 23848 and the ban items in the server tab. Keeping it
    // proves that the chat tab turns them off by itself.
    CommandFacts f = WithVisitor(1);  // a visitor stays selected in the server tab
    f.chatTab = f.hasActiveChat = true;
    f.observed = observed;
    // The three flags grow stricter: the first holds even when observed, the second needs an
    // unobserved chat, the third also excludes staff chats. InChat(false, true) therefore gives
    // true, true, false.
    f.chatUsableAlways = true;
    f.chatUsableStaff = !observed;
    f.chatUsableStrict = !observed && !staff;
    // Remote support and the phone are all switched on, so a case can switch off a single one and
    // see what depends on it.
    f.remoteSupport = f.chatRemoteSupport = true;
    f.phoneStarted = f.phoneRegistered = true;
    return f;
  }
};

TEST_F(CommandStatesTest, StatusIconAndAccountMenuBlocks) {
  // Statuses 3 and 6 share the away icon, and values without an icon of their own, here 0 and 99,
  // fall back to 45012, the icon of status 1.
  const std::pair<int32_t, int> icons[] = {{1, 45012}, {2, 45011}, {3, 45013}, {6, 45013},
                                           {4, 45014}, {5, 45015}, {7, 45016}, {0, 45012},
                                           {99, 45012}};
  for (auto [status, icon] : icons) EXPECT_EQ(QN::StatusIconId(status), icon) << status;
  // Each status owns a run of 50 ids, one per account: 45151 to 45200 mean status 1, and 45201
  // starts status 3. Ids outside the runs, such as 45099 and 45401, read as 2.
  const std::pair<int, int32_t> blocks[] = {{45099, 2}, {45100, 2}, {45150, 2}, {45151, 1},
                                            {45200, 1}, {45201, 3}, {45251, 4}, {45301, 5},
                                            {45351, 7}, {45400, 7}, {45401, 2}};
  for (auto [id, status] : blocks) EXPECT_EQ(QN::StatusFromAccountMenuId(id), status) << id;
  // Automatic away checks the away item of the account's menu.
  EXPECT_TRUE(QN::AccountStatusItemChecked(45201, 6));
  // Status 6 counts as away only; it must not check the online item.
  EXPECT_FALSE(QN::AccountStatusItemChecked(45151, 6));
  // Index 49 is the fiftieth account, whose offline item is 45100 + 49 = 45149.
  EXPECT_TRUE(QN::AccountStatusItemChecked(45100 + 49, 2));
}

TEST_F(CommandStatesTest, StatusControlFollowsTheCurrentAccount) {
  // No account: offline text and icon, disabled, the status items untouched.
  auto none = Evaluate(CommandFacts{});
  EXPECT_FALSE(*none[23846].enabled);
  EXPECT_EQ(*none[23846].text, QN::GetStatusText(2));
  EXPECT_EQ(*none[23846].icon, 45011);
  for (int id = 45011; id <= 45016; ++id) EXPECT_EQ(none.count(id), 0u) << id;

  // An account that is not logged in shows offline too, but its status items follow it.
  CommandFacts loggedOut = Online();
  // `hasCurrent` stays true, and that is the difference from the empty snapshot above: the status
  // items now get states, and the offline one is checked.
  loggedOut.loggedIn = false;
  loggedOut.status = 2;
  auto out = Evaluate(loggedOut);
  EXPECT_FALSE(*out[23846].enabled);
  EXPECT_TRUE(*out[45011].checked);

  // Automatic away: the away icon and item.
  CommandFacts autoAway = Online();
  autoAway.status = 6;
  auto away = Evaluate(autoAway);
  EXPECT_TRUE(*away[23846].enabled);
  EXPECT_EQ(*away[23846].icon, 45013);
  // Exactly one item is checked. For status 6 it is 45013, the same number as the icon.
  for (int id = 45011; id <= 45016; ++id) EXPECT_EQ(*away[id].checked, id == 45013) << id;

  // A status outside 1-7 checks none.
  CommandFacts odd = Online();
  // Unlike the case without an account, the six states are present with `checked` false, so a
  // check left from before is cleared.
  odd.status = 9;
  auto unknown = Evaluate(odd);
  for (int id = 45011; id <= 45016; ++id) EXPECT_FALSE(*unknown[id].checked) << id;
}

TEST_F(CommandStatesTest, EnabledByTheFacts) {
  // Takes the facts by value and returns the changed copy, so a table row differs from its base
  // only in what its lambda sets.
  const auto set = [](CommandFacts f, std::function<void(CommandFacts&)> change) {
    change(f);
    return f;
  };
  // Each row lists only the commands that matter to it; an id in neither list is not checked.
  // Comparing neighbouring rows shows what a fact controls: losing the map turns off 32875 but not
  // 32874, and an IPv6 address keeps the single-address ban 291 while 292 to 294 go off.
  const struct Case {
    const char* name;
    CommandFacts facts;
    std::vector<int> enabled, disabled;
  } cases[] = {
      {"no account", CommandFacts{},
       {4014, 4015, 32853, 32854, 40140, 33205},
       {32874, 32875, 57610, 23848, 23849, 291, 292, 295, 23847, 22786, 33212, 33201, 297, 33209,
        5076, 32784, 40141, 32791, 33233, 32790, 4009, 4011, 4012, 23859}},
      {"online, no visitor", Online(),
       {32874, 32875, 57610, 33212, 23851, 23852, 32860},
       {23848, 23849, 291, 292, 293, 294, 295, 296, 23847, 22786, 33201, 297}},
      {"no map", set(Online(), [](auto& f) { f.hasMap = false; }), {32874}, {32875}},
      {"streaming", set(Online(), [](auto& f) { f.streamingUpdate = true; }), {32874}, {57610}},
      {"pending chats, logged out",
       set(Online(), [](auto& f) { f.pendingChats = true, f.loggedIn = false; }),
       {23847, 22786},
       {32874, 57610, 33212}},
      {"remote support", set(Online(), [](auto& f) { f.remoteSupport = true; }), {33201, 297}, {}},
      {"browsing visitor", WithVisitor(1), {23848, 23849, 291, 292, 293, 294, 295, 296}, {}},
      {"visitor already chatting", WithVisitor(3), {23849, 291, 292}, {23848, 295, 296}},
      {"visitor asking for a chat", WithVisitor(2), {23849}, {23848, 295, 296}},
      {"IPv6 visitor", WithVisitor(1, L"2001:db8::1"), {23849, 291, 295}, {292, 293, 294}},
      {"visitor of a logged-out account",
       set(WithVisitor(1), [](auto& f) { f.loggedIn = false; }),
       {},
       {23848, 23849, 291, 295, 296}},
      {"visitor's chat", InChat(false, false),
       {5076, 33203, 33204, 32784, 40141, 33202, 32791, 33233, 367, 32790, 32789, 32792, 45007},
       {32874, 32875, 23848, 23849, 291, 292, 293, 294, 295, 296}},
      {"observed chat", InChat(true, false),
       {32791, 33233, 32790},
       {5076, 33203, 33204, 32784, 40141, 33202, 367}},
      {"staff chat", InChat(false, true),
       {5076, 33203, 33204, 32784, 40141, 32791, 33233},
       {367, 33202}},
      {"chat whose phone is not registered",
       set(InChat(false, false), [](auto& f) { f.phoneRegistered = false; }),
       {32784},
       {33202}},
      {"chat tab without its chat",
       set(InChat(false, false), [](auto& f) { f.hasActiveChat = false; }),
       {32790, 32789, 32792, 45007},
       {5076, 32784, 32791, 33233, 367}},
      {"loading page",
       set(CommandFacts{}, [](auto& f) { f.browserTab = f.loading = f.canGoBack = true; }),
       {4012, 4009, 23859},
       {4011, 4010}},
      {"loaded page", set(CommandFacts{}, [](auto& f) { f.browserTab = f.canGoForward = true; }),
       {4011, 4010, 23859},
       {4012, 4009}},
      {"phone started", set(CommandFacts{}, [](auto& f) { f.phoneStarted = true; }), {33209}, {}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure message, which otherwise would show only an id.
    SCOPED_TRACE(c.name);
    auto states = Evaluate(c.facts);
    for (int id : c.enabled) {
      // The rule must exist and must also say something about `enabled`, because the next line
      // dereferences that optional. ASSERT ends the test here, so the remaining rows are not
      // evaluated after such a failure.
      ASSERT_TRUE(states.count(id) && states[id].enabled) << id;
      EXPECT_TRUE(*states[id].enabled) << id;
    }
    for (int id : c.disabled) {
      ASSERT_TRUE(states.count(id) && states[id].enabled) << id;
      EXPECT_FALSE(*states[id].enabled) << id;
    }
  }
}

TEST_F(CommandStatesTest, ChecksAndCaptions) {
  CommandFacts f = WithVisitor(1);
  // View 2 is the one that checks 32875; view 1 would belong to its neighbour only if the rules
  // say so, hence both are checked.
  f.serverView = 2;
  f.phoneStatus = 3;
  f.alwaysOnTop = true;
  auto states = Evaluate(f);
  EXPECT_FALSE(*states[32874].checked);
  EXPECT_TRUE(*states[32875].checked);
  // The four phone items follow `phoneStatus` in order, so status 3 checks 33205 + 3 - 1 = 33207
  // and no other.
  for (int id = 33205; id <= 33208; ++id) EXPECT_EQ(*states[id].checked, id == 33207) << id;
  EXPECT_TRUE(*states[32854].checked);
  EXPECT_FALSE(*states[40140].checked);
  // Passes both when there is no state for 33233 and when there is one without a `checked` value;
  // either way the item keeps the check it has.
  EXPECT_EQ(states.count(33233) && states[33233].checked.has_value(), false)
      << "the roster check is left alone without a chat";

  // The ban items name what they ban.
  EXPECT_EQ(*states[291].text, L"Ban IP Address (10.1.2.3)");
  EXPECT_EQ(*states[294].text, L"Ban Class C Network (10.1.2.*)");
  EXPECT_EQ(*states[293].text, L"Ban Class B Network (10.1.*.*)");
  EXPECT_EQ(*states[292].text, L"Ban Class A Network (10.*.*.*)");
  // Without a visitor, or for an address without classes, the plain captions.
  auto plain = Evaluate(Online());
  EXPECT_EQ(*plain[293].text, LangString(L"IDS_RIBBON_SERVER_VIS_BANUSER_B"));
  auto v6 = Evaluate(WithVisitor(1, L"2001:db8::1"));
  // A single IPv6 address can still be banned, so 291 names it in full while the class items fall
  // back to their plain captions.
  EXPECT_EQ(*v6[291].text, L"Ban IP Address (2001:db8::1)");
  EXPECT_EQ(*v6[292].text, LangString(L"IDS_RIBBON_SERVER_VIS_BANUSER_A"));

  CommandFacts chat = InChat(false, false);
  chat.rosterShown = true;
  EXPECT_TRUE(*Evaluate(chat)[33233].checked);
}

// ---- menus ---------------------------------------------------------------------------------

std::shared_ptr<const QN::UpdateInfo> Update(const std::wstring& staffList) {
  // The fragment is wrapped in a root element so that callers can pass just the staff list.
  XmlDocument document;
  document.SetDocument(L"<r>" + staffList + L"</r>");
  // The own session id equals the `sessionid` of the entry "Me" in the transfer test, an online
  // entry that the expected menu does not list.
  return QN::ParseUpdate(document, L"ss-own", 1'800'000'000);
}

// id, caption, enabled, data and children, one line per item, indented by depth.
std::string Dump(const std::vector<MenuItem>& items, int depth = 0) {
  // Marks follow the caption in a fixed order: "(off)", the data in brackets, then "|" where a
  // group begins. `isMenu` and the tooltip are not printed, so tests check those separately.
  std::string out;
  for (const MenuItem& item : items) {
    out += std::string(depth * 2, ' ') + std::to_string(item.id) + " " +
           Platform::WideToUtf8(item.caption);
    if (!item.enabled) out += " (off)";
    if (item.data.isValid()) out += " [" + item.data.toString().toStdString() + "]";
    if (item.beginGroup) out += " |";
    out += "\n" + Dump(item.children, depth + 1);
  }
  return out;
}

TEST_F(CommandStatesTest, AccountsMenu) {
  using Entries = std::vector<QN::AccountMenuEntry>;
  // Without accounts the item keeps its command id but is no longer a menu.
  const MenuItem none = QN::BuildAccountsMenu({});
  EXPECT_EQ(none.id, 32864);
  EXPECT_FALSE(none.isMenu);

  // One account: its own menu, no all-accounts menu.
  const MenuItem one = QN::BuildAccountsMenu(Entries{{L"Sales", L"{g-s}", false}});
  ASSERT_TRUE(one.isMenu);
  ASSERT_EQ(one.children.size(), 1u);
  const std::string online = Platform::WideToUtf8(QN::GetStatusText(1));
  // The first account has index 0, so its ids are the first of each status run. Offline is listed
  // last, in a group of its own, although its run starts lowest. The data is the account's key,
  // not its position.
  EXPECT_EQ(Dump(one.children),
            "0 Sales\n"
            "  45151 " + online + " [{g-s}]\n"
            "  45201 " + Platform::WideToUtf8(QN::GetStatusText(3)) + " [{g-s}]\n"
            "  45251 " + Platform::WideToUtf8(QN::GetStatusText(4)) + " [{g-s}]\n"
            "  45301 " + Platform::WideToUtf8(QN::GetStatusText(5)) + " [{g-s}]\n"
            "  45351 " + Platform::WideToUtf8(QN::GetStatusText(7)) + " [{g-s}]\n"
            "  45100 " + Platform::WideToUtf8(QN::GetStatusText(2)) + " [{g-s}] |\n");

  // Sorted without regard to case; a pending removal is not listed but counts for the
  // all-accounts menu.
  const MenuItem three = QN::BuildAccountsMenu(Entries{{L"gamma", L"g3", false},
                                                        {L"beta", L"g2", false},
                                                        {L"Old", L"g0", true},
                                                        {L"Alpha", L"g1", false}});
  ASSERT_EQ(three.children.size(), 4u);
  EXPECT_EQ(three.children[0].caption, L"Alpha");
  EXPECT_EQ(three.children[1].caption, L"beta");
  EXPECT_EQ(three.children[2].caption, L"gamma");
  EXPECT_EQ(three.children[1].children[0].id, 45152);
  // The index is the place after sorting, not the place in the input: gamma was passed first but
  // is sorted third, so its offline item is 45100 + 2 = 45102. The data still names its account,
  // g3.
  EXPECT_EQ(three.children[2].children[5].id, 45102);
  EXPECT_EQ(three.children[2].children[5].data.toString(), "g3");
  const MenuItem& all = three.children[3];
  EXPECT_EQ(all.caption, LangString(L"IDS_MENU_ALL"));
  EXPECT_TRUE(all.beginGroup);
  std::vector<int> ids;
  for (const MenuItem& item : all.children) ids.push_back(item.id);
  // These ids lie outside the per-account runs, so a command for all accounts cannot be taken for
  // one account's item. The lowest, 45017, comes last.
  EXPECT_EQ(ids, (std::vector<int>{45018, 45019, 45020, 45021, 45022, 45017}));
  // Only one account is listed, yet the pending one still brings in the all-accounts menu, which
  // makes two children.
  const MenuItem pendingOnly =
      QN::BuildAccountsMenu(Entries{{L"Kept", L"k", false}, {L"Going", L"x", true}});
  ASSERT_EQ(pendingOnly.children.size(), 2u) << "one account and the all-accounts menu";

  // Past the 50th account the blocks would overlap: left out.
  Entries many;
  // Counting from 100 gives every name three digits, so sorting by text keeps the numeric order.
  for (int i = 0; i < 52; ++i) many.push_back({L"a" + std::to_wstring(100 + i), L"g", false});
  const MenuItem full = QN::BuildAccountsMenu(many);
  // Fifty accounts and the all-accounts menu make 51. The last account's online item is 45151 + 49
  // = 45200; one more would give 45201, which is already the first account's away item.
  ASSERT_EQ(full.children.size(), 51u);
  EXPECT_EQ(full.children[49].children[0].id, 45200);
}

TEST_F(CommandStatesTest, TransferMenus) {
  EXPECT_TRUE(QN::BuildStaffMenu(nullptr, 41000).empty()) << "no update: nothing to offer";

  // An update with an empty list gives a disabled placeholder, unlike a null update, which gives
  // no items at all. The temporary shared_ptr lives until the end of the full expression, long
  // enough for the menu to be built.
  EXPECT_EQ(Dump(QN::BuildStaffMenu(Update(L"<stafflist/>").get(), 41000)),
            "0 No Staff Groups (off)\n");

  // The entries cover one rule each: the own session, status 7, an id too large for the range,
  // another status that stays listed, an offline member, and a group without members whose own id
  // is too large.
  const auto update = Update(
      L"<stafflist>"
      L"<staffgroup staffgroupid='2' title='Sales'>"
      L"<staff sessionid='ss-own' staffid='1' fullname='Me' status='1'/>"
      L"<staff staffid='5' fullname='Ann' status='1'/>"
      L"<staff staffid='6' fullname='Bob' status='7'/>"
      L"<staff staffid='1500' fullname='Far' status='1'/>"
      L"<staff staffid='8' fullname='Cy' status='3'/></staffgroup>"
      L"<staffgroup staffgroupid='3' title='Night'><staff staffid='9' fullname='Dee' status='2'/>"
      L"</staffgroup>"
      L"<staffgroup staffgroupid='4000' title='Huge'/>"
      L"</stafflist>");
  // An item's id is the base plus the staff id, so Ann is 41000 + 5 = 41005. Headings have id 0
  // and need no number of their own, which is why Huge still appears here.
  EXPECT_EQ(Dump(QN::BuildStaffMenu(update.get(), 41000)),
            "0 Sales\n"
            "  41005 Ann [5]\n"
            "  41008 Cy [8]\n"
            "0 Night\n"
            "  0 No Staff Online (off)\n"
            "0 Huge\n"
            "  0 No Staff Online (off)\n");
  // Searching backwards from position 0 can match only at the start, so this checks just the first
  // lines. With the other base Ann becomes 46000 + 5 = 46005.
  EXPECT_EQ(Dump(QN::BuildStaffMenu(update.get(), 46000)).rfind("0 Sales\n  46005 Ann [5]\n", 0), 0u)
      << "the invitation menu's base";
  EXPECT_EQ(QN::BuildStaffMenu(update.get(), 41000)[0].children[0].tooltip,
            L"Bring Ann into the chat.");
  // The all-offline group is still a group to transfer to.
  EXPECT_EQ(Dump(QN::BuildStaffGroupMenu(update.get())), "42003 Sales [2]\n42004 Night [3]\n");

  QN::LoginInfo login;
  EXPECT_EQ(Dump(QN::BuildDepartmentMenu(login)), "0 No Departments (off)\n");
  EXPECT_EQ(Dump(QN::BuildSkillMenu(login)), "0 No Skill Sets (off)\n");
  QN::DepartmentInfo support{4, 0, true, L"Support", true, {}};
  // Both sub-departments carry 4, Support's id, as their parent. Id 2000 is too large for the
  // command range, so Far must disappear from the menu.
  support.subDepartments = {{7, 4, true, L"Billing", false, {}}, {2000, 4, true, L"Far", false, {}}};
  login.departments = {{1, 0, true, L"General", false, {}}, support};
  // Skill commands are numbered 44003 + id, so French is 44006; id 1001 is just beyond what the
  // menu accepts.
  login.chatSkills = {{3, L"French"}, {1001, L"Too far"}};
  const auto departments = QN::BuildDepartmentMenu(login);
  // Departments are numbered 43002 + id at any depth: 1, 4 and 7 give 43003, 43006 and 43009.
  EXPECT_EQ(Dump(departments),
            "43003 General [1]\n"
            "43006 Support [4]\n"
            "  43009 Billing [7]\n");
  EXPECT_TRUE(departments[1].isMenu) << "a command and a menu";
  // A department that opens a sub-menu shows its plain title as tooltip; one without children gets
  // the transfer sentence.
  EXPECT_EQ(departments[1].tooltip, L"Support");
  EXPECT_EQ(departments[1].children[0].tooltip, L"Transfer the chat to the department Billing.");
  EXPECT_EQ(Dump(QN::BuildSkillMenu(login)), "44006 French [3]\n");
}

TEST_F(CommandStatesTest, CannedMenu) {
  QN::CannedCategory root;
  // The placeholder's id is -1 here, while the empty transfer menus use 0.
  EXPECT_EQ(Dump(QN::BuildCannedMenu(root)), "-1 No Canned Responses (off)\n");

  QN::CannedCategory sub;
  sub.id = 2;
  sub.title = L"beta";
  QN::CannedCategory nested;
  nested.id = 3;
  nested.title = L"Deep";
  nested.SetResponses({{11, {11, L"inner", {}}}});
  // The tree is filled from the innermost category outwards, so each one is complete before it is
  // added to its parent.
  sub.AddSubCategory(nested);
  sub.SetResponses({{12, {12, L"zed", {}}}, {13, {13, L"Alpha", {}}}});
  QN::CannedCategory first;
  first.id = 5;
  first.title = L"Alpha";
  root.AddSubCategory(sub);
  root.AddSubCategory(first);
  // Response commands are numbered 33234 + id. Id 9000 and id 1800, which would give 35034, are
  // both left out of the menu.
  root.SetResponses({{1, {1, L"hello", {}}}, {9000, {9000, L"out of range", {}}},
                     {1800, {1800, L"on a link's command", {}}}});
  // Categories come before responses, and both are sorted by title without regard to case: Alpha
  // (13) stands before zed (12) despite its higher id. The hotkeys entry closes the top level
  // only.
  EXPECT_EQ(Dump(QN::BuildCannedMenu(root)),
            "0 Alpha\n"
            "0 beta\n"
            "  0 Deep\n"
            "    33245 inner [11]\n"
            "  33247 Alpha [13]\n"
            "  33246 zed [12]\n"
            "33235 hello [1]\n"
            "40142 Hotkeys... |\n");
}

TEST_F(CommandStatesTest, RenderedMenuCarriesTargetsAndFollowsHandlers) {
  QN::CommandRegistry commands;
  std::vector<std::pair<int, qlonglong>> run;
  // One handler serves the whole range and receives the id minus 43002, which is the department id
  // again: 43006 arrives as 4. It is registered before rendering, since an item without a handler
  // is rendered disabled.
  ASSERT_TRUE(commands.OnRange(43002, 44002, [&](int offset, const QVariant& data) {
    run.emplace_back(offset, data.toLongLong());
  }));
  QN::LoginInfo login;
  QN::DepartmentInfo support{4, 0, true, L"Support", true, {}};
  support.subDepartments = {{7, 4, true, L"Billing", false, {}}};
  login.departments = {support};
  login.chatSkills = {{3, L"French"}};

  QMenu menu;
  QN::RenderMenu(&menu, QN::BuildDepartmentMenu(login), commands);
  ASSERT_EQ(menu.actions().size(), 1);
  QMenu* sub = menu.actions()[0]->menu();
  // The size is asserted before the entries are indexed, as the three actions are used by position
  // below.
  ASSERT_NE(sub, nullptr);
  // The department itself, a separator, then its sub-department.
  ASSERT_EQ(sub->actions().size(), 3);
  EXPECT_EQ(sub->actions()[0]->text(), "Support");
  EXPECT_TRUE(sub->actions()[1]->isSeparator());
  sub->actions()[0]->trigger();
  sub->actions()[2]->trigger();
  // Offset and data agree for both the department and its sub-department, so the target arrives by
  // either way.
  EXPECT_EQ(run, (std::vector<std::pair<int, qlonglong>>{{4, 4}, {7, 7}}));

  // Rendering again replaces everything; items without a handler stay disabled.
  QN::RenderMenu(&menu, QN::BuildSkillMenu(login), commands);
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text(), "French");
  // French is command 44006, past the end of the registered range at 44002, so no handler covers
  // it.
  EXPECT_FALSE(menu.actions()[0]->isEnabled());
  // An empty item list still clears what the previous call put into the menu.
  QN::RenderMenu(&menu, {}, commands);
  EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(CommandStatesTest, KeysActOnlyWhereTheButtonWould) {
  QN::CommandRegistry commands;
  int runs = 0;
  bool allowed = false;
  ASSERT_TRUE(commands.On(23848, [&](int, const QVariant&) { ++runs; }));
  ASSERT_TRUE(commands.On(5001, [&](int, const QVariant&) { ++runs; }));
  // The updater copies `allowed` into the action each time it runs, standing in for the pass that
  // applies the command states.
  commands.SetUpdater([&] { commands.Action(23848)->setEnabled(allowed); });
  commands.Action(23848)->setEnabled(true);  // a state one pass old
  // The action was enabled a moment ago, yet the call refuses: the updater has to run before the
  // enabled state is read, so an outdated state cannot let a key through.
  EXPECT_FALSE(commands.DispatchIfEnabled(23848));
  EXPECT_EQ(runs, 0);
  allowed = true;
  EXPECT_TRUE(commands.DispatchIfEnabled(23848));
  EXPECT_EQ(runs, 1);
  // A command without a rule runs while it has a handler.
  EXPECT_TRUE(commands.DispatchIfEnabled(5001));
  // 5002 has no handler, so the call returns false and the count stays at 2.
  EXPECT_FALSE(commands.DispatchIfEnabled(5002));
  EXPECT_EQ(runs, 2);
  // The updater refers to `allowed`, which is destroyed before `commands` because it was declared
  // later, so it is removed while both still exist.
  commands.SetUpdater(nullptr);
}

}  // namespace

/*
 * Checks three decisions made from one visitor record without any window: which right-click menu
 * it gets, what a double click does, and which map address it leads to. MakeVisitor expands a
 * small spec into a visitor, the function under test turns that into a menu, an action or a
 * string, and the result is compared with a table of expected values. Menus are first flattened to
 * short strings by Describe, so a whole menu can be compared at once. The menu tests need the
 * language pack loaded beforehand, since expected and built texts both come from it.
 */
#include "console/visitors/VisitorCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace {

using namespace QN::VisitorCmd;

// The tests fill this by position, so the field order matters: {1, 0, false, false} means state 1,
// no chats, not a spider, no position. Fields left out keep the defaults given here.
struct VisitorSpec {
  int chatState = 1;
  int chats = 0;
  bool spider = false;
  bool placed = true;
  const wchar_t* address = L"10.20.30.40";
};

QN::SiteVisitor MakeVisitor(const VisitorSpec& spec) {
  QN::SiteVisitor visitor;
  visitor.chatState = spec.chatState;
  visitor.isSpider = spec.spider ? 1 : 0;
  visitor.ipAddress = spec.address;
  if (spec.placed) {
    visitor.latitude = L"51.5";
    visitor.longitude = L"-0.12";
  }
  // Chats get the ids 100, 101 and so on, so two chats of one visitor stay distinct.
  for (int i = 0; i < spec.chats; ++i) {
    QN::SiteVisitorChat chat;
    chat.chatObjectId = 100 + i;
    visitor.chats.push_back(chat);
  }
  return visitor;
}

// One menu entry as "text", "text!" (greyed), "*text" (default), "[text: a | b]" (submenu) or
// "-" (separator); texts are the language ids' own texts.
std::string Describe(const QN::VisitorMenuItem& item) {
  // Tested first, so a separator is shown as "-" whatever its text or flags are.
  if (item.IsSeparator()) return "-";
  std::string text = Platform::WideToUtf8(item.text);
  if (item.IsSubmenu()) {
    text = "[" + text + ":";
    // Submenu entries go through the same function, so their own greying and default marks appear
    // inside the brackets.
    for (size_t i = 0; i < item.submenu.size(); ++i)
      text += (i ? " | " : " ") + Describe(item.submenu[i]);
    text += "]";
  }
  // The marks go on after the brackets are closed, so a greyed submenu reads "[text: a | b]!" and
  // a greyed default would read "*text!".
  if (!item.enabled) text += "!";
  if (item.isDefault) text = "*" + text;
  return text;
}

std::vector<std::string> Describe(const std::vector<QN::VisitorMenuItem>& menu) {
  std::vector<std::string> lines;
  for (const auto& item : menu) lines.push_back(Describe(item));
  return lines;
}

// Gives UTF-8 like Describe does, so expected and actual lines compare as plain strings.
std::string T(const wchar_t* id) { return Platform::WideToUtf8(LangString(id)); }

class VisitorMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running against missing texts.
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  }
};

TEST_F(VisitorMenuTest, FirstItemsFollowTheChatStateAndPermission) {
  const std::string engage = "[" + T(L"IDS_SVR_CM_PROACTIVECHAT") + ": " +
                             T(L"IDS_SVR_CM_ENGAGE_ALERT") + " | " +
                             T(L"IDS_SVR_CM_ENGAGE_INLINE") + "]";
  const std::string join = "[" + T(L"IDS_SVR_CM_JOINPOPUP") + ": " + T(L"IDS_SVR_CM_CONFERENCE") +
                           " | " + T(L"IDS_SVR_CM_CONFERENCE_OBSERVER") + "]";
  const std::string open = "[" + T(L"IDS_SVR_CM_OPEN") + ": " + T(L"IDS_SVR_CM_CURRENTPAGE") +
                           " | " + T(L"IDS_SVR_CM_REFERRER") + "]";
  struct Case {
    const char* what;
    VisitorSpec visitor;
    bool canObserve;
    std::string first;  // what stands before the "Open" submenu; empty for nothing
    // A submenu heading carries no command of its own, hence 0. Cases with an empty first text
    // skip this check.
    int firstCommand;
  } cases[] = {
      {"browsing", {1, 0}, true, engage, 0},
      {"browsing spider", {1, 0, true}, true, engage + "!", 0},
      {"waiting, one chat", {2, 1}, true, "*" + T(L"IDS_SVR_CM_ACCEPTCHAT"), kAccept},
      {"waiting, two chats", {2, 2}, true, "*" + T(L"IDS_SVR_CM_CHOOSEACCEPTCHAT"),
       kChooseAccept},
      {"in chat, one chat, may observe", {3, 1}, true, "*" + join, 0},
      {"in chat, one chat, may not observe", {3, 1}, false, "*" + T(L"IDS_SVR_CM_CONFERENCE"),
       kJoin},
      {"in chat, two chats", {3, 2}, true, "*" + T(L"IDS_SVR_CM_CHOOSECHAT"), kChooseJoin},
      {"in chat, two chats, may not observe", {3, 2}, false, "*" + T(L"IDS_SVR_CM_CHOOSECHAT"),
       kChooseJoin},
      // The default is the first item whatever it is.
      {"waiting without chats", {2, 0}, true, "", 0},
      {"state 4", {4, 1}, true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QN::VisitorMenuState state;
    state.canObserve = c.canObserve;
    const auto menu = QN::BuildVisitorMenu(MakeVisitor(c.visitor), state);
    const auto lines = Describe(menu);
    // Guards the reads of lines[0] and lines[1] below.
    ASSERT_GE(lines.size(), 2u);
    if (c.first.empty()) {
      // Without a first item the "Open" submenu moves up to index 0. It then takes the default
      // mark in states 2 and 3 but not in others: state 2 without chats gives "*[...]", state 4
      // gives "[...]".
      const bool defaultOpen = c.visitor.chatState == 2 || c.visitor.chatState == 3;
      EXPECT_EQ(lines[0], (defaultOpen ? "*" : "") + open);
      continue;
    }
    EXPECT_EQ(lines[0], c.first);
    EXPECT_EQ(menu[0].command, c.firstCommand);
    EXPECT_EQ(lines[1], open);
  }
}

TEST_F(VisitorMenuTest, RestOfTheMenuInOrderWithBanMasksAndGeoItems) {
  const std::string ban = T(L"IDS_SVR_CM_BAN");
  const auto banItem = [](const wchar_t* id, const wchar_t* mask) {
    return Platform::WideToUtf8(LangFormat(id, std::wstring(mask)));
  };
  QN::VisitorMenuState grid;
  auto menu = QN::BuildVisitorMenu(MakeVisitor({1, 0}), grid);
  // The first two entries are compared with themselves because the test above covers them. What
  // this pins is the other ten of the twelve entries, including the separator at the end.
  EXPECT_EQ(Describe(menu),
            (std::vector<std::string>{
                Describe(menu[0]), Describe(menu[1]),
                "[" + ban + ": " + banItem(L"IDS_SVR_CM_BAN_IP", L"10.20.30.40") + " | " +
                    banItem(L"IDS_SVR_CM_BAN_C", L"10.20.30.*") + " | " +
                    banItem(L"IDS_SVR_CM_BAN_B", L"10.20.*.*") + " | " +
                    banItem(L"IDS_SVR_CM_BAN_A", L"10.*.*.*") + "]",
                "-", T(L"IDS_SVR_CM_INFORMATION"), T(L"IDS_SVR_CM_FOOTPRINTS"), "-",
                T(L"IDS_SVR_CM_GEOIP"), T(L"IDS_SVR_CM_GOOGLEMAPS"), "-",
                T(L"IDS_SVR_CM_ADDNOTE"), "-"}));
  // Ban commands in the order of their kinds: 291, 294, 293, 292.
  ASSERT_EQ(menu[2].submenu.size(), 4u);
  // Describe leaves commands out, so two swapped commands would still pass the text comparison
  // above. They are checked one by one here.
  EXPECT_EQ(menu[2].submenu[0].command, kBanIp);
  EXPECT_EQ(menu[2].submenu[1].command, kBanClassC);
  EXPECT_EQ(menu[2].submenu[2].command, kBanClassB);
  EXPECT_EQ(menu[2].submenu[3].command, kBanClassA);
  EXPECT_EQ(menu[7].command, kShowMap);
  EXPECT_EQ(menu[8].command, kWebMap);

  // No position: both map items greyed in the grid; the map view offers the grid, never greyed.
  menu = QN::BuildVisitorMenu(MakeVisitor({1, 0, false, false}), grid);
  EXPECT_EQ(Describe(menu[7]), T(L"IDS_SVR_CM_GEOIP") + "!");
  EXPECT_EQ(Describe(menu[8]), T(L"IDS_SVR_CM_GOOGLEMAPS") + "!");
  QN::VisitorMenuState map;
  // View 2 is the map. The entry at index 7 keeps its place but now leads back to the grid, which
  // needs no position.
  map.currentView = 2;
  menu = QN::BuildVisitorMenu(MakeVisitor({1, 0, false, false}), map);
  EXPECT_EQ(Describe(menu[7]), T(L"IDS_SVR_CM_GRID"));
  EXPECT_EQ(menu[7].command, kShowGrid);
  EXPECT_EQ(Describe(menu[8]), T(L"IDS_SVR_CM_GOOGLEMAPS") + "!");
}

TEST_F(VisitorMenuTest, AddressesWithoutNetworkOfferOnlyTheAddressBan) {
  // A network mask needs four dotted parts: "10.20.30" has three and is treated like an IPv6
  // address or plain text. The ban on the address itself remains, even for an empty address.
  for (const wchar_t* address : {L"2001:db8::1", L"", L"not an address", L"10.20.30"}) {
    SCOPED_TRACE(Platform::WideToUtf8(address));
    VisitorSpec spec;
    spec.address = address;
    const auto menu = QN::BuildVisitorMenu(MakeVisitor(spec), {});
    ASSERT_EQ(menu[2].submenu.size(), 1u);
    EXPECT_EQ(menu[2].submenu[0].command, kBanIp);
    EXPECT_EQ(menu[2].submenu[0].text, LangFormat(L"IDS_SVR_CM_BAN_IP", std::wstring(address)));
  }
}

// In state 2 the pending count decides, not the visitor's own chats: one chat with two pending
// opens the chooser, two chats with one pending accepts directly. In state 3 the visitor's chats
// decide. In the other states tested, having a chat means accept, and state 1 without one means
// nothing.
TEST(VisitorActivationTest, DoubleClickDispatch) {
  using A = QN::VisitorActivation;
  struct Case {
    int chatState, chats, pending;
    A expected;
  } cases[] = {
      {3, 2, 0, A::kChooseJoin}, {3, 1, 0, A::kJoin},          {3, 0, 0, A::kJoin},
      {2, 1, 2, A::kChooseAccept}, {2, 1, 1, A::kAccept},      {2, 2, 1, A::kAccept},
      {2, 1, 0, A::kAccept},     {1, 0, 0, A::kNothing},       {1, 1, 0, A::kAccept},
      {7, 1, 3, A::kAccept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.chatState << ", " << c.chats
                                    << " chats, " << c.pending << " pending");
    EXPECT_EQ(QN::ChooseVisitorActivation(MakeVisitor({c.chatState, c.chats}), c.pending),
              c.expected);
  }
}

// The label in parentheses is the chatter id, or the address when that is empty. Its special
// characters are percent-encoded as UTF-8, so "x)&t=k#" can neither close the label nor add a
// parameter.
TEST(WebMapTest, QueryNamesThePlaceAndTheVisitorEncoded) {
  struct Case {
    const wchar_t *chatterId, *address, *query;
  } cases[] = {
      {L"Ann", L"10.0.0.1", L"q=51.5%2C-0.12(Ann)&z=6&t=h"},
      {L"", L"10.0.0.1", L"q=51.5%2C-0.12(10.0.0.1)&z=6&t=h"},
      {L"Ann & Bob", L"10.0.0.1", L"q=51.5%2C-0.12(Ann%20%26%20Bob)&z=6&t=h"},
      {L"x)&t=k#", L"", L"q=51.5%2C-0.12(x%29%26t%3Dk%23)&z=6&t=h"},
      {L"Zoë", L"", L"q=51.5%2C-0.12(Zo%C3%AB)&z=6&t=h"},
  };
  for (const Case& c : cases) {
    QN::SiteVisitor visitor = MakeVisitor({});
    visitor.chatterId = c.chatterId;
    visitor.ipAddress = c.address;
    EXPECT_EQ(QN::WebMapQuery(visitor), c.query);
    const std::wstring url = QN::WebMapUrl(visitor);
    EXPECT_EQ(url.substr(0, 8), L"https://");
    // Only the scheme and the tail of the address are compared, so the host and path between them
    // may change without touching this test.
    EXPECT_EQ(url.substr(url.size() - wcslen(c.query)), c.query);
  }
  QN::SiteVisitor unplaced = MakeVisitor({1, 0, false, false});
  // One coordinate is not a position: with the longitude still unset, the map address must come
  // out empty.
  unplaced.latitude = L"51.5";
  EXPECT_FALSE(QN::HasGeoPosition(unplaced));
  EXPECT_EQ(QN::WebMapUrl(unplaced), L"");
}

}  // namespace

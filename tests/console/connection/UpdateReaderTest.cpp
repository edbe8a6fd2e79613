/*
 * Pins down how ParseUpdate turns a server's XML answer into an UpdateInfo of visitors, staff,
 * pending chats, staff chats and the queue. Parse runs the reader with a fixed clock and own
 * session id, so expected times and the own staff member are predictable. One realistic fixture is
 * checked field by field, a hostile and several malformed answers follow, and short inline answers
 * then isolate single rules. Many of those rules concern order: the reader searches forward among
 * siblings, so an element standing too early is missed. Further tests cover who keeps the
 * visitors' texts alive once an update is gone.
 */
#include "console/connection/UpdateReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Diagnostics.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "shared/Utf8File.h"
#include "shared/XmlDocument.h"
#include "tests/support/TestEnv.h"

namespace {

using QN::SiteVisitor;
using QN::UpdateInfo;
using QN::VisitorIndex;

// Views on several threads read one update at once; nothing in it may be writable through it.
static_assert(std::is_const_v<decltype(UpdateInfo::visitors)::value_type::element_type>);
static_assert(std::is_const_v<decltype(UpdateInfo::staffGroups)::value_type::element_type>);
static_assert(std::is_const_v<decltype(UpdateInfo::pendingChats)::value_type::element_type>);
static_assert(std::is_const_v<decltype(UpdateInfo::staffChats)::value_type::element_type>);
// The expression is only typed, not run. It also shows that the time argument may be left out,
// although the tests pass one.
static_assert(std::is_same_v<decltype(QN::ParseUpdate(std::declval<XmlDocument&>(), L"")),
                             std::shared_ptr<const UpdateInfo>>);

// Stands in for the current time. Expected values are offsets from it, such as kNow - 600 for a
// colleague online for 600 seconds.
constexpr int64_t kNow = 1'800'000'000;
constexpr wchar_t kOwnSession[] = L"ss-own";

// The document is destroyed when this returns, so whatever a test reads from the update must not
// depend on the parsed document still being there.
std::shared_ptr<const UpdateInfo> Parse(const std::wstring& text,
                                        const std::wstring& own = kOwnSession) {
  XmlDocument document;
  document.SetDocument(text);
  return QN::ParseUpdate(document, own, kNow);
}

// A missing fixture fails the test here and names the file; the text returned is then parsed like
// any other.
std::wstring Fixture(const char* name) {
  std::wstring text;
  EXPECT_TRUE(ReadUtf8File(
      Platform::Utf8ToWide(TestSupport::FixturePath(std::string("console/connection/fixtures/update/") + name)),
      text))
      << name;
  return text;
}

// One visitor with the given children, inside an answer that has nothing else.
std::shared_ptr<const SiteVisitor> OneVisitor(const std::wstring& children) {
  // The session id is needed because a visitor without one is dropped. It comes before the
  // children under test, so it takes no part in their order.
  auto update = Parse(L"<r><visitor><sessionid>v</sessionid>" + children + L"</visitor></r>");
  EXPECT_EQ(update->visitors.size(), 1u);
  // If the count is wrong the test has already failed; a blank visitor lets callers dereference
  // the result all the same.
  return update->visitors.empty() ? std::make_shared<SiteVisitor>() : update->visitors[0];
}

// Log lines written while the object lives.
class LogRecorder {
 public:
  // The sink holds a pointer to this object, and the mutex allows for lines logged from another
  // thread. A line is stored as its level, a space and the text, which is the form the tests
  // compare.
  LogRecorder() {
    Platform::SetLogSink([this](int level, const std::wstring& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::to_wstring(level) + L" " + text);
    });
  }
  // Runs before the members are destroyed, so the sink is detached while the mutex and the lines
  // still exist. It clears the sink instead of putting back an earlier one, so two recorders must
  // not overlap.
  ~LogRecorder() { Platform::SetLogSink(nullptr); }
  std::vector<std::wstring> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::wstring> lines_;
};

// Local times in the tests are UTC.
class UtcZone {
 public:
  // The member is built before the constructor's body runs, so tzset reads the zone that tz_ has
  // just put in the environment.
  UtcZone() : tz_("TZ", "UTC") { tzset(); }
  ~UtcZone() { tzset(); }

 private:
  TestSupport::ScopedEnv tz_;
};

// ---------------------------------------------------------------------------------------------
// A realistic answer, read whole.

class FullAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pack has to be loaded before parsing, because the reader takes the text for a missing
    // status message from it. A fatal failure here makes GoogleTest skip the test's body, so no
    // test sees a null update.
    ASSERT_TRUE(LangLoadPack(Platform::Utf8ToWide(TestSupport::SourceDir() +
                                                  "/resources/lang/default.xml")));
    update = Parse(Fixture("full.xml"));
  }
  // Built with the fixture, before SetUp parses the answer, since the local date fields are
  // computed during that parse.
  UtcZone utc;
  std::shared_ptr<const UpdateInfo> update;
};

// Checks the frame's status, then the first visitor in full and the few fields of the second that
// show defaults. The tables put a field's name beside its value, so a failure says which of the
// many fields is wrong.
TEST_F(FullAnswer, FrameAndVisitorFields) {
  ASSERT_EQ(update->result.code, 0);
  EXPECT_EQ(update->result.text, L"");
  // Fatal, because the lines below index both visitors.
  ASSERT_EQ(update->visitors.size(), 2u);
  const SiteVisitor& v = *update->visitors[0];
  struct Text {
    const char* field;
    std::wstring_view actual, expected;
  };
  const Text texts[] = {
      {"session id", v.sessionId, L"vs-7f3a"},
      {"department", v.department, L"Sales"},
      {"chat staff name (NULL)", v.chatStaffName, L""},
      {"current page", v.currentPage, L"https://shop.example.org/cart?item=4&qty=2"},
      {"page title", v.pageTitle, L"Your cart \u2013 Example Shop"},
      {"referrer", v.referrer, L"https://www.google.com/search?q=blue+kettle"},
      {"number of pages", v.numberOfPages, L"3"},
      {"chatter id", v.chatterId, L"Ana M\u00fcller"},
      {"IP address", v.ipAddress, L"192.0.2.17"},
      {"host name", v.hostName, L"host17.example.net"},
      {"browser", v.browser, L"Chrome"},
      {"browser version", v.browserVersion, L"119.0"},
      {"resolution", v.resolution, L"1920x1080"},
      {"platform", v.platform, L"Win32"},
      {"operating system", v.operatingSystem, L"Windows 10"},
      {"search string", v.searchString, L"blue kettle"},
      {"row background", v.rowBackgroundColour, L"#FFEECC"},
      {"row text", v.rowTextColour, L"#000000"},
      {"application version", v.applicationVersion, L"5.0 (Windows NT 10.0)"},
      {"colour depth", v.colourDepth, L"24"},
      {"chat session id", v.chatSessionId, L"cs-1001"},
      {"group", v.group, L"Returning buyers"},
      {"group colour", v.groupColour, L"#3366FF"},
      {"ISP", v.isp, L"Example Telecom"},
      {"organisation (NULL)", v.organisation, L""},
      {"net speed", v.netSpeed, L"Cable/DSL"},
      {"country", v.country, L"de"},
      {"country name", v.countryName, L"Germany"},
      {"region", v.region, L"Berlin"},
      {"city", v.city, L"Berlin"},
      {"postal code", v.postalCode, L"10115"},
      {"latitude", v.latitude, L"52.5200"},
      {"longitude", v.longitude, L"13.4050"},
      {"metro code", v.metroCode, L"0"},
      {"area code", v.areaCode, L"030"},
      {"time zone", v.timeZone, L"Europe/Berlin"},
  };
  for (const auto& t : texts) EXPECT_EQ(t.actual, t.expected) << t.field;
  // Everything is widened to 64 bits, so signed, unsigned and flag fields fit one table without
  // changing value.
  struct Number {
    const char* field;
    int64_t actual, expected;
  };
  const Number numbers[] = {
      {"visitor state", v.visitorState, 2},
      {"chat state (incoming only)", v.chatState, 2},
      {"min", v.min, 5},
      {"max", v.max, 60},
      {"diff", v.diff, 315},
      {"wait time", v.waitTime, 42},
      {"browser code", v.browserCode, 20},
      {"search engine code", v.searchEngineCode, 21},
      {"is spider", v.isSpider, 0},
      {"has notes", v.hasNotes, 1},
      {"has campaign", v.hasCampaign, 1},
      {"active pages", v.activePages, 2},
      {"alert time to live", v.alertTimeToLive, 300},
  };
  for (const auto& n : numbers) EXPECT_EQ(n.actual, n.expected) << n.field;

  ASSERT_TRUE(v.lastVisit.valid);
  EXPECT_EQ(v.lastVisit.unixSeconds, 1700000000);
  const SYSTEMTIME& t = v.lastVisit.local;  // 2023-11-14 22:13:20 UTC, a Tuesday
  // SYSTEMTIME counts the days of the week from Sunday as 0, so Tuesday is the final 2.
  EXPECT_EQ(std::vector<int>({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wDayOfWeek}),
            std::vector<int>({2023, 11, 14, 22, 13, 20, 2}));
  EXPECT_TRUE(v.lastChat.valid);
  EXPECT_EQ(v.lastChat.local.wHour, 23);

  // The second visitor lacks what the first one has, which shows what the reader leaves in place
  // for unknown or absent values.
  const SiteVisitor& spider = *update->visitors[1];
  EXPECT_EQ(spider.sessionId, L"vs-spider");
  EXPECT_EQ(spider.isSpider, 1);
  EXPECT_EQ(spider.browserCode, 0) << "unknown browser texts give 0";
  EXPECT_FALSE(spider.lastVisit.valid) << "an absent time stays the zero date";
  EXPECT_EQ(spider.lastVisit.unixSeconds, 0);
}

// Goes through the lists inside one visitor. The word NULL is not treated alike in them: a
// footprint's referrer becomes empty, whereas chat names and page variables keep the word as text.
TEST_F(FullAnswer, VisitorSubRecords) {
  const SiteVisitor& v = *update->visitors[0];
  ASSERT_EQ(v.chats.size(), 2u);
  const QN::SiteVisitorChat& chat = v.chats[0];
  EXPECT_EQ(chat.status, 2);
  EXPECT_EQ(chat.chatObjectId, 1001);
  EXPECT_EQ(chat.chatSessionId, L"cs-1001");
  EXPECT_EQ(chat.fullName, L"Ana M\u00fcller");
  EXPECT_EQ(chat.email, L"ana@example.org");
  EXPECT_EQ(chat.phoneNumber, L"+49 30 1234567");
  EXPECT_EQ(chat.departmentId, 4);
  EXPECT_EQ(chat.departmentTitle, L"Sales");
  EXPECT_EQ(chat.staffId, 12);
  EXPECT_EQ(chat.subject, L"Delivery time");
  EXPECT_FALSE(chat.isCall);
  EXPECT_EQ(chat.duration, 95);
  using Fields = std::vector<std::pair<std::wstring_view, std::wstring_view>>;
  // The order of the fields is compared too, and each title is paired with its own value.
  EXPECT_EQ(chat.customFields, (Fields{{L"Order number", L"A-5521"}, {L"Country", L"Germany"}}));
  const QN::SiteVisitorChat& call = v.chats[1];
  EXPECT_EQ(call.status, 0) << "a chat without a status attribute reads 0";
  EXPECT_EQ(call.fullName, L"NULL") << "chat texts keep NULL";
  EXPECT_TRUE(call.isCall);
  EXPECT_EQ(call.duration, -1);
  EXPECT_EQ(call.email, L"");

  ASSERT_EQ(v.footprints.size(), 3u);
  // Collects the ids first, so that one comparison covers the whole order before single pages are
  // picked by position.
  std::vector<int> ids;
  for (const auto& page : v.footprints) ids.push_back(page.id);
  EXPECT_EQ(ids, (std::vector<int>{3, 2, 1})) << "newest landing first";
  const QN::VisitorFootprint& cart = v.footprints[0];
  EXPECT_TRUE(cart.isActive);
  EXPECT_EQ(cart.pageAddress, L"https://shop.example.org/cart");
  EXPECT_EQ(cart.pageTitle, L"Your cart");
  EXPECT_EQ(cart.referrer, L"") << "NULL referrer";
  EXPECT_EQ(cart.lastActivity, 1700000300);
  EXPECT_EQ(cart.landingTime, 1700000200);

  ASSERT_EQ(v.history.size(), 2u);
  EXPECT_EQ(v.history[0].chatId, 880);
  EXPECT_EQ(v.history[0].fullName, L"Ana M.");
  EXPECT_EQ(v.history[0].date, 1690000000);
  EXPECT_EQ(v.history[0].staffName, L"Ben");
  EXPECT_EQ(v.history[0].department, L"Support");
  // The second history entry covers the defaults: its chat id reads 0 and its names are empty,
  // while its department is still filled.
  EXPECT_EQ(v.history[1].chatId, 0);
  EXPECT_EQ(v.history[1].fullName, L"");
  EXPECT_EQ(v.history[1].staffName, L"");
  EXPECT_EQ(v.history[1].department, L"Sales");

  ASSERT_EQ(v.notes.size(), 1u);
  EXPECT_EQ(v.notes[0].staffName, L"Ben");
  EXPECT_EQ(v.notes[0].text, L"Asked about bulk prices <50 units>");

  using Pairs = std::vector<std::pair<std::wstring_view, std::wstring_view>>;
  EXPECT_EQ(v.variables, (Pairs{{L"cart_total", L"59.90"}, {L"customer", L"NULL"}}))
      << "variables keep NULL";

  ASSERT_EQ(v.alerts.size(), 1u);
  EXPECT_EQ(v.alerts[0].id, 7);
  EXPECT_EQ(v.alerts[0].title, L"Big cart");
  EXPECT_EQ(v.alerts[0].text, L"Cart above 50 EUR");
}

// The reader finds the signed-in member by comparing session ids with the one given to Parse. That
// record goes to ownStaffMember instead of its group, yet FindStaffMember must still reach it.
TEST_F(FullAnswer, StaffList) {
  ASSERT_EQ(update->staffGroups.size(), 2u);
  const QN::UpdateStaffGroup& sales = *update->staffGroups[0];
  EXPECT_EQ(sales.staffGroupId, 1);
  EXPECT_EQ(sales.title, L"Sales");
  ASSERT_EQ(sales.members.size(), 2u) << "the own member stands in no group";
  const QN::UpdateStaffMember& ben = *sales.members[0];
  EXPECT_EQ(ben.fullName, L"Ben Ode");
  EXPECT_EQ(ben.userName, L"ben");
  EXPECT_EQ(ben.statusMessage, L"Back at 3");
  EXPECT_EQ(ben.location, L"Berlin");
  EXPECT_EQ(ben.language, L"de");
  EXPECT_EQ(ben.sessionId, L"ss-ben");
  EXPECT_EQ(ben.extension, L"201");
  EXPECT_TRUE(ben.isEnabled);
  EXPECT_EQ(ben.staffId, 12);
  // The answer carries a duration, which the reader subtracts from its clock: 600 seconds online
  // gives kNow - 600.
  EXPECT_EQ(ben.onlineSince, kNow - 600);
  EXPECT_EQ(ben.status, 1);
  EXPECT_EQ(ben.voipStatus, 1);
  EXPECT_EQ(ben.avatarPath, L"");
  EXPECT_EQ(ben.viewText, L"");

  const QN::UpdateStaffMember& cleo = *sales.members[1];
  EXPECT_FALSE(cleo.isEnabled) << "no isenabled attribute";
  EXPECT_EQ(cleo.onlineSince, kNow) << "no onlinetime: online since the moment of reading";
  EXPECT_EQ(cleo.voipStatus, 0);
  EXPECT_FALSE(cleo.IsOnline());
  EXPECT_EQ(cleo.statusMessage, L"No status message") << "the pack's text for a missing message";

  ASSERT_TRUE(update->ownStaffMember);
  const QN::UpdateStaffMember& own = *update->ownStaffMember;
  EXPECT_EQ(own.fullName, L"Me Myself");
  EXPECT_EQ(own.onlineSince, kNow - 60) << "one minute before the moment of reading";
  EXPECT_EQ(own.status, 5);
  EXPECT_EQ(own.voipStatus, 3);
  EXPECT_EQ(own.statusMessage, L"No status message") << "an empty message";

  EXPECT_EQ(update->FindStaffMember(12)->fullName, L"Ben Ode") << "first group wins";
  // Compares pointers: the look-up hands out the own member's record itself and not a copy of it.
  EXPECT_EQ(update->FindStaffMember(5), update->ownStaffMember);
  EXPECT_EQ(update->FindStaffMember(14)->fullName, L"Cleo Hart");
  EXPECT_FALSE(update->FindStaffMember(99));
}

// The same chat, 1002, appears both as a pending chat and in the queue, and the two records are
// built by different rules. The pending chat keeps the transfer status as a number, while the
// queue item reduces it to a flag.
TEST_F(FullAnswer, PendingStaffChatsAndQueue) {
  ASSERT_EQ(update->pendingChats.size(), 2u);
  const QN::UpdatePendingChat& dan = *update->pendingChats[0];
  EXPECT_EQ(dan.chatObjectId, 1002);
  EXPECT_EQ(dan.userFullName, L"Dan Roe");
  EXPECT_EQ(dan.userEmail, L"dan@example.com");
  EXPECT_EQ(dan.phoneNumber, L"");
  EXPECT_EQ(dan.subject, L"Refund");
  EXPECT_EQ(dan.departmentTitle, L"Support");
  EXPECT_EQ(dan.chatSessionId, L"cs-1002");
  EXPECT_EQ(dan.visitorSessionId, L"vs-dan");
  EXPECT_EQ(dan.transferStatus, 1);
  EXPECT_EQ(dan.transferFromId, 14);
  EXPECT_EQ(dan.transferToId, 5);
  EXPECT_FALSE(dan.isCall);
  EXPECT_TRUE(update->pendingChats[1]->isCall);
  EXPECT_EQ(update->pendingChats[1]->phoneNumber, L"+1 555 0100");

  ASSERT_EQ(update->staffChats.size(), 2u);
  const QN::UpdateStaffChat& invite = *update->staffChats[0];
  EXPECT_EQ(invite.chatObjectId, 2001);
  EXPECT_EQ(invite.chatSessionId, L"sc-2001");
  EXPECT_EQ(invite.staffId, 12);
  EXPECT_EQ(invite.staffName, L"Ben Ode");
  EXPECT_EQ(invite.staffEmail, L"ben@example.org");
  EXPECT_TRUE(invite.isInvitation);
  EXPECT_EQ(invite.notes, L"Can you take this one?");
  EXPECT_FALSE(update->staffChats[1]->isInvitation);

  // Fatal, since both items are read below; what was filtered out shows only in this count.
  ASSERT_EQ(update->chatQueue.size(), 2u) << "staff chats and unknown statuses are left out";
  const ChatQueueItem& queued = update->chatQueue[0];
  EXPECT_EQ(queued.chatObjectId, 1002);
  EXPECT_EQ(queued.userFullName, L"Dan Roe");
  EXPECT_EQ(queued.userEmail, L"dan@example.com");
  EXPECT_EQ(queued.subject, L"Refund");
  EXPECT_EQ(queued.departmentTitle, L"Support");
  EXPECT_EQ(queued.chatSessionId, L"cs-1002");
  EXPECT_EQ(queued.visitorSessionId, L"vs-dan");
  EXPECT_TRUE(queued.isPending);
  EXPECT_TRUE(queued.isTransfer) << "transfer status -1";
  EXPECT_FALSE(queued.isInvitation) << "Invite with a capital I";
  EXPECT_FALSE(queued.isCall);
  EXPECT_EQ(queued.waitTime, 73);
  // An accepted chat stays in the queue list but is no longer pending. Its wait time may be
  // negative and is kept as sent, here -4.
  const ChatQueueItem& accepted = update->chatQueue[1];
  EXPECT_EQ(accepted.chatObjectId, 1001);
  EXPECT_FALSE(accepted.isPending);
  EXPECT_FALSE(accepted.isTransfer);
  EXPECT_TRUE(accepted.isInvitation);
  EXPECT_EQ(accepted.waitTime, -4);
}

// The first look-up compares pointers. The others differ from a listed id only in case, by one
// missing letter or by being empty, and must find nothing.
TEST_F(FullAnswer, FindVisitorIsExact) {
  EXPECT_EQ(update->FindVisitor(L"vs-spider"), update->visitors[1]);
  EXPECT_FALSE(update->FindVisitor(L"VS-SPIDER"));
  EXPECT_FALSE(update->FindVisitor(L"vs-spide"));
  EXPECT_FALSE(update->FindVisitor(L""));
}

TEST_F(FullAnswer, VisitorIndexAnswersAsFindVisitor) {
  // A session id listed twice: the first record stands, as for the linear look-up.
  auto doubled = std::make_shared<UpdateInfo>(*update);
  // Copying the update copies its list of pointers, so the other visitors are shared with the
  // original. Only the twin is a new record, with the same session id as the spider.
  auto twin = std::make_shared<SiteVisitor>(*update->visitors[1]);
  // The field is a view, so the text must be stored with the record first; Keep does that and
  // returns the view.
  twin->chatterId = twin->Keep(L"twin");
  doubled->visitors.push_back(twin);
  // Built only once the twin is in the list, otherwise the index would not meet the duplicate id.
  const VisitorIndex index(*doubled);
  for (const std::wstring& id : {std::wstring(L"vs-spider"), std::wstring(L"VS-SPIDER"),
                                 std::wstring(L"vs-spide"), std::wstring()})
    EXPECT_EQ(index.Find(id), doubled->FindVisitor(id)) << Platform::WideToUtf8(id);
  // Equal pointers are required, so the index must return the very record the linear look-up
  // returns, not merely one with the same id.
  for (const auto& visitor : update->visitors)
    EXPECT_EQ(index.Find(visitor->sessionId), doubled->FindVisitor(visitor->sessionId));
  EXPECT_NE(index.Find(L"vs-spider"), twin);
}

// ---------------------------------------------------------------------------------------------
// Hostile content: stored as sent, numbers out of range fall back to their defaults.

TEST(HostileAnswer, TextsKeptAndNumbersFallBack) {
  // The time zone is set before parsing, as the visitor's dates are converted to local time then.
  UtcZone utc;
  // One visitor carries script, markup, format signs and control-like texts. They must arrive
  // unchanged, because the reader unescapes XML but does not filter: making a text fit for display
  // is left to whoever shows it.
  auto update = Parse(Fixture("hostile.xml"));
  ASSERT_EQ(update->visitors.size(), 1u);
  const SiteVisitor& v = *update->visitors[0];
  EXPECT_EQ(v.chatterId, L"<script>alert(\"hi\")</script>");
  EXPECT_EQ(v.pageTitle, L"<b>Sale</b> ]]> now");
  EXPECT_EQ(v.referrer, L"javascript:alert(document.cookie)");
  EXPECT_EQ(v.hostName, L"\U0001F600.example&#0;");
  EXPECT_EQ(v.searchString, L"' OR 1=1; -- %s %n");
  EXPECT_EQ(v.searchEngineCode, 0) << "the table is case-sensitive";
  EXPECT_EQ(v.rowBackgroundColour, L"red;background:url(javascript:x)");
  EXPECT_EQ(v.rowTextColour, L"#00FF00");
  EXPECT_EQ(v.group, L"");
  EXPECT_EQ(v.groupColour, L"");

  struct Number {
    const char* field;
    int64_t actual, expected;
  };
  // The fallback depends on the field. An unusable wait time or alert id gives 0, while an
  // unusable visitor state returns to its default, 1. Values exactly on a limit are kept:
  // 4294967295 is the top of uint32 and INT32_MIN the bottom of int32. The at() calls throw if a
  // list is empty, so a missing record fails the test instead of reading past the end.
  const Number numbers[] = {
      {"wait time beyond 32 bits", v.waitTime, 0},
      {"state beyond int32 keeps its default", v.visitorState, 1},
      {"min negative for an unsigned field", v.min, 0},
      {"max at the top of uint32", v.max, 4294967295},
      {"diff stops at the first non-digit", v.diff, 12},
      {"last visit beyond int64", v.lastVisit.valid, 0},
      {"last chat before the year 100", v.lastChat.valid, 0},
      {"chat status negative", v.chats.at(0).status, 0},
      {"chat object id beyond int32", v.chats.at(0).chatObjectId, 0},
      {"duration at int32's bottom", v.chats.at(0).duration, INT32_MIN},
      {"alert time to live negative", v.alertTimeToLive, 0},
      {"alert id beyond 32 bits", v.alerts.at(0).id, 0},
      {"unquoted isactive still reads", v.activePages, 1},
  };
  for (const auto& n : numbers) EXPECT_EQ(n.actual, n.expected) << n.field;

  const QN::SiteVisitorChat& chat = v.chats[0];
  EXPECT_EQ(chat.fullName, L"<img src=x onerror=alert(1)>");
  using Fields = std::vector<std::pair<std::wstring_view, std::wstring_view>>;
  EXPECT_EQ(chat.customFields, (Fields{{L"\"quoted\"", L"a&b"}, {L"", L"no title"}}));

  // Both pages have odd landing times. "+20" is accepted as 20 and "-5" is read as 0, so newest
  // first puts the page with 20 ahead.
  ASSERT_EQ(v.footprints.size(), 2u);
  EXPECT_EQ(v.footprints[0].landingTime, 20) << "+20 sorts before the unusable -5 (read 0)";
  EXPECT_EQ(v.footprints[0].id, -7);
  EXPECT_FALSE(v.footprints[0].isActive) << "only \"1\" is true";
  EXPECT_EQ(v.footprints[0].pageAddress, L"https://example.org/?a=<b>");
  EXPECT_EQ(v.footprints[1].landingTime, 0);
  EXPECT_EQ(v.footprints[1].lastActivity, 0) << "beyond int64";
  EXPECT_EQ(v.footprints[1].id, 0);
  EXPECT_EQ(v.variables.at(0).first, L"<evil>");
  EXPECT_EQ(v.variables.at(0).second, L"</td><script>");

  ASSERT_EQ(update->staffGroups.size(), 1u);
  EXPECT_EQ(update->staffGroups[0]->staffGroupId, 0);
  EXPECT_EQ(update->staffGroups[0]->title, L"<Group>");
  ASSERT_TRUE(update->ownStaffMember);
  const QN::UpdateStaffMember& own = *update->ownStaffMember;
  EXPECT_EQ(own.fullName, L"<i>Mallory");
  EXPECT_EQ(own.staffId, 0);
  EXPECT_EQ(own.onlineSince, kNow) << "online since a time the field cannot hold";
  EXPECT_EQ(own.status, 0);
  EXPECT_EQ(own.voipStatus, -9);
  // The remaining member's session id differs from the own one only in case. It therefore counts
  // as a colleague and stays in the group.
  ASSERT_EQ(update->staffGroups[0]->members.size(), 1u) << "session ids compare case-sensitively";
  EXPECT_FALSE(update->staffGroups[0]->members[0]->isEnabled) << "isenabled=\"true\"";
}

// Documents that are broken or strange never stop the reader; it keeps what it could index.
TEST(MalformedAnswer, NeverFailsAndKeepsWhatItCanRead) {
  struct Case {
    const char* name;
    std::wstring text;
    size_t visitors;
    int32_t code;
  };
  // The expected visitor count shows how much of a damaged document was still usable. Stray end
  // tags are skipped and the visitor after them is read, the first of two roots wins, and a
  // visitor nested in another adds none of its own.
  const Case cases[] = {
      {"empty text", L"", 0, 0},
      {"plain text", L"not xml at all", 0, 0},
      {"root only", L"<telvar_livechat/>", 0, 0},
      {"truncated inside a visitor",
       L"<r><status>0</status><visitor><sessionid>a</sessionid></visitor><visitor><sessionid>b</sess",
       0, 0},  // the unended root's children move up beside it
      {"lone end tags", L"<r></visitor><visitor><sessionid>a</sessionid></visitor></b></r>", 1, 0},
      {"two roots", L"<r><status>3</status></r><r><status>4</status></r>", 0, 3},
      {"status text", L"<r><status>-1</status><error>Session expired</error></r>", 0, -1},
      {"status not a number", L"<r><status>oops</status></r>", 0, 0},
      {"status beyond int32", L"<r><status>4294967296</status></r>", 0, 0},
      {"visitor inside a visitor",
       L"<r><visitor><visitor><sessionid>inner</sessionid></visitor><sessionid>outer</sessionid>"
       L"</visitor></r>",
       1, 0},
  };
  for (const auto& c : cases) {
    auto update = Parse(c.text);
    // Fatal, because the checks below dereference the update; even an empty text must give an
    // update and not null.
    ASSERT_TRUE(update) << c.name;
    EXPECT_EQ(update->visitors.size(), c.visitors) << c.name;
    EXPECT_EQ(update->result.code, c.code) << c.name;
  }
}

// Tests size instead of syntax. With 100000 open elements, a reader that called itself once per
// level could use up the stack.
TEST(MalformedAnswer, DeepNestingAndLongTexts) {
  std::wstring deep = L"<r><visitor><sessionid>deep</sessionid><geoip>";
  for (int i = 0; i < 100000; ++i) deep += L"<x>";
  EXPECT_TRUE(Parse(deep)) << "unended";
  // Continues the same string: after the end tags the city follows as a sibling of the outermost
  // x. Reading it proves that the whole nested block was stepped over, not searched or cut off.
  for (int i = 0; i < 100000; ++i) deep += L"</x>";
  auto update = Parse(deep + L"<city>Oslo</city></geoip></visitor></r>");
  ASSERT_EQ(update->visitors.size(), 1u);
  EXPECT_EQ(update->visitors[0]->sessionId, L"deep");
  EXPECT_EQ(update->visitors[0]->city, L"Oslo");

  // A million characters must come through whole, so the text has no length limit below that.
  const std::wstring longText(1'000'000, L'A');
  auto visitor = OneVisitor(L"<pagetitle>" + longText + L"</pagetitle>");
  EXPECT_EQ(visitor->pageTitle, longText);
}

// ---------------------------------------------------------------------------------------------
// How the reader treats each kind of record, case by case.

TEST(FrameRules, VisitorWithoutSessionIdIsDroppedAndTheRestReadOn) {
  // The middle visitor has a name and a chat but no session id. It must vanish without ending the
  // scan, so "b" moves up to position 1 and the staff list and pending chats behind it are still
  // read.
  auto update = Parse(
      L"<r><status>0</status>"
      L"<visitor><sessionid>a</sessionid></visitor>"
      L"<visitor><chatterid>nobody</chatterid><chat><chatobjectid>5</chatobjectid></chat></visitor>"
      L"<visitor><sessionid>b</sessionid></visitor>"
      L"<stafflist><staffgroup staffgroupid='1'><staff sessionid='ss-own' staffid='3'/>"
      L"</staffgroup></stafflist>"
      L"<pendingchats><chat><chatobjectid>9</chatobjectid></chat></pendingchats></r>");
  ASSERT_EQ(update->visitors.size(), 2u);
  EXPECT_EQ(update->visitors[0]->sessionId, L"a");
  EXPECT_EQ(update->visitors[1]->sessionId, L"b");
  EXPECT_TRUE(update->ownStaffMember);
  ASSERT_EQ(update->pendingChats.size(), 1u);
  EXPECT_EQ(update->pendingChats[0]->chatObjectId, 9);
}

TEST(FrameRules, SectionsAreFoundWhereverTheyStand) {
  // The staff list and the pending chats are searched from the first child again; the queue
  // after the pending chats, or from the first child when there are none.
  auto update = Parse(
      L"<r><queue><chat type='user' status='0'><chatobjectid>1</chatobjectid></chat></queue>"
      L"<pendingchats><chat><chatobjectid>2</chatobjectid></chat></pendingchats>"
      L"<stafflist/><status>0</status><visitor><sessionid>a</sessionid></visitor></r>");
  EXPECT_EQ(update->visitors.size(), 1u);
  EXPECT_EQ(update->pendingChats.size(), 1u);
  // Traced: the pending chats are the second child and the search for the queue goes on from
  // there, so the queue standing first has already been passed. In the next answer no pending
  // chats are found, the search begins at the first child, and the queue is seen.
  EXPECT_EQ(update->chatQueue.size(), 0u) << "a queue before the pending chats is not seen";

  auto noPending = Parse(
      L"<r><queue><chat type='user' status='1'><chatobjectid>1</chatobjectid></chat></queue></r>");
  EXPECT_EQ(noPending->chatQueue.size(), 1u);

  auto visitorsFirst = Parse(L"<r><visitor><sessionid>a</sessionid></visitor><status>2</status></r>");
  // The status is found behind the visitor, and the search for visitors continues after it. An
  // answer without any status loses nothing, which is why the short answers elsewhere in these
  // tests can omit it.
  EXPECT_EQ(visitorsFirst->result.code, 2);
  EXPECT_EQ(visitorsFirst->visitors.size(), 0u) << "visitors are searched after the status";
}

TEST(VisitorRules, ChatState) {
  struct Case {
    std::wstring children;
    int32_t state;
  };
  // The state begins at 1; incomingchat raises it to 2 and inchat to 3, the later one winning when
  // both are set. Only the exact text "1" counts, so "yes" and " 1" change nothing.
  const Case cases[] = {
      {L"", 1},
      {L"<incomingchat>1</incomingchat>", 2},
      {L"<inchat>1</inchat>", 3},
      {L"<incomingchat>1</incomingchat><inchat>1</inchat>", 3},
      {L"<incomingchat>0</incomingchat>", 1},
      {L"<incomingchat>yes</incomingchat><inchat> 1</inchat>", 1},
      {L"<inchat>1</inchat><incomingchat>1</incomingchat>", 2},  // inchat stands too early
  };
  for (const auto& c : cases) EXPECT_EQ(OneVisitor(c.children)->chatState, c.state) << c.children;
}

// Records view texts they share or keep: whatever made them may be gone when they are read.
TEST(VisitorRecord, TextsOutliveTheUpdateAndTheOriginal) {
  // Lives outside the block, so that at its end this pointer alone holds the visitor while the
  // update itself is gone.
  std::shared_ptr<const SiteVisitor> kept;
  {
    auto update = Parse(L"<r><visitor><sessionid>v1</sessionid><department>Sales</department>"
                        L"<footprints><footprint referrer='https://a.example/'>/p</footprint>"
                        L"</footprints></visitor><visitor><sessionid>v2</sessionid>"
                        L"<department>Sales</department></visitor></r>");
    ASSERT_EQ(update->visitors.size(), 2u);
    // Compares addresses, not characters: equal pointers mean both visitors view the same stored
    // "Sales".
    EXPECT_EQ(update->visitors[0]->department.data(), update->visitors[1]->department.data())
        << "one copy of a text the visitors share";
    kept = update->visitors[0];
  }
  auto copy = std::make_unique<SiteVisitor>(*kept);
  // From here only the copy is left, so its views hold good only if the copy itself shares
  // ownership of the texts.
  kept.reset();
  EXPECT_EQ(copy->sessionId, L"v1");
  EXPECT_EQ(copy->department, L"Sales");
  ASSERT_EQ(copy->footprints.size(), 1u);
  EXPECT_EQ(copy->footprints[0].referrer, L"https://a.example/");

  // Made by hand: the copy and the assigned record have texts of their own.
  auto original = std::make_unique<SiteVisitor>();
  // The joined string is a temporary that dies with this statement. Keep stores it in the record
  // and returns a view that stays usable.
  original->sessionId = original->Keep(std::wstring(L"hand-") + L"made");
  // Mixes a kept title with a literal, which needs no storing because a literal lasts as long as
  // the program.
  original->alerts.push_back({7, original->Keep(std::wstring(L"Big ") + L"cart"), L"literal"});
  SiteVisitor assigned;
  // Assignment and copy construction are separate operations, and both must bring the kept texts
  // along, so each gets its own record.
  assigned = *original;
  const SiteVisitor copied(*original);
  // Destroyed before the checks, so a copy that still viewed the original's texts would be reading
  // freed memory.
  original.reset();
  // The cast gives both pointers the same type, which the braced list needs because only one of
  // the two records is const.
  for (const SiteVisitor* v : {static_cast<const SiteVisitor*>(&assigned), &copied}) {
    EXPECT_EQ(v->sessionId, L"hand-made");
    ASSERT_EQ(v->alerts.size(), 1u);
    EXPECT_EQ(v->alerts[0].title, L"Big cart");
    EXPECT_EQ(v->alerts[0].text, L"literal");
  }
}

// An alert holds its visitor until answered: its own copy must not keep the update's texts.
TEST(VisitorRecord, AnOwnCopyLetsItsUpdateGo) {
  // Taken before parsing, because pools held elsewhere in the process may be counted too; the test
  // relies only on the difference.
  const size_t poolsBefore = QN::VisitorTextPool::Live().pools;
  std::shared_ptr<const SiteVisitor> own;
  std::vector<std::wstring> pages;
  {
    auto update = Parse(L"<r><visitor><sessionid>v1</sessionid><department>Sales</department>"
                        L"<footprints><footprint referrer='https://a.example/'>/p</footprint>"
                        L"<footprint referrer='https://a.example/'>/q</footprint></footprints>"
                        L"</visitor><visitor><sessionid>v2</sessionid></visitor></r>");
    ASSERT_EQ(update->visitors.size(), 2u);
    // Two visitors add one pool, so it belongs to the update as a whole. Any visitor that holds on
    // to it would keep the texts of all the others alive.
    EXPECT_EQ(QN::VisitorTextPool::Live().pools, poolsBefore + 1);
    // With a text kept by hand, as the grid's looked-up host name is.
    auto named = std::make_shared<SiteVisitor>(*update->visitors[0]);
    // Kept by the record and not in the update's pool, so the copy has to collect texts from both
    // places.
    named->hostName = named->Keep(std::wstring(L"host.") + L"example");
    own = SiteVisitor::OwnCopy(named);
    // Builds real strings, since the page addresses are views and the expected values must survive
    // the block. Both named and the update end there, leaving own as the only record.
    for (const auto& page : named->footprints) pages.emplace_back(page.pageAddress);
  }
  EXPECT_EQ(QN::VisitorTextPool::Live().pools, poolsBefore) << "the copy kept the update's pool";
  EXPECT_EQ(own->sessionId, L"v1");
  EXPECT_EQ(own->department, L"Sales");
  EXPECT_EQ(own->hostName, L"host.example");
  ASSERT_EQ(own->footprints.size(), 2u);
  EXPECT_EQ(own->footprints[0].pageAddress, pages[0]);
  EXPECT_EQ(own->footprints[1].pageAddress, pages[1]);
  EXPECT_EQ(own->footprints[0].referrer, L"https://a.example/");
  // The two footprints name the same referrer. Equal addresses show that the copy stores it once,
  // even though the records were copied one by one.
  EXPECT_EQ(own->footprints[0].referrer.data(), own->footprints[1].referrer.data())
      << "a text several members view is copied once";
  // A field the answer did not carry stays empty in the copy.
  EXPECT_TRUE(own->chatterId.empty());

  // A record without a pool already holds its texts: no copy is made.
  EXPECT_EQ(SiteVisitor::OwnCopy(own), own);
  EXPECT_EQ(SiteVisitor::OwnCopy(nullptr), nullptr);
}

TEST(VisitorRules, NullRuleAndOrder) {
  struct Case {
    std::wstring children;
    std::function<std::wstring(const SiteVisitor&)> field;
    std::wstring expected;
  };
  // Only the exact word NULL is blanked: lower case or a leading space leaves it as text, and a
  // chat's name keeps it. Country codes are turned to lower case, and spaces inside a text stay.
  // The two cases with a bar show the order: pagetitle is searched first and referrer after it, so
  // a referrer standing in front is missed and the result is "|t".
  const Case cases[] = {
      {L"<department>NULL</department>", [](auto& v) { return std::wstring(v.department); }, L""},
      {L"<department>null</department>", [](auto& v) { return std::wstring(v.department); }, L"null"},
      {L"<department> NULL</department>", [](auto& v) { return std::wstring(v.department); }, L" NULL"},
      {L"<chatterid>NULL</chatterid>", [](auto& v) { return std::wstring(v.chatterId); }, L""},
      {L"<rowbgcolor hex='NULL'/>", [](auto& v) { return std::wstring(v.rowBackgroundColour); }, L""},
      {L"<group color='NULL'>NULL</group>", [](auto& v) { return std::wstring(v.group) + std::wstring(v.groupColour); }, L""},
      {L"<group>Team</group>", [](auto& v) { return std::wstring(v.group) + L"|" + std::wstring(v.groupColour); }, L"Team|"},
      {L"<geoip><country>NULL</country></geoip>", [](auto& v) { return std::wstring(v.country); }, L""},
      {L"<geoip><country>DE</country></geoip>", [](auto& v) { return std::wstring(v.country); }, L"de"},
      {L"<chat><fullname>NULL</fullname></chat>", [](auto& v) { return std::wstring(v.chats.at(0).fullName); },
       L"NULL"},
      {L"<referrer>r</referrer><pagetitle>t</pagetitle>",
       [](auto& v) { return std::wstring(v.referrer) + L"|" + std::wstring(v.pageTitle); }, L"|t"},
      {L"<pagetitle>t</pagetitle><referrer>r</referrer>",
       [](auto& v) { return std::wstring(v.referrer) + L"|" + std::wstring(v.pageTitle); }, L"r|t"},
      {L"<searchstring>  spaced  </searchstring>", [](auto& v) { return std::wstring(v.searchString); },
       L"  spaced  "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.field(*OneVisitor(c.children)), c.expected) << c.children;
}

TEST(VisitorRules, Numbers) {
  UtcZone utc;
  struct Case {
    std::wstring children;
    std::function<int64_t(const SiteVisitor&)> field;
    int64_t expected;
  };
  auto state = [](const SiteVisitor& v) -> int64_t { return v.visitorState; };
  auto wait = [](const SiteVisitor& v) -> int64_t { return v.waitTime; };
  // Shows an invalid time as -1, so that one number tells "no time" from the valid time 0.
  auto visit = [](const SiteVisitor& v) -> int64_t {
    return v.lastVisit.valid ? v.lastVisit.unixSeconds : -1;
  };
  // Absent and unreadable are different things. Without a state element the default 1 stays; an
  // element with no digits gives 0; a number beyond int32, such as -2147483649, gives 1 again.
  // Leading spaces and a sign are accepted, and reading stops at the first character that is not a
  // digit, so " -3xyz" is -3. For visits, "junk" is the valid time 0, while 253402300800, the
  // first second of the year 10000, is invalid.
  const Case cases[] = {
      {L"", state, 1},
      {L"<state>7</state>", state, 7},
      {L"<state></state>", state, 0},
      {L"<state>NULL</state>", state, 0},
      {L"<state>abc</state>", state, 0},
      {L"<state> -3xyz</state>", state, -3},
      {L"<state>2147483647</state>", state, 2147483647},
      {L"<state>-2147483649</state>", state, 1},
      {L"<state>99999999999999999999999</state>", state, 1},
      {L"<waittime>4294967295</waittime>", wait, 4294967295},
      {L"<waittime>4294967296</waittime>", wait, 0},
      {L"<waittime>-0</waittime>", wait, 0},
      {L"<waittime>+8</waittime>", wait, 8},
      {L"", visit, -1},
      {L"<lastvisit>0</lastvisit>", visit, 0},
      {L"<lastvisit>-86400</lastvisit>", visit, -86400},
      {L"<lastvisit>253402300799</lastvisit>", visit, 253402300799},  // the last second of 9999
      {L"<lastvisit>253402300800</lastvisit>", visit, -1},
      {L"<lastvisit>junk</lastvisit>", visit, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.field(*OneVisitor(c.children)), c.expected) << c.children;
}

TEST(VisitorRules, FootprintsNewestFirstStableAndCounted) {
  // The landing times are 10, 30, 20, 30 and 10. Sorted newest first, pages 2 and 4 share 30, then
  // comes 3 with 20, then 1 and 5 with 10; pages with equal times stay in the order sent. Active
  // pages are counted by isactive='1', so pages 2 and 4 make 2 and the explicit '0' on page 5 adds
  // nothing.
  auto v = OneVisitor(
      L"<footprints>"
      L"<footprint id='1' dateline='10'/><footprint id='2' dateline='30' isactive='1'/>"
      L"<footprint id='3' dateline='20'/><footprint id='4' dateline='30' isactive='1'/>"
      L"<footprint id='5' dateline='10' isactive='0'/></footprints>");
  std::vector<int> ids;
  for (const auto& page : v->footprints) ids.push_back(page.id);
  EXPECT_EQ(ids, (std::vector<int>{2, 4, 3, 1, 5}));
  EXPECT_EQ(v->activePages, 2);

  // A long list takes another sorting path; the order rule is the same.
  std::wstring many = L"<footprints>";
  // Builds the expected order without sorting: 40 pages get the time id % 3, so first come 2, 5 up
  // to 38, then 1, 4 up to 37, and last 0, 3 up to 39. Within one time the ids rise, so an
  // unstable sort would show.
  std::vector<int> expected;
  for (int time = 2; time >= 0; --time)
    for (int id = 0; id < 40; ++id)
      if (id % 3 == time) expected.push_back(id);
  for (int id = 0; id < 40; ++id)
    many += L"<footprint id='" + std::to_wstring(id) + L"' dateline='" + std::to_wstring(id % 3) +
            L"'/>";
  v = OneVisitor(many + L"</footprints>");
  // Emptied because it still holds the ids of the short list.
  ids.clear();
  for (const auto& page : v->footprints) ids.push_back(page.id);
  EXPECT_EQ(ids, expected);
}

TEST(VisitorRules, BrowserCodes) {
  // Whole texts are compared, so "ie" and "IE " both miss. "Google" is a search engine and gives 0
  // here, as the two tables are separate.
  const std::pair<std::wstring, int32_t> cases[] = {
      {L"IE", 15}, {L"MO", 16}, {L"SF", 17}, {L"OP", 18}, {L"KO", 19}, {L"CH", 20},
      {L"", 0},    {L"ie", 0},  {L"NULL", 0}, {L"IE ", 0}, {L"Google", 0}, {L"XX", 0},
  };
  for (const auto& [text, code] : cases) {
    // Asks the function directly and then through a parsed visitor, so a failure shows whether the
    // table or the reader's use of it is at fault.
    EXPECT_EQ(QN::BrowserCodeFromText(text), code) << text;
    EXPECT_EQ(OneVisitor(L"<browsercode>" + text + L"</browsercode>")->browserCode, code) << text;
  }
}

TEST(VisitorRules, SearchEngineCodes) {
  // Names must match in full, including case and punctuation: "Yahoo!" gives 22 but "Yahoo" gives
  // 0. "CH" is a browser's text and unknown here.
  const std::pair<std::wstring, int32_t> cases[] = {
      {L"Google", 21},    {L"Yahoo!", 22},    {L"Bing", 23},      {L"AOL", 24},
      {L"Netscape", 25},  {L"Lycos", 26},     {L"msn.com", 27},   {L"HotBot", 28},
      {L"Excite", 29},    {L"DogPile", 30},   {L"dmoz.org", 31},  {L"Ask", 32},
      {L"Altavista", 33}, {L"Alltheweb", 34}, {L"C|Net Search", 35}, {L"Baidu", 36},
      {L"Alexa", 37},     {L"", 0},           {L"google", 0},     {L"Yahoo", 0},
      {L"CH", 0},         {L"NULL", 0},
  };
  for (const auto& [text, code] : cases) {
    EXPECT_EQ(QN::SearchEngineCodeFromText(text), code) << text;
    EXPECT_EQ(OneVisitor(L"<searchenginecode>" + text + L"</searchenginecode>")->searchEngineCode,
              code)
        << text;
  }
}

// ---------------------------------------------------------------------------------------------
// Staff list, pending chats, staff chats and queue.

TEST(StaffRules, IsOnline) {
  // Only the statuses 2 and 7 count as offline; the other values from 0 to 8 are online.
  const std::pair<int32_t, bool> cases[] = {{0, true}, {1, true}, {2, false}, {3, true}, {4, true},
                                            {5, true}, {6, true}, {7, false}, {8, true}};
  for (const auto& [status, online] : cases) {
    QN::UpdateStaffMember member;
    member.status = status;
    EXPECT_EQ(member.IsOnline(), online) << status;
  }
  // Checks a record nobody has filled in: it must not look online, though it starts enabled.
  QN::UpdateStaffMember blank;
  EXPECT_FALSE(blank.IsOnline()) << "a blank record is offline";
  EXPECT_TRUE(blank.isEnabled);
  EXPECT_EQ(blank.voipStatus, 4);
}

TEST(StaffRules, MissingOwnMemberIsLoggedOncePerAnswer) {
  struct Case {
    const char* name;
    std::wstring text;
    size_t lines;
  };
  // The report needs a staff list, even an empty one; without the element nothing is logged. With
  // two groups and no match there is still a single line, so the check comes after the last group
  // and not within each.
  const Case cases[] = {
      {"no staff list", L"<r><status>0</status></r>", 0},
      {"empty staff list", L"<r><stafflist/></r>", 1},
      {"others only",
       L"<r><stafflist><staffgroup><staff sessionid='x'/></staffgroup>"
       L"<staffgroup><staff sessionid='y'/></staffgroup></stafflist></r>",
       1},
      {"own in the second group",
       L"<r><stafflist><staffgroup/><staffgroup><staff sessionid='ss-own'/></staffgroup>"
       L"</stafflist></r>",
       0},
  };
  for (const auto& c : cases) {
    // Made anew for every case and before the parse, so it catches what this answer logs and
    // starts without the lines of the case before.
    LogRecorder log;
    auto update = Parse(c.text);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), c.lines) << c.name;
    if (c.lines) {
      // The leading 1 is the log level, which LogRecorder puts in front of the text.
      EXPECT_EQ(lines[0], L"1 Error: Couldn't find user in staff listing!") << c.name;
    }
  }
}

TEST(StaffRules, LaterOwnMatchReplacesEarlierAndNeitherIsListed) {
  // The own session id stands in both groups. The second match, staff 3, replaces the first, staff
  // 1, and both are left out of their member lists. The first group therefore keeps only "other"
  // and the second is empty.
  auto update = Parse(
      L"<r><stafflist><staffgroup><staff sessionid='ss-own' staffid='1'/>"
      L"<staff sessionid='other' staffid='2'/></staffgroup>"
      L"<staffgroup><staff sessionid='ss-own' staffid='3'/></staffgroup></stafflist></r>");
  ASSERT_TRUE(update->ownStaffMember);
  EXPECT_EQ(update->ownStaffMember->staffId, 3);
  EXPECT_EQ(update->staffGroups[0]->members.size(), 1u);
  EXPECT_EQ(update->staffGroups[1]->members.size(), 0u);
  EXPECT_FALSE(update->FindStaffMember(1)) << "the replaced match is gone";
}

TEST(StaffRules, OnlineSince) {
  struct Case {
    std::wstring onlineTime;
    int64_t expected;
  };
  // The result is the clock minus the value, so -60 lies a minute ahead. Both fallbacks give kNow:
  // 4294967296 cannot be read as a 32-bit number, and -2147483648 would lead to 3947483648, above
  // the int32 limit of 2147483647. The opposite extreme, kNow - 2147483647, is -347483647 and is
  // kept.
  const Case cases[] = {
      {L"60", kNow - 60},  {L"0", kNow},          {L"", kNow},
      {L"abc", kNow},      {L"-60", kNow + 60},   {L"4294967296", kNow},
      {L"2147483647", kNow - 2147483647}, {L"-2147483648", kNow},  // past 2038
  };
  for (const auto& c : cases) {
    auto update = Parse(L"<r><stafflist><staffgroup><staff sessionid='x' onlinetime='" +
                        c.onlineTime + L"'/></staffgroup></stafflist></r>");
    EXPECT_EQ(update->staffGroups.at(0)->members.at(0)->onlineSince, c.expected) << c.onlineTime;
  }
}

TEST(ChatRules, StaffChatBeforeTheLastPendingChatIsNotRead) {
  // Pending chats are read to the last one, and the search for staff chats goes on from there.
  // Staff chat 10 stands before pending chat 2 and is missed; 11 and 12 follow it and are read.
  // Only lower-case "invite" marks an invitation.
  auto update = Parse(
      L"<r><pendingchats><chat><chatobjectid>1</chatobjectid></chat>"
      L"<staffchat><chatobjectid>10</chatobjectid></staffchat>"
      L"<chat><chatobjectid>2</chatobjectid></chat>"
      L"<staffchat><chatobjectid>11</chatobjectid><chattype>invite</chattype></staffchat>"
      L"<staffchat><chatobjectid>12</chatobjectid><chattype>Invite</chattype></staffchat>"
      L"</pendingchats></r>");
  ASSERT_EQ(update->pendingChats.size(), 2u);
  ASSERT_EQ(update->staffChats.size(), 2u);
  EXPECT_EQ(update->staffChats[0]->chatObjectId, 11);
  EXPECT_TRUE(update->staffChats[0]->isInvitation);
  EXPECT_FALSE(update->staffChats[1]->isInvitation);
}

TEST(ChatRules, PendingChatNumbersAreUnsigned) {
  struct Case {
    std::wstring text;
    int32_t expected;
  };
  // The usable range is 0 to 2147483647. One more, a minus sign or text without digits gives 0, so
  // a transfer status of -1 is lost here, unlike in the queue, where it marks a transfer.
  const Case cases[] = {{L"7", 7}, {L"-1", 0}, {L"2147483647", 2147483647}, {L"2147483648", 0},
                        {L"", 0},  {L"x", 0}};
  for (const auto& c : cases) {
    // The same text goes into both elements, so one answer checks the rule for two fields.
    auto update = Parse(L"<r><pendingchats><chat><chatobjectid>" + c.text +
                        L"</chatobjectid><transferstatus>" + c.text +
                        L"</transferstatus></chat></pendingchats></r>");
    EXPECT_EQ(update->pendingChats.at(0)->chatObjectId, c.expected) << c.text;
    EXPECT_EQ(update->pendingChats.at(0)->transferStatus, c.expected) << c.text;
  }
}

TEST(ChatRules, QueueFilterAndFlags) {
  struct Case {
    // The flags default to false, so a row for a chat that is not listed can stop after the third
    // value.
    std::wstring attributes, children;
    bool listed;
    bool pending = false, transfer = false, invitation = false, call = false;
  };
  // A chat is listed only when its type is exactly "user" and its status is 0 or 1, and 0 means
  // pending. An empty or missing status is not taken for 0. A transfer status other than 0 marks a
  // transfer, including -1, while a text without digits counts as 0.
  const Case cases[] = {
      {L"type='user' status='0'", L"", true, true, false, false, false},
      {L"type='user' status='1'", L"", true, false, false, false, false},
      {L"type='user' status='2'", L"", false},
      {L"type='user' status=''", L"", false},
      {L"type='user'", L"", false},
      {L"type='User' status='0'", L"", false},
      {L"type='staff' status='0'", L"", false},
      {L"status='0'", L"", false},
      {L"type='user' status='0'", L"<transferstatus>-1</transferstatus>", true, true, true},
      {L"type='user' status='0'", L"<transferstatus>0</transferstatus>", true, true, false},
      {L"type='user' status='0'", L"<transferstatus>x</transferstatus>", true, true, false},
      {L"type='user' status='0'", L"<chattype>invite</chattype>", true, true, false, true},
      {L"type='user' status='0'", L"<chattype>Invite</chattype>", true, true, false, false},
      {L"type='user' status='0'", L"<iscall>1</iscall>", true, true, false, false, true},
      // iscall stands before transferstatus, so it is not seen
      {L"type='user' status='0'", L"<iscall>1</iscall><transferstatus>1</transferstatus>", true,
       true, true, false, false},
  };
  for (const auto& c : cases) {
    auto update = Parse(L"<r><queue><chat " + c.attributes + L">" + c.children +
                        L"</chat></queue></r>");
    // Attributes and children together name the case, because several rows share the same
    // attributes.
    const std::wstring label = c.attributes + L" " + c.children;
    ASSERT_EQ(update->chatQueue.size(), c.listed ? 1u : 0u) << label;
    // A chat that was filtered out leaves an empty queue, so there is no item to look at.
    if (!c.listed) continue;
    const ChatQueueItem& item = update->chatQueue[0];
    EXPECT_EQ(item.isPending, c.pending) << label;
    EXPECT_EQ(item.isTransfer, c.transfer) << label;
    EXPECT_EQ(item.isInvitation, c.invitation) << label;
    EXPECT_EQ(item.isCall, c.call) << label;
  }
}

}  // namespace

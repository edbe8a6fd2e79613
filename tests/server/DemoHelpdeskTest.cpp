// The demo helpdesk's scripted day on the model: lively, spread around the world, deterministic
// from its seed, and chats that play out once the console enters them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/server/AnswerFrame.h"
#include "tests/server/DemoHelpdesk.h"
#include "tests/support/http/TestHttpServer.h"

namespace TestSupport {
namespace {

// What the console would see of the site: who is on it, where, on which page, and who waits.
std::string Snapshot(const HelpdeskModel& m) {
  // One line per visitor and per waiting chat, in the model's own order, so a mere reordering
  // makes two snapshots differ. The footprint count is included so that moving on shows even when
  // the visitor returns to the same page.
  std::string text;
  for (const Visitor& v : m.visitors)
    text += v.sessionId + " " + v.ipAddress + " " + v.city + " " + v.currentPage + " " +
            std::to_string(v.footprints.size()) + "\n";
  for (const PendingChat& c : m.pendingChats)
    text += "chat " + std::to_string(c.chatObjectId) + " " + c.userFullName + "\n";
  return text;
}

// Builds its own model and demo on every call, so two plays share nothing but the seed and the
// fixed options.
std::vector<std::string> Play(uint32_t seed, int seconds) {
  HelpdeskModel model;
  DemoHelpdesk demo({.seed = seed, .visitors = 30, .chatEverySeconds = 20});
  demo.Populate(model);
  std::vector<std::string> snapshots{Snapshot(model)};
  for (int s = 1; s <= seconds; ++s) {
    demo.Step(model);
    // Counting from 1 makes the first of these fall after a full minute: 600 seconds give the
    // opening snapshot plus ten more, eleven in all.
    if (s % 60 == 0) snapshots.push_back(Snapshot(model));
  }
  return snapshots;
}

TEST(DemoHelpdesk, TheSameSeedPlaysTheSameDayAndAnotherSeedAnother) {
  const auto first = Play(7, 600);
  EXPECT_EQ(first, Play(7, 600));
  // Whole vectors are compared, so a single differing snapshot is enough to tell the two days
  // apart.
  EXPECT_NE(first, Play(8, 600));
}

TEST(DemoHelpdesk, VisitorsComeFromAroundTheWorldBrowseLeaveAndAskForChats) {
  HelpdeskModel model;
  DemoHelpdesk demo({.seed = 3, .visitors = 40, .chatEverySeconds = 30});
  demo.Populate(model);
  ASSERT_EQ(model.visitors.size(), 40u);
  std::set<std::string> initial, seen, countries;
  for (const Visitor& v : model.visitors) initial.insert(v.sessionId);
  bool east = false, west = false, south = false, north = false, chatRequested = false;
  size_t pagesSeen = 0;
  for (int s = 0; s < 900; ++s) {
    demo.Step(model);
    // Latched at every step, because a request can come and be gone again before the 900 seconds
    // are over.
    chatRequested = chatRequested || !model.pendingChats.empty();
    for (const Visitor& v : model.visitors) {
      seen.insert(v.sessionId);
      countries.insert(v.country);
      // std::stod throws on text that does not start with a number, so this also requires readable
      // coordinates. Exactly 0 counts as north and east.
      const double latitude = std::stod(v.latitude), longitude = std::stod(v.longitude);
      (latitude < 0 ? south : north) = true;
      (longitude < 0 ? west : east) = true;
      pagesSeen = std::max(pagesSeen, v.footprints.size());
      // back() needs at least one footprint: a visitor listed without any would be undefined
      // behaviour here, not a failed check.
      EXPECT_EQ(v.currentPage, v.footprints.back().url);
    }
  }
  // `seen` may contain the first 40 as well, so more than 80 different sessions are needed: over
  // 40 newcomers even if everybody from the start was seen again.
  EXPECT_GT(seen.size(), initial.size() + 40) << "newcomers arrive";
  size_t stayed = 0;
  // A set's count is 0 or 1, so this adds up the visitors still here from the start. Of 40, fewer
  // than 10 may remain.
  for (const Visitor& v : model.visitors) stayed += initial.count(v.sessionId);
  EXPECT_LT(stayed, initial.size() / 4) << "visitors leave";
  EXPECT_GT(model.visitors.size(), 15u);
  EXPECT_LT(model.visitors.size(), 80u) << "the crowd keeps near its size";
  EXPECT_GE(countries.size(), 15u);
  EXPECT_TRUE(east && west && south && north);
  EXPECT_GE(pagesSeen, 4u) << "visitors browse several pages";
  EXPECT_TRUE(chatRequested);
}

// Steps the demo until `done` holds (at most `seconds`); true when it did.
template <typename F>
bool StepUntil(DemoHelpdesk& demo, HelpdeskModel& model, int seconds, F done) {
  for (int s = 0; s < seconds; ++s) {
    // Checked before each step and once after the last, so `done` runs at most `seconds` + 1 times
    // and not again once it has held. Callers rely on this, as their conditions poll the model and
    // change it.
    if (done()) return true;
    demo.Step(model);
  }
  return done();
}

std::string SessionOf(HelpdeskModel& model) {
  // Logs in through the model and takes the newest session, which relies on the login having
  // appended one. EXPECT is used because gtest's ASSERT macros cannot return from a function with
  // a result; the test goes on after a refusal.
  const std::string login = model.LoginAnswer(kDemoUser, kDemoPassword);
  EXPECT_NE(login, "-2");
  return model.sessions.back().sessionId;
}

// A chat element the console sends for chat `id`.
std::string ChatEvents(int id, const std::string& inner) {
  // `inner` goes in as it is, so it must already be well-formed XML; several elements can be
  // joined to travel in one request.
  return "<events><chat chatobjectid=\"" + std::to_string(id) + "\">" + inner + "</chat></events>";
}

// The text is sent as Base64, so it may hold markup characters without escaping. The guid is not
// escaped and must be fit for an attribute.
std::string StaffMessage(const std::string& guid, const std::string& text) {
  return "<message guid=\"" + guid + "\" type=\"text\" base64=\"1\">" + Base64(text) + "</message>";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count too: "aa" is found twice in "aaa". The
  // element openings searched for here cannot overlap themselves.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(DemoHelpdesk, AnEnteredChatIsTalkedThroughAndTheVisitorLeaves) {
  HelpdeskModel model;
  DemoHelpdesk demo(
      {.seed = 11, .visitors = 10, .chatEverySeconds = 10, .staffChatEverySeconds = 0});
  demo.Populate(model);
  const std::string session = SessionOf(model);
  ASSERT_TRUE(StepUntil(demo, model, 120, [&] { return !model.pendingChats.empty(); }));
  // A copy, since the entry is expected to leave the pending list once the chat is entered, while
  // its id is needed to the end.
  const PendingChat asked = model.pendingChats.front();
  std::string error;
  std::string answer =
      model.EventsAnswer(session,
                         ChatEvents(asked.chatObjectId, "<chataction guid=\"e1\" type=\"enter\"/>" +
                                                            StaffMessage("m1", "Hello, Ann here.")),
                         "", error);
  ASSERT_TRUE(error.empty()) << error;

  // The console's polls: each confirms what waited and answers every new visitor line.
  int staffLines = 1, visitorLines = 0;
  bool typed = false, leaveSeen = false;
  // One poll per simulated second. Each round reads the answer first, then confirms and replies in
  // a second request, so the reply always follows the line it answers.
  const bool left = StepUntil(demo, model, 400, [&] {
    answer = model.EventsAnswer(session, "<events/>", std::to_string(asked.chatObjectId), error);
    typed = typed || answer.find("<typing") != std::string::npos;
    leaveSeen =
        leaveSeen || answer.find("<pounce type=\"leave\" from=\"user\"") != std::string::npos;
    const size_t lines = Count(answer, "<message type=\"text\" from=\"user\"");
    visitorLines += static_cast<int>(lines);
    std::string events = "<events>";
    // Without the confirmations the same events would come again with the next answer, and
    // visitorLines would count them twice.
    for (const std::string& guid : model.WaitingEvents(asked.chatObjectId))
      events += "<confirmation guid=\"" + guid + "\" status=\"1\"/>";
    // One reply per poll, however many lines came. The pre-increment continues after the
    // greeting's "m1" with "m2", "m3" and so on, keeping each guid unique.
    if (lines > 0)
      events += "<chat chatobjectid=\"" + std::to_string(asked.chatObjectId) + "\">" +
                StaffMessage("m" + std::to_string(++staffLines), "Let me check.") + "</chat>";
    model.EventsAnswer(session, events + "</events>", "", error);
    const ChatRecord* chat = model.FindChat(asked.chatObjectId);
    return chat && chat->chatStatus == 3;
  });
  ASSERT_TRUE(left);
  EXPECT_TRUE(typed);
  EXPECT_GE(visitorLines, 3) << "the visitor wrote several lines";
  // The extra one is the greeting: three visitor lines make four staff lines. A poll that brought
  // two lines at once would get one reply and break the equality.
  EXPECT_EQ(staffLines, visitorLines + 1) << "each answered";
  EXPECT_TRUE(leaveSeen);
  // Other visitors keep asking every ten seconds or so, hence the list need not be empty. The
  // empty check must come first, as front() needs an element.
  EXPECT_TRUE(model.pendingChats.empty() ||
              model.pendingChats.front().chatObjectId != asked.chatObjectId);
}

TEST(DemoHelpdesk, AColleaguesTransferWaitsForTheConsoleAndGoesOnWithIt) {
  HelpdeskModel model;
  // Visitor requests and staff chats are switched off with 0, so the first pending chat can be
  // taken for the colleague's transfer; the transfer fields checked below confirm it.
  DemoHelpdesk demo({.seed = 13, .visitors = 10, .chatEverySeconds = 0,
                     .staffChatEverySeconds = 0, .transferEverySeconds = 20});
  demo.Populate(model);
  const std::string session = SessionOf(model);
  ASSERT_TRUE(StepUntil(demo, model, 200, [&] { return !model.pendingChats.empty(); }));
  const PendingChat handed = model.pendingChats.front();
  EXPECT_EQ(handed.transferStatus, 1);
  EXPECT_EQ(handed.transferFromId, kDemoColleagueId);
  EXPECT_EQ(handed.transferToId, 1);
  // Points into the model and is used only until the next step; after the chat has been taken, the
  // record is looked up afresh.
  const ChatRecord* record = model.FindChat(handed.chatObjectId);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->chatStatus, 2) << "in progress with the colleague";
  EXPECT_EQ(record->staffId, kDemoColleagueId);
  // Kept as the baseline: the twenty steps without an answer must leave this number unchanged.
  const size_t history = model.WaitingEvents(handed.chatObjectId).size();
  EXPECT_EQ(history, 2u) << "what the visitor and the colleague said";
  // The update lists it as a transfer waiting for this staff member.
  EXPECT_NE(model.UpdateAnswer(session, "1", "4").find("<transferstatus>1</transferstatus>"),
            std::string::npos);

  // Untaken, it stays with the colleague: nothing more happens in it.
  for (int s = 0; s < 20; ++s) demo.Step(model);
  EXPECT_EQ(model.WaitingEvents(handed.chatObjectId).size(), history);

  std::string error;
  model.EventsAnswer(session,
                     ChatEvents(handed.chatObjectId, "<chataction guid=\"e1\" type=\"enter\"/>"),
                     "", error);
  ASSERT_TRUE(error.empty()) << error;
  // Taken: the hand-over is told in the chat and the visitor writes on (unconfirmed, every
  // answer carries the history too).
  std::string answer;
  ASSERT_TRUE(StepUntil(demo, model, 60, [&] {
    answer = model.EventsAnswer(session, "<events/>", std::to_string(handed.chatObjectId), error);
    const auto waiting = model.WaitingEvents(handed.chatObjectId);
    // Counts the waiting events that are visitor lines. From each guid it searches back to the
    // nearest "<message" and accepts it only if that same position opens a visitor's message; a
    // guid in a staff message finds its own opening nearer. Two are needed because the history
    // already holds one visitor line.
    return std::count_if(waiting.begin(), waiting.end(), [&](const std::string& guid) {
             const size_t at = answer.find(guid);
             return at != std::string::npos &&
                    answer.rfind("<message type=\"text\" from=\"user\"", at) != std::string::npos &&
                    answer.rfind("<message", at) == answer.rfind("<message type=\"text\" from=\"user\"", at);
           }) >= 2;
  }));
  // Looking at the last answer alone is enough, since nothing was confirmed and earlier events are
  // still repeated in it.
  EXPECT_NE(answer.find("<system type=\"transfer\""), std::string::npos);
  EXPECT_EQ(model.FindChat(handed.chatObjectId)->staffId, 1);
  EXPECT_TRUE(std::none_of(model.pendingChats.begin(), model.pendingChats.end(),
                           [&](const PendingChat& c) { return c.chatObjectId == handed.chatObjectId; }));
}

TEST(DemoHelpdesk, AChatTheConsoleTransfersIsTakenByTheColleagueAndEndsForTheConsole) {
  // The last two cases land with the same colleague: one names only a department, the other names
  // staff member 1, who is the one logged in and handing the chat over.
  const struct {
    const char* transfer;  // what the console sends
    int taker;
  } cases[] = {
      {"<transfer guid=\"t1\" type=\"staff\" data=\"3\"></transfer>", 3},
      {"<transfer guid=\"t1\" type=\"department\" data=\"1\"></transfer>", kDemoColleagueId},
      {"<transfer guid=\"t1\" type=\"staff\" data=\"1\"></transfer>", kDemoColleagueId},
  };
  for (const auto& c : cases) {
    // Names the transfer in every failure message of this round. A failed ASSERT ends the whole
    // test, so the cases after it do not run.
    SCOPED_TRACE(c.transfer);
    HelpdeskModel model;
    DemoHelpdesk demo(
        {.seed = 21, .visitors = 10, .chatEverySeconds = 10, .staffChatEverySeconds = 0});
    demo.Populate(model);
    const std::string session = SessionOf(model);
    ASSERT_TRUE(StepUntil(demo, model, 120, [&] { return !model.pendingChats.empty(); }));
    const int id = model.pendingChats.front().chatObjectId;
    const std::string visitorId = model.pendingChats.front().visitorSessionId;
    std::string error;
    model.EventsAnswer(session, ChatEvents(id, "<chataction guid=\"e1\" type=\"enter\"/>"), "",
                       error);
    // The console confirms what it is sent, answers the first line and then transfers.
    std::string seen;
    // One round of the console: read, confirm what is new, then send `own` in a request of its
    // own. It returns the answer read first; the answers to the other two requests are dropped.
    auto poll = [&](const std::string& own) {
      const std::string answer = model.EventsAnswer(session, "<events/>", std::to_string(id), error);
      std::string events = "<events>";
      for (const std::string& guid : model.WaitingEvents(id))
        if (seen.find(guid) == std::string::npos)
          events += "<confirmation guid=\"" + guid + "\" status=\"1\"/>";
      // Appended only after the loop above. Done earlier, the guids just delivered would already
      // be found in `seen` and would stay unconfirmed.
      seen += answer;
      model.EventsAnswer(session, events + "</events>", "", error);
      if (!own.empty()) model.EventsAnswer(session, ChatEvents(id, own), "", error);
      return answer;
    };
    ASSERT_TRUE(StepUntil(demo, model, 60, [&] {
      return Count(poll(""), "<message type=\"text\" from=\"user\"") > 0;
    }));
    poll(StaffMessage("m1", "Let me pass you on.") + c.transfer);
    ASSERT_TRUE(error.empty()) << error;
    // Taken after the poll that sent the transfer, so a visitor line arriving in that very answer
    // is still counted as before the hand-over.
    const size_t visitorLinesAtTransfer = Count(seen, "<message type=\"text\" from=\"user\"");

    // Told in the chat while the colleague has yet to take it; then taken, told, and ended for
    // the console a poll later, with the colleague in the roster in place of the console's
    // staff member.
    ASSERT_TRUE(StepUntil(demo, model, 30, [&] {
      poll("");
      return model.FindChat(id)->chatStatus == 3;
    }));
    const ChatRecord& record = *model.FindChat(id);
    const std::string takerName = model.FindStaff(c.taker)->fullName;
    // Answers are appended in the order they came, so comparing positions in `seen` compares times
    // of arrival.
    const size_t told = seen.find("Transferring this chat to " + takerName + ".");
    const size_t taken = seen.find(takerName + " took over this chat.");
    ASSERT_NE(told, std::string::npos);
    ASSERT_NE(taken, std::string::npos);
    EXPECT_LT(told, taken);
    // rfind looks only at matches starting at or before `taken`, so an end reported after the
    // take-over is fine and one reported before it fails.
    EXPECT_EQ(seen.rfind("chatstatus=\"3\"", taken), std::string::npos)
        << "the hand-over shows before the end";
    EXPECT_EQ(record.transferFromId, 1);
    EXPECT_EQ(record.transferToId, c.taker);
    EXPECT_EQ(record.transferStatus, 2);
    EXPECT_EQ(record.staffId, c.taker);
    // One more poll after the end, to read the roster as it stands once the colleague has the
    // chat.
    const std::string last = poll("");
    EXPECT_NE(last.find("<roster from=\"staff\" staffid=\"" + std::to_string(c.taker)),
              std::string::npos)
        << last;
    EXPECT_EQ(last.find("<roster from=\"staff\" staffid=\"1\""), std::string::npos);
    EXPECT_EQ(Count(seen, "<message type=\"text\" from=\"user\""), visitorLinesAtTransfer)
        << "the visitor writes on with the colleague, not here";
    // The staff message sent with the transfer was taken once.
    const auto messages = model.ClientEventsOf("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].accepted);
    EXPECT_EQ(messages[0].timesReceived, 1);

    // The visitor talks on with the colleague for a while, then goes.
    const auto visitor = [&]() -> const Visitor* {
      for (const Visitor& v : model.visitors)
        if (v.sessionId == visitorId) return &v;
      return nullptr;
    };
    ASSERT_NE(visitor(), nullptr);
    EXPECT_TRUE(visitor()->inChat);
    EXPECT_EQ(visitor()->chatStaffName, takerName);
    EXPECT_TRUE(StepUntil(demo, model, 200, [&] { return !visitor() || !visitor()->inChat; }));
  }
}

TEST(DemoHelpdesk, AVisitorWaitsForAnAnswerWrittenAfterTheirLine) {
  HelpdeskModel model;
  DemoHelpdesk demo(
      {.seed = 12, .visitors = 10, .chatEverySeconds = 10, .staffChatEverySeconds = 0});
  demo.Populate(model);
  const std::string session = SessionOf(model);
  ASSERT_TRUE(StepUntil(demo, model, 120, [&] { return !model.pendingChats.empty(); }));
  const int id = model.pendingChats.front().chatObjectId;
  std::string error;
  model.EventsAnswer(session, ChatEvents(id, "<chataction guid=\"e1\" type=\"enter\"/>"), "",
                     error);
  // Lets one simulated second pass between entering and greeting, so the two do not share a
  // moment.
  demo.Step(model);
  // The greeting goes out with a later request, before the visitor's first line.
  model.EventsAnswer(session, ChatEvents(id, StaffMessage("m1", "Hello, Ann here.")), "", error);

  // A quiet staff member: the second line comes only when the visitor gives up waiting.
  std::vector<int64_t> lines;
  StepUntil(demo, model, 120, [&] {
    const std::string answer = model.EventsAnswer(session, "<events/>", "", error);
    // Records the time once per line, so two lines in one answer would give a gap of 0 and fail
    // the check below.
    for (size_t n = Count(answer, "<message type=\"text\" from=\"user\""); n > 0; --n)
      lines.push_back(demo.Now());
    std::string confirmations = "<events>";
    for (const std::string& guid : model.WaitingEvents(id))
      confirmations += "<confirmation guid=\"" + guid + "\" status=\"1\"/>";
    model.EventsAnswer(session, confirmations + "</events>", "", error);
    return lines.size() >= 2;
  });
  // The result of StepUntil is ignored, as this covers it: too few lines when time ran out, or
  // three when the last poll brought two.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_GE(lines[1] - lines[0], 40);
}

TEST(DemoHelpdesk, AnUnansweredRequestIsGivenUpAndTheColleaguesChatIsOfferedAndTalked) {
  HelpdeskModel model;
  DemoHelpdesk demo(
      {.seed = 5, .visitors = 10, .chatEverySeconds = 30, .staffChatEverySeconds = 20});
  demo.Populate(model);
  ASSERT_TRUE(StepUntil(demo, model, 200, [&] { return !model.pendingChats.empty(); }));
  const int unanswered = model.pendingChats.front().chatObjectId;
  ASSERT_TRUE(StepUntil(demo, model, 400, [&] {
    // Any status from 3 up counts as over. Nobody logs in or enters the chat in this test, so the
    // request can only end from the visitor's side.
    return model.FindChat(unanswered)->chatStatus >= 3;
  })) << "the visitor gives up";
  for (const PendingChat& c : model.pendingChats) EXPECT_NE(c.chatObjectId, unanswered);

  ASSERT_TRUE(StepUntil(demo, model, 200, [&] { return !model.staffChats.empty(); }));
  const StaffChatInvite invite = model.staffChats.front();
  EXPECT_EQ(invite.staffId, kDemoColleagueId);
  EXPECT_EQ(model.FindChat(invite.chatObjectId)->chatType, 6);
  model.SetChatStatus(invite.chatObjectId, 2);  // what the console's entering does
  ASSERT_TRUE(StepUntil(demo, model, 60,
                        [&] { return !model.WaitingEvents(invite.chatObjectId).empty(); }));
  EXPECT_TRUE(model.staffChats.empty()) << "an entered staff chat is no longer offered";
}

TEST(DemoHelpdesk, WebPagesNameTheirPartOfTheHelpdesk) {
  // WebPage is static and needs neither model nor server; the title is chosen from the route in
  // the query, here its Tickets part.
  EXPECT_NE(DemoHelpdesk::WebPage("/staff/index.php?/Tickets/Manage").find("<title>Tickets"),
            std::string::npos);
  EXPECT_NE(DemoHelpdesk::WebPage("/staff/index.php?/Core/Default/Index")
                .find("<title>Staff control panel"),
            std::string::npos);
  // The route is shown escaped.
  EXPECT_EQ(DemoHelpdesk::WebPage("/admin/index.php?<b>").find("<b>"), std::string::npos);
}

TEST(LoopbackAddress, OnlyThisMachinesAddressesPass) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},  {"127.1.2.3", true},
      {"::1", true},        {"::ffff:127.0.0.1", true},
      {"10.0.0.1", false},  {"192.168.1.20", false},
      {"128.0.0.1", false}, {"::ffff:10.0.0.1", false},
      {"fe80::1", false},   {"", false},
      {"localhost", false}, {"127.0.0.1 ", false},
  };
  for (const auto& [address, loopback] : cases)
    EXPECT_EQ(IsLoopbackAddress(address), loopback) << address;
}

}  // namespace
}  // namespace TestSupport

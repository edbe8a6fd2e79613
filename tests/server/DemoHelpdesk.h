// A busy helpdesk played out on the test server's model, one second at a time: visitors from
// around the world arrive, browse a few pages and leave; now and then one asks for a chat, and
// once a staff member has entered it writes a few lines, types, waits for answers and leaves; a
// colleague starts a staff chat from time to time. A visitor chat the console transfers away is
// taken by the colleague it names (an online colleague for any other kind of target) a few
// seconds later, which ends it for the console. Everything it decides comes from the seed, so
// the same seed and the same console actions play the same day.
//
//   DemoHelpdesk demo({.seed = 7, .visitors = 40});
//   server.WithModel([&](HelpdeskModel& m) { demo.Populate(m); });
//   every second: server.WithModel([&](HelpdeskModel& m) { demo.Step(m); });
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "tests/server/HelpdeskModel.h"

namespace TestSupport {

struct DemoOptions {
  uint32_t seed = 1;
  // Visitors on the site at once, on average (0: nobody comes).
  int visitors = 40;
  // A chat request about this often (seconds, on average); 0: none.
  int chatEverySeconds = 45;
  // The colleague starts a staff chat about this often (seconds, on average); 0: never.
  int staffChatEverySeconds = 300;
  // The colleague hands one of its visitor chats over to the console's staff member about this
  // often (seconds, on average); 0: never. The transfer waits in the queue until the console
  // enters the chat, and goes back to the colleague when nobody takes it.
  int transferEverySeconds = 0;
  // Visitors who ask for chats give hostile names (markup, scripts, invalid UTF-8, 1 MB) and
  // write hostile lines; some browse pages with hostile titles.
  bool hostile = false;
  // Unix time of the first second (timestamps of pages, visits and chats count from it).
  int64_t startTime = 1767225600;
};

// The staff member the console logs in as, and the colleague.
inline constexpr char kDemoUser[] = "ann";
inline constexpr char kDemoPassword[] = "demo";
inline constexpr int kDemoColleagueId = 2;

class DemoHelpdesk {
 public:
  explicit DemoHelpdesk(DemoOptions options);

  // Sets up the staff, departments and canned responses, and the visitors already browsing.
  void Populate(HelpdeskModel& model);
  // One second of the helpdesk's life.
  void Step(HelpdeskModel& model);
  int64_t Now() const { return now_; }

  // The simple web pages of the helpdesk the console opens in its browser tabs (control panel,
  // tickets, anything else below "staff/" or "admin/").
  static std::string WebPage(const std::string& route);

 private:
  struct ChatPlay {
    // HandedOver: the console transferred it away and the colleague has yet to take it;
    // WithColleague: taken, the visitor talks on with the colleague, out of the console's sight.
    enum class Stage { Waiting, Talking, HandedOver, WithColleague, Ended } stage = Stage::Waiting;
    std::string visitorSessionId;  // empty for the colleague's staff chat
    int conversation = 0;
    size_t nextLine = 0;
    int64_t giveUpAt = 0, typeAt = 0, writeAt = 0;
    // After the last line: when the writer leaves, and when the chat is over (a poll later, so
    // the leaving shows before the end).
    int64_t leaveAt = 0, endAt = 0;
    size_t staffMessagesSeen = 0;
    bool transfer = false;  // handed over by the colleague: starts once the console enters
    int takerId = 0;        // the colleague taking the console's transfer
    int64_t takeAt = 0;
  };

  int Below(int n);  // 0 .. n-1 from the seeded generator
  bool OneIn(int n) { return n > 0 && Below(n) == 0; }
  void Arrive(HelpdeskModel& model, int64_t landedSecondsAgo);
  void Browse(Visitor& visitor);
  void RequestChat(HelpdeskModel& model, Visitor& visitor);
  void StartStaffChat(HelpdeskModel& model);
  void TransferChat(HelpdeskModel& model);
  bool EnteredByConsole(const HelpdeskModel& model, int chatObjectId) const;
  // The staff id of the colleague who takes the console's transfer of the chat, 0 when the
  // console has sent none.
  int TransferredAwayTo(HelpdeskModel& model, int chatObjectId);
  void PlayHandOver(HelpdeskModel& model, int chatObjectId, ChatPlay& play);
  void PlayChat(HelpdeskModel& model, int chatObjectId, ChatPlay& play);
  // The chat is over for everyone: the visitor moves on and leaves the site a little later.
  void EndChat(HelpdeskModel& model, int chatObjectId, ChatPlay& play, int status);
  Visitor* FindVisitor(HelpdeskModel& model, const std::string& sessionId);
  size_t StaffMessages(const HelpdeskModel& model, int chatObjectId) const;

  DemoOptions options_;
  std::mt19937 random_;
  int64_t now_;
  int visitorCounter_ = 0;
  int chatCounter_ = 1000;
  double arrivalDebt_ = 0, chatDebt_ = 0, staffChatDebt_ = 0, transferDebt_ = 0;
  std::map<std::string, int64_t> leaveAt_, nextPageAt_;
  std::map<std::string, std::string> names_;  // visitor session id -> the name given in a chat
  std::map<int, ChatPlay> plays_;
};

}  // namespace TestSupport

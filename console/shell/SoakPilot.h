// An automated staff member for long unattended runs of the whole program, started only when
// the environment variable TELVAR_SOAK_PILOT names a file: it accepts chat requests from their
// alerts while fewer than four of its chats run (TELVAR_SOAK_PILOT_CHATS), answers each message
// of the other side, transfers every Nth visitor chat it accepted to an online colleague after
// two answers (TELVAR_SOAK_PILOT_TRANSFER_EVERY, 0 or unset: never; through the transfer button's
// staff menu, with the chat's tab selected first, as a person does), closes chats once they
// end, answers the program's question boxes after a
// moment (OK, else No, else Cancel; other dialogs are cancelled; TELVAR_SOAK_PILOT_ANSWER_MS,
// 3000 by default) and writes what happened to that file, one line each, stamped with the Unix
// time in milliseconds:
//
//   <ms> start <pid>                      the main window is up
//   <ms> stalls <ms>                      stalls longer than this are noted one by one
//   <ms> beat <longest gap ms>            every 5 s: the longest stall of the UI thread's timer
//   <ms> stall <gap ms>                   the UI thread's timer was held this long, ending now
//   <ms> accept <chat id>                 a chat request's Accept was pressed
//   <ms> open <chat>                      a chat tab appeared (accepted, restored, ...)
//   <ms> transfer <chat>                  that tab holds a chat a colleague transferred here,
//                                         accepted from its transfer alert
//   <ms> shown <chat> <message id> <own 0|1> <page ms> <markup 0|1>
//                                         a message reached the transcript's DOM (<chat> is
//                                         <account>/<chat id>; markup: its text shows "<script"
//                                         or "<img" as text)
//   <ms> confirmed <chat> <message id>    an own message lost its pending marker
//   <ms> reply <chat>                     an answer was typed and sent
//   <ms> handover <chat> <staff id>       the chat was transferred to that colleague from the
//                                         transfer menu
//   <ms> closed <chat>                    an ended chat's tab was closed
//   <ms> asked <text>                     a question box showed
//   <ms> answered <text>                  it was answered
//   <ms> ran <chat>                       outside text ran as script in a transcript
//   <ms> log <level> <text>               an event-log line
//   <ms> paints <flushes> <painted>=<n>.. every 5 s with TELVAR_SOAK_PILOT_PAINTS=1: the window
//                                         flushes since the last line, by what each painted
//
// Normal use never starts it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace QN {

class ChatTab;
class MainFrame;
class PaintCensus;

class SoakPilot : public QObject {
 public:
  // Starts the pilot as a child of `frame` when the environment asks for it.
  static void StartIfAsked(MainFrame& frame);

  SoakPilot(MainFrame& frame, std::FILE* file);
  ~SoakPilot() override;

 private:
  struct ChatState {
    bool observed = false;     // the transcript's observer is in place
    bool collecting = false;   // a collection is under way
    int64_t collectedAt = 0;   // when the last one started
    bool wasEnabled = false;   // the input was enabled once
    int foreignMessages = 0;   // messages of the other side shown
    int answered = 0;          // of those, answered
    int64_t endedAt = 0;
    bool ranReported = false;
    bool handOver = false;    // to be transferred to a colleague
    bool handedOver = false;  // transferred: nothing more is written in it
    std::set<std::string> seen;  // messages reported (a page loaded anew shows them again)
  };
  void Beat();
  void Act();
  void AnswerQuestion();
  void AcceptRequests();
  void TendChats();
  void Collect(ChatTab& tab, ChatState& state);
  // Selects the chat's tab; once it is the active chat, picks an online colleague from the
  // transfer button's staff menu and sends the transfer.
  enum class HandOverStep { Selected, Sent, NoColleague };
  HandOverStep HandOver(int tabIndex, ChatTab& tab, const std::string& key);
  void Write(const std::string& line);

  MainFrame& frame_;
  std::FILE* file_;
  std::mutex fileLock_;
  QTimer heartbeat_, actor_;
  QElapsedTimer sinceBeat_;
  qint64 longestGap_ = 0;
  qint64 lastReport_ = 0;
  qint64 sinceHeapReport_ = 0;
  std::set<const void*> accepted_;
  std::set<int32_t> transfers_;  // chat ids of transfers accepted whose tab has yet to open
  std::map<std::string, ChatState> chats_;  // by account and chat id
  int replies_ = 0;
  int transferEvery_ = 0;
  int requestsOpened_ = 0;  // visitor chats opened from a request, for transferEvery_
  bool acting_ = false;
  const QObject* question_ = nullptr;  // the question box on screen
  int64_t askedAt_ = 0;
  int64_t answerAfterMs_ = 3000;
  int maxChats_ = 4;
  PaintCensus* census_ = nullptr;  // a child
};

}  // namespace QN

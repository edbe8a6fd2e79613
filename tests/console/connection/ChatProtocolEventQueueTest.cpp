/*
 * Checks the queue that holds events until the server answers them, and the document that gathers
 * several queues into one request. An event stays in the outgoing list, and is written again into
 * each request, until ProcessConfirmation finds its GUID; then it is removed and the hook is told
 * the outcome. Confirmations of received events form a separate list with its own clearing call.
 * Both lists may be used from two threads, and the hook may call back into the queue.
 */
#include "console/connection/ChatProtocolEventQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace QN;

// One hook call as the queue reported it: the event that was answered, whether the server accepted
// it, and the text of the answer.
struct HookCall {
  ChatEventPtr event;
  bool confirmed;
  std::wstring reason;
};

// Replaces the generated GUID with a short fixed one, so that answers and expected XML can name
// the event. The typing state keeps its default and is written as type="0".
std::shared_ptr<ChatEventTyping> Typing(const std::wstring& guid) {
  auto e = std::make_shared<ChatEventTyping>();
  e->guid = guid;
  return e;
}

// The GUID is that of the event being answered, not one of the confirmation's own; the queue
// matches on it.
ChatConfirmationPtr Confirmation(const std::wstring& guid, bool accepted,
                                 const std::wstring& text = {}) {
  auto c = std::make_shared<ChatEventConfirmation>();
  c->guid = guid;
  c->accepted = accepted;
  c->text = text;
  return c;
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue.SetHook([this](const ChatEventPtr& e, bool ok, const std::wstring& reason) {
      calls.push_back({e, ok, reason});
    });
  }
  ChatNonPersistentEventQueue queue{17};
  std::vector<HookCall> calls;
};

// Every row starts with A and B waiting. A refusal takes the event out just as an acceptance does;
// the difference reaches only the hook. Answering B with "chat ended" leaves A and calls the hook
// with false and that reason.
TEST_F(QueueTest, ServerAnswersRemoveOnlyTheMatchingEvent) {
  struct Case {
    const char* name;
    ChatConfirmationPtr answer;
    // Whether a waiting event had this GUID, which is what ProcessConfirmation returns. It says
    // nothing about acceptance: the refused row has matched true and confirmed false.
    bool matched;
    bool confirmed;
    std::wstring reason;
    std::wstring left;  // outgoing events still waiting, by GUID
  };
  const Case cases[] = {
      {"accepted second", Confirmation(L"B", true), true, true, L"", L"A"},
      {"refused with reason", Confirmation(L"B", false, L"chat ended"), true, false,
       L"chat ended", L"A"},
      {"unknown GUID", Confirmation(L"C", true), false, false, L"", L"AB"},
      {"GUIDs compare exactly", Confirmation(L"b", true), false, false, L"", L"AB"},
      {"no confirmation", nullptr, false, false, L"", L"AB"},
  };
  for (const Case& c : cases) {
    // The rows share one queue, so an A left by the row before would spoil the expected list. The
    // recorded calls are emptied second, so that nothing from the clearing can be counted for this
    // row.
    queue.ClearOutgoingEvents();
    calls.clear();
    queue.AddOutgoingEvent(Typing(L"A"));
    queue.AddOutgoingEvent(Typing(L"B"));
    EXPECT_EQ(queue.ProcessConfirmation(c.answer), c.matched) << c.name;
    std::wstring left;
    for (const ChatEventPtr& e : queue.GetOutgoingEvents()) left += e->guid;
    EXPECT_EQ(left, c.left) << c.name;
    // An answer that matches nothing must not reach the hook at all. The assertion also protects
    // the access to calls[0] below.
    ASSERT_EQ(calls.size(), c.matched ? 1u : 0u) << c.name;
    if (c.matched) {
      EXPECT_EQ(calls[0].event->guid, L"B") << c.name;
      EXPECT_EQ(calls[0].confirmed, c.confirmed) << c.name;
      EXPECT_EQ(calls[0].reason, c.reason) << c.name;
    }
  }
}

// Serializing is a read: if a request gets lost, the next one carries the same events again. Only
// a matching confirmation takes an event out, here B, while A goes on being sent.
TEST_F(QueueTest, UnconfirmedEventsAreWrittenIntoEveryRequest) {
  queue.AddOutgoingEvent(Typing(L"A"));
  queue.AddOutgoingEvent(Typing(L"B"));
  const std::wstring both = L"<typing guid=\"A\" type=\"0\" />\n<typing guid=\"B\" type=\"0\" />\n";
  EXPECT_EQ(queue.SerializeOutgoing(), both);
  EXPECT_EQ(queue.SerializeOutgoing(), both) << "writing must not consume the events";
  ASSERT_TRUE(queue.ProcessConfirmation(Confirmation(L"B", true)));
  EXPECT_EQ(queue.SerializeOutgoing(), L"<typing guid=\"A\" type=\"0\" />\n");
  EXPECT_FALSE(queue.ProcessConfirmation(Confirmation(L"B", true)))
      << "a second answer for the same event matches nothing";
}

// The error text belongs to the queue, not to one event. It is written for the refused R1 and left
// out for the accepted R2, yet it is still set afterwards. The null event adds no confirmation.
TEST_F(QueueTest, ConfirmationsOfReceivedEventsCarryTheStickyErrorText) {
  queue.SetErrorText(L"no transcript");
  queue.ConfirmIncomingEvent(Typing(L"R1"), false);
  queue.ConfirmIncomingEvent(Typing(L"R2"), true);
  queue.ConfirmIncomingEvent(nullptr, true);
  EXPECT_EQ(queue.SerializeConfirmations(),
            L"<confirmation guid=\"R1\" status=\"0\">no transcript</confirmation>\n"
            L"<confirmation guid=\"R2\" status=\"1\" />\n");
  EXPECT_EQ(queue.GetErrorText(), L"no transcript");
  EXPECT_TRUE(queue.HasConfirmations());
  // Writing the confirmations did not remove them, so whoever sends them has to clear them in a
  // separate step.
  queue.ClearConfirmations();
  EXPECT_FALSE(queue.HasConfirmations());
}

TEST_F(QueueTest, EmptyQueueWritesNothing) {
  EXPECT_EQ(queue.SerializeOutgoing(), L"");
  EXPECT_EQ(queue.SerializeConfirmations(), L"");
  EXPECT_FALSE(queue.HasOutgoingEvents());
  EXPECT_FALSE(queue.HasConfirmations());
  queue.AddOutgoingEvent(nullptr);
  EXPECT_FALSE(queue.HasOutgoingEvents()) << "an empty pointer is not an event";
}

// A visitor queue only sends: confirming a received event, either way, leaves nothing behind. Its
// session id is text and is escaped in the tag, so s"1 becomes s&quot;1, whereas a chat id is a
// number and is written as it stands, even when negative.
TEST(VisitorQueue, TakesNoIncomingEventsAndNamesItsVisitor) {
  VisitorChatEventQueue visitor(L"s\"1");
  visitor.ConfirmIncomingEvent(Typing(L"R"), true);
  visitor.ConfirmIncomingEvent(Typing(L"R"), false);
  EXPECT_FALSE(visitor.HasConfirmations());
  EXPECT_EQ(visitor.GetKind(), kQueueVisitor);
  EXPECT_EQ(visitor.WriteXmlOpenTag(), L"<visitor sessionid=\"s&quot;1\">");
  EXPECT_EQ(visitor.WriteXmlCloseTag(), L"</visitor>");
  ChatNonPersistentEventQueue chat(-3);
  EXPECT_EQ(chat.GetKind(), kQueueNonPersistentChat);
  EXPECT_EQ(chat.WriteXmlOpenTag(), L"<chat chatobjectid=\"-3\">");
  EXPECT_EQ(chat.WriteXmlCloseTag(), L"</chat>");
}

// Without a hook the answer must still remove the event and count as matched, also when it is a
// refusal.
TEST(QueueHook, UnboundHookIsSkipped) {
  ChatNonPersistentEventQueue queue(1);
  queue.AddOutgoingEvent(Typing(L"A"));
  EXPECT_TRUE(queue.ProcessConfirmation(Confirmation(L"A", false, L"x")));
  EXPECT_FALSE(queue.HasOutgoingEvents());
}

// The hook runs inside the outgoing lock; the locks are re-entrant, so it may queue events
// or answer further confirmations of the same queue without deadlock or a lost event.
TEST(QueueHook, HookMayUseTheQueueOnItsOwnThread) {
  ChatNonPersistentEventQueue queue(1);
  queue.SetHook([&](const ChatEventPtr& e, bool, const std::wstring&) {
    if (e->guid == L"A") {
      queue.AddOutgoingEvent(Typing(L"NEW"));
      EXPECT_TRUE(queue.ProcessConfirmation(Confirmation(L"B", true)));
    }
  });
  queue.AddOutgoingEvent(Typing(L"A"));
  queue.AddOutgoingEvent(Typing(L"B"));
  queue.AddOutgoingEvent(Typing(L"C"));
  // Answering A runs the hook, which appends NEW and, through a nested call, removes B. C keeps
  // its place and NEW stands behind it, so neither change is undone when the outer call finishes.
  EXPECT_TRUE(queue.ProcessConfirmation(Confirmation(L"A", true)));
  std::wstring left;
  for (const ChatEventPtr& e : queue.GetOutgoingEvents()) left += e->guid + L",";
  EXPECT_EQ(left, L"C,NEW,");
}

// Events are queued on the UI thread while the request thread processes the answer.
TEST(QueueThreads, AddingWhileConfirmingLosesNothing) {
  ChatNonPersistentEventQueue queue(1);
  // A plain int is enough: the hook runs inside ProcessConfirmation, which only this thread calls.
  // Each accepted answer adds 1.
  int confirmed = 0;
  queue.SetHook([&](const ChatEventPtr&, bool ok, const std::wstring&) { confirmed += ok; });
  constexpr int kCount = 2000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) queue.AddOutgoingEvent(Typing(std::to_wstring(i)));
  });
  int matched = 0;
  // The counter moves on only after a match, so a number that the producer has not queued yet is
  // tried again. Answers are therefore given in the order 0 to 1999, and an event that never
  // appeared would keep the loop waiting.
  for (int i = 0; i < kCount;) {
    if (queue.ProcessConfirmation(Confirmation(std::to_wstring(i), true))) {
      ++matched;
      ++i;
    } else {
      std::this_thread::yield();  // not yet queued: the producer is still behind
    }
  }
  // Joined before the final checks, so the queue can no longer change while they read it.
  producer.join();
  EXPECT_EQ(matched, kCount);
  EXPECT_EQ(confirmed, kCount);
  EXPECT_FALSE(queue.HasOutgoingEvents());
}

// All confirmations come first, without a chat tag around them, then the blocks of the chats in
// list order, then the other queues. A queue without outgoing events gets no block: chat 12 below
// contributes only its confirmation.
TEST(EventsDocument, GathersConfirmationsThenChatsThenOtherQueues) {
  auto chat7 = std::make_shared<ChatNonPersistentEventQueue>(7);
  auto chat12 = std::make_shared<ChatNonPersistentEventQueue>(12);
  auto visitor = std::make_shared<VisitorChatEventQueue>(L"vs");
  auto oneShot = std::make_shared<ChatNonPersistentEventQueue>(30);
  std::vector<ChatQueuePtr> chats{chat7, chat12};
  std::vector<ChatQueuePtr> others{visitor, oneShot};

  // With nothing to send the root element stands on one line without a line break, unlike a filled
  // document.
  EXPECT_EQ(BuildEventsDocument(chats, others), L"<events></events>");
  EXPECT_EQ(BuildEventsDocument({}, {}), L"<events></events>");
  oneShot->ConfirmIncomingEvent(Typing(L"X"), true);  // other queues' confirmations are not sent
  EXPECT_EQ(BuildEventsDocument(chats, others), L"<events></events>");

  // Every element ends with a line break and each group adds one more, which explains the blank
  // lines in the expected text.
  chat12->ConfirmIncomingEvent(Typing(L"C1"), true);
  chat7->AddOutgoingEvent(Typing(L"E1"));
  chat7->AddOutgoingEvent(Typing(L"E2"));
  visitor->AddOutgoingEvent(Typing(L"V1"));
  EXPECT_EQ(BuildEventsDocument(chats, others),
            L"<events>\n"
            L"<confirmation guid=\"C1\" status=\"1\" />\n\n"
            L"<chat chatobjectid=\"7\">\n"
            L"<typing guid=\"E1\" type=\"0\" />\n<typing guid=\"E2\" type=\"0\" />\n\n"
            L"</chat>\n"
            L"<visitor sessionid=\"vs\">\n<typing guid=\"V1\" type=\"0\" />\n\n</visitor>\n"
            L"</events>\n");

  chat7->ClearOutgoingEvents();
  visitor->ClearOutgoingEvents();
  chat12->ClearConfirmations();
  auto warning = std::make_shared<ChatEventWarning>();
  // The three line breaks in the expected block come from the opening tag, the empty element and
  // the end of the group. An event that writes nothing still counts as waiting, so its block
  // appears.
  oneShot->AddOutgoingEvent(warning);  // writes no element, only its line break
  EXPECT_EQ(BuildEventsDocument(chats, others),
            L"<events>\n<chat chatobjectid=\"30\">\n\n\n</chat>\n</events>\n");
}

}  // namespace

/*
 * Feeds received events to a chat and checks that a single handler runs and that one confirmation
 * goes back, whether the handler accepts or refuses. DispatchIncomingEvent picks the handler; its
 * return value becomes the confirmation status, and the error text it set becomes the refusal
 * reason, which SerializeConfirmations then shows. The remaining tests check which roster event
 * the chat queues for itself and how its chat info reaches its XML tags. Confirmations pile up
 * within one chat object, so the loops build a fresh chat for each case.
 */
#include "console/connection/ChatObject.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/Files.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace QN;

// Records which handler received what; refuses when told to, as a chat window without its
// transcript does.
class RecordingChat : public ChatObject {
 public:
  // Empty because no test here looks at these calls; dispatching is observed through the recorded
  // handlers below.
  void SetTyping(bool) override {}
  void SendChatMessage(const std::wstring&, int32_t, const std::wstring&) override {}
  void ShowWarning(const std::wstring&) override {}
  void HandleActionEvent(int32_t, const std::wstring&) override {}
  void OnStatusPending() override {}
  void OnStatusInProgress() override {}
  void OnStatusEnded() override {}
  void OnStatus4() override {}
  void OnStatusTimeout() override {}

// The handler's own name is turned into a string, so the names in the test table must match the
// method names exactly. The error text is set before returning false, because the confirmation
// built after the handler returns quotes it as the reason.
#define RECORD(Handler, Event)                                \
  bool Handler(const std::shared_ptr<Event>& e) override {    \
    handled.push_back(#Handler);                              \
    lastEvent = e;                                            \
    if (!accept) SetErrorText(L"no transcript");              \
    return accept;                                            \
  }
  RECORD(OnChatEventEnter, ChatEventEnter)
  RECORD(OnChatEventLeave, ChatEventLeave)
  RECORD(OnChatEventTextMessage, ChatEventTextMessage)
  RECORD(OnChatEventPushImage, ChatEventPushImage)
  RECORD(OnChatEventPushURL, ChatEventPushURL)
  RECORD(OnChatEventPushCode, ChatEventPushCode)
  RECORD(OnChatEventTyping, ChatEventTyping)
  RECORD(OnChatEventGlimra, ChatEventGlimra)
  RECORD(OnChatEventFaroly, ChatEventFaroly)
  RECORD(OnChatEventCallRequest, ChatEventCallRequest)
  RECORD(OnChatEventWarning, ChatEventWarning)
  RECORD(OnChatEventSystemMessage, ChatEventSystemMessage)
  RECORD(OnChatEventRoster, ChatEventRosterBase)
#undef RECORD

  bool accept = true;
  // One entry per handler call, in call order, so a size of 1 proves that no second handler ran
  // for the same event.
  std::vector<std::string> handled;
  // Keeps the shared pointer itself, which lets a test check that the handler got the very object
  // that was dispatched.
  ChatEventPtr lastEvent;
};

// Sends thirteen kinds of event twice, first to a chat that accepts and then to one that refuses,
// which makes 26 dispatches. Refusing must not change which handler is chosen, only the
// confirmation.
TEST(ChatObjectDispatch, EveryReceivedKindReachesItsHandlerAndIsConfirmed) {
  // A maker rather than a finished event: each pass gets a new object, so nothing done to an event
  // while accepting can reach the refusing pass.
  struct Case { const char* handler; std::function<ChatEventPtr()> make; };
  const Case cases[] = {
      {"OnChatEventEnter", [] { return std::make_shared<ChatEventEnter>(0); }},
      {"OnChatEventLeave", [] { return std::make_shared<ChatEventLeave>(); }},
      {"OnChatEventTextMessage", [] { return std::make_shared<ChatEventTextMessage>(); }},
      {"OnChatEventPushImage", [] { return std::make_shared<ChatEventPushImage>(); }},
      {"OnChatEventPushURL", [] { return std::make_shared<ChatEventPushURL>(); }},
      {"OnChatEventPushCode", [] { return std::make_shared<ChatEventPushCode>(); }},
      {"OnChatEventTyping", [] { return std::make_shared<ChatEventTyping>(); }},
      {"OnChatEventGlimra", [] { return std::make_shared<ChatEventGlimra>(); }},
      {"OnChatEventFaroly", [] { return std::make_shared<ChatEventFaroly>(); }},
      {"OnChatEventCallRequest", [] { return std::make_shared<ChatEventCallRequest>(); }},
      {"OnChatEventWarning", [] { return std::make_shared<ChatEventWarning>(); }},
      {"OnChatEventSystemMessage", [] { return std::make_shared<ChatEventSystemMessage>(); }},
      {"OnChatEventRoster", [] { return std::make_shared<ChatEventRosterBase>(); }},
  };
  for (bool accept : {true, false}) {
    for (const Case& c : cases) {
      RecordingChat chat;
      chat.accept = accept;
      const ChatEventPtr event = c.make();
      chat.DispatchIncomingEvent(event);
      // Stops the test when the count is wrong, since the next line reads element 0.
      ASSERT_EQ(chat.handled.size(), 1u) << c.handler;
      EXPECT_EQ(chat.handled[0], c.handler);
      EXPECT_EQ(chat.lastEvent, event) << c.handler;
      // An accepted event gives a self-closing element with status 1, a refused one an element
      // with status 0 around the handler's text. The event's generated GUID consists of hex digits
      // and hyphens, so it can be pasted in here without escaping.
      const std::wstring expected =
          accept ? L"<confirmation guid=\"" + event->guid + L"\" status=\"1\" />\n"
                 : L"<confirmation guid=\"" + event->guid + L"\" status=\"0\">no transcript"
                   L"</confirmation>\n";
      EXPECT_EQ(chat.SerializeConfirmations(), expected) << c.handler;
    }
  }
}

// Kinds the chat never receives, an incoming observe among them, are refused with a reason
// naming the event, never dropped: the server hears back about every event it sent.
TEST(ChatObjectDispatch, KindsWithoutHandlerAreRefused) {
  // A small language pack gives the refusal a wording known to the test, so the check does not
  // depend on the texts of a real pack.
  TestSupport::TempDir dir;
  const std::wstring pack = dir.File(L"en.xml");
  ASSERT_TRUE(Platform::WriteFileAtomically(
      pack,
      "<languagepack><code>en</code><title>English</title><rtl>false</rtl>"
      "<string id=\"IDS_INVALID_CHAT_EVENT_TYPE\">No such event here (%s)</string></languagepack>"));
  // Must come before the first dispatch, because the refusal text compared below is taken from
  // this pack. Its %s is where the event's GUID appears.
  ASSERT_TRUE(LangLoadPack(pack));
  const std::function<ChatEventPtr()> makers[] = {
      [] { return std::make_shared<ChatEventObserve>(); },
      [] { return std::make_shared<ChatEventEmailConversation>(); },
      [] { return std::make_shared<ChatEventRefuse>(); },
      [] { return std::make_shared<ChatEventJoin>(); },
      [] { return std::make_shared<ChatEventTransfer>(); },
      [] { return std::make_shared<ChatEventBanVisitor>(); },
      [] { return std::make_shared<ChatEventEngageVisitor>(); },
      [] { return std::make_shared<ChatEventAddNote>(); },
      [] { return std::make_shared<ChatEventConfirmation>(); },
  };
  for (const auto& make : makers) {
    // New for each kind: in a shared chat the earlier confirmations would come first in the
    // output, and the prefix check below would match only the first event.
    RecordingChat chat;
    const ChatEventPtr event = make();
    chat.DispatchIncomingEvent(event);
    EXPECT_TRUE(chat.handled.empty()) << event->type;
    const std::wstring confirmations = chat.SerializeConfirmations();
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test. The text behind the prefix is covered by the error text check that
    // follows.
    EXPECT_EQ(confirmations.rfind(L"<confirmation guid=\"" + event->guid + L"\" status=\"0\">", 0),
              0u)
        << event->type;
    EXPECT_EQ(chat.GetErrorText(), L"No such event here (" + event->guid + L")")
        << event->type;
  }
  // A null event has no GUID to answer, so it is passed over without a confirmation and without a
  // crash.
  RecordingChat chat;
  chat.DispatchIncomingEvent(nullptr);
  EXPECT_FALSE(chat.HasConfirmations());
}

// The joined flag decides first: without it the chat enters, whatever observing says. With it,
// observing chooses between observe and join. The entered id is taken from the chat info, 77 here,
// and stays 0 when the chat has none.
TEST(ChatObjectRoster, JoinObserveOrEnter) {
  struct Case { bool joined; bool observing; bool withInfo; int32_t type; int32_t entered; };
  const Case cases[] = {
      {true, true, true, kChatEventObserve, 0},
      {true, false, true, kChatEventJoin, 0},
      {false, true, true, kChatEventEnter, 77},
      {false, false, true, kChatEventEnter, 77},
      {false, false, false, kChatEventEnter, 0},
  };
  for (const Case& c : cases) {
    RecordingChat chat;
    if (c.withInfo) {
      auto info = std::make_shared<ChatInfo>();
      info->chatObjectId = 77;
      chat.SetChatInfo(info);
    }
    chat.SendRosterEvent(c.joined, c.observing);
    const ChatEventList queued = chat.GetOutgoingEvents();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->type, c.type) << c.joined << c.observing;
    // The cast is unchecked, so only rows that expect an enter event read the field that this type
    // alone carries.
    if (c.type == kChatEventEnter) {
      EXPECT_EQ(std::static_pointer_cast<ChatEventEnter>(queued[0])->enteredChatObjectId,
                c.entered);
    }
  }
}

// Before SetChatInfo the chat hands out a null pointer, so callers have to check it. Afterwards it
// returns the same object it was given and writes that object's id into the opening tag, 4711 in
// this case.
TEST(ChatObjectInfo, EmptyUntilSetAndNamesTheChatInItsTags) {
  RecordingChat chat;
  EXPECT_EQ(chat.GetChatInfo(), nullptr);
  EXPECT_EQ(chat.GetKind(), kQueueChatObject);
  auto info = std::make_shared<ChatInfo>();
  info->chatObjectId = 4711;
  chat.SetChatInfo(info);
  EXPECT_EQ(chat.GetChatInfo(), info);
  EXPECT_EQ(chat.WriteXmlOpenTag(), L"<chat chatobjectid=\"4711\">");
  EXPECT_EQ(chat.WriteXmlCloseTag(), L"</chat>");
}

}  // namespace

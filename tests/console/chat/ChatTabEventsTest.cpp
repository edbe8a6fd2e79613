// What a chat tab makes of the chat's incoming events, of the server's answers to its own
// events and of each batch's roster: batches scripted at the helpdesk test server reach a real
// tab through a real connection, and the transcript is read back from the page.
#include <QVariant>

#include "console/chat/ListSynchroniser.h"
#include "console/shell/PopupAlertWindow.h"
#include "platform/core/Diagnostics.h"
#include "tests/console/chat/ChatTabFixture.h"

namespace {

using TestSupport::Participant;
using TestSupport::Sender;

// ---- the list synchroniser --------------------------------------------------------------------

// Records are (key, value): equal keys match, and the value tells an update apart.
struct Item {
  // Identity of the record: two items with one key are the same entry, whatever their values.
  int key;
  // Payload carried by the record; a difference here under an equal key is a change, not a new
  // entry.
  char value;
};
// Looks at the key alone, so a changed value keeps two records matched and leads to an update
// instead of a removal and an addition.
struct SameKey {
  bool operator()(const Item& a, const Item& b) const { return a.key == b.key; }
};

// Each case seeds a list with the kept items, binds callbacks that append to one string, then
// synchronises to the fresh items. Since all callbacks share that string, the comparison checks
// the order between kinds of call as well as within each kind.
TEST(ListSynchroniser, ReportsTheDifferencesInOrderAndKeepsTheNewList) {
  struct Case {
    const char* name;
    // A kept item can be matched only once. With kept {1,a} and fresh {1,a},{1,z}, the first fresh
    // item takes the match and is unchanged, so the second finds no partner and is reported as
    // a1z.
    std::vector<Item> kept, fresh;
    // Without a changed predicate every matched pair is reported as an update, which is why the
    // first case expects u1a u2b for identical lists. With it, only pairs whose values differ are
    // reported.
    bool bindChanged;
    std::string calls;  // u: update, a: added, r: removed, each with the key (and the value)
  } cases[] = {
      {"equal lists", {{1, 'a'}, {2, 'b'}}, {{1, 'a'}, {2, 'b'}}, false, "u1a u2b"},
      {"equal lists, nothing changed", {{1, 'a'}, {2, 'b'}}, {{2, 'b'}, {1, 'a'}}, true, ""},
      {"a changed value", {{1, 'a'}, {2, 'b'}}, {{1, 'a'}, {2, 'x'}}, true, "u2x"},
      {"added at the end", {{1, 'a'}}, {{1, 'a'}, {3, 'c'}}, true, "a3c"},
      {"removed in kept order", {{1, 'a'}, {2, 'b'}, {3, 'c'}}, {{2, 'b'}}, true, "r1a r3c"},
      {"added before removed", {{1, 'a'}}, {{2, 'b'}}, true, "a2b r1a"},
      {"a duplicate counts as added", {{1, 'a'}}, {{1, 'a'}, {1, 'z'}}, true, "a1z"},
      {"an empty list removes all", {{1, 'a'}, {2, 'b'}}, {}, true, "r1a r2b"},
      {"from nothing", {}, {{5, 'e'}, {4, 'd'}}, true, "a5e a4d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QN::ListSynchroniser<Item, SameKey> list;
    // Seeding happens before any callback is bound, so the additions it causes leave nothing in
    // the recorded calls.
    list.Synchronise(c.kept);
    std::string calls;
    auto note = [&](char kind, const Item& item) {
      if (!calls.empty()) calls += ' ';
      // Builds one token such as u2x from kind u, key 2 and value x; the space added before every
      // token but the first matches the expected strings.
      calls += kind + std::to_string(item.key) + item.value;
    };
    if (c.bindChanged)
      list.changed = [](const Item& kept, const Item& fresh) { return kept.value != fresh.value; };
    // The callback receives both the old and the new record. Noting the fresh one makes the
    // changed-value case read u2x, where the kept record would give u2b.
    list.update = [&](const Item& kept, const Item& fresh) {
      EXPECT_EQ(kept.key, fresh.key);
      note('u', fresh);
    };
    list.added = [&](const Item& item) { note('a', item); };
    list.removed = [&](const Item& item) { note('r', item); };
    list.Synchronise(c.fresh);
    EXPECT_EQ(calls, c.calls);
    // The size is asserted first because the loop indexes both lists by the same position. The
    // kept list must take the fresh order too: after {2,b},{1,a} it starts with b although nothing
    // was reported.
    ASSERT_EQ(list.Kept().size(), c.fresh.size());
    for (size_t i = 0; i < c.fresh.size(); ++i) EXPECT_EQ(list.Kept()[i].value, c.fresh[i].value);
  }
  // Unbound callbacks are skipped.
  QN::ListSynchroniser<Item, SameKey> bare;
  // The first call has only an addition, the second an addition and a removal, so both paths run
  // with nothing bound.
  bare.Synchronise({{1, 'a'}});
  bare.Synchronise({{2, 'b'}});
  EXPECT_EQ(bare.Kept().size(), 1u);
}

// ---- a tab over the test server ---------------------------------------------------------------

constexpr char kHostile[] = "<img src=x onerror=alert(1)><b>&amp;</b>";
// The same characters as the narrow constant, for searching the page's text. If the page parsed
// them as markup, the tags would vanish and the entity would become a bare ampersand, so a match
// proves the value was shown as text.
const std::wstring kHostileText = L"<img src=x onerror=alert(1)><b>&amp;</b>";

// Tests change the server's model through Script, fetch it with Exchange, and then read the page.
// The page works asynchronously, so a reading has to follow a Flush or sit inside WaitUntil; a
// check that something is absent needs this most, as it would otherwise pass too early.
class ChatTabEventsTest : public ChatTabTest {
 protected:
  // The event's name, Vera, is what the alert title shows, while the typing notice and the roster
  // are expected to say chatter-vs-1. The different names let a test tell which source was used.
  const Sender visitor = Sender::Visitor("vs-1", 7, "Vera");
  // The staff member this console is logged in as, who stays in the roster even when observing.
  const Sender ann = Sender::Staff(1, "Ann Archer");
  // Another staff member: the peer in the staff chat, and an outsider to the typing notice in a
  // visitor chat.
  const Sender bob = Sender::Staff(2, "Bob Baker");

  // Runs a script in the tab's page and returns its value. Without a page the result is an invalid
  // QVariant, which converts to false, 0 or an empty string.
  static QVariant Eval(const std::shared_ptr<ChatTab>& tab, const QString& script) {
    auto* page = static_cast<Telvar::DHTMLDialog*>(tab->GetMessageView()->Widget());
    return page ? page->CallScriptFunction1(L"eval", script, false) : QVariant();
  }
  static std::wstring Text(const std::shared_ptr<ChatTab>& tab) {
    return PageText(tab->GetMessageView());
  }
  // Takes a single reading and does not wait, so callers wrap it in WaitUntil when the text is
  // still on its way.
  static bool Shows(const std::shared_ptr<ChatTab>& tab, const std::wstring& text) {
    return Text(tab).find(text) != std::wstring::npos;
  }
  // Every page call posted so far has run: the page answers in order.
  static void Flush(const std::shared_ptr<ChatTab>& tab) {
    // The flag is shared with the callback, so an answer that arrives after the wait has given up
    // still writes to live memory.
    auto done = std::make_shared<bool>(false);
    tab->GetMessageView()->GetDocumentHtml(false, [done](const std::wstring&) { *done = true; });
    // A failed assertion here returns from Flush only; the calling test records the failure and
    // goes on.
    ASSERT_TRUE(WaitUntil([&] { return *done; }));
  }
  // Flushes first because the class is set by a posted page call, and an earlier reading could see
  // the state before the last batch.
  static bool TypingShown(const std::shared_ptr<ChatTab>& tab) {
    Flush(tab);
    return Eval(tab, QStringLiteral("byId('typing').classList.contains('shown')")).toBool();
  }
  // The message's guid is the id of its element on the page. The entry must already be there,
  // since getElementById gives null for an unknown id; hence callers flush or wait first.
  static bool Pending(const std::shared_ptr<ChatTab>& tab, const std::wstring& guid) {
    return Eval(tab, QStringLiteral("document.getElementById('%1').classList.contains('pending')")
                         .arg(QString::fromStdWString(guid)))
        .toBool();
  }
  // The roster's names as the page lists them, after the posted roster work.
  static std::string RosterNames(const std::shared_ptr<ChatTab>& tab) {
    // Runs the posted roster work first, so that the page calls it makes are already in line when
    // the flushes wait for them.
    QCoreApplication::processEvents();
    Flush(tab);
    Flush(tab);  // an entry's text follows the answer to its add
    return Eval(tab, QStringLiteral("Array.from(document.querySelectorAll('#rosterlist "
                                    ".rosterentry .rostername')).map(e => e.textContent).join('|')"))
        .toString()
        .toStdString();
  }
  // Counts by dynamic type, so other kinds of alert window held by the manager do not disturb the
  // expected number.
  size_t MessageAlerts() const {
    size_t count = 0;
    for (const auto& window : frame->GetAlertManager()->GetWindows())
      if (dynamic_cast<QN::MessagePopupAlertWindow*>(window.get())) ++count;
    return count;
  }
  // Changes stay in the server's model until the console fetches them with an Exchange or a queue
  // update.
  void Script(const std::function<void(TestSupport::HelpdeskModel&)>& change) {
    server.WithModel(change);
  }

  // A visitor chat accepted and entered: its first batch is over.
  std::shared_ptr<ChatTab> RunningVisitorChat() {
    MakeFrame();
    LogIn();
    AddPendingVisitorChat();
    auto tab = AcceptAll();
    EXPECT_TRUE(tab && PageReady(tab));
    Exchange();
    // The input is enabled only once the entry has been worked through, so waiting for it keeps
    // the first batch from mixing with what a test scripts next.
    EXPECT_TRUE(WaitUntil([&] { return tab->IsInputEnabled(); }));
    return tab;
  }
};

// The notice is settled by the state at the end of a batch, not event by event. The steps build on
// one another: each expects the notice as the previous step left it, unless the visitor's own
// event changes it.
TEST_F(ChatTabEventsTest, TypingShowsAtTheBatchEndUntilTheVisitorWritesOrStops) {
  auto tab = RunningVisitorChat();
  ASSERT_NE(tab, nullptr);
  Flush(tab);
  // The notice's text is filled in while it is still hidden; the shown class alone decides whether
  // it is visible.
  EXPECT_EQ(Eval(tab, QStringLiteral("byId('typing').textContent")).toString().toStdWString(),
            LangFormat(L"IDS_CF_TYPINGNOTIFICATION", L"chatter-vs-1"))
      << "the first batch names the visitor";

  // Typing, then the text, in one batch: the notice stays hidden.
  Script([&](auto& m) {
    m.AddTyping(kChatId, visitor, 1);
    m.AddMessage(kChatId, visitor, "Is the basket saved?");
  });
  Exchange();
  // Seeing the message proves the batch was handled, so the hidden notice below is a result and
  // not just an early look.
  EXPECT_TRUE(WaitUntil([&] { return Shows(tab, L"Is the basket saved?"); }));
  EXPECT_FALSE(TypingShown(tab));

  // Typing alone shows it, and a batch with nothing new keeps it.
  Script([&](auto& m) { m.AddTyping(kChatId, visitor, 1); });
  Exchange();
  EXPECT_TRUE(TypingShown(tab));
  Exchange();
  EXPECT_TRUE(TypingShown(tab));
  // Another staff member typing or stopping in a visitor chat is not the visitor.
  Script([&](auto& m) { m.AddTyping(kChatId, bob, 0); });
  Exchange();
  EXPECT_TRUE(TypingShown(tab));
  Script([&](auto& m) { m.AddTyping(kChatId, visitor, 0); });
  Exchange();
  EXPECT_FALSE(TypingShown(tab));
  // The reverse of the earlier check: with the notice hidden, another member starting to type must
  // not bring it up, just as stopping did not take it down.
  Script([&](auto& m) { m.AddTyping(kChatId, bob, 1); });
  Exchange();
  EXPECT_FALSE(TypingShown(tab));
  SaveShot(*frame, tab->GetMessageView()->Widget(), QStringLiteral("chat-events-typing.png"));
}

TEST_F(ChatTabEventsTest, TheFirstBatchIsHistoryLaterMessagesAlertAndHighlightTheTab) {
  MainFrame& f = MakeFrame();
  LogIn();
  AddPendingVisitorChat();
  // Added before the chat is accepted, so the message comes with the first batch.
  Script([&](auto& m) { m.AddMessage(kChatId, visitor, "Written while waiting"); });
  auto tab = AcceptAll();
  ASSERT_TRUE(tab && PageReady(tab));
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return Shows(tab, L"Written while waiting"); }));
  // Lets any posted alert work run, so that a count of zero means no alert was raised and not that
  // one is still waiting.
  QCoreApplication::processEvents();
  EXPECT_EQ(MessageAlerts(), 0u) << "the first batch is the chat's history";

  // The staff member looks at another tab and another window.
  QN::TabbedView& strip = *f.GetTabbedView();
  // Selecting the server's own tab puts the chat tab in the background, where a new message can
  // highlight it.
  strip.SelectTab(strip.Model().IndexOf(f.GetServerTab(sales)->GetTabItem()));
  EXPECT_FALSE(tab->IsHighlighted());
  QWidget elsewhere;
  elsewhere.show();
  QApplication::setActiveWindow(&elsewhere);
  // Window activation is asynchronous; the message must not be scripted until the frame has really
  // lost it.
  ASSERT_TRUE(WaitUntil([&] { return !f.isActiveWindow(); }));

  Script([&](auto& m) { m.AddMessage(kChatId, visitor, "Anyone there?"); });
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return MessageAlerts() == 1; }));
  for (const auto& window : f.GetAlertManager()->GetWindows())
    if (auto* alert = dynamic_cast<QN::MessagePopupAlertWindow*>(window.get())) {
      EXPECT_EQ(alert->GetText(), L"Anyone there?");
      EXPECT_EQ(alert->GetTitle(), LangFormat(L"IDS_POPUP_MESSAGE_TITLE", L"Sales", L"Vera"));
      EXPECT_EQ(alert->GetChatView(), tab);
    }
  EXPECT_TRUE(WaitUntil([&] { return tab->IsHighlighted(); }));
}

TEST_F(ChatTabEventsTest, AStaffChatsPeerIsTheOtherMemberFromTheSecondBatchOnAndGetsNoGreeting) {
  constexpr int kStaffChat = 601;
  MakeFrame();
  LogIn();
  Script([&](auto& m) {
    // Unlike a visitor chat, this one is never accepted by the test: the queue update alone has to
    // open its tab.
    m.staffChats.push_back({kStaffChat, "cs-601", 2, "Bob Baker", "bob@example.test", false, ""});
    TestSupport::ChatRecord& record = m.chats[kStaffChat].record;
    record.chatObjectId = kStaffChat;
    record.chatType = 6;
    record.chatStatus = 2;
    record.staffId = 2;
    record.staffName = "Bob Baker";
    // In the first batch nobody is the peer yet.
    m.AddTyping(kStaffChat, bob, 1);
  });
  sales->QueueUpdate();
  ASSERT_TRUE(WaitUntil([&] { return TabOf(kStaffChat) != nullptr; }));
  auto tab = TabOf(kStaffChat);
  ASSERT_TRUE(tab->IsStaffChat());
  ASSERT_TRUE(PageReady(tab));
  Exchange();
  // This line of text comes with the first batch, so finding it shows that the typing event
  // scripted there was handled and deliberately not shown.
  ASSERT_TRUE(WaitUntil([&] { return Shows(tab, LangString(L"IDS_CF_NOWCHATTING_STAFF")); }));
  EXPECT_FALSE(TypingShown(tab));
  EXPECT_EQ(Eval(tab, QStringLiteral("byId('typing').textContent")).toString().toStdWString(),
            LangFormat(L"IDS_CF_TYPINGNOTIFICATION", L"Bob Baker"));

  struct Step {
    Sender from;
    int typing;
    // State carries over between steps: Bob's 1 shows the notice, Cat's 0 leaves it up, and only
    // Bob's 0 takes it down.
    bool shown;
  } steps[] = {
      {bob, 1, true},
      {Sender::Staff(3, "Cat Cole"), 0, true},  // a third member is not the peer
      {bob, 0, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.from.fullName + " " + std::to_string(step.typing));
    Script([&](auto& m) { m.AddTyping(kStaffChat, step.from, step.typing); });
    Exchange();
    EXPECT_EQ(TypingShown(tab), step.shown);
  }
  EXPECT_TRUE(server.WithModel([](auto& m) { return m.ClientEventsOf("message").empty(); }))
      << "no greeting in a staff chat";
}

TEST_F(ChatTabEventsTest, TheRosterListsEachBatchsParticipantsWithoutOtherObservers) {
  auto tab = RunningVisitorChat();
  ASSERT_NE(tab, nullptr);
  tab->GetMessageView()->ShowRoster(true);
  EXPECT_EQ(RosterNames(tab), "");
  Script([&](auto& m) {
    m.AddMessage(kChatId, visitor, "Hi, is my basket still there?");
    m.AddMessage(kChatId, visitor, "It had three items in it.");
    m.AddTyping(kChatId, visitor, 1);
  });
  // These two are in the batch's participants but match nobody the console knows, so there is no
  // entry to list for them.
  const Sender unknownStaff = Sender::Staff(99, "Nobody");
  const Sender unknownVisitor = Sender::Visitor("vs-9", 9, "Gone");
  struct Step {
    const char* name;
    std::vector<Participant> participants;
    std::string listed;
    // The tab keeps every participant of the batch while the page lists a selection. In the second
    // step five are kept, but Bob as an observer and the two unknown ones drop out, leaving two
    // names.
    size_t kept;
  } steps[] = {
      {"the visitor, and this console's member observing", {{visitor}, {ann, true}},
       "chatter-vs-1|Ann Archer", 2},
      {"another observer and unknown participants stay out",
       {{visitor}, {ann}, {bob, true}, {unknownStaff}, {unknownVisitor}},
       "chatter-vs-1|Ann Archer", 5},
      {"the visitor leaves, the other member joins", {{ann}, {bob}}, "Ann Archer|Bob Baker", 2},
      {"a batch without roster events", {}, "", 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step replaces the whole set, so names from the step before must disappear; the empty
    // last step clears the list.
    Script([&](auto& m) { m.SetParticipants(kChatId, step.participants); });
    Exchange();
    EXPECT_TRUE(WaitUntil([&] { return RosterNames(tab) == step.listed; }))
        << RosterNames(tab);
    EXPECT_EQ(tab->GetRoster().size(), step.kept);
    if (step.kept == 5) {
      // The engine paints the names in its own time: the picture waits for dark text there.
      QWidget* page = tab->GetMessageView()->Widget();
      // The result is ignored because the wait serves only the picture; running out of time does
      // not fail the test.
      WaitUntil(
          [&] {
            const QImage image = page->grab().toImage();
            // Scans the top third of the page in a strip from 150 to 20 pixels short of the right
            // edge. In a page 900 pixels high that is rows 0 to 299; one pixel with lightness
            // under 100 of 255 counts as text.
            for (int y = 0; y < image.height() / 3; ++y)
              for (int x = image.width() - 150; x < image.width() - 20; ++x)
                if (image.pixelColor(x, y).lightness() < 100) return true;
            return false;
          },
          std::chrono::seconds(5));
      SaveShot(*frame, page, QStringLiteral("chat-events-roster.png"));
    }
  }
}

TEST_F(ChatTabEventsTest, EnteringShowsTheChatThenTheGreetingPendingUntilConfirmed) {
  MakeFrame();
  LogIn();
  AddPendingVisitorChat(kChatId, "vs-1", [](TestSupport::Visitor& v, TestSupport::PendingChat& c) {
    c.userEmail = "vera&co@example.test";
    c.departmentTitle = "<u>Sales</u>";
    c.subject = "<i>Basket</i>";
    // Both the names and the values of the variables carry markup characters, so each side of the
    // colon is checked for being shown literally.
    v.variables = {{"Order <id>", "<script>42</script>"}, {"Plan", "Gold & more"}};
  });
  auto tab = AcceptAll();
  ASSERT_TRUE(tab && PageReady(tab));
  Exchange();
  // Every value from the server shows as the text it is.
  for (const wchar_t* text :
       {L"Vera <b>&amp;</b> Visitor", L"vera&co@example.test", L"<u>Sales</u>", L"<i>Basket</i>",
        L"Order <id>: <script>42</script>", L"Plan: Gold & more"})
    EXPECT_TRUE(WaitUntil([&] { return Shows(tab, text); })) << Platform::WideToUtf8(text);

  // The greeting shows as the own message, queued for the next request.
  const std::wstring greeting = L"Hello, Ann here.";
  ASSERT_TRUE(WaitUntil([&] { return Shows(tab, greeting); }));
  Flush(tab);
  EXPECT_EQ(Eval(tab, QStringLiteral("document.querySelectorAll('.pending').length")).toInt(), 1);
  // The page already shows the greeting while the server has received no message; only the next
  // Exchange carries it over and brings back the confirmation that clears the marker.
  EXPECT_TRUE(server.WithModel([](auto& m) { return m.ClientEventsOf("message").empty(); }));
  Exchange();
  const auto sent = server.WithModel([](auto& m) { return m.ClientEventsOf("message"); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].decodedText, Platform::WideToUtf8(greeting));
  EXPECT_TRUE(WaitUntil([&] {
    return Eval(tab, QStringLiteral("document.querySelectorAll('.pending').length")).toInt() == 0;
  }));
  // The guid the server received is also the id of the page entry, which ties the confirmed event
  // to the very message on display.
  EXPECT_FALSE(Pending(tab, Platform::Utf8ToWide(sent[0].guid)));
}

TEST_F(ChatTabEventsTest, ConfirmedOwnMessagesLoseTheirMarkerRefusedOnesSayWhy) {
  auto tab = RunningVisitorChat();
  ASSERT_NE(tab, nullptr);
  // Sends the greeting ahead of the policy below, so it is not among the events that the policy
  // decides.
  Exchange();  // the greeting
  Script([](auto& m) {
    // The server asks this for each client event. Only the one text is refused, with a reason
    // containing markup; a default decision accepts the rest.
    m.eventPolicy = [](const TestSupport::ClientEvent& e) {
      if (e.element == "message" && e.decodedText == "refuse me")
        return TestSupport::ClientDecision{false, "<b>No</b> & bye"};
      return TestSupport::ClientDecision{};
    };
  });
  // What the input does with a sent message: the own entry with its marker, then the queue.
  auto send = [&](const std::wstring& text, int type = QN::kChatEventTextMessage) {
    std::shared_ptr<QN::ChatEventMessage> message;
    if (type == QN::kChatEventPushURL) {
      message = std::make_shared<QN::ChatEventPushURL>();
    } else {
      message = std::make_shared<QN::ChatEventTextMessage>();
    }
    message->text = text;
    message->senderKind = QN::kSenderStaff;
    auto view = tab->GetMessageView();
    if (type == QN::kChatEventPushURL)
      view->AppendPushURL(message->guid, L"Ann Archer", text, 0);
    else
      view->AppendTextMessage(message->guid, QN::ChatMessageView::kOwnMessage, L"Ann Archer",
                              text, 0);
    // The order matters: the entry must exist before it can be marked, and the marker is set
    // before the event is queued so that its answer finds something to clear.
    view->SetMessagePending(message->guid, true);
    tab->QueueOutgoingEvent(message, false);
    // Nothing here assigns the guid; the new event brings its own, and the caller uses it to find
    // the entry on the page.
    return message->guid;
  };
  const std::wstring kept = send(L"All saved");
  const std::wstring url = send(L"https://shop.example/help", QN::kChatEventPushURL);
  const std::wstring refused = send(L"refuse me");
  // Appending and marking are posted page calls, so the entries must be waited for before their
  // markers are read.
  Flush(tab);
  ASSERT_TRUE(Pending(tab, kept));
  ASSERT_TRUE(Pending(tab, url));
  Exchange();
  EXPECT_TRUE(WaitUntil([&] { return !Pending(tab, kept) && !Pending(tab, url); }));
  // The reason must appear with its tags visible, so the expected warning holds the raw text.
  const std::wstring warning = LangFormat(L"IDS_CF_FAILEDOUTGOING_WARNING", 1, L"<b>No</b> & bye");
  EXPECT_TRUE(WaitUntil([&] { return Shows(tab, warning); })) << Platform::WideToUtf8(Text(tab));
  EXPECT_TRUE(Pending(tab, refused)) << "a refused message was never delivered";
  SaveShot(*frame, tab->GetMessageView()->Widget(), QStringLiteral("chat-events-confirmations.png"));
}

TEST_F(ChatTabEventsTest, WithoutATranscriptEveryEventIsRefusedWithTheReason) {
  MakeFrame();
  LogIn();
  AddPendingVisitorChat();
  // A tab whose page was never made, handed to the connection as the window would.
  auto tab = std::make_shared<ChatTab>(sales, false);
  auto request = std::make_unique<QN::CreateChatTabMarshalData>();
  request->connection = sales;
  request->chatView = tab;
  request->chat = std::make_shared<QN::ChatInfo>();
  // Links the tab to the scripted chat: this id must be the one the events below are added under.
  request->chat->chatObjectId = kChatId;
  sales->OnCreateChatTab(std::move(request));
  // Keeps the guid the server gave each event, so that the console's answer to that event can be
  // looked up.
  std::vector<std::string> guids;
  Script([&](auto& m) {
    guids.push_back(m.AddMessage(kChatId, visitor, "hello"));
    guids.push_back(m.AddTyping(kChatId, visitor, 1));
    guids.push_back(m.AddWarning(kChatId, "slow"));
    guids.push_back(m.AddRoster(kChatId, visitor, false));
  });
  Exchange();  // the entry goes, the events come
  Exchange();  // their answers go
  const auto confirmations = server.WithModel([](auto& m) { return m.clientConfirmations; });
  for (const std::string& guid : guids) {
    SCOPED_TRACE(guid);
    auto found = std::find_if(confirmations.begin(), confirmations.end(),
                              [&](const auto& c) { return c.guid == guid; });
    // Asserted, because the iterator is dereferenced next and an event left unanswered has no
    // confirmation to point to.
    ASSERT_NE(found, confirmations.end());
    EXPECT_FALSE(found->accepted);
    EXPECT_EQ(Platform::Utf8ToWide(found->reason), LangString(L"IDS_CF_INTERNALERROR"));
  }
}

TEST_F(ChatTabEventsTest, EveryIncomingKindShowsHostileTextAsText) {
  auto tab = RunningVisitorChat();
  ASSERT_NE(tab, nullptr);
  // Same session and user id as the chat's visitor, so the events belong to the chat and only the
  // displayed name differs.
  const Sender hostile = Sender::Visitor("vs-1", 7, kHostile);
  // The name escaped once for an XML attribute. Parsing turns &amp;amp; into &amp; and the bracket
  // entities into brackets, which gives exactly the hostile constant.
  const std::string name = std::string(" fullname=\"") + "&lt;img src=x onerror=alert(1)&gt;&lt;b&gt;&amp;amp;&lt;/b&gt;\"";
  Script([&](auto& m) {
    m.AddPounce(kChatId, hostile, "enter");
    m.AddMessage(kChatId, hostile, kHostile);
    m.AddMessage(kChatId, hostile, "https://shop.example/?q=<b>", "url");
    // The quote inside the address would end an image's src attribute if it were not escaped, and
    // onerror would become an attribute of its own.
    m.AddMessage(kChatId, hostile, "https://shop.example/i.png\"onerror=\"x", "image");
    m.AddMessage(kChatId, hostile, std::string("echo ") + kHostile, "code", true, "bash");
    m.AddChatEvent(kChatId, "glimra",
                   "<glimra type=\"startup\" from=\"user\" visitorsessionid=\"vs-1\" userid=\"7\" "
                   "guid=\"{guid}\"" + name + " data=\"https://view.example/&lt;b&gt;\"/>");
    m.AddChatEvent(kChatId, "faroly",
                   "<faroly type=\"startup\" from=\"user\" visitorsessionid=\"vs-1\" userid=\"7\" "
                   "guid=\"{guid}\"" + name + "/>");
    m.AddWarning(kChatId, kHostile);
    m.AddSystemMessage(kChatId, kHostile);
    m.AddPounce(kChatId, hostile, "leave");
  });
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return Shows(tab, LangString(L"IDS_CF_SYSTEMMESSAGE")); }));
  Flush(tab);
  const std::wstring text = Text(tab);
  size_t shown = 0;
  // Counts occurrences by restarting one character after each hit.
  for (size_t at = text.find(kHostileText); at != std::wstring::npos;
       at = text.find(kHostileText, at + 1))
    ++shown;
  // Enter, message (name and text), image, URL, code (name and code), screen view, remote
  // support, warning, system message and leave each show it as written.
  EXPECT_GE(shown, 12u) << Platform::WideToUtf8(text);
  EXPECT_EQ(Eval(tab, QStringLiteral("document.querySelectorAll('[onerror]').length")).toInt(), 0);
  // A bold element inside another, or an image whose source is x, could only come from the name or
  // text having been parsed as markup.
  EXPECT_EQ(Eval(tab, QStringLiteral("document.querySelectorAll('#transcript b b, #transcript "
                                     "img[src=x]').length"))
                .toInt(),
            0);
  // An observer's coming and going leaves no entry.
  const size_t entries =
      Eval(tab, QStringLiteral("byId('transcript').children.length")).toInt();
  // The last argument makes the sender an observer; the number of transcript entries taken before
  // must then stay the same.
  Script([&](auto& m) {
    m.AddPounce(kChatId, bob, "enter", true);
    m.AddPounce(kChatId, bob, "leave", true);
  });
  Exchange();
  Flush(tab);
  EXPECT_EQ(static_cast<size_t>(Eval(tab, QStringLiteral("byId('transcript').children.length")).toInt()),
            entries);
  SaveShot(*frame, tab->GetMessageView()->Widget(), QStringLiteral("chat-events-hostile.png"));
}

// ---- call requests ----------------------------------------------------------------------------

TEST(ChatTabCallRequest, OnlyATelephoneNumberIsDialledEveryTextShows) {
  // This test uses no fixture and therefore starts the Qt user interface itself before it makes
  // any widget.
  ASSERT_TRUE(UiTest::StartWithQtUi());
  struct Case {
    std::wstring text;
    // Plus, spaces, brackets and digits pass, as in +49 (30) 123; letters, a colon or tags do not.
    // The last case is all digits and fails through its length alone.
    bool dialled;
  } cases[] = {
      {L"", false},  // what the server's call requests carry
      {L"+49 (30) 123", true},
      {L"sip:x@y", false},
      {L"<b>1</b>", false},
      {L"123456789012345678901234567890123", false},  // 33 characters
  };
  std::vector<std::wstring> dialled;
  QN::ChatTabHost host;
  // Stands in for the telephone: it records the number and returns true, as if the call had been
  // placed.
  host.dial = [&](const std::wstring& number) {
    dialled.push_back(number);
    return true;
  };
  QWidget parent;
  parent.resize(600, 400);
  // The tab has no connection here; the host's dial callback is all the call request needs.
  auto tab = std::make_shared<ChatTab>(nullptr, false, host);
  ASSERT_TRUE(tab->Create(&parent));
  auto* page = static_cast<Telvar::DHTMLDialog*>(tab->GetMessageView()->Widget());
  ASSERT_TRUE(page && page->WaitForDocument());
  std::vector<std::pair<int, std::wstring>> logged;
  Platform::SetLogSink([&](int level, const std::wstring& text) { logged.emplace_back(level, text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.text));
    // Both records are emptied for every case, so the counts below speak of this request alone.
    dialled.clear();
    logged.clear();
    auto request = std::make_shared<QN::ChatEventCallRequest>();
    request->text = c.text;
    request->senderKind = QN::kSenderVisitor;
    // The event is accepted even when its text is not dialled; the difference shows only in the
    // dial record and the log level.
    ASSERT_TRUE(tab->OnChatEventCallRequest(request));
    const std::wstring entry =
        LangFormat(L"IDS_CF_VOIP_PLACINGCALL", c.text);
    ASSERT_TRUE(WaitUntil([&] {
      return PageText(tab->GetMessageView()).find(entry) != std::wstring::npos;
    }));
    // Gives posted work a chance to run, so an empty record means the number was not dialled and
    // not that dialling is still to come.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialled, c.dialled ? std::vector<std::wstring>{c.text} : std::vector<std::wstring>{});
    // Every call request is logged, dialled or not.
    ASSERT_EQ(logged.size(), 1u);
    // A dialled number is logged as information and a text that was held back as a warning.
    EXPECT_EQ(logged[0].first, c.dialled ? Platform::kLogInformation : Platform::kLogWarning);
  }
  Platform::SetLogSink(nullptr);
}

}  // namespace

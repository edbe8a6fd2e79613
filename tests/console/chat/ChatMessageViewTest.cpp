/*
 * Drives a ChatMessageView with a live web engine page behind it and judges the result by running
 * script in that page. The fixture's cases share one view, one parent widget and one link opener;
 * each case starts from an emptied transcript and takes out the roster entries it added. Calls on
 * the view are posted to the page, so a case appends or changes something, calls Drain, and only
 * then reads the page through Js or Text. What the engine reports in its own time, such as
 * pictures, the selection or written files, is polled with WaitUntil. The last test builds and
 * destroys a view of its own, because it needs a page that has not loaded yet and later one that
 * is gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QWebEngineView>
#include <atomic>
#include <thread>

#include "common/AppSettings.h"
#include "common/SettingsChat.h"
#include "common/StringUtil.h"
#include "console/chat/ChatMessageView.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/chat/RecordingLinkOpener.h"
#include "tests/support/RendererEnd.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/http/TestHttpServer.h"

namespace {

using QN::ChatMessageView;
using Telvar::DHTMLDialog;

// Before the application object: the page scheme, and a host name for pictures that the engine
// does not take for this machine (loopback addresses count as secure, which would hide how the
// page treats plain-http pictures from a real server).
const bool kEngineSetUp = [] {
  DHTMLDialog::RegisterScheme();
  // Switches already in the environment are kept and the new one goes after them, so a run that
  // sets its own still has them.
  std::string flags = getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
  flags += " --host-resolver-rules=\"MAP pictures.example 127.0.0.1\"";
  // The last argument replaces the existing value; with 0 the mapping would be lost whenever the
  // variable was already set.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  return true;
}();

// The pointer is never used: initialising it registers the environment before main runs.
// GoogleTest owns the object from here on and deletes it, so nothing here may.
const auto* const kShutdown =
    ::testing::AddGlobalTestEnvironment(new UiTest::WebEngineShutdown);

// Given to each view made here. A clicked ticket number still reaches the opener bare, without
// this prefix.
constexpr wchar_t kTicketUrl[] = L"https://desk.example/ticket/";

// The same number gives the same id, so a test can append a message and find its element later:
// MessageId(7) ends in -000000000007. The result has 36 characters and fits the buffer with its
// terminator; n must not be negative.
std::wstring MessageId(int n) {
  wchar_t id[40];
  swprintf(id, 40, L"00000000-0000-4000-8000-%012d", n);
  return id;
}

// Spins the event loop until `done` or 10 s.
bool WaitUntil(const std::function<bool()>& done) {
  // The condition runs at least twice per call, even if it holds at once, so it must be repeatable
  // and must not count its own calls.
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // Asked again, because the loop may have ended by the clock just after the last events made the
  // condition true.
  return done();
}

// The cast relies on the view's widget being the page itself. Once the parent is deleted Widget()
// is null, and so is this result; read the page before that.
DHTMLDialog* PageOf(const std::shared_ptr<ChatMessageView>& view) {
  return static_cast<DHTMLDialog*>(view->Widget());
}

// Waits until every page call posted so far has run, and what their answers posted too.
bool Drain(const std::shared_ptr<ChatMessageView>& view) {
  // GetDocumentHtml serves as a marker behind the calls posted so far: its answer means they have
  // run. Handlers of their answers may have posted more, and that work lies ahead of the second
  // round's marker.
  for (int round = 0; round < 2; ++round) {
    bool done = false;
    view->GetDocumentHtml(false, [&](const std::wstring&) { done = true; });
    if (!WaitUntil([&] { return done; })) return false;
  }
  return true;
}

// Runs the script with the page's own eval and waits for the value of its last statement. Scripts
// run only for their effect can end in 1, so that a plain number comes back instead of a function.
QVariant Eval(const std::shared_ptr<ChatMessageView>& view, const QString& script) {
  return PageOf(view)->CallScriptFunction1(L"eval", script, false);
}

// One page for the fixture; each case starts from an empty transcript.
class ChatView : public ::testing::Test {
 protected:
  // The order matters: the application comes before any widget, and the language pack before the
  // page, which takes its texts from the pack when it loads. The closing Drain lets the calls made
  // on loading finish before the first case.
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    parent_ = new QWidget;
    parent_->resize(760, 780);
    opener_ = new RecordingLinkOpener;
    view_ = ChatMessageView::New(kTicketUrl, opener_);
    QWidget* widget = view_->Create(parent_);
    ASSERT_NE(widget, nullptr);
    widget->setGeometry(0, 0, 760, 780);
    parent_->show();
    ASSERT_TRUE(PageOf(view_)->WaitForDocument());
    ASSERT_TRUE(Drain(view_));
  }
  // Deleting the parent destroys the page widget, which the view outlives without trouble. The
  // opener goes last because the view was given its address.
  static void TearDownTestSuite() {
    delete parent_;
    view_.reset();
    delete opener_;
  }
  // Has no step for roster entries, the typing notice or menu choosers: a case that sets those
  // must undo them itself, or the next one inherits them.
  void SetUp() override {
    view_->Clear();
    view_->ShowTimeStamps(true);
    ASSERT_TRUE(Drain(view_));
    Js(QStringLiteral("window.getSelection().removeAllRanges()"));
    // The engine tells the program about selection changes after the script has returned. Without
    // this wait the menu case could still find Copy enabled.
    ASSERT_TRUE(WaitUntil([] { return !PageOf(view_)->browser()->page()->hasSelection(); }));
    opener_->tabs.clear();
    opener_->tickets.clear();
  }
  static QVariant Js(const QString& script) { return Eval(view_, script); }
  // Gives the text of the element with this id, or of its first descendant matching the selector:
  // with "pre" the inserted step is e=e&&e.querySelector('pre');. A missing element gives an empty
  // string, the same as an element without text. The id is set between single quotes, so it must
  // not contain one.
  static QString Text(const std::wstring& id, const QString& selector = QString()) {
    return Js(QStringLiteral("(function(){var e=document.getElementById(%1);%2"
                             "return e?e.textContent:null;})()")
                  .arg(QStringLiteral("'") + QString::fromStdWString(id) + QStringLiteral("'"),
                       selector.isEmpty() ? QString()
                                          : QStringLiteral("e=e&&e.querySelector('%1');").arg(selector)))
        .toString();
  }

  // These are static because SetUpTestSuite fills them before any fixture object exists. The
  // parent owns the page widget; the view only refers to it.
  static inline QWidget* parent_ = nullptr;
  static inline RecordingLinkOpener* opener_ = nullptr;
  static inline std::shared_ptr<ChatMessageView> view_;
};

TEST_F(ChatView, HostileNamesMessagesAndCodeShowAsWritten) {
  // Each piece would alter the page in its own way if it were pasted into markup or script:
  // closing tags, a script, an event handler, both quotes, a Unicode line separator, a backslash
  // escape and a line end. The escape must show as its four characters, not as the letter A.
  const std::wstring hostile = L"</pre></span><script>window.pwned=1</script><img src=x onerror=\"window.pwned=2\">"
                               L" \"q\" 'a' \u2028 \\x41 \r\nnext line";
  view_->AppendTextMessage(MessageId(1), 2, hostile, hostile, 0);
  view_->AppendPushCode(MessageId(2), 4, hostile, hostile, 0);
  view_->AppendJoin(hostile);
  auto member = std::make_shared<QN::UpdateStaffMember>();
  member->sessionId = L"s-hostile";
  member->fullName = hostile;
  member->statusMessage = hostile;
  view_->AddStaffRosterEntry(member);
  ASSERT_TRUE(Drain(view_));

  const QString shown = QString::fromStdWString(hostile);
  // textContent gives nothing for a <br>, so the expected message text has its line end removed
  // rather than replaced.
  QString flat = shown;
  flat.replace(QStringLiteral("\r\n"), QString());  // the line end is a <br>
  EXPECT_EQ(Text(MessageId(1), QStringLiteral(".textmessage_contents")), flat);
  QString name = shown;
  name.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));  // as the HTML parser reads it
  EXPECT_TRUE(Text(MessageId(1)).contains(name + QStringLiteral(": ")));
  // One break for the whole entry: CR LF in the message counts as a single line end, and the one
  // in the sender's name stays plain white space.
  EXPECT_EQ(Js(QStringLiteral("document.getElementById('%1').querySelectorAll('br').length")
                   .arg(QString::fromStdWString(MessageId(1))))
                .toInt(),
            1);
  // Compared with CR LF intact, unlike the sender's name above, where only LF is left. The
  // roster's name and status message are held to the same.
  EXPECT_EQ(Text(MessageId(2), QStringLiteral("pre")), shown) << "code is text, also when highlighted";
  EXPECT_EQ(Js(QStringLiteral("document.querySelector('.rosterentry .rostername').textContent")).toString(),
            shown);
  EXPECT_EQ(Js(QStringLiteral("document.querySelector('.rosterentry .rostermessage').textContent")).toString(),
            shown);
  // Looks for leftover elements as well as for their effect below, since a script element inserted
  // through innerHTML does not run and would leave window.pwned unset.
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#transcript script, #transcript img, #roster script').length"))
                .toInt(),
            0);
  EXPECT_FALSE(Js(QStringLiteral("typeof window.pwned !== 'undefined'")).toBool());
  view_->RemoveStaffRosterEntry(member);
  ASSERT_TRUE(Drain(view_));
}

TEST_F(ChatView, PageStateCallsReachThePage) {
  view_->AppendTextMessage(MessageId(3), 1, L"Me", L"pending one", 0);
  view_->AppendTextMessage(MessageId(4), 1, L"Me", L"pending two", 0);
  // Both messages are marked and the second is unmarked again, so exactly one mark must remain.
  // That shows marks are kept per message id.
  view_->SetMessagePending(MessageId(3), true);
  view_->SetMessagePending(MessageId(4), true);
  view_->SetMessagePending(MessageId(4), false);
  ASSERT_TRUE(Drain(view_));
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('.pending').length")).toInt(), 1);
  // Takes away the mark left on the first message without naming its id.
  view_->ClearPendingIndicators();
  // The angle brackets must come out as typed, so the notice text is set as text and not as
  // markup.
  view_->SetTypingNotificationText(L"Anna <is> typing");
  view_->ShowTypingNotification(true);
  view_->ShowTimeStamps(false);
  ASSERT_TRUE(Drain(view_));
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('.pending').length")).toInt(), 0);
  EXPECT_EQ(Js(QStringLiteral("document.getElementById('typing').textContent")).toString(),
            QStringLiteral("Anna <is> typing"));
  EXPECT_TRUE(Js(QStringLiteral("getComputedStyle(document.getElementById('typing')).display!='none'")).toBool());
  EXPECT_EQ(Js(QStringLiteral("getComputedStyle(document.querySelector('.timestamp')).display")).toString(),
            QStringLiteral("none"));
  // Asks the view, not the page: its own flag must agree with the style just read.
  EXPECT_FALSE(view_->AreTimeStampsShown());
  view_->ShowTypingNotification(false);
  view_->ShowTimeStamps(true);
  ASSERT_TRUE(Drain(view_));
  EXPECT_NE(Js(QStringLiteral("getComputedStyle(document.querySelector('.timestamp')).display")).toString(),
            QStringLiteral("none"));
  // Set once the page loaded, from the language pack.
  EXPECT_EQ(Js(QStringLiteral("document.getElementById('newMsgNotification').innerHTML")).toString(),
            QString::fromStdWString(LangString(L"IDS_CF_NEWMSGNOTIFICATION_HTML")).replace(QStringLiteral("&#9660;"), QStringLiteral("\u25bc")));
  // The uploader strip: shown, its texts as text, its cancel control reaching the program.
  DHTMLDialog* page = PageOf(view_);
  page->CallScriptFunction(L"ShowUploader", Telvar::DHTML::MakeScriptArgs(true), false);
  page->CallScriptFunction(L"SetUploadAuxText", Telvar::DHTML::MakeScriptArgs(L"<b>x.png</b> 40%"), false);
  page->CallScriptFunction(L"SetUploadCancelText", Telvar::DHTML::MakeScriptArgs(L"Cancel"), false);
  EXPECT_TRUE(Js(QStringLiteral("getComputedStyle(document.getElementById('uploader')).display!='none'")).toBool());
  EXPECT_EQ(Js(QStringLiteral("document.getElementById('uploadAuxText').textContent")).toString(),
            QStringLiteral("<b>x.png</b> 40%"));
  // Read before the click too, so that the later true can only come from the cancel control.
  EXPECT_FALSE(view_->IsUploadCancelled());
  Js(QStringLiteral("document.getElementById('uploadCancel').click()"));
  // No Drain is needed: the click's call into the program has arrived by the time the script call
  // returns.
  EXPECT_TRUE(view_->IsUploadCancelled());
  // Setting state 2 must take the strip away without a separate call to hide it.
  page->CallScriptFunction(L"SetUploadState", Telvar::DHTML::MakeScriptArgs(2), false);
  EXPECT_EQ(Js(QStringLiteral("getComputedStyle(document.getElementById('uploader')).display")).toString(),
            QStringLiteral("none"));

  view_->SelectAll();
  ASSERT_TRUE(Drain(view_));
  EXPECT_TRUE(Js(QStringLiteral("window.getSelection().toString()")).toString().contains(QStringLiteral("pending two")));
  view_->Clear();
  ASSERT_TRUE(Drain(view_));
  EXPECT_EQ(Js(QStringLiteral("document.getElementById('transcript').children.length")).toInt(), 0);
}

TEST_F(ChatView, RosterEntriesComeAndGoWithoutOrphans) {
  // Makes a new object on each call, so adding, updating and removing can only be matched by
  // session id, never by pointer or name.
  auto staff = [](const wchar_t* sid, const wchar_t* name, int status) {
    auto m = std::make_shared<QN::UpdateStaffMember>();
    m->sessionId = sid;
    m->fullName = name;
    m->status = status;
    return m;
  };
  // Joins the names in page order, so one comparison covers which entries exist, their order and
  // any duplicates.
  auto names = [] {
    return Js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.rosterentry .rostername'),"
                             "function(e){return e.textContent;}).join('|')"))
        .toString();
  };
  view_->ShowRoster(true);
  EXPECT_TRUE(view_->IsRosterShown());
  view_->AddStaffRosterEntry(staff(L"a", L"Ann", 1));
  auto visitor = std::make_shared<QN::SiteVisitor>();
  visitor->sessionId = L"v";
  visitor->chatterId = L"Visitor Vic";
  view_->AddVisitorRosterEntry(visitor);
  // Removed before its add was answered, and added twice at once.
  view_->AddStaffRosterEntry(staff(L"b", L"Bob", 1));
  view_->RemoveStaffRosterEntry(staff(L"b", L"Bob", 1));
  view_->AddStaffRosterEntry(staff(L"c", L"Cat 1", 1));
  view_->AddStaffRosterEntry(staff(L"c", L"Cat 2", 1));
  ASSERT_TRUE(Drain(view_));
  // Bob's removal overtook the answer to his add and still left nothing behind, and the two adds
  // for "c" became one entry with the later name.
  EXPECT_EQ(names(), QStringLiteral("Ann|Visitor Vic|Cat 2"));
  view_->UpdateStaffRosterEntry(staff(L"a", L"Ann B", 5));
  view_->AddStaffRosterEntry(staff(L"c", L"Cat 3", 4));  // after the first was answered
  ASSERT_TRUE(Drain(view_));
  // An update, and an add for an id that already has an entry, both change the entry in place: Ann
  // B stays first and Cat 3 last.
  EXPECT_EQ(names(), QStringLiteral("Ann B|Visitor Vic|Cat 3"));
  // querySelector takes the first entry, Ann B, whose status was just changed from 1 to 5.
  EXPECT_EQ(Js(QStringLiteral("document.querySelector('.rosterentry .rosterstatus').textContent")).toString(),
            QStringLiteral("Busy"));
  // Removed with an empty name and another status than the entry shows: the session id alone
  // decides.
  view_->RemoveStaffRosterEntry(staff(L"a", L"", 1));
  view_->RemoveStaffRosterEntry(staff(L"c", L"", 1));
  view_->RemoveVisitorRosterEntry(visitor);
  view_->ShowRoster(false);
  ASSERT_TRUE(Drain(view_));
  EXPECT_EQ(names(), QString());
  EXPECT_EQ(Js(QStringLiteral("getComputedStyle(document.getElementById('roster')).display")).toString(),
            QStringLiteral("none"));
}

TEST_F(ChatView, ATranscriptWhoseRendererEndedShowsAgainAsItWas) {
  auto staff = [](const wchar_t* sid, const wchar_t* name) {
    auto m = std::make_shared<QN::UpdateStaffMember>();
    m->sessionId = sid;
    m->fullName = name;
    m->status = 1;
    return m;
  };
  // Written only to be cleared, so that a restored page which replayed everything ever appended
  // would be caught.
  view_->AppendTextMessage(MessageId(20), 2, L"Vic", L"before the clear", 0);
  view_->Clear();
  view_->AppendTextMessage(MessageId(21), 2, L"Vic", L"Hello <there>", 0);
  view_->AppendTextMessage(MessageId(22), 1, L"Me", L"confirmed", 0);
  view_->AppendTextMessage(MessageId(23), 1, L"Me", L"still pending", 0);
  // Marks two messages and confirms one: the restored page must bring back the final state of each
  // mark, not just the first call.
  view_->SetMessagePending(MessageId(22), true);
  view_->SetMessagePending(MessageId(23), true);
  view_->SetMessagePending(MessageId(22), false);
  view_->AppendPushCode(MessageId(24), 4, L"Me", L"int main() {}", 0);
  view_->ShowRoster(true);
  view_->AddStaffRosterEntry(staff(L"a", L"Ann"));
  view_->AddStaffRosterEntry(staff(L"b", L"Bob"));
  view_->RemoveStaffRosterEntry(staff(L"a", L""));
  view_->SetTypingNotificationText(L"Vic is typing");
  view_->ShowTypingNotification(true);
  view_->ShowTimeStamps(false);
  ASSERT_TRUE(Drain(view_));
  const auto transcript = [] {
    return Js(QStringLiteral("document.getElementById('transcript').textContent")).toString();
  };
  // Packs six facts into one string: number of pending marks, roster names, roster display, typing
  // text, typing display and time stamp display. A single comparison then covers all of them.
  const auto rest = [] {
    return Js(QStringLiteral(
                  "JSON.stringify([document.querySelectorAll('.pending').length,"
                  "Array.prototype.map.call(document.querySelectorAll('.rosterentry .rostername'),"
                  "function(e){return e.textContent;}).join('|'),"
                  "getComputedStyle(document.getElementById('roster')).display,"
                  "document.getElementById('typing').textContent,"
                  "getComputedStyle(document.getElementById('typing')).display,"
                  "getComputedStyle(document.querySelector('.timestamp')).display])"))
        .toString();
  };
  const QString writtenBefore = transcript(), restBefore = rest();
  // Fixes the starting point first; comparing before with after would prove little if the page had
  // been wrong already.
  ASSERT_FALSE(writtenBefore.contains(QStringLiteral("before the clear")));
  ASSERT_TRUE(writtenBefore.contains(QStringLiteral("int main() {}")));
  // Message 23 is the one pending mark, Ann was removed and so only Bob is listed, and the time
  // stamps are hidden.
  ASSERT_EQ(restBefore, QStringLiteral("[1,\"Bob\",\"block\",\"Vic is typing\",\"block\",\"none\"]"));

  DHTMLDialog* page = PageOf(view_);
  ASSERT_TRUE(UiTest::KillRenderer(*page));
  // Written while the page is gone: shown after what was there.
  view_->AppendTextMessage(MessageId(25), 2, L"Vic", L"meanwhile", 0);
  // The page has to load again by itself; nothing in the test asks for it.
  ASSERT_TRUE(WaitUntil([&] { return page->IsDocumentComplete(); }));
  ASSERT_TRUE(Drain(view_));
  // An exact sum: a lost entry, one shown twice, or the late message placed before the old ones
  // would each break it.
  EXPECT_EQ(transcript(), writtenBefore + Text(MessageId(25)));
  EXPECT_EQ(Text(MessageId(25), QStringLiteral(".textmessage_contents")), QStringLiteral("meanwhile"));
  EXPECT_EQ(rest().toStdString(), restBefore.toStdString())
      << "pending marks, roster, typing line and time stamps as they were";

  // And the roster goes on from the entries it has now.
  view_->UpdateStaffRosterEntry(staff(L"b", L"Bob B"));
  // Follows the update at once, so the restored entry must be reachable by its session id for both
  // calls; otherwise Bob would stay beside Cat.
  view_->RemoveStaffRosterEntry(staff(L"b", L""));
  view_->AddStaffRosterEntry(staff(L"c", L"Cat"));
  ASSERT_TRUE(Drain(view_));
  EXPECT_EQ(Js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.rosterentry .rostername'),"
                              "function(e){return e.textContent;}).join('|')"))
                .toString(),
            QStringLiteral("Cat"));
  view_->RemoveStaffRosterEntry(staff(L"c", L""));
  view_->ShowRoster(false);
  view_->ShowTypingNotification(false);
  ASSERT_TRUE(Drain(view_));
}

TEST_F(ChatView, ClickedLinksReachTheMainWindowAsShown) {
  // The second address contains a backslash followed by x40, which must stay as written and not
  // turn into an at sign on its way through script.
  view_->AppendTextMessage(MessageId(5), 2, L"Anna",
                           L"see http://a.com/x?a=1&b=2 or ABC-123-45678 http://a.com\\x40b.org", 0);
  view_->AppendPushURL(MessageId(6), L"Bo", L"https://push.example/p?q=1&r=2", 0);
  // Shown as text but not made into a link, so it adds nothing to the count of anchors below.
  view_->AppendPushURL(MessageId(7), L"Bo", L"javascript:window.pwned=1", 0);
  ASSERT_TRUE(Drain(view_));
  // Clicks the anchors in document order and returns how many there were.
  const QString click = QStringLiteral("(function(){var a=document.querySelectorAll('#transcript a');"
                                       "for(var i=0;i<a.length;++i)a[i].click();return a.length;})()");
  // Three from the message, namely two addresses and the ticket number, and one from the pushed
  // https address.
  EXPECT_EQ(Js(click).toInt(), 4);
  // The ampersands arrive plain, not as &amp;, and in the order of the clicks. The ticket number
  // goes to the other list.
  EXPECT_EQ(opener_->tabs, (std::vector<std::wstring>{L"http://a.com/x?a=1&b=2", L"http://a.com\\x40b.org",
                                                      L"https://push.example/p?q=1&r=2"}));
  EXPECT_EQ(opener_->tickets, std::vector<std::wstring>{L"ABC-123-45678"});
  EXPECT_EQ(Text(MessageId(7)).contains(QStringLiteral("javascript:window.pwned=1")), true);
  // The clicks went to the opener; the page itself must not have navigated away, or the transcript
  // would be gone.
  EXPECT_EQ(Js(QStringLiteral("document.location.href")).toString(),
            QStringLiteral("telvar://app/html/chat.html"));
}

TEST_F(ChatView, PushedPicturesOverPlainHttpAndAvatarsLoad) {
  std::string gif;
  ASSERT_TRUE(ReadFileBinary(Platform::ProgramFolder() + L"/resources/avatars/000.gif", gif));
  TestSupport::TestHttpServer server;
  // The handler uses gif by reference, which holds because gif is declared before the server and
  // so outlives it.
  server.server().Get("/picture.gif", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(gif, "image/gif");
    response.set_header("Connection", "close");  // the server stops without waiting for the engine
  });
  ASSERT_TRUE(server.Start());
  // Wraps the page's function with a counter and still calls the former one. The wrapper stays on
  // the shared page, where later cases go through it unchanged.
  Js(QStringLiteral("window.afterCount=0;var was=AfterMessageAppend;"
                    "AfterMessageAppend=function(){++window.afterCount;was();};1"));
  const std::wstring url =
      L"http://pictures.example:" + std::to_wstring(server.port()) + L"/picture.gif";
  view_->AppendPushImage(MessageId(8), L"Bo", url, 0);
  // The width is needed as well, because an image that failed to load also counts as complete.
  const QString loaded = QStringLiteral("(function(){var i=document.querySelector('.pushedimage');"
                                        "return !!i&&i.complete&&i.naturalWidth===48;})()");
  EXPECT_TRUE(WaitUntil([&] { return Js(loaded).toBool(); }));
  // One run for the append and one more when the picture has loaded.
  EXPECT_TRUE(WaitUntil([&] { return Js(QStringLiteral("window.afterCount")).toInt() >= 2; }))
      << "the picture's onload runs AfterMessageAppend again";
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].path, "/picture.gif");

  // A cached staff avatar and the visitors' stock picture, by file URL.
  TestSupport::TempDir dir;
  // The space in the name makes the path need escaping when it becomes a file URL.
  const std::wstring avatar = dir.File(L"avatar 1.gif");
  ASSERT_TRUE(WriteFileBinary(avatar, gif.data(), gif.size()));
  auto member = std::make_shared<QN::UpdateStaffMember>();
  member->sessionId = L"s";
  member->fullName = L"Staff";
  member->avatarPath = avatar;
  view_->AddStaffRosterEntry(member);
  // Gets no avatar path, so the entry has to fall back to the stock picture.
  auto visitor = std::make_shared<QN::SiteVisitor>();
  visitor->sessionId = L"v";
  visitor->chatterId = L"Vic";
  view_->AddVisitorRosterEntry(visitor);
  // Gives -1 for a picture still loading, so "48,48" means two finished pictures with real
  // content.
  const QString avatars = QStringLiteral(
      "Array.prototype.map.call(document.querySelectorAll('.rosterentry img'),"
      "function(i){return i.complete?i.naturalWidth:-1;}).join(',')");
  EXPECT_TRUE(WaitUntil([&] { return Js(avatars).toString() == QStringLiteral("48,48"); }))
      << Js(avatars).toString().toStdString();
  view_->RemoveStaffRosterEntry(member);
  view_->RemoveVisitorRosterEntry(visitor);
  ASSERT_TRUE(Drain(view_));
}

TEST_F(ChatView, SaveAsWritesTheTranscriptOrSaysWhyNot) {
  TestSupport::FakeUi ui;
  TestSupport::TempDir dir;
  // With HOME in the temporary folder, the proposed path checked below lies there too, whoever
  // runs the test.
  TestSupport::ScopedEnv home("HOME", dir.path());
  view_->AppendTextMessage(MessageId(9), 2, L"Zoë", L"Grüße <&> 李", 0);
  const std::wstring path = dir.File(L"saved.html");
  // Answers for the three SaveAs calls in turn: a path that can be written, one in a missing
  // folder, and an empty string for a cancelled dialog.
  ui.fileChooser.choices = {path, dir.File(L"no such folder/<b>x.html"), L""};
  // The slash and the colon are dropped for the proposed file name, which is built from "ZoëK"
  // below.
  view_->SaveAs(L"Zoë/K:");
  ASSERT_EQ(ui.fileChooser.asked.size(), 1u);
  const auto& asked = ui.fileChooser.asked[0];
  EXPECT_TRUE(asked.forSaving);
  EXPECT_EQ(asked.title, L"Save Chat Transcript");
  EXPECT_EQ(asked.filter, L"Web pages (*.html)|*.html||");
  EXPECT_EQ(asked.defaultExtension, L"html");
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
  EXPECT_EQ(asked.initialPath,
            dir.File(ChatMessageView::DefaultSaveName(L"ZoëK", local.tm_mday, local.tm_mon + 1,
                                                      local.tm_year + 1900)));
  // The file appears only after the page has handed over its markup, so SaveAs returns before it
  // exists.
  std::string bytes;
  ASSERT_TRUE(WaitUntil([&] { return ReadFileBinary(path, bytes); }));
  const std::string head = "<HTML>\n<HEAD>\n<meta charset=\"utf-8\">\n<STYLE TYPE='text/css'>\n";
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  EXPECT_NE(bytes.find(".timestamp"), std::string::npos) << "the style sheet's rules";
  EXPECT_NE(bytes.find("Grüße &lt;&amp;&gt; 李"), std::string::npos) << "UTF-8";
  EXPECT_NE(bytes.find("</STYLE>\n</HEAD><BODY>"), std::string::npos);
  EXPECT_TRUE(bytes.ends_with("</BODY></HTML>"));
  // No byte-order mark: the encoding is declared by the meta element in the head instead.
  EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
  // Removes a leading bracketed time stamp from each notice, so the texts can be compared without
  // knowing the time.
  const QString notices = QStringLiteral(
      "Array.prototype.map.call(document.querySelectorAll('.infocontents,.warningcontents'),"
      "function(e){return e.textContent.replace(/^\\[[^\\]]*\\]/,'');}).join('|')");
  ASSERT_TRUE(WaitUntil([&] { return !Js(notices).toString().isEmpty(); }));
  EXPECT_EQ(Js(notices).toString(),
            QStringLiteral("The chat transcript was saved to %1.").arg(QString::fromStdWString(path)));

  view_->SaveAs(L"Anna");  // a folder that does not exist
  // Error 2 is the system's "no such file or directory". The <b> in the path must show as text in
  // the notice.
  const QString failed = QStringLiteral("The chat transcript could not be saved to %1 (error 2).")
                             .arg(QString::fromStdWString(dir.File(L"no such folder/<b>x.html")));
  EXPECT_TRUE(WaitUntil([&] { return Js(notices).toString().endsWith(failed); }))
      << Js(notices).toString().toStdString();
  view_->SaveAs(L"Anna");  // cancelled: nothing
  ASSERT_TRUE(Drain(view_));
  // One separator means two notices, the saved one and the failed one; the cancelled call added
  // none.
  EXPECT_EQ(Js(notices).toString().count(QLatin1Char('|')), 1);
}

TEST_F(ChatView, TheContextMenuAndTheKeys) {
  std::vector<ChatMessageView::MenuItem> shown;
  int choice = 0;
  // Stands in for the popup menu: it records the entries offered and returns the command to run, 0
  // for none. It refers to local variables, so it must be taken off before the case ends.
  view_->SetMenuChooser([&](const std::vector<ChatMessageView::MenuItem>& items) {
    shown = items;
    return choice;
  });
  QWebEngineView* browser = PageOf(view_)->browser();
  view_->AppendTextMessage(MessageId(10), 1, L"Me", L"some text", 0);
  ASSERT_TRUE(Drain(view_));
  // Opens the menu as a right click would and drains, so the effect of the chosen command can be
  // read straight afterwards.
  auto menu = [&](int chosen) {
    choice = chosen;
    emit browser->customContextMenuRequested(QPoint(5, 5));
    ASSERT_TRUE(Drain(view_));
  };
  menu(0);
  // Positions and commands differ: the time stamp entry is at index 5 but its command is 4.
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0].text, L"Copy");
  EXPECT_FALSE(shown[0].enabled) << "nothing selected";
  EXPECT_EQ(shown[5].text, L"Show Time Stamps");
  EXPECT_TRUE(shown[5].checked);
  menu(4);
  EXPECT_FALSE(view_->AreTimeStampsShown());
  EXPECT_TRUE(Js(QStringLiteral("document.body.classList.contains('notimestamps')")).toBool());
  // Opened again without a choice, because the recorded entries date from before the last command
  // ran.
  menu(0);
  EXPECT_FALSE(shown[5].checked);
  menu(4);
  EXPECT_TRUE(view_->AreTimeStampsShown());
  menu(2);  // select all
  EXPECT_TRUE(WaitUntil([&] { return browser->page()->hasSelection(); }));
  menu(0);
  EXPECT_TRUE(shown[0].enabled);
  // Emptied so that text from an earlier copy cannot satisfy the wait below.
  QApplication::clipboard()->clear();
  menu(1);  // copy
  EXPECT_TRUE(WaitUntil([] { return QApplication::clipboard()->text().contains(QStringLiteral("some text")); }));
  menu(3);  // clear
  EXPECT_EQ(Js(QStringLiteral("document.getElementById('transcript').children.length")).toInt(), 0);

  // F5 does not reload the page; the main window's shortcuts still see keys.
  Js(QStringLiteral("window.notReloaded=true;window.keys=[];"
                    "document.addEventListener('keydown',function(e){window.keys.push(e.key);});1"));
  // The web view passes its focus to an inner widget, and key and mouse events have to be sent
  // there to reach the page.
  QWidget* keys = browser->focusProxy();
  ASSERT_NE(keys, nullptr);
  QAction shortcut(parent_);
  shortcut.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  shortcut.setShortcutContext(Qt::WindowShortcut);  // as the main window's menu commands
  parent_->addAction(&shortcut);
  // A window shortcut fires only in the active window, so the key presses must wait for that.
  parent_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(parent_));
  int triggered = 0;
  QObject::connect(&shortcut, &QAction::triggered, [&] { ++triggered; });
  QTest::keyClick(keys, Qt::Key_F5);
  QTest::keyClick(keys, Qt::Key_End);
  QTest::keyClick(keys, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(triggered, 1);
  ASSERT_TRUE(Drain(view_));
  // A reload would have replaced the window object, and this mark with it.
  EXPECT_TRUE(Js(QStringLiteral("window.notReloaded===true")).toBool());
  // Seeing End proves that the listener works, which gives the absence of F5 in the next check its
  // meaning.
  EXPECT_TRUE(WaitUntil([&] { return Js(QStringLiteral("window.keys.indexOf('End')>=0")).toBool(); }));
  EXPECT_FALSE(Js(QStringLiteral("window.keys.indexOf('F5')>=0")).toBool())
      << "F5 never reaches the page, other keys do: "
      << Js(QStringLiteral("window.keys.join()")).toString().toStdString();

  // Over a link: the link menu, whose first command opens a console tab.
  view_->AppendTextMessage(MessageId(17), 2, L"Anna", L"look at https://menu.example/p?a=1&b=2 please", 0);
  ASSERT_TRUE(Drain(view_));
  // Finds the centre of the link in page coordinates, rounded because the click takes whole
  // numbers.
  const QVariantList where = Js(QStringLiteral(
      "(function(){var r=document.querySelector('#transcript a').getBoundingClientRect();"
      "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")).toList();
  ASSERT_EQ(where.size(), 2);
  bool linkMenu = false;
  view_->SetLinkMenuChooser([&](const std::vector<std::pair<int, std::wstring>>&) {
    linkMenu = true;
    return 2;
  });
  shown.clear();
  const QPoint point(where[0].toInt(), where[1].toInt());
  QTest::mouseClick(keys, Qt::RightButton, Qt::NoModifier, point);
  // Ends when either menu appears, so a wrong one fails at the checks below instead of running
  // into the time limit.
  ASSERT_TRUE(WaitUntil([&] { return linkMenu || !shown.empty(); }));
  EXPECT_TRUE(linkMenu);
  EXPECT_TRUE(shown.empty()) << "not the transcript's own menu";
  EXPECT_EQ(opener_->tabs, std::vector<std::wstring>{L"https://menu.example/p?a=1&b=2"});
  // Both choosers refer to local variables of this case and must not stay on the shared view.
  view_->SetLinkMenuChooser({});
  view_->SetMenuChooser({});
}

TEST_F(ChatView, EveryEntryKindAndTheRoster) {
  view_->ShowRoster(true);
  auto member = std::make_shared<QN::UpdateStaffMember>();
  member->sessionId = L"s1";
  member->fullName = L"Bob Staff";
  member->status = 5;
  member->statusMessage = L"On the phone until 3";
  member->avatarPath = Platform::ProgramFolder() + L"/resources/avatars/000.gif";
  view_->AddStaffRosterEntry(member);
  auto visitor = std::make_shared<QN::SiteVisitor>();
  visitor->sessionId = L"v1";
  visitor->chatterId = L"Anna Visitor";
  view_->AddVisitorRosterEntry(visitor);
  view_->AppendJoin(L"Anna Visitor");
  view_->AppendTextMessage(MessageId(11), 2, L"Anna Visitor", L"Hello! My order ABC-123-45678 has not arrived.", 0);
  view_->AppendTextMessage(MessageId(12), 1, L"Me", L"Let me look: https://shop.example/orders?id=45678&v=2", 0);
  view_->SetMessagePending(MessageId(12), true);
  view_->AppendTextMessage(MessageId(13), 3, L"Bob Staff", L"It left the warehouse today.\r\nTracking follows.", 0);
  view_->AppendPushURL(MessageId(14), L"Me", L"https://shop.example/track/45678", 0);
  view_->AppendPushCode(MessageId(15), 4, L"Me", L"// the fix\r\nint main() {\r\n  return \"ok\" ? 0 : 1;\r\n}", 0);
  view_->AppendSystemMessage(L"The chat was transferred to <Sales>.");
  view_->AppendInfo(L"The visitor is on the page <i>Checkout</i>.");
  view_->AppendWarning(L"The visitor's connection is slow.");
  view_->AppendFarolyNotice(1, L"Anna Visitor");
  view_->AppendGlimraNotice(2, L"Anna Visitor", L"screen-42");
  view_->AppendPart(L"Bob Staff");
  view_->AppendPushImage(MessageId(16), L"Me", L"file://" + Platform::ProgramFolder() + L"/resources/avatars/000.gif", 0);
  view_->SetTypingNotificationText(L"Anna Visitor is typing...");
  view_->ShowTypingNotification(true);
  ASSERT_TRUE(Drain(view_));
  // One div for each append: the join, three messages, address, code, system message, info,
  // warning, two notices, the part and the picture.
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('#transcript > div').length")).toInt(), 13);
  const QString pictures = QStringLiteral(
      "Array.prototype.map.call(document.images,function(i){return i.complete?i.naturalWidth:-1;}).join(',')");
  // The two roster pictures and the pushed one, each loaded at its full width of 48.
  EXPECT_TRUE(WaitUntil([&] { return Js(pictures).toString() == QStringLiteral("48,48,48"); }))
      << Js(pictures).toString().toStdString();
  if (const char* shot = getenv("CHAT_SCREENSHOT")) {
    // The engine paints in its own time: wait until the grab shows the pushed picture and the
    // staff avatar (the head of the stock picture, 24,18 of 48 by 48, and 12,9 of 32 by 32).
    const QString at = QStringLiteral(
        "(function(){var r=document.querySelector('%1').getBoundingClientRect();"
        "return [Math.round(r.left),Math.round(r.top)];})()");
    const QVariantList picture = Js(at.arg(QStringLiteral(".pushedimage"))).toList();
    const QVariantList avatar = Js(at.arg(QStringLiteral(".rosterentry img"))).toList();
    ASSERT_EQ(picture.size(), 2);
    ASSERT_EQ(avatar.size(), 2);
    const QColor head(0x8e, 0xa4, 0xbb);
    // Adds up the differences of the three channels: 7 in each gives 21 and passes, 8 in each
    // gives 24 and does not.
    auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    };
    // The picture is drawn by the engine's compositor: wait until a grab shows the page.
    QImage image;
    WaitUntil([&] {
      // The avatar is drawn at two thirds of the picture's size, so the point 24,18 becomes 16,12
      // there.
      image = parent_->grab().toImage();
      return near(image.pixelColor(picture[0].toInt() + 24, picture[1].toInt() + 18), head) &&
             near(image.pixelColor(avatar[0].toInt() + 16, avatar[1].toInt() + 12), head);
    });
    EXPECT_TRUE(image.save(QString::fromUtf8(shot)));
  }
  view_->ShowTypingNotification(false);
  view_->RemoveStaffRosterEntry(member);
  view_->RemoveVisitorRosterEntry(visitor);
  view_->ShowRoster(false);
  ASSERT_TRUE(Drain(view_));
}

TEST_F(ChatView, PrintAsksWhereToPrint) {
  bool seen = false;
  // Set up before Print, which does not return while its dialog is open. The rejection is queued
  // so that the dialog's own event loop carries it out.
  QPointer<QTimer> watcher = UiTest::OnNextModal(
      [](QWidget* dialog) { QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection); }, &seen);
  view_->Print();
  EXPECT_TRUE(seen) << "the print dialog";
  // The guarded pointer is null if the timer has already gone, and deleting null does nothing.
  delete watcher.data();
}

// A page of its own: calls before it loads and calls from another thread, then the widget goes.
TEST(ChatViewLifetime, CallsKeepTheirOrderAndAGoneViewIgnoresThem) {
  UiTest::EnsureApp();
  {
    // The time-stamp setting applies whenever the page has loaded.
    Telvar::SettingsCategoryLock lock(QN::GetAppSettings().chat.get());
    // The view must take this up when its page loads; the check further down reads it from both
    // the view and the page.
    QN::GetAppSettings().chat->TIMESTAMPS = 0;
  }
  auto view = ChatMessageView::New(kTicketUrl);
  // Uses the same id as the first message of the loop below, and its text must not appear in the
  // final order.
  view->AppendTextMessage(MessageId(1), 1, L"Me", L"before create: dropped", 0);
  auto* parent = new QWidget;
  ASSERT_NE(view->Create(parent), nullptr);
  // Makes sure that the next appends really come before the page has loaded and have to be held
  // back.
  ASSERT_FALSE(PageOf(view)->IsDocumentComplete());
  for (int i = 1; i <= 10; ++i) view->AppendTextMessage(MessageId(i), 1, L"Me", std::to_wstring(i), 0);
  // The thread holds its own reference to the view. Its fifty messages must line up behind the ten
  // already waiting.
  std::thread worker([view] {
    for (int i = 11; i <= 60; ++i) view->AppendTextMessage(MessageId(i), 2, L"You", std::to_wstring(i), 0);
  });
  // Joined before message 61 is written; otherwise the order between the two threads would be
  // open.
  worker.join();
  view->AppendTextMessage(MessageId(61), 1, L"Me", L"61", 0);
  ASSERT_TRUE(Drain(view));
  const QString order = Eval(view, QStringLiteral(
      "Array.prototype.map.call(document.querySelectorAll('.textmessage_contents'),"
      "function(e){return e.textContent;}).join(',')")).toString();
  QStringList expected;
  for (int i = 1; i <= 61; ++i) expected << QString::number(i);
  // A lost, repeated or overtaken call would show as a gap or a wrong place in 1 to 61.
  EXPECT_EQ(order, expected.join(QLatin1Char(',')));
  EXPECT_FALSE(view->AreTimeStampsShown());
  EXPECT_TRUE(Eval(view, QStringLiteral("document.body.classList.contains('notimestamps')")).toBool());
  {
    // The settings are shared by the whole program, so the value is put back for whatever runs
    // next.
    Telvar::SettingsCategoryLock lock(QN::GetAppSettings().chat.get());
    QN::GetAppSettings().chat->TIMESTAMPS = 1;
  }

  delete parent;  // the widget goes; the chat tab may still call
  EXPECT_EQ(view->Widget(), nullptr);
  // Calls from another thread must also find out that the widget is gone, without touching it.
  std::thread late([view] {
    view->AppendTextMessage(MessageId(62), 2, L"You", L"late", 0);
    auto m = std::make_shared<QN::UpdateStaffMember>();
    m->sessionId = L"x";
    view->AddStaffRosterEntry(m);
  });
  late.join();
  view->AppendInfo(L"late");
  view->ShowRoster(true);
  // The callback must never run: with no page there is no document to answer with.
  bool answered = false;
  view->GetDocumentHtml(true, [&](const std::wstring&) { answered = true; });
  view->Copy();
  view->SaveAs(L"x");
  // Delivers whatever the calls above may have queued, so that a late answer would show before the
  // check.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(answered);
}

}  // namespace

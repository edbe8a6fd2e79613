/*
 * Drives DHTMLDialog with real pages in the web engine from both sides: the program calls page
 * functions, and pages call methods registered with the view. MakeView hands back a view whose
 * page is still loading, so a test either waits for the document or leans on a synchronous call
 * that waits by itself. Results come back as QVariant, an invalid one meaning no result;
 * asynchronous answers arrive through callbacks, which tests poll for with WaitUntil. The list of
 * calls kept in the page, read back with "recorded", is what order, replay and reload are judged
 * by. A few tests cover the link menu and HTML escaping, which need no page.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <thread>

#include "common/ui/DHTMLDialog.h"
#include "shared/MarkupEscape.h"
#include "tests/support/RendererEnd.h"
#include "tests/support/FakeUi.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using Telvar::DHTMLDialog;
namespace DHTML = Telvar::DHTML;

class HtmlView : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    // The folder is static state of DHTMLDialog, so it is set before a test gives a view a bare
    // file name such as bridge-test.html.
    DHTMLDialog::SetResourceFolder(
        QString::fromStdString(TestSupport::FixturePath("common/ui/fixtures")).toStdWString());
  }
  static bool WaitUntil(const std::function<bool()>& done) { return TestSupport::WaitUntil(done); }
  // Returns while the page is still loading. Tests that need a loaded page call WaitForDocument or
  // make a synchronous call first; others use the loading state on purpose.
  static std::unique_ptr<DHTMLDialog> MakeView(const std::wstring& page = L"bridge-test.html") {
    auto view = std::make_unique<DHTMLDialog>();
    // Registered before Create, so the page can find it from the start. A missing or non-numeric
    // argument counts as 0, because QJsonArray::at gives an undefined value out of range and toInt
    // then falls back to 0.
    view->AddExternalMethod(QStringLiteral("Twice"), [](const QJsonArray& args) {
      return QJsonValue(args.at(0).toInt() * 2);
    });
    view->SetPage(page);
    view->resize(300, 200);
    view->Create();
    return view;
  }
};

TEST_F(HtmlView, CallsBeforeThePageIsReadyRunInOrderOnceItIs) {
  auto view = MakeView();
  int loads = 0;
  // Connected after Create has returned, so the count of 1 expected below includes the page's
  // first load, whose signal comes later from the event loop. A reload to bring the bridge in
  // would make it 2.
  QObject::connect(view->browser()->page(), &QWebEnginePage::loadStarted, [&] { ++loads; });
  ASSERT_FALSE(view->IsDocumentComplete());
  std::vector<std::pair<int, uint32_t>> answers;
  // Each call carries its own user value, 100 + i, which must come back with its own answer: call
  // 2 gives the pair {2, 102}. A mix-up between callbacks would show even if the answers were
  // right.
  for (int i = 1; i <= 3; ++i)
    view->CallScriptFunction1(L"record", i, true,
                              [&](const QVariant& r, uint32_t user) {
                                answers.emplace_back(r.toInt(), user);
                              },
                              100 + i);
  view->CallScriptFunction1(L"record", 4, true);  // no callback: still runs
  // A synchronous call made while loading waits for the page; other UI work goes on meanwhile.
  bool timerRan = false;
  // A zero timer fires only when events are processed, so it can have run by the check below only
  // if the synchronous call processed them while it waited.
  QTimer::singleShot(0, [&] { timerRan = true; });
  const QVariant all = view->CallScriptFunction0(L"recorded", false);
  EXPECT_TRUE(timerRan) << "the wait keeps the event loop running";
  EXPECT_EQ(all.toList(), (QVariantList{1, 2, 3, 4})) << "queued calls ran first, in order";
  // Three is the final count, since the fourth call has no callback. The answers are waited for
  // separately because a finished synchronous call does not promise that earlier callbacks have
  // been delivered.
  ASSERT_TRUE(WaitUntil([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers, (std::vector<std::pair<int, uint32_t>>{{1, 101}, {2, 102}, {3, 103}}));
  EXPECT_EQ(loads, 1) << "the bridge was in place before the page's scripts: no second load";
}

// Posted work still runs after the program was asked to end; a wait for a page then has no
// event loop to wait with and must give up instead of spinning for ever.
TEST_F(HtmlView, AWaitAfterTheProgramWasAskedToEndGivesUpAtOnce) {
  auto view = MakeView();
  // Both flags start at the opposite of what is expected, so the test also fails if the timer's
  // function never ran.
  bool wasLoading = false;
  bool complete = true;
  QTimer::singleShot(0, [&] {
    wasLoading = !view->IsDocumentComplete();
    // exit only marks the loop as ending, and this function runs on to its end. An event loop
    // entered after that returns at once, so WaitForDocument has to report false with the page
    // still loading.
    QCoreApplication::exit(0);
    complete = view->WaitForDocument();
    view->SetBodyHTML(L"<p>late</p>");
  });
  QCoreApplication::exec();
  ASSERT_TRUE(wasLoading);
  EXPECT_FALSE(complete);
}

TEST_F(HtmlView, ArgumentsArriveInScriptOrderAsJsonNeverAsSource) {
  auto view = MakeView();
  EXPECT_EQ(view->CallScriptFunction(L"join3", DHTML::MakeScriptArgs(L"a", 2, L"c"), false)
                .toString(),
            QStringLiteral("a|2|c"));
  // Holds what would end a string literal or a script block if arguments were pasted into source:
  // both quotes, a backslash, a line break and a closing tag. It must come back unchanged.
  const std::wstring hostile = L"');alert(1);('\"\\\n</script>";
  // The empty second argument must keep its place, which is why two bars stand side by side in the
  // expected text.
  EXPECT_EQ(view->CallScriptFunction(L"join3", DHTML::MakeScriptArgs(hostile, L"", L"ü"), false)
                .toString()
                .toStdWString(),
            hostile + L"||ü");
  // A default QJsonValue is JSON null. The expected text has "true" in its place instead of a type
  // name, so null must not arrive as a string or go missing.
  EXPECT_EQ(view->CallScriptFunction(L"typesOf",
                                     DHTML::MakeScriptArgs(L"s", 1.5, true, QJsonValue()), false)
                .toString(),
            QStringLiteral("string,number,boolean,true"));
}

TEST_F(HtmlView, UndefinedOrFailingFunctionsAndMissingPagesGiveTheEmptyResult) {
  auto view = MakeView();
  // Three ways to have no result: a name that is not defined, a function that throws, and a name
  // that exists but cannot be called.
  struct Case {
    const wchar_t* name;
  } cases[] = {{L"noSuchFunction"}, {L"fails"}, {L"calls"} /* not a function */};
  for (const Case& c : cases)
    EXPECT_FALSE(view->CallScriptFunction0(c.name, false).isValid()) << c.name;
  bool called = false;
  // Starts as a valid value, so an invalid one at the end can only have come from the callback.
  QVariant asyncResult = 1;
  view->CallScriptFunction0(L"noSuchFunction", true, [&](const QVariant& r, uint32_t) {
    called = true;
    asyncResult = r;
  });
  ASSERT_TRUE(WaitUntil([&] { return called; }));
  EXPECT_FALSE(asyncResult.isValid());

  auto missing = MakeView(L"no-such-page.html");
  // A wait that ran into its time limit would give an invalid result too. Only the elapsed time
  // shows that the failed load itself ended it.
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(missing->CallScriptFunction0(L"recorded", false).isValid());
  EXPECT_LT(clock.elapsed(), DHTMLDialog::kDocumentWaitMs) << "a failed load ends the wait";
}

TEST_F(HtmlView, PageCallsTheProgramBothWays) {
  auto view = MakeView();
  // The page passes 21 on to Twice and returns its answer within the same call, so a synchronous
  // call from the program holds a call back into the program.
  EXPECT_EQ(view->CallScriptFunction1(L"askProgram", 21, false).toInt(), 42)
      << "window.external answers synchronously";
  EXPECT_EQ(view->CallScriptFunction0(L"askMissing", false).toString(), QStringLiteral("undefined"));
  view->CallScriptFunction1(L"askProgramAsync", 5, false);
  // The answer reaches the page after askProgramAsync has returned, so the page is asked again
  // until it holds 10, twice the 5 that was sent.
  ASSERT_TRUE(WaitUntil([&] { return view->CallScriptFunction0(L"getAsyncAnswer", false).toInt() == 10; }))
      << "callAsync resolves with the program's answer";
}

TEST_F(HtmlView, OutsideTextIsInsertedAsTextAndElementEventsReachTheProgram) {
  auto view = MakeView();
  ASSERT_TRUE(view->WaitForDocument());
  EXPECT_TRUE(view->SetElementText(L"note", L"<b>Ann & Bob</b>"));
  // The text is read back in escaped form, which shows that the tags and the ampersand became
  // characters of the note and made no b element.
  EXPECT_EQ(view->CallScriptFunction0(L"noteText", false).toString(),
            QStringLiteral("&lt;b&gt;Ann &amp; Bob&lt;/b&gt;"));
  EXPECT_FALSE(view->SetElementText(L"missing", L"x"));
  // Existing references get no special treatment: the ampersand of "&lt;" is escaped again and
  // gives "&amp;lt;". The second parameter changes only the apostrophe, which becomes "&apos;"
  // when it is left out.
  EXPECT_EQ(EscapeMarkupAttribute(L"a&lt;<\"'"), L"a&amp;lt;&lt;&quot;&apos;");
  EXPECT_EQ(EscapeMarkupAttribute(L"'", Apostrophe::kNumeric), L"&#39;");
  EXPECT_EQ(EscapeMarkupAttribute(L"'\"", Apostrophe::kKept), L"'&quot;");

  int clicks = 0;
  // The handler answers false on the first click (1 > 1) and true on the second (2 > 1), so one
  // handler covers both the cancelled and the allowed default action.
  ASSERT_TRUE(view->AttachElementEvent(L"note", L"click", [&] { return ++clicks > 1; }));
  EXPECT_FALSE(view->AttachElementEvent(L"missing", L"click", [] { return true; }));
  EXPECT_FALSE(view->CallScriptFunction0(L"clickNote", false).toBool())
      << "a false answer cancels the default action";
  EXPECT_TRUE(view->CallScriptFunction0(L"clickNote", false).toBool());
  EXPECT_EQ(clicks, 2);

  EXPECT_TRUE(view->CreateAndInsertElement({L"note", L"afterend", L"div", L"added", L"row"}));
  EXPECT_FALSE(view->CreateAndInsertElement({L"nowhere", L"afterend", L"div", L"x", L""}));
  // Removing by id succeeds once. The second call finds no such element and answers false, which
  // also proves that the first one took it out of the page.
  EXPECT_TRUE(view->RemoveElement(L"added"));
  EXPECT_FALSE(view->RemoveElement(L"added"));
}

TEST_F(HtmlView, CallsPostedToAViewThatGoesAreFreedUnrun) {
  auto view = MakeView();
  auto handle = view->Handle();
  // Each request's callback holds a copy of the token, so the use count tells how many requests
  // are still alive. It falls back to 1 only when all five have been destroyed.
  auto token = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) {
      auto request = std::make_unique<Telvar::ScriptCallRequest>();
      request->name = L"record";
      request->arguments = DHTML::MakeScriptArgs(i);
      request->callback = [token, &ran](const QVariant&, uint32_t) { ++ran; };
      handle->PostScriptCall(std::move(request));
    }
    handle->PostBodyHTML(L"<p>late</p>");
  });
  // The main thread handles no events between the posts and the reset, so all the requests are
  // still queued when the view goes. Processing events earlier would deliver some of them and test
  // something else.
  worker.join();
  view.reset();  // calls still queued for the view, page not loaded
  // The first round handles what is queued now, the second whatever that round queued in turn.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(token.use_count(), 1) << "every request was freed";
  // The handle outlives the view and then gives null, so code that keeps a handle has to check
  // View() before using it.
  EXPECT_EQ(handle->View(), nullptr);

  // A view that goes while a call is running in the page: its callback never comes.
  auto second = MakeView();
  ASSERT_TRUE(second->WaitForDocument());
  bool called = false;
  second->CallScriptFunction0(L"recorded", true, [&](const QVariant&, uint32_t) { called = true; });
  QCoreApplication::processEvents();
  second.reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

// Calls that want no answer reach the page together; they must still run in the order they were
// made, each on its own, and before anything asked of the page after them.
TEST_F(HtmlView, CallsWithoutAnAnswerRunInOrderEachOnItsOwn) {
  auto view = MakeView();
  ASSERT_TRUE(view->WaitForDocument());
  std::shared_ptr<Telvar::DHTMLViewHandle> handle = view->Handle();
  // Posts through the handle, as another thread must, and gives the request away. A null callback
  // marks a call that wants no answer.
  const auto post = [&](const wchar_t* name, QJsonArray arguments, Telvar::ScriptCallback done) {
    auto request = std::make_unique<Telvar::ScriptCallRequest>();
    request->name = name;
    request->arguments = std::move(arguments);
    request->callback = std::move(done);
    handle->PostScriptCall(std::move(request));
  };
  QVariant seenBySync, seenByAnswer;
  // The main thread sits in join until the worker is done, so the whole series is queued before
  // any of it is handled. The functions that capture by reference run later, inside WaitUntil,
  // while the locals they use still exist.
  std::thread worker([&] {
    post(L"record", DHTML::MakeScriptArgs(1), nullptr);
    post(L"fails", {}, nullptr);  // throws: the calls after it still run
    post(L"record", DHTML::MakeScriptArgs(2), nullptr);
    // Asked in the same turn as the calls before it, ahead of their sending.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] { seenBySync = view->CallScriptFunction0(L"recorded", false); },
        Qt::QueuedConnection);
    post(L"record", DHTML::MakeScriptArgs(3), nullptr);
    post(L"recorded", {}, [&](const QVariant& r, uint32_t) { seenByAnswer = r; });
    post(L"record", DHTML::MakeScriptArgs(4), nullptr);
  });
  worker.join();
  ASSERT_TRUE(WaitUntil([&] { return seenByAnswer.isValid(); }));
  // The synchronous call was queued between record 2 and record 3, so it must see exactly 1 and 2:
  // the calls before it are sent first, those after it are not yet made.
  EXPECT_EQ(seenBySync.toList(), (QVariantList{1, 2}));
  // This request stands between record 3 and record 4 and therefore sees three entries. Wanting an
  // answer must not let it overtake the unanswered calls before it.
  EXPECT_EQ(seenByAnswer.toList(), (QVariantList{1, 2, 3}));
  ASSERT_TRUE(WaitUntil([&] { return view->CallScriptFunction0(L"recorded", false).toList().size() == 4; }));
  EXPECT_EQ(view->CallScriptFunction0(L"recorded", false).toList(), (QVariantList{1, 2, 3, 4}));
}

// How often the web engine's frame clock (its display compositor thread, in this process) has
// woken so far.
long FrameClockWakes() {
  // Stays 0 when no thread matches, so a caller has to check for a positive value before it trusts
  // a difference between two readings.
  long wakes = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  // Linux lists one directory per thread of the process here.
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile name(tasks.filePath(task + QStringLiteral("/comm")));
    // The kernel cuts thread names to 15 characters, so the name is matched by its beginning. A
    // thread may also end between listing and opening, and is then skipped.
    if (!name.open(QIODevice::ReadOnly) || !name.readAll().startsWith("VizCompositor")) continue;
    QFile status(tasks.filePath(task + QStringLiteral("/status")));
    if (!status.open(QIODevice::ReadOnly)) continue;
    // The kernel raises this counter when a thread goes to sleep of its own accord, so its growth
    // stands for wakes. The label is 24 characters long, and what follows is the number after
    // white space. The nonvoluntary line starts differently and is not counted.
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("voluntary_ctxt_switches:")) wakes += line.mid(24).trimmed().toLong();
  }
  return wakes;
}

// Tabs switched while their pages draw: a view hidden with a frame on its way must not leave the
// engine asking for frames sixty times a second once everything is still.
TEST_F(HtmlView, ViewsHiddenWhileTheirPagesDrawLeaveTheFrameClockStill) {
  QStackedWidget stack;
  stack.resize(400, 300);
  // addWidget makes the stack the parent of each view. Declared later, the vector is destroyed
  // first and the views leave the stack; the other way round the stack would delete them and the
  // unique_ptrs would delete them again.
  std::vector<std::unique_ptr<DHTMLDialog>> views;  // go before the stack
  for (int i = 0; i < 8; ++i) {
    views.push_back(MakeView());
    stack.addWidget(views.back().get());
  }
  stack.show();
  for (auto& view : views) ASSERT_TRUE(view->WaitForDocument());
  // Without this check a thread that was not found would read 0 both times, and the comparison at
  // the end would pass without measuring anything.
  ASSERT_GT(FrameClockWakes(), 0) << "the engine's frame clock thread is where it was looked for";

  for (auto& view : views) view->CallScriptFunction1(L"tick", true, false);
  QTimer switcher;
  int next = 0;
  // Stepping by 5 modulo 8 shows 0, 5, 2, 7, 4, 1, 6, 3 and then repeats. As 5 and 8 share no
  // factor, each view gets its turn at being shown and hidden.
  QObject::connect(&switcher, &QTimer::timeout, [&] { stack.setCurrentIndex(next++ * 5 % 8); });
  // About one frame at sixty a second, so views are hidden while a frame is likely to be under
  // way.
  switcher.start(17);
  QTest::qWait(4000);
  switcher.stop();
  for (auto& view : views) view->CallScriptFunction1(L"tick", false, false);
  stack.setCurrentIndex(0);
  QTest::qWait(1500);  // the last frames drawn

  // Only the growth counts, as the counter includes all the drawing above. Sixty wakes a second
  // would add 120 in this time; the limit of 40 leaves room for stray ones.
  const long before = FrameClockWakes();
  QTest::qWait(2000);
  EXPECT_LT(FrameClockWakes() - before, 40) << "woken per two seconds; a stuck view makes 120";
}

TEST_F(HtmlView, TheProgramsPagesShareOneRendererProcess) {
  auto first = MakeView();
  auto second = MakeView();
  ASSERT_TRUE(first->WaitForDocument());
  ASSERT_TRUE(second->WaitForDocument());
  const qint64 process = first->browser()->page()->renderProcessPid();
  // The process id is 0 while there is no renderer, and two zeros would satisfy the comparison
  // below.
  EXPECT_GT(process, 0);
  EXPECT_EQ(second->browser()->page()->renderProcessPid(), process);
}

class RecordingView : public DHTMLDialog {
 public:
  std::vector<QUrl> leaving;

 protected:
  // Takes the address and does nothing more with it, so the test can look at it without anything
  // being opened.
  void OnBrowserNewWindow3(const QUrl& url) override { leaving.push_back(url); }
};

TEST_F(HtmlView, ThePageNeverLeavesTheProgramsPages) {
  RecordingView view;
  view.SetPage(L"bridge-test.html");
  view.Create();
  ASSERT_TRUE(view.WaitForDocument());
  view.CallScriptFunction1(L"record", 1, false);
  const QString away = QStringLiteral("http://127.0.0.1:9/elsewhere");
  // The page itself sets its location, as a link or script in it would, instead of the program
  // asking for a load.
  view.CallScript(L"eval", DHTML::MakeScriptArgs(QStringLiteral("location.href='%1'").arg(away)));
  ASSERT_TRUE(WaitUntil([&] { return !view.leaving.empty(); }));
  EXPECT_EQ(view.leaving[0], QUrl(away)) << "handed to the view";
  // The entry recorded before the attempt is still there. A page that had been left or loaded
  // again would have lost it.
  EXPECT_EQ(view.CallScriptFunction0(L"recorded", false).toList().size(), 1)
      << "the page stayed as it was";
}

// A view whose renderer ends gets a fresh page, told again what the lost one was told.
class RestoringView : public DHTMLDialog {
 public:
  RestoringView() {
    SetPage(L"bridge-test.html");
    // Decides by function name how a call is told to a fresh page: Keep repeats each call, Latest
    // only the last one of that name, Restart drops what came before it, and Skip leaves the call
    // out. Reading calls such as "recorded" and "getMode" fall under Skip.
    SetReplayRule([](const std::wstring& name) {
      if (name == L"record") return Replay::Keep;
      if (name == L"setMode") return Replay::Latest;
      if (name == L"forget") return Replay::Restart;
      return Replay::Skip;
    });
  }
  int completes = 0, restoringCompletes = 0, restored = 0;

 protected:
  // Counts each finished load, restored or not. The second counter shows that IsRestoring already
  // answers true inside this handler.
  void OnBrowserDocumentComplete(const QUrl&) override {
    ++completes;
    if (IsRestoring()) ++restoringCompletes;
  }
  void OnPageRestored() override { ++restored; }
};

TEST_F(HtmlView, APageWhoseRendererEndedIsLoadedAgainAndToldWhatItWasTold) {
  RestoringView view;
  view.resize(300, 200);
  view.Create();
  view.show();
  const auto post = [&](const wchar_t* name, const QJsonArray& arguments) {
    view.CallScriptFunction(name, arguments, true);
  };
  post(L"record", {1});
  post(L"forget", {});  // what came before it is not told again
  post(L"record", {2});
  post(L"setMode", {QStringLiteral("first")});
  post(L"record", {3});
  view.CallScriptFunction(L"setMode", {QStringLiteral("second")}, false);  // synchronous too
  post(L"record", {4});
  // Of the four records only 2, 3 and 4 remain, because "forget" empties the page's list after 1.
  // This synchronous call also makes sure that the earlier ones have run before the renderer is
  // ended.
  ASSERT_TRUE(WaitUntil([&] { return view.CallScriptFunction0(L"recorded", false).toList().size() == 3; }));
  ASSERT_EQ(view.completes, 1);

  // Calls made while the page is gone wait for the fresh one and come after what is told again.
  ASSERT_TRUE(UiTest::KillRenderer(view));
  post(L"record", {5});
  ASSERT_TRUE(WaitUntil([&] { return view.restored == 1; }));
  // The fresh page is told 2, 3 and 4 again, and then 5, which was posted while there was no page.
  // Record 1 stays out because "forget" came after it.
  EXPECT_EQ(view.CallScriptFunction0(L"recorded", false).toList(), (QVariantList{2, 3, 4, 5}));
  EXPECT_EQ(view.CallScriptFunction0(L"getMode", false).toString(), QStringLiteral("second"));
  EXPECT_EQ(view.completes, 2);
  EXPECT_EQ(view.restoringCompletes, 1) << "the view knew the fresh page was a restored one";

  // Told again once more after a second end: nothing is doubled.
  ASSERT_TRUE(UiTest::KillRenderer(view));
  // By now record 5 belongs to what is told again too, so the list must come out the same as after
  // the first end.
  ASSERT_TRUE(WaitUntil([&] { return view.restored == 2; }));
  EXPECT_EQ(view.CallScriptFunction0(L"recorded", false).toList(), (QVariantList{2, 3, 4, 5}));
  // A load by hand is no restore.
  view.browser()->reload();
  // Four loads in all: the first one, two restored ones and this reload.
  ASSERT_TRUE(WaitUntil([&] { return view.completes == 4; }));
  EXPECT_EQ(view.restored, 2);
  // After a reload by hand nothing is told again, so the page starts with an empty list.
  EXPECT_EQ(view.CallScriptFunction0(L"recorded", false).toList(), QVariantList{});
}

TEST_F(HtmlView, APageThatLacksTheBridgeWhenItHasLoadedGetsItThen) {
  // The page takes window.external over after the bridge's script ran, as a page does that
  // was made without the script and kept what it found.
  auto view = MakeView(L"no-bridge.html");
  view->show();
  ASSERT_TRUE(view->WaitForDocument());
  EXPECT_EQ(view->CallScriptFunction1(L"eval", QStringLiteral("window.external.Twice(21)"), false),
            42);
  // Scripts may have stored the object before the bridge came, and those references work only if
  // it is still the same object.
  EXPECT_EQ(view->CallScriptFunction1(L"eval", QStringLiteral("window.external === window.kept"),
                                      false),
            true)
      << "the object the page holds was filled in, not replaced";
}

TEST_F(HtmlView, TextIsSelectableOnlyWhenTheViewSaysSo) {
  for (bool selectable : {true, false}) {
    DHTMLDialog view(selectable);
    view.SetPage(L"bridge-test.html");
    view.Create();
    const QVariant style = view.CallScript(
        L"eval", DHTML::MakeScriptArgs(QStringLiteral("getComputedStyle(document.body).userSelect")));
    // One comparison serves both rounds: the style must be "none" exactly when the view is not
    // selectable.
    EXPECT_EQ(style.toString() == QStringLiteral("none"), !selectable) << selectable;
  }
}

TEST(HyperlinkMenu, CommandsActOnTheExpandedLink) {
  UiTest::EnsureApp();
  // Resolving "../a b" climbs out of kb/ and leaves "/a b". The opener below must get it complete
  // and encoded, as "/a%20b".
  const QUrl link = QUrl(QStringLiteral("https://help.example/kb/")).resolved(QUrl(QStringLiteral("../a b")));
  std::wstring opened;
  DHTML::LinkActions actions{[&](const std::wstring& url) {
    opened = url;
    return true;
  }};
  std::vector<int> offered;
  auto choose = [&](int command) {
    return [&, command](const std::vector<std::pair<int, std::wstring>>& items) {
      offered.clear();
      for (const auto& item : items) offered.push_back(item.first);
      return command;
    };
  };
  EXPECT_TRUE(DHTML::ShowHyperlinkMenu(link, actions, choose(0))) << "dismissed";
  EXPECT_EQ(offered, (std::vector<int>{2, 3, 0, 1}));
  EXPECT_TRUE(DHTML::ShowHyperlinkMenu(link, actions, choose(2)));
  EXPECT_EQ(opened, L"https://help.example/a%20b");
}

TEST(HyperlinkMenu, TheDesktopOpenerGetsOnlyAddressesThatMayLeave) {
  UiTest::EnsureApp();
  TestSupport::FakeUi ui;
  const DHTML::LinkActions actions{[](const std::wstring&) { return true; }};
  // Picks command 3, which goes to the desktop opener and not to the function in actions.
  const auto openWith = [](const std::vector<std::pair<int, std::wstring>>&) { return 3; };
  const std::pair<const char*, bool> cases[] = {{"https://help.example/a", true},
                                                {"mailto:help@example.org", true},
                                                {"javascript:alert(1)", false},
                                                {"file:///etc/passwd", false},
                                                {"data:text/html,<b>x</b>", false}};
  for (const auto& [link, leaves] : cases) {
    SCOPED_TRACE(link);
    // The fake is shared by all cases, so an address left over from the last one would spoil the
    // count.
    ui.shellOpener.opened.clear();
    // The result must tell the caller whether the link went out: true for https and mailto, false
    // for the script, file and data addresses, which must not reach the opener.
    EXPECT_EQ(DHTML::ShowHyperlinkMenu(QUrl(QString::fromLatin1(link)), actions, openWith), leaves);
    EXPECT_EQ(ui.shellOpener.opened.size(), leaves ? 1u : 0u);
  }
}

TEST(HtmlEscape, EveryMarkupCharacterBecomesAReference) {
  // The apostrophe becomes "&#39;" here, unlike the default of EscapeMarkupAttribute. Text that is
  // already escaped is escaped once more, so "&amp;" turns into "&amp;amp;".
  EXPECT_EQ(DHTML::EscapeHtml(L"<a href=\"x\" title='y'>&amp;</a>"),
            L"&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(DHTML::EscapeHtml(L"plain text"), L"plain text");
}

TEST_F(HtmlView, PagesTakeTheUiFontAndFollowThePalette) {
  QFont font = QApplication::font();
  font.setPointSize(12);  // 16 CSS pixels
  auto view = MakeView();
  // Set after Create but before the page has loaded, so the page has to pick up the font the view
  // has by then.
  view->setFont(font);
  ASSERT_TRUE(view->WaitForDocument());
  // The page answers with four parts split by bars: font family, font size, background colour and
  // colour scheme.
  const auto look = [&] {
    return view->CallScriptFunction0(L"look", false).toString().split(QLatin1Char('|'));
  };
  QStringList parts = look();
  ASSERT_EQ(parts.size(), 4) << parts.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(parts[0].contains(font.family())) << parts[0].toStdString();
  EXPECT_EQ(parts[1], QStringLiteral("16px"));
  const QColor base = view->palette().color(QPalette::Base);
  EXPECT_EQ(parts[2], QStringLiteral("rgb(%1, %2, %3)").arg(base.red()).arg(base.green()).arg(base.blue()));
  EXPECT_EQ(parts[3], base.lightnessF() < 0.5 ? QStringLiteral("dark") : QStringLiteral("light"));

  // Pictures on request: once the page's text is drawn (a pixel of the text's colour).
  const QString shots = qEnvironmentVariable("TELVAR_FIT_SHOTS");
  const auto shoot = [&](const QString& name) {
    view->show();
    const QColor text = view->palette().color(QPalette::Text);
    QImage picture;
    // The outcome of the wait is not checked, so if the text colour never shows, the last picture
    // taken is saved anyway.
    WaitUntil([&] {
      picture = view->grab().toImage();
      // Looking at every second pixel in both directions is enough, since a single exact match
      // ends the search.
      for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
          if (picture.pixelColor(x, y) == text) return true;
      return false;
    });
    picture.save(shots + QStringLiteral("/HtmlView-%1.png").arg(name));
  };
  if (!shots.isEmpty()) shoot(QStringLiteral("12pt"));

  // A dark palette reaches the page shown now.
  QPalette dark = view->palette();
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  view->setPalette(dark);
  // The page follows the palette some time after setPalette returns, hence the polling. value(3)
  // gives an empty string for a short list, where an index would be out of range.
  ASSERT_TRUE(WaitUntil([&] { return look().value(3) == QLatin1String("dark"); }));
  EXPECT_EQ(look().value(2), QStringLiteral("rgb(30, 30, 30)"));
  if (!shots.isEmpty()) shoot(QStringLiteral("dark"));
}

}  // namespace

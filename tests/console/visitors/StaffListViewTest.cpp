// The staff pane in a real web view with the real staff.html, over a connection to the helpdesk
// test server: what the pane shows, what its clicks send, and that names stay text.
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QWebEngineView>
#include <cstdlib>
#include <string>

#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "platform/qt/QtUiServices.h"
#include "console/visitors/StaffList.h"
#include "platform/core/Files.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/RendererEnd.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using QN::StaffList;
using TestSupport::HelpdeskModel;
using TestSupport::HelpdeskRoute::kAvatar;
using TestSupport::HelpdeskRoute::kStartStaffChat;
using TestSupport::HelpdeskRoute::kStatusMessage;

// Evaluates the script in the page and returns the value of its last expression. The tests use it
// both to read the DOM and to raise events in it.
QVariant Js(StaffList& list, const QString& script) {
  return list.CallScript(L"eval", Telvar::DHTML::MakeScriptArgs(script));
}

// Waits (bounded) until the script's value is `expected`; the last value seen.
QVariant WaitForJs(StaffList& list, const QString& script, const QVariant& expected) {
  // Returning the last value instead of a bool lets a failed expectation print what the page
  // really held when the time ran out.
  QVariant value;
  TestSupport::WaitUntil([&] {
    value = Js(list, script);
    return value == expected;
  });
  return value;
}

// Sets up a server with three groups, a connection to it and a visible list. A test first calls
// LogIn, then hands the connection to list->Update, and from there on waits for the page, since
// changes reach it with a delay. The base model already holds the own member, Ann Archer (id 1),
// and Bob Baker; with the four added here the page shows five member cells, because the own one
// has its separate place.
class StaffListViewTest : public TestSupport::ConnectionFixture {
 protected:
  void SetUp() override {
    // The Qt application has to exist before the first widget is created further down.
    UiTest::EnsureApp();
    ConnectionFixture::SetUp();
    server.WithModel([](HelpdeskModel& m) {
      m.groups.push_back({2, "Night shift"});
      m.groups.push_back({3, "Nobody here"});
      auto add = [&m](int id, int group, const char* name, int status, const char* message) {
        TestSupport::StaffMember member;
        member.staffId = id;
        member.groupId = group;
        member.fullName = name;
        member.status = status;
        member.statusMessage = message;
        member.peerSessionId = "peer-" + std::to_string(id);
        m.staff.push_back(member);
      };
      add(3, 1, "Carl", 1, "On the phones");
      add(4, 1, "alice", 5, "Writing the report");
      // If this name were inserted as HTML, the broken image would run its handler and change the
      // document's title, which the first test looks for. The message would turn bold in the same
      // way.
      add(5, 1, "<img src=x onerror=\"document.title='pwned'\">", 1, "<b>bold</b>");
      add(6, 2, "Zoe Night", 2, "");
    });
    connection = AddConnection(L"{00000000-0000-0000-0000-0000000000B1}");
    list = std::make_unique<StaffList>();
    list->resize(300, 480);
    ASSERT_TRUE(list->Create(nullptr));
    list->show();
  }
  void TearDown() override {
    // The list goes first, while the connection and the server it was updated from still exist.
    list.reset();
    ConnectionFixture::TearDown();
  }

  QString Names() {
    // Gives the groups in page order as "title:name,name", joined by '|'. A group without members
    // ends with its colon, as in "Nobody here:".
    return Js(*list, QStringLiteral(
                         "Array.from(document.querySelectorAll('.group')).map(g => "
                         "g.querySelector('.grouptitle').textContent + ':' + "
                         "Array.from(g.querySelectorAll('.staffname')).map(n => "
                         "n.textContent).join(',')).join('|')"))
        .toString();
  }

  std::shared_ptr<TestSupport::ProbeConnection> connection;
  std::unique_ptr<StaffList> list;
};

TEST_F(StaffListViewTest, ChangesMadeBeforeTheLoadArriveAndNamesStayText) {
  {
    // Streamed updates: every change of the model reaches the console at once.
    Telvar::SettingsCategoryLock lock(*QN::GetAppSettings().general);
    // The block ends right after this line, so the settings lock is released before the login
    // starts.
    QN::GetAppSettings().general->STREAMINGUPDATE = 1;
  }
  LogIn(connection);
  list->Update(connection);  // the page is still loading
  const QString expected = QStringLiteral(
      "Support:<img src=x onerror=\"document.title='pwned'\">,Bob Baker,Carl,alice|"
      "Night shift:Zoe Night|Nobody here:");
  // Waiting for the third group also waits for the page to load, so the checks after it can read
  // the page once without a wait.
  EXPECT_EQ(WaitForJs(*list, QStringLiteral("document.querySelectorAll('.group').length"), 3), 3);
  // Within the online block '<' (0x3C) comes before 'B', 'C' and the lower-case 'a'. Status 5
  // keeps alice among the online members.
  EXPECT_EQ(Names(), expected) << "online first, by name; the hostile name as text";
  // Five member cells have one avatar each. A name inserted as markup would add a sixth picture.
  EXPECT_EQ(Js(*list, QStringLiteral("document.querySelectorAll('.staff img').length")), 5)
      << "only the avatars are pictures";
  EXPECT_NE(Js(*list, QStringLiteral("document.title")).toString(), QStringLiteral("pwned"));
  EXPECT_EQ(Js(*list, QStringLiteral("document.getElementById('myname').textContent")),
            QStringLiteral("Ann Archer"));
  // Zoe is the only offline member and has an empty message, so the text can't have come from her
  // data.
  EXPECT_EQ(Js(*list, QStringLiteral("document.querySelector('.staff.offline .statusmsg')"
                                     ".textContent")),
            QStringLiteral("Offline"));
  // Index 2 is the third group, the one without members.
  EXPECT_EQ(Js(*list, QStringLiteral("getComputedStyle(document.querySelectorAll('.nostaff')[2])"
                                     ".display")),
            QStringLiteral("block"))
      << "the empty group says so";

  // A click on a group folds it and a second one opens it; a click on a member folds nothing.
  const QString collapsed =
      QStringLiteral("document.querySelector('.group').classList.contains('collapsed')");
  // This click comes before the one on the title on purpose. If it folded the group, the title's
  // click would open it again and the wait for the folded state would fail.
  Js(*list, QStringLiteral("document.querySelector('.staff').click()"));
  Js(*list, QStringLiteral("document.querySelector('.grouptitle').click()"));
  EXPECT_EQ(WaitForJs(*list, collapsed, true), true);
  Js(*list, QStringLiteral("document.querySelector('.grouptitle').click()"));
  EXPECT_EQ(WaitForJs(*list, collapsed, false), false);

  // The next update moves Carl to the night shift and drops the empty group.
  server.WithModel([](HelpdeskModel& m) {
    m.FindStaff(3)->groupId = 2;
    // Removes "Nobody here", the group added last.
    m.groups.pop_back();
  });
  // Asked for now rather than left to the poll; an update already under way may still carry
  // the old groups, so the wait is for the one without the empty group.
  connection->QueueUpdate();
  ASSERT_TRUE(TestSupport::WaitUntil([&] {
    const auto update = connection->GetUpdateInfo();
    return update && update->staffGroups.size() == 2;
  }));
  list->Update(connection);
  EXPECT_EQ(WaitForJs(*list, QStringLiteral("document.querySelectorAll('.group').length"), 2), 2);
  // Carl leads the night shift because he is online and Zoe is not; by name alone he would be
  // first as well.
  EXPECT_EQ(Names(), QStringLiteral("Support:<img src=x onerror=\"document.title='pwned'\">,"
                                    "Bob Baker,alice|Night shift:Carl,Zoe Night"));

  // A picture that failed to load also reports complete, but with a natural width of 0, so both
  // conditions are needed.
  EXPECT_EQ(WaitForJs(*list, QStringLiteral("Array.from(document.images).every(i => i.complete "
                                            "&& i.naturalWidth > 0)"),
                      true),
            true)
      << "every avatar shows, the stock one included";

  // Optional: a picture of the pane is saved only when the variable names a directory. Nothing is
  // checked here.
  if (const char* shots = std::getenv("TELVAR_FIT_SHOTS")) {
    // The view paints a moment after the page changed: wait for the own avatar's picture.
    QImage shot;
    // Grabs again until the pixel at (32, 24), inside the own avatar, is no longer the white
    // background.
    TestSupport::WaitUntil([&] {
      shot = list->grab().toImage();
      return shot.pixelColor(32, 24) != QColor(Qt::white);
    });
    shot.save(QString::fromUtf8(shots) + QStringLiteral("/staff-list.png"));
  }
}

TEST_F(StaffListViewTest, APageWhoseRendererEndedShowsTheWholeListAgain) {
  LogIn(connection);
  list->Update(connection);
  ASSERT_EQ(WaitForJs(*list, QStringLiteral("document.querySelectorAll('.staff').length"), 5), 5);
  const QString before = Names();
  ASSERT_TRUE(UiTest::KillRenderer(*list));
  // The test makes no further Update call from here on, so the list has to refill the reloaded
  // page from what it already holds.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return list->IsDocumentComplete(); }));
  EXPECT_EQ(WaitForJs(*list, QStringLiteral("document.querySelectorAll('.staff').length"), 5), 5);
  // Comparing the whole text also covers the order of the groups and members, which the count
  // above doesn't.
  EXPECT_EQ(Names(), before);
}

TEST_F(StaffListViewTest, DoubleClickOnAnOnlineMemberStartsAStaffChat) {
  LogIn(connection);
  list->Update(connection);
  ASSERT_EQ(WaitForJs(*list, QStringLiteral("document.querySelectorAll('.staff').length"), 5), 5);
  // Finds the cell by its visible name and raises the event on the cell itself. It bubbles, so a
  // handler on an enclosing element receives it too.
  const auto dblclick = [&](const char* name) {
    Js(*list, QStringLiteral("Array.from(document.querySelectorAll('.staff')).find(c => "
                             "c.querySelector('.staffname').textContent === '%1')"
                             ".dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))")
                  .arg(QLatin1String(name)));
  };
  // Comes before Carl's double click, so that a request sent for Zoe by mistake would be ahead of
  // his and be caught by the checks below.
  dblclick("Zoe Night");  // offline: nothing
  dblclick("Carl");
  ASSERT_TRUE(server.WaitForRequests(kStartStaffChat, 1));
  const auto requests = server.Requests(kStartStaffChat);
  ASSERT_EQ(requests.size(), 1u) << "the offline member got no chat";
  // The route starts with the staff id of the chat partner; 3 is Carl.
  EXPECT_TRUE(requests[0].routeArguments.starts_with("3/chat/")) << requests[0].routeArguments;
}

TEST_F(StaffListViewTest, ContextMenuTogglesAndStartsChats) {
  LogIn(connection);
  list->Update(connection);
  ASSERT_EQ(WaitForJs(*list, QStringLiteral("document.querySelectorAll('.staff').length"), 5), 5);
  std::vector<StaffList::MenuItem> shown;
  int answer = StaffList::kCmdHideOffline;
  // Takes the place of the popup menu: it records the offered items and returns the command to
  // run. Both locals are captured by reference, so changing answer later alters the choice for the
  // next menu.
  list->SetMenuChooser([&](const std::vector<StaffList::MenuItem>& items) {
    shown = items;
    return answer;
  });
  // The test compares with the state found here instead of assuming one, so it works whichever way
  // the setting stands.
  const bool hidden = list->HideOffline();
  Js(*list, QStringLiteral("document.querySelector('.grouptitle').dispatchEvent("
                           "new MouseEvent('contextmenu', {bubbles: true}))"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return list->HideOffline() != hidden; }));
  ASSERT_EQ(shown.size(), 2u) << "a group offers the two toggles";
  EXPECT_EQ(shown[0].id, StaffList::kCmdHideOffline);
  EXPECT_EQ(shown[1].id, StaffList::kCmdCompactMode);
  EXPECT_EQ(WaitForJs(*list, QStringLiteral("document.body.classList.contains('hideoffline')"),
                      !hidden),
            !hidden);
  {
    QN::AppSettings& settings = QN::GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.display.get());
    // The toggle must also reach the stored settings, not just the page: if offline members were
    // shown before, the value is now 1.
    EXPECT_EQ(settings.display->STAFFHIDEOFFLINE, hidden ? 0 : 1);
  }
  // Puts the setting back, and brings offline cells into view again if they were visible at the
  // start.
  list->SetHideOffline(hidden);

  // On an offline member the chat is offered but disabled; on an online one it is the default.
  shown.clear();
  // 0 is no command, so the menu is only recorded and nothing runs.
  answer = 0;
  Js(*list, QStringLiteral("document.querySelector('.staff.offline').dispatchEvent("
                           "new MouseEvent('contextmenu', {bubbles: true}))"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !shown.empty(); }));
  // The chat entry and a separator come on top of what a group's menu offers.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].id, StaffList::kCmdStartChat);
  EXPECT_FALSE(shown[0].enabled);
  EXPECT_EQ(shown[1].id, 0) << "a separator";

  // Emptied again, otherwise the wait below would end at once on the previous menu's items.
  shown.clear();
  answer = StaffList::kCmdStartChat;
  Js(*list, QStringLiteral("document.querySelector('.staff:not(.offline)').dispatchEvent("
                           "new MouseEvent('contextmenu', {bubbles: true}))"));
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !shown.empty(); }));
  EXPECT_TRUE(shown[0].enabled);
  EXPECT_TRUE(shown[0].isDefault);
  ASSERT_TRUE(server.WaitForRequests(kStartStaffChat, 1));
  // The first online cell is the member with the odd name.
  EXPECT_TRUE(server.Requests(kStartStaffChat)[0].routeArguments.starts_with("5/chat/"));
}

TEST_F(StaffListViewTest, StatusMessageEditorSendsOnEnterAndF5DoesNotReload) {
  LogIn(connection);
  list->Update(connection);
  ASSERT_EQ(WaitForJs(*list, QStringLiteral("!!document.getElementById('mystatusmsgtext')"), true),
            true);
  // The marker lives in the page's window object, so a reload would lose it. The click opens the
  // editor in place of the message.
  Js(*list, QStringLiteral("window.marker = 42; document.getElementById('mystatusmsgtext').click()"));
  ASSERT_EQ(WaitForJs(*list, QStringLiteral("document.getElementById('mystatusmsgedit').style.display"),
                      QStringLiteral("block")),
            QStringLiteral("block"));
  // F5 goes to the browser's widget: the page stays (its marker survives).
  QWidget* proxy = list->browser()->focusProxy();
  ASSERT_NE(proxy, nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  // sendEvent delivers the event before it returns and doesn't take ownership, so the event may
  // live on the stack.
  QCoreApplication::sendEvent(proxy, &press);

  Js(*list, QStringLiteral("var e = document.getElementById('mystatusmsgedit');"
                           "e.value = '<i>Back at 3</i>';"
                           "e.dispatchEvent(new KeyboardEvent('keydown', {keyCode: 13, bubbles: true}))"));
  ASSERT_TRUE(server.WaitForRequests(kStatusMessage, 1));
  // The server receives the message exactly as typed, with its angle brackets; the page then shows
  // it through textContent as plain text.
  EXPECT_EQ(server.WithModel([](HelpdeskModel& m) { return m.FindStaff(1)->statusMessage; }),
            "<i>Back at 3</i>");
  EXPECT_EQ(WaitForJs(*list, QStringLiteral("document.getElementById('mystatusmsgtext').textContent"),
                      QStringLiteral("<i>Back at 3</i>")),
            QStringLiteral("<i>Back at 3</i>"));
  EXPECT_EQ(Js(*list, QStringLiteral("document.getElementById('mystatusmsgedit').style.display")),
            QStringLiteral("none"));
  EXPECT_EQ(Js(*list, QStringLiteral("window.marker")), 42) << "F5 did not reload the page";

  // Escape and leaving the box hide it without sending anything.
  for (const char* leave : {"e.dispatchEvent(new KeyboardEvent('keydown', {keyCode: 27}))",
                            "e.blur()"}) {
    // Runs once for Escape and once for the loss of focus, opening the editor anew each time.
    Js(*list, QStringLiteral("document.getElementById('mystatusmsgtext').click()"));
    ASSERT_EQ(WaitForJs(*list,
                        QStringLiteral("document.getElementById('mystatusmsgedit').style.display"),
                        QStringLiteral("block")),
              QStringLiteral("block"));
    // In the second round this also shows that the 'x' typed before Escape was discarded.
    EXPECT_EQ(Js(*list, QStringLiteral("document.getElementById('mystatusmsgedit').value")),
              QStringLiteral("<i>Back at 3</i>"))
        << "the editor starts from the message shown";
    Js(*list, QStringLiteral("var e = document.getElementById('mystatusmsgedit'); e.value = 'x';") +
                  QLatin1String(leave));
    EXPECT_EQ(WaitForJs(*list,
                        QStringLiteral("document.getElementById('mystatusmsgedit').style.display"),
                        QStringLiteral("none")),
              QStringLiteral("none"))
        << leave;
  }
  // Still only the request from Enter. Had either way of leaving sent its 'x', there would be
  // more.
  EXPECT_EQ(server.Requests(kStatusMessage).size(), 1u);
}

TEST_F(StaffListViewTest, CachedAndChosenAvatarsDisplay) {
  // A 2x2 red picture for Carl from the server, and the own one chosen in the chooser.
  QImage red(2, 2, QImage::Format_RGB32);
  // The width of 2 pixels serves as the mark by which the checks below recognise this picture on
  // the page.
  red.fill(Qt::red);
  // The space and the umlaut are deliberate: the path has to survive being turned into a URL for
  // the page.
  const std::wstring redPath = user.root().File(L"red picture ü.png");
  ASSERT_TRUE(red.save(Platform::ToQString(redPath)));
  const std::string bytes = *Platform::ReadWholeFile(redPath);
  server.WithModel([&](HelpdeskModel& m) {
    // Stored for staff id 3 before the login, as Base64 text of the file's bytes.
    m.avatars.push_back({3, "png", Platform::WideToUtf8(Base64Encode(bytes.data(), bytes.size()))});
  });
  LogIn(connection);
  list->Update(connection);
  // Gives -1 while Carl's cell or its picture is missing or still loading, so the wait goes on,
  // and the picture's natural width after that.
  const QString carlsPicture = QStringLiteral(
      "(() => { const c = Array.from(document.querySelectorAll('.staff')).find(c => "
      "c.querySelector('.staffname').textContent === 'Carl'); const i = c && c.querySelector('img');"
      "return i && i.complete ? i.naturalWidth : -1; })()");
  EXPECT_EQ(WaitForJs(*list, carlsPicture, 2), 2) << "the cached picture loaded";

  // Replaces the file dialog for the own avatar; returning true means that a file was chosen.
  QN::SetAvatarChooser([&](std::wstring& path) {
    path = redPath;
    return true;
  });
  Js(*list, QStringLiteral("document.getElementById('myavatar').click()"));
  ASSERT_TRUE(server.WaitForRequests(kAvatar, 1));
  // The chooser refers to a local variable of this test, so it is removed before the test ends,
  // but only after the request has shown that it was used.
  QN::SetAvatarChooser(nullptr);
  const auto request = server.Requests(kAvatar)[0];
  EXPECT_EQ(request.Field("type"), "png");
  EXPECT_EQ(request.Field("data"), Platform::WideToUtf8(Base64Encode(bytes.data(), bytes.size())));
  // The src attribute is percent-encoded, so it is decoded before the file name is compared. The
  // width check then shows that the file really loaded.
  EXPECT_EQ(WaitForJs(*list,
                      QStringLiteral("(() => { const i = document.getElementById('myavatar');"
                                     "return decodeURIComponent(i.src).endsWith('red picture ü.png')"
                                     " && i.complete && i.naturalWidth === 2; })()"),
                      true),
            true);
}

}  // namespace

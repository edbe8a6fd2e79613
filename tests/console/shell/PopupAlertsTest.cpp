// The pop-up alerts off screen: the manager over the real alerts settings and a real connection
// manager's connections (their status set per case) with a recording sound player, and the
// alert windows themselves: layout, clicks, time-outs, hovering and stacking.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/AppSettings.h"
#include "common/SystemHelpers.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "console/shell/PopupAlertManager.h"
#include "console/shell/PopupAlertWindow.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::PopupAlertManager;
using QN::PopupAlertWindow;
using WindowPtr = std::shared_ptr<PopupAlertWindow>;

// The key SetUp registers its one connection under. Keys such as K1, K or UNKNOWN have no
// connection in these tests, so there is no account status that could suppress their alerts.
constexpr wchar_t kAway[] = L"AAAA0000000000000000000000000003";

// The sounds asked for, by file name.
class RecordingSounds : public QN::IAlertSoundPlayer {
 public:
  // Keeps a reference, not a copy, because the manager takes ownership of the player while the
  // test still has to read the list. The vector must therefore outlive the manager.
  explicit RecordingSounds(std::vector<std::wstring>& played) : played_(played) {}
  void Play(const std::wstring& path) override {
    // Cuts the folder off, so expectations don't depend on where the sounds are installed:
    // "/a/b/chat.wav" is stored as "chat.wav". With no slash, find_last_of gives npos, npos + 1
    // wraps to 0, and the whole string is kept.
    played_.push_back(path.substr(path.find_last_of(L'/') + 1));
  }

 private:
  std::vector<std::wstring>& played_;
};

// Every ALERTS key a case may change, restored afterwards.
class AlertSettingsGuard {
 public:
  // Takes the values as they are at construction, so the guard has to exist before the first
  // change a case makes.
  AlertSettingsGuard() : saved_(Values(Fields())) {}
  ~AlertSettingsGuard() {
    // The pointers are fetched afresh and paired with the saved values by index, which works
    // because Fields() lists them in the same order on both calls.
    std::vector<int32_t*> fields = Fields();
    for (size_t i = 0; i < fields.size(); ++i) *fields[i] = saved_[i];
  }

 private:
  static std::vector<int32_t*> Fields() {
    QN::SettingsAlerts& a = *QN::GetAppSettings().alerts;
    // A setting that a case changes but that is missing here would leak into the tests that run
    // later in the same process. PHONEALERTS stands without a sound switch of its own.
    return {&a.VISITORALERTS, &a.VISITORALERTSOUND, &a.CHATALERTS,   &a.CHATALERTSOUND,
            &a.STAFFALERTS,   &a.STAFFALERTSOUND,   &a.MESSAGEALERTS, &a.MESSAGEALERTSOUND,
            &a.CUSTOMALERTS,  &a.CUSTOMALERTSOUND,  &a.PHONEALERTS,  &a.ALERTTIMETOLIVE,
            &a.SUPPRESSALERTS};
  }
  static std::vector<int32_t> Values(const std::vector<int32_t*>& fields) {
    std::vector<int32_t> values;
    for (int32_t* field : fields) values.push_back(*field);
    return values;
  }
  std::vector<int32_t> saved_;
};

// A reference into the application-wide settings: what a case writes here is what the manager
// reads, and it lasts until an AlertSettingsGuard puts the old value back.
QN::SettingsAlerts& Alerts() { return *QN::GetAppSettings().alerts; }

// The name ends up in the alert's title and the subject in its text, as ContentPerKind checks. The
// session id is what RemoveStaleChatAlerts matches against the pending chats.
std::shared_ptr<QN::ChatInfo> Chat(const std::wstring& sessionId, const std::wstring& name = L"Zoë",
                                   const std::wstring& subject = L"Billing") {
  auto chat = std::make_shared<QN::ChatInfo>();
  chat->chatSessionId = sessionId;
  chat->userFullName = name;
  chat->subject = subject;
  return chat;
}

// An update whose pending list holds exactly these session ids. An empty list would still be an
// update, which is different from the null pointer that RemovalsByAccountKindAndPendingChat
// passes.
std::shared_ptr<const QN::UpdateInfo> Pending(std::initializer_list<const wchar_t*> sessionIds) {
  auto update = std::make_shared<QN::UpdateInfo>();
  for (const wchar_t* id : sessionIds) {
    auto chat = std::make_shared<QN::UpdatePendingChat>();
    chat->chatSessionId = id;
    update->pendingChats.push_back(chat);
  }
  return update;
}

// The corner just past the window, as the manager counts it. QRect::bottomRight() would be one
// pixel short on both axes: a 300 x 100 window at (716, 632) gives (1016, 732) here but (1015,
// 731) there.
QPoint BottomRight(const QWidget& window) {
  const QRect g = window.geometry();
  return QPoint(g.x() + g.width(), g.y() + g.height());
}

// Writes a picture only when the environment variable names a folder, so an ordinary run leaves no
// files. The folder must already exist, since saving doesn't create it, and a failed save doesn't
// fail the test.
void SaveShot(QWidget& window, const char* name) {
  if (const char* dir = getenv("TELVAR_SCREENSHOT_DIR"))
    window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) +
                       QStringLiteral(".png"));
}

// Each test gets a fresh manager, a fresh connection list and an empty sound record. The settings
// and the fade override are process-wide, so the guard and TearDown put them back.
class PopupAlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because Qt widgets cannot be created without an application object.
    UiTest::EnsureApp();
    // Titles and texts are looked up in this pack by id. If it fails to load, the fatal failure
    // skips the test body, while TearDown still runs and copes with a manager that was never made.
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    // With fading off, an alert is in its shown or closed state as soon as the call returns. Most
    // cases check the state right after a click or a Close(), and could not do so halfway through
    // a fade.
    PopupAlertWindow::SetFadeOverride(false);
    alerts = std::make_unique<PopupAlertManager>(connections,
                                                 std::make_unique<RecordingSounds>(played));
    // The account starts as away, a status that suppresses alerts once SUPPRESSALERTS is on. Cases
    // that need another status call SetStatus.
    QN::AccountInfo account;
    account.SetName(L"Sales");
    account.SetStatus(QN::kStatusAway);
    away = QN::Connection::Create(&connections, std::wstring(kAway), account);
    ASSERT_TRUE(connections.AddConnection(away));
  }
  void TearDown() override {
    // The manager goes first, while the connections and the sound list it was given still exist.
    alerts.reset();
    connections.RemoveAllConnections();
    // An empty optional removes the override altogether, which is not the same as false: false
    // would keep fading off for windows made by later tests.
    PopupAlertWindow::SetFadeOverride(std::nullopt);
  }

  // Edits a local account and hands it back through SetAccount, so the rest of the account, such
  // as its name, stays as it was.
  void SetStatus(int32_t status) {
    QN::AccountInfo account = away->GetAccount();
    account.SetStatus(status);
    away->SetAccount(account);
  }
  // The shortest way to get an alert on screen. The default key belongs to no connection, and a
  // null click action is enough for the cases that only look at placement or timing.
  bool ShowCustom(const std::wstring& key = L"K1", const std::wstring& text = L"text") {
    return alerts->ShowCustomAlert(L"Sales", key, L"Title", text, nullptr);
  }
  // The newest alert, as the manager appends to its list, or null when there is none. The caller
  // shares ownership, so the window can still be asked for its state after the manager has dropped
  // it.
  WindowPtr Last() const {
    auto windows = alerts->GetWindows();
    return windows.empty() ? nullptr : windows.back();
  }

  // Declaration order matters: the guard is built first and destroyed last, so it saves the
  // settings before a case touches them. The manager comes after the connections and the sound
  // list, so it would be destroyed before both even without TearDown.
  AlertSettingsGuard guard;
  QN::ConnectionManager connections;
  std::vector<std::wstring> played;
  std::unique_ptr<PopupAlertManager> alerts;
  QN::ConnectionPtr away;
};

// ---- placement --------------------------------------------------------------------------------

TEST(PopupAlertPlacement, ComputeWindowPositionTable) {
  // Positions are bottom-right corners, not top-left ones. The first alert in a 1024 x 740 area
  // gets (1024 - 8, 740 - 8) = (1016, 732). One stacked on a 100 px predecessor gets y = 732 - 100
  // - 8 = 624, and above a 180 px one 732 - 180 - 8 = 544.
  const QSize alert(300, 100);
  struct Case {
    const char* name;
    QRect area;
    // Empty for the first alert of the pile, otherwise the bottom-right corner of the alert placed
    // before it.
    std::optional<QPoint> predecessor;
    QSize predecessorSize, size;
    // The edge rows differ by one pixel. A predecessor at 208 gives 208 - 100 - 8 = 100, so a 100
    // px alert has its top at 0 and fits. At 207 the top would be -1, so the alert starts a new
    // column at x = 1016 - 300 - 8 = 708 and y = 732.
    QPoint expected;
  } cases[] = {
      {"first: 8 px from the corner", {0, 0, 1024, 740}, std::nullopt, {}, alert, {1016, 732}},
      {"first on an area below a top panel", {0, 30, 1024, 700}, std::nullopt, {}, alert, {1016, 722}},
      {"stacked: 8 px above the predecessor", {0, 0, 1024, 740}, QPoint(1016, 732), alert, alert,
       {1016, 624}},
      {"stacked above a taller predecessor", {0, 0, 1024, 740}, QPoint(1016, 732), {300, 180},
       alert, {1016, 544}},
      {"exactly fits under the top", {0, 0, 1024, 740}, QPoint(1016, 208), alert, alert, {1016, 100}},
      {"top edge would leave the area: new column", {0, 0, 1024, 740}, QPoint(1016, 207), alert,
       alert, {708, 732}},
      {"a tall alert starts the column even when its bottom fits", {0, 0, 1024, 740},
       QPoint(1016, 300), alert, {300, 250}, {708, 732}},
      {"second column stacks on its own", {0, 0, 1024, 740}, QPoint(708, 732), alert, alert,
       {708, 624}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint p = PopupAlertManager::ComputeWindowPosition(c.area, c.predecessor,
                                                              c.predecessorSize, c.size);
    EXPECT_EQ(p, c.expected);
    // The point is the bottom edge, so the height is subtracted to get the top. For the 250 px
    // alert, staying in the column would mean 300 - 100 - 8 = 192 and a top at -58, hence the new
    // column.
    EXPECT_GE(p.y() - c.size.height(), c.area.y()) << "never above the work area";
  }
}

TEST_F(PopupAlertsTest, AlertsStackFromTheScreenCornerAndCloseUpWhenOneGoes) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The available geometry leaves out panels and docks, so the corner is 8 px in from what is left
  // of the screen rather than from its physical edge.
  const QPoint corner(area.x() + area.width() - 8, area.y() + area.height() - 8);
  ASSERT_TRUE(ShowCustom(L"K1", L"one"));
  // Two lines make this alert taller than its neighbours, so the gaps come out right only if each
  // alert is placed by the real height of the one below it.
  ASSERT_TRUE(ShowCustom(L"K1", L"two\nlines"));
  ASSERT_TRUE(ShowCustom(L"K1", L"three"));
  // This copy of the list keeps all three windows alive, so the closed one can still be asked for
  // its state below.
  const auto windows = alerts->GetWindows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(BottomRight(*windows[0]), corner);
  EXPECT_EQ(BottomRight(*windows[1]).y(), windows[0]->geometry().y() - 8);
  EXPECT_EQ(BottomRight(*windows[2]).y(), windows[1]->geometry().y() - 8);
  for (const auto& w : windows) {
    EXPECT_TRUE(area.contains(w->geometry())) << "inside the screen's available area";
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // Keeps a new alert from taking the keyboard focus away from whatever the user is typing in.
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
  }
  // The middle one closes: the one above it moves down into its place at once.
  windows[1]->Close();
  EXPECT_EQ(windows[1]->GetState(), PopupAlertWindow::kStateClosed);
  ASSERT_EQ(alerts->GetWindows().size(), 2u);
  // The third alert now rests on the first, again with an 8 px gap.
  EXPECT_EQ(BottomRight(*windows[2]).y(), windows[0]->geometry().y() - 8);
  EXPECT_EQ(BottomRight(*windows[0]), corner);
}

TEST_F(PopupAlertsTest, AFullColumnWrapsToTheLeft) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Alerts are added until one opens the second column.
  for (int added = 0; added < 100; ++added) {
    ASSERT_TRUE(ShowCustom());
    // Alerts in the first column have their left edge 8 + 300 = 308 px from the right side of the
    // area, those in the second 616 px. A limit of 400 separates the two.
    if (Last()->geometry().x() < area.x() + area.width() - 400) break;
  }
  const auto windows = alerts->GetWindows();
  ASSERT_GE(windows.size(), 2u);
  const QRect last = windows.back()->geometry();
  // The right edge of the second column: the outer margin, one alert width and the gap between
  // columns, 316 px in from the area's right side.
  EXPECT_EQ(BottomRight(*windows.back()).x(), area.x() + area.width() - 8 - 300 - 8);
  EXPECT_EQ(BottomRight(*windows.back()).y(), area.y() + area.height() - 8);
  for (const auto& w : windows) EXPECT_GE(w->geometry().y(), area.y());
  EXPECT_TRUE(area.contains(last));
}

TEST_F(PopupAlertsTest, AlertsOutOfSightMoveWhenTheirPlaceComesIntoSight) {
  // The virtual geometry spans all the screens of the desktop, so an alert that has merely moved
  // on to a neighbouring monitor doesn't count as out of sight.
  const QRect sight = QGuiApplication::primaryScreen()->virtualGeometry();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The pile grows past the screen's left edge until two alerts lie wholly beyond it.
  int beyond = 0;
  // Two hidden alerts are needed because the last one moves by one place when the first closes,
  // and that new place must be hidden too. One-line texts keep the heights equal, so each alert
  // takes exactly its predecessor's place.
  for (int added = 0; added < 200 && beyond < 2; ++added) {
    ASSERT_TRUE(ShowCustom(L"K1", L"alert " + std::to_wstring(added)));
    if (!sight.intersects(Last()->geometry())) ++beyond;
  }
  ASSERT_EQ(beyond, 2);
  const auto windows = alerts->GetWindows();
  const WindowPtr far = windows.back();
  const QRect before = far->geometry();

  // The first goes: the one below the last moves into the last's place, out of sight still.
  windows[0]->Close();
  const QPoint corner(area.x() + area.width() - 8, area.y() + area.height() - 8);
  EXPECT_EQ(BottomRight(*windows[1]), corner) << "the alerts in sight close up at once";
  const QSize s = far->size();
  // GetPosition() is the bottom-right corner the manager has assigned, while geometry() is where
  // the window really is. Subtracting the size turns the assigned corner into a rectangle that can
  // be compared with the screen.
  ASSERT_FALSE(sight.intersects(QRect(far->GetPosition() - QPoint(s.width(), s.height()), s)));
  EXPECT_NE(far->GetPosition(), BottomRight(*far)) << "its place changed";
  EXPECT_EQ(far->geometry(), before) << "out of sight, the window itself stays";

  // All the others go: it moves into the corner.
  for (size_t i = 1; i + 1 < windows.size(); ++i) windows[i]->Close();
  ASSERT_EQ(alerts->GetWindows().size(), 1u);
  EXPECT_EQ(BottomRight(*far), corner);
  EXPECT_TRUE(far->isVisible());
}

// ---- decisions --------------------------------------------------------------------------------

TEST_F(PopupAlertsTest, SuppressionFollowsTheAccountsStatus) {
  struct Case {
    int32_t suppress, status;
    const wchar_t* key;
    bool heardAndShown;
  } cases[] = {
      {0, QN::kStatusAway, kAway, true},   {1, QN::kStatusAway, kAway, false},
      {1, QN::kStatusBusy, kAway, false},  {1, 4, kAway, true},
      {1, QN::kStatusAutoAway, kAway, true}, {1, 7, kAway, true},
      {1, QN::kStatusOnline, kAway, true}, {1, QN::kStatusBusy, L"UNKNOWN", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "suppress " << c.suppress << " status " << c.status
                                    << " key " << Platform::WideToUtf8(c.key));
    Alerts().SUPPRESSALERTS = c.suppress;
    SetStatus(c.status);
    // Both records are cleared so that the counts below belong to this row alone.
    played.clear();
    alerts->RemoveAll();
    // The result is true for suppressed alerts as well, so it doesn't tell whether anything was
    // shown. The sounds and the window list do.
    EXPECT_TRUE(alerts->ShowChatAlert(L"Sales", c.key, Chat(L"cs-1"), nullptr, false, nullptr,
                                      nullptr, nullptr));
    EXPECT_EQ(played.size(), c.heardAndShown ? 1u : 0u);
    EXPECT_EQ(alerts->GetWindows().size(), c.heardAndShown ? 1u : 0u);
    EXPECT_EQ(alerts->IsAlertAllowed(c.key), c.heardAndShown);
  }
}

// The sound and the pop-up are decided separately: switching one off leaves the other as it was.
// Each row starts from the same baseline, applies its own change, shows one alert and compares
// exactly what was heard and seen.
TEST_F(PopupAlertsTest, SwitchesAndSoundsPerKind) {
  using Show = std::function<bool(PopupAlertManager&)>;
  const auto chat = [](PopupAlertManager& m) {
    return m.ShowChatAlert(L"Sales", kAway, Chat(L"cs-1"), nullptr, false, nullptr, nullptr, nullptr);
  };
  const auto invite = [](PopupAlertManager& m) {
    auto staffChat = std::make_shared<QN::UpdateStaffChat>();
    staffChat->staffName = L"Bob";
    return m.ShowStaffInviteAlert(L"Sales", kAway, staffChat, nullptr, nullptr, nullptr);
  };
  // Built from a chat, so it has the chat sound, but the phone switch decides whether its window
  // appears.
  const auto clickToCall = [](PopupAlertManager& m) {
    return m.ShowClickToCallAlert(L"Sales", kAway, Chat(L"cs-2"), nullptr, L"555", nullptr,
                                  nullptr, nullptr);
  };
  const auto call = [](PopupAlertManager& m) {
    return m.ShowIncomingCallAlert(L"Sales", kAway, L"", L"555", 7, nullptr, nullptr, nullptr);
  };
  // Returns a function for the chosen foreground flag, so that both values can stand in the table
  // as rows of the same kind.
  const auto message = [](bool foreground) {
    return [foreground](PopupAlertManager& m) {
      return m.ShowMessageAlert(L"Sales", kAway, L"T", L"hi", foreground, nullptr, nullptr);
    };
  };
  const auto visitor = [](PopupAlertManager& m) {
    return m.ShowVisitorAlert(L"Sales", kAway, std::make_shared<QN::SiteVisitor>(), nullptr);
  };
  const auto staff = [](PopupAlertManager& m) {
    return m.ShowStaffStatusAlert(L"Sales", kAway, L"Bob is away.", nullptr);
  };
  const auto custom = [](PopupAlertManager& m) {
    return m.ShowCustomAlert(L"Sales", kAway, L"T", L"x", nullptr);
  };
  struct Case {
    const char* name;
    // Changes made on top of the baseline. An empty function means the baseline itself.
    std::function<void(QN::SettingsAlerts&)> set;
    Show show;
    std::vector<std::wstring> sounds;
    bool shown;
  } cases[] = {
      {"chat", {}, chat, {L"chat.wav"}, true},
      {"chat without pop-ups: the sound alone", [](auto& a) { a.CHATALERTS = 0; }, chat,
       {L"chat.wav"}, false},
      {"chat without its sound", [](auto& a) { a.CHATALERTSOUND = 0; }, chat, {}, true},
      {"staff invitation: no sound", {}, invite, {}, true},
      {"staff invitation without chat pop-ups: nothing", [](auto& a) { a.CHATALERTS = 0; }, invite,
       {}, false},
      {"click-to-call plays the chat sound", {}, clickToCall, {L"chat.wav"}, true},
      {"click-to-call follows the phone switch", [](auto& a) { a.PHONEALERTS = 0; }, clickToCall,
       {L"chat.wav"}, false},
      {"incoming call: no sound here", {}, call, {}, true},
      {"incoming call while suppressed and busy",
       [](auto& a) { a.SUPPRESSALERTS = 1; a.CHATALERTSOUND = 1; }, call, {}, true},
      {"incoming call without phone pop-ups", [](auto& a) { a.PHONEALERTS = 0; }, call, {}, false},
      {"message", {}, message(false), {L"message.wav"}, true},
      {"message while the main window is in front: the sound alone", {}, message(true),
       {L"message.wav"}, false},
      {"visitor: off by default", {}, visitor, {}, false},
      {"visitor switched on", [](auto& a) { a.VISITORALERTS = 1; a.VISITORALERTSOUND = 1; },
       visitor, {L"visitor.wav"}, true},
      {"staff status", {}, staff, {L"staff.wav"}, true},
      {"staff status without pop-ups", [](auto& a) { a.STAFFALERTS = 0; }, staff, {L"staff.wav"},
       false},
      {"custom", {}, custom, {L"custom.wav"}, true},
      {"custom without its sound", [](auto& a) { a.CUSTOMALERTSOUND = 0; }, custom, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the settings after each row, in addition to the fixture's guard, which does so only
    // at the end of the test.
    AlertSettingsGuard restore;
    QN::SettingsAlerts& a = Alerts();
    // The switches are set explicitly rather than taken as they are, so the rows don't depend on
    // what the settings held before. Visitor alerts start off and the rest on.
    a.VISITORALERTS = a.VISITORALERTSOUND = 0;
    a.CHATALERTS = a.CHATALERTSOUND = a.STAFFALERTS = a.STAFFALERTSOUND = 1;
    a.MESSAGEALERTS = a.MESSAGEALERTSOUND = a.CUSTOMALERTS = a.CUSTOMALERTSOUND = 1;
    a.PHONEALERTS = 1;
    a.SUPPRESSALERTS = 0;
    // Busy makes the suppressed row meaningful: an incoming call is still shown although both the
    // setting and the status speak against it. In the other rows the setting is 0 and the status
    // has no effect.
    SetStatus(QN::kStatusBusy);
    // Calling an empty std::function throws, hence the check for rows that change nothing.
    if (c.set) c.set(a);
    played.clear();
    alerts->RemoveAll();
    EXPECT_TRUE(c.show(*alerts));
    // The whole list is compared, so a sound played twice fails just as a wrong or missing one
    // does.
    EXPECT_EQ(played, c.sounds);
    EXPECT_EQ(alerts->GetWindows().size(), c.shown ? 1u : 0u);
  }
}

TEST_F(PopupAlertsTest, ContentPerKind) {
  auto visitor = std::make_shared<QN::SiteVisitor>();
  visitor->chatterId = visitor->Keep(L"Zoë");
  visitor->ipAddress = visitor->Keep(L"192.0.2.7");
  visitor->countryName = visitor->Keep(L"Iceland");
  visitor->currentPage = visitor->Keep(L"/pricing");
  // Without this the visitor alert could be refused while still returning true, and the count of
  // four below would be wrong.
  Alerts().VISITORALERTS = 1;
  ASSERT_TRUE(alerts->ShowChatAlert(L"Sales", kAway, Chat(L"cs-1"), visitor, true, nullptr,
                                    nullptr, nullptr));
  ASSERT_TRUE(alerts->ShowVisitorAlert(L"Sales", kAway, visitor, nullptr));
  // An incoming call needs neither an account name nor a key. The two calls differ in having a
  // caller's name, which selects between the two text formats checked below.
  ASSERT_TRUE(alerts->ShowIncomingCallAlert(L"", L"", L"Ann", L"555", 12, nullptr, nullptr, nullptr));
  ASSERT_TRUE(alerts->ShowIncomingCallAlert(L"", L"", L"", L"556", 13, nullptr, nullptr, nullptr));
  const auto w = alerts->GetWindows();
  ASSERT_EQ(w.size(), 4u);
  // The true passed to ShowChatAlert makes this a transfer, with its own title and icon. Expected
  // strings come from the same language pack as the alert's, so rewording the pack doesn't break
  // the test.
  EXPECT_EQ(w[0]->GetTitle(), LangFormat(L"IDS_POPUP_CHATXFER_TITLE", L"Sales", L"Zoë"));
  EXPECT_EQ(w[0]->GetText(), L"Billing");
  EXPECT_EQ(w[0]->GetLargeIcon(), QN::kIconAlertTransfer);
  EXPECT_EQ(w[0]->GetShowDelay(), PopupAlertWindow::kShowUntilActedOn);
  EXPECT_EQ(w[0]->GetVisitor(), visitor);
  // -1 marks an alert that belongs to no call.
  EXPECT_EQ(w[0]->GetCallId(), -1);
  // The visitor has no value for the fourth part of the text, so the "not applicable" string takes
  // its place.
  EXPECT_EQ(w[1]->GetText(), LangFormat(L"IDS_POPUP_VISITOR_TEXT", L"192.0.2.7", L"Iceland",
                                        L"/pricing", LangString(L"IDS_NOTAPPLICABLE")));
  // The fixture never calls SetTimeToLive, so the alert gets the manager's default, whereas the
  // chat alert above waits for an action.
  EXPECT_EQ(w[1]->GetShowDelay(), PopupAlertManager::kDefaultTimeToLiveMs);
  EXPECT_EQ(w[2]->GetText(), LangFormat(L"IDS_POPUP_VOIP_TEXT_NAME", L"Ann", L"555"));
  EXPECT_EQ(w[2]->GetCallId(), 12);
  EXPECT_EQ(w[3]->GetText(), LangFormat(L"IDS_POPUP_VOIP_TEXT_NONAME", L"556"));
  // 32 characters are the hex digits of a GUID without dashes or braces.
  for (const auto& window : w) EXPECT_EQ(window->GetId().size(), 32u) << "a GUID of its own";
  EXPECT_NE(w[2]->GetId(), w[3]->GetId());
}

// Seconds become milliseconds, with 0 meaning no automatic hiding. Negative values fall back to 10
// seconds. 3,000,000 seconds would be 3,000,000,000 ms, more than a signed 32-bit integer holds,
// and gives 0 instead of a wrapped number.
TEST_F(PopupAlertsTest, TimeToLive) {
  struct Case {
    int32_t seconds;
    uint32_t ms;
  } cases[] = {{10, 10000}, {0, 0}, {3, 3000}, {-5, 10000}, {-1, 10000}, {3000000, 0}};
  for (const Case& c : cases) {
    Alerts().ALERTTIMETOLIVE = c.seconds;
    EXPECT_EQ(PopupAlertManager::ReadTimeToLive(), c.ms) << c.seconds;
  }
  // A changed time applies to alerts added from then on.
  alerts->SetTimeToLive(5000);
  ASSERT_TRUE(ShowCustom());
  alerts->SetTimeToLive(0);
  ASSERT_TRUE(ShowCustom());
  // A staff invitation ignores the time to live and stays until somebody acts on it, whatever
  // SetTimeToLive was given.
  ASSERT_TRUE(alerts->ShowStaffInviteAlert(L"Sales", kAway, std::make_shared<QN::UpdateStaffChat>(),
                                           nullptr, nullptr, nullptr));
  const auto w = alerts->GetWindows();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0]->GetShowDelay(), 5000u);
  EXPECT_EQ(w[1]->GetShowDelay(), 0u) << "0: no automatic hiding";
  EXPECT_EQ(w[2]->GetShowDelay(), PopupAlertWindow::kShowUntilActedOn);
}

TEST(PopupAlertSounds, TheDefaultSoundsAreLaidOutWhereTheSettingsPoint) {
  // Freshly constructed settings carry the built-in paths, untouched by anything loaded or changed
  // in the application's own settings.
  const QN::SettingsAlerts defaults;
  for (const std::wstring& path : {defaults.CHATALERTSPATH, defaults.VISITORALERTSPATH,
                                   defaults.STAFFALERTSPATH, defaults.MESSAGEALERTSPATH,
                                   defaults.CUSTOMALERTSPATH}) {
    SCOPED_TRACE(Platform::WideToUtf8(path));
    const WavHeader header = ReadWavHeader(path);
    // The tags in a WAV header are four bytes without a terminating null, so the length has to be
    // given.
    EXPECT_EQ(std::string(header.riff, 4), "RIFF");
    EXPECT_EQ(std::string(header.wave, 4), "WAVE");
    EXPECT_EQ(header.audioFormat, 1) << "plain PCM";
    EXPECT_GT(header.dataSize, 0u);
  }
}

// ---- removals ---------------------------------------------------------------------------------

TEST_F(PopupAlertsTest, RemovalsByAccountKindAndPendingChat) {
  const auto chatAlert = [&](const std::wstring& key, const wchar_t* session) {
    return alerts->ShowChatAlert(L"A", key, Chat(session), nullptr, false, nullptr, nullptr, nullptr);
  };
  ASSERT_TRUE(chatAlert(L"K1", L"cs-1"));
  ASSERT_TRUE(chatAlert(L"K1", L"cs-2"));
  ASSERT_TRUE(alerts->ShowClickToCallAlert(L"A", L"K1", Chat(L"cs-3"), nullptr, L"5", nullptr,
                                           nullptr, nullptr));
  ASSERT_TRUE(alerts->ShowStaffInviteAlert(L"A", L"K1", std::make_shared<QN::UpdateStaffChat>(),
                                           nullptr, nullptr, nullptr));
  ASSERT_TRUE(chatAlert(L"K2", L"cs-9"));
  ASSERT_TRUE(ShowCustom(L"K2"));
  // Sums the list up as account key and alert type, in stacking order. In the expectations 1 is a
  // chat, 6 a custom alert and 7 a staff invitation.
  auto kinds = [&] {
    std::vector<std::pair<std::wstring, int>> out;
    for (const auto& w : alerts->GetWindows()) out.emplace_back(w->GetKey(), w->GetAlertType());
    return out;
  };
  // Holds on to all six windows so that the removed ones can be inspected afterwards. Index 1 is
  // the alert for cs-2.
  const auto before = alerts->GetWindows();

  // A null update says nothing about which chats are pending, so it must not be taken for an empty
  // list, which would remove the account's chat alerts. The result tells whether anything was
  // removed.
  EXPECT_FALSE(alerts->RemoveStaleChatAlerts(L"K1", nullptr)) << "no update: nothing";
  EXPECT_FALSE(alerts->RemoveStaleChatAlerts(L"K1", Pending({L"cs-1", L"cs-2", L"cs-3"})));
  EXPECT_EQ(alerts->GetWindows().size(), 6u);
  // cs-2 and the click-to-call are no longer pending; the invitation and K2 stay.
  EXPECT_TRUE(alerts->RemoveStaleChatAlerts(L"K1", Pending({L"cs-1", L"cs-9"})));
  EXPECT_EQ(kinds(), (std::vector<std::pair<std::wstring, int>>{
                         {L"K1", 1}, {L"K1", 7}, {L"K2", 1}, {L"K2", 6}}));
  EXPECT_EQ(before[1]->GetState(), PopupAlertWindow::kStateClosed);
  EXPECT_FALSE(before[1]->isVisible());
  // Stacked again from the corner.
  const auto now = alerts->GetWindows();
  // The invitation has become the second alert and sits directly on the one for cs-1, the places
  // of the two removed alerts between them being closed up.
  EXPECT_EQ(BottomRight(*now[1]).y(), now[0]->geometry().y() - 8);

  // Takes the chat alert of K2 and leaves its custom alert. RemoveAccountAlerts below makes no
  // such difference and takes the invitation of K1 too.
  alerts->RemoveChatAlerts(L"K2");
  EXPECT_EQ(kinds(), (std::vector<std::pair<std::wstring, int>>{{L"K1", 1}, {L"K1", 7}, {L"K2", 6}}));
  alerts->RemoveAccountAlerts(L"K1");
  EXPECT_EQ(kinds(), (std::vector<std::pair<std::wstring, int>>{{L"K2", 6}}));
  alerts->RemoveAll();
  EXPECT_TRUE(alerts->GetWindows().empty());
  for (const auto& w : before) EXPECT_EQ(w->GetState(), PopupAlertWindow::kStateClosed);
}

// A removal run from inside another window's release (its action's captures go with it) and
// from inside a window's own action: nothing is removed twice or touched after it went.
TEST_F(PopupAlertsTest, RemovalsFromInsideReleasesAndActions) {
  // Runs a function when it is destroyed, which lets the test hook into the moment a window's
  // action is released.
  struct OnRelease {
    std::function<void()> run;
    ~OnRelease() { run(); }
  };
  // Shared because std::function copies its captures. The function must run once, when the last
  // copy goes, not with each copy.
  auto hook = std::make_shared<OnRelease>();
  hook->run = [this] { alerts->RemoveAccountAlerts(L"K2"); };
  ASSERT_TRUE(alerts->ShowChatAlert(L"A", L"K1", Chat(L"cs-1"), nullptr, false,
                                    [hook](const auto&) { return false; }, nullptr, nullptr));
  // Leaves the action's capture as the only owner. Otherwise the nested removal would wait until
  // the end of the test instead of running when the window is released.
  hook.reset();
  ASSERT_TRUE(ShowCustom(L"K2"));
  ASSERT_TRUE(ShowCustom(L"K3"));
  // A QPointer doesn't keep the window alive and turns null when it is destroyed, so it shows
  // whether the window has really gone.
  QPointer<PopupAlertWindow> first = alerts->GetWindows()[0].get();
  alerts->RemoveAccountAlerts(L"K1");
  // The window goes on the next turn of the event loop; its action's captures run the nested
  // removal then.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  // K1 was removed directly and K2 by the hook during the release of K1's window, which leaves K3.
  ASSERT_EQ(alerts->GetWindows().size(), 1u);
  EXPECT_EQ(alerts->GetWindows()[0]->GetKey(), L"K3");

  // An action that drops every alert, its own window among them, while the click runs.
  auto dual = std::make_shared<int>(0);
  ASSERT_TRUE(alerts->ShowChatAlert(L"A", L"K1", Chat(L"cs-2"), nullptr, false,
                                    [this, dual](const std::shared_ptr<QN::PopupAlertWindowBase>& w) {
                                      alerts->RemoveAll();
                                      w->Close();
                                      // Counted last, so a count of 1 proves that the action ran
                                      // to its end after its own window had been dropped and
                                      // closed a second time.
                                      ++*dual;
                                      return true;
                                    },
                                    nullptr, nullptr));
  WindowPtr clicked = Last();
  QPointer<PopupAlertWindow> watched = clicked.get();
  // Worked out while the test still owns the window, as the pointer is given up before the click.
  const QPoint button = clicked->GetItemRect(PopupAlertWindow::kItemButton1).center();
  PopupAlertWindow* raw = clicked.get();
  clicked.reset();  // only the manager's list holds the window now
  QTest::mouseClick(raw, Qt::LeftButton, {}, button);
  EXPECT_EQ(*dual, 1);
  EXPECT_TRUE(alerts->GetWindows().empty());
  // The window outlives its own click handler and is destroyed only here, when the deferred
  // deletion is delivered.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull());
}

// ---- windows ----------------------------------------------------------------------------------

TEST_F(PopupAlertsTest, HeightsFollowTheWrappedText) {
  const QFontMetrics metrics(PopupAlertWindow::TextFont());
  const int line = metrics.lineSpacing();
  struct Case {
    std::wstring text;
    // The exact number of lines, or -1 where it depends on the font's letter widths and only
    // wrapping as such can be expected.
    int lines;
  } cases[] = {
      {L"", 0},
      {L"Short", 1},
      {L"first\nsecond", 2},
      {std::wstring(400, L'x'), -1},  // one long word still wraps inside the window
      {std::wstring(60, L'\n') + L"end", PopupAlertWindow::kMaxTextLines},
      // A megabyte from a visitor: laid out no further than the window can show.
      {std::wstring(1 << 20, L'x'), PopupAlertWindow::kMaxTextLines},
  };
  for (const Case& c : cases) {
    // Both shapes are checked: the chat alert with its two buttons and the custom alert without
    // any.
    for (int dual = 0; dual < 2; ++dual) {
      SCOPED_TRACE(testing::Message() << c.text.size() << " characters, dual " << dual);
      WindowPtr window = dual ? WindowPtr(PopupAlertWindow::Make<QN::ChatPopupAlertWindow>())
                              : WindowPtr(PopupAlertWindow::Make<QN::CustomPopupAlertWindow>());
      window->SetTitle(L"Title");
      window->SetText(c.text);
      // Lays the window out without showing it. The rectangles and lines read below are the
      // result.
      window->Prepare();
      const int lines = static_cast<int>(window->GetTextLines().size());
      if (c.lines >= 0) EXPECT_EQ(lines, c.lines);
      else EXPECT_GT(lines, 1);
      const int h = lines * line;
      EXPECT_EQ(window->GetTextRect(), QRect(48, 40, 220, h));
      // Without buttons 16 px follow the text. With them it is 49: a gap of 8, the 25 px button
      // and the same 16 below. One line of 15 px would make 40 + 15 + 16 = 71 px, or 104 with
      // buttons.
      EXPECT_EQ(window->size(), QSize(300, 40 + h + (dual ? 49 : 16)));
      // Checks the wrapped lines against the 220 px text column, which matters most for the long
      // word without a space to break at.
      for (const QString& shown : window->GetTextLines())
        EXPECT_LE(metrics.horizontalAdvance(shown), 220) << shown.toStdString();
      EXPECT_EQ(window->GetTitleRect(), QRect(48, 17, 220, 15));
      EXPECT_EQ(window->GetIconRect(), QRect(8, 8, 32, 32));
      EXPECT_EQ(window->GetItemRect(PopupAlertWindow::kItemClose), QRect(282, 9, 16, 16));
      if (dual) {
        const int b = 40 + h;
        EXPECT_EQ(window->GetItemRect(PopupAlertWindow::kItemButton1), QRect(56, b + 8, 70, 25));
        EXPECT_EQ(window->GetItemRect(PopupAlertWindow::kItemButton2), QRect(190, b + 8, 70, 25));
      }
    }
  }
}

TEST_F(PopupAlertsTest, HostileTextIsShownAsPlainText) {
  // Carries tags, an attribute with a script call and an entity. Read as rich text it would lose
  // characters or change, so comparing it with what is shown reveals any interpretation.
  const std::wstring hostile = L"<b>bold</b> <img src=x onerror=alert(1)> &amp; <a href='x'>y</a>";
  auto visitorChat = Chat(L"cs-1", L"<i>Eve</i>", hostile);
  ASSERT_TRUE(alerts->ShowChatAlert(L"Sales", L"K1", visitorChat, nullptr, false, nullptr, nullptr,
                                    nullptr));
  const WindowPtr window = Last();
  QString shown;
  // Wrapping drops the space at each break, so the lines are joined with one. This gives the
  // original back because the text has no double spaces and fits within the line limit.
  for (const QString& line : window->GetTextLines()) shown += (shown.isEmpty() ? "" : " ") + line;
  EXPECT_EQ(shown.toStdWString(), hostile) << "every character as sent, nothing interpreted";
  EXPECT_NE(window->GetTitle().find(L"<i>Eve</i>"), std::wstring::npos);
  SaveShot(*window, "popup-hostile-text");

  // A name of a megabyte: the alert keeps it whole and lays out only what its title can show.
  const std::wstring huge(1 << 20, L'M');
  ASSERT_TRUE(alerts->ShowChatAlert(L"Sales", L"K2", Chat(L"cs-2", huge, huge), nullptr, false,
                                    nullptr, nullptr, nullptr));
  const WindowPtr big = Last();
  EXPECT_NE(big->GetTitle().find(huge), std::wstring::npos);
  EXPECT_EQ(big->GetTextLines().size(), size_t(PopupAlertWindow::kMaxTextLines));
  // U+2026 is the ellipsis. It marks the last visible line as cut off.
  EXPECT_TRUE(big->GetTextLines().back().endsWith(QChar(0x2026)));
  SaveShot(*big, "popup-huge-name");
}

TEST_F(PopupAlertsTest, ClicksOnTitleTextCrossAndButtons) {
  std::vector<std::string> ran;
  // Makes an action that records its name, closes the alert if asked to and returns the given
  // result, so that closing and the return value can be varied separately.
  auto action = [&](const char* name, bool result, bool close) {
    // Only the record is captured by reference. The other values are copied, since the factory's
    // parameters are gone by the time a click runs the action.
    return [&ran, name, result, close](const std::shared_ptr<QN::PopupAlertWindowBase>& w) {
      ran.push_back(name);
      if (close) w->Close();
      return result;
    };
  };
  // Title and text: nothing.
  ASSERT_TRUE(alerts->ShowChatAlert(L"A", L"K1", Chat(L"cs-1"), nullptr, false,
                                    action("accept", true, true), action("refuse", true, true),
                                    nullptr));
  WindowPtr w = Last();
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, w->GetTitleRect().center());
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, w->GetTextRect().center());
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(w->GetState(), PopupAlertWindow::kStateShown);
  // A button runs its action, which closes the alert.
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, w->GetItemRect(PopupAlertWindow::kItemButton2).center());
  // The second button runs the second action, and the first one has not run at all.
  EXPECT_EQ(ran, std::vector<std::string>{"refuse"});
  EXPECT_EQ(w->GetState(), PopupAlertWindow::kStateClosed);
  EXPECT_TRUE(alerts->GetWindows().empty());

  // Empty or refusing actions: the press does nothing.
  ran.clear();
  ASSERT_TRUE(alerts->ShowChatAlert(L"A", L"K1", Chat(L"cs-2"), nullptr, false, nullptr,
                                    action("false", false, false), nullptr));
  w = Last();
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, w->GetItemRect(PopupAlertWindow::kItemButton1).center());
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, w->GetItemRect(PopupAlertWindow::kItemButton2).center());
  // The first button has no action and records nothing. The second runs once but neither closes
  // the alert nor reports success.
  EXPECT_EQ(ran, std::vector<std::string>{"false"});
  EXPECT_EQ(w->GetState(), PopupAlertWindow::kStateShown);
  // The cross without a close action of the sender's: closes at once.
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, w->GetItemRect(PopupAlertWindow::kItemClose).center());
  EXPECT_EQ(w->GetState(), PopupAlertWindow::kStateClosed);
  EXPECT_TRUE(alerts->GetWindows().empty());

  // A sender's close action runs in its place.
  ASSERT_TRUE(alerts->ShowIncomingCallAlert(L"A", L"K1", L"", L"5", 3, nullptr, nullptr,
                                            action("close", true, false)));
  w = Last();
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, w->GetItemRect(PopupAlertWindow::kItemClose).center());
  // The action returned true without closing, so the alert stays. Closing is left to the action
  // once the sender supplies one.
  EXPECT_EQ(ran.back(), "close");
  EXPECT_EQ(w->GetState(), PopupAlertWindow::kStateShown) << "the action decides";
  // A press that leaves the item before the release is no click.
  QTest::mousePress(w.get(), Qt::LeftButton, {}, w->GetItemRect(PopupAlertWindow::kItemClose).center());
  QTest::mouseRelease(w.get(), Qt::LeftButton, {}, w->GetTextRect().center());
  // The two entries are "false" and the first "close". The interrupted press has added no third.
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(PopupAlertsTest, TimeOutClosesNotifiesOnceAndLaterAlertsMoveDown) {
  // Each alert takes the time to live in force when it is added, so the first gets 60 ms and the
  // second, added after the change to 0, never times out.
  alerts->SetTimeToLive(60);
  ASSERT_TRUE(ShowCustom(L"K1", L"short-lived"));
  alerts->SetTimeToLive(0);
  ASSERT_TRUE(ShowCustom(L"K1", L"stays"));
  const auto windows = alerts->GetWindows();
  const QPoint corner = BottomRight(*windows[0]);
  // Attached in time although the alert is already showing: its timer can fire only when the event
  // loop runs, which happens in the wait below.
  QSignalSpy elapsed(windows[0].get(), &PopupAlertWindow::showTimeElapsed);
  // Polls while running the event loop. The 5 seconds are only an upper limit for slow machines.
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts->GetWindows().size() == 1; }, 5000));
  EXPECT_EQ(elapsed.count(), 1);
  EXPECT_EQ(windows[0]->GetState(), PopupAlertWindow::kStateClosed);
  EXPECT_EQ(alerts->GetWindows()[0], windows[1]);
  EXPECT_EQ(BottomRight(*windows[1]), corner) << "moved into the freed place at once";
  // A second close of the gone window changes nothing.
  windows[0]->Close();
  EXPECT_EQ(alerts->GetWindows().size(), 1u);
}

TEST_F(PopupAlertsTest, TheMouseHoldsAnAlertPastItsTime) {
  alerts->SetTimeToLive(40);
  ASSERT_TRUE(ShowCustom());
  const WindowPtr w = Last();
  QSignalSpy elapsed(w.get(), &PopupAlertWindow::showTimeElapsed);
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  // The event is sent straight to the window, so no real pointer is needed. It arrives before the
  // event loop runs, hence before the 40 ms can be over.
  QCoreApplication::sendEvent(w.get(), &enter);
  // The show time runs out while the mouse is over the alert: it stays.
  ASSERT_TRUE(elapsed.wait(5000));
  EXPECT_EQ(w->GetState(), PopupAlertWindow::kStateShown);
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(alerts->GetWindows().size(), 1u);
  // Once the mouse leaves, a new show time starts and ends it.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(w.get(), &leave);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetState() == PopupAlertWindow::kStateClosed; }, 5000));
  // Once under the mouse and once more after it left.
  EXPECT_EQ(elapsed.count(), 2);
  EXPECT_TRUE(alerts->GetWindows().empty());
}

TEST_F(PopupAlertsTest, FadesInAndOutWhereWindowsAreComposited) {
  // Replaces the false from SetUp, and has to come before the alert is shown. TearDown removes it
  // again.
  PopupAlertWindow::SetFadeOverride(true);
  alerts->SetTimeToLive(50);
  ASSERT_TRUE(ShowCustom());
  const WindowPtr w = Last();
  EXPECT_EQ(w->GetState(), PopupAlertWindow::kStateAppearing);
  EXPECT_LT(w->windowOpacity(), 1.0);
  // Waits for the end of the fade-in rather than for the shown state, which lasts about 50 ms here
  // and could pass unseen between two polls.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetState() != PopupAlertWindow::kStateAppearing; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetState() == PopupAlertWindow::kStateDisappearing; }, 5000));
  // The mouse coming back brings it up again.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QCoreApplication::sendEvent(w.get(), &enter);
  // The alert turns round in the middle of its fade-out instead of finishing it and closing.
  EXPECT_EQ(w->GetState(), PopupAlertWindow::kStateAppearing);
  // Here the shown state can be waited for by name, because the mouse over the alert keeps it from
  // ending.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetState() == PopupAlertWindow::kStateShown; }, 5000));
  QEvent leave(QEvent::Leave);
  // Leaving starts the show time again. This time nothing interrupts it, and the alert fades out
  // and closes.
  QCoreApplication::sendEvent(w.get(), &leave);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetState() == PopupAlertWindow::kStateClosed; }, 5000));
  EXPECT_TRUE(alerts->GetWindows().empty());
}

TEST_F(PopupAlertsTest, ScreenshotOfEachKind) {
  auto visitor = std::make_shared<QN::SiteVisitor>();
  visitor->chatterId = visitor->Keep(L"Zoë Visitor");
  visitor->ipAddress = visitor->Keep(L"192.0.2.7");
  visitor->countryName = visitor->Keep(L"Iceland");
  visitor->currentPage = visitor->Keep(L"https://shop.example.test/pricing");
  auto staffChat = std::make_shared<QN::UpdateStaffChat>();
  staffChat->staffName = L"Bob Baker";
  staffChat->notes = L"Could you help me with a refund question?";
  Alerts().VISITORALERTS = 1;
  // With no time-outs, all nine alerts are still listed when they are rendered, however long that
  // takes.
  Alerts().ALERTTIMETOLIVE = 0;
  alerts->SetTimeToLive(0);
  ASSERT_TRUE(alerts->ShowChatAlert(L"Sales", L"K", Chat(L"cs-1", L"Zoë Visitor",
                                    L"My order #1234 has not arrived yet, can you check?"),
                                    visitor, false, nullptr, nullptr, nullptr));
  ASSERT_TRUE(alerts->ShowChatAlert(L"Sales", L"K", Chat(L"cs-2", L"Sam", L"Warranty"), nullptr,
                                    true, nullptr, nullptr, nullptr));
  ASSERT_TRUE(alerts->ShowVisitorAlert(L"Sales", L"K", visitor, nullptr));
  ASSERT_TRUE(alerts->ShowStaffStatusAlert(L"Sales", L"K",
                                           LangFormat(L"IDS_POPUP_STAFF_AWAY", L"Bob Baker"), nullptr));
  ASSERT_TRUE(alerts->ShowIncomingCallAlert(L"Sales", L"K", L"Ann Lee", L"+354 555 0100", 1,
                                            nullptr, nullptr, nullptr));
  ASSERT_TRUE(alerts->ShowClickToCallAlert(L"Sales", L"K", Chat(L"cs-3", L"", L"Callback please"),
                                           visitor, L"+354 555 0199", nullptr, nullptr, nullptr));
  ASSERT_TRUE(alerts->ShowCustomAlert(L"Sales", L"K", L"Big basket",
                                      L"A visitor has more than 500 EUR in the basket.", nullptr));
  ASSERT_TRUE(alerts->ShowStaffInviteAlert(L"Sales", L"K", staffChat, nullptr, nullptr, nullptr));
  ASSERT_TRUE(alerts->ShowMessageAlert(L"Sales", L"K", LangFormat(L"IDS_POPUP_MESSAGE_TITLE", L"Sales", L"Zoë"),
                                       L"Thanks, that solved it!", false, nullptr, nullptr));
  // In the order of the calls above, as names and windows are paired by index. The size check
  // below stops the test before a mismatch could read past the array.
  const char* names[] = {"chat", "chat-transfer", "visitor", "staff", "incoming-call",
                         "click-to-call", "custom", "staff-invite", "message"};
  const auto windows = alerts->GetWindows();
  ASSERT_EQ(windows.size(), std::size(names));
  for (size_t i = 0; i < windows.size(); ++i) {
    // Renders the widget into an image without needing a display. The sizes agree at a device
    // pixel ratio of 1, since the image is measured in device pixels.
    const QImage shot = windows[i]->grab().toImage();
    EXPECT_EQ(shot.size(), windows[i]->size());
    // The icon is drawn: its square differs from the background beside it on the same row.
    bool iconDrawn = false;
    // The icon covers 8 to 39 on both axes. Column 44 lies between it and the text, which starts
    // at 48, so it shows plain background. One differing pixel is enough.
    for (int y = 8; y < 40 && !iconDrawn; ++y)
      for (int x = 8; x < 40 && !iconDrawn; ++x)
        iconDrawn = shot.pixelColor(x, y) != shot.pixelColor(44, y);
    EXPECT_TRUE(iconDrawn) << names[i];
    SaveShot(*windows[i], (std::string("popup-") + names[i]).c_str());
  }
  // On a real display, the whole screen with the stack in its corner.
  if (const char* dir = getenv("TELVAR_SCREENSHOT_DIR"); dir && QGuiApplication::platformName() == "xcb") {
    // A window that has been shown may not be on the screen yet. Without this wait the picture
    // could miss some of the stack.
    for (const auto& w : windows) ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) +
                                                         QStringLiteral("/popup-stack-screen.png"));
  }
}

}  // namespace

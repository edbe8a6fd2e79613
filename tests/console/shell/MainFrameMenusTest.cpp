// The command states and the dynamic menus in the real main window with the real ribbon, over a
// connection logged into the helpdesk test server: the menus fill as they open, their items act
// on the active chat or on their own account, and the buttons follow the active tab.
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "console/shell/CommandRegistry.h"
#include "console/shell/PropPageAccounts.h"
#include "console/shell/QNTrayIcon.h"
#include "console/shell/TraySettingsDlg.h"
#include "console/shell/Ribbon.h"
#include "console/shell/SoakPilot.h"
#include "console/shell/TabStripModel.h"
#include "console/shell/TabbedView.h"
#include "tests/console/chat/ChatTabFixture.h"

namespace {

class MainFrameMenusTest : public ChatTabTest {
 protected:
  // The window with the ribbon the program uses.
  MainFrame& MakeRibbonFrame() {
    QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
    parts.ribbon.reset();
    parts.makeRibbon = &QN::MakeRibbonBar;
    frame = std::make_unique<MainFrame>(app, std::move(parts));
    EXPECT_TRUE(frame->Create());
    frame->resize(1000, 720);
    frame->show();
    return *frame;
  }
  QN::Ribbon& Ribbon() { return *frame->GetRibbonWidget(); }
  QN::RibbonControl* Control(int id) {
    for (const auto& control : Ribbon().Controls())
      if (control->id == id) return control.get();
    return nullptr;
  }
  // Opens a menu as the user would and closes it again: it fills itself while opening.
  static void Open(QMenu* menu) {
    menu->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
  }
  // The item with that caption that acts (not a sub-menu's own entry), depth first.
  static QAction* Find(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
      if (action->menu()) {
        if (QAction* inner = Find(action->menu(), text)) return inner;
      } else if (action->text() == text) {
        return action;
      }
    }
    return nullptr;
  }
  static QMenu* FindMenu(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
      if (action->menu() && action->text() == title) return action->menu();
    return nullptr;
  }
  // With TELVAR_FIT_SHOTS set, a picture of the window with a cascade of open menus: the first
  // under `button`, each next one beside the item of the one before that opens it.
  void CascadeShot(QWidget* button, const std::vector<QMenu*>& cascade, const QString& name) {
    const char* dir = getenv("TELVAR_FIT_SHOTS");
    if (!dir) return;
    QImage image = frame->grab().toImage();
    QPainter painter(&image);
    QPoint at = button->mapTo(frame.get(), QPoint(0, button->height()));
    for (size_t i = 0; i < cascade.size(); ++i) {
      QMenu* menu = cascade[i];
      menu->adjustSize();
      painter.drawPixmap(at, menu->grab());
      if (i + 1 < cascade.size())
        for (QAction* action : menu->actions())
          if (action->menu() == cascade[i + 1])
            at += QPoint(menu->width() - 4, menu->actionGeometry(action).top());
    }
    painter.end();
    image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
  }
  std::shared_ptr<ChatTab> RunningChat() {
    AddPendingVisitorChat();
    auto tab = AcceptAll();
    if (!tab || !PageReady(tab)) return nullptr;
    Exchange();
    if (!WaitUntil([&] { return tab->IsInputEnabled(); })) return nullptr;
    Exchange();
    return tab;
  }
  bool Enabled(int id) {
    frame->UpdateCommandStates();
    return frame->GetCommands().Action(id)->isEnabled();
  }
};

TEST_F(MainFrameMenusTest, TransferAndInvitationItemsActOnTheActiveChat) {
  MakeRibbonFrame();
  LogIn();
  QN::ServerTab& serverTab = *frame->GetServerTab(sales);
  const auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(frame->GetActiveChatView(), tab);

  // The chat's commands are on, the server tab's off; the buttons show it.
  EXPECT_TRUE(Enabled(32784));
  EXPECT_TRUE(Enabled(40141));
  EXPECT_FALSE(Enabled(32874));
  EXPECT_TRUE(Control(32784)->button->isEnabled());
  EXPECT_FALSE(Control(23848)->button->isEnabled());

  QMenu* transfer = Control(32784)->menu;
  Open(transfer);
  // Staff by group (the own member left out), the group, the department with its
  // sub-department, the skill.
  QMenu* staff = Ribbon().transferMenus[0];
  ASSERT_EQ(staff->actions().size(), 1);
  ASSERT_NE(staff->actions()[0]->menu(), nullptr);
  EXPECT_EQ(staff->actions()[0]->text(), "Support");
  QMenu* support = staff->actions()[0]->menu();
  ASSERT_EQ(support->actions().size(), 1);
  EXPECT_EQ(support->actions()[0]->text(), "Bob Baker");
  support->popup(QPoint(200, 10));
  QCoreApplication::processEvents();
  CascadeShot(Control(32784)->button, {transfer, staff, support}, "transfer-menu-staff.png");
  CascadeShot(Control(32784)->button,
              {transfer, Ribbon().transferMenus[2], FindMenu(Ribbon().transferMenus[2], "Sales")},
              "transfer-menu-departments.png");
  support->close();
  transfer->close();

  const struct {
    int menu;
    const char* item;
    const char* type;
    const char* data;
  } cases[] = {{0, "Bob Baker", "staff", "2"},
               {1, "Support", "staffgroup", "1"},
               {2, "Europe", "department", "2"},
               {2, "Sales", "department", "1"},
               {3, "English", "skill", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    QAction* item = Find(Ribbon().transferMenus[c.menu], c.item);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    const size_t before = server.WithModel(
        [](TestSupport::HelpdeskModel& m) { return m.ClientEventsOf("transfer").size(); });
    item->trigger();
    Exchange();
    server.WithModel([&](TestSupport::HelpdeskModel& m) {
      const auto sent = m.ClientEventsOf("transfer");
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(sent.back().type, c.type);
      EXPECT_EQ(sent.back().Attribute("data"), c.data);
      EXPECT_EQ(sent.back().chatObjectId, kChatId);
    });
  }

  // The invitation menu: the staff with their ids, sent with the chat's object id.
  QMenu* invite = Control(40141)->menu;
  Open(invite);
  QAction* bob = Find(invite, "Bob Baker");
  ASSERT_NE(bob, nullptr);
  invite->close();
  bob->trigger();
  ASSERT_TRUE(server.WaitForRequests(Route::kStartStaffChat, 1));
  const std::string target = server.Requests(Route::kStartStaffChat)[0].target;
  EXPECT_NE(target.find("2/invite/" + std::to_string(kChatId) + "/"), std::string::npos) << target;

  // The canned menu: the account's response, then the hotkeys.
  QMenu* canned = Control(5076)->menu;
  Open(canned);
  ASSERT_EQ(canned->actions().size(), 3);
  EXPECT_EQ(canned->actions()[0]->text(), "Welcome");
  EXPECT_TRUE(canned->actions()[1]->isSeparator());
  EXPECT_EQ(canned->actions()[2]->property("telvarCommandId").toInt(), 40142);
  canned->close();

  // With the server tab selected the chat's commands go off, and an item clicked from a menu
  // opened before does nothing.
  QN::TabbedView& strip = *frame->GetTabbedView();
  strip.SelectTab(strip.Model().IndexOf(serverTab.GetTabItem()));
  ASSERT_EQ(frame->GetActiveChatView(), nullptr);
  EXPECT_FALSE(Enabled(32784));
  EXPECT_FALSE(Control(32784)->button->isEnabled());
  EXPECT_TRUE(Enabled(32874));
  const size_t transfers = server.WithModel(
      [](TestSupport::HelpdeskModel& m) { return m.ClientEventsOf("transfer").size(); });
  QAction* stale = Find(Ribbon().transferMenus[3], "English");
  ASSERT_NE(stale, nullptr);
  stale->trigger();
  EXPECT_FALSE(tab->HasOutgoingEvents());
  EXPECT_EQ(server.WithModel(
                [](TestSupport::HelpdeskModel& m) { return m.ClientEventsOf("transfer").size(); }),
            transfers);
}

// The soak pilot transfers a chat as a person does: it selects the chat's tab and picks an
// online colleague from the transfer button's staff menu; it writes nothing more in that chat.
TEST_F(MainFrameMenusTest, TheSoakPilotTransfersFromTheTransferMenuAndWritesNoMoreThere) {
  MakeRibbonFrame();
  LogIn();
  const auto tab = RunningChat();
  ASSERT_NE(tab, nullptr);
  QN::TabbedView& strip = *frame->GetTabbedView();
  strip.SelectTab(strip.Model().IndexOf(frame->GetServerTab(sales)->GetTabItem()));
  ASSERT_EQ(frame->GetActiveChatView(), nullptr);

  QTemporaryDir dir;
  const QString record = dir.filePath(QStringLiteral("pilot.txt"));
  ::setenv("TELVAR_SOAK_PILOT_TRANSFER_EVERY", "1", 1);
  new QN::SoakPilot(*frame, std::fopen(record.toLocal8Bit().constData(), "a"));
  ::unsetenv("TELVAR_SOAK_PILOT_TRANSFER_EVERY");

  auto count = [&](const char* element) {
    return server.WithModel(
        [&](TestSupport::HelpdeskModel& m) { return m.ClientEventsOf(element).size(); });
  };
  // Polls the chat until `done` holds (bounded).
  auto pollUntil = [&](const std::function<bool()>& done) {
    for (int round = 0; round < 40 && !done(); ++round) {
      Exchange();
      WaitUntil(done, std::chrono::milliseconds(250));
    }
    return done();
  };
  auto visitorWrites = [&](const std::string& text) {
    server.WithModel([&](TestSupport::HelpdeskModel& m) {
      m.AddMessage(kChatId, TestSupport::Sender::Visitor("vs-1", 7, kVisitorName), text);
    });
  };
  const size_t messages = count("message");
  visitorWrites("First question");
  ASSERT_TRUE(pollUntil([&] { return count("message") == messages + 1; }));
  EXPECT_EQ(count("transfer"), 0u) << "not before two answers";
  visitorWrites("Second question");
  ASSERT_TRUE(pollUntil([&] { return count("transfer") == 1; }));
  EXPECT_EQ(frame->GetActiveChatView(), tab);
  server.WithModel([&](TestSupport::HelpdeskModel& m) {
    const auto sent = m.ClientEventsOf("transfer");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, "staff");
    EXPECT_EQ(sent[0].Attribute("data"), "2");
    EXPECT_EQ(sent[0].chatObjectId, kChatId);
    EXPECT_EQ(m.ClientEventsOf("message").size(), messages + 2) << "both answered first";
  });
  auto recordText = [&] {
    QFile file(record);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  const QString key = QStringLiteral("Sales/") + QString::number(kChatId);
  EXPECT_TRUE(recordText().contains(QStringLiteral(" handover ") + key + QStringLiteral(" 2\n")))
      << recordText().toStdString();

  // A line after the transfer is shown, and left unanswered.
  visitorWrites("Third question");
  const QRegularExpression visitorShown(QStringLiteral(" shown ") + key + QStringLiteral(" \\S+ 0 "));
  ASSERT_TRUE(pollUntil([&] { return recordText().count(visitorShown) == 3; }))
      << recordText().toStdString();
  Exchange();
  EXPECT_EQ(count("message"), messages + 2);
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each long stall of the UI thread is noted on its own line when it ends, so that a run can tell
// the stalls of its parts apart (the 5 s beats cannot say when inside them a stall fell).
TEST_F(MainFrameMenusTest, TheSoakPilotNotesEachLongStallOfTheUiThreadWhenItEnds) {
  MakeRibbonFrame();
  QTemporaryDir dir;
  const QString record = dir.filePath(QStringLiteral("pilot.txt"));
  new QN::SoakPilot(*frame, std::fopen(record.toLocal8Bit().constData(), "a"));
  auto stalls = [&] {
    std::vector<std::pair<qint64, int>> found;  // (written ms, gap ms)
    for (const QByteArray& line : ReadAll(record).split('\n')) {
      const QList<QByteArray> parts = line.split(' ');
      if (parts.size() == 3 && parts[1] == "stall")
        found.emplace_back(parts[0].toLongLong(), parts[2].toInt());
    }
    return found;
  };
  // The thread is held, as a slow step would hold it: one line tells how long, written when
  // the thread runs again.
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const qint64 released = QDateTime::currentMSecsSinceEpoch();
  auto heldStall = [&] {
    for (const auto& [written, gap] : stalls())
      if (written >= released && gap >= 300) return true;
    return false;
  };
  EXPECT_TRUE(WaitUntil(heldStall)) << ReadAll(record).toStdString();
  EXPECT_TRUE(ReadAll(record).contains(" stalls 100\n")) << "the record says which stalls it notes";
}

TEST_F(MainFrameMenusTest, TransferMenusAreEmptiedForAnAccountWithoutAnUpdate) {
  MakeRibbonFrame();
  LogIn();
  // The account's tab, once selected, makes it the current one.
  ASSERT_TRUE(WaitUntil([&] { return manager().GetCurrentConnection() == sales; }));
  QMenu* transfer = Control(32784)->menu;
  Open(transfer);
  transfer->close();
  ASSERT_FALSE(Ribbon().transferMenus[0]->isEmpty());
  // Another account becomes current before its first update: no staff of the first one stays.
  auto other = AddAccount(kOtherGuid, L"Other");
  manager().SetCurrentConnection(other);
  Open(transfer);
  transfer->close();
  for (QMenu* menu : Ribbon().transferMenus) EXPECT_TRUE(menu->isEmpty());
  Open(Control(40141)->menu);
  Control(40141)->menu->close();
  EXPECT_TRUE(Control(40141)->menu->isEmpty());
  // The canned menu of an account that has not logged in: nothing to use.
  Open(Control(5076)->menu);
  Control(5076)->menu->close();
  ASSERT_EQ(Control(5076)->menu->actions().size(), 1);
  EXPECT_FALSE(Control(5076)->menu->actions()[0]->isEnabled());
  manager().SetCurrentConnection(nullptr);
  Open(Control(5076)->menu);
  Control(5076)->menu->close();
  EXPECT_TRUE(Control(5076)->menu->isEmpty());
}

TEST_F(MainFrameMenusTest, AccountsMenuFollowsTheAccountsAndTheirStatuses) {
  MakeRibbonFrame();
  QMenu* app = Ribbon().ApplicationMenu();
  // No account: a plain Accounts item first.
  QAction* first = app->actions().value(0);
  ASSERT_EQ(first, frame->GetAccountsItem());
  EXPECT_EQ(first->menu(), nullptr);
  EXPECT_EQ(first->text(), "Accounts");
  EXPECT_EQ(first->property("telvarCommandId").toInt(), 32864);
  // The status control: offline and off without a logged-in account.
  frame->UpdateCommandStates();
  EXPECT_FALSE(Control(23846)->button->isEnabled());
  EXPECT_EQ(Control(23846)->action->text().toStdWString(), QN::GetStatusText(2));

  LogIn();  // "Sales"
  AddAccount(kOtherGuid, L"beta");
  // The accounts page applied.
  frame->OnPropertyChanged(static_cast<int>(QN::PropPageAccounts::kTemplateId),
                           QN::PropPageAccounts::kValueApplied, nullptr);
  first = app->actions().value(0);
  ASSERT_EQ(first, frame->GetAccountsItem());
  ASSERT_NE(first->menu(), nullptr);
  QStringList captions;
  for (QAction* action : first->menu()->actions())
    captions << (action->isSeparator() ? QString("|") : action->text());
  EXPECT_EQ(captions, (QStringList{"Accounts", "|", "beta", "Sales", "|", "All Accounts"}));

  // Automatic away shows as away: on the status control and in the account's own menu.
  manager().SetCurrentConnection(sales);
  sales->ChangeStatus(6);
  ASSERT_TRUE(WaitUntil([&] { return sales->GetStatus() == 6; }));
  Open(app);
  QMenu* salesMenu = FindMenu(first->menu(), "Sales");
  ASSERT_NE(salesMenu, nullptr);
  salesMenu->popup(QPoint(300, 10));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Control(23846)->button->isEnabled());
  EXPECT_EQ(Control(23846)->action->text().toStdWString(), QN::GetStatusText(6));
  EXPECT_TRUE(frame->GetCommands().Action(45013)->isChecked());
  for (QAction* item : salesMenu->actions()) {
    if (item->isSeparator()) continue;
    EXPECT_EQ(item->isChecked(), item->property("telvarCommandId").toInt() == 45202)
        << item->text().toStdString();
  }
  CascadeShot(Ribbon().AppButton(), {app, first->menu(), salesMenu}, "accounts-menu.png");
  salesMenu->close();
  app->close();

  // Its offline item logs that account out, and only that one.
  QAction* offline = nullptr;
  for (QAction* item : salesMenu->actions())
    if (item->property("telvarCommandId").toInt() == 45101) offline = item;
  ASSERT_NE(offline, nullptr) << "Sales is the second account listed";
  offline->trigger();
  EXPECT_TRUE(WaitUntil([&] { return !sales->IsLoggedIn(); }));
}

TEST_F(MainFrameMenusTest, TheTrayIconFollowsTheTrayAccountAndItsSettings) {
  MakeRibbonFrame();
  QN::QNTrayIcon* tray = frame->GetTrayIcon();
  ASSERT_NE(tray, nullptr);
  QN::SettingsMisc& misc = *QN::GetAppSettings().misc;
  const std::pair<std::wstring, int32_t> saved{misc.TRAYICONACCOUNT, misc.TRAYICONTHRESHOLD};
  misc.TRAYICONACCOUNT = kGuid;
  LogIn();
  AddPendingVisitorChat();
  // The dispatch of the account's events keeps the icon up to date.
  ASSERT_TRUE(WaitUntil([&] { return tray->GetMode() == QN::kTrayModeCount; }));
  frame->UpdateTrayIcon(sales, false);
  EXPECT_EQ(tray->GetVisitorCount(), 1);
  EXPECT_EQ(tray->tooltip().rfind(L"Telvar Desktop\nSales: ", 0), 0u)
      << Platform::WideToUtf8(tray->tooltip());

  // Another tray account and threshold chosen in the dialog: the icon follows at once.
  auto other = AddAccount(kOtherGuid, L"Other");
  bool asked = false;
  QPointer<QTimer> watcher = UiTest::OnNextModal(
      [&](QWidget* dialog) {
        auto* settings = static_cast<QN::TraySettingsDlg*>(dialog);
        settings->ItemAs<QComboBox>(QN::TraySettingsDlg::kAccounts)->setCurrentIndex(1);
        settings->ItemAs<QLineEdit>(QN::TraySettingsDlg::kThreshold)->setText("20");
        settings->ItemAs<QPushButton>(1)->click();
      },
      &asked);
  ASSERT_TRUE(frame->GetCommands().Dispatch(45005));
  delete watcher.data();
  EXPECT_TRUE(asked);
  EXPECT_EQ(misc.TRAYICONACCOUNT, kOtherGuid);
  EXPECT_EQ(tray->GetThreshold(), 20);
  EXPECT_EQ(tray->GetMode(), QN::kTrayModeOnline) << "only another account is online";
  misc.TRAYICONACCOUNT = saved.first;
  misc.TRAYICONTHRESHOLD = saved.second;
}

}  // namespace

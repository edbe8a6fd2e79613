// The real "voip.html" in the phone's view under offscreen Qt: the page reaches the phone,
// the phone's texts show as text, the menus run after the page's call returned, F5 is inert.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "console/voip/DataStore.h"
#include "console/voip/SipUserAgent.h"
#include "console/voip/history/VoIPHistoryDlg.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/RendererEnd.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using PhoneTest::RecordingPhone;
using PhoneTest::WaitUntil;

// Each test gets a window of its own with a RecordingPhone that both records its page calls and
// passes them on to the real page. The tests drive the phone from C++ or the page by script, then
// compare what the page shows, read through Eval, with what the phone recorded. SetUp returns only
// when the page is loaded and set up; the tests rely on that.
class VoIPPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    Telvar::DHTMLDialog::SetResourceFolder(Platform::ProgramFolder() + L"/resources");
    {
      // Set before the phone is created, because the phone acts on it when the page is ready:
      // disabled, it calls Enable with false and does not start.
      QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
      Telvar::SettingsCategoryLock lock(voip);
      voip.ENABLED = 0;  // the page alone; the agent's part has its own tests
    }
    ASSERT_TRUE(QN::GlobalDataStore().Open());
    window = std::make_unique<QWidget>();
    window->setWindowTitle("Phone");
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout belongs to the window, so adding the phone makes it the window's child. The
    // window deletes it, and this pointer must not be used after the window is reset.
    phone = new RecordingPhone;
    // Left at true, the calls would only be recorded and messages sent by the phone would not show
    // in the page.
    phone->recordOnly = false;
    layout->addWidget(phone);
    window->resize(330, 560);
    ASSERT_TRUE(phone->Create(window.get()));
    window->show();
    ASSERT_TRUE(phone->WaitForDocument());
    // The loaded document alone is not enough: the recorded Enable call shows that the phone has
    // handled page-ready. Later tests expect this count to stay at one.
    ASSERT_TRUE(WaitUntil([&] { return phone->Count(L"Enable") == 1; }));
  }
  void TearDown() override {
    // The phone goes with the window, before the data store that it uses is closed.
    window.reset();
    QN::GlobalDataStore().Close();
  }
  // The value of a script expression in the page.
  QVariant Eval(const QString& expression) {
    // The expression is handed over as an argument to the page's own eval. Tests ask for numbers,
    // strings and booleans, since page elements themselves do not come back as values.
    return phone->CallScript(L"eval", QJsonArray{expression});
  }

  // Declared first, so the isolated user is in place before the window and the phone exist and is
  // destroyed after them.
  TestSupport::IsolatedUser user;
  std::unique_ptr<QWidget> window;
  RecordingPhone* phone = nullptr;
};

TEST_F(VoIPPageTest, PageReadyDisablesThePageAndRegisterReachesThePhone) {
  EXPECT_EQ(phone->Calls(L"Enable")[0].arguments, QJsonArray{false});
  EXPECT_TRUE(Eval("document.body.classList.contains('disabled')").toBool());
  EXPECT_EQ(Eval("document.getElementById('callButton').textContent").toString().toStdWString(),
            LangString(L"IDS_VOIP_PAGE_CALL"));
  // No account: the phone answers with its message, which the page shows.
  Eval("external.Register()");
  ASSERT_TRUE(WaitUntil([&] {
    return Eval("document.querySelectorAll('.message').length").toInt() == 1;
  }));
  EXPECT_EQ(Eval("document.querySelector('.message .text').textContent").toString().toStdWString(),
            LangString(L"IDS_VOIP_MSG_NOACCOUNTS"));
}

TEST_F(VoIPPageTest, MessagesShowTheirTextsAsTextWithTheirOptions) {
  // The texts mix markup, both kinds of quotes, a backslash and an accented letter, so a text
  // pasted into script or HTML unescaped would break or change. The flag after each option's
  // script says whether a click removes the message.
  phone->DisplayMessage(L"<b>Caption</b>", L"Réessayer l'appel \"now\" \\ <i>x</i>",
                        {{L"l'appel", L"external.ResetMissedCalls();", true},
                         {L"<u>Keep</u>", L"", false}},
                        L"msg_Test");
  EXPECT_EQ(Eval("document.querySelector('.message .caption').textContent").toString(),
            "<b>Caption</b>");
  EXPECT_EQ(Eval("document.querySelector('.message .text').textContent").toString(),
            QString::fromStdWString(L"Réessayer l'appel \"now\" \\ <i>x</i>"));
  // Had the page parsed the texts as HTML, their tags would have become b, i or u elements.
  EXPECT_EQ(Eval("document.querySelectorAll('.message b, .message i, .message u').length").toInt(), 0);
  EXPECT_EQ(Eval("Array.from(document.querySelectorAll('.message .options a'))"
                 ".map(function(a){return a.textContent;}).join('|')").toString(),
            "l'appel|<u>Keep</u>");
  // An option that keeps the message; then one that removes it and runs its script.
  Eval("document.querySelectorAll('.message .options a')[1].click()");
  EXPECT_EQ(Eval("document.querySelectorAll('.message').length").toInt(), 1);
  Eval("document.querySelectorAll('.message .options a')[0].click()");
  EXPECT_EQ(Eval("document.querySelectorAll('.message').length").toInt(), 0);
  // Removal by id and all at once.
  phone->DisplayMessage(L"A", L"a", {}, L"msg_RegFailed");
  phone->DisplayMessage(L"B", L"b", {}, L"");
  // Only the message with this id goes; B, shown with an empty id, becomes the first in the page.
  phone->KillMessage(L"msg_RegFailed");
  EXPECT_EQ(Eval("document.querySelector('.message .caption').textContent").toString(), "B");
  phone->KillAllMessages();
  EXPECT_EQ(Eval("document.querySelectorAll('.message').length").toInt(), 0);
}

TEST_F(VoIPPageTest, APageWhoseRendererEndedIsToldAgainWithoutStartingAnew) {
  phone->DisplayMessage(L"A", L"a", {}, L"msg_First");
  phone->DisplayMessage(L"B", L"b <i>x</i>", {}, L"msg_Second");
  phone->KillMessage(L"msg_First");
  // Gives one string for the whole state: caption:text for each message, joined by a bar, then the
  // disabled mark. With A removed and B left, that is "B:b <i>x</i> disabled", both before the
  // renderer ends and after the page is back.
  const QString messages = QStringLiteral(
      "Array.from(document.querySelectorAll('.message')).map(function(m){return "
      "m.querySelector('.caption').textContent+':'+m.querySelector('.text').textContent;})"
      ".join('|') + (document.body.classList.contains('disabled') ? ' disabled' : '')");
  ASSERT_EQ(Eval(messages).toString(), QStringLiteral("B:b <i>x</i> disabled"));
  ASSERT_TRUE(UiTest::KillRenderer(*phone));
  ASSERT_TRUE(WaitUntil([&] { return phone->IsDocumentComplete(); }));
  EXPECT_EQ(Eval(messages).toString(), QStringLiteral("B:b <i>x</i> disabled"));
  // The fresh page is disabled again although no second Enable was recorded, so its state came
  // back without another first set-up.
  EXPECT_EQ(phone->Count(L"Enable"), 1) << "the fresh page was not set up as a first one";
  EXPECT_FALSE(phone->IsStarted());
}

TEST_F(VoIPPageTest, SuggestionsFillTheListAsText) {
  QN::VoIPContact contact;
  // If the name were parsed as HTML, an img element would appear in the list; the count of such
  // elements below must be 0.
  contact.name = L"Ann <img src=x onerror=alert(1)>";
  // A contact is stored under a group's id, so a group has to exist before the contact is added.
  ASSERT_TRUE(QN::GlobalDataStore().CreateDefaultGroup());
  std::vector<QN::VoIPContactGroup> groups;
  ASSERT_TRUE(QN::GlobalDataStore().GetContactGroups(&groups));
  contact.groupId = groups.at(0).id;
  contact.numbers = {{QN::kVoIPAddressWork, L"4930123"}};
  ASSERT_TRUE(QN::GlobalDataStore().AddContact(contact));
  // Setting the value from script raises no input event, so the event that typing would cause is
  // sent by hand.
  Eval("var n = document.getElementById('number'); n.value = 'Ann';"
       "n.dispatchEvent(new Event('input'))");
  ASSERT_EQ(Eval("document.querySelectorAll('#suggestions li').length").toInt(), 1);
  EXPECT_EQ(Eval("document.querySelector('#suggestions .name').textContent").toString(),
            QString::fromStdWString(contact.name));
  EXPECT_EQ(Eval("document.querySelectorAll('#suggestions img').length").toInt(), 0);
  // Choosing it puts the number in the dial box.
  Eval("document.querySelector('#suggestions li').dispatchEvent(new MouseEvent('mousedown'))");
  EXPECT_EQ(Eval("document.getElementById('number').value").toString(), "4930123");
}

TEST_F(VoIPPageTest, MainMenuReadsThePageAfterItsMethodReturned) {
  struct Case {
    const char* number;
    bool callEnabled;
  };
  for (Case c : {Case{"", false}, Case{"555 12", true}}) {
    SCOPED_TRACE(c.number);
    // The phone counts menus across both cases, so each case waits for one more than before, while
    // the recorded calls are cleared to count afresh.
    const int shown = phone->menusShown;
    phone->calls.clear();
    Eval(QStringLiteral("document.getElementById('number').value = '%1'").arg(c.number));
    // The page's click returns before the phone asks the page anything.
    phone->CallScriptFunction(L"eval", QJsonArray{"document.getElementById('menuButton').click()"},
                              true);
    ASSERT_TRUE(WaitUntil([&] { return phone->menusShown == shown + 1; }));
    ASSERT_EQ(phone->Count(L"IsPhoneNumberEmpty"), 1u);
    // TrackMenu copies the entries and records a separator as command 0, as at index 2. Call is
    // enabled by what the page says of its number box: off for the empty one, on for "555 12".
    ASSERT_EQ(phone->menu.size(), 7u);
    EXPECT_EQ(phone->menu[0].command, QN::VoIPPhone::kCmdCall);
    EXPECT_EQ(phone->menu[0].enabled, c.callEnabled);
    EXPECT_EQ(phone->menu[1].command, QN::VoIPPhone::kCmdConference);
    EXPECT_EQ(phone->menu[2].command, 0);
    EXPECT_EQ(phone->menu[3].command, QN::VoIPPhone::kCmdContacts);
    EXPECT_TRUE(phone->menu[3].enabled);
    EXPECT_EQ(phone->menu[4].command, QN::VoIPPhone::kCmdHistory);
    EXPECT_TRUE(phone->menu[4].enabled);
    EXPECT_EQ(phone->menu[6].command, QN::VoIPPhone::kCmdSettings);
    EXPECT_TRUE(phone->menu[6].enabled);
  }
  // Settings asks the main window for the VoIP options.
  PhoneTest::RecordingMainWindow mainWindow;
  phone->SetMainWindow(&mainWindow);
  // TrackMenu returns this as if the user had picked it; in the cases above it was 0, no choice.
  phone->menuChoice = QN::VoIPPhone::kCmdSettings;
  phone->ShowMainMenu(1, 1);
  // Two menus come from the two cases. The third is not yet up when ShowMainMenu returns, and the
  // wait below lets it run.
  EXPECT_EQ(phone->menusShown, 2) << "the menu waits for the page's answer";
  ASSERT_TRUE(WaitUntil([&] { return mainWindow.optionsOpened == 1; }));
  Eval("external.ViewSettings()");
  EXPECT_EQ(mainWindow.optionsOpened, 2);
  // The recording window is a local that ends with this test, while the phone lives on until
  // TearDown.
  phone->SetMainWindow(nullptr);
}

TEST_F(VoIPPageTest, PageMethodsThatNeedNoStartedPhone) {
  // The speaker level is left alone before the start.
  Eval("external.SetSpeakerVolume(30)");
  EXPECT_EQ(phone->GetUserAgent().GetSpeakerLevel(), 100);
  // The history windows open without a started phone: the phone's own and the missed calls'.
  auto historyWindows = [] {
    std::vector<QWidget*> open;
    // The history windows are top-level, not children of the test's window; only visible ones
    // count, so closed ones drop out.
    for (QWidget* window : QApplication::topLevelWidgets())
      if (qobject_cast<QN::VoIPHistoryDlg*>(window) && window->isVisible()) open.push_back(window);
    return open;
  };
  Eval("external.ViewHistory(); external.ShowMissedCalls(); external.ResetMissedCalls()");
  ASSERT_TRUE(WaitUntil([&] { return historyWindows().size() == 2; }));
  EXPECT_TRUE(phone->GetHistoryDialog()->IsOpen());
  EXPECT_EQ(phone->GetMissedCalls(), 0);
  for (QWidget* window : historyWindows()) window->close();
  EXPECT_EQ(Eval("external.GetLangStr('IDS_VOIP_MSG_OPT_RETRY')").toString().toStdWString(),
            LangString(L"IDS_VOIP_MSG_OPT_RETRY"));
}

TEST_F(VoIPPageTest, F5NeverReloadsThePage) {
  int loads = 0;
  QObject::connect(phone, &Telvar::DHTMLDialog::documentStateChanged, [&] { ++loads; });
  Eval("window.marker = 42");
  // The web view passes keyboard focus to an inner widget, where real key presses arrive; the view
  // itself serves only if there is none.
  QWidget* target = phone->browser()->focusProxy() ? phone->browser()->focusProxy()
                                                   : phone->browser();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
  // A reload would reset the page's state; a round trip after the key shows it kept it.
  EXPECT_EQ(Eval("window.marker").toInt(), 42);
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(phone->Count(L"Enable"), 1u) << "no second page-ready";
}

TEST_F(VoIPPageTest, PhonePaneScreenshot) {
  // SetUp left the page disabled, so it is enabled by hand for the picture.
  phone->CallScriptFunction(L"Enable", QJsonArray{true}, false);
  phone->DisplayMessage(LangString(L"IDS_VOIP_MSG_ERROR_CAP"),
                        LangFormat(L"IDS_VOIP_MSG_REGISTRATION_FAILURE",
                                   QN::VoIPPhone::GetErrorText(401)),
                        {{LangString(L"IDS_VOIP_MSG_OPT_RETRY"), L"", true}}, L"msg_RegFailed");
  // The id 3 ties these four calls together: the entry is inserted first, then its texts are set
  // by that id.
  phone->CallScriptFunction(L"InsertCall", QJsonArray{3}, false);
  phone->CallScriptFunction(L"SetCallContactText", QJsonArray{3, "Ann <b>Lee</b>"}, false);
  phone->CallScriptFunction(L"SetCallNumberText", QJsonArray{3, "+49 30 1234"}, false);
  phone->CallScriptFunction(L"SetCallStatusText", QJsonArray{3, "In use"}, false);
  QN::VoIPCallRecord records[] = {{0, L"Bob", L"200", 65, 200, 1, false},
                                  {0, L"Cy", L"300", 0, 487, 2, false},
                                  {0, L"Ann", L"100", 3725, 200, 0, true}};
  // Each record goes in above the earlier ones, so Ann, inserted last, is the first entry checked
  // below.
  for (const auto& record : records) phone->InsertHistoryItem(record);
  EXPECT_EQ(Eval("document.querySelectorAll('#history li').length").toInt(), 3);
  EXPECT_EQ(Eval("document.querySelector('#history li .label').textContent").toString(),
            QString::fromStdWString(L"\u2199" + LangFormat(L"IDS_VOIP_HISTORY_INCOMING", L"Ann")))
      << "the newest on top";
  const char* folder = std::getenv("TELVAR_SCREENSHOT_DIR");
  // The checks above run in any case; only the picture depends on the folder being set.
  if (!folder) return;
  // The compositor shows the changes a few frames later: wait (bounded) for a steady picture.
  QImage last, now;
  QElapsedTimer clock;
  clock.start();
  WaitUntil([&] {
    now = window->grab().toImage();
    bool steady = clock.elapsed() > 500 && now == last;
    last = now;
    return steady;
  }, 5000);
  now.save(QString::fromUtf8(folder) + "/phone-pane.png");
}

}  // namespace

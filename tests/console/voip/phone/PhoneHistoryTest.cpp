// The phone's call history window and transfer dialog: the one window of the menu and the page,
// the missed-calls window of its own, the calls the phone stores while its window is open, and
// the blind transfer asking through the transfer dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "console/voip/DataStore.h"
#include "console/voip/SipEvent.h"
#include "console/voip/history/VoIPHistoryDlg.h"
#include "console/voip/history/VoIPTransCallDlg.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/UiTestSupport.h"

namespace {

// Drives a phone through its menus, its page's requests and call events, with the global data
// store keeping the call history. The fixture opens the store before it makes the phone and closes
// it after the phone is gone. Calls enter the store directly or as ended calls fed to the phone,
// and the tests read the callers back from the window's list; the transfer test answers a modal
// dialog and counts the calls the phone then records.
const auto* const kShutdown =
    ::testing::AddGlobalTestEnvironment(new UiTest::WebEngineShutdown);

using QN::VoIPHistoryDlg;

// The phone with the real transfer question.
class PromptingPhone : public PhoneTest::RecordingPhone {
 protected:
  // The qualified call goes straight to VoIPPhone, past RecordingPhone, so the real dialog opens
  // and waits; a test has to queue its answer before it asks.
  std::wstring AskTransferDestination() override {
    ++transferQuestions;
    return QN::VoIPPhone::AskTransferDestination();
  }
};

class PhoneHistoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  }
  void SetUp() override {
    ASSERT_TRUE(QN::GlobalDataStore().Open());
    phone = std::make_unique<PromptingPhone>();
  }
  void TearDown() override {
    // Only the stored-calls test starts the phone, hence the check; a running one is stopped and
    // destroyed while the store is still open.
    if (phone->IsStarted()) phone->Stop(true);
    phone.reset();
    QN::GlobalDataStore().Close();
  }
  // The type decides which filter shows the call: 1 appears under kOutgoing, 2 under kMissed. A
  // failed ASSERT returns from this helper only, so the test is marked failed but runs on.
  static void AddCall(int type, const std::wstring& caller, int64_t time) {
    QN::VoIPCallRecord call;
    call.type = type;
    call.callerId = caller;
    call.uri = caller;
    call.time = time;
    ASSERT_TRUE(QN::GlobalDataStore().AddCallHistory(call));
  }
  // Reads column 1 from the top down, so a comparison checks the order of the calls as well as
  // which are shown.
  static std::vector<std::wstring> Callers(const VoIPHistoryDlg& window) {
    std::vector<std::wstring> callers;
    for (int row = 0; row < window.List()->topLevelItemCount(); ++row)
      callers.push_back(window.List()->topLevelItem(row)->text(1).toStdWString());
    return callers;
  }
  // History windows on screen other than the phone's own.
  std::vector<VoIPHistoryDlg*> OtherHistoryWindows() const {
    // The application's top-level widgets include hidden ones, so visibility has to be checked
    // too.
    std::vector<VoIPHistoryDlg*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<VoIPHistoryDlg*>(widget))
        if (window != phone->GetHistoryDialog().get() && window->isVisible())
          found.push_back(window);
    return found;
  }

  // Declared first, so it exists before SetUp opens the store and is destroyed after the phone.
  TestSupport::IsolatedUser user;
  std::unique_ptr<PromptingPhone> phone;
};

TEST_F(PhoneHistoryTest, MenuAndPageOpenTheOneWindowAndMissedCallsAWindowOfTheirOwn) {
  AddCall(0, L"Ann", 100);
  AddCall(2, L"Bob", 200);
  AddCall(1, L"Cid", 300);
  const std::shared_ptr<VoIPHistoryDlg> window = phone->GetHistoryDialog();
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->IsOpen());

  // Set beforehand, because ShowMainMenu returns with the chosen command already carried out and
  // the offered entries left in menu.
  phone->menuChoice = QN::VoIPPhone::kCmdHistory;
  phone->ShowMainMenu(5, 5);
  auto item = std::find_if(phone->menu.begin(), phone->menu.end(), [](const auto& entry) {
    return entry.command == QN::VoIPPhone::kCmdHistory;
  });
  ASSERT_NE(item, phone->menu.end());
  EXPECT_TRUE(item->enabled);
  ASSERT_TRUE(window->IsOpen());
  EXPECT_EQ(window->ShownType(), VoIPHistoryDlg::kAllCalls);
  // Times 300, 200 and 100 come out in that order: the latest call is on top.
  EXPECT_EQ(Callers(*window), (std::vector<std::wstring>{L"Cid", L"Bob", L"Ann"}));

  // The page's request while it is open only brings it forward.
  auto* filter = window->ItemAs<QComboBox>(VoIPHistoryDlg::kFilter);
  // Narrows the list to Cid; had the page's request reset the window to all calls, three callers
  // would be back.
  filter->setCurrentIndex(filter->findData(VoIPHistoryDlg::kOutgoing));
  window->OnFilterChanged();
  bool found = false;
  phone->InvokeExternal("ViewHistory", {}, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(phone->GetHistoryDialog(), window);
  EXPECT_EQ(Callers(*window), std::vector<std::wstring>{L"Cid"});

  // Missed calls: a new window each time, missed calls only, freed when it closes.
  phone->InvokeExternal("ShowMissedCalls", {}, &found);
  std::vector<VoIPHistoryDlg*> missed = OtherHistoryWindows();
  ASSERT_EQ(missed.size(), 1u);
  EXPECT_EQ(missed[0]->ShownType(), VoIPHistoryDlg::kMissed);
  EXPECT_EQ(Callers(*missed[0]), std::vector<std::wstring>{L"Bob"});
  EXPECT_EQ(phone->GetMissedCalls(), 0);
  phone->InvokeExternal("ShowMissedCalls", {}, &found);
  ASSERT_EQ(OtherHistoryWindows().size(), 2u);
  // The loop walks the list taken before the first close, so deleting a window does not disturb
  // it.
  for (VoIPHistoryDlg* other : OtherHistoryWindows()) {
    QPointer<VoIPHistoryDlg> guard(other);
    other->reject();  // Escape
    EXPECT_TRUE(PhoneTest::WaitUntil([&] {
      // Runs pending deferred deletions explicitly, since handling events from inside a test body
      // need not do so; the guard turns null once the window is gone.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return guard.isNull();
    }));
  }
  EXPECT_TRUE(window->IsOpen()) << "the phone's own window stays";
  window->close();
}

// Calls that end while the phone's window is open go into it when stored; the agent runs (not
// registered) so that call events count.
TEST_F(PhoneHistoryTest, StoredCallsGoIntoTheOpenWindowByItsTypeFilter) {
  {
    QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
    Telvar::SettingsCategoryLock lock(voip);
    voip.ENABLED = 1;
    voip.AUTOREGISTER = 0;
    voip.TCPUDPPORT = SipTest::FreeUdpPort();
    voip.RTPPORT = SipTest::FreeUdpPort();
  }
  phone->Start();
  ASSERT_TRUE(PhoneTest::WaitUntil([&] { return phone->IsStarted(); }));
  AddCall(1, L"Ann", 100);
  auto feedEnded = [&](int id, int type, const wchar_t* number) {
    Sip::Call call;
    call.callId = id;
    call.type = type;
    call.state = Sip::kCallStateDisconnected;
    call.remoteText = std::wstring(L"<sip:") + number + L"@pbx.example>";
    call.lastStatusCode = 200;
    call.connectedSeconds = 61;
    Sip::CallEvent event(Sip::kEventCallState, call);
    phone->OnSipEvent(&event);
  };

  feedEnded(1, Sip::kCallOutgoing, L"0300");  // the window is closed: stored only
  const std::shared_ptr<VoIPHistoryDlg> window = phone->GetHistoryDialog();
  phone->ShowHistory();
  auto* filter = window->ItemAs<QComboBox>(VoIPHistoryDlg::kFilter);
  filter->setCurrentIndex(filter->findData(VoIPHistoryDlg::kOutgoing));
  window->OnFilterChanged();
  ASSERT_EQ(Callers(*window), (std::vector<std::wstring>{L"0300", L"Ann"}));

  feedEnded(2, Sip::kCallIncoming, L"0301");
  feedEnded(3, Sip::kCallOutgoing, L"0302");
  // The incoming 0301 stays hidden by the outgoing filter, while 0302 goes on top without the
  // window being reopened.
  EXPECT_EQ(Callers(*window), (std::vector<std::wstring>{L"0302", L"0300", L"Ann"}));
  // 61 connected seconds are one minute and one second.
  EXPECT_EQ(window->List()->topLevelItem(0)->text(3), "00:01:01");
  // Ann, 0300, 0301 and 0302 make four records against three rows: the filter hides a call but
  // does not drop it.
  EXPECT_EQ(window->Records().size(), 4u) << "the incoming call among the records";
  std::vector<QN::VoIPCallRecord> stored;
  ASSERT_TRUE(QN::GlobalDataStore().GetCallHistory(&stored));
  EXPECT_EQ(stored.size(), 4u);
  window->close();
}

TEST_F(PhoneHistoryTest, BlindTransferAsksThroughTheTransferDialog) {
  phone->GetCredentials().Domain = L"pbx.example";
  struct Case {
    const char* what;
    QString typed;
    bool transferring;
  };
  const Case cases[] = {
      {"a target", "desk", true},
      {"nothing typed: nothing is transferred", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case counts from zero.
    phone->calls.clear();
    bool seen = false;
    // Registered first because ShowTransferMenu does not return until the dialog is answered; seen
    // proves that it appeared.
    UiTest::OnNextModal(
        [&](QWidget* modal) {
          auto* dialog = qobject_cast<QN::VoIPTransCallDlg*>(modal);
          ASSERT_TRUE(dialog);
          EXPECT_EQ(dialog->parentWidget(), phone.get()) << "owned by the phone";
          QTest::keyClicks(dialog->Item(QN::VoIPTransCallDlg::kTarget), c.typed);
          QTest::keyClick(dialog->Item(QN::VoIPTransCallDlg::kTarget), Qt::Key_Return);
        },
        &seen);
    phone->menuChoice = QN::VoIPPhone::kCmdBlindTransfer;
    phone->ShowTransferMenu(7, 5, 5);
    EXPECT_TRUE(seen);
    // Return ends the dialog in both cases, but only "desk" leads to these two calls, once each.
    EXPECT_EQ(phone->Count(L"HideCallControlButtons"), c.transferring ? 1u : 0u);
    EXPECT_EQ(phone->Count(L"SetCallStatusText"), c.transferring ? 1u : 0u);
  }
}

}  // namespace

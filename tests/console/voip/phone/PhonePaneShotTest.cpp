// The phone in the main window's phone pane, off screen, started without an account: the pane
// shows the phone's page and its start message. Writes "phone-in-main-window.png" into
// TELVAR_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QImage>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using PhoneTest::RecordingPhone;
using PhoneTest::WaitUntil;

const bool kSchemeRegistered = [] {
  Telvar::DHTMLDialog::RegisterScheme();
  return true;
}();

class WebEngineShutdown : public ::testing::Environment {
 public:
  void TearDown() override {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      delete app;
    }
  }
};
const auto* const kShutdown = ::testing::AddGlobalTestEnvironment(new WebEngineShutdown);

// The phone as the main window's pane part.
class PhonePane : public QN::IPhonePane {
 public:
  explicit PhonePane(RecordingPhone* phone) : phone_(phone) {}
  QWidget* GetWindow() override { return phone_; }
  void AddStatusListener(QN::IVoIPStatusListener* listener) override {
    phone_->AddStatusListener(listener);
  }
  void RemoveStatusListener(QN::IVoIPStatusListener* listener) override {
    phone_->RemoveStatusListener(listener);
  }
  bool IsRunning() const override { return phone_->IsStarted(); }
  void Stop(bool wait) override { phone_->Stop(wait); }

 private:
  RecordingPhone* phone_;
};

TEST(PhonePaneInTheMainWindow, ShowsThePageAndTheStartMessage) {
  UiTest::EnsureApp();
  TestSupport::IsolatedUser user;
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  Telvar::DHTMLDialog::SetResourceFolder(Platform::ProgramFolder() + L"/resources");
  {
    QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
    Telvar::SettingsCategoryLock lock(voip);
    voip.ENABLED = 1;
    voip.AUTOREGISTER = 0;
    voip.TCPUDPPORT = SipTest::FreeUdpPort();
    voip.RTPPORT = SipTest::FreeUdpPort();
  }
  QN::AppServices services;
  QN::CQuenloApp app{services};
  app.GetConnectionManager().SetAccountFilePath(user.root().File(L"connections.xml"));
  app.GetConnectionManager().SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
  app.GetConnectionManager().Initialize();

  auto* phone = new RecordingPhone;
  phone->recordOnly = false;
  ASSERT_TRUE(phone->Create(nullptr));
  QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
  parts.phone = std::make_unique<PhonePane>(phone);
  auto frame = std::make_unique<QN::MainFrame>(app, std::move(parts));
  ASSERT_TRUE(frame->Create());
  frame->resize(1100, 720);
  frame->show();
  frame->ShowVoIPPane();
  QDockWidget* pane = frame->GetPane(QN::MainFrame::kPaneVoIP);
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isAncestorOf(phone));
  // Page ready: the phone starts and shows its start message.
  ASSERT_TRUE(WaitUntil([&] { return phone->IsStarted() && phone->Count(L"DisplayMessage") == 1; }));
  EXPECT_EQ(phone->CallScript(L"eval", QJsonArray{"document.querySelectorAll('.message').length"})
                .toInt(),
            1);

  if (const char* folder = std::getenv("TELVAR_SCREENSHOT_DIR")) {
    QImage last, now;
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] {
      now = frame->grab().toImage();
      bool steady = clock.elapsed() > 500 && now == last;
      last = now;
      return steady;
    }, 5000);
    now.save(QString::fromUtf8(folder) + "/phone-in-main-window.png");
  }
  phone->Stop(true);
  frame.reset();
  app.GetConnectionManager().RemoveAllConnections();
}

}  // namespace

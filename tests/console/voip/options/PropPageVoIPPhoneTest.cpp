// What the phone's option page applies reaches the SIP agent: after Apply the phone restarts
// (as the main window does on the page's notice) on the new SIP port with the new password,
// registers with kamailio, and offers only the enabled codecs, in their order, to a sipp callee.
// The agent's device list, the start settings and the device choice follow the page too.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/AppSettings.h"
#include "common/WorkQueue.h"
#include "common/ui/ListPropPage.h"
#include "console/voip/SipUserAgent.h"
#include "console/voip/options/PropPageVoIP.h"
#include "console/voip/options/PropPageVoIPCodecs.h"
#include "platform/core/Text.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using PhoneTest::WaitUntil;
using QN::PropPageVoIPCodecs;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first INVITE the callee received, from sipp's message trace.
std::string ReceivedInvite(const std::string& trace) {
  const std::string text = ReadText(trace);
  const size_t received = text.find("message received");
  const size_t start = text.find("INVITE ", received == std::string::npos ? 0 : received);
  if (start == std::string::npos) return {};
  const size_t end = text.find("-----", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Moves every enabled codec away, then enables the named ones in the order given, and OK.
void ChooseCodecs(QWidget* shown, const std::vector<QString>& wanted) {
  auto* dialog = qobject_cast<PropPageVoIPCodecs*>(shown);
  ASSERT_TRUE(dialog);
  QListWidget* enabled = dialog->ItemAs<QListWidget>(PropPageVoIPCodecs::kEnabledList);
  QListWidget* disabled = dialog->ItemAs<QListWidget>(PropPageVoIPCodecs::kDisabledList);
  while (enabled->count() > 0) {
    enabled->setCurrentRow(0);
    dialog->OnDisable();
  }
  for (const QString& name : wanted) {
    const auto found = disabled->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    disabled->setCurrentItem(found.first());
    dialog->OnEnable();
  }
  qobject_cast<QAbstractButton*>(dialog->Item(PropPageVoIPCodecs::kOk))->click();
}

class VoIPOptionsPhoneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(UiTest::StartWithQtUi());
    ASSERT_TRUE(QN::GetWorkQueue().Start(1));
  }
  static void TearDownTestSuite() { QN::GetWorkQueue().Stop(15000); }

  void SetUp() override {
    ASSERT_TRUE(QN::GetAppSettings().Load(user.root().File(L"settings.xml")));
    phone = std::make_unique<PhoneTest::RecordingPhone>();
    phone->SetMainWindow(&mainWindow);
  }
  void TearDown() override {
    if (phone->IsStarted()) phone->Stop(true);
    phone.reset();
  }

  bool RegistrationFailed() const {
    for (const PhoneTest::PageCall& call : phone->Calls(L"DisplayMessage"))
      if (call.arguments.size() > 3 && call.arguments[3].toString() == "msg_RegFailed")
        return true;
    return false;
  }

  TestSupport::IsolatedUser user;
  TestSupport::RecordingMessageBox boxes;
  TestSupport::ReplacedUi ui{{&boxes, nullptr, nullptr, nullptr, nullptr}};
  SipTest::Registrar registrar{300, "proxy.cfg.in"};
  PhoneTest::RecordingMainWindow mainWindow;
  std::unique_ptr<PhoneTest::RecordingPhone> phone;
};

TEST_F(VoIPOptionsPhoneTest, AppliedPortPasswordAndCodecsReachTheRestartedPhone) {
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  const int oldPort = SipTest::FreeUdpPort();
  {
    QN::SettingsVoIP& settings = *QN::GetAppSettings().voip;
    Telvar::SettingsCategoryLock lock(settings);
    settings.ENABLED = 1;
    settings.AUTOREGISTER = 1;
    settings.TCPUDPPORT = oldPort;
    settings.RTPPORT = SipTest::FreeUdpPort();
  }
  phone->GetCredentials() = QN::SipCredentials{L"agent", L"", L"wrong", registrar.Domain()};
  phone->Start();
  ASSERT_TRUE(WaitUntil([&] { return RegistrationFailed(); })) << registrar.Log();

  // What the agent's start found of the library's sound devices.
  std::vector<Sip::AudioDeviceEntry> snapshot;
  ASSERT_TRUE(phone->GetUserAgent().GetAudioDevices(snapshot));
  std::wstring firstInput, firstOutput;
  for (const Sip::AudioDeviceEntry& device : snapshot) {
    if (device.canRecord && firstInput.empty()) firstInput = device.name;
    if (device.canPlay && firstOutput.empty()) firstOutput = device.name;
  }
  // Without a sound card the library lists only devices that neither record nor play.
  RecordProperty("soundDevices", static_cast<int>(snapshot.size()));

  // The page over the running phone, in a sheet; the new values typed in.
  std::unique_ptr<QN::PropPageVoIP> page = QN::MakeVoIPOptionPage(nullptr, phone.get());
  Telvar::ListPropSheet sheet;
  sheet.AddPage(page.get());
  sheet.Build();
  sheet.show();
  QN::PropPageVoIPConnection& connection = page->connectionPage();
  EXPECT_EQ(connection.ItemAs<QLineEdit>(QN::PropPageVoIPConnection::kPass)->text(), "wrong");
  connection.ItemAs<QLineEdit>(QN::PropPageVoIPConnection::kPass)
      ->setText(QString::fromLatin1(SipTest::Registrar::kPassword));
  const int newPort = SipTest::FreeUdpPort();
  ASSERT_NE(newPort, oldPort);
  UiTest::OnNextModal([&](QWidget* dialog) {
    qobject_cast<QSpinBox*>(Platform::FindDialogItem(dialog, 1056))->setValue(newPort);
    qobject_cast<QSpinBox*>(Platform::FindDialogItem(dialog, 1058))->setValue(0);  // any port
    qobject_cast<QAbstractButton*>(Platform::FindDialogItem(dialog, 1))->click();
  });
  connection.ItemAs<QAbstractButton>(QN::PropPageVoIPConnection::kAdvanced)->click();
  UiTest::OnNextModal([](QWidget* dialog) { ChooseCodecs(dialog, {"G711 aLaw", "G711 uLaw"}); });
  page->devicesPage().ItemAs<QAbstractButton>(QN::PropPageVoIPDevices::kCodecs)->click();
  ASSERT_TRUE(sheet.Apply());
  EXPECT_TRUE(boxes.shown.empty());

  // The start settings the phone now reads, and the devices they choose from the snapshot.
  const Sip::SipInitInfo info = phone->ReadSettings();
  EXPECT_EQ(info.sipPort, newPort);
  EXPECT_EQ(info.rtpPort, 0);
  EXPECT_EQ(info.enabledCodecs, (std::vector<std::wstring>{L"PCMA/8000/1", L"PCMU/8000/1"}));
  EXPECT_EQ(info.inputDeviceName, firstInput);
  EXPECT_EQ(info.outputDeviceName, firstOutput);
  const Sip::AudioDeviceChoice choice =
      Sip::ChooseAudioDevices(snapshot, info.inputDeviceName, info.outputDeviceName);
  EXPECT_EQ(choice.chosen, !firstInput.empty() && !firstOutput.empty());
  if (choice.chosen) {
    EXPECT_EQ(snapshot[choice.capture].name, firstInput);
    EXPECT_EQ(snapshot[choice.playback].name, firstOutput);
  }

  // What the main window does on the page's notice while the phone runs.
  phone->Restart();
  ASSERT_TRUE(WaitUntil([&] { return phone->IsRegistered(); })) << registrar.Log();
  EXPECT_TRUE(SipTest::WaitUntilBound(newPort, 5000));

  TestSupport::TempDir traceDir;
  const std::string trace = traceDir.path() + "/messages.log";
  SipTest::SippServer callee("call-answer.xml", 1, {"-trace_msg", "-message_file", trace});
  ASSERT_TRUE(callee.Started()) << callee.Errors();
  ASSERT_TRUE(phone->Dial(L"sip:svc@" + callee.Domain()));
  std::shared_ptr<Sip::Call> call;
  ASSERT_TRUE(phone->GetUserAgent().GetNextCall(call));
  // Confirmed as the phone saw it, on this thread.
  ASSERT_TRUE(WaitUntil([&] { return phone->GetCallTabPart(call->callId) == 0; }))
      << callee.Errors() << registrar.Log();
  EXPECT_EQ(phone->GetUserAgent().HangUp(call->callId), 0);
  ASSERT_TRUE(callee.Finished(10000)) << callee.Errors();

  const std::string invite = ReceivedInvite(trace);
  ASSERT_FALSE(invite.empty()) << ReadText(trace);
  std::smatch contact;
  ASSERT_TRUE(
      std::regex_search(invite, contact, std::regex("Contact: *<sip:agent@[^:>]+:([0-9]+)")))
      << invite;
  EXPECT_EQ(std::stoi(contact[1]), newPort) << "the phone sends from the new port";
  std::smatch media;
  ASSERT_TRUE(std::regex_search(invite, media, std::regex("m=audio ([0-9]+) RTP/AVP ([0-9 ]+)")))
      << invite;
  EXPECT_NE(std::stoi(media[1]), 0) << "a stored RTP port 0 means any free port";
  EXPECT_EQ(media[2].str().rfind("8 0", 0), 0u) << "PCMA, then PCMU: " << media[2];
  for (const char* disabled : {"speex", "iLBC", "GSM", "G722", "L16"})
    EXPECT_EQ(invite.find(disabled), std::string::npos) << disabled << " offered:\n" << invite;
}

}  // namespace

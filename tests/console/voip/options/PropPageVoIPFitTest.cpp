// The phone's option page on each of its tabs, and its three dialogs, fit their texts at the
// 9-point and the 11-point UI font with the texts of the default language pack.
#include <QTabWidget>

#include "common/AppSettings.h"
#include "common/ui/ListPropPage.h"
#include "console/voip/options/PropPageVoIP.h"
#include "console/voip/options/PropPageVoIPCodecs.h"
#include "console/voip/options/PropPageVoIPConDialogs.h"
#include "shared/LangManager.h"
#include "tests/support/FitCheck.h"

namespace {

// Supplies TELVAR_FIT_CHECK with factories that build a fresh widget for each check. Sheet() first
// stores long sample paths in the global settings, then builds the page in a sheet and turns to
// the wanted tab, while the dialogs are built directly from sample values. The environment
// registers during static initialisation, before the tests run, and GoogleTest owns and deletes
// it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

// Kept as the first base so that the page outlives the sheet: bases are destroyed in reverse
// order, so ListPropSheet goes while the page it points to still exists.
struct PageOwner {
  std::unique_ptr<QN::PropPageVoIP> page;
};
struct VoIPSheet : PageOwner, Telvar::ListPropSheet {};

std::unique_ptr<QWidget> Sheet(int tab) {
  {
    // The inner block ends the lock before the page is built.
    QN::SettingsVoIP& settings = *QN::GetAppSettings().voip;
    Telvar::SettingsCategoryLock lock(settings);
    settings.USECUSTRINGTONE = 1;
    settings.CUSTRINGTONE = L"/home/ann/sounds/desk-bell.wav";
    settings.ENABLELOGGING = 1;
    settings.LOGFILE = L"/home/ann/sip-log.txt";
  }
  QN::VoIPPageSources sources;
  sources.devices = [](std::vector<Sip::AudioDeviceEntry>& devices) {
    devices = {{L"Built-in Audio Analog Stereo", true, true}, {L"USB Headset", true, true}};
    return true;
  };
  // Static because sources keeps only its address, and the returned page lives on after this
  // function.
  static QN::SipCredentials account{L"ann", L"", L"secret", L"sip.example.com"};
  sources.account = &account;
  auto sheet = std::make_unique<VoIPSheet>();
  sheet->page = std::make_unique<QN::PropPageVoIP>(std::move(sources));
  sheet->SetTitle(LangString(L"IDS_PROPSHEET_TITLE"));
  sheet->AddPage(sheet->page.get());
  sheet->SetPageSize(203, 200);
  sheet->Build();
  sheet->page->SelectTab(tab);
  return sheet;
}

}  // namespace

TELVAR_FIT_CHECK(VoIPPageConnection, [] { return Sheet(QN::PropPageVoIP::kTabConnection); })
TELVAR_FIT_CHECK(VoIPPageDevices, [] { return Sheet(QN::PropPageVoIP::kTabDevices); })
TELVAR_FIT_CHECK(VoIPPageLogging, [] { return Sheet(QN::PropPageVoIP::kTabLogging); })
TELVAR_FIT_CHECK(VoIPCodecsDialog, [] {
  return std::make_unique<QN::PropPageVoIPCodecs>(
      std::vector<std::wstring>{L"PCMA/8000/1", L"PCMU/8000/1", L"speex/16000/1", L"G722/16000/1"},
      std::vector<std::wstring>{L"L16/44100/2", L"L16/8000/1", L"GSM/8000/1"});
})
TELVAR_FIT_CHECK(VoIPAdvancedDialog, [] {
  return std::make_unique<QN::PropPageVoIPConAdvanced>(QN::VoIPConnectionValues{});
})
TELVAR_FIT_CHECK(VoIPTabsDialog, [] {
  return std::make_unique<QN::PropPageVoIPTabSettings>(QN::VoIPConnectionValues{});
})

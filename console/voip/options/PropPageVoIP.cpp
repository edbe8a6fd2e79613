/*
 * Joins three tab widgets to one settings category and one SIP account. OnInitDialog fills the
 * tabs from both; OnApply checks the ring tone, saves the account file and then has the tabs store
 * their values, stopping at the first step that fails. OnPropertyChanged keeps the connection
 * tab's helpdesk accounts in step with the accounts page, which may report before this page has
 * built its controls.
 */
#include "console/voip/options/PropPageVoIP.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "common/AppSettings.h"
#include "console/voip/SipUserAgent.h"
#include "console/voip/phone/VoIPPhone.h"
#include "platform/core/Files.h"
#include "shared/LangManager.h"

namespace QN {

PropPageVoIP::PropPageVoIP(VoIPPageSources sources)
    : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_VOIP")),
      sources_(std::move(sources)),
      connection_(std::make_unique<PropPageVoIPConnection>(*this)),
      devices_(std::make_unique<PropPageVoIPDevices>(*this)),
      logging_(std::make_unique<PropPageVoIPLogging>(*this)) {
  // Account() makes the same choice later, so the own record is read from its file only when it
  // will be the one in use.
  if (!sources_.account) ownAccount_.Load();
}

PropPageVoIP::~PropPageVoIP() {
  // The tabs are owned here, not by the tab control.
  if (tabs_)
    while (tabs_->count() > 0) {
      QWidget* tab = tabs_->widget(0);
      // removeTab neither deletes the page nor clears its parent, so setParent has to follow.
      // Index 0 serves every round because the remaining tabs move down.
      tabs_->removeTab(0);
      tab->setParent(nullptr);
    }
}

SipCredentials& PropPageVoIP::Account() {
  return sources_.account ? *sources_.account : ownAccount_;
}

// The flag is tested beside the empty map because the accounts page may have reported an empty
// set, which must not be replaced by a fresh clone.
void PropPageVoIP::OnInitDialog() {
  // The accounts page's working copies, when it told of them before this page first showed.
  if (!accountsHeard_ && connection_->accounts().empty() && sources_.cloneConnections)
    connection_->SetAccounts(sources_.cloneConnections());

  tabs_ = AddItem<QTabWidget>(kTabs);
  {
    SettingsVoIP& settings = *GetAppSettings().voip;
    // Held for the three Create calls only, so that the tabs load one consistent state of the
    // settings.
    Telvar::SettingsCategoryLock lock(settings);
    connection_->Create(tabs_, settings, Account());
    devices_->Create(tabs_, settings, sources_.devices);
    logging_->Create(tabs_, settings);
  }
  tabs_->addTab(connection_.get(), Platform::ToQString(LangString(L"IDS_VOIP_TAB_CONNECTION")));
  tabs_->addTab(devices_.get(), Platform::ToQString(LangString(L"IDS_VOIP_TAB_DEVICES")));
  tabs_->addTab(logging_.get(), Platform::ToQString(LangString(L"IDS_VOIP_TAB_LOGGING")));
  tabs_->setCurrentIndex(kTabConnection);

  const Telvar::DialogUnits du = Units();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  layout->addWidget(tabs_);
  // Brings the devices and logging tabs in line with the loaded state, by the same call that is
  // there for a later change.
  OnPhoneEnabledChanged(connection_->IsPhoneEnabled());
}

// Before OnInitDialog the request is dropped, not remembered; the page then opens on the
// connection tab.
void PropPageVoIP::SelectTab(int tab) {
  if (tabs_) tabs_->setCurrentIndex(tab);
}

void PropPageVoIP::OnChildChanged() { SetModified(true); }

void PropPageVoIP::OnPhoneEnabledChanged(bool on) {
  devices_->SetPhoneEnabled(on);
  logging_->SetPhoneEnabled(on);
}

void PropPageVoIP::showEvent(QShowEvent* event) {
  devices_->StopPreview();
  ListPropPage::showEvent(event);
}

// Qt also hides the page when another one takes its place, so a preview ends there and not only
// when the sheet closes.
void PropPageVoIP::hideEvent(QHideEvent* event) {
  devices_->StopPreview();
  ListPropPage::hideEvent(event);
}

// True when no custom ring tone is used or the chosen file passes. On a failure the user is led to
// the path field, and the false result makes OnApply stop before anything is stored.
bool PropPageVoIP::CheckRingTone() {
  if (!devices_->UsesCustomRingTone()) return true;
  const std::wstring path = devices_->RingTonePath();
  const wchar_t* problem = nullptr;
  if (path.empty()) problem = L"IDS_MSG_NORINGTONEPATH";
  else if (!Platform::FileExists(path)) problem = L"IDS_MSG_RINGTONEDOESNOTEXIST";
  else if (!IsPlayableWavFile(path)) problem = L"IDS_MSG_INVALIDWAVFORMAT";
  if (!problem) return true;
  // Only the first problem is told: the others follow from it.
  Platform::ShowMessageBox(Id(), LangString(problem), LangString(L"IDS_MSG_ERROR_CAP"),
                           Platform::MB_OK | Platform::MB_ICONERROR);
  if (Telvar::ListPropSheet* sheet = GetSheet()) {
    // Its place in the sheet (the fifth page when every page is there).
    const auto& pages = sheet->pages();
    // Sheet positions count from 0, so a page found at begin() + 4, the fifth, gives 4.
    const auto self = std::find(pages.begin(), pages.end(), this);
    if (self != pages.end()) sheet->SetActivePage(static_cast<int>(self - pages.begin()));
  }
  // The page, then the tab, then the field: the field has to be on show before the focus is of
  // use.
  SelectTab(kTabDevices);
  if (QWidget* edit = devices_->Item(PropPageVoIPDevices::kRingPath)) edit->setFocus();
  return false;
}

bool PropPageVoIP::OnApply() {
  if (!connection_->IsCreated()) return true;  // never shown: nothing was edited
  if (!CheckRingTone()) return false;

  // The account file first: when it cannot be written, nothing changes and the sheet stays.
  SipCredentials edited = connection_->EditedAccount();
  // Save runs on a copy. The account in use is assigned only after the file was written, so a
  // failed write leaves it and the settings as they were.
  if (!edited.Save()) {
    const std::wstring text =
        LangFormat(L"IDS_MSG_VOIP_ACCOUNT_NOT_SAVED", SipCredentials::FilePath());
    Platform::ShowMessageBox(Id(), text, LangString(L"IDS_MSG_ERROR_CAP"),
                             Platform::MB_OK | Platform::MB_ICONERROR);
    return false;
  }
  // Account() returns a reference: with a running phone this assigns the phone's own record.
  Account() = edited;

  SettingsVoIP& settings = *GetAppSettings().voip;
  // Taken only now, so the lock is not held while a message box waits or the file is written.
  Telvar::SettingsCategoryLock lock(settings);
  connection_->Store(settings);
  devices_->Store(settings);
  logging_->Store(settings);
  return true;
}

void PropPageVoIP::OnPropertyChanged(int key, int value, void* data) {
  if (key != kAccountsKey) return;
  if (value == kAccountsWorking && data) {
    // Read before SetAccounts and FillAccounts replace what the selection was made from, so that
    // the same account can be asked for again.
    const std::wstring wanted =
        connection_->IsCreated() ? connection_->SelectedAccountGuid() : [] {
          SettingsVoIP& settings = *GetAppSettings().voip;
          Telvar::SettingsCategoryLock lock(settings);
          return settings.ACCOUNTID;
        }();
    connection_->SetAccounts(*static_cast<const ConnectionMap*>(data));
    accountsHeard_ = true;
    if (connection_->IsCreated()) connection_->FillAccounts(wanted);
    return;
  }
  // Without accountsHeard_ the tab's map may still be empty, and a stored account could be taken
  // for a deleted one.
  if (value == kAccountsApplied && accountsHeard_) {
    // The accounts were applied: a phone account that is gone is forgotten. Until then a
    // cancelled sheet leaves the setting as it was.
    SettingsVoIP& settings = *GetAppSettings().voip;
    Telvar::SettingsCategoryLock lock(settings);
    if (!settings.ACCOUNTID.empty() && !connection_->HasAccount(settings.ACCOUNTID))
      settings.ACCOUNTID.clear();
  }
}

// The page keeps plain pointers to both objects, in the lambdas and as the account, so both must
// outlive it. With a null argument its sources stay empty; the page then skips the cloning and
// uses its own account record.
std::unique_ptr<PropPageVoIP> MakeVoIPOptionPage(ConnectionManager* connections,
                                                 VoIPPhone* phone) {
  VoIPPageSources sources;
  if (connections)
    sources.cloneConnections = [connections] { return connections->CloneConnections(true); };
  if (phone) {
    sources.account = &phone->GetCredentials();
    sources.devices = [phone](std::vector<Sip::AudioDeviceEntry>& devices) {
      return phone->GetUserAgent().GetAudioDevices(devices);
    };
  }
  return std::make_unique<PropPageVoIP>(std::move(sources));
}

}  // namespace QN

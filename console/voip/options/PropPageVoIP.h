// The phone's page of the option sheet: three tabs (connection, devices, logging) over the VOIP
// settings and the phone's stored SIP account. Apply stores both; the sheet then tells its
// subscribers, and the main window restarts the phone with the new values.
#pragma once

#include <QTabWidget>
#include <functional>
#include <memory>
#include <string>

#include "common/ui/ListPropPage.h"
#include "console/connection/ConnectionManager.h"
#include "console/voip/SipCredentials.h"
#include "console/voip/options/PropPageVoIPConnection.h"
#include "console/voip/options/PropPageVoIPDevices.h"
#include "console/voip/options/PropPageVoIPLogging.h"

namespace QN {

class VoIPPhone;

// What the page reads beside the settings.
struct VoIPPageSources {
  // Copies of the helpdesk accounts, as the accounts page starts from.
  std::function<ConnectionMap()> cloneConnections;
  // The phone's stored SIP account, which Apply assigns and saves; null: the page reads and
  // writes the account file through a record of its own.
  SipCredentials* account = nullptr;
  PropPageVoIPDevices::DeviceSource devices;
};

class PropPageVoIP : public Telvar::ListPropPage, public Telvar::PropSubscriber {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 5008;
  static constexpr int kTabs = 1093;
  enum Tab { kTabConnection = 0, kTabDevices = 1, kTabLogging = 2 };
  // The accounts page's property key, and its value for the working copies (data: the map).
  static constexpr int kAccountsKey = 108, kAccountsWorking = 1, kAccountsApplied = 0;

  explicit PropPageVoIP(VoIPPageSources sources);
  ~PropPageVoIP() override;

  void OnInitDialog() override;
  bool OnApply() override;
  void OnPropertyChanged(int key, int value, void* data) override;

  // From the tabs.
  void OnChildChanged();
  void OnPhoneEnabledChanged(bool on);

  PropPageVoIPConnection& connectionPage() { return *connection_; }
  PropPageVoIPDevices& devicesPage() { return *devices_; }
  PropPageVoIPLogging& loggingPage() { return *logging_; }
  QTabWidget* tabs() const { return tabs_; }
  void SelectTab(int tab);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool CheckRingTone();
  SipCredentials& Account();

  VoIPPageSources sources_;
  SipCredentials ownAccount_;
  bool accountsHeard_ = false;  // the accounts page told of its working copies
  std::unique_ptr<PropPageVoIPConnection> connection_;
  std::unique_ptr<PropPageVoIPDevices> devices_;
  std::unique_ptr<PropPageVoIPLogging> logging_;
  QTabWidget* tabs_ = nullptr;
};

// The page over the running phone and connection manager (either may be null).
std::unique_ptr<PropPageVoIP> MakeVoIPOptionPage(ConnectionManager* connections, VoIPPhone* phone);

}  // namespace QN

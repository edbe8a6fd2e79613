// The connection tab of the phone's option page: the phone on or off, the helpdesk account it
// works for, the SIP account and proxy, and the two dialogs of further settings.
#pragma once

#include <string>

#include "common/SettingsVoIP.h"
#include "common/ui/Dialog.h"
#include "console/connection/ConnectionManager.h"
#include "console/voip/SipCredentials.h"
#include "console/voip/options/PropPageVoIPConDialogs.h"

namespace QN {

class PropPageVoIP;

class PropPageVoIPConnection : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 5009;
  enum Control {
    kEnabled = 5098,
    kAccountLabel = 2006, kAccount = 5092,
    kNameLabel = 2001, kName = 1100,
    kAuthLabel = 2003, kAuth = 1102,
    kPassLabel = 2002, kPass = 1101,
    kDomainLabel = 2004, kDomain = 1097,
    kProxyLabel = 2005, kProxy = 1056,
    kAutoRegister = 1087, kTabSettings = 5095, kAdvanced = 1104,
  };
  // An account the accounts page deleted; such copies are not offered.
  static constexpr int32_t kEditDeleted = 4;

  explicit PropPageVoIPConnection(PropPageVoIP& page);

  // Builds the controls and fills them from the settings (the caller holds the category lock),
  // the page's account list and the stored SIP account.
  void Create(QWidget* parent, const SettingsVoIP& settings, const SipCredentials& account);
  bool IsCreated() const { return created_; }

  // The account list: copies of the helpdesk accounts by GUID, each with its edit state.
  ConnectionMap& accounts() { return accounts_; }
  void SetAccounts(const ConnectionMap& copies);
  // Whether the list holds the account and the accounts page has not deleted it.
  bool HasAccount(const std::wstring& guid) const;
  // Refills the combo box, selecting `wanted` (else the first entry).
  void FillAccounts(const std::wstring& wanted);
  std::wstring SelectedAccountGuid() const;

  bool IsPhoneEnabled() const;
  VoIPConnectionValues& values() { return values_; }
  // Writes the connection's settings (the caller holds the category lock).
  void Store(SettingsVoIP& settings) const;
  SipCredentials EditedAccount() const;

  void OnAdvanced();
  void OnTabSettings();

 private:
  void SetEnabledState();
  void Changed();

  PropPageVoIP& page_;
  VoIPConnectionValues values_;
  ConnectionMap accounts_;
  bool created_ = false;
  bool initialising_ = false;
};

}  // namespace QN

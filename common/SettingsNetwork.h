// Section "NETWORK": the proxy of every HTTP request and one switch of the request layer.
#pragma once

#include <string>

#include "common/ProxySettings.h"
#include "common/SettingsStore.h"

namespace QN {

class SettingsNetwork : public Telvar::SettingsCategory {
 public:
  SettingsNetwork();
  void Load() override;
  std::wstring ToXml() override;

  // PROXYTYPE, PROXYHOST, PROXYPORT, AUTHTYPE, PROXYUSER, PROXYPASS, PROXYUSETUNNELING. The
  // password is in clear here only; the file holds it protected for the current user.
  ProxySettings proxy;
  // Requests to the helpdesk server send an empty "Expect:" header (no 100-continue).
  bool DISABLE100CONT = false;

 private:
  std::wstring ProtectedPassword();

  // The protected form last read or written and the password it holds, so that saving an
  // unchanged password writes the same text.
  std::wstring protectedText_;
  std::wstring protectedPassword_;
};

}  // namespace QN

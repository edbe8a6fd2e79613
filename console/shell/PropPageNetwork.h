// The network page of the options: the proxy every request goes through, and whether requests
// to the helpdesk wait for the server's permission to send their body.
#pragma once

#include "common/ui/ListPropPage.h"
#include "common/ui/ProxyCtrl.h"

class QCheckBox;
class QGroupBox;
class QLabel;

namespace QN {

class PropPageNetwork : public Telvar::ListPropPage, public Telvar::ProxyCtrlEvents {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 109;
  // The page's own controls; the proxy control's have ids of their own, some the same.
  enum Control { kGroup = 3001, kDisable100Continue = 1087, kLabel = 2000 };
  static constexpr int kProxyX = 11, kProxyY = 11, kProxyWidth = 400;

  PropPageNetwork();

  void OnInitDialog() override;
  bool OnApply() override;
  void OnProxySettingsChanged() override;

  Telvar::ProxyCtrl& proxy() { return proxy_; }
  QCheckBox* disable100Continue() const { return disable100Continue_; }
  QLabel* label() const { return label_; }

 private:
  Telvar::ProxyCtrl proxy_;
  QGroupBox* group_ = nullptr;
  QCheckBox* disable100Continue_ = nullptr;
  QLabel* label_ = nullptr;
  bool initialised_ = false;
};

}  // namespace QN

// Edits one proxy record: type, host, port, authentication, user, password, tunnelling.
#pragma once

#include <QComboBox>
#include <string>

#include "common/ProxySettings.h"
#include "common/RegistryKey.h"
#include "common/ui/Dialog.h"

namespace Telvar {

class ProxyCtrlEvents {
 public:
  virtual void OnProxySettingsChanged() = 0;
  virtual ~ProxyCtrlEvents() = default;
};

class ProxyCtrl : public Dialog {
  Q_OBJECT

 public:
  static constexpr int kGroup = 3001, kTypeLabel = 2000, kType = 9007, kLine = 9004,
                       kHostLabel = 2001, kHost = 9000, kPortLabel = 2002, kPort = 9001,
                       kAuthLabel = 2003, kAuth = 9009, kUserLabel = 2004, kUser = 9002,
                       kPasswordLabel = 2005, kPassword = 9003, kTunnel = 9006;

  explicit ProxyCtrl(ProxyCtrlEvents* events = nullptr);

  void SetEventSink(ProxyCtrlEvents* events) { events_ = events; }
  // Places the control in `parent`, `width` pixels wide and as tall as its font needs, and fills it; with loadFromRegistry
  // the first values come from the registry key set with SetRegistryKey.
  bool Create(QWidget* parent, int x, int y, int width, bool loadFromRegistry);
  void SetRegistryKey(HKEY root, const std::wstring& keyPath);
  void SetSettings(const ProxySettings& settings, bool refresh);
  void GetSettings(ProxySettings& settings) const;
  // The saved proxy values below a key. The password is read only from its protected form.
  static ProxySettings LoadFromRegistry(HKEY root, const std::wstring& keyPath);

 private:
  void LayOut(int width);
  void OnTypeChanged(bool byUser);
  void FillAuthCombo(int type);
  void ApplyAuthRule();
  void Refresh();
  void Changed();
  int SelectedType() const;

  ProxyCtrlEvents* events_;
  bool hasRegistryKey_ = false;
  HKEY registryRoot_ = HKEY_CURRENT_USER;
  std::wstring registryKey_;
  ProxySettings settings_;
  bool filling_ = false;
};

}  // namespace Telvar

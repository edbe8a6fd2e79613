// The two small dialogs of the phone's connection page: the advanced connection settings (STUN,
// ICE, rport and the ports) and when call tabs open.
#pragma once

#include <QSpinBox>
#include <string>

#include "common/ui/Dialog.h"

namespace QN {

// What the connection page keeps for its two dialogs until Apply.
struct VoIPConnectionValues {
  int tabIncoming = 1;
  int tabOutgoing = 1;
  int tabClickToCall = 1;
  std::wstring stunServer;
  bool useIce = true;
  bool useRport = true;
  int sipPort = 5060;
  int rtpPort = 4000;
};

class PropPageVoIPConAdvanced : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 5011;
  enum Control {
    kOk = 1, kCancel = 2,
    kStunFrame = 3001, kStunLabel = 2000, kStunServer = 1108, kUseIce = 1109,
    kPortsFrame = 3002, kSipPortLabel = 2001, kSipPort = 1056, kRtpPortLabel = 2002,
    kRtpPort = 1058,
    kRportFrame = 3003, kUseRport = 1110,
  };
  static constexpr int kPortMin = 0, kPortMax = 65535;

  explicit PropPageVoIPConAdvanced(const VoIPConnectionValues& values, QWidget* owner = nullptr);

  // The values as OK read them (unchanged after Cancel).
  const VoIPConnectionValues& values() const { return values_; }
  // Whether any control changed after the dialog filled itself.
  bool IsModified() const { return modified_; }

 protected:
  void accept() override;

 private:
  VoIPConnectionValues values_;
  bool modified_ = false;
};

class PropPageVoIPTabSettings : public Telvar::Dialog {
  Q_OBJECT

 public:
  static constexpr unsigned kTemplateId = 362;
  enum Control {
    kOk = 1, kCancel = 2,
    kLabel = 2000, kIncoming = 1087, kOutgoing = 5098, kClickToCall = 1089,
  };

  explicit PropPageVoIPTabSettings(const VoIPConnectionValues& values, QWidget* owner = nullptr);

  const VoIPConnectionValues& values() const { return values_; }
  bool IsModified() const { return modified_; }

 protected:
  void accept() override;

 private:
  VoIPConnectionValues values_;
  bool modified_ = false;
};

}  // namespace QN

/*
 * Each of the two dialogs edits its own copy of the connection values. The constructor builds the
 * controls, fills them from the copy and only then connects the handlers that set modified_;
 * accept writes the controls back into the copy before the base class closes the dialog. Each
 * writes only the fields it shows, so the other dialog's values pass through unchanged.
 */
#include "console/voip/options/PropPageVoIPConDialogs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/LangManager.h"

namespace QN {

namespace {

// Both buttons must have been added to the dialog before this call, as they are looked up by id.
// The row comes back without a parent; the addLayout call that receives it takes ownership.
QHBoxLayout* OkCancelRow(Telvar::Dialog& dialog, int ok, int cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(dialog.Item(ok));
  row->addWidget(dialog.Item(cancel));
  return row;
}

}  // namespace

PropPageVoIPConAdvanced::PropPageVoIPConAdvanced(const VoIPConnectionValues& values,
                                                 QWidget* owner)
    : Telvar::Dialog(owner), values_(values) {
  setWindowTitle(Platform::ToQString(LangString(L"IDS_VOIP_CON_ADV_DLG")));
  auto* stunFrame = AddItem<QGroupBox>(kStunFrame);
  auto* portsFrame = AddItem<QGroupBox>(kPortsFrame);
  auto* rportFrame = AddItem<QGroupBox>(kRportFrame);
  auto* stunLabel = AddItem<QLabel>(kStunLabel);
  auto* stun = AddItem<QLineEdit>(kStunServer);
  auto* ice = AddItem<QCheckBox>(kUseIce);
  auto* sipLabel = AddItem<QLabel>(kSipPortLabel);
  auto* rtpLabel = AddItem<QLabel>(kRtpPortLabel);
  auto* rport = AddItem<QCheckBox>(kUseRport);
  // Filled in the order of the loop below: ports[0] is the SIP port and ports[1] the RTP port. The
  // buddies, rows and values further down rely on it.
  QSpinBox* ports[2];
  int index = 0;
  for (int id : {kSipPort, kRtpPort}) {
    auto* spin = AddItem<QSpinBox>(id);
    // The range has to be set before the values: a spin box starts with 0 to 99 and would cut 5060
    // down to 99. With this range, a stored 70000 would show as 65535.
    spin->setRange(kPortMin, kPortMax);
    spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    spin->setAlignment(Qt::AlignRight);
    ports[index++] = spin;
  }
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);
  stunLabel->setBuddy(stun);
  sipLabel->setBuddy(ports[0]);
  rtpLabel->setBuddy(ports[1]);

  SetItemTextById(kStunFrame, L"IDS_VOIP_CON_ADV_FRAME1");
  SetItemTextById(kStunLabel, L"IDS_VOIP_CON_ADV_USESTUN");
  SetItemTextById(kUseIce, L"IDS_VOIP_CON_ADV_ENABLEICE");
  SetItemTextById(kPortsFrame, L"IDS_VOIP_CON_ADV_FRAME2");
  SetItemTextById(kSipPortLabel, L"IDS_VOIP_CON_ADV_LABEL2");
  SetItemTextById(kRtpPortLabel, L"IDS_VOIP_CON_ADV_LABEL3");
  SetItemTextById(kRportFrame, L"IDS_VOIP_CON_ADV_FRAME3");
  SetItemTextById(kUseRport, L"IDS_VOIP_CON_ADV_USERPORT");
  SetItemTextById(kOk, L"IDS_OK");
  SetItemTextById(kCancel, L"IDS_CANCEL");

  const Telvar::DialogUnits du = Units();
  auto* stunLayout = new QVBoxLayout(stunFrame);
  stunLayout->addWidget(stunLabel);
  stunLayout->addWidget(stun);
  stunLayout->addWidget(ice);
  auto* portsLayout = new QFormLayout(portsFrame);
  portsLayout->addRow(sipLabel, ports[0]);
  portsLayout->addRow(rtpLabel, ports[1]);
  auto* rportLayout = new QVBoxLayout(rportFrame);
  rportLayout->addWidget(rport);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  layout->setSpacing(du.Y(4));
  layout->addWidget(stunFrame);
  layout->addWidget(portsFrame);
  layout->addWidget(rportFrame);
  layout->addStretch(1);
  layout->addLayout(OkCancelRow(*this, kOk, kCancel));
  setMinimumWidth(du.X(200));

  stun->setText(Platform::ToQString(values_.stunServer));
  ice->setChecked(values_.useIce);
  rport->setChecked(values_.useRport);
  ports[0]->setValue(values_.sipPort);
  ports[1]->setValue(values_.rtpPort);

  // Filled: from now on every edit counts.
  auto changed = [this] { modified_ = true; };
  // modified_ is never set back, so typing a character and deleting it again still counts as a
  // change.
  connect(stun, &QLineEdit::textChanged, this, changed);
  connect(ports[0], &QSpinBox::textChanged, this, changed);
  connect(ports[1], &QSpinBox::textChanged, this, changed);
  connect(ice, &QCheckBox::clicked, this, changed);
  connect(rport, &QCheckBox::clicked, this, changed);
  connect(ok, &QPushButton::clicked, this, &PropPageVoIPConAdvanced::accept);
  // The handlers set modified_ at the moment of the edit, so it can be true after Cancel too. Only
  // the dialog's result tells whether the edits were taken.
  connect(cancel, &QPushButton::clicked, this, &PropPageVoIPConAdvanced::reject);
}

// The spin boxes keep the ports within kPortMin and kPortMax, so they need no check here. The
// server text is taken as typed, empty included.
void PropPageVoIPConAdvanced::accept() {
  values_.stunServer = Platform::FromQString(ItemAs<QLineEdit>(kStunServer)->text());
  values_.useIce = ItemAs<QCheckBox>(kUseIce)->isChecked();
  values_.useRport = ItemAs<QCheckBox>(kUseRport)->isChecked();
  values_.sipPort = ItemAs<QSpinBox>(kSipPort)->value();
  values_.rtpPort = ItemAs<QSpinBox>(kRtpPort)->value();
  Telvar::Dialog::accept();
}

PropPageVoIPTabSettings::PropPageVoIPTabSettings(const VoIPConnectionValues& values,
                                                 QWidget* owner)
    : Telvar::Dialog(owner), values_(values) {
  setWindowTitle(Platform::ToQString(LangString(L"IDS_VOIP_CON_TABS_DLG")));
  auto* label = AddItem<QLabel>(kLabel);
  label->setWordWrap(true);
  auto* incoming = AddItem<QCheckBox>(kIncoming);
  auto* outgoing = AddItem<QCheckBox>(kOutgoing);
  auto* clickToCall = AddItem<QCheckBox>(kClickToCall);
  auto* ok = AddItem<QPushButton>(kOk);
  auto* cancel = AddItem<QPushButton>(kCancel);
  ok->setDefault(true);
  SetItemTextById(kLabel, L"IDS_VOIP_CON_TABS_LABEL1");
  SetItemTextById(kIncoming, L"IDS_VOIP_CON_TABS_INCOMING");
  SetItemTextById(kOutgoing, L"IDS_VOIP_CON_TABS_OUTGOING");
  SetItemTextById(kClickToCall, L"IDS_VOIP_CON_TABS_CLICKTOCALL");
  // These two keep their own words, as the dialog was drawn.
  SetItemText(kOk, L"OK");
  SetItemText(kCancel, L"Cancel");

  const Telvar::DialogUnits du = Units();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  layout->setSpacing(du.Y(4));
  layout->addWidget(label);
  layout->addWidget(incoming);
  layout->addWidget(outgoing);
  layout->addWidget(clickToCall);
  layout->addStretch(1);
  layout->addLayout(OkCancelRow(*this, kOk, kCancel));
  setMinimumWidth(du.X(180));

  // The flags are integers, and any value but 0 shows as checked.
  incoming->setChecked(values_.tabIncoming != 0);
  outgoing->setChecked(values_.tabOutgoing != 0);
  clickToCall->setChecked(values_.tabClickToCall != 0);
  // clicked reports the user's action and not setChecked, so filling the boxes could not count as
  // an edit even if it came later.
  for (QCheckBox* box : {incoming, outgoing, clickToCall})
    connect(box, &QCheckBox::clicked, this, [this] { modified_ = true; });
  connect(ok, &QPushButton::clicked, this, &PropPageVoIPTabSettings::accept);
  connect(cancel, &QPushButton::clicked, this, &PropPageVoIPTabSettings::reject);
}

// Writes plain 1 or 0: a flag that came in as 2 shows as checked and leaves as 1 after OK, even
// when the user touched nothing.
void PropPageVoIPTabSettings::accept() {
  values_.tabIncoming = ItemAs<QCheckBox>(kIncoming)->isChecked() ? 1 : 0;
  values_.tabOutgoing = ItemAs<QCheckBox>(kOutgoing)->isChecked() ? 1 : 0;
  values_.tabClickToCall = ItemAs<QCheckBox>(kClickToCall)->isChecked() ? 1 : 0;
  Telvar::Dialog::accept();
}

}  // namespace QN

/*
 * Shows the proxy control and one check box of the page's own, fills both from the network
 * settings and writes both back on Apply. Changes to either end in OnProxySettingsChanged, which
 * marks the page as modified once initialised_ is set. Reading and writing happen under the lock
 * of the network category.
 */
#include "console/shell/PropPageNetwork.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "common/AppSettings.h"
#include "shared/LangManager.h"

namespace QN {

PropPageNetwork::PropPageNetwork()
    : ListPropPage(kTemplateId, LangString(L"IDS_PROPPAGE_NETWORK")), proxy_(this) {}

void PropPageNetwork::OnInitDialog() {
  // The flag stays false until the last line, so a change the proxy control reports while it is
  // created or filled doesn't mark the page as modified.
  initialised_ = false;
  // No registry key is set, so nothing comes from the registry.
  proxy_.Create(this, kProxyX, kProxyY, kProxyWidth, true);

  const Telvar::DialogUnits du = Units();
  group_ = AddItem<QGroupBox>(kGroup);
  disable100Continue_ = new QCheckBox(group_);
  Platform::SetControlId(disable100Continue_, kDisable100Continue);
  label_ = new QLabel(group_);
  Platform::SetControlId(label_, kLabel);
  label_->setWordWrap(true);
  label_->setEnabled(false);
  auto* inner = new QVBoxLayout(group_);
  inner->setContentsMargins(du.X(6), du.Y(4), du.X(6), du.Y(6));
  inner->setSpacing(du.Y(3));
  inner->addWidget(disable100Continue_);
  inner->addWidget(label_);
  // The proxy control keeps its place at the top left; the group follows below it.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kProxyX, kProxyY, kProxyX, kProxyY);
  outer->setSpacing(du.Y(4));
  // The alignment keeps the control from being stretched across the width of the page.
  outer->addWidget(&proxy_, 0, Qt::AlignLeft);
  outer->addWidget(group_);
  outer->addStretch(1);

  // The proxy control uses the ids 3001 and 2000 too: the page's own are set directly.
  group_->setTitle(Platform::ToQString(LangString(L"IDS_NETWORK_FRAME1")));
  disable100Continue_->setText(Platform::ToQString(LangString(L"IDS_NETWORK_DISABLE100CONT")));
  label_->setText(Platform::ToQString(LangString(L"IDS_NETWORK_LABEL1")));

  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.network.get());
    proxy_.SetSettings(settings.network->proxy, true);
    disable100Continue_->setChecked(settings.network->DISABLE100CONT);
  }
  // Qt emits clicked for the user's action and not for setChecked, so loading the stored value
  // above isn't taken for a change.
  connect(disable100Continue_, &QCheckBox::clicked, this, [this] { OnProxySettingsChanged(); });
  initialised_ = true;
}

void PropPageNetwork::OnProxySettingsChanged() {
  if (initialised_) SetModified(true);
}

bool PropPageNetwork::OnApply() {
  // A page that was never opened has no check box yet and nothing to store.
  if (!initialised_) return true;
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.network.get());
  proxy_.GetSettings(settings.network->proxy);
  settings.network->DISABLE100CONT = disable100Continue_->isChecked();
  return true;
}

}  // namespace QN

/*
 * Builds a tab of controls for phone settings and hands the edited values back on request. Data
 * goes from the settings and credentials through Create into the controls and values_, and leaves
 * through Store and EditedAccount, so edits stay here until the caller asks for them. User edits
 * end in Changed, which tells the owning page unless initialising_ is set. SetAccounts has to run
 * before Create, or the account combo box stays empty until FillAccounts is called again.
 */
#include "console/voip/options/PropPageVoIPConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/connection/Connection.h"
#include "console/voip/options/PropPageVoIP.h"
#include "shared/LangManager.h"

namespace QN {

PropPageVoIPConnection::PropPageVoIPConnection(PropPageVoIP& page) : page_(page) {
  // With the Qt::Widget flag the dialog sits inside its parent instead of opening as a window of
  // its own.
  setWindowFlags(Qt::Widget);
}

void PropPageVoIPConnection::Create(QWidget* parent, const SettingsVoIP& settings,
                                    const SipCredentials& account) {
  setParent(parent);
  // Set again because setParent resets the window flags.
  setWindowFlags(Qt::Widget);
  created_ = true;
  // Mutes Changed until the end of Create, so that filling the controls is not reported to the
  // page as an edit.
  initialising_ = true;

  auto* enabled = AddItem<QCheckBox>(kEnabled);
  auto* combo = AddItem<QComboBox>(kAccount);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* autoRegister = AddItem<QCheckBox>(kAutoRegister);
  auto* tabs = AddItem<QPushButton>(kTabSettings);
  auto* advanced = AddItem<QPushButton>(kAdvanced);
  const std::pair<int, int> fields[] = {
      {kNameLabel, kName}, {kAuthLabel, kAuth}, {kPassLabel, kPass},
      {kDomainLabel, kDomain}, {kProxyLabel, kProxy}};
  // Each label is tied to its field, so a shortcut letter in the label's text moves the focus to
  // the field.
  for (auto [label, edit] : fields) AddItem<QLabel>(label)->setBuddy(AddItem<QLineEdit>(edit));
  AddItem<QLabel>(kAccountLabel)->setBuddy(combo);
  // This masks the display only: text() still returns what was typed, which EditedAccount relies
  // on.
  ItemAs<QLineEdit>(kPass)->setEchoMode(QLineEdit::Password);

  SetItemTextById(kEnabled, L"IDS_VOIP_CON_ENABLEVOIP");
  SetItemTextById(kAccountLabel, L"IDS_VOIP_CON_LABEL7");
  SetItemTextById(kNameLabel, L"IDS_VOIP_CON_LABEL2");
  SetItemTextById(kAuthLabel, L"IDS_VOIP_CON_LABEL4");
  SetItemTextById(kPassLabel, L"IDS_VOIP_CON_LABEL3");
  SetItemTextById(kDomainLabel, L"IDS_VOIP_CON_LABEL5");
  SetItemTextById(kProxyLabel, L"IDS_VOIP_CON_LABEL6");
  SetItemTextById(kAutoRegister, L"IDS_VOIP_CON_AUTOREG");
  SetItemTextById(kTabSettings, L"IDS_VOIP_CON_TABSETTINGS");
  SetItemTextById(kAdvanced, L"IDS_VOIP_CON_ADVANCED");

  // Labels above their fields, two fields a row where they pair up.
  const Telvar::DialogUnits du = Units();
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(du.X(6));
  grid->setVerticalSpacing(du.Y(2));
  grid->addWidget(Item(kAccountLabel), 0, 0, 1, 2);
  grid->addWidget(combo, 1, 0, 1, 2);
  grid->addWidget(Item(kNameLabel), 2, 0);
  grid->addWidget(Item(kAuthLabel), 2, 1);
  grid->addWidget(Item(kName), 3, 0);
  grid->addWidget(Item(kAuth), 3, 1);
  grid->addWidget(Item(kPassLabel), 4, 0);
  grid->addWidget(Item(kDomainLabel), 4, 1);
  grid->addWidget(Item(kPass), 5, 0);
  grid->addWidget(Item(kDomain), 5, 1);
  grid->addWidget(Item(kProxyLabel), 6, 0, 1, 2);
  grid->addWidget(Item(kProxy), 7, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  // Rows 2, 4 and 6 hold labels. Their minimum height of 12 units sets each label and field pair
  // apart from the one above, which the spacing of 2 units would not do.
  for (int row : {2, 4, 6}) grid->setRowMinimumHeight(row, du.Y(12));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(tabs);
  buttons->addWidget(advanced);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  layout->setSpacing(du.Y(5));
  layout->addWidget(enabled);
  layout->addLayout(grid);
  layout->addWidget(autoRegister);
  layout->addStretch(1);
  layout->addLayout(buttons);

  // Stored switches are numbers: any value but 0 counts as on. Store writes 1 for on, so a stored
  // 2 comes back as 1.
  enabled->setChecked(settings.ENABLED != 0);
  FillAccounts(settings.ACCOUNTID);
  ItemAs<QLineEdit>(kName)->setText(Platform::ToQString(account.Name));
  ItemAs<QLineEdit>(kAuth)->setText(Platform::ToQString(account.Auth));
  ItemAs<QLineEdit>(kPass)->setText(Platform::ToQString(account.Pass));
  ItemAs<QLineEdit>(kDomain)->setText(Platform::ToQString(account.Domain));
  ItemAs<QLineEdit>(kProxy)->setText(Platform::ToQString(settings.PROXYSERVER));
  autoRegister->setChecked(settings.AUTOREGISTER != 0);
  SetEnabledState();
  // These settings have no control on the tab itself. They wait in values_ for the two dialogs,
  // and Store writes them back even if neither dialog was opened.
  values_.tabIncoming = settings.TABINCOMING;
  values_.tabOutgoing = settings.TABOUTGOING;
  values_.tabClickToCall = settings.TABCLICKTOCALL;
  values_.stunServer = settings.STUNSERVER;
  values_.useIce = settings.USEICE != 0;
  values_.useRport = settings.USERPORT != 0;
  values_.sipPort = settings.TCPUDPPORT;
  values_.rtpPort = settings.RTPPORT;

  // The box has already changed when clicked arrives, so IsPhoneEnabled gives the new state.
  // setChecked does not emit clicked, so setting the box from code does not run this.
  connect(enabled, &QCheckBox::clicked, this, [this] {
    SetEnabledState();
    page_.OnPhoneEnabledChanged(IsPhoneEnabled());
    Changed();
  });
  connect(autoRegister, &QCheckBox::clicked, this, &PropPageVoIPConnection::Changed);
  connect(combo, &QComboBox::currentIndexChanged, this, &PropPageVoIPConnection::Changed);
  // textChanged also fires on setText, so code that fills these fields after Create counts as an
  // edit unless initialising_ is set.
  for (int id : {kName, kAuth, kPass, kDomain, kProxy})
    connect(ItemAs<QLineEdit>(id), &QLineEdit::textChanged, this,
            &PropPageVoIPConnection::Changed);
  connect(advanced, &QPushButton::clicked, this, &PropPageVoIPConnection::OnAdvanced);
  connect(tabs, &QPushButton::clicked, this, &PropPageVoIPConnection::OnTabSettings);
  initialising_ = false;
}

// Replaces the whole list. The map passed in must not be accounts_ itself, since that is cleared
// before the loop. The combo box keeps its old entries until FillAccounts runs.
void PropPageVoIPConnection::SetAccounts(const ConnectionMap& copies) {
  // Copies of their own: the accounts page goes on editing its map.
  accounts_.clear();
  for (const auto& [guid, connection] : copies) {
    // Null entries are dropped because HasAccount and FillAccounts dereference the entries without
    // a test.
    if (!connection) continue;
    ConnectionPtr copy = Connection::Create(*connection);
    copy->SetEditState(connection->GetEditState());  // a copy starts unedited
    accounts_[guid] = std::move(copy);
  }
}

bool PropPageVoIPConnection::HasAccount(const std::wstring& guid) const {
  const auto found = accounts_.find(guid);
  return found != accounts_.end() && found->second->GetEditState() != kEditDeleted;
}

// Deleted accounts are skipped, so a position in the combo box can differ from the one in the map
// and is taken from count(). With accounts A, B and C, B deleted and C wanted, C is added second
// and selected becomes 1. If `wanted` is not listed, index 0 is chosen, or -1 when the list is
// empty, and Store then saves that choice.
void PropPageVoIPConnection::FillAccounts(const std::wstring& wanted) {
  auto* combo = ItemAs<QComboBox>(kAccount);
  if (!combo) return;
  // Refilling emits currentIndexChanged. The old flag is restored at the end, not set to false,
  // because Create calls this while it is still muting changes.
  const bool wasInitialising = initialising_;
  initialising_ = true;
  combo->clear();
  int selected = -1;
  for (const auto& [guid, connection] : accounts_) {
    if (connection->GetEditState() == kEditDeleted) continue;
    combo->addItem(Platform::ToQString(connection->GetAccountName()), Platform::ToQString(guid));
    if (guid == wanted) selected = combo->count() - 1;
  }
  combo->setCurrentIndex(selected >= 0 ? selected : (combo->count() > 0 ? 0 : -1));
  initialising_ = wasInitialising;
}

std::wstring PropPageVoIPConnection::SelectedAccountGuid() const {
  auto* combo = ItemAs<QComboBox>(kAccount);
  // An index of -1 means that nothing is selected, which gives an empty GUID.
  if (!combo || combo->currentIndex() < 0) return {};
  return Platform::FromQString(combo->currentData().toString());
}

bool PropPageVoIPConnection::IsPhoneEnabled() const {
  auto* box = ItemAs<QCheckBox>(kEnabled);
  return box && box->isChecked();
}

// kEnabled is left out of the list so that the user can switch the phone on again. Disabled
// controls keep their contents, and Store still saves them. The controls must exist, since
// Item(id) is dereferenced untested.
void PropPageVoIPConnection::SetEnabledState() {
  const bool wasInitialising = initialising_;
  initialising_ = true;
  const bool on = IsPhoneEnabled();
  for (int id : {kAccountLabel, kAccount, kNameLabel, kAuthLabel, kPassLabel, kDomainLabel,
                 kProxyLabel, kName, kAuth, kPass, kDomain, kProxy, kAutoRegister, kTabSettings,
                 kAdvanced})
    Item(id)->setEnabled(on);
  initialising_ = wasInitialising;
}

void PropPageVoIPConnection::Changed() {
  if (!initialising_) page_.OnChildChanged();
}

// values_ changes only when the dialog is accepted, and the page is told only if the dialog
// reports a modification.
void PropPageVoIPConnection::OnAdvanced() {
  PropPageVoIPConAdvanced dialog(values_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  values_ = dialog.values();
  if (dialog.IsModified()) Changed();
}

void PropPageVoIPConnection::OnTabSettings() {
  // Both dialogs start from values_ and give the whole struct back, so each one starts with what
  // the other had accepted before.
  PropPageVoIPTabSettings dialog(values_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  values_ = dialog.values();
  if (dialog.IsModified()) Changed();
}

// Needs Create to have run, as the check box and the proxy field are used without a test. The
// other SIP fields are not written here; EditedAccount returns them.
void PropPageVoIPConnection::Store(SettingsVoIP& settings) const {
  settings.ENABLED = IsPhoneEnabled() ? 1 : 0;
  settings.ACCOUNTID = SelectedAccountGuid();
  settings.AUTOREGISTER = ItemAs<QCheckBox>(kAutoRegister)->isChecked() ? 1 : 0;
  settings.TABINCOMING = values_.tabIncoming;
  settings.TABOUTGOING = values_.tabOutgoing;
  settings.TABCLICKTOCALL = values_.tabClickToCall;
  settings.STUNSERVER = values_.stunServer;
  settings.USEICE = values_.useIce ? 1 : 0;
  settings.USERPORT = values_.useRport ? 1 : 0;
  settings.TCPUDPPORT = values_.sipPort;
  settings.RTPPORT = values_.rtpPort;
  settings.PROXYSERVER = Platform::FromQString(ItemAs<QLineEdit>(kProxy)->text());
}

SipCredentials PropPageVoIPConnection::EditedAccount() const {
  SipCredentials account;
  account.Name = Platform::FromQString(ItemAs<QLineEdit>(kName)->text());
  account.Auth = Platform::FromQString(ItemAs<QLineEdit>(kAuth)->text());
  account.Pass = Platform::FromQString(ItemAs<QLineEdit>(kPass)->text());
  account.Domain = Platform::FromQString(ItemAs<QLineEdit>(kDomain)->text());
  return account;
}

}  // namespace QN

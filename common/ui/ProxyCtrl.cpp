/*
 * Shows a proxy record as a form inside a parent widget and reads the user's edits back out of it.
 * The constructor builds the controls, Create places them in the parent, and Refresh copies the
 * stored record into the fields. From then on the fields hold the current values: edits do not
 * flow back into settings_, and GetSettings reads the controls alone. The chosen proxy type
 * decides which authentication methods are listed, and both together decide whether user and
 * password can be edited.
 */
#include "common/ui/ProxyCtrl.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include "common/Log.h"
#include "platform/core/SecretProtection.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"

namespace Telvar {
namespace {

// Combo indexes are compared with and returned as ProxySettings values, so the order of both lists
// is part of the record's meaning.
const wchar_t* const kTypeNames[] = {L"None", L"SOCKS4", L"SOCKS5", L"HTTP"};
const wchar_t* const kAuthNames[] = {L"None", L"Basic", L"Digest", L"NTLM"};

}  // namespace

ProxyCtrl::ProxyCtrl(ProxyCtrlEvents* events) : Dialog(nullptr), events_(events) {
  // A dialog is a top-level window by default; the plain widget type lets it sit inside a parent.
  setWindowFlags(Qt::Widget);
  AddItem<QGroupBox>(kGroup);
  AddItem<QLabel>(kTypeLabel);
  auto* type = AddItem<QComboBox>(kType);
  auto* line = AddItem<QFrame>(kLine);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  AddItem<QLabel>(kHostLabel);
  auto* host = AddItem<QLineEdit>(kHost);
  AddItem<QLabel>(kPortLabel);
  auto* port = AddItem<QLineEdit>(kPort);
  port->setValidator(new QIntValidator(0, 99999, port));
  AddItem<QLabel>(kAuthLabel);
  auto* auth = AddItem<QComboBox>(kAuth);
  AddItem<QLabel>(kUserLabel);
  auto* user = AddItem<QLineEdit>(kUser);
  AddItem<QLabel>(kPasswordLabel);
  auto* password = AddItem<QLineEdit>(kPassword);
  password->setEchoMode(QLineEdit::Password);
  auto* tunnel = AddItem<QCheckBox>(kTunnel);

  SetItemTextById(kTunnel, L"IDS_TPC_USEHTTPTUNNELING");
  SetItemTextById(kGroup, L"IDS_TPC_FRAME1");
  // The label ids run from 2000 to 2005 without a gap: i = 3 gives kAuthLabel the text
  // IDS_TPC_LABEL4.
  for (int i = 0; i < 6; ++i)
    SetItemTextById(kTypeLabel + i, L"IDS_TPC_LABEL" + std::to_wstring(i + 1));
  for (const wchar_t* name : kTypeNames) type->addItem(Platform::ToQString(name));

  // The signals connected here follow user actions, not setCurrentIndex, setText or setChecked, so
  // filling the fields from code does not count as an edit.
  connect(type, &QComboBox::activated, this, [this] { OnTypeChanged(true); });
  connect(auth, &QComboBox::activated, this, [this] {
    ApplyAuthRule();
    Changed();
  });
  for (QLineEdit* edit : {host, port, user, password})
    connect(edit, &QLineEdit::textEdited, this, &ProxyCtrl::Changed);
  connect(tunnel, &QCheckBox::clicked, this, &ProxyCtrl::Changed);

  LayOut(Units().X(250));
  Refresh();
}

// Stacks the rows from the top, all as tall as the tallest field, and takes the control's height
// from where the last one ends. It measures the label texts, so they must be set before it runs.
void ProxyCtrl::LayOut(int width) {
  static constexpr int kRows[] = {kTypeLabel, kHostLabel, kPortLabel,
                                  kAuthLabel, kUserLabel, kPasswordLabel};
  static constexpr int kFields[] = {kType, kHost, kPort, kAuth, kUser, kPassword};
  const DialogUnits du = Units();
  // The labels' column is as wide as its longest text; the fields take the rest.
  int labelWidth = du.X(40);
  for (int id : kRows)
    labelWidth = std::max(labelWidth, Item(id)->fontMetrics().horizontalAdvance(
                                          ItemAs<QLabel>(id)->text()) + du.X(2));
  const int left = du.X(7), right = width - du.X(7);
  // Long label texts must leave room for the fields: with 200 pixels between the margins, the
  // labels get at most 100.
  labelWidth = std::min(labelWidth, (right - left) / 2);
  const int fieldLeft = left + labelWidth + du.X(4);
  int rowHeight = du.Y(14);
  for (int id : kFields) rowHeight = std::max(rowHeight, Item(id)->sizeHint().height());
  int y = fontMetrics().height() + du.Y(5);  // below the frame's title
  for (size_t i = 0; i < std::size(kRows); ++i) {
    if (i == 1) {
      PlaceItem(kLine, left, y, right - left, 2);
      y += du.Y(5);
    }
    Item(kRows[i])->setGeometry(left, y, labelWidth, rowHeight);
    PlaceItem(kFields[i], fieldLeft, y, right - fieldLeft, rowHeight);
    y += rowHeight + du.Y(4);
  }
  const int boxHeight = std::max(rowHeight, Item(kTunnel)->sizeHint().height());
  PlaceItem(kTunnel, left, y, right - left, boxHeight);
  const int height = y + boxHeight + du.Y(7);
  setFixedSize(width, height);
  PlaceItem(kGroup, 0, 0, width, height);
}

// An empty path means there is no key, and Create then loads nothing. Call this before Create,
// which reads the key.
void ProxyCtrl::SetRegistryKey(HKEY root, const std::wstring& keyPath) {
  hasRegistryKey_ = !keyPath.empty();
  registryRoot_ = root;
  registryKey_ = keyPath;
}

bool ProxyCtrl::Create(QWidget* parent, int x, int y, int width, bool loadFromRegistry) {
  if (!parent) return false;
  // Changing the parent or the window flags hides a widget, so show() has to come after both.
  setParent(parent);
  setWindowFlags(Qt::Widget);
  move(x, y);
  LayOut(width);
  show();
  if (loadFromRegistry && hasRegistryKey_)
    SetSettings(LoadFromRegistry(registryRoot_, registryKey_), true);
  // Also brings up a record that SetSettings stored earlier without a refresh.
  Refresh();
  return true;
}

// Without refresh the fields keep their old values, and GetSettings returns those until the next
// Refresh.
void ProxyCtrl::SetSettings(const ProxySettings& settings, bool refresh) {
  settings_ = settings;
  if (refresh) Refresh();
}

int ProxyCtrl::SelectedType() const { return ItemAs<QComboBox>(kType)->currentIndex(); }

// Digest and NTLM are offered for HTTP alone. Clearing the list loses the selection, so it is set
// again from the stored record, capped at Basic, the highest index that exists for every type.
void ProxyCtrl::FillAuthCombo(int type) {
  auto* auth = ItemAs<QComboBox>(kAuth);
  auth->clear();
  auth->addItem(Platform::ToQString(kAuthNames[0]));
  auth->addItem(Platform::ToQString(kAuthNames[1]));
  if (type == ProxySettings::kHttp) {
    auth->addItem(Platform::ToQString(kAuthNames[2]));
    auth->addItem(Platform::ToQString(kAuthNames[3]));
  }
  auth->setCurrentIndex(std::min(1, settings_.authType));
}

// The authentication list is refilled before ApplyAuthRule because that reads its selection.
// Refresh passes false, so showing a record is not reported as a change.
void ProxyCtrl::OnTypeChanged(bool byUser) {
  const int type = SelectedType();
  const bool any = type != ProxySettings::kNone;
  for (int id : {kHost, kPort, kAuth, kHostLabel, kPortLabel, kAuthLabel})
    Item(id)->setEnabled(any);
  Item(kTunnel)->setEnabled(type == ProxySettings::kHttp);
  FillAuthCombo(type);
  ApplyAuthRule();
  if (byUser) Changed();
}

// A user name needs both a proxy type and an authentication method; a password also needs a type
// other than SOCKS4. Disabled fields keep their text.
void ProxyCtrl::ApplyAuthRule() {
  const int type = SelectedType();
  const int auth = ItemAs<QComboBox>(kAuth)->currentIndex();
  const bool user = type != ProxySettings::kNone && auth > ProxySettings::kAuthNone;
  const bool password = user && type != ProxySettings::kSocks4;
  Item(kUserLabel)->setEnabled(user);
  Item(kUser)->setEnabled(user);
  Item(kPasswordLabel)->setEnabled(password);
  Item(kPassword)->setEnabled(password);
}

void ProxyCtrl::Refresh() {
  filling_ = true;
  // The type goes first because OnTypeChanged rebuilds the authentication list from it.
  ItemAs<QComboBox>(kType)->setCurrentIndex(std::clamp(settings_.type, 0, 3));
  OnTypeChanged(false);
  auto* auth = ItemAs<QComboBox>(kAuth);
  // A stored 3 (NTLM) is selected under HTTP, whose list has four entries; under SOCKS5 the list
  // has two, so the selection stays at Basic.
  if (settings_.authType >= 0 && settings_.authType < auth->count())
    auth->setCurrentIndex(settings_.authType);
  ApplyAuthRule();
  ItemAs<QLineEdit>(kHost)->setText(Platform::ToQString(settings_.host));
  ItemAs<QLineEdit>(kPort)->setText(QString::number(settings_.port));
  ItemAs<QLineEdit>(kUser)->setText(Platform::ToQString(settings_.user));
  ItemAs<QLineEdit>(kPassword)->setText(Platform::ToQString(settings_.password));
  ItemAs<QCheckBox>(kTunnel)->setChecked(settings_.useTunneling &&
                                         settings_.type == ProxySettings::kHttp);
  filling_ = false;
}

void ProxyCtrl::Changed() {
  if (!filling_ && events_) events_->OnProxySettingsChanged();
}

void ProxyCtrl::GetSettings(ProxySettings& out) const {
  out.host = Platform::FromQString(ItemAs<QLineEdit>(kHost)->text());
  out.user = Platform::FromQString(ItemAs<QLineEdit>(kUser)->text());
  out.password = Platform::FromQString(ItemAs<QLineEdit>(kPassword)->text());
  out.port = static_cast<uint16_t>(ItemAs<QLineEdit>(kPort)->text().toUInt() & 0xFFFF);
  out.useTunneling = ItemAs<QCheckBox>(kTunnel)->isChecked();
  // Without a host there is no proxy, whatever type is selected; in the same way, an empty user
  // name turns authentication off.
  out.type = out.host.empty() ? ProxySettings::kNone : SelectedType();
  out.authType =
      out.user.empty() ? ProxySettings::kAuthNone : ItemAs<QComboBox>(kAuth)->currentIndex();
}

// Values that are missing leave the defaults of ProxySettings in place, as does a key that cannot
// be opened. The host is read before the tunnelling flag because an empty host resets the type,
// and tunnelling counts only with HTTP.
ProxySettings ProxyCtrl::LoadFromRegistry(HKEY root, const std::wstring& keyPath) {
  ProxySettings s;
  RegistryKey key;
  if (!key.Create(root, keyPath, KEY_ALL_ACCESS)) return s;
  uint32_t value = 0;
  if (key.GetDWORD(L"QNProxyType", value)) s.type = static_cast<int32_t>(value);
  key.GetString(L"QNProxyHostName", s.host);
  if (s.host.empty()) s.type = ProxySettings::kNone;
  if (key.GetDWORD(L"QNProxyPortNumber", value)) s.port = static_cast<uint16_t>(value & 0xFFFF);
  if (key.GetDWORD(L"QNProxyUseTunneling", value))
    s.useTunneling = value == 1 && s.type == ProxySettings::kHttp;
  if (key.GetDWORD(L"QNProxyAuthType", value)) s.authType = static_cast<int32_t>(value);
  if (s.authType != ProxySettings::kAuthNone) {
    key.GetString(L"QNProxyUserName", s.user);
    // Only the protected form is read: a clear-text password is never taken.
    uint32_t size = 0;
    // The first query asks for the size alone, so that the buffer fits the data. If reading or
    // unprotecting then fails, the password stays as it was and the rest of the record is still
    // returned.
    if (key.QueryValue(L"QNProxyPasswordCrypt", nullptr, size) && size > 0) {
      std::string blob(size, '\0');
      std::string secret;
      if (key.GetBinary(L"QNProxyPasswordCrypt", blob.data(), size) &&
          Platform::UnprotectSecret(blob, secret) == Platform::SecretError::None) {
        s.password = Platform::Utf8ToWide(secret);
      } else {
        Log(Platform::kLogWarning, L"The saved proxy password could not be read; it was not used.");
      }
    }
  }
  return s;
}

}  // namespace Telvar

/*
 * Drives the small dialogs and composite controls as a user would: values are set, child widgets
 * are reached by control id and clicked or typed into, and the results are read back through
 * getters and callbacks. A modal dialog blocks in exec, so its user actions are registered with
 * OnNextModal beforehand and run once it is open. The proxy tests also go through the registry and
 * the secret protection of the platform layer.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "common/ui/HotkeyCtrl.h"
#include "common/ui/NeedPasswordDialog.h"
#include "common/ui/ProxyCtrl.h"
#include "common/ui/TextEntryDialogs.h"
#include "platform/core/SecretProtection.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

using Telvar::ProxyCtrl;

// Counts the change notices, so a test can tell a user's edit from filling by code.
class CountingEvents : public Telvar::ProxyCtrlEvents {
 public:
  void OnProxySettingsChanged() override { ++changes; }
  int changes = 0;
};

class SmallDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { UiTest::EnsureApp(); }
  TestSupport::IsolatedUser user;
};

TEST_F(SmallDialogsTest, ProxyControlRulesAndRoundTrip) {
  QWidget page;
  CountingEvents events;
  ProxyCtrl ctrl(&events);
  ASSERT_TRUE(ctrl.Create(&page, 11, 11, 400, false));
  ProxySettings in;
  in.type = ProxySettings::kHttp;
  in.authType = ProxySettings::kAuthDigest;
  in.host = L"proxy.local";
  in.port = 443;
  in.user = L"agent";
  in.password = L"s3cret";
  in.useTunneling = true;
  // Filling must restore every field, including an authentication type other than the default,
  // because the settings read back are compared as a whole.
  ctrl.SetSettings(in, true);
  EXPECT_EQ(ctrl.ItemAs<QComboBox>(ProxyCtrl::kAuth)->currentText(), QStringLiteral("Digest"));
  EXPECT_EQ(events.changes, 0) << "filling is not a user change";
  ProxySettings out;
  ctrl.GetSettings(out);
  EXPECT_EQ(out, in);

  auto* type = ctrl.ItemAs<QComboBox>(ProxyCtrl::kType);
  type->setCurrentIndex(ProxySettings::kSocks4);
  // Qt sends activated only when a user picks an entry, not on setCurrentIndex, so the test emits
  // it to trigger the control's reaction.
  emit type->activated(ProxySettings::kSocks4);
  EXPECT_FALSE(ctrl.Item(ProxyCtrl::kPassword)->isEnabled()) << "SOCKS4 has no password";
  EXPECT_FALSE(ctrl.Item(ProxyCtrl::kTunnel)->isEnabled());
  EXPECT_EQ(events.changes, 1);
  type->setCurrentIndex(ProxySettings::kHttp);
  emit type->activated(ProxySettings::kHttp);
  // Digest was chosen at the start; the detour over SOCKS4 and back to HTTP does not bring it
  // back.
  EXPECT_EQ(ctrl.ItemAs<QComboBox>(ProxyCtrl::kAuth)->currentText(), QStringLiteral("Basic"))
      << "after a type change the authentication falls back to Basic";
  type->setCurrentIndex(ProxySettings::kNone);
  emit type->activated(ProxySettings::kNone);
  EXPECT_FALSE(ctrl.Item(ProxyCtrl::kHost)->isEnabled());
  EXPECT_FALSE(ctrl.Item(ProxyCtrl::kAuth)->isEnabled());

  // No activated signal this time: GetSettings reads the widgets as they stand, so the index alone
  // is enough.
  type->setCurrentIndex(ProxySettings::kHttp);
  ctrl.ItemAs<QLineEdit>(ProxyCtrl::kHost)->clear();
  ctrl.ItemAs<QLineEdit>(ProxyCtrl::kUser)->clear();
  // GetSettings overrides the selected type and authentication when the field they depend on is
  // empty, whatever the combo boxes show.
  ctrl.GetSettings(out);
  EXPECT_EQ(out.type, ProxySettings::kNone) << "no host means no proxy";
  EXPECT_EQ(out.authType, ProxySettings::kAuthNone) << "no user means no authentication";
}

TEST_F(SmallDialogsTest, ProxyRegistryValuesAndTheProtectedPassword) {
  const std::wstring keyPath = L"Software\\Telvar\\Proxy";
  RegistryKey key;
  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, keyPath));
  key.SetDWORD(L"QNProxyType", 3);
  key.SetString(L"QNProxyHostName", L"proxy.local");
  // 65616 is 65536 + 80, one more than 16 bits can hold by a wide margin, so only the 80 survives.
  key.SetDWORD(L"QNProxyPortNumber", 65616);
  key.SetDWORD(L"QNProxyUseTunneling", 1);
  key.SetDWORD(L"QNProxyAuthType", 1);
  key.SetString(L"QNProxyUserName", L"agent");
  key.SetString(L"QNProxyPassword", L"clear-text");
  ProxySettings s = ProxyCtrl::LoadFromRegistry(HKEY_CURRENT_USER, keyPath);
  EXPECT_EQ(s.port, 80) << "the low 16 bits of 65616";
  EXPECT_TRUE(s.useTunneling);
  EXPECT_EQ(s.user, L"agent");
  EXPECT_EQ(s.password, L"") << "a clear-text password is never taken";

  std::string blob;
  ASSERT_EQ(Platform::ProtectSecret("pr0tected", blob), Platform::SecretError::None);
  // The protected form lives in a binary value of its own. The clear-text value is still in the
  // key and must not win over it.
  key.SetBinary(L"QNProxyPasswordCrypt", blob.data(), static_cast<uint32_t>(blob.size()));
  EXPECT_EQ(ProxyCtrl::LoadFromRegistry(HKEY_CURRENT_USER, keyPath).password, L"pr0tected");
  // Data that cannot be unprotected gives an empty password, with no falling back to the
  // clear-text value.
  key.SetBinary(L"QNProxyPasswordCrypt", "junk", 4);
  EXPECT_EQ(ProxyCtrl::LoadFromRegistry(HKEY_CURRENT_USER, keyPath).password, L"");
}

TEST_F(SmallDialogsTest, HotkeyPickerTakesTabAndFormatsThroughTheCallback) {
  QWidget page;
  HotkeyCtrl picker;
  ASSERT_TRUE(picker.Create(&page, 5, 5));
  std::vector<uint32_t> assigned;
  int removed = 0;
  // Three callbacks in order: one turns a hot key into text and returns false for a key it does
  // not know, one takes the key on Assign, one answers Remove.
  picker.SetCallbacks(
      [](uint32_t hotKey, std::wstring& text) {
        if (hotKey != 0x20009) return false;
        text = L"Ctrl+Tab";
        return true;
      },
      [&](uint32_t hotKey) { assigned.push_back(hotKey); }, [&] { ++removed; });
  // A widget can take the keyboard focus only in a window that is shown.
  page.show();
  picker.Item(HotkeyCtrl::kKey)->setFocus();
  QTest::keyClick(picker.Item(HotkeyCtrl::kKey), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(picker.GetHotKey(), 0x20009u) << "Ctrl+Tab is taken, not a focus move";
  EXPECT_EQ(picker.ItemAs<QLineEdit>(HotkeyCtrl::kText)->text(), QStringLiteral("Ctrl+Tab"));
  // Assign passes on the key that was just typed, without a SetHotKey from outside.
  picker.ItemAs<QPushButton>(HotkeyCtrl::kAssign)->click();
  EXPECT_EQ(assigned, std::vector<uint32_t>{0x20009});
  picker.SetHotKey(0xC0025);
  EXPECT_EQ(picker.ItemAs<QLineEdit>(HotkeyCtrl::kText)->text(), QStringLiteral("IDS_HOTKEYS_NONE"))
      << "a hot key the callback does not know shows the none text";
  picker.ItemAs<QPushButton>(HotkeyCtrl::kRemove)->click();
  EXPECT_EQ(removed, 1);
  picker.EnableControls(false);
  EXPECT_FALSE(picker.Item(HotkeyCtrl::kAssign)->isEnabled());
}

TEST_F(SmallDialogsTest, PasswordPromptEnablesOkOnlyWithAPassword) {
  QN::NeedPasswordDialog dialog;
  dialog.SetUserName(L"agent");
  dialog.SetAccountName(L"Support");
  dialog.SetRemember(true);
  // Carries the values set above into the child widgets, which lets them be inspected before exec.
  dialog.Prepare();
  auto* ok = dialog.ItemAs<QPushButton>(QN::NeedPasswordDialog::kOk);
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_TRUE(dialog.ItemAs<QCheckBox>(QN::NeedPasswordDialog::kRemember)->isChecked());
  UiTest::OnNextModal([](QWidget* d) {
    auto* dlg = static_cast<QN::NeedPasswordDialog*>(d);
    // Typing is what enables OK. Without it the click below would have no effect on a disabled
    // button and exec would not return.
    QTest::keyClicks(dlg->Item(QN::NeedPasswordDialog::kPassword), "pa55");
    // Clearing the box must show in GetRemember although SetRemember put it to true.
    dlg->ItemAs<QCheckBox>(QN::NeedPasswordDialog::kRemember)->setChecked(false);
    dlg->ItemAs<QPushButton>(QN::NeedPasswordDialog::kOk)->click();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetPassword(), L"pa55");
  EXPECT_FALSE(dialog.GetRemember());

  // The same dialog behind the prompt a login asks through.
  QN::NeedPasswordPrompt prompt(nullptr);
  QN::SetPasswordPrompt(&prompt);
  UiTest::OnNextModal([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  // Both are in-out arguments: the dialog may change them only when it is accepted.
  std::wstring password = L"unchanged";
  bool remember = true;
  EXPECT_FALSE(QN::GetPasswordPrompt()->AskForPassword(L"agent", L"Support", password, remember));
  EXPECT_EQ(password, L"unchanged") << "cancel leaves the account as it was";
  UiTest::OnNextModal([](QWidget* d) {
    auto* dlg = static_cast<QN::NeedPasswordDialog*>(d);
    // The box starts from the remember value passed in, which the cancelled call before left true.
    EXPECT_TRUE(dlg->ItemAs<QCheckBox>(QN::NeedPasswordDialog::kRemember)->isChecked());
    QTest::keyClicks(dlg->Item(QN::NeedPasswordDialog::kPassword), "new");
    dlg->ItemAs<QPushButton>(QN::NeedPasswordDialog::kOk)->click();
  });
  EXPECT_TRUE(QN::GetPasswordPrompt()->AskForPassword(L"agent", L"Support", password, remember));
  EXPECT_EQ(password, L"new");
  EXPECT_TRUE(remember);
  // The registered pointer refers to a local object, so it is withdrawn before that goes out of
  // scope.
  QN::SetPasswordPrompt(nullptr);
}

TEST_F(SmallDialogsTest, TextEntryDialogs) {
  CMultiLineTextEntry note(L"Add note", L"Note:");
  UiTest::OnNextModal([](QWidget* d) {
    auto* dlg = static_cast<CMultiLineTextEntry*>(d);
    dlg->ItemAs<QPlainTextEdit>(CMultiLineTextEntry::kEdit)->setPlainText("line 1\nline 2");
    // Resizing while the dialog is open runs its layout code before the text is accepted.
    dlg->resize(dlg->width() + 100, dlg->height() + 50);
    dlg->ItemAs<QPushButton>(CMultiLineTextEntry::kOk)->click();
  });
  EXPECT_EQ(note.exec(), QDialog::Accepted);
  EXPECT_EQ(note.GetText(), L"line 1\nline 2");

  CLineTextEntry url(L"Push URL", L"Address:");
  UiTest::OnNextModal([](QWidget* d) {
    // The text reaches the edit field but not GetText, because the dialog is then rejected.
    static_cast<CLineTextEntry*>(d)->ItemAs<QLineEdit>(CLineTextEntry::kEdit)->setText("typed");
    static_cast<QDialog*>(d)->reject();
  });
  EXPECT_EQ(url.exec(), QDialog::Rejected);
  EXPECT_EQ(url.GetText(), L"") << "cancelling leaves the entered text empty";
}

}  // namespace

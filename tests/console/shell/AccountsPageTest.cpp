// The accounts page and the account dialog off screen: scripted dialogs and message boxes, the
// list, the enabling rules, the checks of the fields and the notices to subscribers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "common/RegistryKey.h"
#include "common/ui/ListPropPage.h"
#include "common/ui/MsgBox.h"
#include "common/ui/Wizard.h"
#include "console/shell/AccountDlg.h"
#include "console/shell/AccountListCtrl.h"
#include "console/shell/PropPageAccounts.h"
#include "console/shell/TabColorPicker.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/console/shell/AccountsTestSupport.h"
#include "tests/common/ui/MsgBoxAnswer.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::AccountDlg;
using QN::PropPageAccounts;
using TestSupport::MakeAccount;
using TestSupport::RecordingAccounts;

// SetUp points the message box at this key and Remember writes under it. Both must use the same
// one, or a remembered answer would not be found.
const std::wstring kStore = L"Software\\Telvar\\TelvarDesktop\\MsgBox";

using TestSupport::AnswerNext;

// Plants an answer as if an earlier question had stored it, so it takes effect from the next
// question with this prompt on.
void Remember(const std::wstring& prompt, int answer) {
  TestSupport::RememberAnswer(kStore, prompt, answer);
}

// Keeps the notices in the order they arrive. The data pointer is stored as it comes and only
// compared by address, not followed.
class Heard : public Telvar::PropSubscriber {
 public:
  void OnPropertyChanged(int key, int value, void* data) override {
    notices.push_back({key, value, data});
  }
  struct Notice {
    int key, value;
    void* data;
  };
  std::vector<Notice> notices;
};

class AccountsUiTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. Qt needs the application object before any
  // widget is made, and the language file has to be loaded because the expected texts are looked
  // up with LangString.
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(
        Platform::Utf8ToWide(TestSupport::SourceDir() + "/resources/lang/default.xml")));
  }
  // The fixture's members are constructed before SetUp runs, so the isolated user is already in
  // place when the store is chosen.
  void SetUp() override { Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, kStore); }

  // Reads a field whatever its widget is. qobject_cast gives null for another class and for a null
  // item, so both end in the empty string.
  std::wstring Text(QWidget* dialog, int id) {
    QWidget* item = Platform::FindDialogItem(dialog, id);
    if (auto* edit = qobject_cast<QLineEdit*>(item)) return Platform::FromQString(edit->text());
    if (auto* combo = qobject_cast<QComboBox*>(item))
      return Platform::FromQString(combo->currentText());
    return {};
  }
  // The address field is an editable combo box, where setEditText replaces the typed text without
  // choosing a list entry; the other fields are plain line edits. Either way the text that Prepare
  // put there is replaced.
  static void Type(AccountDlg& dialog, int id, const std::wstring& text) {
    if (auto* combo = dialog.ItemAs<QComboBox>(id)) combo->setEditText(Platform::ToQString(text));
    else dialog.ItemAs<QLineEdit>(id)->setText(Platform::ToQString(text));
  }
  // setChecked does not emit clicked, so the enabling rules, which a user's click would run, are
  // called by hand.
  static void Check(AccountDlg& dialog, int id, bool on) {
    dialog.ItemAs<QCheckBox>(id)->setChecked(on);
    dialog.ApplyEnablingRules();
  }

  // Declared before the fake UI, so it is set up first and taken down last.
  TestSupport::IsolatedUser user;
  TestSupport::FakeUi ui;
};

// ---- the account dialog -----------------------------------------------------------------------

TEST_F(AccountsUiTest, DialogEnablingRules) {
  // The override box follows auto login, the status list needs both auto login and the override,
  // and the password fields follow the remember box alone. In the last row the override is checked
  // but auto login is off, so the box and the list are both disabled while the passwords stay
  // enabled.
  const struct {
    bool autoLogin, override, remember;
    bool overrideEnabled, statusEnabled, passwordsEnabled;
  } cases[] = {
      {false, false, false, false, false, false}, {true, false, true, true, false, true},
      {true, true, false, true, true, false},     {false, true, true, false, false, true},
  };
  AccountDlg dialog;
  dialog.Prepare(AccountDlg::kAdd);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.autoLogin << c.override << c.remember);
    dialog.ItemAs<QCheckBox>(AccountDlg::kAutoLogin)->setChecked(c.autoLogin);
    dialog.ItemAs<QCheckBox>(AccountDlg::kOverrideStatus)->setChecked(c.override);
    // A click runs the rules, as the user's does.
    auto* remember = dialog.ItemAs<QCheckBox>(AccountDlg::kRememberPassword);
    // Set to the opposite first, so that the click ends on the wanted value: for true the box goes
    // to false and the click brings it to true.
    remember->setChecked(!c.remember);
    remember->click();
    EXPECT_EQ(dialog.Item(AccountDlg::kOverrideStatus)->isEnabled(), c.overrideEnabled);
    EXPECT_EQ(dialog.Item(AccountDlg::kStatusList)->isEnabled(), c.statusEnabled);
    EXPECT_EQ(dialog.Item(AccountDlg::kPassword)->isEnabled(), c.passwordsEnabled);
    EXPECT_EQ(dialog.Item(AccountDlg::kPassword2)->isEnabled(), c.passwordsEnabled);
  }
}

TEST_F(AccountsUiTest, DialogStartsFromTheModeAndTheAccount) {
  AccountDlg add;
  // The https address is passed first, but the http one is preselected: at the fifth character the
  // colon sorts before the s.
  add.SetKnownAddresses({L"https://b.test/", L"http://a.test/"});
  add.Prepare(AccountDlg::kAdd);
  EXPECT_EQ(add.windowTitle(), QStringLiteral("Add Account"));
  EXPECT_EQ(Text(&add, AccountDlg::kUrl), L"http://a.test/") << "the first known address";
  EXPECT_EQ(add.ItemAs<QComboBox>(AccountDlg::kUrl)->count(), 2);
  EXPECT_TRUE(add.ItemAs<QCheckBox>(AccountDlg::kAutoLogin)->isChecked());
  EXPECT_TRUE(add.ItemAs<QCheckBox>(AccountDlg::kRememberPassword)->isChecked());

  QN::AccountInfo account = MakeAccount(L"Desk", L"https://desk.test/", L"ann", L"stored");
  account.SetRememberPassword(false);  // a stored password checks the box all the same
  // Auto login off with the override on: the stored override is kept, but its box must come up
  // disabled, as checked below.
  account.SetAutoLogin(false);
  account.SetUseOverrideStatus(true);
  account.SetOverrideStatus(4);
  account.SetTabHue(5);
  AccountDlg edit;
  edit.SetAccount(account);
  edit.Prepare(AccountDlg::kEdit);
  EXPECT_EQ(edit.windowTitle(), QStringLiteral("Edit Account"));
  EXPECT_EQ(Text(&edit, AccountDlg::kName), L"Desk");
  EXPECT_EQ(Text(&edit, AccountDlg::kUrl), L"https://desk.test/");
  EXPECT_EQ(Text(&edit, AccountDlg::kUser), L"ann");
  // The stored password is not shown in the field. An empty pair of fields on an edit means that
  // it is kept, so the blank here does not lose it.
  EXPECT_EQ(Text(&edit, AccountDlg::kPassword), L"");
  EXPECT_TRUE(edit.ItemAs<QCheckBox>(AccountDlg::kRememberPassword)->isChecked());
  EXPECT_FALSE(edit.ItemAs<QCheckBox>(AccountDlg::kAutoLogin)->isChecked());
  EXPECT_FALSE(edit.Item(AccountDlg::kOverrideStatus)->isEnabled());
  // Status 4 is shown by its text; the value is not a position in the list, as a later test shows
  // with position 3 and status 7.
  EXPECT_EQ(edit.ItemAs<QComboBox>(AccountDlg::kStatusList)->currentText(),
            QStringLiteral("Back in 5 minutes"));
  EXPECT_EQ(edit.picker()->GetHue(), 5);
  EXPECT_EQ(edit.picker()->Preview()->GetColour(), 5);
}

TEST_F(AccountsUiTest, DialogValidatesAllFieldsInOneMessage) {
  struct Case {
    const char* name;
    int mode;
    std::wstring account, url, user, password, password2;
    std::vector<const wchar_t*> errors;  // empty: accepted
  };
  // A missing scheme is accepted (desk.test), a foreign one is not. The password rule depends on
  // the mode: a new account with one field empty reports a blank password, an edit reports a
  // mismatch, and an edit with both empty passes. With everything empty there is one password
  // error, not a mismatch as well. Names made of blanks count as empty, yet a trailing blank makes
  // two passwords differ.
  const Case cases[] = {
      {"complete", AccountDlg::kAdd, L"Desk", L"desk.test", L"ann", L"pw", L"pw", {}},
      {"all empty", AccountDlg::kAdd, L"", L"", L"", L"", L"",
       {L"IDS_ACCOUNTDLG_ERR_ACCOUNTBLANK", L"IDS_ACCOUNTDLG_ERR_URLBLANK",
        L"IDS_ACCOUNTDLG_ERR_USERNAMEBLANK", L"IDS_ACCOUNTDLG_ERR_PASSWORDBLANK"}},
      {"blanks only", AccountDlg::kAdd, L"   ", L" \t", L"  ", L"pw", L"pw",
       {L"IDS_ACCOUNTDLG_ERR_ACCOUNTBLANK", L"IDS_ACCOUNTDLG_ERR_URLBLANK",
        L"IDS_ACCOUNTDLG_ERR_USERNAMEBLANK"}},
      {"an address with a blank inside", AccountDlg::kAdd, L"Desk", L"http://de sk.test/", L"ann",
       L"pw", L"pw", {L"IDS_ACCOUNTDLG_ERR_INVALIDURL"}},
      {"an address of another scheme", AccountDlg::kAdd, L"Desk", L"ftp://desk.test/", L"ann",
       L"pw", L"pw", {L"IDS_ACCOUNTDLG_ERR_INVALIDURL"}},
      {"new account, one password", AccountDlg::kAdd, L"Desk", L"desk.test", L"ann", L"pw", L"",
       {L"IDS_ACCOUNTDLG_ERR_PASSWORDBLANK"}},
      {"new account, passwords differ", AccountDlg::kAdd, L"Desk", L"desk.test", L"ann", L"pw",
       L"Pw", {L"IDS_ACCOUNTDLG_ERR_PASSWORDMISMATCH"}},
      {"passwords differ by a blank", AccountDlg::kAdd, L"Desk", L"desk.test", L"ann", L"pw ",
       L"pw", {L"IDS_ACCOUNTDLG_ERR_PASSWORDMISMATCH"}},
      {"edit, both passwords empty", AccountDlg::kEdit, L"Desk", L"desk.test", L"ann", L"", L"",
       {}},
      {"edit, one password", AccountDlg::kEdit, L"Desk", L"desk.test", L"ann", L"", L"pw",
       {L"IDS_ACCOUNTDLG_ERR_PASSWORDMISMATCH"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake UI belongs to the fixture and lives through all the cases, so boxes left from the
    // case before would spoil the count.
    ui.messageBox.shown.clear();
    AccountDlg dialog;
    dialog.SetAccount(MakeAccount(L"Old", L"http://old.test/", L"old", L"stored"));
    // Prepare fills the fields from the account given before it, so the typing has to come
    // afterwards or it would be overwritten.
    dialog.Prepare(c.mode);
    Type(dialog, AccountDlg::kName, c.account);
    Type(dialog, AccountDlg::kUrl, c.url);
    Type(dialog, AccountDlg::kUser, c.user);
    Type(dialog, AccountDlg::kPassword, c.password);
    Type(dialog, AccountDlg::kPassword2, c.password2);
    dialog.accept();
    if (c.errors.empty()) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_TRUE(ui.messageBox.shown.empty());
      continue;
    }
    // A QDialog that has not finished reports Rejected, so this shows that accept() returned
    // without closing the dialog.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(ui.messageBox.shown.size(), 1u) << "one message lists every failure";
    std::wstring listed;
    // The box lists the failures in the order of the fields (name, address, user, password), each
    // after its own line break, so the order of the errors in a case matters.
    for (const wchar_t* id : c.errors) listed += L"\n" + LangString(id);
    EXPECT_EQ(ui.messageBox.shown[0].text, LangFormat(L"IDS_ACCOUNTDLG_ERR_TEXT", listed));
    EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_ACCOUNTDLG_ERR_TITLE"));
    // The mask picks the icon bits out of the style; the button bits below them are not checked
    // here.
    EXPECT_EQ(ui.messageBox.shown[0].style & 0xF0u, Platform::MB_ICONERROR);
  }
}

TEST_F(AccountsUiTest, DialogStoresTrimmedNormalisedFieldsAndKeepsPasswordsAsTyped) {
  AccountDlg dialog;
  QN::AccountInfo account = MakeAccount(L"Old", L"http://old.test/", L"old", L"stored");
  account.SetOverrideStatus(5);  // none of the listed statuses
  dialog.SetAccount(account);
  dialog.Prepare(AccountDlg::kEdit);
  EXPECT_EQ(dialog.ItemAs<QComboBox>(AccountDlg::kStatusList)->currentIndex(), -1);
  Type(dialog, AccountDlg::kName, L"  Support desk ");
  Type(dialog, AccountDlg::kUrl, L" HTTPS://Desk.Test\\support\\INDEX.php ");
  Type(dialog, AccountDlg::kUser, L" ann ");
  // Blanks can be part of a password, so unlike the other fields it is stored untrimmed.
  Type(dialog, AccountDlg::kPassword, L" s3cret ");
  Type(dialog, AccountDlg::kPassword2, L" s3cret ");
  dialog.picker()->SetHue(3);
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  const QN::AccountInfo& stored = dialog.GetAccount();
  EXPECT_EQ(stored.GetName(), L"Support desk");
  EXPECT_EQ(stored.GetUrl(), L"HTTPS://Desk.Test/support/");
  EXPECT_EQ(stored.GetUser(), L"ann");
  EXPECT_EQ(stored.GetPassword(), L" s3cret ");
  EXPECT_EQ(stored.GetTabHue(), 3);
  EXPECT_EQ(stored.GetOverrideStatus(), 5) << "nothing selected keeps the stored status";

  // Both password fields left empty keep the stored password; a chosen status is stored.
  AccountDlg again;
  again.SetAccount(stored);
  again.Prepare(AccountDlg::kEdit);
  // Position 3 in the list stands for status 7, so the dialog has to translate the row and not
  // store its index.
  again.ItemAs<QComboBox>(AccountDlg::kStatusList)->setCurrentIndex(3);
  again.accept();
  ASSERT_EQ(again.result(), QDialog::Accepted);
  EXPECT_EQ(again.GetAccount().GetPassword(), L" s3cret ");
  EXPECT_EQ(again.GetAccount().GetOverrideStatus(), 7);
}

TEST_F(AccountsUiTest, DialogAsksBeforeForgettingThePassword) {
  // Brings the dialog to the state that raises the question: an account with a stored password
  // whose remember box is then unchecked. It is shown and activated because the first block checks
  // where the focus goes.
  auto prepared = [](AccountDlg& dialog) {
    dialog.SetAccount(MakeAccount(L"Desk", L"http://desk.test/", L"ann", L"stored"));
    dialog.Prepare(AccountDlg::kEdit);
    dialog.show();
    dialog.activateWindow();
    Check(dialog, AccountDlg::kRememberPassword, false);
  };
  {
    SCOPED_TRACE("No: the box is checked again and the password field has the focus");
    AccountDlg dialog;
    prepared(dialog);
    bool asked = false;
    // Armed before accept(), since the question is opened from inside that call. The number picks
    // the button: 1 is No here and 0 is Yes.
    AnswerNext(1, &asked);
    dialog.accept();
    EXPECT_TRUE(asked);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.ItemAs<QCheckBox>(AccountDlg::kRememberPassword)->isChecked());
    EXPECT_TRUE(dialog.Item(AccountDlg::kPassword)->isEnabled());
    EXPECT_EQ(dialog.focusWidget(), dialog.Item(AccountDlg::kPassword));
    EXPECT_TRUE(ui.messageBox.shown.empty()) << "no error list after No";
  }
  {
    SCOPED_TRACE("Yes: stored without a password");
    AccountDlg dialog;
    prepared(dialog);
    bool asked = false;
    AnswerNext(0, &asked);
    dialog.accept();
    EXPECT_TRUE(asked);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.GetAccount().GetRememberPassword());
    // A Yes drops the old password together with the flag; the stored one must not survive in the
    // account.
    EXPECT_EQ(dialog.GetAccount().GetPassword(), L"");
  }
  {
    SCOPED_TRACE("a remembered Yes skips the question");
    // This answer stays in the store after the block ends. The two blocks above therefore have to
    // run first, as their question would be skipped otherwise, and the block below overwrites it.
    Remember(AccountDlg::kRememberPassPrompt, Platform::IDYES);
    AccountDlg dialog;
    prepared(dialog);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  {
    SCOPED_TRACE("a remembered No is not used: the question comes");
    Remember(AccountDlg::kRememberPassPrompt, Platform::IDNO);
    AccountDlg dialog;
    prepared(dialog);
    bool asked = false;
    // Only a Yes may be replayed. A replayed No would refuse every OK without telling the user
    // why, so the box has to open again and needs an answer here.
    AnswerNext(0, &asked);
    dialog.accept();
    EXPECT_TRUE(asked);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
}

// ---- the page ---------------------------------------------------------------------------------

// A sheet holding the accounts page over a recording manager, with a subscriber of key 108.
struct PageScene {
  explicit PageScene(int action = 0, bool build = true) {
    auto owned = std::make_unique<RecordingAccounts>();
    // Taken before the ownership moves into the page; afterwards this pointer is the test's way to
    // reach the backend.
    backend = owned.get();
    // The GUID order (Zeta, alpha, Beta) differs from the sorted rows (Beta, Zeta, alpha), so a
    // test can tell the two orders apart. Only alpha is logged in, which makes it the account that
    // can raise the reconnect question.
    backend->AddLive(L"{1}", MakeAccount(L"Zeta", L"http://z.test/", L"zed"));
    backend->AddLive(L"{2}", MakeAccount(L"alpha", L"http://a.test/", L"al"), true);
    backend->AddLive(L"{3}", MakeAccount(L"Beta", L"http://b.test/", L"bee"));
    page = std::make_unique<PropPageAccounts>(std::move(owned), action);
    sheet.AddPage(page.get());
    auto subscription = std::make_unique<Telvar::PropSubscription>();
    subscription->subscriber = &heard;
    // The subscription holds a pointer to the keys, hence the static array; keyCount must match
    // its length.
    subscription->keys = kKeys;
    subscription->keyCount = 1;
    sheet.Subscribe(std::move(subscription));
    if (build) sheet.Build();
  }
  // Members are destroyed after this body, so the sheet is hidden while the page and the
  // subscriber still exist.
  ~PageScene() { sheet.hide(); }
  QN::AccountListCtrl* list() const { return page->list(); }
  // The first text of each row, name and user joined, in the order shown on screen.
  std::vector<std::wstring> Rows() const {
    std::vector<std::wstring> rows;
    for (int i = 0; i < list()->count(); ++i) rows.push_back(list()->RecordAt(i)->first);
    return rows;
  }
  // The next account dialog is filled by `fill` and ended with OK (or Cancel).
  void NextDialog(std::function<void(AccountDlg&)> fill, bool ok = true) {
    // Takes the place of running the dialog, so Prepare has to be called here. The captures are
    // copies because the runner is called after NextDialog has returned. If accept() refuses the
    // fields, the runner answers Cancel and the page sees a dialog that was given up. The casts
    // give every return the same type, which the lambda's deduced return type requires.
    page->SetDialogRunner([fill, ok](AccountDlg& dialog, int mode) {
      dialog.Prepare(mode);
      if (!ok) return static_cast<int>(AccountDlg::kCancel);
      fill(dialog);
      dialog.accept();
      return dialog.result() == QDialog::Accepted ? static_cast<int>(AccountDlg::kOk)
                                                  : static_cast<int>(AccountDlg::kCancel);
    });
  }

  static constexpr unsigned kKeys[] = {108};
  // Not owned: it points into the page and is valid as long as the page is.
  RecordingAccounts* backend = nullptr;
  std::unique_ptr<PropPageAccounts> page;  // outlives the sheet
  Telvar::ListPropSheet sheet;
  Heard heard;
};

void FillNew(AccountDlg& dialog) {
  dialog.ItemAs<QLineEdit>(AccountDlg::kName)->setText(QStringLiteral("Gamma"));
  dialog.ItemAs<QComboBox>(AccountDlg::kUrl)->setEditText(QStringLiteral("c.test"));
  dialog.ItemAs<QLineEdit>(AccountDlg::kUser)->setText(QStringLiteral("cy"));
  dialog.ItemAs<QLineEdit>(AccountDlg::kPassword)->setText(QStringLiteral("pw"));
  dialog.ItemAs<QLineEdit>(AccountDlg::kPassword2)->setText(QStringLiteral("pw"));
}

TEST_F(AccountsUiTest, PageListsAccountsSortedByCharacterCode) {
  PageScene scene;
  // The codes of B, Z and a are 66, 90 and 97, so the lower-case name comes last.
  EXPECT_EQ(scene.Rows(), (std::vector<std::wstring>{L"Beta - bee", L"Zeta - zed", L"alpha - al"}));
  EXPECT_EQ(scene.list()->RecordAt(0)->second, L"http://b.test/");
  EXPECT_EQ(scene.list()->RecordAt(0)->image, 0);
  EXPECT_EQ(scene.list()->currentRow(), 0);
  EXPECT_TRUE(scene.page->Item(PropPageAccounts::kEdit)->isEnabled());
  EXPECT_TRUE(scene.page->Item(PropPageAccounts::kDelete)->isEnabled());
  EXPECT_FALSE(scene.page->IsModified());

  // An added account takes its sorted place and is selected.
  scene.NextDialog(FillNew);
  scene.page->OnAdd();
  EXPECT_EQ(scene.Rows(), (std::vector<std::wstring>{L"Beta - bee", L"Gamma - cy", L"Zeta - zed",
                                                     L"alpha - al"}));
  EXPECT_EQ(scene.list()->currentRow(), 1);
  EXPECT_TRUE(scene.page->IsModified());
  ASSERT_EQ(scene.heard.notices.size(), 1u);
  EXPECT_EQ(scene.heard.notices[0].key, 108);
  EXPECT_EQ(scene.heard.notices[0].value, 1);
  // The notice carries the address of the model's own map and not of a copy, so a subscriber sees
  // the pending edits.
  EXPECT_EQ(scene.heard.notices[0].data, &scene.page->model().working());
  EXPECT_TRUE(scene.backend->calls.empty()) << "nothing reaches the manager before Apply";
  // The address typed as c.test joins the known ones in its normalised form, ready to be offered
  // in the next dialog.
  EXPECT_TRUE(scene.page->model().knownAddresses().contains(L"http://c.test/"));

  // A renamed account moves to its new place.
  scene.list()->setCurrentRow(0);
  // Row 0 is Beta. As omega it sorts behind alpha and lands in row 3, and the selection has to
  // follow it there. The user bee is unchanged.
  scene.NextDialog([](AccountDlg& d) {
    d.ItemAs<QLineEdit>(AccountDlg::kName)->setText(QStringLiteral("omega"));
  });
  scene.page->OnEdit();
  EXPECT_EQ(scene.Rows(), (std::vector<std::wstring>{L"Gamma - cy", L"Zeta - zed", L"alpha - al",
                                                     L"omega - bee"}));
  EXPECT_EQ(scene.list()->currentRow(), 3);
  EXPECT_EQ(scene.heard.notices.size(), 2u);
}

TEST_F(AccountsUiTest, PageDeleteSelectsThePreviousRow) {
  PageScene scene;
  // Row 2 is alpha, the last one, so the selection falls back to row 1.
  scene.list()->setCurrentRow(2);
  scene.page->OnDelete();
  EXPECT_EQ(scene.Rows(), (std::vector<std::wstring>{L"Beta - bee", L"Zeta - zed"}));
  EXPECT_EQ(scene.list()->currentRow(), 1);
  scene.list()->setCurrentRow(0);
  scene.page->OnDelete();
  EXPECT_EQ(scene.list()->currentRow(), 0) << "the first row, when the first went";
  scene.page->OnDelete();
  EXPECT_EQ(scene.list()->count(), 0);
  EXPECT_EQ(scene.list()->currentRow(), -1);
  EXPECT_FALSE(scene.page->Item(PropPageAccounts::kEdit)->isEnabled());
  EXPECT_FALSE(scene.page->Item(PropPageAccounts::kDelete)->isEnabled());
  EXPECT_EQ(scene.heard.notices.size(), 3u);
  scene.page->OnDelete();  // nothing selected: nothing happens
  EXPECT_EQ(scene.heard.notices.size(), 3u);

  ASSERT_TRUE(scene.sheet.Apply());
  // The rows were deleted as alpha, Beta, Zeta; the manager is called in GUID order, {1} to {3},
  // and saves once at the end.
  EXPECT_EQ(scene.backend->calls,
            (std::vector<std::wstring>{L"remove Zeta", L"remove alpha", L"remove Beta", L"save"}));
  EXPECT_EQ(scene.heard.notices.back().value, 0) << "the sheet's own notice after Apply";
}

TEST_F(AccountsUiTest, PageReconnectQuestionCancelRestoresEverything) {
  PageScene scene;
  scene.list()->setCurrentRow(2);  // alpha, logged in
  // Changing the user of a logged-in account is what makes the page ask before it reconnects.
  auto changeUser = [](AccountDlg& d) {
    d.ItemAs<QLineEdit>(AccountDlg::kUser)->setText(QStringLiteral("other"));
  };
  scene.NextDialog(changeUser);
  bool asked = false;
  AnswerNext(1, &asked);  // Cancel
  scene.page->OnEdit();
  EXPECT_TRUE(asked);
  EXPECT_EQ(scene.Rows()[2], L"alpha - al");
  EXPECT_FALSE(scene.page->IsModified());
  EXPECT_TRUE(scene.heard.notices.empty());
  // Held on to beyond the second edit: an edit changes the working copy in place, so the same
  // object shows the new state further down.
  const auto copy = scene.page->model().working().at(L"{2}");
  EXPECT_EQ(copy->GetAccount().GetUser(), L"al");
  EXPECT_EQ(copy->GetEditState(), QN::kEditUnchanged);

  // Confirmed (a remembered OK asks nothing): the account logs in again at Apply.
  Remember(PropPageAccounts::kReconnectPrompt, Platform::IDOK);
  scene.NextDialog(changeUser);
  scene.page->OnEdit();
  EXPECT_EQ(scene.Rows()[2], L"alpha - other");
  EXPECT_TRUE(scene.page->IsModified());
  EXPECT_EQ(copy->GetEditState(), QN::kEditChangedRelogin);
  ASSERT_TRUE(scene.sheet.Apply());
  EXPECT_EQ(scene.backend->calls, (std::vector<std::wstring>{L"relogin alpha", L"save"}));
}

TEST_F(AccountsUiTest, PageDoubleClickEditsAndCancelChangesNothing) {
  PageScene scene;
  int runs = 0;
  // Prepare is not called here, so the account seen in the dialog is the one the page set before
  // it handed the dialog over.
  scene.page->SetDialogRunner([&runs](AccountDlg& dialog, int mode) {
    ++runs;
    EXPECT_EQ(mode, AccountDlg::kEdit);
    EXPECT_EQ(dialog.GetAccount().GetName(), L"Zeta");
    return static_cast<int>(AccountDlg::kCancel);
  });
  QListWidgetItem* row = scene.list()->item(1);
  // A real double click would select the row first; the signal emitted by hand does not, so the
  // row is made current here.
  scene.list()->setCurrentRow(1);
  emit scene.list()->itemDoubleClicked(row);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(scene.page->IsModified());
  EXPECT_TRUE(scene.heard.notices.empty());
}

TEST_F(AccountsUiTest, PageImportMessagesAndMerge) {
  PageScene scene;
  {
    SCOPED_TRACE("a file that cannot be read");
    // The import result is negative for a file that cannot be read, 0 for a cancelled choice and 1
    // for a file that was read. All blocks share one scene and one list of boxes, so the count
    // runs 1, 1, 2, 2.
    scene.backend->importResult = -1;
    scene.page->OnImport();
    ASSERT_EQ(ui.messageBox.shown.size(), 1u);
    EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_MSG_IMPORTACCOUNTSFAILURE_TXT"));
    EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_ALERT_CAP"));
  }
  {
    SCOPED_TRACE("cancelled");
    scene.backend->importResult = 0;
    scene.page->OnImport();
    EXPECT_EQ(ui.messageBox.shown.size(), 1u);
  }
  {
    SCOPED_TRACE("nothing new");
    scene.backend->importResult = 1;
    // Another GUID, but the name, address and user of the live Zeta, so nothing is merged.
    scene.backend->toImport[L"{x}"] = MakeAccount(L"Zeta", L"http://z.test/", L"zed");
    scene.page->OnImport();
    ASSERT_EQ(ui.messageBox.shown.size(), 2u);
    EXPECT_EQ(ui.messageBox.shown[1].text, LangString(L"IDS_MSG_IMPORTACCOUNTSNOACCOUNTS_TXT"));
    EXPECT_FALSE(scene.page->IsModified());
  }
  {
    SCOPED_TRACE("one new account");
    // The entry for Zeta is still in the import and is passed over again, so the list grows by
    // one, from 3 to 4.
    scene.backend->toImport[L"{y}"] = MakeAccount(L"Delta", L"http://d.test/", L"dee");
    scene.page->OnImport();
    EXPECT_EQ(ui.messageBox.shown.size(), 2u);
    EXPECT_EQ(scene.list()->count(), 4);
    // Delta sorts between Beta and Zeta, which puts it in row 1.
    EXPECT_EQ(scene.list()->RecordAt(1)->first, L"Delta - dee");
    EXPECT_TRUE(scene.page->IsModified());
    ASSERT_EQ(scene.heard.notices.size(), 1u) << "an import is announced like an add";
    EXPECT_EQ(scene.heard.notices[0].value, 1);
  }
}

TEST_F(AccountsUiTest, PageExportAppliesFirstWhenAskedAndAnnouncesIt) {
  {
    SCOPED_TRACE("unmodified: no question");
    PageScene scene;
    scene.page->OnExport();
    EXPECT_TRUE(ui.messageBox.shown.empty());
    EXPECT_EQ(scene.backend->calls, std::vector<std::wstring>{L"export"});
  }
  {
    SCOPED_TRACE("modified, No: exported as applied before");
    PageScene scene;
    // Row 0 is selected when the page opens, so this deletes Beta.
    scene.page->OnDelete();
    ui.messageBox.answers = {Platform::IDNO};
    scene.page->OnExport();
    ASSERT_EQ(ui.messageBox.shown.size(), 1u);
    EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_MSG_EXPORTACCOUNTSMODIFIED_TXT"));
    // No remove and no save: the export goes out without the deletion, which stays pending on the
    // page.
    EXPECT_EQ(scene.backend->calls, std::vector<std::wstring>{L"export"});
    EXPECT_TRUE(scene.page->IsModified());
  }
  {
    SCOPED_TRACE("modified, Yes: applied, announced, then exported");
    // Empties the list that the block before filled; the fake UI is shared by all three blocks,
    // while each builds its own scene.
    ui.messageBox.shown.clear();
    PageScene scene;
    scene.page->OnDelete();
    ui.messageBox.answers = {Platform::IDYES};
    scene.page->OnExport();
    EXPECT_EQ(scene.backend->calls,
              (std::vector<std::wstring>{L"remove Beta", L"save", L"export"}));
    EXPECT_FALSE(scene.page->IsModified());
    // The first notice is the deletion with value 1, the second comes from the Apply with value 0.
    ASSERT_EQ(scene.heard.notices.size(), 2u);
    EXPECT_EQ(scene.heard.notices[1].value, 0);
    EXPECT_EQ(scene.list()->count(), 2);
  }
}

TEST_F(AccountsUiTest, PageActionsRunAtOnceWhenTheSheetOpens) {
  // With both flags set the import wins and no export follows.
  const struct {
    int action;
    std::vector<std::wstring> calls;
  } cases[] = {{0, {}},
               {PropPageAccounts::kActionImport, {L"import"}},
               {PropPageAccounts::kActionExport, {L"export"}},
               {PropPageAccounts::kActionImport | PropPageAccounts::kActionExport, {L"import"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    PageScene scene(c.action);
    // Makes an import end as a cancelled one, so it brings up no message and changes no accounts.
    scene.backend->importResult = 0;
    // Runs the pending events before the check, so an action queued while the sheet was being
    // built has had its turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(scene.backend->calls, c.calls);
  }
}

TEST_F(AccountsUiTest, WizardNextOnAnEmptyListAsksEveryTime) {
  // No live accounts are added, so the list is empty and Next has a reason to ask.
  auto backend = std::make_unique<RecordingAccounts>();
  PropPageAccounts page(std::move(backend), 0);
  // Gives Next somewhere to go. Both pages are declared before the wizard and so outlive it.
  Telvar::ListPropPage last(999, L"Last");
  Telvar::Wizard wizard;
  wizard.AddPage(&page, L"Accounts\nCreate an account.");
  wizard.AddPage(&last, L"Last\nThe end.");
  wizard.Build();
  // One answer is used up per question: each No keeps the wizard on page 0 and the Yes lets the
  // third Next through to page 1. Three boxes in the end mean that no answer was remembered in
  // between.
  ui.messageBox.answers = {Platform::IDNO, Platform::IDNO, Platform::IDYES};
  wizard.Next();
  wizard.Next();
  EXPECT_EQ(wizard.currentIndex(), 0);
  wizard.Next();
  EXPECT_EQ(wizard.currentIndex(), 1);
  ASSERT_EQ(ui.messageBox.shown.size(), 3u);
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_ACCOUNTS_ERR_NOACCOUNTS_MSG"));
  // The lowest four bits of the style hold the button set.
  EXPECT_EQ(ui.messageBox.shown[0].style & 0xFu, Platform::MB_YESNO);
}

}  // namespace

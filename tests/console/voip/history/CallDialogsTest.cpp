// The add-to-contacts, call-properties and transfer dialogs off screen over a real data store.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "console/voip/contacts/VoIPContactDlg.h"
#include "console/voip/history/VoIPAddToContactsDlg.h"
#include "console/voip/history/VoIPCallPropsDlg.h"
#include "console/voip/history/VoIPTransCallDlg.h"
#include "tests/console/voip/history/HistoryTestSupport.h"

namespace {

using QN::VoIPAddToContactsDlg;
using QN::VoIPContact;

// The add dialog with the contact dialog run by the test: the real dialog is prepared with the
// contact offered, `edit` may change its controls, then it ends with OK or Cancel.
class ScriptedAddDlg : public VoIPAddToContactsDlg {
 public:
  ScriptedAddDlg(QN::DataStore* store) : VoIPAddToContactsDlg(nullptr, store), store_(store) {}

  // False plays the user pressing Cancel.
  bool confirm = true;
  std::function<void(QN::VoIPContactDlg&)> edit;
  // The contacts as they came in, before any edit, one for each time the contact dialog was asked
  // for.
  std::vector<VoIPContact> offered;

 protected:
  // Takes the place of the modal run, so no event loop waits for a user. On Cancel the caller's
  // contact is left as it was; on OK it is overwritten with what the dialog holds after accept,
  // which is why GetContact comes last.
  bool RunContactDialog(VoIPContact& contact) override {
    offered.push_back(contact);
    QN::VoIPContactDlg dialog(nullptr, store_);
    dialog.Prepare(contact);
    if (edit) edit(dialog);
    if (!confirm) return false;
    dialog.accept();
    contact = dialog.GetContact();
    return true;
  }

 private:
  // Not owned. It is the fixture's store, which outlives the dialogs because they are locals of
  // the tests.
  QN::DataStore* store_;
};

// Adds short cuts for the combo boxes and reads contacts back from the store, so that the tests
// judge what was saved and not just what the dialog shows.
class CallDialogsTest : public HistoryTest::StoreFixture {
 protected:
  static QComboBox* Box(VoIPAddToContactsDlg& dialog, int id) {
    return dialog.ItemAs<QComboBox>(id);
  }
  // A text that is not in the box gives index -1 and so clears the selection; the checks after it
  // then fail.
  static void Choose(QComboBox* box, const QString& text) {
    box->setCurrentIndex(box->findText(text));
  }
  static QStringList Texts(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
  }
  // Reads the store afresh at each call. A failed read fails the test and gives an empty list.
  std::vector<VoIPContact> ContactsOf(const QN::VoIPContactGroup& group) {
    std::vector<VoIPContact> contacts;
    EXPECT_TRUE(store.GetContactsOfGroup(group.id, &contacts));
    return contacts;
  }
};

TEST_F(CallDialogsTest, WithoutContactsOnlyANewContactCanBeMade) {
  AddGroup(L"sales");
  AddGroup(L"Accounts");
  ScriptedAddDlg dialog(&store);
  dialog.Prepare(L"0301234");
  // "Accounts" comes first although it was added second.
  EXPECT_EQ(Texts(Box(dialog, VoIPAddToContactsDlg::kGroup)), (QStringList{"Accounts", "sales"}));
  EXPECT_EQ(Box(dialog, VoIPAddToContactsDlg::kGroup)->currentIndex(), 0);
  EXPECT_TRUE(dialog.ItemAs<QRadioButton>(VoIPAddToContactsDlg::kCreateNew)->isChecked());
  // With no contact stored there is nothing to add a number to, so this choice is disabled
  // together with the contact and type boxes that belong to it.
  EXPECT_FALSE(dialog.Item(VoIPAddToContactsDlg::kAddExisting)->isEnabled());
  EXPECT_TRUE(dialog.Item(VoIPAddToContactsDlg::kGroup)->isEnabled());
  EXPECT_FALSE(dialog.Item(VoIPAddToContactsDlg::kContact)->isEnabled());
  EXPECT_FALSE(dialog.Item(VoIPAddToContactsDlg::kType)->isEnabled());
}

TEST_F(CallDialogsTest, ExistingContactsAreSortedAndTheRadiosSwitchTheBoxes) {
  const auto a = AddGroup(L"A");
  const auto b = AddGroup(L"B");
  AddContact(b, L"zed", L"");
  AddContact(a, L"Xena", L"");
  AddContact(b, L"anna", L"");
  ScriptedAddDlg dialog(&store);
  dialog.Prepare(L"0301234");
  auto* contacts = Box(dialog, VoIPAddToContactsDlg::kContact);
  // Comparing character codes would put "Xena" first, as capitals sort before small letters.
  EXPECT_EQ(Texts(contacts), (QStringList{"anna", "Xena", "zed"})) << "all groups, any case";
  EXPECT_EQ(contacts->currentIndex(), 0);
  auto* types = Box(dialog, VoIPAddToContactsDlg::kType);
  ASSERT_EQ(types->count(), 6);
  EXPECT_EQ(types->currentText().toStdWString(), LangString(L"IDS_VOIP_ADDRESSTYPE_WORK"));

  // click() emits the clicked signal as a mouse would; setChecked() would emit only toggled.
  dialog.ItemAs<QRadioButton>(VoIPAddToContactsDlg::kAddExisting)->click();
  EXPECT_FALSE(dialog.Item(VoIPAddToContactsDlg::kGroup)->isEnabled());
  EXPECT_TRUE(contacts->isEnabled());
  EXPECT_TRUE(types->isEnabled());
  dialog.ItemAs<QRadioButton>(VoIPAddToContactsDlg::kCreateNew)->click();
  EXPECT_TRUE(dialog.Item(VoIPAddToContactsDlg::kGroup)->isEnabled());
  EXPECT_FALSE(contacts->isEnabled());
}

TEST_F(CallDialogsTest, ANewContactTakesTheNumberAsWorkNumberInTheGroupChosenLast) {
  const auto accounts = AddGroup(L"Accounts");
  const auto sales = AddGroup(L"Sales");
  const auto support = AddGroup(L"Support");
  // Two calls of the number under test, whose caller is still the bare number, and one of Bob as
  // the control for the check at the end.
  AddCall(0, L"0301234", L"0301234", 200);
  AddCall(2, L"0301234", L"0301234", 100);
  AddCall(1, L"Bob", L"0309", 50);
  struct Case {
    const char* what;
    const char* changeTo;  // the group picked in the contact dialog; null: left as offered
    // Points at one of the group variables above, which therefore have to outlive the table.
    const QN::VoIPContactGroup* storedIn;
  };
  const Case cases[] = {
      {"the group chosen here", nullptr, &sales},
      {"the group changed in the contact dialog", "Support", &support},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedAddDlg dialog(&store);
    dialog.Prepare(L"0301234");
    Choose(Box(dialog, VoIPAddToContactsDlg::kGroup), "Sales");
    // Runs inside accept() below, through RunContactDialog, while the captured loop variable is
    // still alive.
    dialog.edit = [&](QN::VoIPContactDlg& contact) {
      EXPECT_EQ(contact.ItemAs<QComboBox>(QN::VoIPContactDlg::kGroup)->currentText(), "Sales")
          << "offered with the group chosen here";
      contact.ItemAs<QLineEdit>(QN::VoIPContactDlg::kName)->setText("Ann");
      if (c.changeTo)
        Choose(contact.ItemAs<QComboBox>(QN::VoIPContactDlg::kGroup), c.changeTo);
    };
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.offered.size(), 1u);
    // Checks the contact as first offered: the number is already filled in as a work number before
    // the name is typed.
    EXPECT_EQ(dialog.offered[0].numbers,
              (std::vector<QN::VoIPContactNumber>{{QN::kVoIPAddressWork, L"0301234"}}));
    const auto stored = ContactsOf(*c.storedIn);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, L"Ann");
    // The numbers must reach the store unchanged, since the edit touched only the name and perhaps
    // the group.
    EXPECT_EQ(StoredNumbers(stored[0]), dialog.offered[0].numbers);
    // Removes the contact so that the next case again starts with an empty address book and finds
    // exactly one contact afterwards.
    ASSERT_TRUE(store.DeleteContact(stored[0].id));
  }
  // Accounts is the first entry of the group box, so a contact here would mean that the choice had
  // been ignored.
  EXPECT_TRUE(ContactsOf(accounts).empty());
  // The caller's calls became the contact's.
  for (const auto& call : StoredCalls())
    EXPECT_EQ(call.foundContact, call.uri == L"0301234") << Platform::WideToUtf8(call.uri);
}

TEST_F(CallDialogsTest, CancellingTheContactDialogKeepsThisDialogAndItsChoices) {
  AddGroup(L"Accounts");
  const auto sales = AddGroup(L"Sales");
  ScriptedAddDlg dialog(&store);
  dialog.Prepare(L"0301234");
  Choose(Box(dialog, VoIPAddToContactsDlg::kGroup), "Sales");
  dialog.confirm = false;
  // -1 is neither Accepted (1) nor Rejected (0), so finding it again after accept() shows that the
  // dialog was not ended either way.
  dialog.setResult(-1);
  dialog.accept();
  EXPECT_EQ(dialog.result(), -1) << "not ended";
  EXPECT_EQ(Box(dialog, VoIPAddToContactsDlg::kGroup)->currentText(), "Sales");
  EXPECT_TRUE(dialog.ItemAs<QRadioButton>(VoIPAddToContactsDlg::kCreateNew)->isChecked());
  EXPECT_TRUE(ContactsOf(sales).empty());

  // The same dialog is confirmed a second time without choosing again, so the contact can land in
  // Sales only if the earlier choice was kept.
  dialog.confirm = true;
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ContactsOf(sales).size(), 1u);
}

TEST_F(CallDialogsTest, WithoutAnyGroupTheDefaultGroupIsMadeFirst) {
  ScriptedAddDlg dialog(&store);
  dialog.Prepare(L"0301234");
  auto* groups = Box(dialog, VoIPAddToContactsDlg::kGroup);
  // Even with an empty store the box offers one entry, the default group under its name from the
  // language pack.
  ASSERT_EQ(groups->count(), 1);
  EXPECT_EQ(groups->currentText().toStdWString(), LangString(L"IDS_VOIP_DEF_GROUP"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const auto stored = StoredGroups();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(ContactsOf(stored[0]).size(), 1u) << "never stored without a group";
}

TEST_F(CallDialogsTest, TheNumberJoinsAnExistingContactWithTheTypeChosen) {
  const auto group = AddGroup(L"General");
  const auto ann = AddContact(group, L"Ann", L"Acme", {{QN::kVoIPAddressHome, L"111"}});
  AddCall(2, L"0301234", L"0301234", 100);
  AddCall(1, L"Bob", L"0309", 50);
  ScriptedAddDlg dialog(&store);
  dialog.Prepare(L"0301234");
  // The contact is not picked by hand: Ann is the sole entry and the box starts on its first row.
  dialog.ItemAs<QRadioButton>(VoIPAddToContactsDlg::kAddExisting)->click();
  // The address type value serves as the row index here, so the box has to keep its rows in that
  // order.
  Box(dialog, VoIPAddToContactsDlg::kType)->setCurrentIndex(QN::kVoIPAddressMobile);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.offered.empty()) << "no contact dialog";
  // The old number stays in front and the new one is appended with the chosen type.
  EXPECT_EQ(StoredNumbers(ann), (std::vector<QN::VoIPContactNumber>{
                                    {QN::kVoIPAddressHome, L"111"},
                                    {QN::kVoIPAddressMobile, L"0301234"}}));
  const auto calls = StoredCalls();
  ASSERT_EQ(calls.size(), 2u);
  // Calls come back newest first: Bob's, 50 seconds old, is calls[0], and the one of the added
  // number, 100 seconds old, is calls[1]. It now carries the contact's name instead of the number.
  EXPECT_EQ(calls[1].callerId, L"Ann");
  EXPECT_TRUE(calls[1].foundContact);
  EXPECT_FALSE(calls[0].foundContact);
}

TEST_F(CallDialogsTest, AChangeTheStoreRefusesIsReportedAndTheDialogStaysOpen) {
  const auto group = AddGroup(L"General");
  AddContact(group, L"Ann", L"");
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing contact" : "new contact");
    // The round before closed the store, and Prepare needs it open to fill the boxes.
    ASSERT_TRUE(store.IsOpen() || store.Open());
    ui.messageBox.shown.clear();
    ScriptedAddDlg dialog(&store);
    dialog.Prepare(L"0301234");
    if (existing) dialog.ItemAs<QRadioButton>(VoIPAddToContactsDlg::kAddExisting)->click();
    // Closed only after Prepare, so the dialog is fully set up and just the saving fails.
    store.Close();
    dialog.setResult(-1);
    dialog.accept();
    EXPECT_EQ(dialog.result(), -1);
    // One message for each failed attempt; the list was emptied at the start of the round.
    ASSERT_EQ(ui.messageBox.shown.size(), 1u);
    EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_VOIP_CONTACTSDLG_STOREFAILED"));
  }
}

TEST_F(CallDialogsTest, CallPropertiesShowTheCallAndItsResult) {
  struct Case {
    int code;
    std::wstring result;
  };
  // A code with a text in the language pack shows as the number followed by that text in brackets;
  // one without shows the number alone.
  const Case cases[] = {
      {486, L"486 (" + LangString(L"IDS_VOIP_ERR_486") + L")"},
      {299, L"299"},  // no text in the pack
  };
  for (const Case& c : cases) {
    QN::VoIPCallPropsDlg dialog;
    // The duration of 3725 seconds is 1 hour (3600), 2 minutes (120) and 5 seconds, shown as
    // 01:02:05.
    QN::VoIPCallRecord call{kNow, L"Ann", L"0301234", 3725, c.code, 2, false};
    dialog.Prepare(call);
    EXPECT_EQ(dialog.windowTitle().toStdWString(), LangFormat(L"IDS_VOIP_CALLPROPSDLG_CAPTION", L"Ann"));
    EXPECT_EQ(dialog.ItemAs<QLineEdit>(QN::VoIPCallPropsDlg::kUri)->text(), "0301234");
    EXPECT_EQ(dialog.ItemAs<QLabel>(QN::VoIPCallPropsDlg::kType)->text().toStdWString(),
              LangString(L"IDS_CALLTYPE_MISSED"));
    EXPECT_EQ(dialog.ItemAs<QLabel>(QN::VoIPCallPropsDlg::kTime)->text().toStdWString(),
              QN::VoIPHistoryDlg::FormatCallTime(kNow));
    EXPECT_EQ(dialog.ItemAs<QLabel>(QN::VoIPCallPropsDlg::kDuration)->text(), "01:02:05");
    EXPECT_EQ(dialog.ItemAs<QLabel>(QN::VoIPCallPropsDlg::kResult)->text().toStdWString(),
              c.result);
    EXPECT_FALSE(dialog.windowIcon().isNull());
  }
  // A type without a picture shows none; a caller's markup stays text.
  QN::VoIPCallPropsDlg odd;
  // 7 is no known call type, so the type text falls back to the unknown one.
  odd.Prepare({kNow, L"<b>Eve</b>", L"0301", 0, 0, 7, false});
  // Qt returns the application's icon for a window that has none of its own, so both answers pass.
  // The cache keys are compared because QIcon has no equality operator.
  EXPECT_TRUE(odd.windowIcon().isNull() ||
              odd.windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());
  EXPECT_EQ(odd.ItemAs<QLabel>(QN::VoIPCallPropsDlg::kType)->text().toStdWString(),
            LangString(L"IDS_CALLTYPE_UNKNOWN"));
}

TEST_F(CallDialogsTest, TransferPromptReturnsTheTargetAsTyped) {
  struct Case {
    const char* what;
    QString typed;
    bool transfer;  // false: Escape
    bool result;
  };
  // An empty target confirmed with Return still counts as a transfer; the prompt does not judge
  // what was typed.
  const Case cases[] = {
      {"a number", "0301234", true, true},
      {"nothing typed", "", true, true},
      {"escape", "0301234", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool seen = false;
    // Has to be set up before Prompt, which does not return until the dialog has ended.
    UiTest::OnNextModal(
        [&](QWidget* modal) {
          auto* dialog = qobject_cast<QN::VoIPTransCallDlg*>(modal);
          ASSERT_TRUE(dialog);
          EXPECT_EQ(dialog->windowTitle().toStdWString(),
                    LangString(L"IDS_VOIP_TRANSFERCALLDLG_CAPTION"));
          QTest::keyClicks(dialog->Item(QN::VoIPTransCallDlg::kTarget), c.typed);
          QTest::keyClick(dialog->Item(QN::VoIPTransCallDlg::kTarget),
                          c.transfer ? Qt::Key_Return : Qt::Key_Escape);
        },
        &seen);
    // A starting value that nobody types tells "left alone" after Escape from "set to empty" after
    // Return.
    std::wstring target = L"before";
    EXPECT_EQ(QN::VoIPTransCallDlg::Prompt(target, nullptr), c.result);
    // Without this, a dialog that never appeared would skip the checks in the callback unnoticed.
    EXPECT_TRUE(seen);
    EXPECT_EQ(QString::fromStdWString(target), c.result ? c.typed : QString("before"));
  }
}

}  // namespace

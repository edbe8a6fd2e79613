// The contact and number dialogs off screen over a real data store: group preselection, the
// number list's buttons, and Cancel never changing the caller's record.
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "console/voip/contacts/AddressTypes.h"
#include "console/voip/contacts/VoIPAddressDlg.h"
#include "console/voip/contacts/VoIPContactDlg.h"
#include "tests/console/voip/contacts/ContactsTestSupport.h"

namespace {

using QN::VoIPAddressDlg;
using QN::VoIPContact;
using QN::VoIPContactDlg;
using QN::VoIPContactNumber;

// The contact dialog with the number dialog answered by the test: each call takes the next
// answer (nothing left: Cancel).
class ScriptedContactDlg : public VoIPContactDlg {
 public:
  using VoIPContactDlg::VoIPContactDlg;
  // The number is used only when ok is true; a cancelled answer can leave it empty.
  struct Answer {
    bool ok;
    VoIPContactNumber number;
  };
  std::vector<Answer> answers;
  std::vector<std::pair<int, VoIPContactNumber>> asked;  // mode, record offered

 protected:
  // Replaces the step that would open the number dialog. The offered record is noted before an
  // answer is applied, so asked holds what the contact dialog proposed and not what the test
  // replied. On Cancel the number stays as it came in.
  bool RunNumberDialog(int mode, VoIPContactNumber& number) override {
    asked.emplace_back(mode, number);
    if (answers.empty()) return false;
    // Copied, because the erase below destroys the element.
    const Answer answer = answers.front();
    answers.erase(answers.begin());
    if (answer.ok) number = answer.number;
    return answer.ok;
  }
};

// Icons cannot be compared directly, so both are drawn at the same size and their pixels compared.
QImage Picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

class ContactDialogTest : public ContactsTest::StoreFixture {};

// The lower-case "sales" makes the sort order visible: without regard to case the box reads
// Accounts, sales, Support and Support is row 2. A sort by character code would put Support at row
// 1.
TEST_F(ContactDialogTest, GroupPreselection) {
  const auto sales = AddGroup(L"sales");
  const auto accounts = AddGroup(L"Accounts");
  const auto support = AddGroup(L"Support");
  struct Case {
    const char* what;
    std::wstring groupId;
    int selected;
    std::wstring afterOk;
  };
  const Case cases[] = {
      {"the contact's group", support.id, 2, support.id},
      {"a group no longer stored: the first", L"gone", 0, accounts.id},
      {"a new contact: the first", L"", 0, accounts.id},
  };
  for (const Case& c : cases) {
    // Each case gets a new dialog, so no selection carries over from the case before.
    VoIPContactDlg dialog(nullptr, &store);
    VoIPContact contact;
    contact.groupId = c.groupId;
    dialog.Prepare(contact);
    auto* box = dialog.ItemAs<QComboBox>(VoIPContactDlg::kGroup);
    ASSERT_EQ(box->count(), 3) << c.what;
    EXPECT_EQ(box->itemText(0), "Accounts") << "groups by name without regard to case";
    EXPECT_EQ(box->itemText(2), "Support");
    EXPECT_EQ(box->currentIndex(), c.selected) << c.what;
    dialog.accept();
    // OK stores the group shown in the box even when nobody touched it, so a contact with a
    // missing or empty group ends up in the first one.
    EXPECT_EQ(dialog.GetContact().groupId, c.afterOk) << c.what;
  }
  (void)sales;
}

// With an empty box there is no group to store, and OK must not replace the contact's group id
// with an empty one.
TEST_F(ContactDialogTest, WithoutGroupsOkKeepsTheContactsGroup) {
  VoIPContactDlg dialog(nullptr, &store);
  VoIPContact contact;
  contact.groupId = L"kept";
  dialog.Prepare(contact);
  EXPECT_EQ(dialog.ItemAs<QComboBox>(VoIPContactDlg::kGroup)->count(), 0);
  dialog.ItemAs<QLineEdit>(VoIPContactDlg::kName)->setText("");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted) << "an empty name is accepted";
  EXPECT_EQ(dialog.GetContact().groupId, L"kept");
}

// Goes through adding, editing and deleting on one dialog, each step building on the rows left by
// the step before. The record is compared once at the end, after OK.
TEST_F(ContactDialogTest, NumbersAddEditAndDelete) {
  AddGroup(L"General");
  ScriptedContactDlg dialog(nullptr, &store);
  VoIPContact contact;
  contact.name = L"Ann";
  // The first two numbers are equal on purpose: a deletion that looked for the value instead of
  // the row could remove both.
  contact.numbers = {{QN::kVoIPAddressHome, L"111"}, {QN::kVoIPAddressHome, L"111"},
                     {QN::kVoIPAddressMobile, L"222"}};
  dialog.Prepare(contact);
  QTreeWidget* list = dialog.NumberList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(2)->text(1), QString::fromStdWString(LangString(L"IDS_VOIP_ADDRESSTYPE_MOBILE")));

  // Adding offers a work number first; the car number chosen shows with the car's picture.
  dialog.answers = {{true, {QN::kVoIPAddressCar, L"333"}}};
  dialog.AddNumber();
  ASSERT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(dialog.asked[0].first, VoIPAddressDlg::kAdd);
  // The first value offered is an empty work number, whatever types the contact already has.
  EXPECT_EQ(dialog.asked[0].second, (VoIPContactNumber{QN::kVoIPAddressWork, L""}));
  ASSERT_EQ(list->topLevelItemCount(), 4);
  QTreeWidgetItem* added = list->topLevelItem(3);
  EXPECT_EQ(added->text(0), "333");
  EXPECT_EQ(added->text(1), QString::fromStdWString(LangString(L"IDS_VOIP_ADDRESSTYPE_CAR")));
  EXPECT_EQ(Picture(added->icon(0)), Picture(QN::AddressTypeIcon(QN::kVoIPAddressCar)));
  // Without this check the one above would also pass if every type had the same picture.
  EXPECT_NE(Picture(added->icon(0)), Picture(QN::AddressTypeIcon(QN::kVoIPAddressHome)));

  // An edit cancelled changes nothing; one confirmed changes the row and the record.
  list->setCurrentItem(list->topLevelItem(2));
  // The earlier answer has been used up, so this list holds just the Cancel for the next call.
  dialog.answers = {{false, {}}};
  dialog.EditSelectedNumber();
  EXPECT_EQ(dialog.asked.back().first, VoIPAddressDlg::kEdit);
  EXPECT_EQ(dialog.asked.back().second, (VoIPContactNumber{QN::kVoIPAddressMobile, L"222"}));
  EXPECT_EQ(list->topLevelItem(2)->text(0), "222");
  // The type changes from mobile to work along with the number. The row check below covers the
  // number; the type is checked in the final record.
  dialog.answers = {{true, {QN::kVoIPAddressWork, L"2222"}}};
  dialog.EditSelectedNumber();
  EXPECT_EQ(list->topLevelItem(2)->text(0), "2222");

  // One of two equal rows goes, exactly one.
  list->setCurrentItem(list->topLevelItem(1));
  // The rows go from 111, 111, 2222, 333 to 111, 2222, 333.
  dialog.DeleteSelectedNumber();
  // Clearing the selection in Qt leaves the current item as it is, so the next call shows that
  // deletion goes by the selection and not by the current row.
  list->clearSelection();
  dialog.DeleteSelectedNumber();  // nothing selected: nothing deleted
  dialog.accept();
  const std::vector<VoIPContactNumber> expected = {{QN::kVoIPAddressHome, L"111"},
                                                   {QN::kVoIPAddressWork, L"2222"},
                                                   {QN::kVoIPAddressCar, L"333"}};
  EXPECT_EQ(dialog.GetContact().numbers, expected);
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // The list and the record must agree row by row, since a selected row stands for the number at
  // that place.
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(list->topLevelItem(row)->text(0), QString::fromStdWString(expected[row].number));
}

TEST_F(ContactDialogTest, CancelLeavesTheCallersRecord) {
  const auto group = AddGroup(L"General");
  VoIPContact contact;
  contact.groupId = group.id;
  contact.name = L"Ann";
  contact.numbers = {{QN::kVoIPAddressWork, L"1"}, {QN::kVoIPAddressHome, L"2"}};
  // A full copy, so that a change to any part of the record is noticed, not only to the fields
  // edited below.
  const VoIPContact before = contact;

  VoIPContactDlg dialog(nullptr, &store);
  bool seen = false;
  // Must be set up before EditContact, which does not return until its dialog is closed; the
  // function runs while that dialog is open.
  UiTest::OnNextModal(
      [&dialog](QWidget*) {
        // Changes to every part of the contact, then Cancel.
        dialog.ItemAs<QLineEdit>(VoIPContactDlg::kName)->setText("Changed");
        dialog.NumberList()->setCurrentItem(dialog.NumberList()->topLevelItem(0));
        dialog.DeleteSelectedNumber();
        dialog.reject();
      },
      &seen);
  EXPECT_FALSE(dialog.EditContact(&contact));
  // EditContact could also return false without opening anything. The flag proves that the changes
  // and the Cancel took place.
  EXPECT_TRUE(seen);
  EXPECT_EQ(contact, before);
  // No answer is set up for this call, so it has to return without waiting for a dialog.
  EXPECT_FALSE(dialog.EditContact(nullptr));
}

// The contact starts without a group and nothing picks one, so the group id checked at the end
// comes from the box's preselection.
TEST_F(ContactDialogTest, OkHandsBackTheEditedRecord) {
  const auto group = AddGroup(L"General");
  VoIPContact contact;
  contact.name = L"Ann";
  VoIPContactDlg dialog(nullptr, &store);
  UiTest::OnNextModal([&dialog](QWidget*) {
    dialog.ItemAs<QLineEdit>(VoIPContactDlg::kName)->setText("Ann Lee");
    dialog.ItemAs<QLineEdit>(VoIPContactDlg::kCompany)->setText("Acme");
    dialog.accept();
  });
  ASSERT_TRUE(dialog.EditContact(&contact));
  EXPECT_EQ(contact.name, L"Ann Lee");
  EXPECT_EQ(contact.company, L"Acme");
  EXPECT_EQ(contact.groupId, group.id);
}

class AddressDialogTest : public ContactsTest::StoreFixture {};

// Opens the dialog for a car number and checks that each row of the type box stands at the
// position equal to its type value. Other tests rely on this when they pass a type as the index to
// select.
TEST_F(AddressDialogTest, TypesWithTheirPicturesAndTexts) {
  VoIPAddressDlg dialog(VoIPAddressDlg::kEdit);
  dialog.Prepare({QN::kVoIPAddressCar, L"0301234"});
  EXPECT_EQ(dialog.windowTitle().toStdWString(), LangString(L"IDS_VOIP_ADDRESSDLG_CAPTION_EDIT"));
  auto* types = dialog.ItemAs<QComboBox>(VoIPAddressDlg::kType);
  ASSERT_EQ(types->count(), QN::kVoIPAddressTypeCount);
  for (int type = 0; type < types->count(); ++type) {
    EXPECT_EQ(types->itemData(type).toInt(), type);
    EXPECT_EQ(types->itemText(type).toStdWString(), QN::GetAddressTypeText(type));
    EXPECT_FALSE(types->itemIcon(type).isNull()) << type;
    // Comparing only with earlier rows covers each pair once.
    for (int other = 0; other < type; ++other)
      EXPECT_NE(Picture(types->itemIcon(type)), Picture(types->itemIcon(other)))
          << type << " and " << other << " share a picture";
  }
  EXPECT_EQ(types->currentIndex(), QN::kVoIPAddressCar);
  EXPECT_EQ(dialog.ItemAs<QLineEdit>(VoIPAddressDlg::kNumber)->text(), "0301234");
  types->setCurrentIndex(QN::kVoIPAddressVoIP);
  // The dialog has not been accepted here; GetNumber already gives the new type.
  EXPECT_EQ(dialog.GetNumber().type, QN::kVoIPAddressVoIP) << "the type follows the box at once";
}

TEST_F(AddressDialogTest, AnUnknownTypeOpensAsWorkAndCancelKeepsTheRecord) {
  VoIPAddressDlg dialog(VoIPAddressDlg::kAdd);
  // The type 42 is not a known one. The dialog falls back to work instead of opening with no type
  // selected.
  dialog.Prepare({42, L"7"});
  EXPECT_EQ(dialog.windowTitle().toStdWString(), LangString(L"IDS_VOIP_ADDRESSDLG_CAPTION_ADD"));
  EXPECT_EQ(dialog.GetNumber().type, QN::kVoIPAddressWork);

  VoIPContactNumber number{QN::kVoIPAddressHome, L"123"};
  // Both fields are changed before the Cancel, so a write to either part of the caller's record
  // would show.
  UiTest::OnNextModal([&dialog](QWidget*) {
    dialog.ItemAs<QLineEdit>(VoIPAddressDlg::kNumber)->setText("999");
    dialog.ItemAs<QComboBox>(VoIPAddressDlg::kType)->setCurrentIndex(QN::kVoIPAddressCar);
    dialog.reject();
  });
  EXPECT_FALSE(dialog.EditNumber(&number));
  EXPECT_EQ(number, (VoIPContactNumber{QN::kVoIPAddressHome, L"123"}));

  // The same dialog is used again after a Cancel, with a new function because the first one served
  // only one modal dialog.
  UiTest::OnNextModal([&dialog](QWidget*) {
    dialog.ItemAs<QLineEdit>(VoIPAddressDlg::kNumber)->setText("");
    dialog.ItemAs<QComboBox>(VoIPAddressDlg::kType)->setCurrentIndex(QN::kVoIPAddressCar);
    dialog.accept();
  });
  EXPECT_TRUE(dialog.EditNumber(&number)) << "an empty number is accepted";
  EXPECT_EQ(number, (VoIPContactNumber{QN::kVoIPAddressCar, L""}));
  EXPECT_FALSE(dialog.EditNumber(nullptr));
}

}  // namespace

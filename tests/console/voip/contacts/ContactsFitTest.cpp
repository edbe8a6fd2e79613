// The contact windows fit their texts at the 9-point and the 11-point UI font, with the texts of
// the default language pack; with TELVAR_FIT_SHOTS set, the contacts window is also pictured
// with its search list open.
#include <QListWidget>
#include <QPainter>
#include <QTest>

#include "console/voip/DataStore.h"
#include "console/voip/contacts/FindContactCtrl.h"
#include "console/voip/contacts/VoIPAddressDlg.h"
#include "console/voip/contacts/VoIPContactDlg.h"
#include "console/voip/contacts/VoIPContactsDlg.h"
#include "tests/support/FitCheck.h"

namespace {

// The variable exists for the call that sets it: the environment is registered while globals are
// initialised, before the tests run. GoogleTest owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

// A store with a few groups and contacts, filled once per program.
struct StoreOwner {
  StoreOwner() {
    EXPECT_TRUE(store.Open());
    std::vector<QN::VoIPContactGroup> groups;
    store.GetContactGroups(&groups);
    // Several checks build a store owner, but only the first finds the store empty and fills it.
    // The rest reuse those records, so the counts stay the same.
    if (!groups.empty()) return;
    const std::pair<const wchar_t*, std::vector<std::pair<const wchar_t*, const wchar_t*>>> book[] = {
        {L"Customers", {{L"Maria Lopez", L"Acme"}, {L"Anna Berg", L"Smithson Ltd"},
                        {L"Andreas Anderson", L"Northwind"}, {L"Jan Kowalski", L"Globex"}}},
        {L"Partners", {{L"Annika Svensson", L"Initech"}, {L"Xavier Duval", L"Acme Smithy"}}},
        {L"Suppliers", {{L"Hannah Lee", L"Umbrella"}}},
    };
    for (const auto& [name, contacts] : book) {
      QN::VoIPContactGroup group;
      group.name = name;
      EXPECT_TRUE(store.AddContactGroup(group));
      for (const auto& [contactName, company] : contacts) {
        QN::VoIPContact contact;
        // Only the name was set above, so the id comes from AddContactGroup, and the group has to
        // be added before its contacts.
        contact.groupId = group.id;
        contact.name = contactName;
        contact.company = company;
        contact.numbers = {{QN::kVoIPAddressWork, L"+49 30 1234567"}};
        EXPECT_TRUE(store.AddContact(contact));
      }
    }
  }
  ~StoreOwner() { store.Close(); }
  QN::DataStore store;
};

// The order of the bases matters: the store is opened before the window receives its address, and
// is closed only after the window is gone. Swapping them would hand the window a store that does
// not exist yet.
struct ContactsWindow : StoreOwner, QN::VoIPContactsDlg {
  ContactsWindow() : QN::VoIPContactsDlg(&store) { Show(nullptr); }
};

struct ContactDialog : StoreOwner, QN::VoIPContactDlg {
  ContactDialog() : QN::VoIPContactDlg(nullptr, &store) {
    std::vector<QN::VoIPContactGroup> groups;
    store.GetContactGroups(&groups);
    QN::VoIPContact contact;
    // Takes the second group, so the box shows something other than its first row. With fewer than
    // two groups, at() throws instead of reading past the end.
    contact.groupId = groups.at(1).id;
    contact.name = L"Annika Svensson";
    contact.company = L"Initech";
    contact.numbers = {{QN::kVoIPAddressWork, L"+46812345678"},
                       {QN::kVoIPAddressMobile, L"+46701234567"},
                       {QN::kVoIPAddressHome, L"+4687654321"},
                       {QN::kVoIPAddressCar, L"+46709876543"},
                       {QN::kVoIPAddressVoIP, L"annika@sip.example.org"},
                       {QN::kVoIPAddressOther, L"+46855555555"}};
    Prepare(contact);
  }
};

std::unique_ptr<QWidget> AddressDialog(int mode) {
  auto dialog = std::make_unique<QN::VoIPAddressDlg>(mode);
  dialog->Prepare({QN::kVoIPAddressMobile, L"+46701234567"});
  return dialog;
}

}  // namespace

TELVAR_FIT_CHECK(PhoneAddressDialogAdd, [] { return AddressDialog(QN::VoIPAddressDlg::kAdd); })
TELVAR_FIT_CHECK(PhoneAddressDialogEdit, [] { return AddressDialog(QN::VoIPAddressDlg::kEdit); })
TELVAR_FIT_CHECK(PhoneContactDialog, [] { return std::make_unique<ContactDialog>(); })
TELVAR_FIT_CHECK(PhoneContactsWindow, [] { return std::make_unique<ContactsWindow>(); })

// The window with "an" typed: the list is a window of its own, drawn here where it shows.
TEST(FitCheck, PhoneContactsWindowSearching) {
  ContactsWindow window;
  // Typed keys depend on keyboard focus, so the window has to be active first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QN::FindContactCtrl* search = window.SearchBox();
  search->setFocus();
  QTest::keyClicks(search, "an");
  QListWidget* list = search->ResultList();
  ASSERT_TRUE(search->ResultsShown());
  // Of the seven contacts, five have "an" in the name in either case: Anna, Andreas, Jan, Annika
  // and Hannah.
  EXPECT_EQ(list->count(), 5);
  // Lets waiting layout and paint events run before anything is pictured.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QString shots = qEnvironmentVariable("TELVAR_FIT_SHOTS");
  if (shots.isEmpty()) return;
  QImage picture = window.grab().toImage();
  {
    // The inner block ends the painter before the picture is saved.
    QPainter painter(&picture);
    // A separate window's geometry is in screen coordinates, so its corner is converted to the
    // main window's before drawing.
    painter.drawPixmap(window.mapFromGlobal(list->geometry().topLeft()), list->grab());
  }
  QDir().mkpath(shots);
  picture.save(shots + "/PhoneContactsWindowSearching.png");
}

// The phone's contacts window: one object for the phone's life, opened by menu command 1003 with
// the contacts stored at that moment.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "console/voip/DataStore.h"
#include "console/voip/contacts/VoIPContactsDlg.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/UiTestSupport.h"

namespace {

// Opens the phone's contacts window twice through the phone's command handler, adds a group to the
// global store between the two, and compares the tree with the store's groups each time. The store
// has to be open before the phone is made, and it is closed after the phone's scope has ended.
const auto* const kShutdown =
    ::testing::AddGlobalTestEnvironment(new UiTest::WebEngineShutdown);

TEST(PhoneContacts, MenuCommandOpensTheOneContactsWindowReadAfresh) {
  UiTest::EnsureApp();
  TestSupport::IsolatedUser user;
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  QN::DataStore& store = QN::GlobalDataStore();
  ASSERT_TRUE(store.Open());
  ASSERT_TRUE(store.CreateDefaultGroup());
  {
    PhoneTest::RecordingPhone phone;
    const std::shared_ptr<QN::VoIPContactsDlg> window = phone.GetContactsDialog();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->IsOpen());

    phone.OnCommand(QN::VoIPPhone::kCmdContacts);
    EXPECT_TRUE(window->IsOpen());
    ASSERT_EQ(window->Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(window->Tree()->topLevelItem(0)->text(0).toStdWString(),
              LangString(L"IDS_VOIP_DEF_GROUP"));

    window->close();
    QN::VoIPContactGroup group;
    group.name = L"Added meanwhile";
    // The group goes in while the window is closed, so the later count of 2, the default group
    // plus this one, needs the second opening to read the store again.
    ASSERT_TRUE(store.AddContactGroup(group));
    phone.OnCommand(QN::VoIPPhone::kCmdContacts);
    EXPECT_EQ(phone.GetContactsDialog(), window) << "the same window object";
    EXPECT_EQ(window->Tree()->topLevelItemCount(), 2) << "read afresh at each opening";
    window->close();
  }
  store.Close();
}

}  // namespace

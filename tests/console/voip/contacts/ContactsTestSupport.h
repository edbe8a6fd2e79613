// The contact windows' tests: a data store on a temporary file, the default language pack and
// recording message boxes and file chooser.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/voip/DataStore.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace ContactsTest {

// ASSERT_TRUE only works in a function returning void and leaves just that function, so a pack
// that fails to load is recorded as a failure without unwinding the caller.
inline void LoadPack() {
  ASSERT_TRUE(LangLoadPack(
      Platform::Utf8ToWide(TestSupport::SourceDir() + "/resources/lang/default.xml")));
}

// The pack is loaded once for the suite, while the store is opened and closed around each test. As
// a base class, AppFirst is constructed before the ui and store members.
class StoreFixture : public ::testing::Test, public UiTest::AppFirst {
 protected:
  static void SetUpTestSuite() { LoadPack(); }
  void SetUp() override { ASSERT_TRUE(store.Open()); }
  void TearDown() override { store.Close(); }

  // AddContact reads the returned group's id, so AddContactGroup has to fill it in on the object
  // passed to it. The check is an EXPECT because ASSERT cannot be used in a function that returns
  // a value.
  QN::VoIPContactGroup AddGroup(const std::wstring& name) {
    QN::VoIPContactGroup group;
    group.name = name;
    EXPECT_TRUE(store.AddContactGroup(group));
    return group;
  }
  QN::VoIPContact AddContact(const QN::VoIPContactGroup& group, const std::wstring& name,
                             const std::wstring& company,
                             std::vector<QN::VoIPContactNumber> numbers = {}) {
    QN::VoIPContact contact;
    contact.groupId = group.id;
    contact.name = name;
    contact.company = company;
    contact.numbers = std::move(numbers);
    EXPECT_TRUE(store.AddContact(contact));
    return contact;
  }
  std::vector<QN::VoIPContactNumber> StoredNumbers(const QN::VoIPContact& contact) {
    std::vector<QN::VoIPContactNumber> numbers;
    EXPECT_TRUE(store.GetContactNumbers(contact, &numbers));
    return numbers;
  }
  std::vector<QN::VoIPContactGroup> StoredGroups() {
    std::vector<QN::VoIPContactGroup> groups;
    EXPECT_TRUE(store.GetContactGroups(&groups));
    return groups;
  }

  // Members are constructed in this order and destroyed in reverse, so the store goes before the
  // isolated user it was created under.
  TestSupport::IsolatedUser user;
  TestSupport::FakeUi ui;
  QN::DataStore store;
};

}  // namespace ContactsTest

// The hotkeys page's canned-response hotkeys with accounts logged into helpdesk test servers:
// one with canned responses, one without, one offline.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

#include "common/ui/HotkeyCtrl.h"
#include "console/chat/CannedHotkeyDlg.h"
#include "console/chat/CannedHotkeys.h"
#include "console/shell/PropPageHotkeys.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/console/shell/OptionPagesTestSupport.h"

namespace {

using namespace TestSupport;
using QN::PropPageHotkeys;

// A single test takes one sheet through a chain of states, each building on the last, so the steps
// cannot be reordered. Accounts that cannot be edited are refused first; then an edit gives a
// response its keys, a command tries to take them before and after Apply, and finally succeeds. A
// callback replaces the canned-response dialog and writes into the maps the page hands it. What
// matters throughout is the difference between the page's pending edit and the shared store, which
// changes only on Apply.
constexpr uint32_t kCtrlShiftW = kHotkeyCtrl | kHotkeyShift | 0x57;

class HotkeysServerTest : public ConnectionFixture {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ConnectionFixture::SetUp();
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, kOptionsPromptStore);
    // Set before the server starts, so that the first login already receives a root category with
    // no responses in it.
    bare.WithModel([](HelpdeskModel& model) {
      model.login.cannedXml = "<category id=\"0\" title=\"Root\"></category>";
    });
    ASSERT_TRUE(bare.Start());
    QN::GetCannedHotkeys().Clear();
    HotkeyEntry exit;
    exit.name = L"Exit";
    exit.hotkey = kHotkeyCtrl | 0x51;
    exit.command = 3;
    // With just one command in the list, index 0 means "Exit" everywhere below.
    QN::GetAppSettings().hotkeys->hotkeys = {exit};
  }
  void TearDown() override {
    // The store is cleared after the base teardown, so nothing done while the connections close is
    // left for the next test.
    ConnectionFixture::TearDown();
    QN::GetCannedHotkeys().Clear();
  }
  static void Choose(PropPageHotkeys& page, const QString& account) {
    auto* list = page.ItemAs<QComboBox>(PropPageHotkeys::kAccounts);
    // findText gives -1 for an unknown account, which deselects the list and trips the check
    // below. That check ends only this helper, not the calling test.
    list->setCurrentIndex(list->findText(account));
    ASSERT_GE(list->currentIndex(), 0);
  }

  HelpdeskTestServer bare;
  FakeUi ui;
};

TEST_F(HotkeysServerTest, CannedHotkeysNeedALoggedInAccountWithResponses) {
  auto withResponses = AddConnection(L"{A0000000-0000-0000-0000-00000000000A}", L"Desk A");
  LogIn(withResponses);
  // Built by hand because this account has to log into the second server, the one without
  // responses.
  auto without = QN::Connection::Create<ProbeConnection>(&manager, L"{B0000000-0000-0000-0000-00000000000B}",
                                                         TestAccount(bare, L"Desk B"));
  ASSERT_TRUE(manager.AddConnection(without));
  LogIn(without);
  AddConnection(L"{C0000000-0000-0000-0000-00000000000C}", L"Desk C");  // never logged in

  int rebuilds = 0;
  // The offline account has to be listed as well, hence the count of three below.
  PropPageHotkeys page([this] { return manager.CloneConnections(true); }, [&rebuilds] { ++rebuilds; });
  Sheet sheet(page);
  ASSERT_EQ(page.ItemAs<QComboBox>(PropPageHotkeys::kAccounts)->count(), 3);
  int runs = 0;
  page.SetCannedDialogRunner([&runs](QN::CannedHotkeyDlg& dialog, const std::wstring& guid,
                                     QN::CannedCategory* tree, QN::CannedHotkeyMap* hotkeys,
                                     std::vector<HotkeyEntry>* program) {
    // The first run gives the response its keys; a later one keeps what it finds.
    if (++runs > 1) return Platform::IDOK;
    dialog.Prepare(guid, tree, hotkeys, program);
    QTreeWidgetItem* welcome = dialog.FindResponseItem(1);
    // Without the response the run counts as cancelled, and the check that the page is modified
    // then fails.
    if (!welcome) return Platform::IDCANCEL;
    dialog.GetTree()->setCurrentItem(welcome);
    dialog.AssignSelected(kCtrlShiftW);
    return Platform::IDOK;
  });

  const struct {
    const char* account;
    const wchar_t* message;
  } refusals[] = {{"Desk C", L"IDS_HOTKEYS_MSG_ACCOUNTOFFLINE"},
                  {"Desk B", L"IDS_HOTKEYS_MSG_NOCANNEDRESPONSES"}};
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.account);
    // Emptied for each account, so the size of 1 below counts this refusal alone.
    ui.messageBox.shown.clear();
    Choose(page, QString::fromUtf8(r.account));
    page.ItemAs<QPushButton>(PropPageHotkeys::kEditCanned)->click();
    ASSERT_EQ(ui.messageBox.shown.size(), 1u);
    EXPECT_EQ(ui.messageBox.shown[0].text, LangString(r.message));
    EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(page.IsModified());
  }

  Choose(page, QStringLiteral("Desk A"));
  page.ItemAs<QPushButton>(PropPageHotkeys::kEditCanned)->click();
  ASSERT_EQ(runs, 1);
  EXPECT_TRUE(page.IsModified());
  EXPECT_FALSE(QN::GetCannedHotkeys().IsHotkeyUsed(kCtrlShiftW)) << "kept for Apply";

  // The combination given to the response in this sheet is taken: a command asks for it.
  page.tree()->setCurrentItem(page.ItemOf(0));
  page.picker()->SetHotKey(kCtrlShiftW);
  bool asked = false;
  QPointer<QTimer> watcher = AnswerNext(1, &asked);  // No
  page.picker()->ItemAs<QPushButton>(HotkeyCtrl::kAssign)->click();
  delete watcher.data();
  EXPECT_TRUE(asked) << "the response's keys, though not yet applied";
  EXPECT_NE(static_cast<uint32_t>(page.working()[0].hotkey), kCtrlShiftW);
  EXPECT_FALSE(QN::GetCannedHotkeys().IsHotkeyUsed(kCtrlShiftW));

  // Applied as edited, until a command takes the keys: then the edit gives them up too.
  ASSERT_TRUE(sheet.sheet.Apply());
  QN::CannedHotkeyMap applied =
      QN::GetCannedHotkeys().GetConnectionHotkeys(withResponses->GetGuid());
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied.begin()->second.hotkey, kCtrlShiftW);
  EXPECT_EQ(rebuilds, 1);

  // The response's keys now exist twice, in the store and in the pending edit. If the takeover
  // below removed them from the store alone, this Apply would write the edit back and both the
  // response and "Exit" would own the combination.
  page.ItemAs<QPushButton>(PropPageHotkeys::kEditCanned)->click();  // a second edit, pending
  ASSERT_EQ(runs, 2);
  page.tree()->setCurrentItem(page.ItemOf(0));
  page.picker()->SetHotKey(kCtrlShiftW);
  // The earlier question left this true, so it has to be cleared before it can prove a second one.
  asked = false;
  watcher = AnswerNext(0, &asked);  // Yes
  page.picker()->ItemAs<QPushButton>(HotkeyCtrl::kAssign)->click();
  delete watcher.data();
  EXPECT_TRUE(asked);
  ASSERT_TRUE(sheet.sheet.Apply());
  EXPECT_FALSE(QN::GetCannedHotkeys().IsHotkeyUsed(kCtrlShiftW)) << "one owner only";
  EXPECT_EQ(static_cast<uint32_t>(QN::GetAppSettings().hotkeys->hotkeys[0].hotkey), kCtrlShiftW);
}

}  // namespace

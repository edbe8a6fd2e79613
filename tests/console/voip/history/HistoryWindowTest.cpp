// The call history window off screen over a real data store and a recording phone: its filters,
// the calls the phone adds, clearing, the keep-history box and the row menu.
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "tests/console/voip/history/HistoryTestSupport.h"

namespace {

using QN::VoIPCallRecord;
using QN::VoIPHistoryDlg;

// Drives the call history window over a real data store, with a phone that only logs what it is
// asked. A test stores its calls, opens the window with a type filter, then works the controls or
// calls their handlers and compares the rows with the store, the phone's log and the message
// boxes. The window reads the history when it opens, so calls have to be stored before that; later
// ones reach it through its own AddCall. The menu and the two dialogs are replaced by answers set
// beforehand, because a modal one would wait for a user.
constexpr int kIn = VoIPHistoryDlg::kIncoming, kOut = VoIPHistoryDlg::kOutgoing,
              kMissed = VoIPHistoryDlg::kMissed, kAll = VoIPHistoryDlg::kAllCalls;

// A copy of one menu entry, which tests can still look at when the QMenu itself is gone.
struct MenuItem {
  int command;  // 0 for a separator
  std::wstring text;
  bool enabled;
};

// The window with its menu and its two dialogs answered by the test.
class ScriptedHistoryDlg : public VoIPHistoryDlg {
 public:
  using VoIPHistoryDlg::VoIPHistoryDlg;

  std::vector<MenuItem> menu;
  int defaultCommand = 0;
  int menusShown = 0;
  // The command the next menu answers with. It has to be set before the menu is opened; 0 means
  // closed without a choice.
  int menuChoice = 0;
  std::function<bool(const std::wstring&)> addToContacts;  // null: cancelled
  // Filled on each request, including cancelled ones, so a test can tell "asked and cancelled"
  // from "never asked".
  std::vector<std::wstring> numbersOffered;
  std::vector<VoIPCallRecord> propertiesShown;

 protected:
  // Copies the entries instead of showing the menu and returns the prepared choice. The copy is
  // replaced each time, so it describes the latest menu, while menusShown keeps counting.
  int TrackMenu(QMenu& shown, const QPoint&) override {
    ++menusShown;
    menu.clear();
    for (QAction* action : shown.actions())
      menu.push_back({action->isSeparator() ? 0 : action->data().toInt(),
                      action->text().toStdWString(), action->isEnabled()});
    defaultCommand = shown.defaultAction() ? shown.defaultAction()->data().toInt() : 0;
    return menuChoice;
  }
  bool RunAddToContacts(const std::wstring& number) override {
    numbersOffered.push_back(number);
    // With no function set this is false, the same answer as a cancelled dialog.
    return addToContacts && addToContacts(number);
  }
  void RunCallProperties(const VoIPCallRecord& record) override {
    propertiesShown.push_back(record);
  }
};

class HistoryWindowTest : public HistoryTest::StoreFixture {
 protected:
  // Every window gets a phone of its own, but all of them write into the fixture's one log, so a
  // test that opens several has to reset the log in between.
  std::unique_ptr<ScriptedHistoryDlg> Open(int filter) {
    auto window = std::make_unique<ScriptedHistoryDlg>(Phone(), &store);
    EXPECT_TRUE(window->Show(nullptr, filter));
    return window;
  }
  // Column 1 (the caller) of each row, top to bottom.
  static std::vector<std::wstring> Callers(const VoIPHistoryDlg& window) {
    std::vector<std::wstring> callers;
    QTreeWidget* list = window.List();
    for (int row = 0; row < list->topLevelItemCount(); ++row)
      callers.push_back(list->topLevelItem(row)->text(1).toStdWString());
    return callers;
  }
  // Finds the entry by its call type, not by its translated text. Setting the index from code does
  // not emit the activated signal that a user's choice does, so the handler is called directly.
  static void ChooseFilter(VoIPHistoryDlg& window, int type) {
    auto* box = window.ItemAs<QComboBox>(VoIPHistoryDlg::kFilter);
    box->setCurrentIndex(box->findData(type));
    window.OnFilterChanged();
  }
  static void Select(VoIPHistoryDlg& window, int row) {
    window.List()->setCurrentItem(window.List()->topLevelItem(row));
  }
  static QCheckBox* ByCaller(VoIPHistoryDlg& window) {
    return window.ItemAs<QCheckBox>(VoIPHistoryDlg::kByCaller);
  }
  // QIcon cannot be compared, so both sides are drawn at the same size and compared as images.
  static QImage Picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }
};

TEST_F(HistoryWindowTest, MissedCallsWindowListsMissedCallsAndAllOnRequest) {
  AddCall(kIn, L"Ann", L"0301", 400, 3725);
  AddCall(kOut, L"Bob", L"0302", 300, 59);
  AddCall(kMissed, L"Cid", L"0303", 200);
  AddCall(kMissed, L"Dan", L"0304", 100);
  auto window = Open(kMissed);
  EXPECT_EQ(window->windowTitle().toStdWString(), LangString(L"IDS_VOIP_HISTORYDLG_CAPTION"));
  // Newest first: Dan called 100 seconds before the fixed moment, Cid 200.
  EXPECT_EQ(Callers(*window), (std::vector<std::wstring>{L"Dan", L"Cid"}));
  auto* filter = window->ItemAs<QComboBox>(VoIPHistoryDlg::kFilter);
  EXPECT_EQ(filter->currentData().toInt(), kMissed);
  EXPECT_EQ(filter->currentText().toStdWString(), LangString(L"IDS_CALLTYPE_MISSED"));

  ChooseFilter(*window, kAll);
  EXPECT_EQ(Callers(*window), (std::vector<std::wstring>{L"Dan", L"Cid", L"Bob", L"Ann"}));
  EXPECT_EQ(window->focusWidget(), window->List()) << "the list takes the focus";
  // The oldest row in full: type picture, caller, local time, duration.
  QTreeWidgetItem* ann = window->List()->topLevelItem(3);
  EXPECT_EQ(Picture(ann->icon(0)), Picture(VoIPHistoryDlg::GetCallTypeIcon(kIn)));
  EXPECT_NE(Picture(ann->icon(0)), Picture(VoIPHistoryDlg::GetCallTypeIcon(kOut)));
  // The type is given by the picture alone; text in this column would be a mistake.
  EXPECT_TRUE(ann->text(0).isEmpty());
  EXPECT_EQ(ann->text(2).toStdWString(), VoIPHistoryDlg::FormatCallTime(kNow - 400));
  EXPECT_FALSE(ann->text(2).isEmpty());
  EXPECT_EQ(ann->text(3), "01:02:05");
}

TEST_F(HistoryWindowTest, DurationsAndCallTypeTexts) {
  const std::pair<int, const wchar_t*> durations[] = {
      {0, L"00:00:00"},      {59, L"00:00:59"}, {3725, L"01:02:05"},
      {90000, L"25:00:00"},  // a day and more: all the hours
      {-5, L"00:00:00"},     // a damaged row
  };
  for (const auto& [seconds, text] : durations)
    EXPECT_EQ(VoIPHistoryDlg::FormatCallDuration(seconds), text) << seconds;

  const std::pair<int, const wchar_t*> types[] = {
      {kIn, L"IDS_CALLTYPE_INCOMING"}, {kOut, L"IDS_CALLTYPE_OUTGOING"},
      {kMissed, L"IDS_CALLTYPE_MISSED"}, {kAll, L"IDS_CALLTYPE_ALL"},
      {QN::kVoIPCallTypeNew, L"IDS_CALLTYPE_UNKNOWN"}, {-1, L"IDS_CALLTYPE_UNKNOWN"}};
  for (const auto& [type, id] : types) {
    EXPECT_EQ(VoIPHistoryDlg::GetCallTypeText(type), LangString(id)) << type;
    // The expected result comes from the number itself: 0 up to kMissed have a picture, while
    // values below or above that range give a null icon.
    EXPECT_EQ(VoIPHistoryDlg::GetCallTypeIcon(type).isNull(), type < 0 || type > kMissed) << type;
  }
}

TEST_F(HistoryWindowTest, CallerFilterIsExactAndNeedsASelectedCall) {
  // Four callers that look alike, one differing only in case and one only by a trailing blank, to
  // show that names are compared as they are.
  AddCall(kIn, L"Ann", L"0301", 500);
  AddCall(kOut, L"ann", L"0301", 400);
  AddCall(kMissed, L"Ann ", L"0301", 300);
  AddCall(kOut, L"Ann", L"0301", 200);
  AddCall(kIn, L"Bob", L"0302", 100);
  auto window = Open(kAll);

  // Checked without a selected call: unchecked again, with the reason.
  ByCaller(*window)->click();
  EXPECT_FALSE(ByCaller(*window)->isChecked());
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_VOIP_MSG_NOCALLSELECTED_TXT"));
  EXPECT_TRUE(window->CallerFilter().empty());
  // The refused click must not filter anything: all five calls stay listed.
  EXPECT_EQ(window->List()->topLevelItemCount(), 5);

  Select(*window, 1);  // the newer "Ann"
  ByCaller(*window)->click();
  EXPECT_TRUE(ByCaller(*window)->isChecked());
  EXPECT_EQ(Callers(*window), (std::vector<std::wstring>{L"Ann", L"Ann"}))
      << "neither another case nor a trailing blank";
  // Of the two "Ann" calls only the older one, 500 seconds back, came in; the other was outgoing.
  ChooseFilter(*window, kIn);
  EXPECT_EQ(Callers(*window), std::vector<std::wstring>{L"Ann"}) << "both filters apply";

  ByCaller(*window)->click();
  EXPECT_FALSE(ByCaller(*window)->isChecked());
  // Clearing the box lifts the caller filter alone. The type filter still applies, so just the two
  // incoming calls are listed.
  EXPECT_EQ(Callers(*window), (std::vector<std::wstring>{L"Bob", L"Ann"}));
  // Still the one message from the first click; unchecking asks for no selected call.
  EXPECT_EQ(ui.messageBox.shown.size(), 1u);
}

TEST_F(HistoryWindowTest, AddedCallsFollowTheTypeFilterAndIgnoreTheCallerFilter) {
  AddCall(kOut, L"Ann", L"0301", 100);
  auto window = Open(kAll);
  ChooseFilter(*window, kOut);

  VoIPCallRecord incoming{kNow, L"Bob", L"0302", 10, 200, kIn, false};
  // Given to the window only and not stored, so what the list shows comes from this call and not
  // from reading the history again.
  window->AddCall(incoming);
  EXPECT_EQ(Callers(*window), std::vector<std::wstring>{L"Ann"});
  EXPECT_EQ(window->Records().front(), incoming) << "kept for the next filter";

  Select(*window, 0);
  ByCaller(*window)->click();
  // ASSERT, because the next check proves nothing unless the caller filter is really set.
  ASSERT_EQ(window->CallerFilter(), L"Ann");
  VoIPCallRecord outgoing{kNow + 1, L"Cid", L"0303", 20, 200, kOut, false};
  window->AddCall(outgoing);
  // A new call is tested against the type filter alone: Cid is outgoing and so appears on top,
  // although the list is limited to Ann.
  EXPECT_EQ(Callers(*window), (std::vector<std::wstring>{L"Cid", L"Ann"}));
  EXPECT_EQ(window->List()->topLevelItem(0)->text(3), "00:00:20");
}

TEST_F(HistoryWindowTest, ClearDeletesTheStoredCallsFirst) {
  struct Case {
    const char* what;
    int answer;
    bool closeStore;
    size_t rowsAfter;
    int pageCleared;
    bool reported;
  };
  const Case cases[] = {
      {"the user says no", Platform::IDNO, false, 2, 0, false},
      {"the user says yes", Platform::IDYES, false, 0, 1, false},
      {"the store is gone", Platform::IDYES, true, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reopens the store if an earlier case closed it, so the order of the cases does not matter.
    ASSERT_TRUE(store.IsOpen() || store.Open());
    // All cases share the fixture's store, log and message boxes, so each is reset before the
    // window opens. Otherwise rows left by the "no" case would add to the two expected here.
    ASSERT_TRUE(store.ClearCallHistory());
    AddCall(kIn, L"Ann", L"0301", 100);
    AddCall(kOut, L"Bob", L"0302", 50);
    phone.pageCleared = 0;
    ui.messageBox.shown.clear();
    auto window = Open(kAll);
    // Closed after the window has read its rows, so just the deletion fails. The rows must then
    // stay, and the phone must not be told to clear its page.
    if (c.closeStore) store.Close();
    ui.messageBox.answers = {c.answer};
    window->ClearHistory();
    // Guards the access to the first message; the exact number is checked further down.
    ASSERT_GE(ui.messageBox.shown.size(), 1u);
    EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_VOIP_MSG_CLEARHISTORY_TXT"));
    EXPECT_EQ(static_cast<size_t>(window->List()->topLevelItemCount()), c.rowsAfter);
    EXPECT_EQ(phone.pageCleared, c.pageCleared);
    // The question itself is one message, and a failed deletion adds a second.
    EXPECT_EQ(ui.messageBox.shown.size(), c.reported ? 2u : 1u);
    if (c.reported) {
      EXPECT_EQ(ui.messageBox.shown[1].text, LangString(L"IDS_VOIP_HISTORYDLG_CLEARFAILED"));
    }
    // A closed store cannot be asked, so its rows are compared only in the other cases.
    if (!c.closeStore) {
      EXPECT_EQ(StoredCalls().size(), c.rowsAfter);
    }
  }
}

TEST_F(HistoryWindowTest, ShowingAnOpenWindowOnlyFocusesIt) {
  AddCall(kIn, L"Ann", L"0301", 200);
  AddCall(kMissed, L"Bob", L"0302", 100);
  auto window = Open(kAll);
  ChooseFilter(*window, kMissed);
  // Stored behind the open window's back, so it can turn up only when the history is read again.
  AddCall(kIn, L"Cid", L"0303", 0);

  // Succeeds although the window is already open, but the filter passed is ignored.
  EXPECT_TRUE(window->Show(nullptr, kIn));
  EXPECT_EQ(Callers(*window), std::vector<std::wstring>{L"Bob"}) << "lists as they were";
  EXPECT_EQ(window->ShownType(), kMissed);

  // The filter given takes effect at the next opening, with the history read again.
  window->close();
  EXPECT_FALSE(window->IsOpen());
  // Closing empties the list, so no old rows can be mistaken for the newly read ones below.
  EXPECT_EQ(window->List()->topLevelItemCount(), 0);
  EXPECT_TRUE(window->Show(nullptr, kIn));
  EXPECT_EQ(window->ShownType(), kIn);
  // Cid, stored while the window was open, now appears, and Bob's missed call is filtered out.
  EXPECT_EQ(Callers(*window), (std::vector<std::wstring>{L"Cid", L"Ann"}));
}

TEST_F(HistoryWindowTest, KeepHistoryBoxShowsAndWritesTheSetting) {
  QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
  {
    // The inner block ends this lock before the window opens and deals with the same settings.
    Telvar::SettingsCategoryLock lock(voip);
    voip.CALLKEEPALIVE = 4;
  }
  auto window = Open(kAll);
  auto* keep = window->ItemAs<QComboBox>(VoIPHistoryDlg::kKeep);
  ASSERT_EQ(keep->count(), 7);
  // The entry's data is the stored setting, not its row: 4 stands for the six-month entry.
  EXPECT_EQ(keep->currentData().toInt(), 4);
  EXPECT_EQ(keep->currentText().toStdWString(), LangString(L"IDS_VOIP_HISTORYDLG_KEEPALIVE_6MONTHS"));
  EXPECT_EQ(keep->itemText(6).toStdWString(), LangString(L"IDS_VOIP_HISTORYDLG_KEEPALIVE_ALWAYS"));

  // The last of the seven entries, which keeps calls for good. Its data is expected to arrive as
  // kKeepAll.
  keep->setCurrentIndex(6);
  window->OnKeepChanged();
  // Taken only after the handler has written the setting, then held to the end of the test.
  Telvar::SettingsCategoryLock lock(voip);
  EXPECT_EQ(voip.CALLKEEPALIVE, QN::DataStore::kKeepAll);
}

TEST_F(HistoryWindowTest, RowMenuCallsBackAndShowsProperties) {
  AddCall(kMissed, L"Ann", L"0301", 100, 0, 487);
  auto window = Open(kAll);

  window->ShowRowMenu(QPoint(5, 5));
  EXPECT_EQ(window->menusShown, 0) << "no menu without a selected call";

  Select(*window, 0);
  window->menuChoice = VoIPHistoryDlg::kCmdProperties;
  window->ShowRowMenu(QPoint(5, 5));
  // Three commands and the separator between them. ASSERT, since the loop below indexes this copy.
  ASSERT_EQ(window->menu.size(), 4u);
  const std::vector<std::pair<int, const wchar_t*>> expected = {
      {VoIPHistoryDlg::kCmdCall, L"IDS_VOIP_HISTORYDLG_CALL"},
      {VoIPHistoryDlg::kCmdAddToContacts, L"IDS_VOIP_HISTORYDLG_ADDTOCONTACTS"},
      {0, nullptr},
      {VoIPHistoryDlg::kCmdProperties, L"IDS_VOIP_HISTORYDLG_VIEWPROPERTIES"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(window->menu[i].command, expected[i].first) << i;
    if (expected[i].second) {
      EXPECT_EQ(window->menu[i].text, LangString(expected[i].second));
    }
    EXPECT_TRUE(window->menu[i].enabled) << i;
  }
  // The default entry is the one a double click stands for, as the second half of the test shows.
  EXPECT_EQ(window->defaultCommand, VoIPHistoryDlg::kCmdCall);
  ASSERT_EQ(window->propertiesShown.size(), 1u);
  EXPECT_EQ(window->propertiesShown[0].xconnectCode, 487);

  // A double click calls back like the menu's default, and the window closes.
  QTreeWidget* list = window->List();
  // visualItemRect gives viewport coordinates, so the mouse events have to go to the viewport and
  // not to the list widget.
  const QRect row = list->visualItemRect(list->topLevelItem(0));
  // The first click of the pair, then the double click.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
  // The call's address is dialled, not the caller's name.
  EXPECT_EQ(phone.dialled, std::vector<std::wstring>{L"0301"});
  EXPECT_FALSE(window->IsOpen());
}

TEST_F(HistoryWindowTest, AddingACallerMarksAllTheirCallsAndKeepsTheFilters) {
  const auto group = AddGroup(L"General");
  AddCall(kIn, L"0301234", L"0301234", 300);
  AddCall(kOut, L"Bob", L"0309", 200);
  AddCall(kOut, L"0301234", L"0301234", 100);
  // Put into the log, where the phone's GetContactsDialog finds it, and shown before any contact
  // exists. A contact appearing there later must come from a reload.
  phone.contacts = std::make_shared<QN::VoIPContactsDlg>(&store);
  phone.contacts->Show(nullptr);
  ASSERT_EQ(phone.contacts->Contacts().size(), 0u);

  auto window = Open(kAll);
  ChooseFilter(*window, kOut);
  Select(*window, 0);
  // Row 0 is the newer of the two outgoing calls, 100 seconds back; Bob's is 200 back.
  ASSERT_EQ(window->SelectedCall()->callerId, L"0301234");
  ByCaller(*window)->click();
  ASSERT_EQ(Callers(*window), std::vector<std::wstring>{L"0301234"});

  // The add dialog stores the caller as the contact "Ann".
  window->addToContacts = [&](const std::wstring& number) {
    // Does what the real dialog would do to the store, so the window has a changed history to read
    // again.
    AddContact(group, L"Ann", L"", {{QN::kVoIPAddressWork, number}});
    return true;
  };
  // Selects the row again, as the caller filter has just refilled the list.
  Select(*window, 0);
  window->menuChoice = VoIPHistoryDlg::kCmdAddToContacts;
  window->ShowRowMenu(QPoint(5, 5));
  EXPECT_EQ(window->numbersOffered, std::vector<std::wstring>{L"0301234"});
  EXPECT_EQ(window->ShownType(), kOut);
  // The filter was set to "0301234", but the call is now named "Ann". The filter has to move to
  // the new name, or the list would come out empty.
  EXPECT_EQ(Callers(*window), std::vector<std::wstring>{L"Ann"})
      << "the caller's calls, under the contact's name";
  EXPECT_EQ(phone.contacts->Contacts().size(), 1u) << "the open contacts window reloaded";

  // Every call of that number: found, so the menu cannot add the caller again.
  ChooseFilter(*window, kAll);
  ByCaller(*window)->click();
  ASSERT_EQ(window->List()->topLevelItemCount(), 3);
  for (int row = 0; row < 3; ++row) {
    Select(*window, row);
    // The address tells the rows apart, since adding the contact changed the caller names of two
    // of them.
    const bool ann = window->SelectedCall()->uri == L"0301234";
    EXPECT_EQ(window->SelectedCall()->foundContact, ann) << row;
    // No command this time: the menu is opened just to copy its entries.
    window->menuChoice = 0;
    window->ShowRowMenu(QPoint(5, 5));
    // Entry 1 is "add to contacts", usable for Bob alone because his number belongs to no contact.
    EXPECT_EQ(window->menu[1].enabled, !ann) << row;
  }
  phone.contacts->close();
}

TEST_F(HistoryWindowTest, CancelledAddChangesNothing) {
  AddCall(kIn, L"Ann", L"0301", 100);
  auto window = Open(kAll);
  // Created but never shown, so the last check can tell whether the cancelled add opened it.
  phone.contacts = std::make_shared<QN::VoIPContactsDlg>(&store);
  Select(*window, 0);
  // Goes straight to the command without a menu. No answer is set for the add dialog, which
  // therefore counts as cancelled.
  window->OnCommand(VoIPHistoryDlg::kCmdAddToContacts);
  EXPECT_EQ(window->numbersOffered, std::vector<std::wstring>{L"0301"});
  EXPECT_EQ(window->SelectedCall()->callerId, L"Ann") << "the list was not refilled";
  EXPECT_FALSE(phone.contacts->IsOpen());
}

}  // namespace

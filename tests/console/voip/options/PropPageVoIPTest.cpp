// The phone's option page off screen inside a real option sheet, beside the accounts page over
// recorded connections: the enabling rules, the helpdesk account it works for as the accounts
// change, its two dialogs, the ring-tone checks, what Apply stores; the codec dialog, the WAV
// check and the log level.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <sys/stat.h>

#include <fstream>

#include "common/AppSettings.h"
#include "common/ui/ListPropPage.h"
#include "console/shell/AccountListCtrl.h"
#include "console/shell/PropPageAccounts.h"
#include "console/voip/options/PropPageVoIP.h"
#include "console/voip/options/PropPageVoIPCodecs.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/console/shell/AccountsTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using Connection = QN::PropPageVoIPConnection;
using Devices = QN::PropPageVoIPDevices;
using Logging = QN::PropPageVoIPLogging;
using QN::PropPageVoIP;
using QN::PropPageVoIPCodecs;

// Drives the page through its real widgets and then compares the stored settings, the account
// record and the recorded messages and notices. The fixture resets the settings and adds three
// accounts, a test changes settings through Set(), and Open() builds the sheet, so anything the
// page should start with must be set before Open(). Modal dialogs are answered by a callback
// registered before the click that opens them. Codec dialog and WAV tests further down need no
// sheet. Settings are read and written under SettingsCategoryLock, as they are one object shared
// by the tests.
QN::SettingsVoIP& Voip() { return *QN::GetAppSettings().voip; }

// The shipped values: a missing settings file keeps whatever the last test left.
void ResetVoIP() {
  // A default-constructed object supplies the shipped values. They are copied field by field, so a
  // setting missing from this list would carry its value from one test into the next.
  const QN::SettingsVoIP shipped;
  QN::SettingsVoIP& s = Voip();
  Telvar::SettingsCategoryLock lock(s);
  s.ENABLED = shipped.ENABLED;
  s.ACCOUNTID = shipped.ACCOUNTID;
  s.AUTOREGISTER = shipped.AUTOREGISTER;
  s.TCPUDPPORT = shipped.TCPUDPPORT;
  s.RTPPORT = shipped.RTPPORT;
  s.PROXYSERVER = shipped.PROXYSERVER;
  s.STUNSERVER = shipped.STUNSERVER;
  s.USEICE = shipped.USEICE;
  s.USERPORT = shipped.USERPORT;
  s.RINGONDEFSPEAKER = shipped.RINGONDEFSPEAKER;
  s.USECUSTRINGTONE = shipped.USECUSTRINGTONE;
  s.CUSTRINGTONE = shipped.CUSTRINGTONE;
  s.INDEVICENAME = shipped.INDEVICENAME;
  s.OUTDEVICENAME = shipped.OUTDEVICENAME;
  s.SOUNDQUALITY = shipped.SOUNDQUALITY;
  s.ENABLELOGGING = shipped.ENABLELOGGING;
  s.LOGMESSAGES = shipped.LOGMESSAGES;
  s.LOGFILE = shipped.LOGFILE;
  s.LOGLEVEL = shipped.LOGLEVEL;
  s.CALLKEEPALIVE = shipped.CALLKEEPALIVE;
  s.TABINCOMING = shipped.TABINCOMING;
  s.TABOUTGOING = shipped.TABOUTGOING;
  s.TABCLICKTOCALL = shipped.TABCLICKTOCALL;
  s.ENABLEDCODECS = shipped.ENABLEDCODECS;
  s.DISABLEDCODECS = shipped.DISABLEDCODECS;
}

// A WAV file of chunks: "fmt " with the format, channels and bits given, optionally a LIST
// chunk before it, and a few samples.
std::string Wav(uint16_t format, uint16_t bits, bool listFirst = false) {
  // RIFF numbers are little-endian, so the low byte goes first: 8000 is 0x1F40 and u32 writes it
  // as 40 1F 00 00. Writing byte by byte keeps the file the same on any host.
  auto u16 = [](std::string& s, uint16_t v) { s.append({char(v & 0xFF), char(v >> 8)}); };
  auto u32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
  };
  std::string body = "WAVE";
  // The extra chunk takes 12 bytes (id, size, "INFO") and pushes "fmt " from offset 12 of the file
  // to offset 24. A reader that expects the format at a fixed place fails on it; one that walks
  // the chunks does not.
  if (listFirst) {
    body += "LIST";
    u32(body, 4);
    body += "INFO";
  }
  body += "fmt ";
  u32(body, 16);
  u16(body, format);
  u16(body, 1);
  u32(body, 8000);
  // Bytes per second and bytes per sample frame follow from one channel at 8000 Hz: 16 bits give
  // 16000 and 2, 8 bits give 8000 and 1.
  u32(body, 8000 * bits / 8);
  u16(body, bits / 8);
  u16(body, bits);
  body += "data";
  u32(body, 8);
  body.append(8, '\x10');
  std::string file = "RIFF";
  // The RIFF size counts what follows the size field. Without a LIST chunk that is 4 + 24 + 16 =
  // 44 bytes, in a file of 52.
  u32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

// Writes the bytes and returns the path. The stream is a temporary, so it is flushed and closed at
// the end of its statement and the file is complete before a caller uses the path. An existing
// file of that name is replaced.
std::wstring WriteFile(const TestSupport::TempDir& dir, const std::wstring& name,
                       const std::string& bytes) {
  const std::wstring path = dir.File(name);
  std::ofstream(Platform::NativePath(path), std::ios::binary) << bytes;
  return path;
}

// Keeps the notices in the order they arrive, so a test can compare the whole list and catch an
// extra or repeated one. The pointer argument is not recorded.
class Heard : public Telvar::PropSubscriber {
 public:
  void OnPropertyChanged(int key, int value, void*) override { notices.push_back({key, value}); }
  std::vector<std::pair<int, int>> notices;
};

// A page of the sheet that stands in for the ones this test does not look at.
class OtherPage : public Telvar::ListPropPage {
 public:
  explicit OtherPage(unsigned id) : ListPropPage(id, L"Other " + std::to_wstring(id)) {}
};

// Member order matters here because destruction runs backwards. The recorders come before ui,
// which holds their addresses; account and played come before page, which refers to both; the
// sheet comes last and goes first.
class VoIPPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(UiTest::StartWithQtUi()); }

  // Some tests call this again at the start of each pass of a loop. It uses backend, so a pass
  // that has called Open() must put a new backend in place before the next call.
  void SetUp() override {
    ResetVoIP();
    // GUID order differs from name order: the combo box follows the GUIDs.
    backend->AddLive(L"{1-GAMMA}", TestSupport::MakeAccount(L"Gamma", L"https://g.test/", L"g"));
    backend->AddLive(L"{2-ALPHA}", TestSupport::MakeAccount(L"Alpha", L"https://a.test/", L"a"));
    backend->AddLive(L"{3-BETA}", TestSupport::MakeAccount(L"Beta", L"https://b.test/", L"b"));
  }

  void Set(const std::function<void(QN::SettingsVoIP&)>& change) {
    Telvar::SettingsCategoryLock lock(Voip());
    change(Voip());
  }
  template <typename T>
  T Get(T QN::SettingsVoIP::*member) {
    // Returned by value: the copy is made before the lock is released, so the caller compares a
    // value that no longer depends on the lock.
    Telvar::SettingsCategoryLock lock(Voip());
    return Voip().*member;
  }

  // The sheet as the program lays it out: the accounts page second, this page fifth, and this
  // page subscribed to the accounts page's notices. Opens on this page.
  void Open(QN::VoIPPageSources sources = {}) {
    // Sources the test left empty get defaults, so a test passes only what it cares about. The
    // lambda copies the raw backend pointer, since ownedBackend is about to be moved away and
    // would be null by the time the page asks for accounts.
    if (!sources.cloneConnections)
      sources.cloneConnections = [b = backend] { return b->CloneConnections(); };
    if (!sources.account) sources.account = &account;
    // The accounts page owns the backend from here on. The raw backend pointer stays usable for as
    // long as accountsPage lives, and a second Open() needs a new ownedBackend first.
    accountsPage = std::make_unique<QN::PropPageAccounts>(std::move(ownedBackend), 0);
    page = std::make_unique<PropPageVoIP>(std::move(sources));
    others.clear();
    for (unsigned id : {1u, 2u, 3u}) others.push_back(std::make_unique<OtherPage>(id));
    sheet = std::make_unique<Telvar::ListPropSheet>();
    sheet->AddPage(others[0].get());
    sheet->AddPage(accountsPage.get());
    sheet->AddPage(others[1].get());
    sheet->AddPage(others[2].get());
    sheet->AddPage(page.get());
    auto subscription = std::make_unique<Telvar::PropSubscription>();
    subscription->subscriber = page.get();
    subscription->keys = kAccountsKeys;
    subscription->keyCount = 1;
    sheet->Subscribe(std::move(subscription));
    auto main = std::make_unique<Telvar::PropSubscription>();
    main->subscriber = &mainWindow;
    main->keys = kMainKeys;
    main->keyCount = 2;
    sheet->Subscribe(std::move(main));
    // Page indexes start at 0: the accounts page is 1 and the phone page 4, the numbers used
    // throughout these tests.
    sheet->SetActivePage(4);
    sheet->Build();
    sheet->show();
  }

  // A missing item, or one of another widget type, is reported with its id, yet null is still
  // returned. EXPECT is used because GoogleTest's ASSERT macros work only in functions that return
  // void.
  template <typename T>
  T* In(Telvar::Dialog& tab, int id) {
    T* item = tab.ItemAs<T>(id);
    EXPECT_TRUE(item) << "item " << id;
    return item;
  }
  Connection& connection() { return page->connectionPage(); }
  Devices& devices() { return page->devicesPage(); }
  Logging& logging() { return page->loggingPage(); }
  QComboBox* accountCombo() { return In<QComboBox>(connection(), Connection::kAccount); }
  // Goes through the button's own click(), which toggles a check box and does nothing on a
  // disabled button. Tests therefore have to know a box's present state before they click it.
  void Click(Telvar::Dialog& tab, int id) { In<QAbstractButton>(tab, id)->click(); }

  // Deletes the account's row on the accounts page.
  void DeleteOnAccountsPage(const std::wstring& name) {
    // Works as a user would: turns to the accounts page, selects the row by its account name,
    // deletes it and comes back to the phone page. The check after the loop guards against
    // deleting whatever row was current when the name is not in the list.
    sheet->SetActivePage(1);
    QN::AccountListCtrl* list = accountsPage->list();
    ASSERT_TRUE(list);
    for (int row = 0; row < list->count(); ++row)
      if (list->ConnectionAt(row)->GetAccountName() == name) list->setCurrentRow(row);
    ASSERT_EQ(list->ConnectionAt(list->currentRow())->GetAccountName(), name);
    accountsPage->OnDelete();
    sheet->SetActivePage(4);
  }

  // Static, so the arrays outlast the subscriptions that point to them. Key 108 carries the
  // accounts page's notices. Key 5008 is the one expected when the phone page's own values are
  // applied, and a change to the phone alone must send no 108.
  static constexpr unsigned kAccountsKeys[] = {108};
  static constexpr unsigned kMainKeys[] = {108, 5008};
  TestSupport::IsolatedUser user;
  TestSupport::TempDir files;
  TestSupport::RecordingMessageBox boxes;
  TestSupport::RecordingFileChooser chooser;
  TestSupport::RecordingShellOpener opener;
  TestSupport::ReplacedUi ui{{&boxes, &chooser, nullptr, nullptr, &opener}};
  std::unique_ptr<TestSupport::RecordingAccounts> ownedBackend =
      std::make_unique<TestSupport::RecordingAccounts>();
  TestSupport::RecordingAccounts* backend = ownedBackend.get();
  QN::SipCredentials account{L"agent", L"", L"old-secret", L"sip.test"};
  Heard mainWindow;
  std::vector<std::wstring> played;  // by the ring-tone preview
  // The pages outlive the sheet.
  std::unique_ptr<QN::PropPageAccounts> accountsPage;
  std::unique_ptr<PropPageVoIP> page;
  std::vector<std::unique_ptr<OtherPage>> others;
  std::unique_ptr<Telvar::ListPropSheet> sheet;
};

TEST_F(VoIPPageTest, PhoneSwitchedOffDisablesEverythingButTheSwitch) {
  // Both boxes are stored as on, so the controls behind them can be disabled only by the main
  // switch. With the boxes off, the checks on the ring path and the log file would pass for the
  // wrong reason.
  Set([](QN::SettingsVoIP& s) {
    s.ENABLED = 0;
    s.USECUSTRINGTONE = 1;
    s.ENABLELOGGING = 1;
  });
  Open();
  EXPECT_FALSE(page->IsModified()) << "filling the page is no edit";
  EXPECT_TRUE(connection().Item(Connection::kEnabled)->isEnabled());
  for (int id : {Connection::kAccount, Connection::kName, Connection::kAuth, Connection::kPass,
                 Connection::kDomain, Connection::kProxy, Connection::kAutoRegister,
                 Connection::kTabSettings, Connection::kAdvanced})
    EXPECT_FALSE(connection().Item(id)->isEnabled()) << id;
  for (int id : {Devices::kInput, Devices::kOutput, Devices::kQuality, Devices::kRingOnDefault,
                 Devices::kCustomRing, Devices::kRingPath, Devices::kBrowse, Devices::kPlay,
                 Devices::kStop, Devices::kCodecs})
    EXPECT_FALSE(devices().Item(id)->isEnabled()) << id;
  for (int id : {Logging::kEnable, Logging::kFile, Logging::kBrowse, Logging::kLevel,
                 Logging::kMessages, Logging::kView})
    EXPECT_FALSE(logging().Item(id)->isEnabled()) << id;

  // Switched on: every control, and those behind a box as their box says.
  Click(connection(), Connection::kEnabled);
  EXPECT_TRUE(page->IsModified());
  for (int id : {Connection::kAccount, Connection::kPass, Connection::kAdvanced})
    EXPECT_TRUE(connection().Item(id)->isEnabled()) << id;
  EXPECT_TRUE(devices().Item(Devices::kRingPath)->isEnabled());
  EXPECT_TRUE(logging().Item(Logging::kFile)->isEnabled());
  // These clicks turn both boxes off again. The controls behind them must go grey while the codec
  // button, which depends on the main switch alone, stays enabled.
  Click(devices(), Devices::kCustomRing);
  Click(logging(), Logging::kEnable);
  EXPECT_FALSE(devices().Item(Devices::kRingPath)->isEnabled());
  EXPECT_FALSE(devices().Item(Devices::kPlay)->isEnabled());
  EXPECT_FALSE(logging().Item(Logging::kLevel)->isEnabled());
  EXPECT_TRUE(devices().Item(Devices::kCodecs)->isEnabled());
}

TEST_F(VoIPPageTest, AnUnknownAccountIdSelectsTheFirstAccountWhichApplyStores) {
  Set([](QN::SettingsVoIP& s) { s.ACCOUNTID = L"{9-GONE}"; });
  Open();
  QComboBox* combo = accountCombo();
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "Gamma");
  EXPECT_EQ(combo->itemText(1), "Alpha");
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_FALSE(page->IsModified());
  // Falling back to the first account does not mark the page as modified, so an unrelated edit is
  // made to have Apply store the page. The account shown in the combo box is then stored with the
  // other values.
  Click(connection(), Connection::kAutoRegister);
  ASSERT_TRUE(sheet->Apply());
  EXPECT_EQ(Get(&QN::SettingsVoIP::ACCOUNTID), L"{1-GAMMA}");
  EXPECT_EQ(mainWindow.notices, (std::vector<std::pair<int, int>>{{5008, 0}}));
}

// The account the phone works for is deleted on the accounts page. The list follows at once;
// the setting only when the sheet applies.
TEST_F(VoIPPageTest, TheChosenAccountDeletedOnTheAccountsPage) {
  enum End { kCancel, kApplyAlone, kApplyWithPhoneChange };
  struct Case {
    End end;
    const wchar_t* accountId;  // afterwards
  };
  // Cancel leaves the stored id alone. Applying only the deletion leaves it empty, because the
  // unedited phone page does not store the Gamma it now shows. With an edit on the phone page its
  // values are stored too, and Gamma's id with them.
  const Case cases[] = {{kCancel, L"{3-BETA}"}, {kApplyAlone, L""},
                        {kApplyWithPhoneChange, L"{1-GAMMA}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    // Each pass starts from shipped settings and three accounts, since the pass before it may have
    // deleted one and stored another id.
    SetUp();
    Set([](QN::SettingsVoIP& s) { s.ACCOUNTID = L"{3-BETA}"; });
    Open();
    EXPECT_EQ(accountCombo()->currentText(), "Beta");
    // Removing Alpha moves Beta from index 2 to index 1, so this shows that the selection follows
    // the account and not its position. Removing Beta as well leaves Gamma alone.
    DeleteOnAccountsPage(L"Alpha");
    EXPECT_EQ(accountCombo()->currentText(), "Beta") << "the chosen account stays chosen";
    DeleteOnAccountsPage(L"Beta");
    ASSERT_EQ(accountCombo()->count(), 1);
    EXPECT_EQ(accountCombo()->currentText(), "Gamma") << "the first remaining account";
    EXPECT_FALSE(page->IsModified()) << "the list following the accounts page is no edit";
    EXPECT_EQ(Get(&QN::SettingsVoIP::ACCOUNTID), L"{3-BETA}") << "not before the sheet applies";
    if (c.end == kCancel) {
      Click(*sheet, Telvar::ListPropSheet::kCancel);
      // A deletion on the accounts page stays pending until the sheet applies, so after Cancel the
      // backend must still have the account.
      EXPECT_TRUE(backend->live.contains(L"{3-BETA}"));
    } else {
      if (c.end == kApplyWithPhoneChange) Click(connection(), Connection::kAutoRegister);
      ASSERT_TRUE(sheet->Apply());
      EXPECT_FALSE(backend->live.contains(L"{3-BETA}"));
    }
    EXPECT_EQ(Get(&QN::SettingsVoIP::ACCOUNTID), c.accountId);
    // The order counts: the sheet goes before the pages it points to, and the phone page before
    // the accounts page, which owns the backend that the phone page's lambda refers to. Open()
    // emptied ownedBackend, so a new one is made for the next pass.
    sheet.reset();
    page.reset();
    accountsPage.reset();
    ownedBackend = std::make_unique<TestSupport::RecordingAccounts>();
    backend = ownedBackend.get();
  }
}

TEST_F(VoIPPageTest, AdvancedDialogChangesThePageOnlyThroughOkWithAnEdit) {
  Set([](QN::SettingsVoIP& s) {
    s.TCPUDPPORT = 5070;
    s.RTPPORT = 4010;
  });
  Open();
  auto inDialog = [](QWidget* dialog, int id) { return Platform::FindDialogItem(dialog, id); };
  // OK without an edit.
  UiTest::OnNextModal([&](QWidget* dialog) {
    // 1056 is the SIP port and 1058 the RTP port; buttons 1 and 2 are OK and Cancel. The dialog
    // has to open with the page's values, here 5070 and 4010.
    EXPECT_EQ(qobject_cast<QSpinBox*>(inDialog(dialog, 1056))->value(), 5070);
    EXPECT_EQ(qobject_cast<QSpinBox*>(inDialog(dialog, 1058))->value(), 4010);
    qobject_cast<QAbstractButton*>(inDialog(dialog, 1))->click();
  });
  // This click opens the modal dialog and comes back only once the callback registered above has
  // closed it, so the checks that follow see the final result.
  Click(connection(), Connection::kAdvanced);
  EXPECT_FALSE(page->IsModified());
  // Edits, then Cancel.
  UiTest::OnNextModal([&](QWidget* dialog) {
    qobject_cast<QLineEdit*>(inDialog(dialog, 1108))->setText("stun.test");
    qobject_cast<QSpinBox*>(inDialog(dialog, 1056))->setValue(0);
    qobject_cast<QAbstractButton*>(inDialog(dialog, 2))->click();
  });
  Click(connection(), Connection::kAdvanced);
  EXPECT_FALSE(page->IsModified());
  // The page's working copy is checked as well as its modified flag, because a cancelled edit that
  // slipped into it would be stored by a later Apply.
  EXPECT_EQ(connection().values().sipPort, 5070);
  EXPECT_TRUE(connection().values().stunServer.empty());
  // Edits, then OK: the ports at both ends of their range.
  UiTest::OnNextModal([&](QWidget* dialog) {
    qobject_cast<QLineEdit*>(inDialog(dialog, 1108))->setText("stun.test");
    qobject_cast<QAbstractButton*>(inDialog(dialog, 1109))->click();
    qobject_cast<QSpinBox*>(inDialog(dialog, 1056))->setValue(0);
    // QSpinBox limits a value to its range, so 70000 becomes 65535, the number expected in the
    // settings. The 0 above is the lower end and is kept as it is.
    qobject_cast<QSpinBox*>(inDialog(dialog, 1058))->setValue(70000);
    qobject_cast<QAbstractButton*>(inDialog(dialog, 1))->click();
  });
  Click(connection(), Connection::kAdvanced);
  EXPECT_TRUE(page->IsModified());
  ASSERT_TRUE(sheet->Apply());
  EXPECT_EQ(Get(&QN::SettingsVoIP::TCPUDPPORT), 0);
  EXPECT_EQ(Get(&QN::SettingsVoIP::RTPPORT), 65535);
  EXPECT_EQ(Get(&QN::SettingsVoIP::STUNSERVER), L"stun.test");
  // One click on 1109 turned ICE off from its shipped 1. USERPORT was not touched and keeps its 1.
  EXPECT_EQ(Get(&QN::SettingsVoIP::USEICE), 0);
  EXPECT_EQ(Get(&QN::SettingsVoIP::USERPORT), 1);
}

TEST_F(VoIPPageTest, TabDialogStoresItsBoxesOnOk) {
  Open();
  // Registers the answer for the next dialog: click one box, or none when box is 0, then the
  // button. The inner lambda captures by value because it runs after answer() has returned.
  auto answer = [](int box, int button) {
    UiTest::OnNextModal([=](QWidget* dialog) {
      if (box) qobject_cast<QAbstractButton*>(Platform::FindDialogItem(dialog, box))->click();
      qobject_cast<QAbstractButton*>(Platform::FindDialogItem(dialog, button))->click();
    });
  };
  answer(1087, 2);  // a click, then Cancel
  Click(connection(), Connection::kTabSettings);
  EXPECT_FALSE(page->IsModified());
  answer(0, 1);  // OK without a click
  Click(connection(), Connection::kTabSettings);
  EXPECT_FALSE(page->IsModified());
  answer(1089, 1);  // click-to-call off, OK
  Click(connection(), Connection::kTabSettings);
  EXPECT_TRUE(page->IsModified());
  ASSERT_TRUE(sheet->Apply());
  // Both must still be 1: the click on 1087 was cancelled, and the accepted dialog changed only
  // the click-to-call box.
  EXPECT_EQ(Get(&QN::SettingsVoIP::TABINCOMING), 1);
  EXPECT_EQ(Get(&QN::SettingsVoIP::TABOUTGOING), 1);
  EXPECT_EQ(Get(&QN::SettingsVoIP::TABCLICKTOCALL), 0);
}

TEST_F(VoIPPageTest, ACustomRingToneThatCannotRingKeepsTheSheetOnTheDevicesTab) {
  const std::wstring eightBit = WriteFile(files, L"eight.wav", Wav(1, 8));
  struct Case {
    std::wstring path;
    const wchar_t* message;
  };
  // The three ways a tone can fail, each with its own message: no path, a path with no file, and a
  // real file in a format that is refused. The last is a well-formed WAV file with 8-bit samples.
  const Case cases[] = {{L"", L"IDS_MSG_NORINGTONEPATH"},
                        {files.File(L"missing.wav"), L"IDS_MSG_RINGTONEDOESNOTEXIST"},
                        {eightBit, L"IDS_MSG_INVALIDWAVFORMAT"}};
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.message));
    boxes.shown.clear();
    // The page stays open from case to case, and a second click would turn the box off again, so
    // it is clicked only when it is off.
    if (!devices().UsesCustomRingTone()) Click(devices(), Devices::kCustomRing);
    In<QLineEdit>(devices(), Devices::kRingPath)->setText(Platform::ToQString(c.path));
    // Moves to another tab and another page first, so that the failed Apply has to bring back the
    // page, then the tab, then the focus on the path.
    page->SelectTab(PropPageVoIP::kTabLogging);
    sheet->SetActivePage(0);
    EXPECT_FALSE(sheet->Apply());
    ASSERT_EQ(boxes.shown.size(), 1u) << "only the first problem is told";
    EXPECT_EQ(boxes.shown[0].text, LangString(c.message));
    EXPECT_EQ(boxes.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
    EXPECT_EQ(boxes.shown[0].style & Platform::MB_ICONMASK, Platform::MB_ICONERROR);
    EXPECT_EQ(sheet->currentPage(), page.get());
    EXPECT_EQ(page->tabs()->currentIndex(), PropPageVoIP::kTabDevices);
    EXPECT_EQ(sheet->focusWidget(), devices().Item(Devices::kRingPath));
    // The checks must come before the first write. A refused tone leaves the settings at their old
    // values, creates no account file and sends no notice.
    EXPECT_EQ(Get(&QN::SettingsVoIP::USECUSTRINGTONE), 0) << "nothing is stored";
    EXPECT_FALSE(Platform::FileExists(QN::SipCredentials::FilePath()));
    EXPECT_TRUE(mainWindow.notices.empty());
  }
}

TEST_F(VoIPPageTest, ApplyStoresEveryValueAndTheAccountFile) {
  const std::wstring ring = WriteFile(files, L"ring.wav", Wav(1, 16, true));
  Set([](QN::SettingsVoIP& s) {
    // The stored input device is not in the list below while the output device is, so both
    // branches of the selection are tried. CALLKEEPALIVE has no control on the page and must come
    // through Apply unchanged.
    s.INDEVICENAME = L"Unplugged microphone";
    s.OUTDEVICENAME = L"Headset";
    s.CALLKEEPALIVE = 3;
  });
  QN::VoIPPageSources sources;
  sources.devices = [](std::vector<Sip::AudioDeviceEntry>& list) {
    // The two flags say whether a device can record and whether it can play. Each combo box takes
    // those that fit: Microphone and Headset for input, Speaker only and Headset for output.
    list = {{L"Speaker only", false, true}, {L"Microphone", true, false}, {L"Headset", true, true}};
    return true;
  };
  Open(std::move(sources));
  QComboBox* input = In<QComboBox>(devices(), Devices::kInput);
  QComboBox* output = In<QComboBox>(devices(), Devices::kOutput);
  ASSERT_EQ(input->count(), 2);
  EXPECT_EQ(input->currentText(), "Microphone") << "a missing device: the first";
  ASSERT_EQ(output->count(), 2);
  EXPECT_EQ(output->itemText(0), "Speaker only");
  EXPECT_EQ(output->currentText(), "Headset");

  Click(connection(), Connection::kAutoRegister);
  In<QComboBox>(connection(), Connection::kAccount)->setCurrentIndex(2);
  In<QLineEdit>(connection(), Connection::kName)->setText("desk7");
  In<QLineEdit>(connection(), Connection::kAuth)->setText("desk7-auth");
  In<QLineEdit>(connection(), Connection::kPass)->setText("n3w-Secret");
  In<QLineEdit>(connection(), Connection::kDomain)->setText("pbx.test");
  In<QLineEdit>(connection(), Connection::kProxy)->setText("proxy.test:5080");
  EXPECT_EQ(In<QLineEdit>(connection(), Connection::kPass)->echoMode(), QLineEdit::Password);
  In<QSlider>(devices(), Devices::kQuality)->setValue(7);
  Click(devices(), Devices::kRingOnDefault);
  Click(devices(), Devices::kCustomRing);
  In<QLineEdit>(devices(), Devices::kRingPath)->setText(Platform::ToQString(ring));
  UiTest::OnNextModal([](QWidget* dialog) {
    auto* codecs = static_cast<PropPageVoIPCodecs*>(dialog);
    // Row 0 is speex/16000/1, the first codec as shipped. Disabling it puts it at the end of the
    // disabled list and leaves speex/8000/1 first among the enabled ones, which is what the
    // settings are compared with after Apply.
    codecs->findChild<QListWidget*>()->setCurrentRow(0);  // the enabled list comes first
    codecs->OnDisable();
    qobject_cast<QAbstractButton*>(Platform::FindDialogItem(dialog, PropPageVoIPCodecs::kOk))
        ->click();
  });
  Click(devices(), Devices::kCodecs);
  Click(logging(), Logging::kEnable);
  In<QLineEdit>(logging(), Logging::kFile)->setText("/tmp/sip.txt");
  In<QSpinBox>(logging(), Logging::kLevel)->setValue(6);
  Click(logging(), Logging::kMessages);
  ASSERT_TRUE(sheet->Apply());

  QN::SettingsVoIP& s = Voip();
  Telvar::SettingsCategoryLock lock(s);
  EXPECT_EQ(s.ENABLED, 1);
  EXPECT_EQ(s.ACCOUNTID, L"{3-BETA}");
  EXPECT_EQ(s.AUTOREGISTER, 0);
  EXPECT_EQ(s.PROXYSERVER, L"proxy.test:5080");
  EXPECT_EQ(s.TABINCOMING, 1);
  EXPECT_EQ(s.STUNSERVER, L"");
  EXPECT_EQ(s.USEICE, 1);
  EXPECT_EQ(s.USERPORT, 1);
  EXPECT_EQ(s.TCPUDPPORT, 5060);
  EXPECT_EQ(s.RTPPORT, 4000);
  EXPECT_EQ(s.INDEVICENAME, L"Microphone");
  EXPECT_EQ(s.OUTDEVICENAME, L"Headset");
  EXPECT_EQ(s.SOUNDQUALITY, 7);
  EXPECT_EQ(s.RINGONDEFSPEAKER, 0);
  EXPECT_EQ(s.USECUSTRINGTONE, 1);
  EXPECT_EQ(s.CUSTRINGTONE, ring);
  EXPECT_EQ(s.ENABLEDCODECS.front(), L"speex/8000/1");
  EXPECT_EQ(s.DISABLEDCODECS.back(), L"speex/16000/1");
  EXPECT_EQ(s.ENABLELOGGING, 1);
  EXPECT_EQ(s.LOGFILE, L"/tmp/sip.txt");
  EXPECT_EQ(s.LOGLEVEL, 6);
  EXPECT_EQ(s.LOGMESSAGES, 1);
  EXPECT_EQ(s.CALLKEEPALIVE, 3) << "not the page's";

  // The phone's record and its file, owner-only and without the password in the clear.
  EXPECT_EQ(account.Name, L"desk7");
  EXPECT_EQ(account.Pass, L"n3w-Secret");
  struct stat info{};
  ASSERT_EQ(::stat(Platform::NativePath(QN::SipCredentials::FilePath()).c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. What remains must be read and write for the
  // owner and nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::optional<std::string> stored = Platform::ReadWholeFile(QN::SipCredentials::FilePath());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find("n3w-Secret"), std::string::npos);
  // Loading into a fresh record shows that the file itself holds the new values and that the
  // password can be read back from it, which a look at the record in memory would not show.
  QN::SipCredentials reread;
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.Auth, L"desk7-auth");
  EXPECT_EQ(reread.Pass, L"n3w-Secret");
  EXPECT_EQ(reread.Domain, L"pbx.test");
  EXPECT_EQ(mainWindow.notices, (std::vector<std::pair<int, int>>{{5008, 0}}));
}

TEST_F(VoIPPageTest, CodecDialogOkCountsAsAnEditEvenWithoutAMove) {
  Open();
  UiTest::OnNextModal([](QWidget* dialog) {
    qobject_cast<QAbstractButton*>(Platform::FindDialogItem(dialog, PropPageVoIPCodecs::kOk))
        ->click();
  });
  Click(devices(), Devices::kCodecs);
  // OK in this dialog marks the page as modified even when no codec moved, unlike the advanced and
  // tab dialogs, where OK without a change leaves the page clean.
  EXPECT_TRUE(page->IsModified());
  UiTest::OnNextModal([](QWidget* dialog) {
    auto* codecs = static_cast<PropPageVoIPCodecs*>(dialog);
    codecs->findChild<QListWidget*>()->setCurrentRow(0);
    codecs->OnDisable();
    qobject_cast<QAbstractButton*>(Platform::FindDialogItem(dialog, PropPageVoIPCodecs::kCancel))
        ->click();
  });
  Click(devices(), Devices::kCodecs);
  EXPECT_EQ(devices().enabledCodecs().front(), L"speex/16000/1") << "Cancel keeps the order";
}

TEST_F(VoIPPageTest, AnAccountFileThatCannotBeWrittenKeepsTheSheetOpen) {
  // A folder where the file belongs.
  ASSERT_TRUE(Platform::CreateFolders(QN::SipCredentials::FilePath()));
  Open();
  In<QLineEdit>(connection(), Connection::kPass)->setText("n3w-Secret");
  In<QLineEdit>(connection(), Connection::kProxy)->setText("proxy.test");
  // OK rather than Apply, so the test also shows that a failed write stops the sheet from closing.
  Click(*sheet, Telvar::ListPropSheet::kOk);
  EXPECT_TRUE(sheet->isVisible());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find(QN::SipCredentials::FilePath()), std::wstring::npos);
  EXPECT_TRUE(page->IsModified());
  // The account file is expected to be written before anything else changes. When that fails, the
  // record shared with the phone keeps the old password, the settings keep the old proxy, and the
  // page stays modified so the user can try again.
  EXPECT_EQ(account.Pass, L"old-secret");
  EXPECT_EQ(Get(&QN::SettingsVoIP::PROXYSERVER), L"") << "nothing is stored";
  EXPECT_TRUE(mainWindow.notices.empty());
}

TEST_F(VoIPPageTest, BeforeThePhoneListedItsDevicesTheStoredNamesStay) {
  for (const wchar_t* stored : {L"", L"Saved microphone"}) {
    SCOPED_TRACE(Platform::WideToUtf8(stored));
    SetUp();
    Set([&](QN::SettingsVoIP& s) {
      s.INDEVICENAME = stored;
      s.OUTDEVICENAME = stored;
    });
    QN::VoIPPageSources sources;
    // Returning false means that the device list is not known yet, which differs from a known list
    // that is empty. The page then offers just the stored name, or nothing when none is stored.
    sources.devices = [](std::vector<Sip::AudioDeviceEntry>&) { return false; };
    Open(std::move(sources));
    QComboBox* input = In<QComboBox>(devices(), Devices::kInput);
    EXPECT_EQ(input->count(), stored[0] ? 1 : 0);
    // Some edit is needed for Apply to store the page. The quality slider has nothing to do with
    // the devices, so the device names must come out as they went in.
    In<QSlider>(devices(), Devices::kQuality)->setValue(2);
    ASSERT_TRUE(sheet->Apply());
    EXPECT_EQ(Get(&QN::SettingsVoIP::INDEVICENAME), stored);
    EXPECT_EQ(Get(&QN::SettingsVoIP::OUTDEVICENAME), stored);
    sheet.reset();
    page.reset();
    accountsPage.reset();
    ownedBackend = std::make_unique<TestSupport::RecordingAccounts>();
    backend = ownedBackend.get();
  }
}

// Plays nothing; it writes plays and stops into one list so that their order can be checked. The
// list belongs to the test and must outlive the page that owns this object.
class RecordingPreview : public QN::IRingTonePreview {
 public:
  explicit RecordingPreview(std::vector<std::wstring>& log) : log_(log) {}
  void Play(const std::wstring& path) override { log_.push_back(L"play " + path); }
  void Stop() override { log_.push_back(L"stop"); }

 private:
  std::vector<std::wstring>& log_;
};

TEST_F(VoIPPageTest, RingToneBrowsePlayAndStop) {
  const std::wstring good = WriteFile(files, L"good.wav", Wav(1, 16));
  const std::wstring muLaw = WriteFile(files, L"mulaw.wav", Wav(7, 8));
  Set([](QN::SettingsVoIP& s) { s.USECUSTRINGTONE = 1; });
  Open();
  devices().SetPreview(std::make_unique<RecordingPreview>(played));
  page->SelectTab(PropPageVoIP::kTabDevices);

  // Each browse takes the next choice. The first file is mu-law, so it must bring a message and
  // leave the path empty; the second is 16-bit PCM and is taken over without another message.
  chooser.choices = {muLaw, good};
  Click(devices(), Devices::kBrowse);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, LangString(L"IDS_MSG_INVALIDWAVFORMAT"));
  EXPECT_EQ(In<QLineEdit>(devices(), Devices::kRingPath)->text(), "") << "not taken over";
  Click(devices(), Devices::kBrowse);
  EXPECT_EQ(In<QLineEdit>(devices(), Devices::kRingPath)->text(), Platform::ToQString(good));
  EXPECT_EQ(chooser.asked[0].filter, LangString(L"IDS_ALERTS_OFN_FILTER") + L"|*.wav||");
  EXPECT_FALSE(chooser.asked[0].forSaving);

  Click(devices(), Devices::kPlay);
  Click(devices(), Devices::kStop);
  Click(devices(), Devices::kPlay);
  page->SelectTab(PropPageVoIP::kTabLogging);  // the tab hides
  // The button sits on a tab that is now hidden, but click() still works on it. This starts a tone
  // that only the hiding of the whole page can stop.
  Click(devices(), Devices::kPlay);
  sheet->SetActivePage(0);  // the page hides
  // Three plays, each followed by exactly one stop: from the button, from the change of tab and
  // from the change of page.
  EXPECT_EQ(played, (std::vector<std::wstring>{L"play " + good, L"stop", L"play " + good, L"stop",
                                               L"play " + good, L"stop"}));
}

TEST_F(VoIPPageTest, LogLevelOutsideOneToSixIsToldAndApplyKeepsTheLastLevel) {
  Set([](QN::SettingsVoIP& s) {
    s.ENABLELOGGING = 1;
    s.LOGLEVEL = 3;
  });
  Open();
  page->SelectTab(PropPageVoIP::kTabLogging);
  QSpinBox* level = In<QSpinBox>(logging(), Logging::kLevel);
  // Types as a user would. Selecting the whole text first makes the key replace the old number;
  // otherwise a 5 typed beside the stored 3 would give a number of two digits.
  auto type = [&](const char* text) {
    level->setFocus();
    level->selectAll();
    QTest::keyClicks(level, text);
  };
  type("5");
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(page->IsModified());
  for (const char* wrong : {"0", "7", "x"}) {
    SCOPED_TRACE(wrong);
    boxes.shown.clear();
    type(wrong);
    // The message must come with the keystroke itself, before the field loses focus, and the box
    // must go back to 5, the last good level. Clearing the list on each pass makes this a count
    // for one key.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, LangString(L"IDS_MSG_INVALIDLOGLEVEL"));
    EXPECT_EQ(level->value(), 5);
  }
  ASSERT_TRUE(sheet->Apply());
  EXPECT_EQ(Get(&QN::SettingsVoIP::LOGLEVEL), 5);
}

TEST_F(VoIPPageTest, ViewLogOpensTheStoredFileNotTheEditedOne) {
  // Only the path is made here; the file does not exist yet. The first click on View must
  // therefore report it missing by its stored name, and the second, after the file is written,
  // must open it, whatever has been typed in the field.
  const std::wstring stored = files.File(L"sip-log.txt");
  Set([&](QN::SettingsVoIP& s) {
    s.ENABLELOGGING = 1;
    s.LOGFILE = stored;
  });
  Open();
  In<QLineEdit>(logging(), Logging::kFile)->setText("/elsewhere/typed.txt");
  Click(logging(), Logging::kView);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, LangFormat(L"IDS_MSG_FILENOTFOUND", stored));
  EXPECT_TRUE(opener.opened.empty());
  WriteFile(files, L"sip-log.txt", "REGISTER sip:pbx.test SIP/2.0\n");
  Click(logging(), Logging::kView);
  EXPECT_EQ(opener.opened, std::vector<std::wstring>{stored});

  chooser.choices = {files.File(L"new-log.txt")};
  Click(logging(), Logging::kBrowse);
  ASSERT_EQ(chooser.asked.size(), 1u);
  EXPECT_TRUE(chooser.asked[0].forSaving);
  EXPECT_EQ(chooser.asked[0].defaultExtension, L"txt");
  // A filter is a description and a pattern joined by a bar and closed by two bars.
  EXPECT_EQ(chooser.asked[0].filter, LangString(L"IDS_VOIP_LOG_SAVE_FILTER") + L"|*.txt||");
  EXPECT_EQ(In<QLineEdit>(logging(), Logging::kFile)->text(),
            Platform::ToQString(files.File(L"new-log.txt")));
}

// ---- the codec dialog ------------------------------------------------------------------------

class CodecDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(UiTest::StartWithQtUi()); }
  QListWidget* List(PropPageVoIPCodecs& d, int id) { return d.ItemAs<QListWidget>(id); }
  // Returns the shown texts from top to bottom, so that one comparison covers both the entries and
  // their order.
  std::vector<QString> Texts(QListWidget* list) {
    std::vector<QString> texts;
    for (int row = 0; row < list->count(); ++row) texts.push_back(list->item(row)->text());
    return texts;
  }
  TestSupport::RecordingMessageBox boxes;
  TestSupport::ReplacedUi ui{{&boxes, nullptr, nullptr, nullptr, nullptr}};
};

TEST_F(CodecDialogTest, ShowsDisplayNamesAndKeepsUnknownIds) {
  // An id the dialog has no name for is shown as it is. The ids are kept apart from the shown
  // texts, so OK returns them exactly as given, in the same order.
  PropPageVoIPCodecs dialog({L"PCMU/8000/1", L"opus/48000/2"}, {L"L16/44100/2", L"GSM/8000/1"});
  EXPECT_EQ(Texts(List(dialog, PropPageVoIPCodecs::kEnabledList)),
            (std::vector<QString>{"G711 uLaw", "opus/48000/2"}));
  EXPECT_EQ(Texts(List(dialog, PropPageVoIPCodecs::kDisabledList)),
            (std::vector<QString>{"L16 (44.1Kbps, stereo) ", "GSM"}));
  dialog.show();
  qobject_cast<QAbstractButton*>(dialog.Item(PropPageVoIPCodecs::kOk))->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.enabled(), (std::vector<std::wstring>{L"PCMU/8000/1", L"opus/48000/2"}));
  EXPECT_EQ(dialog.disabled(), (std::vector<std::wstring>{L"L16/44100/2", L"GSM/8000/1"}));
}

TEST_F(CodecDialogTest, MovesUpDownAndAcrossNothingPastTheEnds) {
  PropPageVoIPCodecs dialog({L"PCMU/8000/1", L"PCMA/8000/1", L"GSM/8000/1"}, {L"G722/16000/1"});
  QListWidget* enabled = List(dialog, PropPageVoIPCodecs::kEnabledList);
  QListWidget* disabled = List(dialog, PropPageVoIPCodecs::kDisabledList);
  for (int id : {PropPageVoIPCodecs::kEnable, PropPageVoIPCodecs::kDisable,
                 PropPageVoIPCodecs::kUp, PropPageVoIPCodecs::kDown})
    EXPECT_FALSE(dialog.Item(id)->isEnabled()) << "nothing selected: " << id;
  // Up on the first row and Down on the last must do nothing. Row 2 is still selected afterwards,
  // so the next OnUp() swaps GSM with the codec at row 1.
  enabled->setCurrentRow(0);
  dialog.OnUp();
  enabled->setCurrentRow(2);
  dialog.OnDown();
  EXPECT_EQ(Texts(enabled), (std::vector<QString>{"G711 uLaw", "G711 aLaw", "GSM"}));
  dialog.OnUp();
  EXPECT_EQ(Texts(enabled), (std::vector<QString>{"G711 uLaw", "GSM", "G711 aLaw"}));
  EXPECT_EQ(enabled->currentRow(), 1) << "the moved codec stays selected";
  // A codec that changes lists goes to the end of the other one: GSM lands after G722, and G722
  // later lands after G711 aLaw. The move clears the selection in the list it left, which disables
  // the button again.
  dialog.OnDisable();
  EXPECT_EQ(Texts(disabled), (std::vector<QString>{"G722", "GSM"}));
  EXPECT_TRUE(enabled->selectedItems().isEmpty());
  EXPECT_FALSE(dialog.Item(PropPageVoIPCodecs::kDisable)->isEnabled());
  disabled->setCurrentRow(0);
  EXPECT_TRUE(dialog.Item(PropPageVoIPCodecs::kEnable)->isEnabled());
  dialog.OnEnable();
  EXPECT_EQ(Texts(enabled), (std::vector<QString>{"G711 uLaw", "G711 aLaw", "G722"}));
}

TEST_F(CodecDialogTest, NoEnabledCodecIsRefusedAndTheDialogStays) {
  PropPageVoIPCodecs dialog({L"PCMU/8000/1"}, {});
  dialog.show();
  List(dialog, PropPageVoIPCodecs::kEnabledList)->setCurrentRow(0);
  // Takes away the only enabled codec, so OK has an empty list to refuse. enabled() must still
  // return the list the dialog was opened with, since moves are taken over only by an accepted OK.
  dialog.OnDisable();
  qobject_cast<QAbstractButton*>(dialog.Item(PropPageVoIPCodecs::kOk))->click();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, LangString(L"IDS_VOIP_CODECS_NO_CODECS_ENABLED"));
  EXPECT_EQ(boxes.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.enabled(), std::vector<std::wstring>{L"PCMU/8000/1"}) << "lists untouched";
}

TEST(WavCheck, OnlySixteenBitPcmRings) {
  TestSupport::TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    bool plays;
  };
  // The last case ends inside the format chunk: its data starts at byte 20 and only 10 of its 16
  // bytes are left, so the bits per sample are missing. The mu-law and 8-bit cases are complete
  // files that fail on their format alone.
  const Case cases[] = {
      {"16-bit PCM", Wav(1, 16), true},
      {"a LIST chunk before the format", Wav(1, 16, true), true},
      {"mu-law", Wav(7, 8), false},
      {"8-bit PCM", Wav(1, 8), false},
      {"not RIFF", "ID3\x03 an mp3 file, not a wave file at all.........", false},
      {"cut short", Wav(1, 16).substr(0, 30), false},
  };
  // Each case overwrites the same file, so no bytes of a longer earlier case remain behind a
  // shorter one.
  for (const Case& c : cases)
    EXPECT_EQ(QN::IsPlayableWavFile(WriteFile(dir, L"case.wav", c.bytes)), c.plays) << c.what;
  EXPECT_FALSE(QN::IsPlayableWavFile(dir.File(L"missing.wav")));
}

}  // namespace

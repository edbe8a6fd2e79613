// Remote-support starts: the viewer's configuration file, the viewer's starts (a stand-in
// records them), the session start for a chat's visitor, and the choice and code dialogs off
// screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <regex>
#include <sys/stat.h>

#include "common/RegistryKey.h"
#include "common/ui/MsgBox.h"
#include "console/chat/FarolySession.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/console/chat/StandInViewer.h"
#include "tests/common/ui/MsgBoxAnswer.h"
#include "tests/support/FakeUi.h"
#include "tests/support/UiTestSupport.h"

namespace {

using faroly::RequestCodeDlg;
using QN::FarolySessionConfig;
using QN::FarolySessionDlg;
using TestSupport::StandInViewer;

// Shared by SetStore, Remember and the wipe before each row, so that the tests plant and clear
// answers exactly where the box looks for them.
const std::wstring kMsgBoxKey = L"Software\\Telvar\\TelvarDesktop\\MsgBox";
// The two addresses differ so that a mix-up shows: the dialog copies this one for the visitor,
// while the viewer is opened on the next one.
constexpr wchar_t kStartBase[] = L"https://desk.example/faroly/index.php?/Faroly/Session/Start";
constexpr wchar_t kCodeBase[] = L"https://desk.example/faroly/index.php?/Faroly/Session/Code";

// A file that cannot be read gives an empty text, so the comparison fails with a message and no
// exception is thrown.
std::string ReadText(const std::wstring& path) { return Platform::ReadWholeFile(path).value_or(""); }

// Masks out the file type and keeps the permission and special bits. If stat fails, the zeroed
// structure gives 0, which equals none of the modes expected here.
unsigned ModeOf(const std::wstring& path) {
  struct stat st {};
  stat(Platform::NativePath(path).c_str(), &st);
  return st.st_mode & 07777;
}

// Each field has a value of its own, so two swapped keys would show in the file. The name holds
// characters outside ASCII as UTF-8 bytes, and 65535 is the highest port there is.
FarolySessionConfig SampleConfig() {
  FarolySessionConfig config;
  config.customerName = "Zo\xC3\xAB \xC3\x9Cnal";
  config.peerId = "{PEER}";
  config.localId = "{LOCAL}";
  config.xmppHost = "xmpp.example";
  config.xmppPort = 5222;
  config.stunHost = "stun.example";
  config.stunPort = 3478;
  config.turnHost = "turn.example";
  config.turnPortUdp = 3479;
  config.turnPortTcp = 65535;
  return config;
}

// The whole file, byte for byte, that SampleConfig() has to produce. The order and the spelling of
// the keys count, including the mix of "TURNHost" with "TurnPortUDP".
constexpr char kSampleSection[] =
    "[Faroly]\n"
    "CustomerName=Zo\xC3\xAB \xC3\x9Cnal\n"
    "PeerJID={PEER}\n"
    "LocalJID={LOCAL}\n"
    "XmppHost=xmpp.example\n"
    "XmppPort=5222\n"
    "STUNHost=stun.example\n"
    "STUNPort=3478\n"
    "TURNHost=turn.example\n"
    "TurnPortUDP=3479\n"
    "TurnPortTCP=65535\n";

// Plain message boxes are recorded and return at once; questions with a remembered answer open as
// real dialogs and need a watcher that clicks for the test.
class FarolyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UiTest::StartWithQtUi());
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, kMsgBoxKey);
    replaced_ = std::make_unique<TestSupport::ReplacedUi>(Platform::UiServices{.messageBox = &boxes});
  }
  // The former UI services return before the recorder, to which the replacement points, is
  // destroyed.
  void TearDown() override { replaced_.reset(); }

  // Stores an answer as if the user had ticked "don't ask again", under the name by which the box
  // looks it up.
  void Remember(const std::wstring& name, int answer) {
    TestSupport::RememberAnswer(kMsgBoxKey, name, answer);
  }

  TestSupport::IsolatedUser user;
  TestSupport::RecordingMessageBox boxes;

 private:
  std::unique_ptr<TestSupport::ReplacedUi> replaced_;
};

// ---- identifiers and the configuration file ---------------------------------------------------

TEST(FarolyGuid, RegistryFormInCapitalsAndNewEachTime) {
  // The fixed "4" is the version digit of a random GUID, and the fourth group may start with 8, 9,
  // A or B only, its variant bits. Braces and capitals are required, and regex_match allows
  // nothing around them.
  const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
  const std::string first = QN::CreateGuidString(), second = QN::CreateGuidString();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
}

TEST_F(FarolyTest, TheFileLivesInThePrivateFolderWithTheKeysInOrder) {
  const std::wstring path = QN::GetFarolyViewerIniPath();
  ASSERT_FALSE(path.empty());
  // The path is fixed inside the user's runtime folder, so later sessions write to the same file
  // again.
  EXPECT_EQ(path, Platform::RuntimeFolder() + L"/faroly_viewer.ini");
  ASSERT_TRUE(QN::WriteFarolyViewerIni(path, SampleConfig()));
  EXPECT_EQ(ReadText(path), kSampleSection);
  // The owner alone may read the file and enter its folder; both are checked, as the path function
  // also looks at the folder.
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(Platform::RuntimeFolder()), 0700u);

  // A folder others may enter holds no session's ids and hosts.
  chmod(Platform::NativePath(Platform::RuntimeFolder()).c_str(), 0755);
  // An empty path is how the function refuses a folder with mode 0755. It neither tightens the
  // mode itself nor picks another place.
  EXPECT_EQ(QN::GetFarolyViewerIniPath(), L"");
  chmod(Platform::NativePath(Platform::RuntimeFolder()).c_str(), 0700);
  // The empty path of a refusal makes the write fail too, so the two calls can be chained without
  // a check between them. In the next call the parent folder does not exist, and the writer does
  // not create it.
  EXPECT_FALSE(QN::WriteFarolyViewerIni(L"", SampleConfig()));
  EXPECT_FALSE(QN::WriteFarolyViewerIni(user.root().File(L"missing/faroly_viewer.ini"), SampleConfig()));
}

TEST_F(FarolyTest, ASecondWriteOverwritesTheKeysAndKeepsEverythingElse) {
  const std::wstring path = QN::GetFarolyViewerIniPath();
  // The file starts out with Windows line ends, other sections, a section name and a key in
  // different case, a foreign key and mode 0644, so one text covers all that the merge has to cope
  // with.
  ASSERT_TRUE(Platform::WriteFileAtomically(path,
                                            "; viewer settings\r\n"
                                            "[Display]\r\nScale=2\r\n\r\n"
                                            "[faroly]\r\nxmpphost=old.example\r\nTheme=dark\r\n\r\n"
                                            "[Log]\r\nLevel=3\r\n",
                                            0644));
  FarolySessionConfig config = SampleConfig();
  // Written twice: the first round adds the keys that are absent, the second has to find and
  // replace them. Appending again would leave two XmppHost and two PeerJID lines.
  ASSERT_TRUE(QN::WriteFarolyViewerIni(path, config));
  config.xmppHost = "second.example";
  config.peerId = "{PEER2}";
  ASSERT_TRUE(QN::WriteFarolyViewerIni(path, config));
  // Names match without regard to case: "[faroly]" keeps its spelling, while the "xmpphost" line
  // is replaced in its place under the writer's spelling. New keys follow the section's last line,
  // before the blank line that parts it from "[Log]". Theme and the other sections stay, and line
  // ends become "\n".
  EXPECT_EQ(ReadText(path),
            "; viewer settings\n"
            "[Display]\nScale=2\n\n"
            "[faroly]\n"
            "XmppHost=second.example\n"
            "Theme=dark\n"
            "CustomerName=Zo\xC3\xAB \xC3\x9Cnal\n"
            "PeerJID={PEER2}\n"
            "LocalJID={LOCAL}\n"
            "XmppPort=5222\n"
            "STUNHost=stun.example\n"
            "STUNPort=3478\n"
            "TURNHost=turn.example\n"
            "TurnPortUDP=3479\n"
            "TurnPortTCP=65535\n"
            "\n"
            "[Log]\nLevel=3\n");
  EXPECT_EQ(ModeOf(path), 0600u) << "a file found readable by others is written private";
}

TEST_F(FarolyTest, ALineBreakInAValueAddsNoKeyOrSection) {
  const std::wstring path = QN::GetFarolyViewerIniPath();
  FarolySessionConfig config = SampleConfig();
  config.customerName = std::string("Eve\r\n[x]\r\nXmppHost=evil.example\nA\0B", 40);
  ASSERT_TRUE(QN::WriteFarolyViewerIni(path, config));
  const std::string text = ReadText(path);
  EXPECT_NE(text.find("CustomerName=Eve[x]XmppHost=evil.exampleAB\n"), std::string::npos) << text;
  // The searches start with a line break because the same characters rightly remain inside the
  // CustomerName line. Only at the start of a line would they form a section or a key.
  EXPECT_EQ(text.find("\n[x]"), std::string::npos);
  EXPECT_EQ(text.find("\nXmppHost=evil"), std::string::npos);
  // The real host is still there as a line of its own, so the name has not displaced it.
  EXPECT_NE(text.find("\nXmppHost=xmpp.example\n"), std::string::npos);
}

// ---- starting the viewer ----------------------------------------------------------------------

TEST_F(FarolyTest, TheViewerStartsWithAnArgumentVectorByMode) {
  StandInViewer viewer;
  // The mode decides what becomes of the argument: the configuration mode drops it and passes the
  // file's path, the remote mode passes it on unchanged, and the listening mode passes nothing but
  // its flag.
  struct Case {
    int mode;
    std::wstring argument;
    std::string flag;
    std::vector<std::wstring> expected;
  } cases[] = {
      {QN::kFarolyViewerConfig, L"ignored", "-faroly_config",
       {L"-faroly_config", QN::GetFarolyViewerIniPath()}},
      // The address is one argument, whatever it holds: there is no shell.
      {QN::kFarolyViewerRemote, L"https://desk.example/a b/$(id);x\"y/0042", "-remote_faroly_config",
       {L"-remote_faroly_config", L"https://desk.example/a b/$(id);x\"y/0042"}},
      {QN::kFarolyViewerListen, L"", "-listen_opts", {L"-listen_opts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    // These starts do not wait for the viewer to end, so its record may appear only after the call
    // has returned.
    EXPECT_TRUE(QN::SpawnFarolyViewer(nullptr, c.mode, false, c.argument));
    EXPECT_EQ(viewer.Arguments(c.flag), c.expected);
  }
  // Waiting returns once the viewer has ended: its record is there at once.
  EXPECT_TRUE(QN::SpawnFarolyViewer(nullptr, QN::kFarolyViewerRemote, true, L"waited"));
  EXPECT_EQ(viewer.Arguments("-remote_faroly_config", 0),
            (std::vector<std::wstring>{L"-remote_faroly_config", L"waited"}));
  // 3 is none of the three modes above. It is refused with false alone; the next line confirms
  // that neither this nor the good starts showed a message.
  EXPECT_FALSE(QN::SpawnFarolyViewer(nullptr, 3, false, L""));
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(FarolyTest, AMissingOrUnstartableViewerIsShownAndAnsweredFalse) {
  {
    StandInViewer missing(false);
    EXPECT_FALSE(QN::SpawnFarolyViewer(nullptr, QN::kFarolyViewerListen, false, L""));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, LangString(L"IDS_FAROLY_NO_VIEWER"));
    EXPECT_EQ(boxes.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
    EXPECT_EQ(boxes.shown[0].style, Platform::MB_OK | Platform::MB_ICONERROR);
  }
  // Cleared so that the next size check counts the second failure alone.
  boxes.shown.clear();
  // Here the viewer is present but may not be executed. The start fails with EACCES, and that
  // error number is part of the message, unlike the fixed text for a viewer that is not there.
  StandInViewer broken(true, false);
  EXPECT_FALSE(QN::SpawnFarolyViewer(nullptr, QN::kFarolyViewerListen, false, L""));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, LangFormat(L"IDS_FAROLY_VIEWER_SPAWN_FAIL", EACCES));
  EXPECT_EQ(boxes.shown[0].style, Platform::MB_OK | Platform::MB_ICONERROR);
  EXPECT_FALSE(broken.Started("-listen_opts"));
}

// ---- a session with a chat's visitor ----------------------------------------------------------

TEST_F(FarolyTest, StartFarolySessionChecksTheSystemAndUsesTheFirstServer) {
  // The two servers differ in each field, so a value taken from the wrong one can be recognised in
  // the file.
  QN::LoginInfo login;
  login.serverConfigs = {{L"xmpp.one", 5222, L"stun.one", 3478, L"turn.one", 3479, 443},
                         {L"xmpp.two", 5223, L"stun.two", 3480, L"turn.two", 3481, 444}};
  const QN::LoginInfo noServers;
  enum Viewer { kRuns, kMissing };
  // The system has to equal "Windows" as a whole, in any case: "wINDOWS" passes, "Windows 10" is
  // refused. An empty name means unknown and leads to a question instead, in which button 1 or a
  // remembered Yes goes on and button 2 stops without a further message.
  struct Case {
    const wchar_t* system;
    const QN::LoginInfo* login;
    int rememberedUnknown;  // 0: none
    int button;             // the unknown-system question's answer; 0: not asked
    Viewer viewer;
    bool started;
    const wchar_t* shown;  // the message shown; null: none
  } cases[] = {
      {L"Windows", &login, 0, 0, kRuns, true, nullptr},
      {L"wINDOWS", &login, 0, 0, kRuns, true, nullptr},
      {L"Windows 10", &login, 0, 0, kRuns, false, L"IDS_FAROLY_SS_OSNOTSUPPORTED"},
      {L"<b>Linux</b>", &login, 0, 0, kRuns, false, L"IDS_FAROLY_SS_OSNOTSUPPORTED"},
      {L"", &login, 0, Telvar::MsgBoxDlg::kButton1, kRuns, true, nullptr},
      {L"", &login, 0, Telvar::MsgBoxDlg::kButton2, kRuns, false, nullptr},
      {L"", &login, Platform::IDYES, 0, kRuns, true, nullptr},
      {L"Windows", &noServers, 0, 0, kRuns, false, L"IDS_FAROLY_SS_NOSERVERCONFIG"},
      // The visitor's side must not hear of a session when no viewer runs.
      {L"Windows", &login, 0, 0, kMissing, false, L"IDS_FAROLY_NO_VIEWER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "system '" << Platform::WideToUtf8(c.system) << "' servers "
                                    << c.login->serverConfigs.size() << " viewer " << c.viewer);
    // A remembered answer or a file from an earlier row would let this one pass for the wrong
    // reason, so both are removed before each row.
    RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, kMsgBoxKey);
    if (c.rememberedUnknown) Remember(L"Faroly.OSNotSupported", c.rememberedUnknown);
    Platform::RemoveFile(QN::GetFarolyViewerIniPath());
    boxes.shown.clear();
    StandInViewer viewer(c.viewer == kRuns);
    // Replaces random identifiers with a counter that starts anew in each row. The ids become
    // "{ID-1}" and "{ID-2}", which also shows the order in which they were asked for.
    int made = 0;
    const auto guids = [&] { return "{ID-" + std::to_string(++made) + "}"; };

    bool asked = false;
    // Has to be in place before the call, which does not return while a question is open. A
    // question no row expects gets button 2, so the test fails at the check and does not hang.
    QPointer<QTimer> watcher = UiTest::OnNextModal(
        [&](QWidget* box) {
          static_cast<Telvar::MsgBoxDlg*>(box)
              ->ItemAs<QPushButton>(c.button ? c.button : Telvar::MsgBoxDlg::kButton2)
              ->click();
        },
        &asked);
    FarolySessionConfig config;
    EXPECT_EQ(QN::StartFarolySession(nullptr, L"Zo\u00eb", c.system, config, *c.login, guids),
              c.started);
    // Ends the watcher when no question came; left running, it would click in a later row's box
    // and write to variables that no longer exist.
    delete watcher.data();
    EXPECT_EQ(asked, c.button != 0);
    if (c.shown) {
      ASSERT_EQ(boxes.shown.size(), 1u);
      // Only the message about an unsupported system takes an argument, the system's name as the
      // visitor reported it; the other texts are used as they are.
      const std::wstring expected = std::wstring(c.shown) == L"IDS_FAROLY_SS_OSNOTSUPPORTED"
                                        ? LangFormat(c.shown, std::wstring(c.system))
                                        : LangString(c.shown);
      EXPECT_EQ(boxes.shown[0].text, expected);
      EXPECT_EQ(boxes.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
    } else {
      EXPECT_TRUE(boxes.shown.empty());
    }
    // A refused start must not have run the viewer, whatever the reason. The checks on identifiers
    // and file below apply to started sessions only.
    if (!c.started) {
      EXPECT_FALSE(viewer.Started("-faroly_config"));
      continue;
    }
    // The staff side's id first, then the visitor's; the first server only.
    EXPECT_EQ(config.localId, "{ID-1}");
    EXPECT_EQ(config.peerId, "{ID-2}");
    EXPECT_EQ(config.customerName, "Zo\xC3\xAB");
    EXPECT_EQ(config.xmppHost, "xmpp.one");
    EXPECT_EQ(config.turnPortTcp, 443);
    // The viewer gets the path of the file and not its contents, so the file has to be complete
    // before the start.
    EXPECT_EQ(viewer.Arguments("-faroly_config"),
              (std::vector<std::wstring>{L"-faroly_config", QN::GetFarolyViewerIniPath()}));
    const std::string text = ReadText(QN::GetFarolyViewerIniPath());
    EXPECT_NE(text.find("LocalJID={ID-1}\n"), std::string::npos) << text;
    EXPECT_NE(text.find("XmppHost=xmpp.one\nXmppPort=5222\n"), std::string::npos) << text;
    // All host names of the second server end in "two", and nothing else in the file contains that
    // word, so one search rules out its hosts.
    EXPECT_EQ(text.find("two"), std::string::npos) << text;
  }
}

TEST_F(FarolyTest, AFileThatCannotBeWrittenStopsTheSession) {
  StandInViewer viewer;
  QN::LoginInfo login;
  // One server with default values is enough to get past the check for an empty list and reach the
  // write.
  login.serverConfigs.resize(1);
  // A folder where the file should be: the rename over it fails.
  ASSERT_TRUE(Platform::CreateFolders(QN::GetFarolyViewerIniPath()));
  FarolySessionConfig config;
  EXPECT_FALSE(QN::StartFarolySession(nullptr, L"Zoe", L"windows", config, login));
  ASSERT_EQ(boxes.shown.size(), 1u);
  // The error number of the failed rename, EISDIR, goes into the message. It has to survive until
  // the text is formatted.
  EXPECT_EQ(boxes.shown[0].text, LangFormat(L"IDS_FAROLY_SS_CONFIGSAVEFAIL", EISDIR));
  EXPECT_EQ(boxes.shown[0].style, Platform::MB_OK | Platform::MB_ICONERROR);
  // The write comes before the start, and its failure ends the session there: the viewer is not
  // run on a file that was not written.
  EXPECT_FALSE(viewer.Started("-faroly_config"));
}

// ---- the choice -------------------------------------------------------------------------------

TEST_F(FarolyTest, TheChoiceOffersTheChatsVisitorOnlyWhenASessionCanStartThere) {
  // Qt reads a single "&" in a button's text as the mark of a shortcut and draws "&&" as one "&".
  // The name therefore has to be doubled before it goes into the label: "Tom & Jerry" becomes "Tom
  // && Jerry".
  FarolySessionDlg withChat(true, L"Tom & Jerry");
  auto* start = withChat.ItemAs<QRadioButton>(FarolySessionDlg::kStart);
  auto* request = withChat.ItemAs<QRadioButton>(FarolySessionDlg::kRequestCode);
  EXPECT_EQ(withChat.windowTitle().toStdWString(), LangString(L"IDS_FAROLY_SS_DIALOG"));
  EXPECT_TRUE(start->isEnabled());
  EXPECT_TRUE(start->isChecked());
  EXPECT_TRUE(start->font().bold());
  EXPECT_FALSE(request->font().bold());
  EXPECT_EQ(start->text().toStdWString(), LangFormat(L"IDS_FAROLY_SS_RADIO_START", L"Tom && Jerry"))
      << "the name's & is no shortcut mark";
  EXPECT_EQ(withChat.GetChoice(), FarolySessionDlg::kChoiceStart);
  // The radio buttons exclude each other, and GetChoice follows each click without waiting for OK.
  request->click();
  EXPECT_EQ(withChat.GetChoice(), FarolySessionDlg::kChoiceRequestCode);
  start->click();
  EXPECT_EQ(withChat.GetChoice(), FarolySessionDlg::kChoiceStart);
  withChat.show();
  withChat.ItemAs<QPushButton>(FarolySessionDlg::kOk)->click();
  EXPECT_EQ(withChat.result(), QDialog::Accepted);

  // Without a chat, the first choice is disabled and has a text that needs no name. Selection and
  // bold type move to the code request, so the dialog never opens with a choice that cannot be
  // used.
  FarolySessionDlg noChat(false, L"");
  start = noChat.ItemAs<QRadioButton>(FarolySessionDlg::kStart);
  request = noChat.ItemAs<QRadioButton>(FarolySessionDlg::kRequestCode);
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(start->text().toStdWString(), LangString(L"IDS_FAROLY_SS_RADIO_START_NO_CHATTER"));
  EXPECT_TRUE(request->isChecked());
  EXPECT_TRUE(request->font().bold());
  EXPECT_EQ(noChat.GetChoice(), FarolySessionDlg::kChoiceRequestCode);
  noChat.show();
  noChat.ItemAs<QPushButton>(FarolySessionDlg::kCancel)->click();
  EXPECT_EQ(noChat.result(), QDialog::Rejected);
}

// ---- the session code -------------------------------------------------------------------------

TEST_F(FarolyTest, TheCodeShowsWithFourDigitsAndEachCopyButtonRestsOnItsOwnTimer) {
  // The number is padded with zeros to at least four digits: 42 becomes "0042". Longer ones are
  // not cut, as 123456 further down shows.
  RequestCodeDlg dialog(nullptr, kStartBase, kCodeBase, 42);
  dialog.show();
  auto* code = dialog.ItemAs<QLabel>(RequestCodeDlg::kCode);
  EXPECT_EQ(code->text(), QStringLiteral("0042"));
  EXPECT_TRUE(code->font().bold());
  EXPECT_EQ(code->font().pixelSize(), 52);
  // QFontInfo describes the font really in use, while code->font() only repeats the request, so
  // this checks that the digits do have equal widths.
  EXPECT_EQ(QFontInfo(code->font()).fixedPitch(), true);
  // The colours are set explicitly, so the code stays black on white under a dark theme too.
  EXPECT_EQ(code->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(code->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(dialog.windowTitle().toStdWString(), LangString(L"IDS_FAROLY_RC_TITLE"));
  // No close button in the caption: the dialog is left by its own buttons or by Esc, where the
  // question about discarding can be asked.
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(RequestCodeDlg(nullptr, kStartBase, kCodeBase, 123456).CodeText(), L"123456");

  auto* copyCode = dialog.ItemAs<QPushButton>(RequestCodeDlg::kCopyCode);
  auto* copyUrl = dialog.ItemAs<QPushButton>(RequestCodeDlg::kCopyUrl);
  const auto copied = QString::fromStdWString(LangString(L"IDS_FAROLY_RC_COPIED"));
  // The clipboard gets the code with its zeros, as shown. The button then rests, disabled and
  // relabelled, until its timer of 750 ms brings it back.
  copyCode->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("0042"));
  EXPECT_FALSE(copyCode->isEnabled());
  EXPECT_EQ(copyCode->text(), copied);
  EXPECT_TRUE(dialog.ButtonTimer(RequestCodeDlg::kCopyCode)->isActive());
  EXPECT_EQ(dialog.ButtonTimer(RequestCodeDlg::kCopyCode)->interval(), 750);
  EXPECT_TRUE(copyUrl->isEnabled()) << "the other button stays usable";

  // Clicked while the first button is still resting, so both timers run at once. The address is
  // the start base plus "/0042", with the same padding as the label.
  copyUrl->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdWString(), std::wstring(kStartBase) + L"/0042");
  EXPECT_FALSE(copyUrl->isEnabled());
  EXPECT_EQ(copyUrl->text(), copied);

  // The timer's handler is called directly, which spares the test the 750 ms. It has to restore
  // the label, enable the button and stop its own timer, or it would fire again.
  dialog.OnTimer(RequestCodeDlg::kCopyCode);
  EXPECT_TRUE(copyCode->isEnabled());
  EXPECT_EQ(copyCode->text().toStdWString(), LangString(L"IDS_FAROLY_RC_COPYCODE"));
  EXPECT_FALSE(dialog.ButtonTimer(RequestCodeDlg::kCopyCode)->isActive());
  EXPECT_FALSE(copyUrl->isEnabled()) << "each button on its own timer";
  EXPECT_TRUE(dialog.ButtonTimer(RequestCodeDlg::kCopyUrl)->isActive());
  // The second button returns to its own label and not to that of the first.
  dialog.OnTimer(RequestCodeDlg::kCopyUrl);
  EXPECT_TRUE(copyUrl->isEnabled());
  EXPECT_EQ(copyUrl->text().toStdWString(), LangString(L"IDS_FAROLY_RC_COPYURL"));
}

TEST_F(FarolyTest, StartOpensTheViewerOnTheCodeAddressAndDiscardEndsOnlyOnYes) {
  StandInViewer viewer;
  {
    RequestCodeDlg dialog(nullptr, kStartBase, kCodeBase, 42);
    dialog.show();
    dialog.ItemAs<QPushButton>(RequestCodeDlg::kStart)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The staff side opens the code address; the start address, which differs from it, is only for
    // copying.
    EXPECT_EQ(viewer.Arguments("-remote_faroly_config"),
              (std::vector<std::wstring>{L"-remote_faroly_config", std::wstring(kCodeBase) + L"/0042"}));
  }

  // A remembered "No" is not used: the question comes again.
  Remember(RequestCodeDlg::kDiscardQuestionName, Platform::IDNO);
  // A second dialog is needed, as the first was accepted. The stored No must not answer for the
  // user: taken from memory, it would keep the dialog from being discarded at all.
  RequestCodeDlg dialog(nullptr, kStartBase, kCodeBase, 7);
  dialog.show();
  // The steps share one dialog and build on each other: No by button, No by Esc, then Yes by Esc.
  // The question has to come each time, although the step before ticked "don't ask again".
  struct Step {
    bool escape;  // Esc, else the Discard button
    int button;
    bool open;
  } steps[] = {{false, Telvar::MsgBoxDlg::kButton2, true},
               {true, Telvar::MsgBoxDlg::kButton2, true},
               {true, Telvar::MsgBoxDlg::kButton1, false}};
  for (const Step& step : steps) {
    bool asked = false;
    QString text;
    // One watcher for each step, since it answers just the next modal box. Click or key press
    // below returns only after it has done so.
    QPointer<QTimer> watcher = UiTest::OnNextModal(
        [&](QWidget* box) {
          auto* msgBox = static_cast<Telvar::MsgBoxDlg*>(box);
          text = msgBox->ClipboardText();
          // Even with "don't ask again", a "No" is not kept.
          msgBox->ItemAs<QCheckBox>(Telvar::MsgBoxDlg::kDontShow)->setChecked(true);
          msgBox->ItemAs<QPushButton>(step.button)->click();
        },
        &asked);
    // The key goes to the dialog itself. Esc in a QDialog normally rejects at once; here it has to
    // take the same way through the question as the Discard button.
    if (step.escape) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      dialog.ItemAs<QPushButton>(RequestCodeDlg::kDiscard)->click();
    }
    delete watcher.data();
    EXPECT_TRUE(asked);
    EXPECT_NE(text.toStdWString().find(LangString(L"IDS_FAROLY_RC_DISCARD_MSG")), std::wstring::npos);
    EXPECT_EQ(dialog.isVisible(), step.open);
  }
  // Only the Yes of the last step ended the dialog, and it counts as rejected, so the caller can
  // tell it from a start.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(viewer.Started("-faroly_config"));

  // The caption's close is not offered, and a close from the window manager does nothing.
  RequestCodeDlg other(nullptr, kStartBase, kCodeBase, 8);
  other.show();
  // close() returns false when the close event is ignored. No watcher is set on purpose: the close
  // must not even raise the question, which would block the test here.
  EXPECT_FALSE(other.close());
  EXPECT_TRUE(other.isVisible());
}

}  // namespace

// The framework's windows fit their texts at the 9-point and the 11-point UI font. Texts come
// from the default language pack of the source tree, as users see them.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>

#include "common/ui/EventLogWnd.h"
#include "common/ui/ExListBox.h"
#include "common/ui/HotkeyCtrl.h"
#include "common/ui/ListPropPage.h"
#include "common/ui/MsgBox.h"
#include "common/ui/NeedPasswordDialog.h"
#include "common/ui/ProtocolSpyDlg.h"
#include "common/ui/ProxyCtrl.h"
#include "common/ui/SpellingErrorDlg.h"
#include "common/ui/TextEntryDialogs.h"
#include "common/ui/Wizard.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/FitCheck.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace Telvar;

// Initialising this constant registers the environment before the tests start. GoogleTest takes
// ownership of it, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

// Prepares a message box and returns it without running it, so that the check can measure it.
// Passing false for store leaves the store name empty, which gives the second variant of the box.
std::unique_ptr<QWidget> Box(unsigned type, const std::wstring& text, bool store = true) {
  auto box = std::make_unique<MsgBoxDlg>(HKEY_CURRENT_USER,
                                         store ? FitCheck::kMsgBoxStore : std::wstring());
  box->Prepare(L"FitCheck", text, L"Telvar Desktop", type);
  return box;
}

// A page of controls laid out as a dialog template would place them.
class TemplatePage : public ListPropPage {
 public:
  TemplatePage() : ListPropPage(201, L"General") {}
  // The controls are added first and placed afterwards by their ids, so each id must match between
  // the two groups. Positions and sizes are in dialog units and grow with the font.
  void OnInitDialog() override {
    AddItem<QCheckBox>(1, QStringLiteral("Start Telvar Desktop when I log in"));
    AddItem<QCheckBox>(2, QStringLiteral("Show the splash window"));
    AddItem<QLabel>(3, QStringLiteral("Language:"));
    auto* language = AddItem<QComboBox>(4);
    language->addItems({QStringLiteral("English"), QStringLiteral("Deutsch")});
    AddItem<QLabel>(5, QStringLiteral("Changes to the language take effect the next time "
                                      "Telvar Desktop starts."));
    PlaceItemDlu(1, 7, 7, 220, 10);
    PlaceItemDlu(2, 7, 21, 220, 10);
    PlaceItemDlu(3, 7, 39, 60, 8);
    // As in a Windows dialog template, the height of a combo box includes its open list. Taken
    // literally, 37 + 60 = 97 would cover the label at 57.
    PlaceItemDlu(4, 70, 37, 150, 60);
    // Twenty units leave room for two lines of 8, which this long sentence needs at a width of
    // 220.
    PlaceItemDlu(5, 7, 57, 220, 20);
  }
};

class ProxyPage : public ListPropPage {
 public:
  ProxyPage() : ListPropPage(202, L"Connection") {}
  void OnInitDialog() override {
    const DialogUnits du = Units();
    // A page 240 units wide less a margin of 7 on either side leaves 226. The width matches the
    // page size that WizardAt sets, so change both together.
    proxy_.Create(this, du.X(7), du.Y(7), du.X(240 - 14), false);
  }

 private:
  ProxyCtrl proxy_;
};

class HotkeyPage : public ListPropPage {
 public:
  HotkeyPage() : ListPropPage(203, L"Keyboard shortcuts") {}
  void OnInitDialog() override {
    const DialogUnits du = Units();
    picker_.Create(this, du.X(7), du.Y(7));
    // Presets a shortcut so that the picker is measured with text in it and not just empty.
    picker_.SetHotKey(0x20009);
  }

 private:
  HotkeyCtrl picker_;
};

// The pages live as long as the sheet: they are handed back before the sheet's window goes.
struct Pages {
  std::vector<std::unique_ptr<ListPropPage>> owned;
};
// Base classes are destroyed in reverse order, so the sheet goes first and the pages in Pages
// after it. Swapping the two bases would destroy the pages while the sheet still refers to them.
// The same holds for the wizard below.
struct OwnedSheet : Pages, ListPropSheet {};
struct OwnedWizard : Pages, Wizard {};

// Builds an options sheet with the three pages and the given one in front, counted from 0. The
// result is handed out as a plain QWidget, whose virtual destructor still takes the pages along.
std::unique_ptr<QWidget> Sheet(int active) {
  auto sheet = std::make_unique<OwnedSheet>();
  sheet->SetTitle(L"Options");
  sheet->owned.push_back(std::make_unique<TemplatePage>());
  sheet->owned.push_back(std::make_unique<ProxyPage>());
  sheet->owned.push_back(std::make_unique<HotkeyPage>());
  // The sheet gets bare pointers, while owned keeps the pages alive. The pages and the active
  // index are set before Build.
  for (auto& page : sheet->owned) sheet->AddPage(page.get());
  sheet->SetActivePage(active);
  sheet->Build();
  return sheet;
}

// Builds the wizard on its first page and walks forward from there, so page is the number of
// steps: 0 stays on the first page and 2 ends on the last.
std::unique_ptr<QWidget> WizardAt(int page) {
  auto wizard = std::make_unique<OwnedWizard>();
  wizard->SetTitle(L"Telvar Desktop Setup");
  QPixmap picture(90, 300);
  picture.fill(QColor(0x3a, 0x6e, 0xa5));
  wizard->SetBitmap(picture);
  wizard->SetPageSize(240, 215);
  wizard->owned.push_back(std::make_unique<TemplatePage>());
  wizard->owned.push_back(std::make_unique<ProxyPage>());
  wizard->owned.push_back(std::make_unique<HotkeyPage>());
  // The newline splits the text into a short heading and the sentence below it.
  wizard->AddPage(wizard->owned[0].get(), L"Welcome to Telvar Desktop!\nChoose the language and "
                                          L"how the console starts.");
  wizard->AddPage(wizard->owned[1].get(), L"Connection\nIf your network reaches the helpdesk "
                                          L"through a proxy server, enter it here.");
  wizard->AddPage(wizard->owned[2].get(), L"Keyboard shortcuts\nPick a shortcut.");
  wizard->Build();
  // Going through Next takes the same way as a user, so the check sees the buttons as they are
  // after real steps.
  for (int i = 0; i < page; ++i) wizard->Next();
  return wizard;
}

// Fills one record with sample traffic; only the type and the outcome vary. It returns a
// unique_ptr because the spy window takes over the entry.
std::unique_ptr<ProtocolSpyEntry> SpyEntry(int type, bool success) {
  auto entry = std::make_unique<ProtocolSpyEntry>();
  entry->SetAccount(L"Support");
  entry->SetURL(L"https://help.example/winapp/index.php?/LiveChat/Events");
  entry->SetType(type);
  entry->SetRequest(L"_a=update&sessionid=1234");
  entry->SetResponse(L"<events/>");
  entry->SetSucceeded(success);
  return entry;
}

TEST(DialogUnitsOfAFont, TemplateBaseUnitsAndCornerMapping) {
  UiTest::EnsureApp();
  for (qreal points : {9.0, 11.0}) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    const QFontMetrics metrics(font);
    const DialogUnits du = DialogUnits::Of(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Average letter width, rounded to the nearest whole pixel by the + 1 before halving. If the
    // 52 letters measure 364 pixels, 364 / 26 is 14 and 15 / 2 gives a base of 7.
    EXPECT_EQ(du.baseX, (letters / 26 + 1) / 2) << points;
    EXPECT_EQ(du.baseY, metrics.height()) << points;
    // Neighbours stay neighbours however the units round.
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(du.Map(x, 0, 3, 8).right() + 1, du.Map(x + 3, 0, 3, 8).left()) << x;
    // The height is the distance between two converted edges, 7 and 7 + 14 = 21, and not 14 units
    // converted on their own, which could round differently.
    EXPECT_EQ(du.Map(7, 7, 206, 14).height(), du.Y(21) - du.Y(7));
  }
  // A window laid out in dialog units grows with its font.
  QSize at9, at11;
  for (qreal points : {9.0, 11.0}) {
    // The font holds while this object lives, so the dialog has to be constructed after it and
    // measured within the same pass of the loop.
    FitCheck::ScopedLook look(points, false);
    CLineTextEntry entry(L"Rename", L"New name:");
    (points < 10 ? at9 : at11) = entry.size();
  }
  EXPECT_GT(at11.width(), at9.width());
  EXPECT_GT(at11.height(), at9.height());
}

// The check itself finds each kind of fault.
TEST(FitCheckFinds, ClippedTextOverlapsAndControlsOutsideTheirParent) {
  UiTest::EnsureApp();
  QWidget window;
  // The faults below are deliberate and given in pixels. The controls belong to the window as
  // their parent, which deletes them.
  window.resize(200, 100);
  auto* label = new QLabel(QStringLiteral("A label far too long for its room"), &window);
  label->setGeometry(5, 5, 40, 20);
  auto* button = new QPushButton(QStringLiteral("&Remember"), &window);
  // Covers x 5 to 34 and y 30 to 53. The checkbox starts at 20, 35 and so lies partly on top of
  // it, while a width of 30 is also too little for the caption.
  button->setGeometry(5, 30, 30, 24);
  auto* box = new QCheckBox(QStringLiteral("Tunnel"), &window);
  box->setGeometry(20, 35, 120, 20);  // over the button
  auto* edit = new QLineEdit(&window);
  // 150 + 80 = 230 is 30 pixels past the window's width of 200.
  edit->setGeometry(150, 70, 80, 24);  // past the right edge
  auto* wrapped = new QLabel(QStringLiteral("Several words that need more lines"),
                             &window);
  wrapped->setWordWrap(true);
  // A height of 16 has room for about one line, while the words need several at a width of 60.
  wrapped->setGeometry(60, 5, 60, 16);
  // Showing the window and processing events brings the controls into their final state before
  // they are measured.
  window.show();
  QApplication::processEvents();
  // Joined into one string because the assertions look for parts of messages and do not depend on
  // their order or number.
  const QString found = FitCheck::Problems(&window).join(QLatin1Char('\n'));
  EXPECT_TRUE(found.contains(QStringLiteral("\"A label far too long for its room\" is clipped")))
      << found.toStdString();
  EXPECT_TRUE(found.contains(QStringLiteral("\"&Remember\" is clipped"))) << found.toStdString();
  EXPECT_TRUE(found.contains(QStringLiteral("overlaps QCheckBox"))) << found.toStdString();
  EXPECT_TRUE(found.contains(QStringLiteral("QLineEdit at (150,70 80x24) lies outside")))
      << found.toStdString();
  EXPECT_TRUE(found.contains(QStringLiteral("\"Several words that need more lines\" "
                                            "is clipped"))) << found.toStdString();

  label->setGeometry(5, 5, 190, 20);
  // The button now ends at y 60 and the checkbox starts at 62. The checkbox in turn ends at x 125,
  // before the edit field at 130, so no two of them touch.
  button->setGeometry(5, 30, 100, 30);
  box->setGeometry(5, 62, 120, 20);
  edit->setGeometry(130, 62, 60, 24);
  // The label keeps its bad geometry and is only hidden, so the clean result also shows that
  // hidden controls are left out.
  wrapped->hide();
  EXPECT_EQ(FitCheck::Problems(&window), QStringList()) << "a window that fits passes";
}

}  // namespace

// Each check from here on pairs a name with a function that builds a window. The windows are built
// inside the function, so they pick up the font that is in force when it is called.
TELVAR_FIT_CHECK(MsgBoxOk, [] {
  return Box(Platform::MB_OK | Platform::MB_ICONINFORMATION, L"Your settings were exported.");
})
TELVAR_FIT_CHECK(MsgBoxOkCancel, [] {
  return Box(Platform::MB_OKCANCEL, L"The chat is closed when you leave.");
})
TELVAR_FIT_CHECK(MsgBoxAbortRetryIgnore, [] {
  return Box(Platform::MB_ABORTRETRYIGNORE | Platform::MB_ICONERROR,
             L"The transcript could not be written.");
})
TELVAR_FIT_CHECK(MsgBoxYesNoCancel, [] {
  return Box(Platform::MB_YESNOCANCEL | Platform::MB_ICONQUESTION | Platform::MB_DEFBUTTON3,
             L"Do you want to save the changes to the canned responses?");
})
TELVAR_FIT_CHECK(MsgBoxYesNo, [] {
  return Box(Platform::MB_YESNO | Platform::MB_ICONWARNING, L"Ban this visitor?");
})
TELVAR_FIT_CHECK(MsgBoxRetryCancel, [] {
  return Box(Platform::MB_RETRYCANCEL | Platform::MB_ICONERROR, L"The server did not answer.");
})
TELVAR_FIT_CHECK(MsgBoxWithoutStore, [] {
  // The one box built without a store, to cover that layout as well.
  return Box(Platform::MB_YESNO | Platform::MB_ICONQUESTION, L"Close all chats?", false);
})
TELVAR_FIT_CHECK(MsgBoxLongText, [] {
  // The blank line and the long paragraphs force the box to wrap its text and to grow in height.
  return Box(Platform::MB_OKCANCEL | Platform::MB_ICONWARNING,
             L"The helpdesk server runs a version older than this console supports. Some "
             L"features may not work, and chats may be lost when the server restarts.\n\n"
             L"Ask the helpdesk's administrator to update the server, then log in again. "
             L"Until then you can keep working, but transfers and file pushes are turned off.");
})
TELVAR_FIT_CHECK(OptionSheetTemplatePage, [] { return Sheet(0); })
TELVAR_FIT_CHECK(OptionSheetProxyPage, [] { return Sheet(1); })
TELVAR_FIT_CHECK(OptionSheetHotkeyPage, [] { return Sheet(2); })
TELVAR_FIT_CHECK(WizardFirstPage, [] { return WizardAt(0); })
TELVAR_FIT_CHECK(WizardProxyPage, [] { return WizardAt(1); })
TELVAR_FIT_CHECK(WizardLastPage, [] { return WizardAt(2); })
TELVAR_FIT_CHECK(LineTextEntry, [] {
  return std::make_unique<CLineTextEntry>(L"Rename", L"New name of the account:");
})
TELVAR_FIT_CHECK(MultiLineTextEntry, [] {
  return std::make_unique<CMultiLineTextEntry>(
      L"Note", L"Write a note for the next operator who takes this chat over:");
})
TELVAR_FIT_CHECK(PasswordPrompt, [] {
  auto dialog = std::make_unique<QN::NeedPasswordDialog>();
  dialog->SetUserName(L"agent.smith");
  dialog->SetAccountName(L"Support (help.example)");
  // Called after the names are set, so that the prepared dialog already contains them when it is
  // measured.
  dialog->Prepare();
  return dialog;
})
TELVAR_FIT_CHECK(SpellingDialog, [] {
  auto dialog = std::make_unique<SpellingErrorDlg>();
  // Misspelled on purpose: this is the word the dialog complains about.
  dialog->SetWord(L"recieved");
  dialog->SetSuggestions({L"received", L"relieved", L"receive", L"reviewed"});
  dialog->Prepare();
  return dialog;
})
TELVAR_FIT_CHECK(ProtocolSpy, [] {
  auto spy = std::make_unique<ProtocolSpyDlg>();
  spy->Create();
  // A remainder of 0 counts as false. So every third entry is a chat update, and entries 0, 7, 14,
  // 21 and 28 are failures, which mixes both types and both outcomes in the list.
  for (int i = 0; i < 30; ++i)
    spy->OnEntry(SpyEntry(i % 3 ? ProtocolSpyEntry::kUpdate : ProtocolSpyEntry::kChatUpdate, i % 7));
  return spy;
})
TELVAR_FIT_CHECK(ProtocolSpyOptions, [] {
  // Static, so that the values still exist after the function has returned and the dialog is being
  // checked.
  static uint32_t updates = 1, chat = 0;
  return std::make_unique<ProtocolSpyOptionsDlg>(updates, chat, nullptr);
})
TELVAR_FIT_CHECK(TwoLineListBox, [] {
  auto page = std::make_unique<QWidget>();
  // Taken from the page's own font, so the list and its page scale together at either font size.
  const DialogUnits du = DialogUnits::Of(page->font());
  page->resize(du.X(200), du.Y(110));
  auto* list = new ExListBox(page.get());
  // Seven units of margin on each side: 7 + 186 + 7 = 200 across and 7 + 96 + 7 = 110 down.
  list->setGeometry(du.Map(7, 7, 186, 96));
  // The list is given a pointer to the images, so they must outlive this function. Filling them on
  // the first call also puts it after the application has started, which a QPixmap requires.
  static const std::vector<QIcon> images = [] {
    QPixmap picture(32, 32);
    picture.fill(QColor(0x3a, 0x6e, 0xa5));
    return std::vector<QIcon>{QIcon(picture)};
  }();
  list->SetImageList(&images);
  list->AddItem(L"Support (help.example)", L"Online", 0, nullptr);
  list->AddItem(L"Sales (sales.example)", L"Away", 0, nullptr);
  // An index of -1 means no picture, so the row's text is checked without one.
  list->AddItem(L"A row without a picture", L"Offline", -1, nullptr);
  // Selects a row so that its highlighted state is measured together with the ordinary ones.
  list->setCurrentRow(1);
  return page;
})
TELVAR_FIT_CHECK(EventLog, [] {
  auto log = std::make_unique<EventLogWnd>(L"Telvar Desktop", QIcon(),
                                           L"Software\\Telvar\\TelvarDesktop\\", HKEY_CURRENT_USER,
                                           QCoreApplication::applicationFilePath().toStdWString());
  // The window is created before the lines are added; one line per level puts each of the three
  // colours into the log.
  log->Create();
  log->AppendLine(Platform::kLogInformation, L"Logged in to Support (help.example).");
  log->AppendLine(Platform::kLogWarning, L"The visitor list is 40 seconds old.");
  log->AppendLine(Platform::kLogError, L"The chat with Jane could not be transferred.");
  return log;
})

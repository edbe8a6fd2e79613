/*
 * Runs the property sheet and the wizard with scripted pages and checks in which order they
 * question, apply and cancel those pages. A ScriptedPage answers as the test sets it and writes
 * its calls to a log shared by the pages of a test, so one vector shows the order across pages.
 * Recorder does the same for change notifications. Pages are added first, then Build is called,
 * and only then are buttons, selection or paging used.
 */
#include <gtest/gtest.h>

#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "common/ui/ListPropPage.h"
#include "common/ui/MsgBox.h"
#include "common/ui/Wizard.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"

namespace {

using Telvar::ListPropPage;
using Telvar::ListPropSheet;

// A page whose answers the test sets and whose calls it records.
class ScriptedPage : public ListPropPage {
 public:
  ScriptedPage(unsigned id, std::vector<std::string>& log)
      : ListPropPage(id, L"Page " + std::to_wstring(id)), log_(log) {}
  // The overrides return whatever the public flags hold at the time of the call, so a test can
  // change a page's mind between two steps.
  bool CanCancel() override { return Note("CanCancel", canCancel); }
  bool CanLeave() override { return Note("CanLeave", canLeave); }
  bool CanAdvance() override { return Note("CanAdvance", canAdvance); }
  bool OnApply() override { return Note("OnApply", applies); }
  void OnCancel() override { Note("OnCancel", true); }
  // Counted rather than logged, so the expected logs hold only questions, applies and cancels and
  // do not depend on when a page is created.
  void OnInitDialog() override { ++created; }
  bool canCancel = true, canLeave = true, canAdvance = true, applies = true;
  int created = 0;

 private:
  // Logs the call with the page's id, for example "CanLeave 101", before handing the scripted
  // answer back; a refused call is therefore logged too.
  bool Note(const char* what, bool answer) {
    log_.push_back(std::string(what) + " " + std::to_string(templateId()));
    return answer;
  }
  // A reference to the fixture's vector, which must outlive the page. Sharing it is what makes the
  // order between pages visible.
  std::vector<std::string>& log_;
};

class Recorder : public Telvar::PropSubscriber {
 public:
  void OnPropertyChanged(int key, int, void*) override { keys.push_back(key); }
  std::vector<int> keys;
};

class PropSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, L"Software\\Telvar\\TelvarDesktop\\MsgBox");
  }
  TestSupport::IsolatedUser user;
  std::vector<std::string> log;
};

TEST_F(PropSheetTest, ApplyOrderNotificationsAndAFailingPage) {
  // The sheet is given the addresses of these locals. They are declared before it and so are
  // destroyed after it.
  ScriptedPage general(101, log), network(102, log), chat(103, log);
  ListPropSheet sheet;
  sheet.AddPage(&general);
  sheet.AddPage(&network);
  sheet.AddPage(&chat);
  Recorder recorder;
  // 103 is listed twice on purpose, to show that the sheet does not merge duplicates. The count of
  // 4 passed with the array has to follow its length.
  static const unsigned keys[] = {101, 102, 103, 103};
  sheet.Subscribe(std::make_unique<Telvar::PropSubscription>(
      Telvar::PropSubscription{&recorder, keys, 4}));
  sheet.Build();

  EXPECT_TRUE(sheet.Apply());
  EXPECT_TRUE(recorder.keys.empty()) << "nothing modified, nobody notified";

  general.SetModified(true);
  chat.SetModified(true);
  EXPECT_TRUE(sheet.Item(ListPropSheet::kApply)->isEnabled());
  chat.SetModified(false);
  EXPECT_FALSE(sheet.Item(ListPropSheet::kApply)->isEnabled())
      << "SetModified(false) disables Apply even while another page is modified";
  // Marks chat again, since the check above cleared it; the failing run needs a modified page
  // after the one that fails.
  chat.SetModified(true);

  // The middle page fails: 101 has applied by then and loses its modified mark, 102 refuses, and
  // 103 is not reached and stays modified.
  network.SetModified(true);
  network.applies = false;
  log.clear();
  EXPECT_FALSE(sheet.Apply());
  EXPECT_EQ(log, (std::vector<std::string>{"CanLeave 101", "OnApply 101", "OnApply 102"}))
      << "the current page is asked first, then the modified pages apply in list order";
  EXPECT_EQ(recorder.keys, std::vector<int>{101})
      << "the page that applied is announced although a later one failed";
  EXPECT_FALSE(general.IsModified());
  EXPECT_TRUE(chat.IsModified());

  network.applies = true;
  recorder.keys.clear();
  // The second run takes up what the first left: 101 is no longer modified and is not announced
  // again, 102 applies now, and 103 is notified once for each time it is listed.
  EXPECT_TRUE(sheet.Apply());
  EXPECT_EQ(recorder.keys, (std::vector<int>{102, 103, 103}))
      << "list order; a key listed twice is notified twice";
}

TEST_F(PropSheetTest, PagesAreCreatedOnFirstSelectionAndGuardTheirLeaving) {
  ScriptedPage a(1, log), b(2, log);
  ListPropSheet sheet;
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  sheet.Build();
  sheet.show();
  EXPECT_EQ(sheet.currentPage(), &a);
  EXPECT_EQ(b.created, 0) << "pages are created when first shown";

  auto* list = sheet.ItemAs<QListWidget>(ListPropSheet::kPageList);
  // Item rectangles are in viewport coordinates, which is why the clicks are sent to the viewport
  // and not to the list itself.
  const QPoint second = list->visualItemRect(list->item(1)).center();
  a.canLeave = false;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(sheet.currentPage(), &a) << "a page that cannot be left stays";
  a.canLeave = true;
  // Three pixels above the bottom edge lies below the two rows, so the click hits no item.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
  EXPECT_EQ(sheet.currentPage(), &a) << "a click below the rows changes nothing";
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(sheet.currentPage(), &b);
  EXPECT_EQ(b.created, 1);
}

TEST_F(PropSheetTest, CancelStopsAtAPageThatRefuses) {
  ScriptedPage a(1, log), b(2, log);
  ListPropSheet sheet;
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  sheet.Build();
  b.canCancel = false;
  // The call goes through the QDialog base and, reject being virtual, still runs the sheet's own
  // handling. Each page is asked and then cancelled before the next is asked, so page 1 has
  // already had its OnCancel when page 2 refuses.
  static_cast<QDialog&>(sheet).reject();
  EXPECT_EQ(log, (std::vector<std::string>{"CanCancel 1", "OnCancel 1", "CanCancel 2"}));
  EXPECT_EQ(sheet.result(), 0) << "the sheet stays open";
}

TEST_F(PropSheetTest, WizardPagingFinishAndCancel) {
  ScriptedPage language(1, log), accounts(2, log), general(3, log);
  Telvar::Wizard wizard;
  wizard.SetPageSize(240, 215);  // dialog units
  // The text before the line feed becomes the header's title and the rest its description. The
  // third page has no line feed and so gets an empty title.
  wizard.AddPage(&language, L"Welcome!\nPlease select your language.");
  wizard.AddPage(&accounts, L"Accounts\nPlease create account(s).");
  wizard.AddPage(&general, L"General application settings.");
  wizard.Build();
  EXPECT_FALSE(wizard.Item(Telvar::Wizard::kBack)->isEnabled());
  EXPECT_TRUE(wizard.ItemAs<QPushButton>(Telvar::Wizard::kNext)->isDefault())
      << "Enter moves on while there is a next page";
  EXPECT_EQ(wizard.header()->titleLine(), QStringLiteral("Welcome!"));

  language.canAdvance = false;
  wizard.Next();
  EXPECT_EQ(wizard.currentIndex(), 0) << "a page may refuse Next";
  language.canAdvance = true;
  wizard.Next();
  wizard.Back();
  // Back and Next again bring the second page up a second time, which would raise `created` to 2
  // if pages were made on each visit.
  wizard.Next();
  EXPECT_EQ(accounts.created, 1) << "going back and forward creates a page once";
  wizard.Next();
  EXPECT_EQ(wizard.currentIndex(), 2);
  EXPECT_TRUE(wizard.ItemAs<QPushButton>(Telvar::Wizard::kFinish)->isDefault());
  EXPECT_TRUE(wizard.Item(Telvar::Wizard::kNext)->isHidden());
  EXPECT_FALSE(wizard.ItemAs<QPushButton>(Telvar::Wizard::kNext)->isDefault());
  EXPECT_EQ(wizard.header()->titleLine(), QString()) << "no line feed: description only";

  // Finish starts from the third page but applies from the first one on. It applies pages that
  // were not marked modified, unlike the sheet's Apply, and jumps back to index 1, where the
  // failure is; page 3 is not asked.
  accounts.applies = false;
  log.clear();
  wizard.Finish();
  EXPECT_EQ(wizard.result(), 0) << "Finish stops on a page that failed to apply";
  EXPECT_EQ(wizard.currentIndex(), 1) << "and shows that page";
  EXPECT_EQ(log, (std::vector<std::string>{"OnApply 1", "OnApply 2"}));

  TestSupport::FakeUi ui;
  // The answers are used in order, one per question: the first reject gets No and leaves the
  // wizard open, the second gets Yes and closes it.
  ui.messageBox.answers = {Platform::IDNO, Platform::IDYES};
  static_cast<QDialog&>(wizard).reject();
  EXPECT_EQ(wizard.result(), 0) << "No keeps the wizard";
  static_cast<QDialog&>(wizard).reject();
  // QDialog's own reject would leave 0, so kCancel shows that the wizard sets its own result.
  EXPECT_EQ(wizard.result(), Telvar::Wizard::kCancel);
  EXPECT_EQ(ui.messageBox.shown.at(0).style, 0x34u);
}

// A single page is first and last at once: neither Back nor Next can be used, and Finish is the
// default from the start.
TEST_F(PropSheetTest, WizardWithOnePage) {
  ScriptedPage only(1, log);
  Telvar::Wizard wizard;
  wizard.AddPage(&only, L"Only\nOne page.");
  wizard.Build();
  EXPECT_FALSE(wizard.Item(Telvar::Wizard::kBack)->isEnabled());
  EXPECT_FALSE(wizard.Item(Telvar::Wizard::kNext)->isEnabled());
  EXPECT_TRUE(wizard.ItemAs<QPushButton>(Telvar::Wizard::kFinish)->isDefault());
  wizard.Finish();
  EXPECT_EQ(wizard.result(), Telvar::Wizard::kFinish);
}

}  // namespace

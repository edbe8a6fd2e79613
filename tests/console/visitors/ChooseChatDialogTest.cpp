/*
 * Exercises the dialog that picks one of a visitor's chats, and hands it and two visitor menus to
 * the layout checks. MakeDialog gives a dialog its account name and chats before it is
 * initialised; the row test then calls OnInitDialog itself, while the others run the dialog
 * modally through ChooseChatRun. There an action is hooked in before exec() and works on the
 * dialog from inside its event loop, and the result, the chosen chat and the observer flag are
 * read after it has closed. Rows appear in reverse order of the chats given, so row 0 is chat 12
 * and row 1 is chat 11 throughout.
 */
#include "console/visitors/ChooseChatDialog.h"
#include "console/visitors/ServerView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "tests/support/FakeUi.h"
#include "tests/support/FitCheck.h"
#include "tests/support/UiTestSupport.h"

namespace {

// The initialiser of this namespace-scope pointer registers the environment before the tests run.
// GoogleTest owns the object from then on, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

using QN::ChooseChatDialog;

QN::SiteVisitorChat Chat(int32_t id, const wchar_t* department, const wchar_t* subject,
                         int32_t duration) {
  QN::SiteVisitorChat chat;
  chat.chatObjectId = id;
  chat.departmentTitle = department;
  chat.subject = subject;
  chat.duration = duration;
  return chat;
}

// Chat A (Sales, an hour and more) and chat B (Support, no subject, a clock that went back).
std::vector<QN::SiteVisitorChat> TwoChats() {
  // 3725 seconds are 1 * 3600 + 2 * 60 + 5 and show as 01:02:05, while -5 shows as 00:00:00. The
  // empty subject makes the row show the text for a missing one.
  return {Chat(11, L"Sales", L"Prices for schools", 3725), Chat(12, L"Support", L"", -5)};
}

// The name and the chats are set before the caller initialises or runs the dialog, because the
// title and the rows are built from them.
std::unique_ptr<ChooseChatDialog> MakeDialog(int32_t mode, bool canObserve) {
  auto dialog = std::make_unique<ChooseChatDialog>(nullptr, mode, canObserve);
  dialog->SetAccountName(L"Wanda");
  dialog->SetChats(TwoChats());
  return dialog;
}

QString Cell(const ChooseChatDialog& dialog, int row, int column) {
  return dialog.List()->topLevelItem(row)->text(column);
}

QString Text(const wchar_t* id) { return Platform::ToQString(LangString(id)); }

TEST(ChooseChatDialog, RowsGoOnTopWithTheirColumns) {
  auto join = MakeDialog(ChooseChatDialog::kModeJoin, true);
  join->OnInitDialog();
  QTreeWidget* list = join->List();
  EXPECT_EQ(join->windowTitle(),
            Platform::ToQString(LangFormat(L"IDS_CCD_TITLE_JOIN", std::wstring(L"Wanda"))));
  // The checks below use the rows without testing for null, so the test stops if one is missing.
  ASSERT_EQ(list->topLevelItemCount(), 2);
  // Given A, B the list shows B over A, each row carrying its chat's object id.
  EXPECT_EQ(Cell(*join, 0, 0), "Support");
  EXPECT_EQ(list->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 12);
  EXPECT_EQ(Cell(*join, 0, 1), Text(L"IDS_CCD_NOSUBJECT"));
  EXPECT_EQ(Cell(*join, 0, 2), "00:00:00") << "a negative duration shows as none";
  EXPECT_EQ(Cell(*join, 1, 0), "Sales");
  EXPECT_EQ(list->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 11);
  EXPECT_EQ(Cell(*join, 1, 1), "Prices for schools");
  EXPECT_EQ(Cell(*join, 1, 2), "01:02:05");
  EXPECT_EQ(list->topLevelItem(1)->textAlignment(2), int(Qt::AlignCenter));
  EXPECT_EQ(list->headerItem()->textAlignment(2), int(Qt::AlignCenter));
  const int w = list->contentsRect().width();
  // The widths are fractions of the inner width cut to whole pixels; the product is truncated here
  // in the same way, as rounding could differ by one.
  EXPECT_EQ(list->columnWidth(0), int(0.2 * w));
  EXPECT_EQ(list->columnWidth(1), int(0.5 * w));
  EXPECT_EQ(list->columnWidth(2), int(0.15 * w));
  // The current row and the selection are separate things here: row 0 is current from the start,
  // but nothing counts as chosen until a row is selected.
  EXPECT_TRUE(list->selectedItems().isEmpty()) << "only the mark is on the first row";
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));

  auto accept = MakeDialog(ChooseChatDialog::kModeAccept, true);
  accept->OnInitDialog();
  EXPECT_EQ(accept->windowTitle(),
            Platform::ToQString(LangFormat(L"IDS_CCD_TITLE_ACCEPT", std::wstring(L"Wanda"))));
  // In accept mode the third column shows the pending text in place of the time, even for the chat
  // with 3725 seconds.
  EXPECT_EQ(Cell(*accept, 0, 2), Text(L"IDS_CCD_PENDING"));
  EXPECT_EQ(Cell(*accept, 1, 2), Text(L"IDS_CCD_PENDING"));
}

// The message boxes go to the fake UI, which records them, so a box raised inside the dialog's
// loop can be counted and compared.
class ChooseChatRun : public ::testing::Test {
 protected:
  // Runs the dialog; `act` works on it once it shows.
  int Run(ChooseChatDialog& dialog, std::function<void(ChooseChatDialog&)> act) {
    bool seen = false;
    // The hook has to be set before exec(), which does not return until the dialog ends. `seen`
    // tells whether the action ran at all, so a dialog that closed by itself is noticed.
    UiTest::OnNextModal([&](QWidget*) { act(dialog); }, &seen);
    const int result = dialog.exec();
    EXPECT_TRUE(seen);
    return result;
  }
  static void Click(ChooseChatDialog& dialog, int id) {
    dialog.ItemAs<QPushButton>(id)->click();
  }
  static void DoubleClickRow(ChooseChatDialog& dialog, int row) {
    QTreeWidget* list = dialog.List();
    // The row's rectangle is in viewport coordinates, so the mouse events go to the viewport and
    // not to the list itself.
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    // The view acts on a double click on the row it saw pressed.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }
  TestSupport::FakeUi ui;
};

TEST_F(ChooseChatRun, OkWithoutAChoiceAsksAndStays) {
  auto dialog = MakeDialog(ChooseChatDialog::kModeJoin, true);
  const int result = Run(*dialog, [&](ChooseChatDialog& d) {
    Click(d, ChooseChatDialog::kOk);
    ASSERT_EQ(ui.messageBox.shown.size(), 1u);
    EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_CCD_NOCHAT"));
    EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_ALERT_CAP"));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.List()->currentItem(), d.List()->topLevelItem(0));
    // A choice taken back is no choice.
    d.List()->topLevelItem(1)->setSelected(true);
    // Row 1 carries chat 11, the first of the two given. With the selection cleared the id falls
    // back to 0, although a row is still current.
    EXPECT_EQ(d.GetChosenChatId(), 11);
    d.List()->clearSelection();
    EXPECT_EQ(d.GetChosenChatId(), 0);
    Click(d, ChooseChatDialog::kOk);
    EXPECT_EQ(ui.messageBox.shown.size(), 2u);
    d.List()->topLevelItem(1)->setSelected(true);
    d.ItemAs<QCheckBox>(ChooseChatDialog::kAsObserver)->setChecked(true);
    // The third OK has both a chat and the observer box set and ends the dialog. The box count
    // staying at 2 afterwards shows that it asked nothing.
    Click(d, ChooseChatDialog::kOk);
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(dialog->GetChosenChatId(), 11);
  EXPECT_TRUE(dialog->IsAsObserver());
  EXPECT_EQ(ui.messageBox.shown.size(), 2u);
}

TEST_F(ChooseChatRun, DoubleClickOrEnterOnARowIsOk) {
  struct Case {
    const char* what;
    bool canObserve, ticked, enter;
    int32_t chosen;
    bool observer;
  } cases[] = {
      {"double click, box ticked", true, true, false, 11, true},
      {"double click, box clear", true, false, false, 11, false},
      {"double click, no permission, box ticked behind the scenes", false, true, false, 11,
       false},
      {"enter on the marked row", true, true, true, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = MakeDialog(ChooseChatDialog::kModeJoin, c.canObserve);
    const int result = Run(*dialog, [&](ChooseChatDialog& d) {
      EXPECT_EQ(d.Item(ChooseChatDialog::kAsObserver)->isVisible(), c.canObserve);
      // The box is ticked even when it is hidden. In that case the observer flag has to come out
      // false, so the result depends on the permission as well as on the tick.
      d.ItemAs<QCheckBox>(ChooseChatDialog::kAsObserver)->setChecked(c.ticked);
      // Enter acts on the current row 0 without a selection and so yields chat 12; the double
      // click on row 1 yields chat 11.
      if (c.enter) {
        d.List()->setFocus();
        QTest::keyClick(d.List(), Qt::Key_Return);
      } else {
        DoubleClickRow(d, 1);
      }
      // If the row did not end the dialog, exec() would go on waiting and the run would hang, so
      // the failure is recorded and the dialog closed by hand.
      if (d.isVisible()) {
        ADD_FAILURE() << "the row did not end the dialog";
        d.reject();
      }
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog->GetChosenChatId(), c.chosen);
    EXPECT_EQ(dialog->IsAsObserver(), c.observer);
    EXPECT_TRUE(ui.messageBox.shown.empty());
  }
}

TEST_F(ChooseChatRun, CancelChoosesNothing) {
  auto dialog = MakeDialog(ChooseChatDialog::kModeAccept, true);
  EXPECT_EQ(Run(*dialog, [](ChooseChatDialog& d) { Click(d, ChooseChatDialog::kCancel); }),
            QDialog::Rejected);
  EXPECT_FALSE(dialog->IsAsObserver());
}

// The long visitor name, department and subject put the widths of the title and the columns under
// strain.
TELVAR_FIT_CHECK(ChooseChatDialogJoin, [] {
  auto dialog = std::make_unique<ChooseChatDialog>(nullptr, ChooseChatDialog::kModeJoin, true);
  dialog->SetAccountName(L"Wanda Visitor-Longname");
  dialog->SetChats({Chat(1, L"Sales", L"Prices for schools and colleges", 3725),
                    Chat(2, L"Technical Support", L"", 61),
                    Chat(3, L"Billing", L"Refund of order 2291", 12)});
  return dialog;
})
TELVAR_FIT_CHECK(ChooseChatDialogAccept, [] {
  // Without the right to observe the observer box is hidden, so this covers the other layout. The
  // durations can stay 0 because accept mode does not show them.
  auto dialog = std::make_unique<ChooseChatDialog>(nullptr, ChooseChatDialog::kModeAccept, false);
  dialog->SetAccountName(L"Wanda");
  dialog->SetChats({Chat(1, L"Sales", L"Prices", 0), Chat(2, L"Support", L"Login fails", 0)});
  return dialog;
})

// The visitor menu of a waiting visitor with two chats and a place, and its ban submenu.
std::vector<QN::VisitorMenuItem> WaitingVisitorMenu() {
  QN::SiteVisitor visitor;
  visitor.chatState = 2;
  visitor.ipAddress = L"203.0.113.254";
  visitor.latitude = L"51.5";
  visitor.longitude = L"-0.12";
  visitor.chats.resize(2);
  return QN::BuildVisitorMenu(visitor, {});
}
TELVAR_FIT_CHECK(VisitorMenu, [] {
  return std::unique_ptr<QWidget>(
      QN::ServerView::CreateVisitorMenu(WaitingVisitorMenu(), nullptr));
})
TELVAR_FIT_CHECK(VisitorBanMenu, [] {
  // Entry 2 of the menu is the one with the ban submenu, so a change in the order of
  // BuildVisitorMenu has to be followed here. The temporary menu lives until the end of the full
  // expression, long enough for the call that reads its submenu.
  return std::unique_ptr<QWidget>(
      QN::ServerView::CreateVisitorMenu(WaitingVisitorMenu()[2].submenu, nullptr));
})

}  // namespace

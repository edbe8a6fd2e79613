/*
 * Checks the Qt side of the platform's UI services against the Windows conventions its callers
 * use: filter strings split by bars, dialog items found by number, message box styles and results,
 * and work posted to the UI thread. The suite creates the application and installs the services
 * once, and the tests then reach them through Platform::Ui() or the free functions. All of it runs
 * on the test's main thread, which acts as the UI thread.
 */
#include "platform/qt/QtUiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <thread>

#include "tests/support/UiTestSupport.h"

namespace {

class QtUiServicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt widgets need an existing QApplication, so it is created before anything else in the
    // suite.
    UiTest::EnsureApp();
    Platform::InstallQtUiServices();
  }
};

TEST_F(QtUiServicesTest, FileFilters) {
  EXPECT_EQ(Platform::QtFileFilter(L"Settings|*.xml|All files|*.*||"),
            QStringLiteral("Settings (*.xml);;All files (*.*)"));
  EXPECT_EQ(Platform::QtFileFilter(L"Images|*.png;*.jpg|"), QStringLiteral("Images (*.png *.jpg)"));
  EXPECT_EQ(Platform::QtFileFilter(L""), QString());
}

TEST_F(QtUiServicesTest, DialogItemTextsArePlainAndFoundById) {
  QDialog dialog;
  auto* label = new QLabel(&dialog);
  auto* edit = new QLineEdit(&dialog);
  Platform::SetControlId(label, 1231);
  Platform::SetControlId(edit, 3009);
  const Platform::WindowId id = Platform::WindowIdOf(&dialog);
  auto* texts = Platform::Ui().windowText;
  ASSERT_NE(texts, nullptr);
  EXPECT_TRUE(texts->SetDlgItemText(id, 1231, L"<b>visitor</b>"));
  EXPECT_EQ(label->textFormat(), Qt::PlainText) << "outside text must not render as markup";
  EXPECT_EQ(label->text(), QStringLiteral("<b>visitor</b>"));
  EXPECT_TRUE(texts->SetDlgItemText(id, 3009, L"entered"));
  EXPECT_EQ(edit->text(), QStringLiteral("entered"));
  EXPECT_FALSE(texts->SetDlgItemText(id, 4242, L"x")) << "no such item";
  EXPECT_TRUE(texts->SetWindowText(id, L"Title"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Title"));
  EXPECT_FALSE(texts->SetWindowText(Platform::WindowIdOf(nullptr), L"x"));
}

TEST_F(QtUiServicesTest, MessageBoxAnswersWithWindowsResults) {
  struct Case { unsigned style; QMessageBox::StandardButton press; int expected; };
  const Case cases[] = {
      {Platform::MB_YESNO | Platform::MB_ICONQUESTION, QMessageBox::No, Platform::IDNO},
      {Platform::MB_YESNOCANCEL, QMessageBox::Cancel, Platform::IDCANCEL},
      {Platform::MB_OK, QMessageBox::Ok, Platform::IDOK},
      {Platform::MB_RETRYCANCEL, QMessageBox::Retry, Platform::IDRETRY},
  };
  for (const Case& c : cases) {
    // ShowMessageBox does not return until the box is answered, so the click has to be queued
    // beforehand. The timer fires once the box's event loop runs and presses the button of the
    // visible box.
    QTimer::singleShot(0, [press = c.press] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
          box->button(press)->click();
    });
    EXPECT_EQ(Platform::ShowMessageBox(0, L"<i>text</i>", L"Caption", c.style), c.expected);
  }
}

TEST_F(QtUiServicesTest, PostedWorkRunsOnTheUiThreadInOrder) {
  std::vector<int> order;
  std::thread worker([&] {
    EXPECT_FALSE(Platform::Ui().uiThread->IsUiThread());
    for (int i = 0; i < 3; ++i)
      Platform::RunOnUiThread([&order, i] {
        EXPECT_TRUE(Platform::Ui().uiThread->IsUiThread());
        order.push_back(i);
      });
  });
  // Joining first means all three calls are posted before processEvents runs them. The worker does
  // not touch order itself, so the vector needs no lock.
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

}  // namespace

/*
 * Covers three small widgets, each through its public calls and a running Qt application. The list
 * box must keep rows and caller pointers together, the link control must turn markup into numbered
 * links that answer to mouse and keyboard, and the splash window must respect its static switch,
 * refuse a second instance and close by itself.
 */
#include <gtest/gtest.h>

#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include "common/ui/ExListBox.h"
#include "common/ui/HelpLinkCtrl.h"
#include "common/ui/SplashWnd.h"
#include "platform/qt/QtUiServices.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(ExListBox, RowsCarryTheCallersDataInInsertionOrder) {
  UiTest::EnsureApp();
  Telvar::ExListBox list;
  int a = 1, b = 2;
  EXPECT_EQ(list.AddItem(L"Support", L"https://help.example/", -1, &a), 0);
  EXPECT_EQ(list.AddItem(L"Alpha", L"https://a.example/", 0, &b), 1);
  EXPECT_EQ(list.GetItemData(1), &b) << "no sorting: rows stay where they were added";
  // An index outside the rows, negative or too large, gives null.
  EXPECT_EQ(list.GetItemData(-1), nullptr);
  EXPECT_EQ(list.GetItemData(7), nullptr);
  // Replaces text and data in place, so the row keeps its index.
  list.SetItem(0, L"Sales", L"https://s.example/", -1, &b);
  EXPECT_EQ(list.RecordAt(0)->first, L"Sales");
  EXPECT_EQ(list.GetItemData(0), &b);
  list.DeleteItem(0);
  EXPECT_EQ(list.count(), 1);
  list.DeleteAllItems();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.RecordAt(0), nullptr);
}

TEST(HelpLinkCtrl, ClickOrEnterOnALinkCallsBackWithItsIndex) {
  UiTest::EnsureApp();
  Telvar::HelpLinkCtrl link;
  Platform::SetControlId(&link, 1044);
  // The <us> inside the second link is no known tag and must not upset the count of two links.
  link.SetLinkText(L"Read <a>the guide</a> or <a href=\"x\">ask <us></a> & more");
  EXPECT_EQ(link.LinkCount(), 2);
  EXPECT_TRUE(link.text().contains(QStringLiteral("&amp; more"))) << "plain text stays text";
  std::vector<std::pair<int, int>> calls;
  link.SetCallback([&](int id, int index) { calls.emplace_back(id, index); });
  // Stands in for a mouse click; the number after the colon is the zero-based link index, here the
  // second link.
  emit link.linkActivated(QStringLiteral("link:1"));
  link.show();
  link.setFocus();
  QTest::keyClick(&link, Qt::Key_Tab);     // focus the first link
  QTest::keyClick(&link, Qt::Key_Return);  // and activate it
  ASSERT_EQ(calls.size(), 2u) << "Enter on a focused link counts like a click";
  EXPECT_EQ(calls[0], std::make_pair(1044, 1));
  EXPECT_EQ(calls[1], std::make_pair(1044, 0));
}

TEST(SplashWnd, ShowsOnceWhenEnabled) {
  UiTest::EnsureApp();
  TestSupport::TempDir dir;
  const std::wstring image = dir.File(L"splash.png");
  QImage(40, 20, QImage::Format_RGB32).save(QString::fromStdWString(image));
  // The switch is static and outlives this test; while it is off even a valid image is refused.
  CSplashWnd::EnableSplashScreen(false);
  EXPECT_FALSE(CSplashWnd::ShowSplashScreen(4000, image));
  CSplashWnd::EnableSplashScreen(true);
  // A failed load does not use up the one splash: the next call still succeeds.
  EXPECT_FALSE(CSplashWnd::ShowSplashScreen(4000, dir.File(L"missing.png")));
  ASSERT_TRUE(CSplashWnd::ShowSplashScreen(50, image));
  EXPECT_FALSE(CSplashWnd::ShowSplashScreen(50, image)) << "a second splash does nothing";
  EXPECT_EQ(CSplashWnd::Current()->size(), QSize(40, 20));
  EXPECT_TRUE(QTest::qWaitFor([] { return CSplashWnd::Current() == nullptr; }, 5000))
      << "the splash goes by itself after its time-out";
}

}  // namespace

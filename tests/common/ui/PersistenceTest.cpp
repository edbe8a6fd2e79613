/*
 * Checks that two pieces of window state outlive the object that saved them: the recent entries of
 * a combo box and the placement of a window. Each test saves through one call and loads again, the
 * combo box into a new object to stand for a restart. Both work under an IsolatedUser that is
 * created before anything is stored.
 */
#include <gtest/gtest.h>

#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QScreen>

#include "common/ui/AutoSavePosWnd.h"
#include "common/ui/PersistentQueueComboBox.h"
#include "tests/support/TestEnv.h"

namespace {

QStringList Entries(const QComboBox& box) {
  QStringList out;
  for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
  return out;
}

TEST(PersistentQueueComboBox, KeepsMostRecentFirstAcrossARestart) {
  UiTest::EnsureApp();
  TestSupport::IsolatedUser user;
  {
    Telvar::PersistentQueueComboBox box(L"Software\\Telvar\\TelvarDesktop\\", L"ChatFramePushURL", 3);
    // Before the last push the list starts with a, c; pushing d on top leaves d, a, c and drops
    // whatever was third.
    for (const char* url : {"http://a", "http://b", "", "http://c", "http://a", "http://d"})
      box.Push(QString::fromLatin1(url));
    EXPECT_EQ(Entries(box), (QStringList{"http://d", "http://a", "http://c"}))
        << "a repeated entry moves to the top; the oldest falls off at the maximum";
    ASSERT_TRUE(box.Save());
  }
  Telvar::PersistentQueueComboBox restarted(L"Software\\Telvar\\TelvarDesktop\\", L"ChatFramePushURL", 3);
  restarted.Load();
  EXPECT_EQ(Entries(restarted), (QStringList{"http://d", "http://a", "http://c"}))
      << "the order survives a restart and dropped entries do not come back";

  // The empty entry takes a slot: the list becomes "", d, a and c falls off at the limit of 3.
  // Save then skips the empty one, leaving d, a.
  restarted.Push("");
  ASSERT_TRUE(restarted.Save());
  // The larger limit of 5 shows that c is missing from the store, not merely cut off while
  // loading.
  Telvar::PersistentQueueComboBox again(L"Software\\Telvar\\TelvarDesktop\\", L"ChatFramePushURL", 5);
  again.Load();
  EXPECT_EQ(Entries(again), (QStringList{"http://d", "http://a"})) << "empty entries are not written";
}

TEST(AutoSavePosWnd, SavesRestoresAndCentresTheDefault) {
  UiTest::EnsureApp();
  TestSupport::IsolatedUser user;
  Telvar::AutoSavePosWnd keeper(L"Software\\Telvar\\TelvarDesktop\\", L"EventLogWnd", 780, 240);
  WINDOWPLACEMENT p;
  EXPECT_FALSE(keeper.LoadPlacement(p, true));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Half the default width of 780 is 390, so a screen 1920 wide gives a left edge of 570. Index 0
  // is left, 1 top, 2 right and 3 bottom.
  EXPECT_EQ(p.rcNormalPosition[0], screen.width() / 2 - 390);
  EXPECT_EQ(p.rcNormalPosition[3] - p.rcNormalPosition[1], 240);

  WINDOWPLACEMENT saved;
  saved.showCmd = 1;
  saved.rcNormalPosition[0] = 10;
  saved.rcNormalPosition[2] = 500;
  keeper.SavePlacement(saved);
  WINDOWPLACEMENT minimised = saved;
  minimised.showCmd = 6;
  // A left edge of its own, so that a wrongly saved minimised placement would load as 99 instead
  // of 10.
  minimised.rcNormalPosition[0] = 99;
  keeper.SavePlacement(minimised);
  WINDOWPLACEMENT loaded;
  ASSERT_TRUE(keeper.LoadPlacement(loaded, false));
  EXPECT_EQ(loaded.rcNormalPosition[0], 10) << "a minimised window is not saved";
  EXPECT_EQ(loaded.rcNormalPosition[2], 500);
}

}  // namespace

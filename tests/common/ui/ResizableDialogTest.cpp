/*
 * Checks on a real window that controls follow a resize by their layout flags, that the size at
 * InitResizing becomes the minimum, and that the corner grip is hidden while the window is
 * maximised.
 */
#include "common/ui/ResizableDialog.h"

#include <gtest/gtest.h>

#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

class NoteDialog : public CResizableDialog {
 public:
  NoteDialog() {
    resize(300, 200);
    AddItem<QLineEdit>(3009)->setGeometry(10, 10, 280, 140);
    AddItem<QPushButton>(1)->setGeometry(210, 165, 80, 25);
  }
  // The table is handed out by pointer, so it has to outlive the call; kLayoutEnd marks where it
  // stops.
  const Telvar::LayoutEntry* GetLayoutTable() const override {
    static const Telvar::LayoutEntry table[] = {
        {3009, Telvar::kLayoutSizeX | Telvar::kLayoutSizeY},
        {1, Telvar::kLayoutMoveX | Telvar::kLayoutMoveY}, Telvar::kLayoutEnd};
    return table;
  }
};

TEST(ResizableDialog, ControlsFollowTheSizeAndTheMinimumHolds) {
  UiTest::EnsureApp();
  NoteDialog dialog;
  dialog.InitResizing(true, true);
  dialog.show();
  dialog.resize(400, 260);
  QApplication::processEvents();
  // The window grows by 100 x 60: the edit stretches from 280 x 140 to 380 x 200, the button keeps
  // its size and moves from (210, 165) to (310, 225).
  EXPECT_EQ(dialog.Item(3009)->geometry(), QRect(10, 10, 380, 200));
  EXPECT_EQ(dialog.Item(1)->geometry(), QRect(310, 225, 80, 25));
  ASSERT_NE(dialog.grip(), nullptr);
  EXPECT_EQ(dialog.grip()->geometry().bottomRight(), QPoint(399, 259)) << "grip stays in the corner";
  EXPECT_EQ(dialog.minimumSize(), QSize(300, 200));

  dialog.showMaximized();
  QApplication::processEvents();
  EXPECT_FALSE(dialog.grip()->isVisible()) << "maximised dialogs hide the grip";
  dialog.showNormal();
  QApplication::processEvents();
  EXPECT_TRUE(dialog.grip()->isVisible());
}

}  // namespace

// The avatar chooser offscreen: the size limit, taking a picture by OK or double click, adding
// a picture of one's own, and keys that must not reach the tiles.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <string>

#include "common/StringUtil.h"
#include "console/shell/ChooseAvatarDlg.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::ChooseAvatarDlg;

// GoogleTest builds a new fixture object for each test, so each test starts with its own `user`
// and nothing written under one test's root is handed to the next through this member.
class ChooseAvatarDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    // The tests compare English message texts, so the pack has to be loaded before any dialog is
    // built. A fatal failure here makes GoogleTest skip the test body.
    ASSERT_TRUE(LangLoadPack(
        Platform::Utf8ToWide(TestSupport::SourceDir() + "/resources/lang/default.xml")));
  }

  // A small picture of one colour in the user's stock folder (or `folder`).
  std::wstring Picture(const std::wstring& name, Qt::GlobalColor colour,
                       std::wstring folder = {}) {
    if (folder.empty()) folder = QN::UserAvatarFolder();
    CreateFolderTree(folder);
    // Even uncompressed the pixels take only 20 * 20 * 4 = 1600 bytes, far below the 10240-byte
    // limit, so these pictures are not refused for their size.
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(colour);
    const std::wstring path = PathJoin(folder, name);
    // QImage::save picks the format from the extension, so `name` must end in one Qt can write.
    // EXPECT is used because ASSERT cannot return from a function that yields a value.
    EXPECT_TRUE(image.save(Platform::ToQString(path)));
    return path;
  }

  // Ids used here are 1 for OK and 2 for Cancel. An id that is not found, or belongs to something
  // other than a push button, is passed over without a failure.
  static void Click(QWidget* dialog, int id) {
    if (auto* button = qobject_cast<QPushButton*>(Platform::FindDialogItem(dialog, id)))
      button->click();
  }

  TestSupport::IsolatedUser user;
};

TEST_F(ChooseAvatarDlgTest, SizeLimitIsTenKilobytes) {
  struct Case {
    size_t size;
    bool accepted;
  };
  // The limit is exclusive: 10239 bytes pass and 10240 (10 * 1024) do not. An empty file passes
  // too.
  for (const Case c : {Case{0, true}, Case{10239, true}, Case{10240, false}, Case{50000, false}}) {
    const std::wstring path = user.root().File(L"pic.gif");
    const std::string bytes(c.size, 'x');
    ASSERT_TRUE(WriteFileBinary(path, bytes.data(), bytes.size()));
    // A marker text shows whether the function wrote to `error`; on success it must leave the
    // string as it was.
    std::wstring error = L"untouched";
    EXPECT_EQ(QN::IsAvatarFileSmallEnough(path, &error), c.accepted) << c.size;
    EXPECT_EQ(error, c.accepted ? L"untouched"
                                : L"The picture is too large: it must be smaller than 10 Kb.")
        << c.size;
  }
  std::wstring error = L"untouched";
  // A missing file is refused as well, but without a text, so false does not imply that `error`
  // was filled.
  EXPECT_FALSE(QN::IsAvatarFileSmallEnough(user.root().File(L"missing.gif"), &error));
  EXPECT_EQ(error, L"untouched");
}

TEST_F(ChooseAvatarDlgTest, OkNeedsASelectionAndDoubleClickTakesOne) {
  // Spaces, an accented letter and a sub-folder all have to survive the way from disk through the
  // Qt list and back to a wide string.
  const std::wstring odd = Picture(L"blue sky é.png", Qt::blue, PathJoin(QN::UserAvatarFolder(), L"sub dir"));
  // Exactly 10240 bytes, the smallest size that is refused.
  const std::string big(10240, 'x');
  ASSERT_TRUE(WriteFileBinary(PathJoin(QN::UserAvatarFolder(), L"big.GIF"), big.data(), big.size()));
  ChooseAvatarDlg dialog;
  std::wstring chosen;
  bool stayedOpen = false;
  // The handler must be registered before Choose is called, because it has to act while the dialog
  // is open inside that call.
  UiTest::OnNextModal([&](QWidget* modal) {
    auto* list = static_cast<ChooseAvatarDlg*>(modal)->List();
    Click(modal, 1);  // nothing selected
    stayedOpen = modal->isVisible();
    // The program's "000.gif" and the user's picture in a sub-folder; the big one is left out.
    QStringList names;
    // A tile's tooltip holds its file name, which is how this test tells the tiles apart.
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->toolTip();
    EXPECT_TRUE(names.contains(QStringLiteral("000.gif"))) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("blue sky é.png"))) << names.join(',').toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("big.GIF")));
    // A screenshot is saved only when the variable names a folder. The selection made for it does
    // not affect the result, since the double click below names its own tile.
    if (QString shots = qEnvironmentVariable("TELVAR_FIT_SHOTS"); !shots.isEmpty()) {
      list->Select(list->item(0));
      modal->grab().save(shots + QStringLiteral("/avatar-chooser.png"));
    }
    const auto found = list->findItems(QString(), Qt::MatchContains);
    // The list's signal is emitted directly, so the test needs no tile position. This is what ends
    // Choose here: no OK click follows.
    for (QListWidgetItem* item : found)
      if (item->toolTip() == QStringLiteral("blue sky é.png"))
        emit list->itemDoubleClicked(item);
  });
  ASSERT_TRUE(dialog.Choose(chosen));
  EXPECT_TRUE(stayedOpen) << "OK without a picture keeps the chooser open";
  EXPECT_EQ(chosen, odd) << "the path comes back whole";

  // Cancel leaves the path alone.
  std::wstring untouched = L"before";
  // The same dialog object is run a second time, after an accepted run, so the earlier choice must
  // not leak into a cancelled one.
  UiTest::OnNextModal([&](QWidget* modal) { Click(modal, 2); });
  EXPECT_FALSE(dialog.Choose(untouched));
  EXPECT_EQ(untouched, L"before");
}

TEST_F(ChooseAvatarDlgTest, OwnPictureIsCheckedCopiedAndSelected) {
  const std::wstring elsewhere = user.root().File(L"elsewhere");
  CreateFolderTree(elsewhere);
  const std::wstring mine = Picture(L"mine.jpeg", Qt::green, elsewhere);
  const std::wstring big = PathJoin(elsewhere, L"big.png");
  const std::string bytes(20000, 'x');
  ASSERT_TRUE(WriteFileBinary(big, bytes.data(), bytes.size()));

  ChooseAvatarDlg dialog;
  // The lambda below captures `offered` by reference, so changing it between calls changes which
  // file the user seems to pick.
  std::wstring offered = big;
  // The injected chooser stands in for the file picker, and checks on the way that the filter
  // offers *.jpeg.
  dialog.SetFileChooser([&](QWidget*, const QString& filter) {
    EXPECT_TRUE(filter.contains(QStringLiteral("*.jpeg")));
    return offered;
  });
  std::wstring chosen;
  QString firstMessage, secondMessage;
  // Three picks are made in one session: too large, accepted, then a duplicate name. Each pick
  // that ends in a message box gets its own nested handler first, as the box opens inside
  // OnChooseCustom.
  UiTest::OnNextModal([&](QWidget* modal) {
    auto* chooser = static_cast<ChooseAvatarDlg*>(modal);
    // Too large: refused with the limit's text, nothing copied.
    UiTest::OnNextModal([&](QWidget* box) {
      firstMessage = static_cast<QMessageBox*>(box)->text();
      static_cast<QMessageBox*>(box)->accept();
    });
    chooser->OnChooseCustom();
    EXPECT_FALSE(Platform::FileExists(PathJoin(QN::UserAvatarFolder(), L"big.png")));
    // Small enough: copied into the user's folder and selected.
    offered = mine;
    chooser->OnChooseCustom();
    std::wstring selected;
    EXPECT_TRUE(chooser->List()->GetSelectedPath(selected));
    EXPECT_EQ(selected, PathJoin(QN::UserAvatarFolder(), L"mine.jpeg"));
    // The same name again: the copy fails and says so.
    UiTest::OnNextModal([&](QWidget* box) {
      secondMessage = static_cast<QMessageBox*>(box)->text();
      static_cast<QMessageBox*>(box)->accept();
    });
    // The failed copy must leave the earlier selection in place, since the OK that follows is
    // expected to return mine.jpeg.
    chooser->OnChooseCustom();
    Click(modal, 1);
  });
  ASSERT_TRUE(dialog.Choose(chosen));
  EXPECT_EQ(firstMessage, QStringLiteral("The picture is too large: it must be smaller than 10 Kb."));
  EXPECT_TRUE(secondMessage.contains(QStringLiteral("could not be copied"))) << secondMessage.toStdString();
  EXPECT_EQ(chosen, PathJoin(QN::UserAvatarFolder(), L"mine.jpeg"));
}

TEST_F(ChooseAvatarDlgTest, KeysDoNotReachTheTilesNorFireShortcuts) {
  // Two pictures guarantee that Right and End would have another tile to move to.
  Picture(L"a.png", Qt::red);
  Picture(L"b.png", Qt::blue);
  ChooseAvatarDlg dialog;
  int fired = 0;
  // The action is bound to the same Right key sent to the list, so `fired` would show the key
  // leaking out as a shortcut.
  auto* shortcut = new QAction(&dialog);
  shortcut->setShortcut(QKeySequence(Qt::Key_Right));
  QObject::connect(shortcut, &QAction::triggered, [&] { ++fired; });
  dialog.addAction(shortcut);
  std::wstring chosen;
  UiTest::OnNextModal([&](QWidget* modal) {
    auto* list = static_cast<ChooseAvatarDlg*>(modal)->List();
    // Starting on the first tile makes any movement visible, as both keys lead away from row 0.
    list->Select(list->item(0));
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->currentRow(), 0) << "the keys moved nothing";
    Click(modal, 1);
  });
  ASSERT_TRUE(dialog.Choose(chosen));
  EXPECT_EQ(fired, 0);
}

}  // namespace

// The main window's custom links off screen, with the real ribbon and no accounts: the file is
// loaded as the window is made and saved as it goes, both more-links menus show the links, and
// the link commands open them or say why not.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <fstream>
#include <sstream>

#include "common/StringUtil.h"
#include "common/ui/MsgBox.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/CustomLinkMenus.h"
#include "console/shell/CustomLinks.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/Ribbon.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/console/shell/NoSoftPhone.h"
#include "tests/support/WebViewTestProgram.h"
#include "common/ui/DHTMLDialog.h"

namespace {

using QN::MainFrame;

// Binary mode keeps "\r\n" as it is, which the exact comparisons need. A file that cannot be
// opened reads as an empty string.
std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(Platform::WideToUtf8(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// An output stream creates no folders, so the path is made first. An existing file is replaced.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
  CreateFolderTree(GetFolderPart(path));
  std::ofstream out(Platform::WideToUtf8(path), std::ios::binary);
  out << bytes;
}

class MainFrameCustomLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    // Boxes and the desktop's opener are recorded; the rest of the UI stays real.
    replaced_ = std::make_unique<TestSupport::ReplacedUi>(
        Platform::UiServices{.messageBox = &boxes_, .shellOpener = &opener_});
  }
  // The window goes first, because it saves the links on its way out and a box shown then must
  // still meet the recorder.
  void TearDown() override {
    frame_.reset();
    replaced_.reset();
  }

  MainFrame& MakeFrame() {
    // Done before the window is made, so that it starts without the phone.
    TestSupport::DisableSoftPhone();
    // The fixture owns the window. The returned reference, and pointers taken from it such as the
    // ribbon, end with frame_.reset().
    frame_ = std::make_unique<MainFrame>(app_);
    EXPECT_TRUE(frame_->Create());
    return *frame_;
  }

  // The link items of a menu: (command, caption, address).
  static std::vector<std::tuple<int, QString, QString>> LinkItems(QMenu* menu) {
    std::vector<std::tuple<int, QString, QString>> items;
    for (QAction* action : menu->actions()) {
      // An action without the property gives 0, which lies outside the range, so separators and
      // other entries are skipped. The first id of the range is left out as well.
      const int id = action->property("telvarCommandId").toInt();
      if (id > QN::kCmdCustomLinkFirst && id <= QN::kCmdCustomLinkLast)
        items.emplace_back(id, action->text(), action->data().toString());
    }
    return items;
  }

  // Members are built in this order and destroyed in reverse: the user's isolated surroundings
  // stand before the application is made, and the window goes before everything it uses.
  TestSupport::IsolatedUser user_;
  QN::AppServices services_;
  QN::CQuenloApp app_{services_};
  TestSupport::RecordingMessageBox boxes_;
  TestSupport::RecordingShellOpener opener_;
  std::unique_ptr<TestSupport::ReplacedUi> replaced_;
  std::unique_ptr<MainFrame> frame_;
};

TEST_F(MainFrameCustomLinks, LoadedIntoBothMenusOpenedByCommandAndSavedAtTheEnd) {
  const std::wstring path = QN::CustomLinksFilePath();
  // Written before MakeFrame, because the list is loaded while the window is made.
  WriteBytes(path,
             "<toolbar>\r\n"
             "\t<item caption=\"Mail us\" image=\"\" href=\"mailto:desk@example.com\"/>\r\n"
             "\t<item caption=\"Call\" image=\"\" href=\"tel:+15550100\"/>\r\n"
             "</toolbar>");
  MainFrame& frame = MakeFrame();
  QN::Ribbon* ribbon = frame.GetRibbonWidget();
  ASSERT_NE(ribbon, nullptr);
  const std::vector<std::tuple<int, QString, QString>> expected = {
      {35001, QStringLiteral("Mail us"), QStringLiteral("mailto:desk@example.com")},
      {35002, QStringLiteral("Call"), QStringLiteral("tel:+15550100")}};
  EXPECT_EQ(LinkItems(ribbon->serverLinks), expected);
  EXPECT_EQ(LinkItems(ribbon->webLinks), expected);

  QN::CommandRegistry& commands = frame.GetCommands();
  EXPECT_TRUE(commands.Dispatch(35001));
  EXPECT_EQ(opener_.opened, std::vector<std::wstring>{L"mailto:desk@example.com"});
  EXPECT_TRUE(boxes_.shown.empty());
  // One id below the first link and one past the second; neither has a link behind it, so each
  // must give the error box.
  for (int id : {35000, 35003}) {
    SCOPED_TRACE(id);
    boxes_.shown.clear();
    EXPECT_TRUE(commands.Dispatch(id));
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, LangString(L"IDS_MSG_CUSTOMTOOLBARFAILURE"));
    EXPECT_EQ(boxes_.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
  }
  // Still the one address from 35001, so the two failing commands opened nothing.
  EXPECT_EQ(opener_.opened.size(), 1u);
  // Without a browser tab there is no page to bookmark.
  boxes_.shown.clear();
  EXPECT_TRUE(commands.Dispatch(QN::kCmdBookmarkPage));
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(QN::GetCustomLinks().size(), 2u);

  // A change of the list shows after a rebuild and is saved when the window goes.
  auto link = std::make_unique<QN::CustomLink>();
  link->caption = L"Wiki & more";
  link->href = L"https://wiki.example.org/";
  // The list takes over the link, so it must not be used through this pointer afterwards.
  QN::GetCustomLinks().Append(std::move(link));
  frame.RebuildCustomLinkControls();
  EXPECT_EQ(LinkItems(ribbon->webLinks).size(), 3u);
  // Destroying the window writes the file. The ampersand in the caption has to come out as "&amp;"
  // to keep the XML readable.
  frame_.reset();
  EXPECT_EQ(ReadBytes(path),
            "<toolbar>\r\n"
            "\t<item caption=\"Mail us\" image=\"\" href=\"mailto:desk@example.com\"/>\r\n"
            "\t<item caption=\"Call\" image=\"\" href=\"tel:+15550100\"/>\r\n"
            "\t<item caption=\"Wiki &amp; more\" image=\"\" href=\"https://wiki.example.org/\"/>\r\n"
            "</toolbar>");
}

TEST_F(MainFrameCustomLinks, WithoutAFileTheListStartsEmptyAndTheFileIsWrittenFresh) {
  const std::wstring path = QN::CustomLinksFilePath();
  Platform::RemoveFile(path);
  MainFrame& frame = MakeFrame();
  EXPECT_TRUE(LinkItems(frame.GetRibbonWidget()->webLinks).empty());
  // Gives a box that was posted for later the chance to appear before the check that there is
  // none.
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes_.shown.empty());
  frame_.reset();
  // Even an empty list is written, as an opening and a closing tag.
  EXPECT_EQ(ReadBytes(path), "<toolbar>\r\n</toolbar>");
}

TEST_F(MainFrameCustomLinks, ADamagedFileIsKeptAsideAndTheUserToldOnce) {
  const std::wstring path = QN::CustomLinksFilePath();
  // Cut off inside the item, before its "/>" and the closing tag, so it cannot be read as XML.
  const std::string damaged = "<toolbar>\r\n\t<item caption=\"Wiki\" href=\"http://wiki/\"";
  WriteBytes(path, damaged);
  MakeFrame();
  // The box comes after the window is made, not during it, so the event loop has to run.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !boxes_.shown.empty(); }));
  const std::wstring keptAside = QN::GetCustomLinks().KeptAside();
  ASSERT_FALSE(keptAside.empty());
  EXPECT_EQ(boxes_.shown[0].text, LangFormat(L"IDS_MSG_CUSTOMLINKSDAMAGED", keptAside));
  // Another round of events would bring up a second box if the user were told twice.
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes_.shown.size(), 1u);
  frame_.reset();
  // The copy holds the damaged bytes unchanged, while the links file itself starts again from an
  // empty list.
  EXPECT_EQ(ReadBytes(keptAside), damaged);
  EXPECT_EQ(ReadBytes(path), "<toolbar>\r\n</toolbar>");
}

}  // namespace

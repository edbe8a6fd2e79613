// The custom links: their file against a temporary folder, the icon addresses and file names,
// the list dialog's model, the bookmark rule, opening a link by its command, and the links in the
// ribbon's more-links menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <fstream>
#include <sstream>

#include "common/StringUtil.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/CustomLinkMenus.h"
#include "console/shell/CustomLinks.h"
#include "console/shell/Ribbon.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tests/support/FakeUi.h"
#include "tests/support/FitCheck.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace QN;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(Platform::WideToUtf8(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(Platform::WideToUtf8(path), std::ios::binary);
  out << bytes;
}

std::unique_ptr<CustomLink> MakeLink(const std::wstring& caption, const std::wstring& href,
                                     const std::wstring& image = {}) {
  auto link = std::make_unique<CustomLink>();
  link->caption = caption;
  link->href = href;
  link->image = image;
  return link;
}

// A 16-pixel picture of one colour, saved as PNG under an icon's name.
std::wstring SaveColourIcon(const TestSupport::TempDir& dir, const std::wstring& name,
                            QColor colour) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(colour);
  const std::wstring path = dir.File(name);
  EXPECT_TRUE(image.save(Platform::ToQString(path), "PNG"));
  return path;
}

QColor CentreColour(const QVariant& decoration) {
  return decoration.value<QIcon>().pixmap(16, 16).toImage().pixelColor(8, 8);
}

// ---- the file ---------------------------------------------------------------------------------

TEST(CustomLinkFile, WritesTheExactBytes) {
  TestSupport::TempDir dir;
  CustomLinkList list;
  list.Append(MakeLink(L"Reports & <stats>", L"https://desk.example.com/a?x=1&y=\"2\"",
                       L"/home/ann/icons/A.ico"));
  list.Append(MakeLink(L"Caf\u00e9 'wiki'", L"http://wiki.example.org/"));
  const std::wstring path = dir.File(L"custombar.xml");
  ASSERT_TRUE(SaveCustomLinks(path, list));
  EXPECT_EQ(ReadBytes(path),
            "<toolbar>\r\n"
            "\t<item caption=\"Reports &amp; &lt;stats&gt;\" image=\"/home/ann/icons/A.ico\" "
            "href=\"https://desk.example.com/a?x=1&amp;y=&quot;2&quot;\"/>\r\n"
            "\t<item caption=\"Caf\xc3\xa9 'wiki'\" image=\"\" href=\"http://wiki.example.org/\"/>\r\n"
            "</toolbar>");

  CustomLinkList empty;
  ASSERT_TRUE(SaveCustomLinks(path, empty));
  EXPECT_EQ(ReadBytes(path), "<toolbar>\r\n</toolbar>");
}

TEST(CustomLinkFile, RoundTripsMarkupCharacters) {
  TestSupport::TempDir dir;
  const std::wstring nasty = L"a&b <c> \"d\" 'e' &amp; \u00fc\u4e2d";
  CustomLinkList list;
  list.Append(MakeLink(nasty, L"https://h.example/?q=" + nasty, dir.File(L"x&<\">.ico")));
  list.Append(MakeLink(L"", L""));
  const std::wstring path = dir.File(L"custombar.xml");
  ASSERT_TRUE(SaveCustomLinks(path, list));

  CustomLinkList back;
  back.Append(MakeLink(L"left over", L"x"));
  ASSERT_TRUE(LoadCustomLinks(path, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at(0)->caption, nasty);
  EXPECT_EQ(back.at(0)->href, L"https://h.example/?q=" + nasty);
  EXPECT_EQ(back.at(0)->image, dir.File(L"x&<\">.ico"));
  EXPECT_TRUE(back.at(0)->icon.isNull());  // no such file: no icon, the path kept
  EXPECT_EQ(back.at(1)->caption, L"");
  EXPECT_TRUE(back.KeptAside().empty());
}

TEST(CustomLinkFile, LoadTable) {
  struct Case {
    const char* name;
    const char* bytes;  // null: no file
    bool result;
    std::vector<std::vector<std::wstring>> links;  // caption, image, href
    bool keptAside;
  } cases[] = {
      {"missing", nullptr, false, {}, false},
      {"empty", "", true, {}, false},
      {"blank", " \r\n", true, {}, false},
      {"empty root", "<toolbar></toolbar>", true, {}, false},
      {"empty root written", "<toolbar>\r\n</toolbar>", true, {}, false},
      {"other root, other children, missing attributes",
       "<links><item caption=\"One\" href=\"http://one/\"/><button caption=\"no\"/>"
       "<item image=\"/i.ico\"/></links>",
       true,
       {{L"One", L"", L"http://one/"}, {L"", L"/i.ico", L""}},
       false},
      {"not well-formed", "<toolbar>\r\n\t<item caption=\"cut", true, {}, true},
      {"not xml", "\x01\x02 binary", true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir dir;
    const std::wstring path = dir.File(L"custombar.xml");
    if (c.bytes) WriteBytes(path, c.bytes);
    CustomLinkList list;
    list.Append(MakeLink(L"stale", L"http://stale/"));
    EXPECT_EQ(LoadCustomLinks(path, list), c.result);
    ASSERT_EQ(list.size(), c.links.size());
    for (size_t i = 0; i < c.links.size(); ++i) {
      EXPECT_EQ(list.at(i)->caption, c.links[i][0]);
      EXPECT_EQ(list.at(i)->image, c.links[i][1]);
      EXPECT_EQ(list.at(i)->href, c.links[i][2]);
    }
    EXPECT_EQ(!list.KeptAside().empty(), c.keptAside);
    EXPECT_FALSE(list.IsWriteBlocked());
    if (c.keptAside) {
      EXPECT_FALSE(Platform::FileExists(path));
      EXPECT_EQ(ReadBytes(list.KeptAside()), c.bytes);
    } else if (c.bytes) {
      EXPECT_EQ(ReadBytes(path), c.bytes);
    }
  }
}

TEST(CustomLinkFile, DamagedFileIsKeptAsideAndNotOverwrittenAtExit) {
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"custombar.xml");
  const std::string damaged =
      "<toolbar>\r\n\t<item caption=\"Wiki\" image=\"\" href=\"http://wiki/\"/>\r\n\t<item capt";
  WriteBytes(path, damaged);
  CustomLinkList list;
  ASSERT_TRUE(LoadCustomLinks(path, list));
  ASSERT_FALSE(list.KeptAside().empty());
  // The session goes on with a new link, which the exit saves.
  list.Append(MakeLink(L"New", L"http://new/"));
  ASSERT_TRUE(SaveCustomLinks(path, list));
  EXPECT_EQ(ReadBytes(list.KeptAside()), damaged);
  CustomLinkList reread;
  ASSERT_TRUE(LoadCustomLinks(path, reread));
  ASSERT_EQ(reread.size(), 1u);
  EXPECT_EQ(reread.at(0)->caption, L"New");
}

TEST(CustomLinkFile, LoadsTheIconsByContent) {
  TestSupport::TempDir dir;
  const std::wstring png = SaveColourIcon(dir, L"A.ico", Qt::red);
  WriteBytes(dir.File(L"B.ico"), "<html>not a picture</html>");
  CustomLinkList list;
  list.Append(MakeLink(L"a", L"http://a/", png));
  list.Append(MakeLink(L"b", L"http://b/", dir.File(L"B.ico")));
  const std::wstring path = dir.File(L"custombar.xml");
  ASSERT_TRUE(SaveCustomLinks(path, list));
  CustomLinkList back;
  ASSERT_TRUE(LoadCustomLinks(path, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_FALSE(back.at(0)->icon.isNull());
  EXPECT_TRUE(back.at(1)->icon.isNull());
  // A link whose picture does not load at start keeps its path and file.
  EXPECT_EQ(back.at(1)->image, dir.File(L"B.ico"));
  EXPECT_TRUE(Platform::FileExists(dir.File(L"B.ico")));
}

TEST(CustomLinkFile, TheListHoldsAsManyLinksAsTheCommands) {
  CustomLinkList list;
  for (size_t i = 0; i < CustomLinkList::kMaxLinks; ++i)
    EXPECT_TRUE(list.Append(MakeLink(L"l", L"http://l/" + std::to_wstring(i))));
  EXPECT_TRUE(list.IsFull());
  EXPECT_FALSE(list.Append(MakeLink(L"one more", L"http://more/")));
  EXPECT_EQ(list.size(), CustomLinkList::kMaxLinks);

  // A longer file (written by hand) loses nothing: it reads and saves whole.
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"custombar.xml");
  std::string text = "<toolbar>";
  for (size_t i = 0; i <= CustomLinkList::kMaxLinks; ++i)
    text += "<item caption=\"l\" href=\"http://l/" + std::to_string(i) + "\"/>";
  WriteBytes(path, text + "</toolbar>");
  CustomLinkList longer;
  ASSERT_TRUE(LoadCustomLinks(path, longer));
  EXPECT_EQ(longer.size(), CustomLinkList::kMaxLinks + 1);
  EXPECT_TRUE(longer.IsFull());
  ASSERT_TRUE(SaveCustomLinks(path, longer));
  CustomLinkList again;
  ASSERT_TRUE(LoadCustomLinks(path, again));
  EXPECT_EQ(again.size(), CustomLinkList::kMaxLinks + 1);
}

// ---- icon addresses and files -----------------------------------------------------------------

TEST(CustomLinkIcons, IconAddressTable) {
  const struct {
    const wchar_t* href;
    const wchar_t* icon;
  } cases[] = {
      {L"http://desk.example.com/reports/today.html", L"http://desk.example.com/favicon.ico"},
      {L"https://ann:secret@desk.example.com/a/b", L"https://ann:secret@desk.example.com/favicon.ico"},
      {L"https://ann@desk.example.com/", L"https://ann@desk.example.com/favicon.ico"},
      {L"http://desk.example.com:8080/x", L"http://desk.example.com:8080/favicon.ico"},
      {L"http://desk.example.com/list?page=2&sort=a", L"http://desk.example.com/favicon.ico?page=2&sort=a"},
      {L"https://status.example.org", L"https://status.example.org/favicon.ico"},
      {L"HTTPS://Status.Example.org/Up", L"HTTPS://Status.Example.org/favicon.ico"},
      {L"desk.example.com/reports", L""},
      {L"", L""},
      {L"mailto:help@example.com", L""},
      {L"ftp://files.example.com/pub/", L""},
      {L"file:///etc/passwd", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkIconAddress(c.href), c.icon) << c.href;
}

TEST(CustomLinkIcons, FileNamesAreNewUpperCaseGuids) {
  const QRegularExpression form(
      QStringLiteral("^/some/folder/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{16}\\.ico$"));
  const std::wstring a = NewLinkIconPath(L"/some/folder"), b = NewLinkIconPath(L"/some/folder");
  EXPECT_TRUE(form.match(Platform::ToQString(a)).hasMatch()) << a;
  EXPECT_TRUE(form.match(Platform::ToQString(b)).hasMatch()) << b;
  EXPECT_NE(a, b);
}

TEST(CustomLinkIcons, AFileThatHoldsNoPictureIsDeleted) {
  TestSupport::TempDir dir;
  const std::wstring png = SaveColourIcon(dir, L"good.ico", Qt::green);
  WriteBytes(dir.File(L"bad.ico"), "404 page");
  EXPECT_FALSE(LoadLinkIconFile(png).isNull());
  EXPECT_TRUE(Platform::FileExists(png));
  EXPECT_TRUE(LoadLinkIconFile(dir.File(L"bad.ico")).isNull());
  EXPECT_FALSE(Platform::FileExists(dir.File(L"bad.ico")));
  EXPECT_FALSE(DefaultLinkIcon().isNull());
}

// ---- the list dialog's model ------------------------------------------------------------------

TEST(CustomLinkModel, RemovingTheSecondOfThreeKeepsEachRowOnItsOwnIcon) {
  TestSupport::TempDir dir;
  CustomLinkList list;
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
  std::vector<std::wstring> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(SaveColourIcon(dir, std::to_wstring(i) + L".ico", colours[i]));
    auto link = MakeLink(L"Link " + std::to_wstring(i), L"http://l" + std::to_wstring(i) + L"/",
                         files.back());
    link->icon = LoadLinkIconFile(files.back());
    list.Append(std::move(link));
  }
  list.Append(MakeLink(L"Bare", L"http://bare/"));
  CustomLinkListModel model(list);
  ASSERT_EQ(model.rowCount(), 4);

  model.Remove(1);
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(CentreColour(model.data(model.index(0, 0), Qt::DecorationRole)), QColor(Qt::red));
  EXPECT_EQ(CentreColour(model.data(model.index(1, 0), Qt::DecorationRole)), QColor(Qt::blue));
  EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("Link 2"));
  EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("http://l2/"));
  // The link without an icon shows the default one.
  EXPECT_FALSE(model.data(model.index(2, 0), Qt::DecorationRole).value<QIcon>().isNull());
  // Only the removed link's file went, without asking.
  EXPECT_TRUE(Platform::FileExists(files[0]));
  EXPECT_FALSE(Platform::FileExists(files[1]));
  EXPECT_TRUE(Platform::FileExists(files[2]));
  EXPECT_EQ(list.size(), 3u);
}

TEST(CustomLinkModel, AReplacedIconFileIsDeleted) {
  TestSupport::TempDir dir;
  CustomLinkList list;
  const std::wstring oldFile = SaveColourIcon(dir, L"old.ico", Qt::red);
  const std::wstring newFile = SaveColourIcon(dir, L"new.ico", Qt::blue);
  list.Append(MakeLink(L"a", L"http://a/", oldFile));
  CustomLinkListModel model(list);

  CustomLink same = *list.at(0);
  same.caption = L"renamed";
  model.Replace(0, same);
  EXPECT_TRUE(Platform::FileExists(oldFile));  // still its file

  CustomLink changed = *list.at(0);
  changed.image = newFile;
  changed.icon = LoadLinkIconFile(newFile);
  model.Replace(0, changed);
  EXPECT_FALSE(Platform::FileExists(oldFile));
  EXPECT_EQ(list.at(0)->image, newFile);
  EXPECT_EQ(CentreColour(model.data(model.index(0, 0), Qt::DecorationRole)), QColor(Qt::blue));
}

// ---- bookmarks, commands, menus ---------------------------------------------------------------

TEST(CustomLinkBookmark, RuleTable) {
  CustomLinkList list;
  list.Append(MakeLink(L"Wiki", L"https://desk.example.com/wiki"));
  list.Append(MakeLink(L"KB", L"https://desk.example.com/kb/"));
  const struct {
    const wchar_t* url;
    bool there;
  } cases[] = {
      {L"https://desk.example.com/wiki", true},
      {L"https://desk.example.com/wiki/", true},    // the address with "/" appended
      {L"https://desk.example.com/kb/", true},
      {L"https://desk.example.com/kb", false},      // the address has a "/" the URL lacks
      {L"https://desk.example.com/WIKI", false},    // case counts
      {L"https://desk.example.com/wiki//", false},
      {L"https://desk.example.com/wiki?x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.url));
    TestSupport::FakeUi ui;
    std::vector<std::pair<std::wstring, std::wstring>> offered;
    const auto run = [&](CCustomToolbarItem& item) {
      item.Prepare();
      offered.emplace_back(Platform::FromQString(item.windowTitle()),
                           Platform::FromQString(
                               item.ItemAs<QLineEdit>(CCustomToolbarItem::kUrl)->text()));
      return static_cast<int>(CCustomToolbarItem::kCancel);
    };
    const BookmarkResult result = BookmarkPage(list, c.url, L"Page title", nullptr, run);
    EXPECT_EQ(result, c.there ? BookmarkResult::AlreadyThere : BookmarkResult::Cancelled);
    if (c.there) {
      ASSERT_EQ(ui.messageBox.shown.size(), 1u);
      EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_BOOKMARKALREADYEXISTS_CAP"));
      EXPECT_EQ(ui.messageBox.shown[0].style & 0xF0u, Platform::MB_ICONWARNING);
      EXPECT_TRUE(offered.empty());
    } else {
      EXPECT_TRUE(ui.messageBox.shown.empty());
      ASSERT_EQ(offered.size(), 1u);
      EXPECT_EQ(offered[0].first, LangString(L"IDS_CUSTOMTOOLBARITEMDLG_ADDCAPTION"));
      EXPECT_EQ(offered[0].second, c.url);
    }
    EXPECT_EQ(list.size(), 2u);  // Cancel adds nothing
  }
}

TEST(CustomLinkBookmark, OkAppendsThePageWithItsTitle) {
  CustomLinkList list;
  std::wstring caption;
  const auto run = [&](CCustomToolbarItem& item) {
    item.Prepare();
    caption = Platform::FromQString(item.ItemAs<QLineEdit>(CCustomToolbarItem::kCaption)->text());
    return static_cast<int>(CCustomToolbarItem::kOk);  // as if OK had taken the fields
  };
  EXPECT_EQ(BookmarkPage(list, L"https://desk.example.com/staff/", L"Staff panel", nullptr, run),
            BookmarkResult::Added);
  EXPECT_EQ(caption, L"Staff panel");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0)->href, L"https://desk.example.com/staff/");
  EXPECT_EQ(list.at(0)->caption, L"Staff panel");

  for (size_t i = 1; i < CustomLinkList::kMaxLinks; ++i)
    list.Append(MakeLink(L"l", L"http://l/" + std::to_wstring(i)));
  TestSupport::FakeUi ui;
  EXPECT_EQ(BookmarkPage(list, L"https://one.more/", L"More", nullptr, run),
            BookmarkResult::ListFull);
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_MSG_CUSTOMLINKSFULL"));
}

TEST(CustomLinkCommands, OpeningByCommand) {
  CustomLinkList list;
  list.Append(MakeLink(L"Wiki", L"https://wiki.example.org/"));
  list.Append(MakeLink(L"Status", L"https://status.example.org/"));
  const struct {
    const char* name;
    int offset;  // command - 35000
    QVariant data;
    const wchar_t* opened;  // null: the failure is shown
  } cases[] = {
      {"35000", 0, {}, nullptr},
      {"35001", 1, {}, L"https://wiki.example.org/"},
      {"35002", 2, {}, L"https://status.example.org/"},
      {"one past the list", 3, {}, nullptr},
      {"the last of the range", 100, {}, nullptr},
      {"an item's address", 2, QStringLiteral("https://carried.example/"), L"https://carried.example/"},
      {"an item with an empty address", 1, QStringLiteral(""), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::FakeUi ui;
    std::vector<std::wstring> opened;
    const bool result = OpenCustomLink(list, c.offset, c.data, [&](const std::wstring& url) {
      opened.push_back(url);
      return true;
    }, 0);
    EXPECT_EQ(result, c.opened != nullptr);
    if (c.opened) {
      EXPECT_EQ(opened, std::vector<std::wstring>{c.opened});
      EXPECT_TRUE(ui.messageBox.shown.empty());
    } else {
      EXPECT_TRUE(opened.empty());
      ASSERT_EQ(ui.messageBox.shown.size(), 1u);
      EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_MSG_CUSTOMTOOLBARFAILURE"));
      EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
      EXPECT_EQ(ui.messageBox.shown[0].style & 0xF0u, Platform::MB_ICONERROR);
    }
  }
}

class CustomLinkMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ribbon_ = std::make_unique<Ribbon>(commands_);
    ASSERT_TRUE(ribbon_->CreateRibbonBar());
    commands_.OnRange(kCmdCustomLinkFirst, kCmdCustomLinkLast,
                      [this](int offset, const QVariant& data) {
                        opened_.emplace_back(offset, data.toString());
                      });
  }

  QN::CommandRegistry commands_;
  std::unique_ptr<Ribbon> ribbon_;
  std::vector<std::pair<int, QString>> opened_;
};

TEST_F(CustomLinkMenu, LinksFollowTheMenusOwnItemsAndOpenByTheirData) {
  TestSupport::TempDir dir;
  for (QMenu* menu : {ribbon_->serverLinks, ribbon_->webLinks}) {
    ASSERT_NE(menu, nullptr);
    const int own = static_cast<int>(menu->actions().size());
    CustomLinkList list;
    auto wiki = MakeLink(L"Team wiki", L"https://wiki.example.org/");
    wiki->icon = LoadLinkIconFile(SaveColourIcon(dir, L"wiki.ico", QColor(200, 60, 40)));
    list.Append(std::move(wiki));
    list.Append(MakeLink(L"Status page", L"https://status.example.org/"));
    FillCustomLinkMenu(menu, commands_, list);
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), own + 3);
    EXPECT_TRUE(actions[own]->isSeparator());
    EXPECT_FALSE(actions[own + 1]->icon().isNull());
    EXPECT_FALSE(actions[own + 2]->icon().isNull());  // the default icon

    if (menu == ribbon_->webLinks) {
      if (const char* folder = std::getenv("TELVAR_FIT_SHOTS")) {
        menu->ensurePolished();
        menu->adjustSize();
        menu->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath("WebMoreLinksMenu.png"));
      }
    }

    // A rebuild replaces the links and never doubles them.
    list.Take(0);
    FillCustomLinkMenu(menu, commands_, list);
    actions = menu->actions();
    ASSERT_EQ(actions.size(), own + 2);
    actions[own + 1]->trigger();
    CustomLinkList none;
    FillCustomLinkMenu(menu, commands_, none);
    EXPECT_EQ(menu->actions().size(), own);
  }
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], std::make_pair(1, QStringLiteral("https://status.example.org/")));
}

TEST_F(CustomLinkMenu, CommandIdsAndCaptionsByPosition) {
  CustomLinkList list;
  for (int i = 0; i < 3; ++i)
    list.Append(MakeLink(L"Link " + std::to_wstring(i), L"http://l" + std::to_wstring(i) + L"/"));
  QMenu* menu = ribbon_->webLinks;
  const int own = static_cast<int>(menu->actions().size());
  FillCustomLinkMenu(menu, commands_, list);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), own + 4);
  for (int i = 0; i < 3; ++i) {
    QAction* action = actions[own + 1 + i];
    EXPECT_EQ(action->property("telvarCommandId").toInt(), 35001 + i);
    EXPECT_EQ(action->text(), QStringLiteral("Link %1").arg(i));
    EXPECT_EQ(action->data().toString(), QStringLiteral("http://l%1/").arg(i));
    EXPECT_TRUE(action->isEnabled());
  }
  actions[own + 3]->trigger();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], std::make_pair(3, QStringLiteral("http://l2/")));
}

TEST_F(CustomLinkMenu, TheMenusShowAsManyLinksAsTheCommandRangeHolds) {
  TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"custombar.xml");
  std::string text = "<toolbar>";
  for (size_t i = 0; i <= CustomLinkList::kMaxLinks; ++i)
    text += "<item caption=\"l\" href=\"http://l/" + std::to_string(i) + "\"/>";
  WriteBytes(path, text + "</toolbar>");
  CustomLinkList list;
  ASSERT_TRUE(LoadCustomLinks(path, list));
  QMenu* menu = ribbon_->serverLinks;
  const int own = static_cast<int>(menu->actions().size());
  FillCustomLinkMenu(menu, commands_, list);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), own + 1 + static_cast<int>(CustomLinkList::kMaxLinks));
  EXPECT_EQ(actions.back()->property("telvarCommandId").toInt(), kCmdCustomLinkLast);
}

}  // namespace

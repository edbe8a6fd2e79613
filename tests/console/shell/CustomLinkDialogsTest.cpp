// The custom-link dialogs off screen: the link dialog fetching the site icon from a loopback
// server (found, missing, stalled), the list dialog's buttons, and both dialogs' fit.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QHeaderView>

#include "common/StringUtil.h"
#include "common/WorkQueue.h"
#include "console/shell/CustomToolbarDlg.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tests/support/FakeUi.h"
#include "tests/support/FitCheck.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/TestHttpServer.h"

namespace {

using namespace QN;
using TestSupport::TestHttpServer;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

std::string PngBytes(QColor colour) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

std::vector<std::wstring> IconFiles() {
  std::vector<std::wstring> files;
  const QDir folder(Platform::ToQString(CustomLinkIconFolder()));
  for (const QString& name : folder.entryList(QDir::Files))
    files.push_back(Platform::FromQString(folder.filePath(name)));
  return files;
}

class CustomLinkDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GetWorkQueue().IsStarted()) ASSERT_TRUE(GetWorkQueue().Start(1));
    for (const std::wstring& file : IconFiles()) Platform::RemoveFile(file);
    site_.server().Get("/favicon.ico", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(PngBytes(QColor(30, 140, 60)), "image/x-icon");
    });
    ASSERT_TRUE(site_.Start());
  }

  std::wstring Site(const std::string& path) const {
    return Platform::Utf8ToWide(site_.Url(path));
  }

  // Fills the fields and presses OK; the result once the icon question is settled.
  static int PressOk(CCustomToolbarItem& item, const std::wstring& caption,
                     const std::wstring& href) {
    item.Prepare();
    item.ItemAs<QLineEdit>(CCustomToolbarItem::kCaption)->setText(Platform::ToQString(caption));
    item.ItemAs<QLineEdit>(CCustomToolbarItem::kUrl)->setText(Platform::ToQString(href));
    item.ItemAs<QPushButton>(CCustomToolbarItem::kOk)->click();
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !item.IsFetching(); }));
    return item.result() == QDialog::Accepted ? CCustomToolbarItem::kOk
                                              : CCustomToolbarItem::kCancel;
  }

  TestHttpServer site_;
};

TEST_F(CustomLinkDialogs, AddFetchesTheSiteIconIntoANewFile) {
  CustomLink link;
  CCustomToolbarItem item(CCustomToolbarItem::kAdd, &link);
  ASSERT_EQ(PressOk(item, L"Reports", Site("/reports/today?x=1")), CCustomToolbarItem::kOk);
  EXPECT_EQ(link.caption, L"Reports");
  EXPECT_EQ(link.href, Site("/reports/today?x=1"));
  ASSERT_FALSE(link.icon.isNull());
  EXPECT_EQ(link.icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(30, 140, 60));
  EXPECT_EQ(IconFiles(), std::vector<std::wstring>{link.image});
  const auto requests = site_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/favicon.ico?x=1");
}

TEST_F(CustomLinkDialogs, WithoutAnIconTheLinkIsStillTaken) {
  TestHttpServer bare;  // answers 404 to everything
  ASSERT_TRUE(bare.Start());
  const struct {
    const char* name;
    std::wstring href;
  } cases[] = {
      {"404", Platform::Utf8ToWide(bare.Url("/page"))},
      {"no scheme", L"intranet/page"},
      {"empty", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CustomLink link;
    CCustomToolbarItem item(CCustomToolbarItem::kAdd, &link);
    ASSERT_EQ(PressOk(item, L"Caption", c.href), CCustomToolbarItem::kOk);
    EXPECT_EQ(link.href, c.href);
    EXPECT_TRUE(link.image.empty());
    EXPECT_TRUE(link.icon.isNull());
    EXPECT_TRUE(IconFiles().empty());
  }
}

TEST_F(CustomLinkDialogs, AnAnswerThatIsNoPictureLeavesNoFile) {
  TestHttpServer other;
  other.server().Get("/favicon.ico", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html>a page</html>", "text/html");
  });
  ASSERT_TRUE(other.Start());
  CustomLink link;
  CCustomToolbarItem item(CCustomToolbarItem::kAdd, &link);
  ASSERT_EQ(PressOk(item, L"Other", Platform::Utf8ToWide(other.Url("/"))), CCustomToolbarItem::kOk);
  EXPECT_EQ(other.Requests().size(), 1u);
  EXPECT_TRUE(link.image.empty());
  EXPECT_TRUE(IconFiles().empty());
}

TEST_F(CustomLinkDialogs, EditFetchesAgainOnlyWhenCaptionOrAddressChanged) {
  CustomLink link;
  {
    CCustomToolbarItem add(CCustomToolbarItem::kAdd, &link);
    ASSERT_EQ(PressOk(add, L"Desk", Site("/")), CCustomToolbarItem::kOk);
  }
  ASSERT_FALSE(link.image.empty());
  {
    CCustomToolbarItem same(CCustomToolbarItem::kEdit, &link);
    ASSERT_EQ(PressOk(same, L"Desk", Site("/")), CCustomToolbarItem::kOk);
  }
  EXPECT_EQ(site_.Requests().size(), 1u);

  // Through the list, as the user edits: the copy gets a new file, the old one goes.
  CustomLinkList list;
  list.Append(std::make_unique<CustomLink>(link));
  CCustomToolbarDlg dialog(list);
  dialog.SetItemRunner([&](CCustomToolbarItem& item) {
    EXPECT_EQ(item.mode(), CCustomToolbarItem::kEdit);
    return PressOk(item, L"Helpdesk", Site("/"));
  });
  dialog.SelectRow(0);
  dialog.ItemAs<QPushButton>(CCustomToolbarDlg::kEdit)->click();
  EXPECT_EQ(site_.Requests().size(), 2u);
  EXPECT_EQ(list.at(0)->caption, L"Helpdesk");
  EXPECT_NE(list.at(0)->image, link.image);
  EXPECT_FALSE(Platform::FileExists(link.image));
  EXPECT_EQ(IconFiles(), std::vector<std::wstring>{list.at(0)->image});
}

TEST_F(CustomLinkDialogs, AStalledAnswerDoesNotBlockTheDialog) {
  TestHttpServer slow;
  TestSupport::Gate& entered = slow.NewGate();
  TestSupport::Gate& release = slow.NewGate();
  slow.server().Get("/favicon.ico", [&](const httplib::Request&, httplib::Response& response) {
    entered.Open();
    release.Wait(30000);
    response.set_content(PngBytes(Qt::red), "image/x-icon");
  });
  ASSERT_TRUE(slow.Start());

  CustomLink link;
  auto item = std::make_unique<CCustomToolbarItem>(CCustomToolbarItem::kAdd, &link);
  item->Prepare();
  item->ItemAs<QLineEdit>(CCustomToolbarItem::kCaption)->setText(QStringLiteral("Slow"));
  item->ItemAs<QLineEdit>(CCustomToolbarItem::kUrl)
      ->setText(QString::fromStdString(slow.Url("/page")));
  item->show();
  auto* ok = item->ItemAs<QPushButton>(CCustomToolbarItem::kOk);
  ok->click();
  // The click came back while the server holds the answer.
  ASSERT_TRUE(entered.Wait(10000));
  EXPECT_TRUE(item->IsFetching());
  EXPECT_FALSE(ok->isEnabled());
  item->accept();  // a second OK starts nothing
  bool ranLater = false;
  QTimer::singleShot(0, [&] { ranLater = true; });
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return ranLater; }));
  EXPECT_TRUE(item->isVisible());
  EXPECT_TRUE(item->IsFetching());

  // Cancel while waiting: the link stays as it was, and the late file is not left behind.
  item->ItemAs<QPushButton>(CCustomToolbarItem::kCancel)->click();
  EXPECT_EQ(item->result(), QDialog::Rejected);
  item.reset();
  release.Open();
  ASSERT_TRUE(slow.WaitForRequests(1));
  EXPECT_TRUE(link.href.empty());
  // The one worker takes the next fetch after the first: when it is done, so is the first.
  CustomLink next;
  CCustomToolbarItem after(CCustomToolbarItem::kAdd, &next);
  ASSERT_EQ(PressOk(after, L"Next", Site("/")), CCustomToolbarItem::kOk);
  EXPECT_EQ(IconFiles(), std::vector<std::wstring>{next.image});
  EXPECT_EQ(slow.Requests().size(), 1u);
}

// ---- the list dialog --------------------------------------------------------------------------

std::unique_ptr<CustomLink> Link(const std::wstring& caption, const std::wstring& href) {
  auto link = std::make_unique<CustomLink>();
  link->caption = caption;
  link->href = href;
  return link;
}

TEST_F(CustomLinkDialogs, CancelAfterAddKeepsTheLink) {
  CustomLinkList list;
  CCustomToolbarDlg dialog(list);
  dialog.SetItemRunner([&](CCustomToolbarItem& item) {
    EXPECT_EQ(item.mode(), CCustomToolbarItem::kAdd);
    return PressOk(item, L"Wiki", Site("/wiki"));
  });
  dialog.show();
  dialog.ItemAs<QPushButton>(CCustomToolbarDlg::kAdd)->click();
  dialog.ItemAs<QPushButton>(CCustomToolbarDlg::kCancel)->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0)->caption, L"Wiki");
  EXPECT_FALSE(list.at(0)->icon.isNull());
  EXPECT_EQ(dialog.model()->rowCount(), 1);
  EXPECT_EQ(dialog.SelectedRow(), 0);
}

TEST_F(CustomLinkDialogs, ButtonsFollowTheSelectionAndDoubleClickEditsOrAdds) {
  CustomLinkList list;
  list.Append(Link(L"One", L"intranet/one"));
  list.Append(Link(L"Two", L"intranet/two"));
  CCustomToolbarDlg dialog(list);
  std::vector<int> modes;
  dialog.SetItemRunner([&](CCustomToolbarItem& item) {
    modes.push_back(item.mode());
    return static_cast<int>(CCustomToolbarItem::kCancel);
  });
  EXPECT_FALSE(dialog.Item(CCustomToolbarDlg::kEdit)->isEnabled());
  EXPECT_FALSE(dialog.Item(CCustomToolbarDlg::kRemove)->isEnabled());
  emit dialog.list()->doubleClicked(QModelIndex());
  dialog.SelectRow(1);
  EXPECT_TRUE(dialog.Item(CCustomToolbarDlg::kEdit)->isEnabled());
  EXPECT_TRUE(dialog.Item(CCustomToolbarDlg::kRemove)->isEnabled());
  emit dialog.list()->doubleClicked(dialog.model()->index(1, 0));
  EXPECT_EQ(modes, (std::vector<int>{CCustomToolbarItem::kAdd, CCustomToolbarItem::kEdit}));
  EXPECT_EQ(list.size(), 2u);  // both cancelled

  TestSupport::FakeUi ui;
  dialog.ItemAs<QPushButton>(CCustomToolbarDlg::kRemove)->click();
  EXPECT_TRUE(ui.messageBox.shown.empty());  // no question
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0)->caption, L"One");
  EXPECT_EQ(dialog.SelectedRow(), 0);
  dialog.ItemAs<QPushButton>(CCustomToolbarDlg::kRemove)->click();
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(dialog.Item(CCustomToolbarDlg::kEdit)->isEnabled());
}

TEST_F(CustomLinkDialogs, AHundredAndFirstLinkIsRefused) {
  CustomLinkList list;
  for (size_t i = 0; i < CustomLinkList::kMaxLinks; ++i)
    list.Append(Link(L"l", L"intranet/" + std::to_wstring(i)));
  CCustomToolbarDlg dialog(list);
  int asked = 0;
  dialog.SetItemRunner([&](CCustomToolbarItem&) {
    ++asked;
    return static_cast<int>(CCustomToolbarItem::kOk);
  });
  TestSupport::FakeUi ui;
  dialog.OnAdd();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(list.size(), CustomLinkList::kMaxLinks);
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_MSG_CUSTOMLINKSFULL"));
}

TEST_F(CustomLinkDialogs, ListLayoutGrowsTheListAndKeepsTheButtonsAtTheCorner) {
  CustomLinkList list;
  CCustomToolbarDlg dialog(list);
  dialog.show();
  const QRect list0 = dialog.Item(CCustomToolbarDlg::kList)->geometry();
  const QRect ok0 = dialog.Item(CCustomToolbarDlg::kOk)->geometry();
  const QRect add0 = dialog.Item(CCustomToolbarDlg::kAdd)->geometry();
  const QSize size0 = dialog.size();
  EXPECT_EQ(dialog.minimumWidthSet(), size0.width());
  dialog.resize(size0 + QSize(120, 80));
  EXPECT_TRUE(TestSupport::WaitUntil([&] { return dialog.size() == size0 + QSize(120, 80); }));
  EXPECT_EQ(dialog.Item(CCustomToolbarDlg::kList)->geometry().size(),
            list0.size() + QSize(120, 80));
  EXPECT_EQ(dialog.Item(CCustomToolbarDlg::kOk)->geometry(), ok0.translated(120, 80));
  EXPECT_EQ(dialog.Item(CCustomToolbarDlg::kAdd)->geometry(), add0.translated(120, 80));
  EXPECT_NE(dialog.grip(), nullptr);
  EXPECT_EQ(dialog.list()->header()->sectionSize(0), CCustomToolbarDlg::kNameWidth);
}

// ---- fit and pictures ---------------------------------------------------------------------------

std::unique_ptr<QWidget> ListDialog() {
  static CustomLinkList list;
  list.Clear();
  auto reports = Link(L"Reports", L"https://desk.example.com/reports/");
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(QColor(200, 60, 40));
  reports->icon = QIcon(QPixmap::fromImage(red));
  list.Append(std::move(reports));
  list.Append(Link(L"Team wiki", L"https://wiki.example.org/support"));
  list.Append(Link(L"Status", L"https://status.example.net/"));
  auto dialog = std::make_unique<CCustomToolbarDlg>(list);
  dialog->SelectRow(1);
  return dialog;
}

std::unique_ptr<QWidget> ItemDialog(int mode) {
  static CustomLink link;
  link.caption = L"Team wiki";
  link.href = L"https://wiki.example.org/support";
  auto dialog = std::make_unique<CCustomToolbarItem>(mode, &link);
  dialog->Prepare();
  return dialog;
}

}  // namespace

TELVAR_FIT_CHECK(CustomLinksDialog, [] { return ListDialog(); })
TELVAR_FIT_CHECK(CustomLinkDialogAdd, [] { return ItemDialog(QN::CCustomToolbarItem::kAdd); })
TELVAR_FIT_CHECK(CustomLinkDialogEdit, [] { return ItemDialog(QN::CCustomToolbarItem::kEdit); })

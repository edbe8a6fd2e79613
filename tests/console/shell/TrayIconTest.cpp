// The tray icon's picture, mode and tooltip as functions, the icon object's tooltip length, and
// the tray settings dialog off screen over a real connection manager.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <cmath>

#include "common/AppSettings.h"
#include "common/TextForms.h"
#include "common/ui/HelpLinkCtrl.h"
#include "console/connection/UserAgent.h"
#include "console/shell/QNTrayIcon.h"
#include "console/shell/TraySettingsDlg.h"
#include "platform/core/Paths.h"
#include "platform/qt/BitmapHsl.h"
#include "platform/qt/ToolTips.h"
#include "shared/LangManager.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::ComposeTrayIcon;
using QN::TrayIconPictures;

class TrayIconTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The pack is needed because LangString, LangFormat and the
  // tooltip texts are looked up in it, and the tooltip test also compares a literal English line.
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  }
  // The cell arithmetic of the helpers rests on these sizes: 60 x 6 is ten large digits of width
  // 6, 50 x 6 ten small ones of width 5, and 12 x 6 the single sign for a thousand and more. A
  // strip of another size would make ExpectGlyph read the wrong columns, so the test stops here.
  void SetUp() override {
    pictures = TrayIconPictures::Load();
    ASSERT_EQ(pictures.online.size(), QSize(16, 16));
    ASSERT_EQ(pictures.offline.size(), QSize(16, 16));
    ASSERT_EQ(pictures.large.size(), QSize(60, 6));
    ASSERT_EQ(pictures.small.size(), QSize(50, 6));
    ASSERT_EQ(pictures.many.size(), QSize(12, 6));
  }
  // Every pixel of the glyph's cell at (x, 5) shows the glyph's ink where it has some and
  // `background` elsewhere.
  static void ExpectGlyph(const QImage& icon, const QImage& strip, int index, int width, int x,
                          const QImage& background) {
    for (int gy = 0; gy < 6; ++gy) {
      for (int gx = 0; gx < width; ++gx) {
        // Glyphs lie side by side in digit order, so large digit 4 starts at column 4 * 6 = 24 of
        // its strip.
        const QRgb ink = strip.pixel(index * width + gx, gy);
        // Fully opaque pixels count as ink. For the rest the background has to show through
        // unchanged, which is why callers pass the tinted picture when the badge changed colour.
        const QRgb expected = qAlpha(ink) == 255 ? ink : background.pixel(x + gx, 5 + gy);
        ASSERT_EQ(icon.pixel(x + gx, 5 + gy), expected)
            << "glyph " << index << " cell (" << gx << ", " << gy << ") at x " << x;
      }
    }
  }
  // The pixels outside the cells [x0, x1) x [5, 11) equal `background`'s.
  static void ExpectOutside(const QImage& icon, const QImage& background, int x0, int x1) {
    // Together with ExpectGlyph on the cells in between, this accounts for all 256 pixels of the
    // icon. A failed ASSERT leaves just this helper, so the caller still runs its remaining
    // checks.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (y < 5 || y > 10 || x < x0 || x >= x1)
          ASSERT_EQ(icon.pixel(x, y), background.pixel(x, y)) << x << ", " << y;
  }

  TrayIconPictures pictures;
};

TEST_F(TrayIconTest, ModesAndTheCountDrawnIntoTheBadge) {
  // The count of 42 is passed in modes 0 and 2 as well, to show that it draws nothing there.
  EXPECT_EQ(ComposeTrayIcon(pictures, 0, 42, 500), pictures.offline);
  EXPECT_EQ(ComposeTrayIcon(pictures, 2, 42, 500), pictures.online) << "online, no count";

  // 42 of 500: the colours stay, large digits at x 2 and 8.
  const QImage forty = ComposeTrayIcon(pictures, 1, 42, 500);
  // Two digits of width 6 take 12 of the 16 columns, so they start at (16 - 12) / 2 = 2 and end
  // before 14.
  ExpectOutside(forty, pictures.online, 2, 14);
  ExpectGlyph(forty, pictures.large, 4, 6, 2, pictures.online);
  ExpectGlyph(forty, pictures.large, 2, 6, 8, pictures.online);
  const QImage seven = ComposeTrayIcon(pictures, 1, 7, 500);
  // One digit is centred the same way: (16 - 6) / 2 = 5, up to but not including 11.
  ExpectOutside(seven, pictures.online, 5, 11);
  ExpectGlyph(seven, pictures.large, 7, 6, 5, pictures.online);
  // Three digits: small ones at 1, 6 and 11 (512 of 500 tints the badge first).
  const QImage many = ComposeTrayIcon(pictures, 1, 512, 500);
  QImage tinted = pictures.online.copy();
  // 512 / 500 is 1.024, so the hue moves by 0.25 - 1.024 = -0.774. The shift works in place, hence
  // the copy: the untouched online picture is still the reference for the last case.
  ShiftBitmapHsl(tinted, 0.25 - 512.0 / 500, 0, 0);
  ExpectOutside(many, tinted, 1, 16);
  ExpectGlyph(many, pictures.small, 5, 5, 1, tinted);
  ExpectGlyph(many, pictures.small, 1, 5, 6, tinted);
  ExpectGlyph(many, pictures.small, 2, 5, 11, tinted);
  // 1000 and more: the sign at (2, 5).
  const QImage thousand = ComposeTrayIcon(pictures, 1, 1000, 100000);
  // 1000 of 100000 is a ratio of just 0.01, so this case keeps the original colours and tests the
  // sign alone.
  ExpectOutside(thousand, pictures.online, 2, 14);
  ExpectGlyph(thousand, pictures.many, 0, 12, 2, pictures.online);
}

TEST_F(TrayIconTest, TheBadgeTurnsRedPastTheThreshold) {
  // 13 visitors of a threshold of 10: every coloured pixel has hue 0 before the digits.
  const QImage red = ComposeTrayIcon(pictures, 1, 13, 10);
  int coloured = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The digits' cells are left out because their ink has colours of its own, and clear pixels
      // because their colour is not seen.
      if ((y >= 5 && y <= 10 && x >= 2 && x < 14) || qAlpha(red.pixel(x, y)) == 0) continue;
      const QRgb pixel = red.pixel(x, y);
      const Hsl hsl = RgbToHsl(qRed(pixel), qGreen(pixel), qBlue(pixel));
      // A grey pixel has no saturation, so its hue says nothing about the tint.
      if (hsl.s == 0) continue;
      ++coloured;
      EXPECT_NEAR(hsl.h, 0.0, 0.01) << x << ", " << y;
    }
  }
  // Without this count the loop would also pass on an icon that had lost its colour, since no
  // pixel would reach the hue check.
  EXPECT_GT(coloured, 50);
  // A threshold below 10, the field being open to any value, counts as 10: no NaN colours.
  for (int32_t threshold : {0, -5, 3})
    EXPECT_EQ(ComposeTrayIcon(pictures, 1, 4, threshold), ComposeTrayIcon(pictures, 1, 4, 10))
        << threshold;
}

TEST_F(TrayIconTest, ModeByTheAccountsLoggedIn) {
  // The mode is 0 when nobody is logged in, 1 when the tray account is among those logged in,
  // whatever its place in the list, and 2 when only others are. An empty tray account matches no
  // login, so it gives 0 or 2.
  const struct {
    std::vector<std::wstring> loggedIn;
    std::wstring trayAccount;
    int mode;
  } cases[] = {{{}, L"{A}", 0},          {{}, L"", 0},
               {{L"{A}"}, L"{A}", 1},    {{L"{B}", L"{A}"}, L"{A}", 1},
               {{L"{B}"}, L"{A}", 2},    {{L"{B}"}, L"", 2}};
  for (const auto& c : cases) EXPECT_EQ(QN::TrayIconMode(c.loggedIn, c.trayAccount), c.mode);
}

TEST_F(TrayIconTest, TooltipBlocksInGuidOrderKeptWhole) {
  EXPECT_EQ(QN::FormatTrayTooltip({}, 1000), LangString(L"IDS_TRAYICON_NOCONNS_VISTAPLUS"));

  std::map<std::wstring, QN::ConnectionStatistics> statistics;
  QN::ConnectionStatistics second;
  second.accountName = L"Zulu support desk of the northern region";
  second.status = 3;
  second.userName = L"ann.archer@example.test";
  // With the clock at 1000 this login time of -2725 gives a connected time of 3725 seconds, the
  // value the expected blocks format.
  second.loginTime = 1000 - 3725;
  second.visitors = 12;
  second.pendingChats = 1;
  second.activeChats = 2;
  QN::ConnectionStatistics first = second;
  first.accountName = L"Alpha sales desk of the southern region";
  first.status = 1;
  first.visitors = 3;
  // {B0} goes in before {A0}, so the expected order can come from the map's sorted keys but not
  // from the order of insertion.
  statistics[L"{B0}"] = second;
  statistics[L"{A0}"] = first;
  const auto block = [](const QN::ConnectionStatistics& s) {
    // The expected block is built from the same language format as the tooltip, so a reworded pack
    // does not break the comparison. The literal search further down pins the order of the three
    // numbers.
    return LangFormat(L"IDS_TRAYICON_CONN_FMT_VISTAPLUS", s.accountName, QN::GetStatusText(s.status),
                      s.userName, FormatDuration(3725), s.visitors, s.pendingChats, s.activeChats);
  };
  const std::wstring text = QN::FormatTrayTooltip(statistics, 1000);
  // A line break precedes the first block and an empty line parts the two.
  EXPECT_EQ(text, L"\n" + block(first) + L"\n\n" + block(second));
  EXPECT_NE(text.find(L"Visitors: 3, pending chats: 1, active chats: 2"), std::wstring::npos);

  // The icon keeps the whole text; the plain tray icon still cuts at 127 characters.
  ASSERT_GT(text.size(), 127u);
  QN::QNTrayIcon icon(nullptr, 0, L"Telvar Desktop", 0x471);
  icon.SetTooltip(text);
  EXPECT_EQ(icon.tooltip(), text);
  Telvar::SystemTray plain(nullptr, 0, L"Telvar Desktop", QIcon(), 0x471);
  plain.SetTooltip(text);
  EXPECT_EQ(plain.tooltip().size(), 127u);

  // The object recomposes as its values change.
  icon.SetThreshold(500, false);
  // The image is read after the threshold, mode and count are set. Going back to mode 0 then has
  // to drop the digits although the count of 42 is still set.
  icon.SetMode(1);
  icon.SetVisitorCount(42, false);
  EXPECT_EQ(icon.GetComposedImage(), ComposeTrayIcon(pictures, 1, 42, 500));
  icon.SetMode(0);
  EXPECT_EQ(icon.GetComposedImage(), pictures.offline);
}

// The dialog reads and writes the process-wide settings, so the fixture saves the two tray values
// before a test and puts them back after it. Tests are free to overwrite them.
class TraySettingsDlgTest : public TestSupport::ConnectionFixture {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    ConnectionFixture::SetUp();
    QN::SettingsMisc& misc = *QN::GetAppSettings().misc;
    saved_ = {misc.TRAYICONACCOUNT, misc.TRAYICONTHRESHOLD};
  }
  void TearDown() override {
    QN::SettingsMisc& misc = *QN::GetAppSettings().misc;
    misc.TRAYICONACCOUNT = saved_.first;
    misc.TRAYICONTHRESHOLD = saved_.second;
    ConnectionFixture::TearDown();
  }
  // The guid is what the settings store for an account, the name is what the list shows.
  void Add(const std::wstring& guid, const std::wstring& name) {
    QN::AccountInfo account = TestSupport::TestAccount(server, guid);
    account.SetName(name);
    ASSERT_TRUE(manager.AddConnection(QN::Connection::Create(&manager, guid, account)));
  }
  std::pair<std::wstring, int32_t> saved_;
};

TEST_F(TraySettingsDlgTest, SingleAccountAndTheThresholdLimits) {
  Add(L"{only}", L"Sales");
  QN::GetAppSettings().misc->TRAYICONACCOUNT = L"";
  QN::GetAppSettings().misc->TRAYICONTHRESHOLD = 250;
  const struct {
    const char* typed;
    // Input below 10 or above 10000 is moved to the nearer limit, and an empty field counts as
    // below: "5" and "" store 10, "20000" stores 10000, and "750" is kept.
    int32_t stored;
  } cases[] = {{"5", 10}, {"20000", 10000}, {"750", 750}, {"", 10}};
  for (const auto& c : cases) {
    QN::TraySettingsDlg dialog(manager);
    EXPECT_EQ(dialog.windowTitle(), "Telvar Desktop");
    auto* list = dialog.ItemAs<QComboBox>(QN::TraySettingsDlg::kAccounts);
    // With a single account there is nothing to choose, so the list and its label are disabled,
    // yet the account is shown and stored on OK.
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(dialog.Item(QN::TraySettingsDlg::kAccountLabel)->isEnabled());
    EXPECT_EQ(list->currentText(), "Sales");
    auto* box = dialog.ItemAs<QLineEdit>(QN::TraySettingsDlg::kThreshold);
    box->setText(QString::fromLatin1(c.typed));
    // Calling the handler directly ends the dialog without a modal loop, and result() can be read
    // at once.
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(QN::GetAppSettings().misc->TRAYICONTHRESHOLD, c.stored) << c.typed;
    // The setting was empty before the first case, so that pass proves that OK fills in the sole
    // account.
    EXPECT_EQ(QN::GetAppSettings().misc->TRAYICONACCOUNT, L"{only}");
  }
}

TEST_F(TraySettingsDlgTest, TheChosenAccountIsStoredAndTheHelpShowsUnderTheBox) {
  Add(L"{one}", L"Sales");
  Add(L"{two}", L"Support");
  QN::GetAppSettings().misc->TRAYICONACCOUNT = L"{two}";
  QN::GetAppSettings().misc->TRAYICONTHRESHOLD = 300;
  QN::TraySettingsDlg dialog(manager);
  auto* list = dialog.ItemAs<QComboBox>(QN::TraySettingsDlg::kAccounts);
  ASSERT_TRUE(list->isEnabled());
  // The stored guid {two} decides the selection; falling back to the first entry would show
  // "Sales".
  EXPECT_EQ(list->currentText(), "Support");
  auto* box = dialog.ItemAs<QLineEdit>(QN::TraySettingsDlg::kThreshold);
  EXPECT_EQ(box->text(), "300");

  // The dialog is shown first so that the box has its place on screen, from which the balloon's
  // anchor is worked out.
  dialog.show();
  dialog.OnHelpLinkClick();
  EXPECT_EQ(dialog.Balloon().BalloonTitle(),
            LangString(L"IDS_TRAY_SETTINGS_DLG_THRESHOLD_TT_TITLE"));
  const QRect area(box->mapToGlobal(QPoint(0, 0)), box->size());
  EXPECT_EQ(dialog.Balloon().BalloonPoint(), Telvar::BalloonAnchor(area, 7));
  // The picture is saved on request through the environment variable and takes no part in the
  // checks.
  if (const char* dir = getenv("TELVAR_FIT_SHOTS"))
    dialog.grab().save(QString::fromLocal8Bit(dir) + "/tray-settings.png");

  // Entry 0 is "Sales", whose guid is {one}. The threshold box is not touched and has to come back
  // as the same 300.
  list->setCurrentIndex(0);
  dialog.OnOK();
  EXPECT_EQ(QN::GetAppSettings().misc->TRAYICONACCOUNT, L"{one}");
  EXPECT_EQ(QN::GetAppSettings().misc->TRAYICONTHRESHOLD, 300);
}

}  // namespace

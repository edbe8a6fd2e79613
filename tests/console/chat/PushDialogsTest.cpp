// The push dialogs off screen: the entry checks as the user types, the image dialog's two
// sources and its memory of the last one, the file dialog's refusals and the size label.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <fstream>

#include "common/RegistryKey.h"
#include "console/chat/PushDialogs.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::PushFileDialog;
using QN::PushImageDialog;
using QN::PushURLDialog;

const std::wstring kProgramKey = L"Software\\Telvar\\TelvarDesktop\\";

class PushDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  }
  std::wstring MakeFile(const std::wstring& name, size_t size) {
    const std::wstring path = dir_.File(name);
    std::ofstream(Platform::WideToUtf8(path), std::ios::binary) << std::string(size, 'x');
    return path;
  }
  // Types the text key by key; characters without a key of their own are inserted as an input
  // method would.
  static void Type(QWidget* edit, const std::wstring& text) {
    auto* line = static_cast<QLineEdit*>(edit);
    line->clear();
    for (const QChar c : Platform::ToQString(text)) {
      if (c.unicode() < 0x80)
        QTest::keyClicks(edit, QString(c));
      else
        line->insert(QString(c));
    }
  }
  static void StoreLastSource(uint32_t value) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, kProgramKey));
    ASSERT_TRUE(key.SetDWORD(PushImageDialog::kLastSourceName, value));
  }
  static uint32_t LastSource() {
    RegistryKey key;
    uint32_t value = 0;
    if (!key.OpenExisting(HKEY_CURRENT_USER, kProgramKey) ||
        !key.GetDWORD(PushImageDialog::kLastSourceName, value))
      return 0;
    return value;
  }

  TestSupport::IsolatedUser user_;
  TestSupport::TempDir dir_;
  TestSupport::FakeUi ui_;
};

TEST_F(PushDialogs, TheAddressDialogAcceptsWhatIsValidURLAccepts) {
  PushURLDialog dialog;
  QWidget* edit = dialog.Item(PushURLDialog::kEdit);
  QWidget* ok = dialog.Item(PushURLDialog::kOk);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Push Web Address"));
  EXPECT_FALSE(ok->isEnabled());
  // The status icon stands right of the edit, clear of the buttons.
  EXPECT_GT(dialog.StatusIcon()->geometry().left(), edit->geometry().right());
  EXPECT_LE(dialog.StatusIcon()->geometry().right(), dialog.width());
  struct Case {
    const wchar_t* text;
    bool valid;
  } cases[] = {
      {L"https://www.example.co.uk/path?q=1#top", true},
      {L"HTTP://user:secret@EXAMPLE.COM:8080", true},
      {L"http://192.168.10.1/", true},  // a group of two digits after a dot
      {L"http://10.0.0.1/", false},     // single digits after every dot
      {L"http://localhost/", false},
      {L"www.example.com", false},
  };
  for (const Case& c : cases) {
    Type(edit, c.text);
    EXPECT_EQ(ok->isEnabled(), c.valid) << Platform::WideToUtf8(c.text);
    EXPECT_EQ(dialog.IsAcceptable(), c.valid);
  }
  Type(edit, L"http://example.com");
  EXPECT_TRUE(ok->isEnabled());
  static_cast<QLineEdit*>(edit)->clear();
  EXPECT_FALSE(ok->isEnabled()) << "emptying the field after a valid address";
  Type(edit, L"ftp://files.example.org/pub");
  static_cast<QPushButton*>(ok)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetURL(), L"ftp://files.example.org/pub");
}

TEST_F(PushDialogs, TheImageDialogChecksTheFieldOfItsSource) {
  const std::wstring image = MakeFile(L"Bild – groß.png", 400);
  PushImageDialog dialog(nullptr, 1000);
  QWidget* ok = dialog.Item(PushImageDialog::kOk);
  QWidget* path = dialog.Item(PushImageDialog::kPath);
  QWidget* url = dialog.Item(PushImageDialog::kUrl);
  QWidget* localIcon = dialog.Item(PushImageDialog::kLocalStatus);
  QWidget* urlIcon = dialog.Item(PushImageDialog::kUrlStatus);
  dialog.show();
  EXPECT_EQ(dialog.GetSource(), PushImageDialog::kSourceLocal);
  EXPECT_TRUE(path->isEnabled());
  EXPECT_FALSE(url->isEnabled());
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_FALSE(localIcon->isVisible()) << "no icon while the field is empty";

  Type(path, dir_.File(L"missing.png"));
  EXPECT_TRUE(localIcon->isVisible());
  EXPECT_FALSE(ok->isEnabled());
  Type(path, dir_.wpath());
  EXPECT_FALSE(ok->isEnabled()) << "a folder";
  Type(path, image);
  EXPECT_TRUE(ok->isEnabled());
  const QString sizeText = dialog.SizeLabel()->text();
  EXPECT_TRUE(sizeText.contains(QStringLiteral("fine to send"))) << sizeText.toStdString();

  // Remote with an empty address: OK goes off although the local path is valid.
  static_cast<QRadioButton*>(dialog.Item(PushImageDialog::kRemoteRadio))->setChecked(true);
  EXPECT_EQ(dialog.GetSource(), PushImageDialog::kSourceRemote);
  EXPECT_FALSE(path->isEnabled());
  EXPECT_FALSE(dialog.Item(PushImageDialog::kBrowse)->isEnabled());
  EXPECT_FALSE(dialog.SizeLabel()->isVisible());
  EXPECT_TRUE(url->isEnabled());
  EXPECT_FALSE(urlIcon->isVisible());
  EXPECT_FALSE(ok->isEnabled());
  Type(url, L"www.example.com/a.png");
  EXPECT_TRUE(urlIcon->isVisible());
  EXPECT_FALSE(ok->isEnabled());
  Type(url, L"https://cdn.example.com/a.png");
  EXPECT_TRUE(ok->isEnabled());

  // Back to local: the path is checked again; emptying it keeps the label's last file.
  static_cast<QRadioButton*>(dialog.Item(PushImageDialog::kLocalRadio))->setChecked(true);
  EXPECT_TRUE(ok->isEnabled());
  static_cast<QLineEdit*>(path)->clear();
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_FALSE(localIcon->isVisible());
  EXPECT_EQ(dialog.SizeLabel()->text(), sizeText);

  static_cast<QRadioButton*>(dialog.Item(PushImageDialog::kRemoteRadio))->setChecked(true);
  static_cast<QPushButton*>(ok)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetSource(), PushImageDialog::kSourceRemote);
  EXPECT_EQ(dialog.GetResult(), L"https://cdn.example.com/a.png");
}

TEST_F(PushDialogs, TheImageDialogRemembersItsSourceHoweverItEnds) {
  struct Case {
    uint32_t stored;  // 0: none stored
    int opensOn;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, kProgramKey);
    if (c.stored) StoreLastSource(c.stored);
    {
      PushImageDialog dialog(nullptr, 1000);
      EXPECT_EQ(dialog.GetSource(), c.opensOn);
      EXPECT_TRUE(static_cast<QRadioButton*>(dialog.Item(c.opensOn == 1 ? PushImageDialog::kLocalRadio
                                                                         : PushImageDialog::kRemoteRadio))
                      ->isChecked());
    }
    EXPECT_EQ(LastSource(), static_cast<uint32_t>(c.opensOn));
  }
  {
    PushImageDialog dialog(nullptr, 1000);
    static_cast<QRadioButton*>(dialog.Item(PushImageDialog::kRemoteRadio))->setChecked(true);
    static_cast<QPushButton*>(dialog.Item(PushImageDialog::kCancel))->click();
  }
  EXPECT_EQ(LastSource(), 2u) << "written on Cancel too";
}

TEST_F(PushDialogs, BrowsingOffersImagesInEitherCaseAndAllFiles) {
  const std::wstring image = MakeFile(L"shot.PNG", 10);
  ui_.fileChooser.choices = {image, L""};
  PushImageDialog images(nullptr, 1000);
  images.OnBrowse();
  EXPECT_EQ(Platform::FromQString(images.ItemAs<QLineEdit>(PushImageDialog::kPath)->text()), image);
  EXPECT_TRUE(images.IsAcceptable());
  images.OnBrowse();  // cancelled: the field keeps its text
  EXPECT_EQ(Platform::FromQString(images.ItemAs<QLineEdit>(PushImageDialog::kPath)->text()), image);
  ASSERT_EQ(ui_.fileChooser.asked.size(), 2u);
  EXPECT_FALSE(ui_.fileChooser.asked[0].forSaving);
  EXPECT_EQ(ui_.fileChooser.asked[0].title, LangString(L"IDS_PID_OPEN_IMAGE_TITLE"));
  EXPECT_EQ(ui_.fileChooser.asked[0].filter,
            LangString(L"IDS_PID_OPEN_IMAGE_FILTER") +
                L"|*.jpg;*.png;*.gif;*.jpeg;*.JPG;*.PNG;*.GIF;*.JPEG||");

  const std::wstring any = MakeFile(L"report.tar.gz", 10);
  ui_.fileChooser.choices = {any};
  PushFileDialog files(1000);
  files.OnBrowse();
  EXPECT_EQ(Platform::FromQString(files.ItemAs<QLineEdit>(PushFileDialog::kPath)->text()), any);
  EXPECT_TRUE(files.IsAcceptable());
  EXPECT_EQ(ui_.fileChooser.asked.back().title, LangString(L"IDS_CF_UPLOAD_FILE_OFN_TITLE"));
  EXPECT_EQ(ui_.fileChooser.asked.back().filter, L"All files (*.*)|*.*||");
}

TEST_F(PushDialogs, TheFileDialogRefusesFoldersMissingAndOversizedFiles) {
  const std::wstring small = MakeFile(L"notes.txt", 100);
  const std::wstring big = MakeFile(L"big.bin", 1001);
  PushFileDialog dialog(1000);
  dialog.show();
  QWidget* path = dialog.Item(PushFileDialog::kPath);
  QWidget* ok = dialog.Item(PushFileDialog::kOk);
  QWidget* icon = dialog.Item(PushFileDialog::kStatus);
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_FALSE(icon->isVisible());
  struct Case {
    std::wstring path;
    bool acceptable;
  } cases[] = {{dir_.wpath(), false}, {dir_.File(L"gone.txt"), false}, {big, false}, {small, true}};
  for (const Case& c : cases) {
    Type(path, c.path);
    EXPECT_EQ(ok->isEnabled(), c.acceptable) << Platform::WideToUtf8(c.path);
    EXPECT_TRUE(icon->isVisible());
  }
  Type(path, big);
  EXPECT_TRUE(dialog.SizeLabel()->text().contains(QStringLiteral("too large to send")));
  EXPECT_EQ(dialog.SizeLabel()->CurrentColour(), QColor(176, 17, 17));
  static_cast<QLineEdit*>(path)->clear();
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_FALSE(icon->isVisible());
  Type(path, small);
  static_cast<QPushButton*>(ok)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetPath(), small);
}

TEST_F(PushDialogs, TheSizeLabelColoursFollowTheShareOfTheMaximum) {
  struct Case {
    size_t size;
    uint64_t maximum;
    QColor colour;
    bool acceptable;
  } cases[] = {
      {40, 100, QColor(16, 161, 33), true},    // up to half
      {60, 100, QColor(255, 108, 0), true},    // semi-large
      {90, 100, QColor(255, 108, 0), true},    // large
      {100, 100, QColor(255, 108, 0), true},   // the maximum itself still goes
      {150, 100, QColor(176, 17, 17), false},  // too large
      {5000, 0, QColor(16, 161, 33), true},    // no known limit: the server decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " of " << c.maximum);
    const std::wstring file = MakeFile(L"f" + std::to_wstring(c.size) + L".png", c.size);
    PushFileDialog files(c.maximum);
    Type(files.Item(PushFileDialog::kPath), file);
    EXPECT_EQ(files.SizeLabel()->CurrentColour(), c.colour);
    EXPECT_EQ(files.IsAcceptable(), c.acceptable);
    PushImageDialog images(nullptr, c.maximum);
    Type(images.Item(PushImageDialog::kPath), file);
    EXPECT_EQ(images.SizeLabel()->CurrentColour(), c.colour);
    EXPECT_EQ(images.IsAcceptable(), c.acceptable);
  }
  PushFileDialog empty(100);
  EXPECT_EQ(empty.SizeLabel()->CurrentColour(), QColor(0, 0, 0));
  EXPECT_EQ(empty.SizeLabel()->text(), QStringLiteral("No file chosen"));
}

}  // namespace

// What the option-page tests share: settings of the test's own, the recording UI services, a
// sheet that shows one page (or more), scripted answers to the program's question boxes and the
// offscreen pictures.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QString>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/AppSettings.h"
#include "common/RegistryKey.h"
#include "common/StringUtil.h"
#include "common/ui/ListPropPage.h"
#include "common/ui/MsgBox.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/common/ui/MsgBoxAnswer.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace TestSupport {

inline const std::wstring kOptionsPromptStore = L"Software\\Telvar\\TelvarDesktop\\MsgBox";

// A sheet with the pages given, built: the first page shows and has filled its controls.
struct Sheet {
  explicit Sheet(std::initializer_list<Telvar::ListPropPage*> pages) {
    for (Telvar::ListPropPage* page : pages) sheet.AddPage(page);
    sheet.Build();
  }
  explicit Sheet(Telvar::ListPropPage& page) : Sheet({&page}) {}
  Telvar::ListPropSheet sheet;
};

// A remembered answer to a question box.
inline void Remember(const std::wstring& prompt, int answer) {
  RememberAnswer(kOptionsPromptStore, prompt, answer);
}

// With TELVAR_FIT_SHOTS set to a folder, the window is saved there as a picture.
inline void SaveShot(QWidget& window, const char* name) {
  const QString shots = qEnvironmentVariable("TELVAR_FIT_SHOTS");
  if (shots.isEmpty()) return;
  window.show();
  window.grab().save(shots + QStringLiteral("/") + QString::fromUtf8(name));
}

class OptionPageFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    Platform::InstallQtUiServices();
    ASSERT_TRUE(LangLoadPack(Platform::Utf8ToWide(SourceDir() + "/resources/lang/default.xml")));
  }
  void SetUp() override {
    // A new file: every category starts from its defaults.
    ASSERT_TRUE(QN::GetAppSettings().Load(user.root().File(L"settings.xml")));
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, kOptionsPromptStore);
  }

  IsolatedUser user;
  FakeUi ui;
  std::vector<std::wstring> played_;
};

}  // namespace TestSupport

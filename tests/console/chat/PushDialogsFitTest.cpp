// The push dialogs fit their texts at both UI font sizes, with the texts of the default pack:
// the image dialog with a file whose size label shows its longest level.
#include <QLineEdit>
#include <fstream>

#include "console/chat/PushDialogs.h"
#include "tests/support/FitCheck.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

// A file of 950 KiB: near the limit of 1 MiB, so the label shows a size and its longest text.
std::wstring LargeFile() {
  static TestSupport::TempDir dir;
  const std::wstring path = dir.File(L"Screenshot of the order page – 2026-12-16.png");
  std::ofstream(Platform::WideToUtf8(path), std::ios::binary) << std::string(950 * 1024, 'x');
  return path;
}

TELVAR_FIT_CHECK(PushURLDialog, [] {
  auto dialog = std::make_unique<QN::PushURLDialog>();
  dialog->ItemAs<QLineEdit>(QN::PushURLDialog::kEdit)
      ->setText(QStringLiteral("https://www.example.com/products/telvar?ref=chat"));
  return dialog;
})
TELVAR_FIT_CHECK(PushImageDialog, [] {
  auto dialog = std::make_unique<QN::PushImageDialog>(nullptr, 1024 * 1024);
  dialog->ItemAs<QLineEdit>(QN::PushImageDialog::kPath)->setText(QString::fromStdWString(LargeFile()));
  return dialog;
})
TELVAR_FIT_CHECK(PushFileDialog, [] {
  auto dialog = std::make_unique<QN::PushFileDialog>(1024 * 1024);
  dialog->ItemAs<QLineEdit>(QN::PushFileDialog::kPath)->setText(QString::fromStdWString(LargeFile()));
  return dialog;
})

}  // namespace

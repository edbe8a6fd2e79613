// The download question and the progress dialog fit their texts at the 9-point and the 11-point
// UI font, with the texts of the default language pack: a known and an unknown size, a long
// name, a download under way, a finished one and a failed one.
#include <QMessageBox>

#include "tests/support/FitCheck.h"
#include "webpane/BrowserDownloadDlg.h"
#include "webpane/BrowserDownloadProgressDlg.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FitCheck::Environment);

std::unique_ptr<QWidget> Progress(int64_t length, bool save,
                                  const std::function<void(BrowserDownloadProgressDlg&)>& then) {
  auto dialog = std::make_unique<BrowserDownloadProgressDlg>(L"Quarterly ticket export.csv", length);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->SetHandler(nullptr, save);
  then(*dialog);
  return dialog;
}

TELVAR_FIT_CHECK(DownloadQuestion, [] {
  return std::make_unique<BrowserDownloadDlg>(L"Quarterly ticket export.csv", 1536000, nullptr);
})
TELVAR_FIT_CHECK(DownloadQuestionUnknownSizeLongName, [] {
  return std::make_unique<BrowserDownloadDlg>(
      L"Attachment sent by the visitor during the chat of Monday morning.pdf", -1, nullptr);
})
TELVAR_FIT_CHECK(DownloadProgressUnderWay, [] {
  return Progress(5368709, true, [](BrowserDownloadProgressDlg& d) {
    d.OnDownloadProgress(L"/x", 2147483, 5368709);
    d.Tick();
  });
})
TELVAR_FIT_CHECK(DownloadProgressUnknownSizeToOpen, [] {
  return Progress(-1, false, [](BrowserDownloadProgressDlg& d) {
    d.OnDownloadProgress(L"/x", 30000, -1);
    d.Tick();
  });
})
TELVAR_FIT_CHECK(DownloadProgressComplete, [] {
  return Progress(5368709, true, [](BrowserDownloadProgressDlg& d) {
    d.OnDownloadProgress(L"/x", 5368709, 5368709);
    d.OnDownloadComplete(L"/x");
  });
})
TELVAR_FIT_CHECK(DownloadProgressFailed, [] {
  return Progress(5368709, true, [](BrowserDownloadProgressDlg& d) {
    d.OnDownloadProgress(L"/x", 100000, 5368709);
    d.OnDownloadError(L"/x", L"");
    for (QWidget* box : d.findChildren<QMessageBox*>()) box->close();
  });
})

}  // namespace

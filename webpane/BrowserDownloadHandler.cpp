/*
 * Steers one engine download from acceptance to its end. CreateDownloadHandler sets the delegate
 * and calls Start, which fixes the target path, connects the engine's signals and accepts; from
 * then on OnReceived and OnStateChanged pass on what the engine signals. ended_ and cancelled_
 * decide whether an end may still be reported: completion and Fail set the first, Cancel the
 * second. The destructor reports a download that is still open as failed and then takes leave of
 * the delegate.
 */
#include "webpane/BrowserDownloadHandler.h"

#include <QWebEngineDownloadRequest>

#include "platform/core/Diagnostics.h"
#include "platform/core/OpenTargets.h"
#include "platform/qt/QtUiServices.h"
#include "webpane/BrowserDownloadFiles.h"

using Platform::FromQString;
using Platform::ToQString;

BrowserDownloadHandler::BrowserDownloadHandler(QWebEngineDownloadRequest* request,
                                               int64_t contentLength, bool save)
    : QObject(request), request_(request), contentLength_(contentLength), save_(save) {}

// delegate_ is cleared first, so nothing called from the two reports can reach it through this
// object again. A download dropped midway counts as an error; one that was cancelled is just
// released.
BrowserDownloadHandler::~BrowserDownloadHandler() {
  if (!delegate_) return;
  BrowserDownloadDelegate* delegate = delegate_;
  delegate_ = nullptr;
  if (!ended_ && !cancelled_) delegate->OnDownloadError(path_, L"");
  delegate->OnDownloadReleased(path_);
}

void BrowserDownloadHandler::SetDelegate(BrowserDownloadDelegate* delegate) {
  delegate_ = delegate;
}

void BrowserDownloadHandler::Cancel() {
  if (cancelled_ || ended_) return;
  // Set before the request is cancelled: the state change that follows finds the flag and is not
  // reported as a failure.
  cancelled_ = true;
  if (request_) request_->cancel();
}

void BrowserDownloadHandler::Start(const std::wstring& folder, const std::wstring& fileName) {
  std::wstring target = folder;
  if (!save_) target = PrivateDownloadFolder();
  const std::wstring name = save_ ? fileName : SafeDownloadName(fileName);
  if (target.empty()) {
    path_ = name;
    // No signal is connected yet at this point, so this cancel brings no report of its own.
    request_->cancel();
    // Reported once the delegate is known.
    QMetaObject::invokeMethod(
        this, [this] { Fail(L"The download folder cannot be used."); }, Qt::QueuedConnection);
    return;
  }
  path_ = JoinPath(target, name);
  if (!save_) path_ = MakeUniqueFileName(path_);
  // Split again from path_, because MakeUniqueFileName may have changed the name, say from "a.pdf"
  // to "a (1).pdf".
  const size_t slash = path_.rfind(L'/');
  request_->setDownloadDirectory(ToQString(path_.substr(0, slash)));
  request_->setDownloadFileName(ToQString(path_.substr(slash + 1)));
  connect(request_, &QWebEngineDownloadRequest::receivedBytesChanged, this,
          &BrowserDownloadHandler::OnReceived);
  // The engine learns the length only once the download goes ahead.
  connect(request_, &QWebEngineDownloadRequest::totalBytesChanged, this,
          &BrowserDownloadHandler::OnReceived);
  connect(request_, &QWebEngineDownloadRequest::stateChanged, this,
          &BrowserDownloadHandler::OnStateChanged);
  // Comes last, since the engine takes a folder and a name only before acceptance.
  request_->accept();
}

void BrowserDownloadHandler::OnReceived() {
  if (!request_ || cancelled_) return;
  // Until the engine knows the total, the length given at creation stands.
  if (request_->totalBytes() > 0) contentLength_ = request_->totalBytes();
  if (delegate_) delegate_->OnDownloadProgress(path_, request_->receivedBytes(), contentLength_);
}

void BrowserDownloadHandler::OnStateChanged() {
  if (!request_ || ended_) return;
  switch (request_->state()) {
    case QWebEngineDownloadRequest::DownloadCompleted:
      if (!IsRegularFile(path_)) {
        Fail(L"The file is not where it was written.");
        return;
      }
      // Set before the delegate is called, so a Cancel made from its callback does nothing.
      ended_ = true;
      if (!save_) Platform::AllowOpeningFile(path_);
      if (delegate_) delegate_->OnDownloadComplete(path_);
      break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
      // The engine keeps an interrupted download to resume it; nothing here resumes, so it ends.
      Fail(FromQString(request_->interruptReasonString()));
      // After Fail, not before it: ended_ now makes the handler ignore the cancelled state, which
      // could otherwise be reported first, without the engine's reason.
      request_->cancel();
      break;
    case QWebEngineDownloadRequest::DownloadCancelled:
      if (!cancelled_) Fail(L"");
      break;
    default:
      break;
  }
}

void BrowserDownloadHandler::Fail(const std::wstring& reason) {
  if (ended_) return;
  ended_ = true;
  Platform::LogLine(Platform::kLogWarning, L"A download failed: " + path_ +
                                               (reason.empty() ? L"" : L" (" + reason + L")"));
  if (delegate_) delegate_->OnDownloadError(path_, reason);
}

BrowserDownloadHandler* CreateDownloadHandler(QWebEngineDownloadRequest* request,
                                              const std::wstring& folder,
                                              const std::wstring& fileName, int64_t contentLength,
                                              bool save, BrowserDownloadDelegate* delegate) {
  auto* handler = new BrowserDownloadHandler(request, contentLength, save);
  handler->SetDelegate(delegate);
  handler->Start(folder, fileName);
  return handler;
}

// The transcript's side of chat uploads: it starts each upload on a thread of its own and shows
// its progress in the page's uploader strip. The upload thread holds the transcript only weakly,
// so an upload that outlives its chat touches nothing; each upload has its own cancel flag.
#include <QJsonArray>

#include "console/chat/ChatMessageView.h"
#include "console/chat/FileUploader.h"
#include "shared/LangManager.h"

namespace QN {

bool ChatMessageView::StartUpload(const std::wstring& url, const std::wstring& sessionId,
                                  const std::wstring& chatSessionId, const std::wstring& path,
                                  int32_t type, std::function<void(int32_t state)> finished) {
  auto job = std::make_unique<UploadJob>();
  job->uploader = std::make_shared<FileUploader>();
  job->url = url;
  job->path = path;
  job->sessionId = sessionId;
  job->chatSessionId = chatSessionId;
  job->type = type;
  job->cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(uploadMutex_);
    uploadCancel_ = job->cancel;  // the strip shows this upload from now on
    std::erase_if(uploadFlags_, [](const auto& flag) { return flag.expired(); });
    uploadFlags_.push_back(job->cancel);
  }

  const std::weak_ptr<ChatMessageView> weak = weak_from_this();
  FileUploader& uploader = *job->uploader;
  uploader.showUploader = [weak] {
    if (auto view = weak.lock()) view->ShowUploader();
  };
  uploader.setUploadCancelText = [weak](const std::wstring& text) {
    if (auto view = weak.lock()) view->SetUploadCancelText(text);
  };
  uploader.setUploadAuxText = [weak](const std::wstring& text) {
    if (auto view = weak.lock()) view->SetUploadAuxText(text);
  };
  uploader.setUploadState = [weak, finished = std::move(finished)](int32_t state,
                                                                    const std::wstring& html) {
    if (auto view = weak.lock()) view->SetUploadState(state, html);
    if (finished) finished(state);
  };

  if (!FileUploader::StartThread(std::move(job))) {
    AppendWarning(LangString(L"IDS_CF_INTERNALERROR"));
    return false;
  }
  return true;
}

void ChatMessageView::ShowUploader() { Call(L"ShowUploader", QJsonArray{true}); }

void ChatMessageView::SetUploadCancelText(const std::wstring& text) {
  Call(L"SetUploadCancelText", QJsonArray{QString::fromStdWString(text)});
}

void ChatMessageView::SetUploadAuxText(const std::wstring& text) {
  Call(L"SetUploadAuxText", QJsonArray{QString::fromStdWString(text)});
}

void ChatMessageView::SetUploadState(int32_t state, const std::wstring& html) {
  if (state == FileUploader::kStateDone)
    AppendInfo(html);
  else if (state == FileUploader::kStateFailed)
    AppendWarning(html);
  Call(L"SetUploadState", QJsonArray{state});
}

void ChatMessageView::OnUploadCancel() {
  std::lock_guard lock(uploadMutex_);
  *uploadCancel_ = true;
}

bool ChatMessageView::IsUploadCancelled() const {
  std::lock_guard lock(uploadMutex_);
  return uploadCancel_->load();
}

void ChatMessageView::CancelUploads() {
  std::lock_guard lock(uploadMutex_);
  for (const auto& weakFlag : uploadFlags_)
    if (auto flag = weakFlag.lock()) *flag = true;
  uploadFlags_.clear();
}

}  // namespace QN

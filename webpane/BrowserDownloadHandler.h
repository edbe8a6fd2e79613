// One download: the engine writes the file itself; the handler names the folder and the file
// before the engine goes ahead, cancels on request, and reports the engine's progress and end
// to a delegate (the progress dialog) on the UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <string>

class QWebEngineDownloadRequest;

// What the handler reports, each with the full path of the target file.
class BrowserDownloadDelegate {
 public:
  virtual ~BrowserDownloadDelegate() = default;
  virtual void OnDownloadProgress(const std::wstring& path, int64_t received,
                                  int64_t contentLength) = 0;
  virtual void OnDownloadComplete(const std::wstring& path) = 0;
  // The file could not be written or the engine gave up; `reason` is the engine's own text.
  virtual void OnDownloadError(const std::wstring& path, const std::wstring& reason) = 0;
  // The handler is going away: nothing more will be reported, and it may not be used.
  virtual void OnDownloadReleased(const std::wstring& path) = 0;
};

class BrowserDownloadHandler : public QObject {
  Q_OBJECT

 public:
  ~BrowserDownloadHandler() override;

  // The delegate, or none; the dialog clears it when it goes.
  void SetDelegate(BrowserDownloadDelegate* delegate);
  // Stops the download; the engine removes what it had written.
  void Cancel();

  const std::wstring& Path() const { return path_; }
  bool IsSave() const { return save_; }
  bool IsCancelled() const { return cancelled_; }

 private:
  friend BrowserDownloadHandler* CreateDownloadHandler(QWebEngineDownloadRequest*,
                                                       const std::wstring&, const std::wstring&,
                                                       int64_t, bool, BrowserDownloadDelegate*);
  BrowserDownloadHandler(QWebEngineDownloadRequest* request, int64_t contentLength, bool save);
  void Start(const std::wstring& folder, const std::wstring& fileName);
  void OnReceived();
  void OnStateChanged();
  void Fail(const std::wstring& reason);

  QPointer<QWebEngineDownloadRequest> request_;
  BrowserDownloadDelegate* delegate_ = nullptr;
  std::wstring path_;
  int64_t contentLength_;
  bool save_;
  bool cancelled_ = false;
  bool ended_ = false;  // completion or an error was reported
};

// Makes the handler of the engine's request, a child of the request: the target is
// `folder`/`fileName` for a save; for an open (`save` false, `folder` empty) a name not yet
// taken in the user's private download folder. The request is accepted here; a target that
// cannot be had ends the download in the error state.
BrowserDownloadHandler* CreateDownloadHandler(QWebEngineDownloadRequest* request,
                                              const std::wstring& folder,
                                              const std::wstring& fileName, int64_t contentLength,
                                              bool save, BrowserDownloadDelegate* delegate);

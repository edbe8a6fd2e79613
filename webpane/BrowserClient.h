// One browser of the host: its view and page, everything it reports to the console (events 1
// to 12), the commands the console drives it with, pop-ups, the context menu, HTTP
// authentication and which links may leave the browser.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "webpane/BrowserContextMenu.h"
#include "webpane/ConsolePeer.h"

class QAuthenticator;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

class BrowserClient : public QObject, public std::enable_shared_from_this<BrowserClient> {
  Q_OBJECT

 public:
  BrowserClient(ConsolePeer& console, QWebEngineProfile* profile, uint32_t parentWindow,
                std::wstring url, std::wstring postData, int32_t userData, bool popup);
  ~BrowserClient() override;

  // Makes the first browser of the host: its window, registration, event 1, then the start
  // URL. False when the console could not be told (the creation lock was not had in time).
  bool Create();

  void LoadURL(const std::wstring& url, const std::wstring& postData);
  QWebEngineView* GetBrowser() const;
  void GoBack();
  void GoForward();
  void StopLoad();
  void Reload();
  void ReloadIgnoreCache();
  // The console closes the tab: event 2, unregistered, the window goes.
  void CloseBrowser();
  void SendOpenInNewTab(const std::wstring& postData, const std::wstring& url);

  // Shows the host's own menu for what was clicked and runs the chosen command; false when no
  // menu could be shown.
  bool ShowContextMenu(const ContextMenuInfo& info);
  void RunMenuCommand(int command, const ContextMenuInfo& info);
  ContextMenuInfo MenuInfoAt(const QPoint& position) const;

  // Asks the user for credentials for `host`; false (and a cancelled request) when the user
  // gave none. Nothing is remembered.
  bool GetAuthCredentials(const std::wstring& host, QAuthenticator* authenticator);

  // A download the page started: event 11, the question (the browser closes first when it
  // has no document), then the progress dialog; false when the user cancelled.
  bool GetDownloadHandler(QWebEngineDownloadRequest* request);
  // Whether the browser shows a document (a window opened only for a download does not).
  bool HasDocument() const;
  // Hands the profile's downloads to the browsers whose pages started them.
  static void HandleDownloads(QWebEngineProfile* profile);

  uint32_t Window() const { return window_; }
  // The native window to embed (the same window as the key under X11).
  uint32_t NativeWindow() const { return window_; }
  bool IsPopup() const { return popup_; }
  int32_t UserData() const { return userData_; }

  // Schemes that may leave the browser for the desktop's opener.
  static bool MayLeaveBrowser(const QUrl& url);
  // Schemes the browser loads itself.
  static bool IsBrowserScheme(const QString& scheme);

 private:
  class Page;
  friend class Page;

  void MakeView(const std::optional<QRect>& popupGeometry);
  // Registers the browser and sends event 1.
  bool AnnounceCreated();
  void ConnectPage();
  bool OnNavigation(const QUrl& url, int type, bool isMainFrame, bool userGesture);
  void OnNewWindow(QWebEngineNewWindowRequest& request);
  void OnLoadStarted();
  void OnLoadFinished();
  void OnUrlChanged(const QUrl& url);
  void OnTitleChanged(const QString& title);
  void OnRendererEnded(int status);
  void SendNavState();
  void SendSimple(IPC::EventId id);
  void Closed();
  void Detach();
  bool eventFilter(QObject* watched, QEvent* event) override;

  ConsolePeer& console_;
  QWebEngineProfile* profile_;
  uint32_t parentWindow_;
  std::wstring url_;
  std::wstring postData_;
  QPointer<QWebEngineView> view_;
  Page* page_ = nullptr;
  uint32_t window_ = 0;
  int32_t userData_;
  bool popup_;
  bool closed_ = false;
  int lastNavState_ = -1;  // can-go-back | can-go-forward << 1 last sent; -1 before the first
};
